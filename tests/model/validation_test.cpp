/*
 * Table-driven tests for the model's validation functions. Each row starts from a fresh sample
 * preset (or a trim and a duration), applies one change, and compares the first problem reported
 * against an exact message; an empty expectation means the input must be accepted. The preset rows
 * are grouped in the order the checks are expected to run: name, codec and container
 * compatibility, video quality, audio bit rate, custom resolution, frame rate, and last the
 * maximum duration. Several rows break more than one rule so that the winning message pins that
 * order down. The final test checks that effective_preset rewrites only the hardware acceleration
 * mode and leaves every other field equal to its input.
 */
#include "model/validation.hpp"

#include "model/sample_preset.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace reelmint::model {
namespace {

using testing::sample_preset;

// One row of the preset table: a label for the failure trace, a mutation applied to a copy of the
// sample preset, and the exact message expected from validation.
struct PresetCase {
    std::string_view name;
    std::function<void(EncodingPreset&)> change;
    std::string_view problem; // empty: the preset is acceptable
};

// Sets video codec, audio codec and container in one call, because the compatibility rows depend
// on all three at once, and changing only one would leave the sample's other two in place.
void set_codecs(EncodingPreset& p, VideoCodec v, AudioCodec a, Container c)
{
    p.video.codec = v;
    p.audio.codec = a;
    p.container = c;
}

// Each expected string is only the first problem reported, so a row that breaks several rules
// checks which rule is examined first.
TEST(ValidateEncodingPreset, FirstProblemInCheckOrder)
{
    // Built once and captured by the lambdas that need it; the rows using it expect NaN to be
    // rejected and printed as NaN in the message.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Boundary pairs such as bitrate 200000 and 200001, CRF 51 and 60, audio 8 and 512 against 7
    // and 513, and fps 240 against 240.01 show that each upper and lower limit is inclusive.
    const PresetCase cases[] = {
        { "sample", [](EncodingPreset&) {}, "" },

        // Name, checked before anything else.
        { "blank name", [](EncodingPreset& p) { p.name = ""; }, "preset name cannot be empty" },
        { "three blanks, everything else wrong too",
            [](EncodingPreset& p) {
                // Only blanks, while the codecs, video bit rate and audio bit rate are all invalid
                // too; the expected message is still the name problem, which shows the name check
                // runs first.
                p.name = "   ";
                set_codecs(p, VideoCodec::VP9, AudioCodec::Aac, Container::Mp4);
                p.video.quality_mode = quality::Bitrate { 0 };
                p.audio.bitrate_kbps = 1;
            },
            "preset name cannot be empty" },
        { "tabs, newlines and Unicode spaces", [](EncodingPreset& p) { p.name = "\t\n\u00a0\u3000\u2003 "; },
            "preset name cannot be empty" },
        { "name with a visible character", [](EncodingPreset& p) { p.name = " \u00a0x "; }, "" },
        { "zero-width space is not white space", [](EncodingPreset& p) { p.name = "\u200b"; }, "" },

        // Codec and container compatibility, before quality.
        { "VP9 opus webm", [](EncodingPreset& p) { set_codecs(p, VideoCodec::VP9, AudioCodec::Opus, Container::Webm); },
            "" },
        { "VP9 aac mp4 with a bad CRF",
            [](EncodingPreset& p) {
                // VP9 with AAC in MP4 is reported as incompatible even though CRF 99 is also out
                // of range, so compatibility is checked before quality; the message spells each
                // value with its enumerator name.
                set_codecs(p, VideoCodec::VP9, AudioCodec::Aac, Container::Mp4);
                p.video.quality_mode = quality::Crf { 99 };
            },
            "incompatible: codec=VP9 audio=Aac container=Mp4" },
        { "H264 in webm", [](EncodingPreset& p) { set_codecs(p, VideoCodec::H264, AudioCodec::Opus, Container::Webm); },
            "incompatible: codec=H264 audio=Opus container=Webm" },
        { "H265 mp3 mkv", [](EncodingPreset& p) { set_codecs(p, VideoCodec::H265, AudioCodec::Mp3, Container::Mkv); },
            "" },
        { "AV1 in mov", [](EncodingPreset& p) { set_codecs(p, VideoCodec::AV1, AudioCodec::Aac, Container::Mov); },
            "incompatible: codec=AV1 audio=Aac container=Mov" },
        { "AV1 opus webm", [](EncodingPreset& p) { set_codecs(p, VideoCodec::AV1, AudioCodec::Opus, Container::Webm); },
            "" },
        { "ProRes in mp4",
            [](EncodingPreset& p) {
                // ProRes is rejected in MP4 even with no audio, and the missing audio appears in
                // the message as None.
                set_codecs(p, VideoCodec::ProRes, AudioCodec::None, Container::Mp4);
                p.video.quality_mode = quality::Crf { 0 };
            },
            "incompatible: codec=ProRes audio=None container=Mp4" },
        { "opus in mov", [](EncodingPreset& p) { set_codecs(p, VideoCodec::H264, AudioCodec::Opus, Container::Mov); },
            "incompatible: codec=H264 audio=Opus container=Mov" },
        { "mp3 in webm", [](EncodingPreset& p) { set_codecs(p, VideoCodec::Copy, AudioCodec::Mp3, Container::Webm); },
            "incompatible: codec=Copy audio=Mp3 container=Webm" },
        { "copy and copy anywhere",
            [](EncodingPreset& p) { set_codecs(p, VideoCodec::Copy, AudioCodec::Copy, Container::Webm); }, "" },

        // Quality, only for an encoded video stream.
        { "copy video ignores CRF 99",
            [](EncodingPreset& p) {
                // The row expects an out-of-range CRF to be ignored when the video codec is Copy,
                // because quality is checked only for an encoded video stream.
                p.video.codec = VideoCodec::Copy;
                p.video.quality_mode = quality::Crf { 99 };
            },
            "" },
        { "bitrate 0", [](EncodingPreset& p) { p.video.quality_mode = quality::Bitrate { 0 }; },
            "bitrate must be > 0" },
        { "bitrate 200000", [](EncodingPreset& p) { p.video.quality_mode = quality::Bitrate { 200000 }; }, "" },
        { "bitrate 200001", [](EncodingPreset& p) { p.video.quality_mode = quality::Bitrate { 200001 }; },
            "bitrate 200001 unreasonably high (>200000)" },
        { "two-pass 0", [](EncodingPreset& p) { p.video.quality_mode = quality::TwoPass { 0 }; },
            "two-pass target bitrate must be > 0" },
        { "two-pass without an upper bound",
            [](EncodingPreset& p) { p.video.quality_mode = quality::TwoPass { 4000000000u }; }, "" },
        { "H264 CRF 51", [](EncodingPreset& p) { p.video.quality_mode = quality::Crf { 51 }; }, "" },
        { "H264 CRF 60", [](EncodingPreset& p) { p.video.quality_mode = quality::Crf { 60 }; },
            "CRF 60 out of range 0..=51 for H264" },
        { "H265 CRF 52",
            [](EncodingPreset& p) {
                // H265 has the same 0..=51 range as H264, so 52 is one past the limit.
                p.video.codec = VideoCodec::H265;
                p.video.quality_mode = quality::Crf { 52 };
            },
            "CRF 52 out of range 0..=51 for H265" },
        { "AV1 CRF 63",
            [](EncodingPreset& p) {
                // AV1 accepts 63, which is beyond the H264 range, showing that the CRF limit
                // depends on the codec.
                p.video.codec = VideoCodec::AV1;
                p.video.quality_mode = quality::Crf { 63 };
            },
            "" },
        { "VP9 CRF 64",
            [](EncodingPreset& p) {
                // VP9 gets its compatible Opus and WebM pairing so the compatibility check passes
                // and the 0..=63 range is what gets reported for 64.
                set_codecs(p, VideoCodec::VP9, AudioCodec::Opus, Container::Webm);
                p.video.quality_mode = quality::Crf { 64 };
            },
            "CRF 64 out of range 0..=63 for VP9" },
        { "ProRes CRF 0",
            [](EncodingPreset& p) {
                // ProRes with AAC in MOV passes compatibility; its CRF range is the single value
                // 0, so 0 passes here and 1 fails in the next row.
                set_codecs(p, VideoCodec::ProRes, AudioCodec::Aac, Container::Mov);
                p.video.quality_mode = quality::Crf { 0 };
            },
            "" },
        { "ProRes CRF 1",
            [](EncodingPreset& p) {
                set_codecs(p, VideoCodec::ProRes, AudioCodec::Aac, Container::Mov);
                p.video.quality_mode = quality::Crf { 1 };
            },
            "CRF 1 out of range 0..=0 for ProRes" },

        // Audio bit rate, for encoded audio, whatever the video codec.
        { "copy video, aac at 4",
            [](EncodingPreset& p) {
                // The audio bit rate is checked even when the video is copied, so 4 kbps is
                // reported as below the 8..=512 range.
                p.video.codec = VideoCodec::Copy;
                p.audio.bitrate_kbps = 4;
            },
            "audio bitrate 4 out of sane range 8..=512" },
        { "audio 8", [](EncodingPreset& p) { p.audio.bitrate_kbps = 8; }, "" },
        { "audio 512", [](EncodingPreset& p) { p.audio.bitrate_kbps = 512; }, "" },
        { "audio 7", [](EncodingPreset& p) { p.audio.bitrate_kbps = 7; }, "audio bitrate 7 out of sane range 8..=512" },
        { "audio 513", [](EncodingPreset& p) { p.audio.bitrate_kbps = 513; },
            "audio bitrate 513 out of sane range 8..=512" },
        { "opus 0",
            [](EncodingPreset& p) {
                // H264 with Opus in MKV is a compatible combination, so the zero bit rate reaches
                // the audio check and is reported, showing the range applies to other encoded
                // audio codecs as well.
                set_codecs(p, VideoCodec::H264, AudioCodec::Opus, Container::Mkv);
                p.audio.bitrate_kbps = 0;
            },
            "audio bitrate 0 out of sane range 8..=512" },
        { "audio copy ignores the bit rate",
            [](EncodingPreset& p) {
                // Copied audio skips the bit-rate check, so even 0 passes.
                p.audio.codec = AudioCodec::Copy;
                p.audio.bitrate_kbps = 0;
            },
            "" },
        { "no audio ignores the bit rate",
            [](EncodingPreset& p) {
                // With no audio stream, a value far above 512 is accepted as well.
                p.audio.codec = AudioCodec::None;
                p.audio.bitrate_kbps = 100000;
            },
            "" },

        // Custom size.
        { "custom 1280x720",
            [](EncodingPreset& p) {
                // An even custom size with both sides non-zero passes.
                p.video.resolution = resolution::Custom { 1280, 720 };
            },
            "" },
        { "custom 1280x0",
            [](EncodingPreset& p) {
                // A zero height is rejected although 0 is even, so the non-zero rule is separate
                // from the evenness rule.
                p.video.resolution = resolution::Custom { 1280, 0 };
            },
            "custom resolution dimensions must be > 0" },
        { "custom 0x3",
            [](EncodingPreset& p) {
                // The height 3 is odd too, but the zero message wins, so zero is checked before
                // evenness.
                p.video.resolution = resolution::Custom { 0, 3 };
            },
            "custom resolution dimensions must be > 0" },
        { "custom 1281x720",
            [](EncodingPreset& p) {
                // A single odd width is enough to break the evenness rule.
                p.video.resolution = resolution::Custom { 1281, 720 };
            },
            "custom resolution must be even (h264/h265 requirement)" },
        { "custom odd height with VP9",
            [](EncodingPreset& p) {
                // The evenness rule also applies to VP9, even though its message names only h264
                // and h265.
                set_codecs(p, VideoCodec::VP9, AudioCodec::Opus, Container::Webm);
                p.video.resolution = resolution::Custom { 640, 361 };
            },
            "custom resolution must be even (h264/h265 requirement)" },
        { "preset height is not examined",
            [](EncodingPreset& p) { p.video.resolution = resolution::PresetHeight { 0 }; }, "" },

        // Fixed frame rate, last.
        { "fps 1", [](EncodingPreset& p) { p.video.framerate = framerate::Fixed { 1.0 }; }, "" },
        { "fps 240", [](EncodingPreset& p) { p.video.framerate = framerate::Fixed { 240.0 }; }, "" },
        { "fps 300", [](EncodingPreset& p) { p.video.framerate = framerate::Fixed { 300.0 }; },
            "framerate 300 out of range 1..=240" },
        { "fps 0.5", [](EncodingPreset& p) { p.video.framerate = framerate::Fixed { 0.5 }; },
            "framerate 0.5 out of range 1..=240" },
        { "fps 240.01", [](EncodingPreset& p) { p.video.framerate = framerate::Fixed { 240.01 }; },
            "framerate 240.01 out of range 1..=240" },
        { "fps not a number", [nan](EncodingPreset& p) { p.video.framerate = framerate::Fixed { nan }; },
            "framerate NaN out of range 1..=240" },
        { "fps 1e20 written plainly", [](EncodingPreset& p) { p.video.framerate = framerate::Fixed { 1e20 }; },
            "framerate 100000000000000000000 out of range 1..=240" },
        { "size target and speed preset are not examined",
            [](EncodingPreset& p) {
                // The size target, audio sample rate and speed preset are given values that might
                // look invalid, and the row expects the validator not to look at them.
                p.size_target = SizeTarget { 0, SizePriority::HitExactly };
                p.audio.sample_rate = 0;
                p.video.speed_preset = std::nullopt;
            },
            "" },
        // A maximum duration, after the frame rate.
        { "max duration 60", [](EncodingPreset& p) { p.max_duration_seconds = 60.0; }, "" },
        { "max duration 0", [](EncodingPreset& p) { p.max_duration_seconds = 0.0; },
            "max duration 0 must be > 0 seconds" },
        { "max duration not a number", [nan](EncodingPreset& p) { p.max_duration_seconds = nan; },
            "max duration NaN must be > 0 seconds" },
        { "frame rate before max duration",
            [](EncodingPreset& p) {
                // Frame rate 0 and a negative duration are both invalid; the frame-rate message
                // wins, so the duration is checked after it.
                p.video.framerate = framerate::Fixed { 0.0 };
                p.max_duration_seconds = -1.0;
            },
            "framerate 0 out of range 1..=240" },
        { "resolution before frame rate",
            [](EncodingPreset& p) {
                // A width of 3 is odd and the frame rate is 0; the resolution message wins, so
                // resolution comes before frame rate.
                p.video.resolution = resolution::Custom { 3, 4 };
                p.video.framerate = framerate::Fixed { 0.0 };
            },
            "custom resolution must be even (h264/h265 requirement)" },
    };
    for (const auto& c : cases) {
        // Labels any failure with the row's name so it can be found in the table.
        SCOPED_TRACE(c.name);
        // A fresh copy per row keeps one row's change from leaking into the next.
        EncodingPreset p = sample_preset();
        c.change(p);
        const auto problem = validate_encoding_preset(p);
        // For accepted rows, the streamed *problem is evaluated only when the expectation fails
        // and shows the unexpected message; for rejected rows, value_or supplies a placeholder so
        // an accepted preset shows up as a mismatch instead of an empty dereference.
        if (c.problem.empty())
            EXPECT_FALSE(problem) << *problem;
        else
            EXPECT_EQ(problem.value_or("(accepted)"), c.problem);
    }
}

// Checks trim validation against a known source duration, including a small allowance past the end
// and how NaN inputs pass through.
TEST(ValidateTrimRange, Checks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        TrimRange trim;
        double duration;
        std::string_view problem;
    };
    // An end 0.0005 past the duration is accepted while 0.002 past is rejected, so the end check
    // has a tolerance between those sizes; negative zero counts as zero; an end equal to the start
    // is rejected; for {-1, -2} the negative start is reported before the end-before-start
    // problem.
    const Case cases[] = {
        { { 0.0, 10.0 }, 10.0, "" },
        { { -0.0, 1.0 }, 10.0, "" },
        { { 0.0, 10.0005 }, 10.0, "" },
        { { 0.0, 10.002 }, 10.0, "trim end (10.002) exceeds duration (10)" },
        { { -0.5, 1.0 }, 10.0, "trim start must be >= 0, got -0.5" },
        { { -1.0, -2.0 }, 10.0, "trim start must be >= 0, got -1" },
        { { 2.0, 2.0 }, 10.0, "trim end (2) must be greater than start (2)" },
        { { 1.0, 0.5 }, 10.0, "trim end (0.5) must be greater than start (1)" },
        { { 1.5, 12.25 }, 12.2, "trim end (12.25) exceeds duration (12.2)" },
        // Comparisons with a value that is not a number are false, so such values get through.
        { { nan, 5.0 }, 10.0, "" },
        { { 0.0, nan }, 10.0, "" },
        { { 0.0, 5.0 }, nan, "" },
    };
    for (const auto& c : cases) {
        // std::to_string prints both values with six decimals, which is enough to tell the rows
        // apart in a failure trace.
        SCOPED_TRACE(std::to_string(c.trim.start_seconds) + " " + std::to_string(c.trim.end_seconds));
        const auto problem = validate_trim_range(c.trim, c.duration);
        if (c.problem.empty())
            EXPECT_FALSE(problem) << *problem;
        else
            EXPECT_EQ(problem.value_or("(accepted)"), c.problem);
    }
}

