#pragma once

#include "core/json.hpp"
#include "core/json_read.hpp"
#include "core/uuid.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace reelmint::model {

enum class VideoCodec { H264, H265, VP9, AV1, ProRes, Copy };
enum class AudioCodec { Aac, Opus, Mp3, Copy, None };
enum class Container { Mp4, Mkv, Mov, Webm };
enum class AudioChannels { Mono, Stereo, Original };
enum class FitMode { Letterbox, Crop, Squish };
enum class SpeedPreset { Ultrafast, Superfast, Veryfast, Faster, Fast, Medium, Slow, Slower, Veryslow };
enum class SizePriority { HitExactly, UnderTarget };
enum class HwBackend { VideoToolbox, Nvenc, Qsv, Amf };

namespace hw {
struct Auto {
    bool operator==(const Auto&) const = default;
};
struct Disabled {
    bool operator==(const Disabled&) const = default;
};
struct Forced {
    HwBackend backend {};
    bool operator==(const Forced&) const = default;
};
} // namespace hw
using HwAccelMode = std::variant<hw::Auto, hw::Disabled, hw::Forced>;

namespace quality {
struct Crf {
    std::uint8_t value = 0;
    bool operator==(const Crf&) const = default;
};
struct Bitrate {
    std::uint32_t kbps = 0;
    bool operator==(const Bitrate&) const = default;
};
struct TwoPass {
    std::uint32_t target_kbps = 0;
    bool operator==(const TwoPass&) const = default;
};
} // namespace quality
using QualityMode = std::variant<quality::Crf, quality::Bitrate, quality::TwoPass>;

namespace framerate {
struct Original {
    bool operator==(const Original&) const = default;
};
struct Fixed {
    double fps = 0;
    bool operator==(const Fixed&) const = default;
};
} // namespace framerate
using FramerateMode = std::variant<framerate::Original, framerate::Fixed>;

namespace resolution {
struct Original {
    bool operator==(const Original&) const = default;
};
struct PresetHeight {
    std::uint32_t height = 0;
    bool operator==(const PresetHeight&) const = default;
};
struct Custom {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Custom&) const = default;
};
} // namespace resolution
using ResolutionMode = std::variant<resolution::Original, resolution::PresetHeight, resolution::Custom>;

struct VideoEncodingConfig {
    VideoCodec codec {};
    ResolutionMode resolution;
    FramerateMode framerate;
    QualityMode quality_mode;
    HwAccelMode hw_acceleration;
    std::optional<SpeedPreset> speed_preset;
    std::optional<FitMode> fit_mode;
    bool operator==(const VideoEncodingConfig&) const = default;
};

struct AudioEncodingConfig {
    AudioCodec codec {};
    std::uint32_t bitrate_kbps = 0;
    AudioChannels channels {};
    std::optional<std::uint32_t> sample_rate;
    bool operator==(const AudioEncodingConfig&) const = default;
};

struct SizeTarget {
    std::uint32_t max_size_mb = 0;
    SizePriority priority {};
    bool operator==(const SizeTarget&) const = default;
};

struct EncodingPreset {
    Uuid id;
    std::string name;
    bool is_builtin = false;
    VideoEncodingConfig video;
    AudioEncodingConfig audio;
    Container container {};
    std::optional<SizeTarget> size_target;
    // The output stops at this length (a destination's upload limit): a longer trim, or a longer video without
    // one, is cut there. Absent: the whole trim or video.
    std::optional<double> max_duration_seconds {};
    bool operator==(const EncodingPreset&) const = default;
};

// JSON strings of the unit enumerations ("H264", "aac", "mp4", "nvenc", ...).
[[nodiscard]] std::string_view to_string(VideoCodec v);
[[nodiscard]] std::string_view to_string(AudioCodec v);
[[nodiscard]] std::string_view to_string(Container v);
[[nodiscard]] std::string_view to_string(AudioChannels v);
[[nodiscard]] std::string_view to_string(FitMode v);
[[nodiscard]] std::string_view to_string(SpeedPreset v);
[[nodiscard]] std::string_view to_string(SizePriority v);
[[nodiscard]] std::string_view to_string(HwBackend v);

// Names used inside validation messages ("Aac", "Mp4"; video codecs as their strings).
[[nodiscard]] std::string_view display_name(VideoCodec v);
[[nodiscard]] std::string_view display_name(AudioCodec v);
[[nodiscard]] std::string_view display_name(Container v);

// Readers of the nested values (shared by the preset readers and by other records that embed them).
[[nodiscard]] json::ReadResult<HwBackend> read_hw_backend(const json::Value& v, const json::ReadContext& ctx);
[[nodiscard]] json::ReadResult<EncodingPreset> read_encoding_preset_value(
    const json::Value& v, const json::ReadContext& ctx);

// Stored form (presets table, job preset copies); failure is the reader's text with its position.
[[nodiscard]] std::expected<EncodingPreset, std::string> read_encoding_preset(std::string_view text);
// Command argument `preset`, already parsed.
[[nodiscard]] std::expected<EncodingPreset, std::string> read_encoding_preset_arg(const json::Value& v);

void write_encoding_preset(json::Writer& w, const EncodingPreset& p);
[[nodiscard]] std::string write_encoding_preset(const EncodingPreset& p);
// Whether write_encoding_preset gives the same text for both: equal, with the fixed frame rate equal bit for bit
// (0.0 and -0.0 compare equal but are written differently).
[[nodiscard]] bool writes_same_json(const EncodingPreset& a, const EncodingPreset& b);

} // namespace reelmint::model
