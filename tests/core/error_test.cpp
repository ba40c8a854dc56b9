/*
 * Checks AppError across its variants. Each err:: type has a snake_case code and a human message,
 * and app_error_message agrees with message(). to_json wraps both in an escaped JSON object, while
 * diagnostic() gives a debug-style form that quotes field text. The last test covers building
 * errors from a system error_code and from database text.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

using namespace reelmint;

namespace {

// One table row: an error and the code and message it must report.
struct Case {
    AppError error;
    std::string_view code;
    std::string message;
};

TEST(AppError, CodesAndMessages)
{
    // The rows cover awkward inputs: quotes and newlines kept verbatim in messages, exit code -1
    // and empty output, FfmpegMissing with no path (None) and with an escaped one (Some("...")),
    // and InvalidTrim printing NaN, -inf and 1e16 written out in full digits.
    const Case cases[] = {
        { err::FileNotFound { "/tmp/a b.mp4" }, "file_not_found", "file not found: /tmp/a b.mp4" },
        { err::FileUnreadable { "/x" }, "file_unreadable", "file is not readable: /x" },
        { err::UnsupportedCodec { "prores" }, "unsupported_codec", "unsupported codec: prores" },
        { err::ProbeFailed { "bad \"data\"" }, "probe_failed", "ffprobe failed: bad \"data\"" },
        { err::FfmpegFailed { -1, "line one\nline two" }, "ffmpeg_failed",
            "ffmpeg exited with code -1: line one\nline two" },
        { err::FfmpegFailed { 187, "" }, "ffmpeg_failed", "ffmpeg exited with code 187: " },
        { err::Cancelled {}, "cancelled", "ffmpeg process was cancelled" },
        { err::FfmpegMissing {}, "ffmpeg_missing", "ffmpeg binary not found at None or on PATH" },
        { err::FfmpegMissing { "/opt/ff\"mp\\eg\n" }, "ffmpeg_missing",
            R"(ffmpeg binary not found at Some("/opt/ff\"mp\\eg\n") or on PATH)" },
        { err::VideoTooShort { 3.2, 5.0 }, "video_too_short",
            "video too short for preview (need at least 5s, got 3.2s)" },
        { err::InvalidConfig { "crf out of range" }, "invalid_config", "invalid encoding config: crf out of range" },
        { err::IncompatibleContainer { "vp9", "mov" }, "incompatible_container",
            "incompatible codec/container: codec=vp9 container=mov" },
        { err::HwEncoderUnavailable { "nvenc" }, "hw_encoder_unavailable", "hardware encoder unavailable: nvenc" },
        { err::Database { "locked" }, "database", "database error: locked" },
        { err::JobNotFound { "abc" }, "job_not_found", "job not found: abc" },
        { err::VideoNotFound { "Not-A-Uuid" }, "video_not_found", "video not found: Not-A-Uuid" },
        { err::PresetNotFound { "p1" }, "preset_not_found", "preset not found: p1" },
        { err::BuiltinPresetReadOnly {}, "builtin_preset_readonly", "cannot delete built-in preset" },
        { err::JobNotCancellable { "completed" }, "job_not_cancellable",
            "job is not in a cancellable state: completed" },
        { err::InvalidTrim { 1.0, 0.5, 10.0 }, "invalid_trim", "invalid trim range: start=1 end=0.5 duration=10" },
        { err::InvalidTrim { std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 1e16 },
            "invalid_trim", "invalid trim range: start=NaN end=-inf duration=10000000000000000" },
        { err::Io { "disk full" }, "io", "io error: disk full" },
        { err::Internal { "json: x" }, "internal", "internal error: json: x" },
    };
    // Three accessors are held to the same expected message for every row.
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.message(), c.message);
        EXPECT_EQ(app_error_message(c.error), c.message);
    }
}

TEST(AppError, JsonForm)
{
    EXPECT_EQ(write_app_error(err::Cancelled {}), R"({"code":"cancelled","message":"ffmpeg process was cancelled"})");
    EXPECT_EQ(AppError(err::FfmpegFailed { 1, "a \"b\"\n\\c\x01" }).to_json(),
        R"({"code":"ffmpeg_failed","message":"ffmpeg exited with code 1: a \"b\"\n\\c\u0001"})");
}

TEST(AppError, Diagnostic)
{
    // Field text is quoted and escaped as in the JSON form.
    EXPECT_EQ(AppError(err::FileNotFound { "a\"b" }).diagnostic(), R"(FileNotFound { path: "a\"b" })");
    // Database prints tuple-like, and Cancelled prints as its bare name.
    EXPECT_EQ(AppError(err::Database { "x" }).diagnostic(), R"(Database("x"))");
    EXPECT_EQ(AppError(err::Cancelled {}).diagnostic(), "Cancelled");
    // 5.0 keeps its ".0" while 3.2 prints as given.
    EXPECT_EQ(
        AppError(err::VideoTooShort { 3.2, 5.0 }).diagnostic(), "VideoTooShort { duration: 3.2, min_seconds: 5.0 }");
}

TEST(AppError, FromIo)
{
    // ENOENT becomes an io error whose message is the system's text followed by the errno in "(os
    // error N)" form.
    const AppError e = app_error_from_io(std::error_code(ENOENT, std::system_category()));
    EXPECT_EQ(e.code(), "io");
    EXPECT_EQ(e.message(), "io error: No such file or directory (os error 2)");
    // Database text passes through unchanged after the "database error: " prefix.
    EXPECT_EQ(app_error_from_database("database is locked").message(), "database error: database is locked");
}

} // namespace
