/*
 * Finds which hardware video encoders the local ffmpeg both lists and can actually run, keeps that
 * list in one process-wide cache, and rewrites a preset that forces an unusable backend into a
 * software one with a message. Detection runs `ffmpeg -encoders`, matches the output against the
 * kBackends name table, then encodes one test frame with each matched encoder. HwAccelCache holds
 * the result behind a shared mutex, and detect_hw_accel and refresh_hw_accel fill it through that
 * cache. runnable_on and runnable_here check a preset against the list, and the writers serialize
 * it as JSON.
 */
#include "ffmpeg/hwaccel.hpp"

#include "core/child_process.hpp"
#include "core/utf8.hpp"
#include "ffmpeg/locator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace reelmint::ffmpeg {

namespace {

// One row per backend, holding the encoder names ffmpeg uses for each codec.
struct BackendNames {
    model::HwBackend backend;
    std::string_view h264; // empty: the backend has no such encoder
    std::string_view h265;
    std::string_view av1;
};

// Both parsing and testing walk this table, so a backend missing from it is never listed and is
// dropped from any given list.
constexpr std::array<BackendNames, 4> kBackends { {
    { model::HwBackend::VideoToolbox, "h264_videotoolbox", "hevc_videotoolbox", {} },
    { model::HwBackend::Nvenc, "h264_nvenc", "hevc_nvenc", "av1_nvenc" },
    { model::HwBackend::Qsv, "h264_qsv", "hevc_qsv", "av1_qsv" },
    { model::HwBackend::Amf, "h264_amf", "hevc_amf", {} },
} };

// Display names for the user-facing fallback messages; an out-of-range value gives an empty name.
std::string_view backend_shown(model::HwBackend b)
{
    switch (b) {
    case model::HwBackend::VideoToolbox:
        return "VideoToolbox";
    case model::HwBackend::Nvenc:
        return "NVENC";
    case model::HwBackend::Qsv:
        return "Quick Sync";
    case model::HwBackend::Amf:
        return "AMF";
    }
    return "";
}

// Whether the detected entry has a working encoder for the codec; codecs no backend encodes (VP9, ProRes, Copy)
// need only the backend itself, for its decoding.
bool encodes(const HwBackendInfo& info, model::VideoCodec codec)
{
    switch (codec) {
    case model::VideoCodec::H264:
        return info.h264;
    case model::VideoCodec::H265:
        return info.h265;
    case model::VideoCodec::AV1:
        return info.av1;
    case model::VideoCodec::VP9:
    case model::VideoCodec::ProRes:
    case model::VideoCodec::Copy:
        return true;
    }
    return false;
}

std::string_view codec_shown(model::VideoCodec codec)
{
    switch (codec) {
    case model::VideoCodec::H264:
        return "H.264";
    case model::VideoCodec::H265:
        return "H.265";
    default:
        return model::to_string(codec);
    }
}

} // namespace

RunnablePreset runnable_on(const model::EncodingPreset& preset, const HwBackendList& working)
{
    const auto* forced = std::get_if<model::hw::Forced>(&preset.video.hw_acceleration);
    if (forced == nullptr)
        return { preset, std::nullopt };
    // Matches on the backend field of each working entry.
    const auto found = std::ranges::find(working, forced->backend, &HwBackendInfo::backend);
    std::optional<std::string> fallback;
    if (found == working.end())
        fallback = fmt::format(
            "{} is not available on this machine, so this was encoded in software.", backend_shown(forced->backend));
    else if (!encodes(*found, preset.video.codec))
        fallback = fmt::format("{} cannot encode {} on this machine, so this was encoded in software.",
            backend_shown(forced->backend), codec_shown(preset.video.codec));
    if (!fallback)
        return { preset, std::nullopt };
    RunnablePreset out { preset, std::move(fallback) };
    // With acceleration Disabled, build_ffmpeg_args adds no -hwaccel and picks the software
    // encoder.
    out.preset.video.hw_acceleration = model::hw::Disabled {};
    // A copy encodes nothing: without the backend's decoding it comes out the same, so there is nothing to tell.
    if (preset.video.codec == model::VideoCodec::Copy)
        out.fallback.reset();
    return out;
}

// Skips detection, which may launch ffmpeg, when nothing is forced. If detection fails, the preset
// comes back still forcing its backend and with no message.
RunnablePreset runnable_here(const model::EncodingPreset& preset)
{
    if (!std::holds_alternative<model::hw::Forced>(preset.video.hw_acceleration))
        return { preset, std::nullopt };
    auto working = detect_hw_accel();
    if (!working)
        return { preset, std::nullopt };
    return runnable_on(preset, *working);
}

HwBackendList parse_hw_encoder_list(std::string_view text)
{
    // This is a substring test over the whole output, so a name appearing anywhere counts. An
    // empty name is excluded because every text contains it.
    const auto names = [&](std::string_view encoder) { return !encoder.empty() && text.contains(encoder); };
    HwBackendList out;
    for (const BackendNames& b : kBackends) {
        HwBackendInfo info { b.backend, names(b.h264), names(b.h265), names(b.av1) };
        // A backend is kept only if at least one of its encoders is named.
        if (info.h264 || info.h265 || info.av1)
            out.push_back(info);
    }
    return out;
}

