/*
 * Checks an encoding preset and a trim range, returning the first problem as a sentence, and
 * derives the preset a job runs with. validate_encoding_preset runs its checks in a fixed order:
 * name, codec/container pairing, quality, audio bitrate, custom resolution, fixed framerate, then
 * max duration. It returns at the first failure, so a preset with several problems reports only
 * the earliest. The codec tables and CRF limits are private helpers it calls. effective_preset
 * changes only the hardware-acceleration choice.
 */
#include "model/validation.hpp"

#include "core/numbers.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

namespace reelmint::model {

namespace {

// Code points with the Unicode White_Space property.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Whether the name is empty once white space is trimmed from both ends, i.e. whether it holds only white
// space. A byte that does not start a well-formed UTF-8 sequence counts as a visible character.
bool is_blank(std::string_view s)
{
    // Decodes one UTF-8 sequence per pass. The lead byte gives the length and its payload bits,
    // and each continuation byte adds six more. E.g. bytes C2 A0 give (0x02 << 6) | 0x20 = 0xA0, a
    // no-break space, so a name made only of those bytes is blank.
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        char32_t c = 0;
        std::size_t len = 0;
        if (b0 < 0x80) {
            c = b0;
            len = 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            c = b0 & 0x1Fu;
            len = 2;
        } else if ((b0 & 0xF0) == 0xE0) {
            c = b0 & 0x0Fu;
            len = 3;
        } else {
            // Four-byte sequences lie above every white-space code point.
            return false;
        }
        // A sequence cut off by the end of the string makes the name count as not blank.
        if (i + len > s.size())
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto b = static_cast<unsigned char>(s[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (b & 0x3Fu);
        }
        // One non-white code point ends the scan. An empty string never enters the loop and counts
        // as blank.
        if (!is_white_space(c))
            return false;
        i += len;
    }
    return true;
}

// Copy is allowed in every container here, because a copied stream's codec cannot be known from
// the preset alone.
bool video_allows(VideoCodec codec, Container c)
{
    switch (codec) {
    case VideoCodec::H264:
    case VideoCodec::H265:
        return c != Container::Webm;
    case VideoCodec::VP9:
        return c == Container::Mkv || c == Container::Webm;
    case VideoCodec::AV1:
        return c != Container::Mov;
    case VideoCodec::ProRes:
        return c == Container::Mkv || c == Container::Mov;
    case VideoCodec::Copy:
        return true;
    }
    // Reached only for a value outside the named enumerators; such a value is allowed.
    return true;
}

bool audio_allows(AudioCodec codec, Container c)
{
    switch (codec) {
    case AudioCodec::Aac:
    case AudioCodec::Mp3:
        return c != Container::Webm;
    case AudioCodec::Opus:
        return c != Container::Mov;
    case AudioCodec::Copy:
    case AudioCodec::None:
        return true;
    }
    return true;
}

// Largest CRF accepted per codec. ProRes and Copy get 0, so any positive CRF is refused for them.
// E.g. CRF 52 with H.264 exceeds 51 and is refused.
std::uint8_t max_crf(VideoCodec codec)
{
    switch (codec) {
    case VideoCodec::H264:
    case VideoCodec::H265:
        return 51;
    case VideoCodec::VP9:
    case VideoCodec::AV1:
        return 63;
    case VideoCodec::ProRes:
    case VideoCodec::Copy:
        return 0;
    }
    return 0;
}

// Only the alternative the variant holds is checked: Bitrate must be 1..=200000, TwoPass needs a
// nonzero target, and Crf must be at most max_crf. Any other mode passes.
std::optional<std::string> check_quality(VideoCodec codec, const QualityMode& mode)
{
    if (const auto* b = std::get_if<quality::Bitrate>(&mode)) {
        if (b->kbps == 0)
            return "bitrate must be > 0";
        if (b->kbps > 200000)
            return "bitrate " + std::to_string(b->kbps) + " unreasonably high (>200000)";
    } else if (const auto* t = std::get_if<quality::TwoPass>(&mode)) {
        if (t->target_kbps == 0)
            return "two-pass target bitrate must be > 0";
    } else if (const auto* crf = std::get_if<quality::Crf>(&mode)) {
        const std::uint8_t max = max_crf(codec);
        if (crf->value > max)
            return "CRF " + std::to_string(crf->value) + " out of range 0..=" + std::to_string(max) + " for "
                + std::string(display_name(codec));
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> validate_encoding_preset(const EncodingPreset& p)
{
    if (is_blank(p.name))
        return "preset name cannot be empty";

    const VideoEncodingConfig& video = p.video;
    const AudioEncodingConfig& audio = p.audio;
    // Both codecs are checked against the container before quality, so an incompatible pair is
    // reported even when its quality settings are also wrong.
    if (!video_allows(video.codec, p.container) || !audio_allows(audio.codec, p.container)) {
        return "incompatible: codec=" + std::string(display_name(video.codec)) + " audio="
            + std::string(display_name(audio.codec)) + " container=" + std::string(display_name(p.container));
    }

    // A copied video is not re-encoded, so its quality mode is not checked.
    if (video.codec != VideoCodec::Copy) {
        if (auto problem = check_quality(video.codec, video.quality_mode))
            return problem;
    }

    // Only codecs that encode audio use the bitrate; Copy and None pass whatever bitrate_kbps
    // holds.
    if (audio.codec == AudioCodec::Aac || audio.codec == AudioCodec::Opus || audio.codec == AudioCodec::Mp3) {
        if (audio.bitrate_kbps < 8 || audio.bitrate_kbps > 512)
            return "audio bitrate " + std::to_string(audio.bitrate_kbps) + " out of sane range 8..=512";
    }

    if (const auto* custom = std::get_if<resolution::Custom>(&video.resolution)) {
        if (custom->width == 0 || custom->height == 0)
            return "custom resolution dimensions must be > 0";
        // E.g. 1921x1080 is refused here, while 1920x1080 passes.
        if (custom->width % 2 != 0 || custom->height % 2 != 0)
            return "custom resolution must be even (h264/h265 requirement)";
    }

    if (const auto* fixed = std::get_if<framerate::Fixed>(&video.framerate)) {
        // Written so that a fps that is not a number fails too.
        if (!(fixed->fps >= 1.0 && fixed->fps <= 240.0))
            return "framerate " + numbers::plain(fixed->fps) + " out of range 1..=240";
    }

    // No value means no limit. A value that is present must be positive and finite, so 0,
    // negatives, infinity and NaN all fail.
    if (p.max_duration_seconds && !(*p.max_duration_seconds > 0.0 && std::isfinite(*p.max_duration_seconds)))
        return "max duration " + numbers::plain(*p.max_duration_seconds) + " must be > 0 seconds";

    return std::nullopt;
}

std::optional<std::string> validate_trim_range(const TrimRange& t, double duration_seconds)
{
    // Each comparison is false for a value that is not a number, which lets such a value through its check.
    if (t.start_seconds < 0.0)
        return "trim start must be >= 0, got " + numbers::plain(t.start_seconds);
    // E.g. start 5 with end 5 fails, because the range must have a positive length.
    if (t.end_seconds <= t.start_seconds)
        return "trim end (" + numbers::plain(t.end_seconds) + ") must be greater than start ("
            + numbers::plain(t.start_seconds) + ")";
    // The end may pass the duration by up to a millisecond. E.g. on a 10-second video, an end of
    // 10.0005 passes and 10.002 fails.
    if (t.end_seconds > duration_seconds + 0.001)
        return "trim end (" + numbers::plain(t.end_seconds) + ") exceeds duration (" + numbers::plain(duration_seconds)
            + ")";
    return std::nullopt;
}

EncodingPreset effective_preset(
    const EncodingPreset& p, SoftwareOnly software_only, std::optional<HwBackend> forced_backend)
{
    // Works on a copy and leaves p unchanged.
    EncodingPreset out = p;
    // Software-only takes precedence over a forced backend. The backend replaces only an Auto
    // choice, so an explicit Forced or Disabled setting stays as it is.
    if (software_only == SoftwareOnly::Yes)
        out.video.hw_acceleration = hw::Disabled {};
    else if (std::holds_alternative<hw::Auto>(out.video.hw_acceleration) && forced_backend)
        out.video.hw_acceleration = hw::Forced { *forced_backend };
    return out;
}

} // namespace reelmint::model
