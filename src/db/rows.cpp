/*
 * Implements the non-template helpers that the repository's statements are built from. They step a
 * statement to its end and turn optional values into text or NULL for binding. They read a column
 * as text, with a `Database` failure that names the column. They decode stored ids and times,
 * whose failures become `Internal` errors with the promised prefixes.
 */
#include "db/rows.hpp"

#include "core/utf8.hpp"

#include <fmt/format.h>

#include <limits>

namespace reelmint::db::rows {

namespace {

// Names a column's storage class for the mismatch message; any code other than the four listed
// reads as text.
std::string_view type_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "integer";
    case SQLITE_FLOAT:
        return "real";
    case SQLITE_BLOB:
        return "blob";
    case SQLITE_NULL:
        return "null";
    default:
        return "text";
    }
}

} // namespace

Result<void> run_to_end(Statement& stmt)
{
    for (;;) {
        auto more = stmt.step();
        REELMINT_RETURN_IF_ERROR(more);
        if (!*more)
            return {};
    }
}

// A missing time becomes nullopt, which the optional-string bind turns into SQL NULL.
std::optional<std::string> db_time(const std::optional<Timestamp>& t)
{
    if (!t)
        return std::nullopt;
    return t->to_db_text();
}

std::int64_t flag(bool b)
{
    return b ? 1 : 0;
}

// NULL gives nullopt. Any other non-text type fails as `Database`: an integer in column `x` gives
// "column `x`: expected text, found integer". Text is checked for UTF-8 before a view into the
// statement's row is returned.
Result<std::optional<std::string_view>> optional_text(const ColumnView& value, std::string_view column)
{
    if (value.type == SQLITE_NULL)
        return std::nullopt;
    if (value.type != SQLITE_TEXT)
        return Unexpected(app_error_from_database(
            fmt::format("column `{}`: expected text, found {}", column, type_name(value.type))));
    if (!is_valid_utf8(value.bytes))
        return Unexpected(app_error_from_database(fmt::format("column `{}`: text is not valid UTF-8", column)));
    return std::string_view(value.bytes);
}

Result<std::string_view> required_text(const ColumnView& value, std::string_view column)
{
    REELMINT_TRY(text, optional_text(value, column));
    if (!text)
        return Unexpected(app_error_from_database(fmt::format("column `{}`: expected text, found null", column)));
    return *text;
}

std::optional<std::string> owned(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    return std::string(*text);
}

// Only an in-range, non-zero integer is true: 2^32 falls outside the 32-bit range and reads false,
// as do NULL, a real or the text "1".
bool lenient_flag(const ColumnView& value)
{
    return value.type == SQLITE_INTEGER && value.integer >= std::numeric_limits<std::int32_t>::min()
        && value.integer <= std::numeric_limits<std::int32_t>::max() && value.integer != 0;
}

AppError internal(std::string text)
{
    return err::Internal { std::move(text) };
}

Result<Uuid> decode_uuid(std::string_view text)
{
    auto id = Uuid::parse(text);
    if (!id)
        return Unexpected(internal("uuid: " + id.error()));
    return *id;
}

Result<Timestamp> decode_time(std::string_view text)
{
    auto t = Timestamp::parse_rfc3339(text);
    if (!t)
        return Unexpected(internal(std::move(t.error())));
    return *t;
}

Result<std::optional<Timestamp>> decode_optional_time(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    auto t = decode_time(*text);
    REELMINT_RETURN_IF_ERROR(t);
    return *t;
}

} // namespace reelmint::db::rows