bool encoder_works(const std::filesystem::path& ffmpeg, std::string_view encoder)
{
    // A small plain frame in system memory, as a conversion hands it over; the hardware encoders take it (or
    // have it converted) without any option of their own.
    auto run = run_and_capture(
        { ffmpeg.native(), "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=black:s=256x256:r=25",
            "-frames:v", "1", "-c:v", std::string(encoder), "-f", "null", "-" },
        std::nullopt, ChildPriority::Background);
    // A child that cannot be started and one that exits unsuccessfully both count as not working.
    return run && run->status.success();
}

HwBackendList keep_working_encoders(const HwBackendList& listed, const EncoderTest& works)
{
    HwBackendList out;
    for (const HwBackendInfo& info : listed) {
        const auto names = std::ranges::find(kBackends, info.backend, &BackendNames::backend);
        if (names == kBackends.end())
            continue;
        // Each flag stays true only if it was listed and its test passes. Short-circuiting means
        // the test is never run for a flag that is already false.
        HwBackendInfo checked { info.backend, info.h264 && works(names->h264), info.h265 && works(names->h265),
            info.av1 && works(names->av1) };
        if (checked.h264 || checked.h265 || checked.av1)
            out.push_back(checked);
    }
    return out;
}

Result<HwBackendList> detect_hw_encoders_with(const std::filesystem::path& ffmpeg)
{
    auto run
        = run_and_capture({ ffmpeg.native(), "-hide_banner", "-encoders" }, std::nullopt, ChildPriority::Background);
    if (!run)
        return Unexpected(app_error_from_io(run.error(), "cannot run", ffmpeg.native()));
    // An ffmpeg that starts but fails yields an empty list rather than an error; only a failure to
    // run it is reported.
    if (!run->status.success())
        return HwBackendList {};
    // A build lists every encoder it was compiled with (Debian's names NVENC and Quick Sync on any machine);
    // only one that encodes a frame here can serve a job.
    return keep_working_encoders(parse_hw_encoder_list(utf8_lossy(run->out)),
        [&](std::string_view encoder) { return encoder_works(ffmpeg, encoder); });
}

Result<HwBackendList> detect_hw_encoders()
{
    auto program = ffmpeg_path();
    REELMINT_RETURN_IF_ERROR(program);
    return detect_hw_encoders_with(*program);
}

Result<HwBackendList> HwAccelCache::detect(const Detector& detector)
{
    {
        const std::shared_lock lock(m_mutex);
        // A cached list is returned without running the detector.
        if (m_list)
            return *m_list;
    }
    // The detector runs without the lock held, so concurrent callers on a cold cache may each run
    // it; the last to finish sets the cache. A failure is not stored, so the next call tries
    // again.
    auto fresh = detector();
    if (!fresh)
        return fresh;
    const std::unique_lock lock(m_mutex);
    m_list = *fresh;
    return fresh;
}

Result<HwBackendList> HwAccelCache::refresh(const Detector& detector)
{
    {
        const std::unique_lock lock(m_mutex);
        // The cache is cleared first, so cached() gives nullopt while detection runs, and it stays
        // empty if detection fails.
        m_list.reset();
    }
    auto fresh = detector();
    if (!fresh)
        return fresh;
    const std::unique_lock lock(m_mutex);
    m_list = *fresh;
    return fresh;
}

std::optional<HwBackendList> HwAccelCache::cached() const
{
    const std::shared_lock lock(m_mutex);
    return m_list;
}

HwAccelCache& hw_accel_cache()
{
    // A function-local static, built on first use with thread-safe initialization.
    static HwAccelCache cache;
    return cache;
}

Result<HwBackendList> detect_hw_accel()
{
    return hw_accel_cache().detect([] { return detect_hw_encoders(); });
}

Result<HwBackendList> refresh_hw_accel()
{
    return hw_accel_cache().refresh([] { return detect_hw_encoders(); });
}

void write_hw_backend_info(json::Writer& w, const HwBackendInfo& info)
{
    // One object holding the backend's name and its three encoder flags.
    w.begin_object();
    w.key("backend").string(model::to_string(info.backend));
    w.key("h264").boolean(info.h264);
    w.key("h265").boolean(info.h265);
    w.key("av1").boolean(info.av1);
    w.end_object();
}

void write_hw_backend_list(json::Writer& w, const HwBackendList& list)
{
    w.begin_array();
    for (const HwBackendInfo& info : list)
        write_hw_backend_info(w, info);
    w.end_array();
}

std::string write_hw_backend_list(const HwBackendList& list)
{
    // Builds into a fresh writer and returns the text it produced.
    json::Writer w;
    write_hw_backend_list(w, list);
    return w.take();
}

} // namespace reelmint::ffmpeg
