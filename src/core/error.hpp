#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

namespace reelmint {

// The one failure type of the back end. Codes are the contract with the page and never change;
// messages are for people (see app_error_message).
namespace err {
struct FileNotFound {
    std::string path;
    bool operator==(const FileNotFound&) const = default;
};
struct FileUnreadable {
    std::string path;
    bool operator==(const FileUnreadable&) const = default;
};
struct UnsupportedCodec {
    std::string codec;
    bool operator==(const UnsupportedCodec&) const = default;
};
struct ProbeFailed {
    std::string message;
    bool operator==(const ProbeFailed&) const = default;
};
struct FfmpegFailed {
    std::int32_t code;
    std::string stderr_tail;
    bool operator==(const FfmpegFailed&) const = default;
};
struct Cancelled {
    bool operator==(const Cancelled&) const = default;
};
struct FfmpegMissing {
    std::optional<std::string> path;
    bool operator==(const FfmpegMissing&) const = default;
};
struct VideoTooShort {
    double duration;
    double min_seconds;
    bool operator==(const VideoTooShort&) const = default;
};
struct InvalidConfig {
    std::string reason;
    bool operator==(const InvalidConfig&) const = default;
};
struct IncompatibleContainer {
    std::string codec;
    std::string container;
    bool operator==(const IncompatibleContainer&) const = default;
};
struct HwEncoderUnavailable {
    std::string backend;
    bool operator==(const HwEncoderUnavailable&) const = default;
};
struct Database {
    std::string text;
    bool operator==(const Database&) const = default;
};
struct JobNotFound {
    std::string id;
    bool operator==(const JobNotFound&) const = default;
};
struct VideoNotFound {
    std::string id;
    bool operator==(const VideoNotFound&) const = default;
};
struct PresetNotFound {
    std::string id;
    bool operator==(const PresetNotFound&) const = default;
};
struct BuiltinPresetReadOnly {
    bool operator==(const BuiltinPresetReadOnly&) const = default;
};
struct JobNotCancellable {
    std::string status;
    bool operator==(const JobNotCancellable&) const = default;
};
struct InvalidTrim {
    double start;
    double end;
    double duration;
    bool operator==(const InvalidTrim&) const = default;
};
struct Io {
    std::string text;
    bool operator==(const Io&) const = default;
};
struct Internal {
    std::string text;
    bool operator==(const Internal&) const = default;
};
} // namespace err

class AppError {
public:
    // Alternatives in the fixed variant order (index == variant number).
    using Variant = std::variant<err::FileNotFound, err::FileUnreadable, err::UnsupportedCodec, err::ProbeFailed,
        err::FfmpegFailed, err::Cancelled, err::FfmpegMissing, err::VideoTooShort, err::InvalidConfig,
        err::IncompatibleContainer, err::HwEncoderUnavailable, err::Database, err::JobNotFound, err::VideoNotFound,
        err::PresetNotFound, err::BuiltinPresetReadOnly, err::JobNotCancellable, err::InvalidTrim, err::Io,
        err::Internal>;

    template <typename V>
    requires std::is_constructible_v<Variant, V&&> AppError(
        V&& v) // NOLINT(google-explicit-constructor): every variant is an AppError
        : m_value(std::forward<V>(v))
    {
    }

    [[nodiscard]] const Variant& value() const noexcept { return m_value; }
    template <typename V> [[nodiscard]] bool is() const noexcept { return std::holds_alternative<V>(m_value); }
    template <typename V> [[nodiscard]] const V* get() const noexcept { return std::get_if<V>(&m_value); }

    // The stable snake_case code, e.g. "video_not_found".
    [[nodiscard]] std::string_view code() const noexcept;
    // The display text built from the variant's template.
    [[nodiscard]] std::string message() const;
    // {"code":"...","message":"..."} as compact JSON text.
    [[nodiscard]] std::string to_json() const;
    // Variant name with its fields, for logs only.
    [[nodiscard]] std::string diagnostic() const;

    friend bool operator==(const AppError&, const AppError&) = default;

private:
    Variant m_value;
};

inline std::string app_error_message(const AppError& e)
{
    return e.message();
}
inline std::string write_app_error(const AppError& e)
{
    return e.to_json();
}

// An operating-system error as the program words it everywhere: "<description> (os error N)".
[[nodiscard]] std::string os_error_text(std::error_code ec);
// An operating-system failure as `Io`: "<description> (os error N)".
[[nodiscard]] AppError app_error_from_io(std::error_code ec);
// An operating-system failure on a named file or folder as `Io`, so the person reading it knows which one:
// "<action> <path>: <description> (os error N)", e.g. "cannot create the folder /a/b: Not a directory (os error 20)".
[[nodiscard]] AppError app_error_from_io(std::error_code ec, std::string_view action, std::string_view path);
// A failure that only has a text (e.g. from a library) as `Io`.
[[nodiscard]] AppError app_error_from_io(std::string text);
// A database-layer failure as `Database`.
[[nodiscard]] AppError app_error_from_database(std::string text);

// A value or the failure that prevented it. Marked [[nodiscard]] so that a failure cannot be dropped silently: a
// caller that means to ignore one says so with a (void) cast.
template <typename T> class [[nodiscard]] Result : public std::expected<T, AppError> {
    using Base = std::expected<T, AppError>;

public:
    using Base::Base;
    Result(const Base& other)
        : Base(other)
    {
    }
    Result(Base&& other)
        : Base(std::move(other))
    {
    }

    // Without this, comparing two Results makes the standard library's value comparison consider the other Result
    // as a value and recurse.
    friend bool operator==(const Result& a, const Result& b)
    {
        return static_cast<const Base&>(a) == static_cast<const Base&>(b);
    }
    template <typename U>
    requires(!std::is_base_of_v<Base, U>) friend bool operator==(const Result& a, const U& b)
    {
        return static_cast<const Base&>(a) == b;
    }
};
using Unexpected = std::unexpected<AppError>;

} // namespace reelmint

// Evaluates `expr` (a Result) and returns its failure from the enclosing function, which must return a Result.
#define REELMINT_RETURN_IF_ERROR(expr)                                                                                 \
    do {                                                                                                               \
        if (auto&& reelmint_checked_ = (expr); !reelmint_checked_)                                                     \
            return ::reelmint::Unexpected(std::move(reelmint_checked_.error()));                                       \
    } while (false)

// Evaluates `expr` (a Result): returns its failure from the enclosing function, or binds its value to `var`.
#define REELMINT_TRY(var, expr)                                                                                        \
    auto var##_result = (expr);                                                                                        \
    if (!var##_result)                                                                                                 \
        return ::reelmint::Unexpected(std::move(var##_result.error()));                                                \
    auto var = std::move(*var##_result)

namespace reelmint {

} // namespace reelmint
