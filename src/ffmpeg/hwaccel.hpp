#pragma once

// Which hardware encoders the local ffmpeg can use on this machine: shown in the settings, and consulted before a
// run that forces a backend, so that one this machine lacks falls back to software instead of failing.

#include "core/error.hpp"
#include "core/json.hpp"
#include "model/preset.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::ffmpeg {

struct HwBackendInfo {
    model::HwBackend backend {};
    bool h264 = false;
    bool h265 = false;
    bool av1 = false;
    bool operator==(const HwBackendInfo&) const = default;
};

using HwBackendList = std::vector<HwBackendInfo>;

// The backends named in the text of "ffmpeg -encoders" (plain substring tests), in the order videoToolbox,
// nvenc, qsv, amf, each only when at least one of its encoders is named.
[[nodiscard]] HwBackendList parse_hw_encoder_list(std::string_view encoders_text);

// Whether one encoder (e.g. "h264_nvenc") can encode on this machine.
using EncoderTest = std::function<bool(std::string_view encoder)>;

// `listed` with each encoder kept only when `works` says so; backends left with none are dropped.
[[nodiscard]] HwBackendList keep_working_encoders(const HwBackendList& listed, const EncoderTest& works);

// Whether `ffmpeg` encodes one small frame with `encoder` and ends with success.
[[nodiscard]] bool encoder_works(const std::filesystem::path& ffmpeg, std::string_view encoder);

// Runs "<ffmpeg> -hide_banner -encoders", then a one-frame test encode with each hardware encoder it names: an
// encoder counts only when that succeeds. An ffmpeg that fails the listing gives the empty list; one that cannot
// be started or waited for gives Io.
[[nodiscard]] Result<HwBackendList> detect_hw_encoders_with(const std::filesystem::path& ffmpeg);
// The same with the located ffmpeg (FfmpegMissing without one). Leaves the cache alone.
[[nodiscard]] Result<HwBackendList> detect_hw_encoders();

// The process-wide result of the detection. An empty list is a value; an empty cache is not. The lock is held
// only to read or replace the value, never across a detection.
class HwAccelCache {
public:
    using Detector = std::function<Result<HwBackendList>()>;

    // The cached list, or a fresh detection that is then cached (a failure caches nothing).
    [[nodiscard]] Result<HwBackendList> detect(const Detector& detector);
    // Empties the cache, detects, and caches the new list; after a failure the cache stays empty.
    [[nodiscard]] Result<HwBackendList> refresh(const Detector& detector);
    [[nodiscard]] std::optional<HwBackendList> cached() const;

private:
    mutable std::shared_mutex m_mutex;
    std::optional<HwBackendList> m_list;
};

[[nodiscard]] HwAccelCache& hw_accel_cache();
[[nodiscard]] Result<HwBackendList> detect_hw_accel();
[[nodiscard]] Result<HwBackendList> refresh_hw_accel();

// A preset as it can run on a machine whose working hardware encoders are `working`: one that forces a backend
// the detection did not find working, or that has no working encoder of its codec there, runs in software
// instead, and `fallback` says so in a sentence for the user (a copy, which encodes nothing, changes without one).
// A preset that forces nothing comes back unchanged.
struct RunnablePreset {
    model::EncodingPreset preset;
    std::optional<std::string> fallback;
};
[[nodiscard]] RunnablePreset runnable_on(const model::EncodingPreset& preset, const HwBackendList& working);
// The same on this machine, with the cached detection (run first if the cache is empty). Only a forcing preset
// needs the detection; when the detection itself fails the preset is left as it is and its run tells why.
[[nodiscard]] RunnablePreset runnable_here(const model::EncodingPreset& preset);

// {"backend":"nvenc","h264":true,"h265":true,"av1":false}
void write_hw_backend_info(json::Writer& w, const HwBackendInfo& info);
void write_hw_backend_list(json::Writer& w, const HwBackendList& list);
[[nodiscard]] std::string write_hw_backend_list(const HwBackendList& list);

} // namespace reelmint::ffmpeg