// Checks how the software-only switch and a forced backend combine with the preset's own hardware
// mode.
TEST(EffectivePreset, AppliesHardwareSettings)
{
    struct Case {
        HwAccelMode preset_mode;
        SoftwareOnly software_only;
        std::optional<HwBackend> forced;
        HwAccelMode expected;
    };
    // Software-only yields Disabled whatever the preset or forced backend say; otherwise a forced
    // backend replaces Auto but not an explicit Forced or Disabled mode; and Auto with no forced
    // backend stays Auto.
    const Case cases[] = {
        { hw::Forced { HwBackend::Nvenc }, SoftwareOnly::Yes, std::nullopt, hw::Disabled {} },
        { hw::Auto {}, SoftwareOnly::Yes, HwBackend::Qsv, hw::Disabled {} },
        { hw::Auto {}, SoftwareOnly::No, HwBackend::VideoToolbox, hw::Forced { HwBackend::VideoToolbox } },
        { hw::Forced { HwBackend::Qsv }, SoftwareOnly::No, HwBackend::VideoToolbox, hw::Forced { HwBackend::Qsv } },
        { hw::Disabled {}, SoftwareOnly::No, HwBackend::Amf, hw::Disabled {} },
        { hw::Auto {}, SoftwareOnly::No, std::nullopt, hw::Auto {} },
    };
    for (const auto& c : cases) {
        EncodingPreset p = sample_preset();
        p.video.hw_acceleration = c.preset_mode;
        const EncodingPreset out = effective_preset(p, c.software_only, c.forced);
        EXPECT_EQ(out.video.hw_acceleration, c.expected);
        // Puts the original mode back into a copy of the output and compares the whole preset,
        // which checks that no other field was touched.
        EncodingPreset rest = out;
        rest.video.hw_acceleration = p.video.hw_acceleration;
        EXPECT_EQ(rest, p);
    }
}

} // namespace
} // namespace reelmint::model
