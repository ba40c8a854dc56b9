/*
 * Converts encoding presets between the EncodingPreset model and JSON, in both directions. Reading
 * is table-driven. Enum name tables, per-alternative field tables for the four tagged variants and
 * per-record field tables go to json::read_tagged and json::read_record. The record tables nest by
 * naming each other's reader functions, from the preset down to its enums. Writing is hand-written
 * visitor code that emits the same keys and tag strings, so a table and its writer must change
 * together for a preset to read back as written. writes_same_json tells whether two presets print
 * identically, which equality alone cannot decide for floating-point zero.
 */
#include "model/preset.hpp"

#include "model/field_read.hpp"

#include <array>
#include <cmath>
#include <span>
#include <utility>

namespace reelmint::model {

namespace {

using detail::EnumNames;
using detail::read_enum_value;
using detail::read_nullable;
using detail::set_field;
using detail::set_variant_field;
using json::Presence;
using json::ReadContext;
using json::Value;

// Merges several lambdas into one overload set for std::visit. Each lambda handles one
// alternative, and std::visit will not compile if any alternative of the variant lacks a matching
// lambda.
template <typename... Fs> struct Overloaded : Fs... {
    using Fs::operator()...;
};

// Names are listed in the declaration order of VideoCodec, and to_string looks each enumerator up
// in this table, so the two orders must stay aligned. Each string is also the exact JSON text read
// and written for that value; video codecs are the only capitalised names here.
constexpr EnumNames<VideoCodec, 6> kVideoCodecNames { { "H264", "H265", "VP9", "AV1", "ProRes", "Copy" },
    "enum VideoCodec" };
// Lower-case JSON names, unlike the video codec table; positions still follow AudioCodec's
// declaration order.
constexpr EnumNames<AudioCodec, 5> kAudioCodecNames { { "aac", "opus", "mp3", "copy", "none" }, "enum AudioCodec" };
constexpr EnumNames<Container, 4> kContainerNames { { "mp4", "mkv", "mov", "webm" }, "enum Container" };
constexpr EnumNames<AudioChannels, 3> kAudioChannelsNames { { "mono", "stereo", "original" }, "enum AudioChannels" };
constexpr EnumNames<FitMode, 3> kFitModeNames { { "letterbox", "crop", "squish" }, "enum FitMode" };
// Nine names in SpeedPreset order, ultrafast first and veryslow last.
constexpr EnumNames<SpeedPreset, 9> kSpeedPresetNames { { "ultrafast", "superfast", "veryfast", "faster", "fast",
                                                            "medium", "slow", "slower", "veryslow" },
    "enum SpeedPreset" };
constexpr EnumNames<SizePriority, 2> kSizePriorityNames { { "hitExactly", "underTarget" }, "enum SizePriority" };
// camelCase strings. read_hw_backend also uses this table, so a preset's forced backend and the
// settings' forcedHwBackend accept the same strings.
constexpr EnumNames<HwBackend, 4> kHwBackendNames { { "videoToolbox", "nvenc", "qsv", "amf" }, "enum HwBackend" };

// Capitalised forms for display_name, indexed by the enumerator's integer value, so they too must
// follow AudioCodec's order: Copy, at index 3, gives "Copy".
constexpr std::array<std::string_view, 5> kAudioCodecDisplay { "Aac", "Opus", "Mp3", "Copy", "None" };
// Same indexing rule for Container: Webm, at index 3, gives "Webm".
constexpr std::array<std::string_view, 4> kContainerDisplay { "Mp4", "Mkv", "Mov", "Webm" };

// Tagged enumerations: one field table per variant that has fields.

constexpr std::array<json::Field<HwAccelMode>, 1> kForcedFields { {
    { "backend", Presence::Required, &set_variant_field<HwAccelMode, &hw::Forced::backend, read_hw_backend> },
} };
// Each entry holds the tag string, a description of the alternative, a factory for a
// default-constructed alternative and the fields to read into it; unit variants have no fields.
// The tags match what write_hw_accel_mode puts under "type", so
// {"type":"forced","backend":"nvenc"} is the written form of hw::Forced with Nvenc.
constexpr std::array<json::TaggedVariant<HwAccelMode>, 3> kHwAccelVariants { {
    { "auto", "unit variant HwAccelMode::Auto", []() -> HwAccelMode { return hw::Auto {}; }, {} },
    { "disabled", "unit variant HwAccelMode::Disabled", []() -> HwAccelMode { return hw::Disabled {}; }, {} },
    { "forced", "struct variant HwAccelMode::Forced", []() -> HwAccelMode { return hw::Forced {}; }, kForcedFields },
} };

// CRF goes through read_u8 to match quality::Crf::value, a std::uint8_t. The writer widens it back
// with u64.
constexpr std::array<json::Field<QualityMode>, 1> kCrfFields { {
    { "value", Presence::Required, &set_variant_field<QualityMode, &quality::Crf::value, json::read_u8> },
} };
constexpr std::array<json::Field<QualityMode>, 1> kBitrateFields { {
    { "kbps", Presence::Required, &set_variant_field<QualityMode, &quality::Bitrate::kbps, json::read_u32> },
} };
// The JSON key is targetKbps while the member is target_kbps; write_quality_mode uses the same
// key.
constexpr std::array<json::Field<QualityMode>, 1> kTwoPassFields { {
    { "targetKbps", Presence::Required,
        &set_variant_field<QualityMode, &quality::TwoPass::target_kbps, json::read_u32> },
} };
constexpr std::array<json::TaggedVariant<QualityMode>, 3> kQualityVariants { {
    { "crf", "struct variant QualityMode::Crf", []() -> QualityMode { return quality::Crf {}; }, kCrfFields },
    { "bitrate", "struct variant QualityMode::Bitrate", []() -> QualityMode { return quality::Bitrate {}; },
        kBitrateFields },
    { "twoPass", "struct variant QualityMode::TwoPass", []() -> QualityMode { return quality::TwoPass {}; },
        kTwoPassFields },
} };

// The fixed frame rate is the only floating-point member among the tagged variants;
// writes_same_json depends on it for the sign of zero.
constexpr std::array<json::Field<FramerateMode>, 1> kFixedFields { {
    { "fps", Presence::Required, &set_variant_field<FramerateMode, &framerate::Fixed::fps, json::read_f64> },
} };
constexpr std::array<json::TaggedVariant<FramerateMode>, 2> kFramerateVariants { {
    { "original", "unit variant FramerateMode::Original", []() -> FramerateMode { return framerate::Original {}; },
        {} },
    { "fixed", "struct variant FramerateMode::Fixed", []() -> FramerateMode { return framerate::Fixed {}; },
        kFixedFields },
} };

constexpr std::array<json::Field<ResolutionMode>, 1> kPresetHeightFields { {
    { "height", Presence::Required,
        &set_variant_field<ResolutionMode, &resolution::PresetHeight::height, json::read_u32> },
} };
constexpr std::array<json::Field<ResolutionMode>, 2> kCustomFields { {
    { "width", Presence::Required, &set_variant_field<ResolutionMode, &resolution::Custom::width, json::read_u32> },
    { "height", Presence::Required, &set_variant_field<ResolutionMode, &resolution::Custom::height, json::read_u32> },
} };
// Entries follow the alternative order of ResolutionMode. For example,
// {"type":"presetHeight","height":720} is the written form of resolution::PresetHeight with height
// 720.
constexpr std::array<json::TaggedVariant<ResolutionMode>, 3> kResolutionVariants { {
    { "original", "unit variant ResolutionMode::Original", []() -> ResolutionMode { return resolution::Original {}; },
        {} },
    { "presetHeight", "struct variant ResolutionMode::PresetHeight",
        []() -> ResolutionMode { return resolution::PresetHeight {}; }, kPresetHeightFields },
    { "custom", "struct variant ResolutionMode::Custom", []() -> ResolutionMode { return resolution::Custom {}; },
        kCustomFields },
} };

// These four wrappers are defined before the record tables so that kVideoFields can name them as
// template arguments. Each wrapper only fixes the variant table and the description for one
// variant type.
json::ReadResult<HwAccelMode> read_hw_accel_mode(const Value& v, const ReadContext& ctx)
{
    return json::read_tagged<HwAccelMode>(v, "internally tagged enum HwAccelMode", kHwAccelVariants, ctx);
}

json::ReadResult<QualityMode> read_quality_mode(const Value& v, const ReadContext& ctx)
{
    return json::read_tagged<QualityMode>(v, "internally tagged enum QualityMode", kQualityVariants, ctx);
}

json::ReadResult<FramerateMode> read_framerate_mode(const Value& v, const ReadContext& ctx)
{
    return json::read_tagged<FramerateMode>(v, "internally tagged enum FramerateMode", kFramerateVariants, ctx);
}

json::ReadResult<ResolutionMode> read_resolution_mode(const Value& v, const ReadContext& ctx)
{
    return json::read_tagged<ResolutionMode>(v, "internally tagged enum ResolutionMode", kResolutionVariants, ctx);
}

// Records.

constexpr std::array<json::Field<VideoEncodingConfig>, 7> kVideoFields { {
    { "codec", Presence::Required, &set_field<&VideoEncodingConfig::codec, read_enum_value<kVideoCodecNames>> },
    { "resolution", Presence::Required, &set_field<&VideoEncodingConfig::resolution, read_resolution_mode> },
    { "framerate", Presence::Required, &set_field<&VideoEncodingConfig::framerate, read_framerate_mode> },
    { "qualityMode", Presence::Required, &set_field<&VideoEncodingConfig::quality_mode, read_quality_mode> },
    { "hwAcceleration", Presence::Required, &set_field<&VideoEncodingConfig::hw_acceleration, read_hw_accel_mode> },
    { "speedPreset", Presence::Optional,
        &set_field<&VideoEncodingConfig::speed_preset, read_nullable<read_enum_value<kSpeedPresetNames>>> },
    { "fitMode", Presence::Optional,
        &set_field<&VideoEncodingConfig::fit_mode, read_nullable<read_enum_value<kFitModeNames>>> },
} };

// sampleRate is Optional and nullable, which matches write_audio_config: that writer always writes
// the key, as null when no rate is set.
constexpr std::array<json::Field<AudioEncodingConfig>, 4> kAudioFields { {
    { "codec", Presence::Required, &set_field<&AudioEncodingConfig::codec, read_enum_value<kAudioCodecNames>> },
    { "bitrateKbps", Presence::Required, &set_field<&AudioEncodingConfig::bitrate_kbps, json::read_u32> },
    { "channels", Presence::Required,
        &set_field<&AudioEncodingConfig::channels, read_enum_value<kAudioChannelsNames>> },
    { "sampleRate", Presence::Optional, &set_field<&AudioEncodingConfig::sample_rate, read_nullable<json::read_u32>> },
} };

// Only read through read_size_target, wrapped in read_nullable for the preset's sizeTarget.
// write_encoding_preset writes this object inline instead of through a separate writer.
constexpr std::array<json::Field<SizeTarget>, 2> kSizeTargetFields { {
    { "maxSizeMb", Presence::Required, &set_field<&SizeTarget::max_size_mb, json::read_u32> },
    { "priority", Presence::Required, &set_field<&SizeTarget::priority, read_enum_value<kSizePriorityNames>> },
} };

// kVideoFields and kPresetFields refer to these three record readers, which nest them under video,
// audio and sizeTarget.
json::ReadResult<VideoEncodingConfig> read_video_config(const Value& v, const ReadContext& ctx)
{
    return json::read_record<VideoEncodingConfig>(v, "struct VideoEncodingConfig", kVideoFields, ctx);
}

json::ReadResult<AudioEncodingConfig> read_audio_config(const Value& v, const ReadContext& ctx)
{
    return json::read_record<AudioEncodingConfig>(v, "struct AudioEncodingConfig", kAudioFields, ctx);
}

json::ReadResult<SizeTarget> read_size_target(const Value& v, const ReadContext& ctx)
{
    return json::read_record<SizeTarget>(v, "struct SizeTarget", kSizeTargetFields, ctx);
}

// Keys are in the order write_encoding_preset writes them. The nested readers above are plugged in
// for video, audio and sizeTarget, and id goes through json::read_uuid to match the writer's uuid
// call.
constexpr std::array<json::Field<EncodingPreset>, 8> kPresetFields { {
    { "id", Presence::Required, &set_field<&EncodingPreset::id, json::read_uuid> },
    { "name", Presence::Required, &set_field<&EncodingPreset::name, json::read_string> },
    { "isBuiltin", Presence::Required, &set_field<&EncodingPreset::is_builtin, json::read_bool> },
    { "video", Presence::Required, &set_field<&EncodingPreset::video, read_video_config> },
    { "audio", Presence::Required, &set_field<&EncodingPreset::audio, read_audio_config> },
    { "container", Presence::Required, &set_field<&EncodingPreset::container, read_enum_value<kContainerNames>> },
    { "sizeTarget", Presence::Optional, &set_field<&EncodingPreset::size_target, read_nullable<read_size_target>> },
    // Added after the first stored presets: those have no such key, and their array form ends one element early.
    { "maxDurationSeconds", Presence::Defaulted,
        &set_field<&EncodingPreset::max_duration_seconds, read_nullable<json::read_f64>> },
} };

// Writers.

void write_hw_accel_mode(json::Writer& w, const HwAccelMode& m)
{
    // The tag goes under "type" before any variant field. Each branch then writes its tag string
    // and fields, so the object stays open across std::visit and is closed after it.
    w.begin_object().key("type");
    std::visit(Overloaded {
                   [&](const hw::Auto&) { w.string("auto"); },
                   [&](const hw::Disabled&) { w.string("disabled"); },
                   [&](const hw::Forced& f) { w.string("forced").key("backend").string(to_string(f.backend)); },
               },
        m);
    w.end_object();
}

void write_quality_mode(json::Writer& w, const QualityMode& m)
{
    w.begin_object().key("type");
    // Numbers are written with u64 whatever their width, so the 8-bit CRF and the 32-bit rates
    // widen without loss.
    std::visit(Overloaded {
                   [&](const quality::Crf& c) { w.string("crf").key("value").u64(c.value); },
                   [&](const quality::Bitrate& b) { w.string("bitrate").key("kbps").u64(b.kbps); },
                   [&](const quality::TwoPass& t) { w.string("twoPass").key("targetKbps").u64(t.target_kbps); },
               },
        m);
    w.end_object();
}

void write_framerate_mode(json::Writer& w, const FramerateMode& m)
{
    w.begin_object().key("type");
    // A fixed rate is written with f64, so its sign of zero reaches the output text.
    std::visit(Overloaded {
                   [&](const framerate::Original&) { w.string("original"); },
                   [&](const framerate::Fixed& f) { w.string("fixed").key("fps").f64(f.fps); },
               },
        m);
    w.end_object();
}

void write_resolution_mode(json::Writer& w, const ResolutionMode& m)
{
    w.begin_object().key("type");
    std::visit(Overloaded {
                   [&](const resolution::Original&) { w.string("original"); },
                   [&](const resolution::PresetHeight& p) { w.string("presetHeight").key("height").u64(p.height); },
                   [&](const resolution::Custom& c) {
                       // Width comes before height, as in kCustomFields.
                       w.string("custom").key("width").u64(c.width).key("height").u64(c.height);
                   },
               },
        m);
    w.end_object();
}

void write_video_config(json::Writer& w, const VideoEncodingConfig& v)
{
    // Keys follow kVideoFields in order. Each tagged variant is written as its own object right
    // after its key.
    w.begin_object();
    w.key("codec").string(to_string(v.codec));
    w.key("resolution");
    write_resolution_mode(w, v.resolution);
    w.key("framerate");
    write_framerate_mode(w, v.framerate);
    w.key("qualityMode");
    write_quality_mode(w, v.quality_mode);
    w.key("hwAcceleration");
    write_hw_accel_mode(w, v.hw_acceleration);
    w.key("speedPreset");
    // An unset optional member is written as an explicit null, so speedPreset and fitMode are
    // always present, unlike maxDurationSeconds in the preset.
    v.speed_preset ? w.string(to_string(*v.speed_preset)) : w.null();
    w.key("fitMode");
    v.fit_mode ? w.string(to_string(*v.fit_mode)) : w.null();
    w.end_object();
}

void write_audio_config(json::Writer& w, const AudioEncodingConfig& a)
{
    w.begin_object();
    w.key("codec").string(to_string(a.codec));
    w.key("bitrateKbps").u64(a.bitrate_kbps);
    w.key("channels").string(to_string(a.channels));
    w.key("sampleRate");
    a.sample_rate ? w.u64(*a.sample_rate) : w.null();
    w.end_object();
}

} // namespace

// Each to_string indexes its enum's name table, so the result is the string the readers accept;
// for example, HwBackend::Qsv gives "qsv".
std::string_view to_string(VideoCodec v)
{
    return kVideoCodecNames[v];
}
std::string_view to_string(AudioCodec v)
{
    return kAudioCodecNames[v];
}
std::string_view to_string(Container v)
{
    return kContainerNames[v];
}
std::string_view to_string(AudioChannels v)
{
    return kAudioChannelsNames[v];
}
std::string_view to_string(FitMode v)
{
    return kFitModeNames[v];
}
std::string_view to_string(SpeedPreset v)
{
    return kSpeedPresetNames[v];
}
std::string_view to_string(SizePriority v)
{
    return kSizePriorityNames[v];
}
std::string_view to_string(HwBackend v)
{
    return kHwBackendNames[v];
}

std::string_view display_name(VideoCodec v)
{
    return to_string(v);
}
std::string_view display_name(AudioCodec v)
{
    // The enum is cast to an index into kAudioCodecDisplay. For example, AudioCodec::Opus is 1 and
    // gives "Opus", where to_string gives "opus".
    return kAudioCodecDisplay[static_cast<std::size_t>(v)];
}
std::string_view display_name(Container v)
{
    return kContainerDisplay[static_cast<std::size_t>(v)];
}

json::ReadResult<HwBackend> read_hw_backend(const json::Value& v, const json::ReadContext& ctx)
{
    return read_enum_value<kHwBackendNames>(v, ctx);
}

json::ReadResult<EncodingPreset> read_encoding_preset_value(const json::Value& v, const json::ReadContext& ctx)
{
    // read_record walks kPresetFields, and the nested fields call the variant and record readers
    // above.
    return json::read_record<EncodingPreset>(v, "struct EncodingPreset", kPresetFields, ctx);
}

std::expected<EncodingPreset, std::string> read_encoding_preset(std::string_view text)
{
    // json::read_text parses the text first and hands the parsed value to
    // read_encoding_preset_value.
    return json::read_text(text, read_encoding_preset_value);
}

std::expected<EncodingPreset, std::string> read_encoding_preset_arg(const json::Value& v)
{
    // The value is already parsed, so there is no text step. The context marks the value as a
    // command argument rather than stored text, and a failure is flattened to its message with
    // text().
    auto r = read_encoding_preset_value(v, json::ReadContext { json::Source::Argument });
    if (!r)
        return std::unexpected(r.error().text());
    // Moves the preset out of the result, so its name string and nested variants are moved rather
    // than copied.
    return std::move(*r);
}

void write_encoding_preset(json::Writer& w, const EncodingPreset& p)
{
    // Keys are written in kPresetFields order. sizeTarget is always present, either as an inline
    // object with maxSizeMb and priority in kSizeTargetFields order or as null.
    w.begin_object();
    w.key("id").uuid(p.id);
    w.key("name").string(p.name);
    w.key("isBuiltin").boolean(p.is_builtin);
    w.key("video");
    write_video_config(w, p.video);
    w.key("audio");
    write_audio_config(w, p.audio);
    w.key("container").string(to_string(p.container));
    w.key("sizeTarget");
    if (p.size_target) {
        w.begin_object();
        w.key("maxSizeMb").u64(p.size_target->max_size_mb);
        w.key("priority").string(to_string(p.size_target->priority));
        w.end_object();
    } else {
        w.null();
    }
    // Written only when set: every preset stored or sent before the member existed keeps its exact text.
    if (p.max_duration_seconds)
        w.key("maxDurationSeconds").f64(*p.max_duration_seconds);
    w.end_object();
}

bool writes_same_json(const EncodingPreset& a, const EncodingPreset& b)
{
    // Unequal presets are reported as different straight away. Past this check, both presets hold
    // the same framerate alternative and the same engaged state for max_duration_seconds. That is
    // why the b-side dereferences below are valid whenever the a-side test lets them run.
    if (!(a == b))
        return false;
    // The frame rate and the maximum duration are the floating-point members the writer prints; equal values
    // differ in print only by the sign of zero.
    const auto* fixed_a = std::get_if<framerate::Fixed>(&a.video.framerate);
    const auto* fixed_b = std::get_if<framerate::Fixed>(&b.video.framerate);
    // Example: fps 0.0 against -0.0 passes the equality above, because the two compare equal, but
    // their signbit differs, so the result is false.
    if (fixed_a != nullptr && std::signbit(fixed_a->fps) != std::signbit(fixed_b->fps))
        return false;
    // True when neither preset has a maximum duration. Otherwise both have one, by the equality
    // above, and only their signs of zero can still differ.
    return !a.max_duration_seconds || std::signbit(*a.max_duration_seconds) == std::signbit(*b.max_duration_seconds);
}

std::string write_encoding_preset(const EncodingPreset& p)
{
    // Writes into a fresh writer and returns its accumulated text.
    json::Writer w;
    write_encoding_preset(w, p);
    return w.take();
}

} // namespace reelmint::model
