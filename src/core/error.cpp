/*
 * Turns an AppError into its outward forms: a stable code looked up by variant index, a display
 * message, a compact JSON object that pairs the two, and a log diagnostic naming the variant and
 * its fields. message() and diagnostic() each dispatch through std::visit over an Overloaded set
 * with one lambda per alternative. An alternative added to AppError::Variant without a matching
 * lambda in both sets fails to compile, and the code table's static_assert catches a changed
 * count. The free functions at the end wrap operating-system and database failures as Io or
 * Database, all worded through os_error_text.
 */
#include "core/error.hpp"

#include "core/json.hpp"
#include "core/numbers.hpp"

#include <fmt/format.h>

namespace reelmint {

namespace {

// Merges several lambdas into one callable whose operator() overloads std::visit picks by the
// alternative's type.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets Overloaded { lambda, ... } deduce its base classes from the lambdas' own types.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

// A text in the quoted diagnostic form: backslash escapes for the quote, the backslash and control characters.
std::string debug_quoted(std::string_view s)
{
    std::string out = "\"";
    for (const char c : s) {
        // The switch tests the char, but the range check below needs the unsigned byte: with a
        // signed char, bytes from 0x80 up would be negative.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f)
                out += fmt::format("\\u{{{:x}}}", byte);
            else
                out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

// An absent path gives None; a present one gives Some("...") with the path escaped by
// debug_quoted.
std::string optional_path(const std::optional<std::string>& path)
{
    return path ? "Some(" + debug_quoted(*path) + ")" : std::string("None");
}

// Numbers in message() use numbers::plain, while diagnostic() uses numbers::plain_with_point.
std::string num(double v)
{
    return numbers::plain(v);
}

} // namespace

std::string_view AppError::code() const noexcept
{
    // Indexed by m_value.index(), so this list must follow AppError::Variant's order one for one:
    // the static_assert catches a differing count but not two entries swapped, which would hand
    // the page the wrong code.
    static constexpr std::string_view kCodes[] = {
        "file_not_found",
        "file_unreadable",
        "unsupported_codec",
        "probe_failed",
        "ffmpeg_failed",
        "cancelled",
        "ffmpeg_missing",
        "video_too_short",
        "invalid_config",
        "incompatible_container",
        "hw_encoder_unavailable",
        "database",
        "job_not_found",
        "video_not_found",
        "preset_not_found",
        "builtin_preset_readonly",
        "job_not_cancellable",
        "invalid_trim",
        "io",
        "internal",
    };
    static_assert(std::size(kCodes) == std::variant_size_v<Variant>);
    return kCodes[m_value.index()];
}

std::string AppError::message() const
{
    return std::visit(
        Overloaded {
            [](const err::FileNotFound& e) { return "file not found: " + e.path; },
            [](const err::FileUnreadable& e) { return "file is not readable: " + e.path; },
            [](const err::UnsupportedCodec& e) { return "unsupported codec: " + e.codec; },
            [](const err::ProbeFailed& e) { return "ffprobe failed: " + e.message; },
            [](const err::FfmpegFailed& e) {
                return fmt::format("ffmpeg exited with code {}: {}", e.code, e.stderr_tail);
            },
            [](const err::Cancelled&) { return std::string("ffmpeg process was cancelled"); },
            [](const err::FfmpegMissing& e) {
                // The optional path is shown in the diagnostic form, e.g. an absent one gives
                // "ffmpeg binary not found at None or on PATH".
                return "ffmpeg binary not found at " + optional_path(e.path) + " or on PATH";
            },
            [](const err::VideoTooShort& e) {
                return "video too short for preview (need at least " + num(e.min_seconds) + "s, got " + num(e.duration)
                    + "s)";
            },
            [](const err::InvalidConfig& e) { return "invalid encoding config: " + e.reason; },
            [](const err::IncompatibleContainer& e) {
                return "incompatible codec/container: codec=" + e.codec + " container=" + e.container;
            },
            [](const err::HwEncoderUnavailable& e) { return "hardware encoder unavailable: " + e.backend; },
            [](const err::Database& e) { return "database error: " + e.text; },
            [](const err::JobNotFound& e) { return "job not found: " + e.id; },
            [](const err::VideoNotFound& e) { return "video not found: " + e.id; },
            [](const err::PresetNotFound& e) { return "preset not found: " + e.id; },
            [](const err::BuiltinPresetReadOnly&) { return std::string("cannot delete built-in preset"); },
            [](const err::JobNotCancellable& e) { return "job is not in a cancellable state: " + e.status; },
            [](const err::InvalidTrim& e) {
                return "invalid trim range: start=" + num(e.start) + " end=" + num(e.end)
                    + " duration=" + num(e.duration);
            },
            [](const err::Io& e) { return "io error: " + e.text; },
            [](const err::Internal& e) { return "internal error: " + e.text; },
        },
        m_value);
}

std::string AppError::to_json() const
{
    json::Writer w;
    // The Writer escapes the message as a JSON string; e.g. a JobNotFound with id "7" gives
    // {"code":"job_not_found","message":"job not found: 7"}.
    w.begin_object().key("code").string(code()).key("message").string(message()).end_object();
    return w.take();
}

std::string AppError::diagnostic() const
{
    auto q = [](const std::string& s) { return debug_quoted(s); };
    auto f = [](double v) { return numbers::plain_with_point(v); };
    return std::visit(
        Overloaded {
            [&](const err::FileNotFound& e) { return "FileNotFound { path: " + q(e.path) + " }"; },
            [&](const err::FileUnreadable& e) { return "FileUnreadable { path: " + q(e.path) + " }"; },
            [&](const err::UnsupportedCodec& e) { return "UnsupportedCodec { codec: " + q(e.codec) + " }"; },
            [&](const err::ProbeFailed& e) { return "ProbeFailed { message: " + q(e.message) + " }"; },
            [&](const err::FfmpegFailed& e) {
                // The doubled braces are fmt's escape for literal ones. For code 1 and a tail of
                // "a", a newline and "b", this gives FfmpegFailed { code: 1, stderr_tail: "a\nb"
                // }, with a backslash and n in place of the newline.
                return fmt::format("FfmpegFailed {{ code: {}, stderr_tail: {} }}", e.code, q(e.stderr_tail));
            },
            [&](const err::Cancelled&) { return std::string("Cancelled"); },
            [&](const err::FfmpegMissing& e) { return "FfmpegMissing { path: " + optional_path(e.path) + " }"; },
            [&](const err::VideoTooShort& e) {
                return "VideoTooShort { duration: " + f(e.duration) + ", min_seconds: " + f(e.min_seconds) + " }";
            },
            [&](const err::InvalidConfig& e) { return "InvalidConfig { reason: " + q(e.reason) + " }"; },
            [&](const err::IncompatibleContainer& e) {
                return "IncompatibleContainer { codec: " + q(e.codec) + ", container: " + q(e.container) + " }";
            },
            [&](const err::HwEncoderUnavailable& e) {
                return "HwEncoderUnavailable { backend: " + q(e.backend) + " }";
            },
            [&](const err::Database& e) { return "Database(" + q(e.text) + ")"; },
            [&](const err::JobNotFound& e) { return "JobNotFound { id: " + q(e.id) + " }"; },
            [&](const err::VideoNotFound& e) { return "VideoNotFound { id: " + q(e.id) + " }"; },
            [&](const err::PresetNotFound& e) { return "PresetNotFound { id: " + q(e.id) + " }"; },
            [&](const err::BuiltinPresetReadOnly&) { return std::string("BuiltinPresetReadOnly"); },
            [&](const err::JobNotCancellable& e) { return "JobNotCancellable { status: " + q(e.status) + " }"; },
            [&](const err::InvalidTrim& e) {
                return "InvalidTrim { start: " + f(e.start) + ", end: " + f(e.end) + ", duration: " + f(e.duration)
                    + " }";
            },
            [&](const err::Io& e) { return "Io(" + q(e.text) + ")"; },
            [&](const err::Internal& e) { return "Internal(" + q(e.text) + ")"; },
        },
        m_value);
}

std::string os_error_text(std::error_code ec)
{
    // The number is the error_code's own value within its category, e.g. an errno value for a
    // system error.
    return fmt::format("{} (os error {})", ec.message(), ec.value());
}

AppError app_error_from_io(std::error_code ec)
{
    // The err struct becomes an AppError through AppError's implicit converting constructor.
    return err::Io { os_error_text(ec) };
}

AppError app_error_from_io(std::error_code ec, std::string_view action, std::string_view path)
{
    // The action and path are inserted as they are, neither quoted nor escaped, unlike the text
    // diagnostic() produces.
    return err::Io { fmt::format("{} {}: {}", action, path, os_error_text(ec)) };
}

AppError app_error_from_io(std::string text)
{
    return err::Io { std::move(text) };
}

AppError app_error_from_database(std::string text)
{
    return err::Database { std::move(text) };
}

} // namespace reelmint
