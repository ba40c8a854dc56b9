#pragma once

// The pieces every statement of the repository is made of, whatever its table: running a statement with bound
// values, mapping the rows it gives into records, reading a column as text with the failure the repository
// promises, and decoding what the tables store (ids, times, JSON records).

#include "core/error.hpp"
#include "core/time.hpp"
#include "core/uuid.hpp"
#include "db/columns.hpp"
#include "db/pool.hpp"
#include "db/sqlite.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace reelmint::db::rows {

// --- running one statement ---------------------------------------------------------------------------------

// Steps the statement to its end.
[[nodiscard]] Result<void> run_to_end(Statement& stmt);

template <typename... Args> Result<void> execute(ConnectionRef conn, std::string_view sql, const Args&... args)
{
    REELMINT_TRY(connection, conn.lease());
    REELMINT_TRY(stmt, connection->prepare(sql));
    REELMINT_RETURN_IF_ERROR(stmt.bind_all(args...));
    return run_to_end(stmt);
}

// Runs a statement that writes; true when it changed at least one row.
template <typename... Args> Result<bool> execute_changing(ConnectionRef conn, std::string_view sql, const Args&... args)
{
    REELMINT_TRY(connection, conn.lease());
    REELMINT_TRY(stmt, connection->prepare(sql));
    REELMINT_RETURN_IF_ERROR(stmt.bind_all(args...));
    REELMINT_RETURN_IF_ERROR(run_to_end(stmt));
    // Read on the same connection, before anyone else can run a statement on it.
    return sqlite3_changes64(connection->handle()) > 0;
}

// Hands each row to `found`, read through the table's column names.
template <std::size_t N, typename Found, typename... Args>
Result<void> for_each_row(
    ConnectionRef conn, const Table<N>& table, Found found, std::string_view sql, const Args&... args)
{
    REELMINT_TRY(connection, conn.lease());
    REELMINT_TRY(stmt, connection->prepare(sql));
    REELMINT_RETURN_IF_ERROR(stmt.bind_all(args...));
    const ColumnPositions<N> positions(table, stmt);
    for (;;) {
        auto more = stmt.step();
        REELMINT_RETURN_IF_ERROR(more);
        if (!*more)
            return {};
        const RowView row(stmt);
        if (auto kept = found(NamedRow<N>(row, positions)); !kept)
            return kept;
    }
}

// What a query keeps: every row's record, or the first one's.
template <typename T> bool wants_more(const std::vector<T>&) noexcept
{
    return true;
}
template <typename T> bool wants_more(const std::optional<T>& first) noexcept
{
    return !first;
}
template <typename T> void keep(std::vector<T>& rows, T&& row)
{
    rows.push_back(std::move(row));
}
template <typename T> void keep(std::optional<T>& first, T&& row)
{
    first = std::move(row);
}

// Maps the rows in order as they are read into `Out` (a vector of records, or an optional for the first row's),
// each value copied once into its record; the first row that fails ends the operation.
template <typename Out, std::size_t N, typename Map, typename... Args>
Result<Out> query(ConnectionRef conn, const Table<N>& table, Map map, std::string_view sql, const Args&... args)
{
    Out out;
    REELMINT_RETURN_IF_ERROR(for_each_row(
        conn, table,
        [&](const NamedRow<N>& row) -> Result<void> {
            if (!wants_more(out))
                return {};
            REELMINT_TRY(mapped, map(row));
            keep(out, std::move(mapped));
            return {};
        },
        sql, args...));
    return out;
}

// --- writing values --------------------------------------------------------------------------------------

[[nodiscard]] std::optional<std::string> db_time(const std::optional<Timestamp>& t);

template <typename T, typename Write>
std::optional<std::string> json_or_null(const std::optional<T>& value, Write write)
{
    if (!value)
        return std::nullopt;
    return write(*value);
}

[[nodiscard]] std::int64_t flag(bool b);

// --- reading columns -------------------------------------------------------------------------------------

// Views into the row the statement stands on, valid while it is mapped.
[[nodiscard]] Result<std::optional<std::string_view>> optional_text(const ColumnView& value, std::string_view column);
[[nodiscard]] Result<std::string_view> required_text(const ColumnView& value, std::string_view column);

template <std::size_t N> Result<std::optional<std::string_view>> optional_text(const NamedRow<N>& row, ColumnId column)
{
    return optional_text(row[column], column.name);
}

template <std::size_t N> Result<std::string_view> required_text(const NamedRow<N>& row, ColumnId column)
{
    return required_text(row[column], column.name);
}

[[nodiscard]] std::optional<std::string> owned(std::optional<std::string_view> text);

// A signed 32-bit integer, non-zero meaning true; anything that is not such an integer counts as false.
[[nodiscard]] bool lenient_flag(const ColumnView& value);

// --- decoding stored data --------------------------------------------------------------------------------

[[nodiscard]] AppError internal(std::string text);
[[nodiscard]] Result<Uuid> decode_uuid(std::string_view text);
[[nodiscard]] Result<Timestamp> decode_time(std::string_view text);
[[nodiscard]] Result<std::optional<Timestamp>> decode_optional_time(std::optional<std::string_view> text);

template <typename T> Result<T> decode_json(std::expected<T, std::string> decoded)
{
    if (!decoded)
        return Unexpected(internal("json: " + decoded.error()));
    return std::move(*decoded);
}

template <typename T, typename Read>
Result<std::optional<T>> decode_optional_json(std::optional<std::string_view> text, Read read)
{
    if (!text)
        return std::nullopt;
    auto decoded = decode_json<T>(read(*text));
    REELMINT_RETURN_IF_ERROR(decoded);
    return std::move(*decoded);
}

} // namespace reelmint::db::rows
