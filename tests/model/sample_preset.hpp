#pragma once

#include "model/preset.hpp"

#include <string>
#include <string_view>

namespace reelmint::model::testing {

// A preset that passes validation: H264 + aac in mp4, CRF 23, 1080p, 30 fps.
inline EncodingPreset sample_preset()
{
    EncodingPreset p;
    p.id = *Uuid::parse("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    p.name = "Web 1080p";
    p.is_builtin = false;
    p.video.codec = VideoCodec::H264;
    p.video.resolution = resolution::PresetHeight { 1080 };
    p.video.framerate = framerate::Fixed { 30.0 };
    p.video.quality_mode = quality::Crf { 23 };
    p.video.hw_acceleration = hw::Auto {};
    p.video.speed_preset = SpeedPreset::Medium;
    p.video.fit_mode = std::nullopt;
    p.audio.codec = AudioCodec::Aac;
    p.audio.bitrate_kbps = 128;
    p.audio.channels = AudioChannels::Stereo;
    p.audio.sample_rate = 48000;
    p.container = Container::Mp4;
    p.size_target = SizeTarget { 25, SizePriority::UnderTarget };
    return p;
}

// The compact text of sample_preset(), as the writer must produce it.
inline constexpr std::string_view kSamplePresetText
    = R"({"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","name":"Web 1080p","isBuiltin":false,)"
      R"("video":{"codec":"H264","resolution":{"type":"presetHeight","height":1080},)"
      R"("framerate":{"type":"fixed","fps":30.0},"qualityMode":{"type":"crf","value":23},)"
      R"("hwAcceleration":{"type":"auto"},"speedPreset":"medium","fitMode":null},)"
      R"("audio":{"codec":"aac","bitrateKbps":128,"channels":"stereo","sampleRate":48000},)"
      R"("container":"mp4","sizeTarget":{"maxSizeMb":25,"priority":"underTarget"}})";

// `text` with the first occurrence of `from` replaced by `to` (the fragment must be there).
inline std::string replaced(std::string_view text, std::string_view from, std::string_view to)
{
    std::string out(text);
    const auto at = out.find(from);
    if (at == std::string::npos)
        return "fragment not found: " + std::string(from);
    out.replace(at, from.size(), to);
    return out;
}

} // namespace reelmint::model::testing
