#pragma once

// Tables named once: each table's column list is the one place its column names are written. Statements are
// generated from it, and rows are read through the names, matched to the statement's result columns once per
// statement run rather than counted by hand.

#include "db/sqlite.hpp"

#include <array>
#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

namespace reelmint::db {

// A column of one table: where it stands in the table's list, and its name.
struct ColumnId {
    std::size_t position;
    std::string_view name;
};

template <std::size_t N> struct Table {
    std::string_view name;
    std::array<std::string_view, N> columns;

    // The column of this name; a name the table does not have stops the build.
    consteval ColumnId operator[](std::string_view column) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (columns[i] == column)
                return { i, columns[i] };
        throw "no such column"; // reached only at compile time, where it is an error
    }

    // "a, b, c"
    [[nodiscard]] std::string column_list() const
    {
        std::string out;
        for (const std::string_view c : columns) {
            if (!out.empty())
                out += ", ";
            out += c;
        }
        return out;
    }
    // "SELECT <every column> FROM <table> <tail>"
    [[nodiscard]] std::string select(std::string_view tail) const
    {
        return "SELECT " + column_list() + " FROM " + std::string(name) + " " + std::string(tail);
    }
    // "INSERT INTO <table> (<every column>) VALUES (?1, ..., ?N)": values are bound in the list's order.
    [[nodiscard]] std::string insert() const
    {
        std::string out = "INSERT INTO " + std::string(name) + " (" + column_list() + ") VALUES (";
        for (std::size_t i = 1; i <= N; ++i)
            out += (i > 1 ? ", ?" : "?") + std::to_string(i);
        return out + ")";
    }
};

// make_table("videos", "id", "source_path", ...): the count comes from the list itself.
template <typename... Names> consteval Table<sizeof...(Names)> make_table(std::string_view name, Names... columns)
{
    return { name, { std::string_view(columns)... } };
}

// Where each of a table's columns stands in one statement's result, found once for the statement.
template <std::size_t N> class ColumnPositions {
public:
    ColumnPositions(const Table<N>& table, const Statement& stmt)
    {
        const int count = sqlite3_column_count(stmt.get());
        for (std::size_t i = 0; i < N; ++i) {
            m_index[i] = kAbsent;
            for (int c = 0; c < count; ++c)
                if (const char* name = sqlite3_column_name(stmt.get(), c); name && table.columns[i] == name) {
                    m_index[i] = static_cast<std::size_t>(c);
                    break;
                }
        }
    }
    [[nodiscard]] std::size_t operator[](ColumnId column) const noexcept { return m_index[column.position]; }

private:
    // Past the last column, so a column the statement does not select reads as NULL.
    static constexpr std::size_t kAbsent = std::numeric_limits<std::size_t>::max();
    std::array<std::size_t, N> m_index {};
};

// The row a statement stands on, read by column name.
template <std::size_t N> class NamedRow {
public:
    NamedRow(const RowView& row, const ColumnPositions<N>& positions) noexcept
        : m_row(row)
        , m_positions(positions)
    {
    }
    [[nodiscard]] ColumnView operator[](ColumnId column) const noexcept { return m_row.at(m_positions[column]); }

private:
    const RowView& m_row;
    const ColumnPositions<N>& m_positions;
};

} // namespace reelmint::db
