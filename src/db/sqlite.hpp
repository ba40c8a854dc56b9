#pragma once

// The thin layer over SQLite's C interface that the pool, the migrations and the repository share: owned
// handles, a per-connection cache of prepared statements, parameter binding and row capture.

#include "core/error.hpp"

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reelmint::db {

struct SqliteCloser {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// `Database` carrying the SQL layer's message for the last failure on `db`.
[[nodiscard]] AppError sqlite_error(sqlite3* db);

inline constexpr std::size_t kStatementCacheCapacity = 100;
inline constexpr std::chrono::milliseconds kBusyTimeout { 5000 };

// A prepared statement lent out by a connection's cache for one run. Parameters are bound by position; the
// statement is reset and its bindings cleared when the loan ends, so it never keeps a read snapshot open.
class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool* in_use) noexcept
        : m_db(db)
        , m_stmt(stmt)
        , m_in_use(in_use)
    {
    }
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    [[nodiscard]] Result<void> bind(int index, std::nullptr_t);
    [[nodiscard]] Result<void> bind(int index, std::int64_t value);
    // Text that is not well-formed UTF-8 is stored with U+FFFD in place of the bad bytes.
    [[nodiscard]] Result<void> bind(int index, std::string_view text);
    [[nodiscard]] Result<void> bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    [[nodiscard]] Result<void> bind(int index, const std::optional<std::string>& text);
    [[nodiscard]] Result<void> bind(int index, std::span<const std::uint8_t> blob);

    // Binds ?1, ?2, ... in order.
    template <typename... Args> [[nodiscard]] Result<void> bind_all(const Args&... args)
    {
        Result<void> result;
        int index = 0;
        ((result = result ? bind(++index, args) : result), ...);
        return result;
    }

    // true: a row is ready; false: the statement is done.
    [[nodiscard]] Result<bool> step();

    [[nodiscard]] sqlite3_stmt* get() const noexcept { return m_stmt; }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    bool* m_in_use;
};

// Least-recently-used cache of prepared statements keyed by their SQL text.
class StatementCache {
public:
    explicit StatementCache(std::size_t capacity = kStatementCacheCapacity)
        : m_capacity(capacity)
    {
    }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    [[nodiscard]] Result<Statement> acquire(sqlite3* db, std::string_view sql);
    [[nodiscard]] std::size_t size() const noexcept { return m_entries.size(); }
    [[nodiscard]] bool contains(std::string_view sql) const { return m_index.contains(sql); }

private:
    struct Entry {
        std::string sql;
        StatementHandle stmt;
        bool in_use = false;
    };
    void evict();

    std::size_t m_capacity;
    std::list<Entry> m_entries; // most recently used first
    std::list<Entry> m_spare; // uncached duplicates of statements that were lent out when asked for again
    std::unordered_map<std::string_view, std::list<Entry>::iterator> m_index; // keys view Entry::sql
};

// One column value of a fetched row, copied out of the statement.
struct ColumnValue {
    int type = SQLITE_NULL; // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes; // text or blob
};
using Row = std::vector<ColumnValue>;

// Runs a statement to the end and copies out every row.
[[nodiscard]] Result<std::vector<Row>> fetch_all(Statement& stmt);

// One column of the row a statement stands on. `bytes` views the statement's own memory: valid until it steps
// again, so a reader copies out what it keeps. Lists read this way copy each value once, into its record.
struct ColumnView {
    int type = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string_view bytes; // text or blob
};

// The row a statement stands on after a step that found one.
class RowView {
public:
    explicit RowView(const Statement& stmt) noexcept
        : m_stmt(stmt.get())
        , m_count(static_cast<std::size_t>(sqlite3_column_count(stmt.get())))
    {
    }
    // A column past the last reads as NULL.
    [[nodiscard]] ColumnView at(std::size_t index) const noexcept;

private:
    sqlite3_stmt* m_stmt;
    std::size_t m_count;
};

// One open SQLite connection with the settings every connection of this program carries.
class Connection {
public:
    using Clock = std::chrono::steady_clock;

    // Opens (creating when missing) the file at exactly `path`, then applies the busy timeout and the
    // journal_mode, foreign_keys and synchronous pragmas in that order.
    [[nodiscard]] static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& path);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] Result<Statement> prepare(std::string_view sql) { return m_cache.acquire(m_db.get(), sql); }
    // Runs SQL text that may hold several statements and takes no parameters (migrations, transaction control).
    [[nodiscard]] Result<void> execute_script(std::string_view sql);
    // A trivial round trip, and no transaction left open by a previous borrower.
    [[nodiscard]] bool is_alive();
    // Whether a transaction is open on this connection.
    [[nodiscard]] bool in_transaction() const noexcept { return sqlite3_get_autocommit(m_db.get()) == 0; }

    [[nodiscard]] sqlite3* handle() const noexcept { return m_db.get(); }
    [[nodiscard]] const StatementCache& cache() const noexcept { return m_cache; }
    [[nodiscard]] std::uint64_t serial() const noexcept { return m_serial; }
    [[nodiscard]] Clock::time_point opened_at() const noexcept { return m_opened_at; }
    [[nodiscard]] Clock::time_point released_at() const noexcept { return m_released_at; }
    void mark_released(Clock::time_point t) noexcept { m_released_at = t; }

private:
    explicit Connection(SqliteHandle db);

    SqliteHandle m_db; // declared before the cache: statements are finalized before the handle closes
    StatementCache m_cache;
    std::uint64_t m_serial;
    Clock::time_point m_opened_at;
    Clock::time_point m_released_at;
};

} // namespace reelmint::db
