/*
 * Implements the SQLite wrapper: connections opened with fixed settings, a per-connection LRU
 * cache that lends out prepared statements, and binding and stepping through each loan. A
 * `Statement` points at its cache entry's `in_use` flag, and its destructor clears that flag,
 * which is what lets `acquire` lend the same prepared statement again. Rows are either read in
 * place through `RowView`, valid until the next step, or copied out whole by `fetch_all`.
 */
#include "db/sqlite.hpp"

#include "core/utf8.hpp"

#include <fmt/format.h>

#include <atomic>
#include <thread>
#include <utility>

namespace reelmint::db {

// A null handle leaves no connection to ask for a message, which is what SQLite reports when it
// cannot allocate one.
AppError sqlite_error(sqlite3* db)
{
    return app_error_from_database(db != nullptr ? sqlite3_errmsg(db) : "out of memory");
}

// --- Statement -------------------------------------------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
    , m_stmt(std::exchange(other.m_stmt, nullptr))
    , m_in_use(std::exchange(other.m_in_use, nullptr))
{
}

// A moved-from statement has a null pointer and does nothing here. The reset comes before the flag
// is cleared, so the statement is idle with no bindings by the time the cache can lend it again.
Statement::~Statement()
{
    if (m_stmt == nullptr)
        return;
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    if (m_in_use != nullptr)
        *m_in_use = false;
}

namespace {
Result<void> check_bind(sqlite3* db, int rc)
{
    if (rc != SQLITE_OK)
        return Unexpected(sqlite_error(db));
    return {};
}
} // namespace

Result<void> Statement::bind(int index, std::nullptr_t)
{
    return check_bind(m_db, sqlite3_bind_null(m_stmt, index));
}

Result<void> Statement::bind(int index, std::int64_t value)
{
    return check_bind(m_db, sqlite3_bind_int64(m_stmt, index, value));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the local repaired copy may be destroyed right
// after the call.
Result<void> Statement::bind(int index, std::string_view text)
{
    if (is_valid_utf8(text))
        return check_bind(
            m_db, sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    const std::string fixed = utf8_lossy(text);
    return check_bind(
        m_db, sqlite3_bind_text64(m_stmt, index, fixed.data(), fixed.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<void> Statement::bind(int index, const std::optional<std::string>& text)
{
    if (!text)
        return bind(index, nullptr);
    return bind(index, std::string_view(*text));
}

Result<void> Statement::bind(int index, std::span<const std::uint8_t> blob)
{
    return check_bind(m_db, sqlite3_bind_blob64(m_stmt, index, blob.data(), blob.size(), SQLITE_TRANSIENT));
}

Result<bool> Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return Unexpected(sqlite_error(m_db));
}

ColumnView RowView::at(std::size_t index) const noexcept
{
    ColumnView value;
    if (index >= m_count)
        return value;
    const int i = static_cast<int>(index);
    value.type = sqlite3_column_type(m_stmt, i);
    switch (value.type) {
    case SQLITE_INTEGER:
        value.integer = sqlite3_column_int64(m_stmt, i);
        break;
    case SQLITE_FLOAT:
        value.real = sqlite3_column_double(m_stmt, i);
        break;
    case SQLITE_TEXT: {
        // The pointer is fetched before the byte count, the order SQLite's type conversions need;
        // a null pointer leaves `bytes` empty.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, i));
        if (text != nullptr)
            value.bytes = std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)));
        break;
    }
    case SQLITE_BLOB: {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(m_stmt, i));
        if (blob != nullptr)
            value.bytes = std::string_view(blob, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, i)));
        break;
    }
    default:
        break;
    }
    return value;
}

Result<std::vector<Row>> fetch_all(Statement& stmt)
{
    std::vector<Row> rows;
    for (;;) {
        auto more = stmt.step();
        REELMINT_RETURN_IF_ERROR(more);
        if (!*more)
            return rows;

        sqlite3_stmt* s = stmt.get();
        const int count = sqlite3_column_count(s);
        Row row(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            ColumnValue& value = row[static_cast<std::size_t>(i)];
            value.type = sqlite3_column_type(s, i);
            switch (value.type) {
            case SQLITE_INTEGER:
                value.integer = sqlite3_column_int64(s, i);
                break;
            case SQLITE_FLOAT:
                value.real = sqlite3_column_double(s, i);
                break;
            case SQLITE_TEXT: {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
                value.bytes.assign(text != nullptr ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
                break;
            }
            case SQLITE_BLOB: {
                const auto* blob = static_cast<const char*>(sqlite3_column_blob(s, i));
                if (blob != nullptr)
                    value.bytes.assign(blob, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
                break;
            }
            default:
                break;
            }
        }
        rows.push_back(std::move(row));
    }
}

// --- StatementCache --------------------------------------------------------------------------------------------

Result<Statement> StatementCache::acquire(sqlite3* db, std::string_view sql)
{
    // A cached statement is reused only when it is not lent out. Splicing moves it to the front,
    // marking it most recently used, without invalidating the iterator the index holds.
    if (auto found = m_index.find(sql); found != m_index.end() && !found->second->in_use) {
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        Entry& entry = m_entries.front();
        entry.in_use = true;
        return Statement(db, entry.stmt.get(), &entry.in_use);
    }

    sqlite3_stmt* raw = nullptr;
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused. The handle
    // takes ownership before the result is checked, so a failed prepare leaks nothing.
    const int rc
        = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    StatementHandle stmt(raw);
    if (rc != SQLITE_OK)
        return Unexpected(sqlite_error(db));
    // SQL that is empty or holds only whitespace or comments prepares without error but yields a
    // null statement.
    if (!stmt)
        return Unexpected(app_error_from_database("empty statement"));

    if (m_index.contains(sql)) {
        // The cached copy is lent out already (a statement run while another is open): this one is not kept.
        // Leaking nothing matters more than caching it, so it is finalized with its loan below.
        auto& spare = m_spare.emplace_back(Entry { std::string(sql), std::move(stmt), true });
        return Statement(db, spare.stmt.get(), &spare.in_use);
    }

    // The index is filled after the push, so its key views the string inside the list node, which
    // stays put as the list changes. The new entry is marked in use, so evict never drops it.
    m_entries.push_front(Entry { std::string(sql), std::move(stmt), true });
    m_index.emplace(m_entries.front().sql, m_entries.begin());
    evict();
    return Statement(db, m_entries.front().stmt.get(), &m_entries.front().in_use);
}

void StatementCache::evict()
{
    // Spares whose loans have ended are finalized here, at the next insertion. The walk starts at
    // the least recently used end and skips lent entries. With capacity 100 and 101 entries whose
    // last is lent, the entry before it goes. If every entry past capacity is lent, the cache
    // stays over capacity.
    std::erase_if(m_spare, [](const Entry& e) { return !e.in_use; });
    auto it = m_entries.end();
    while (m_entries.size() > m_capacity && it != m_entries.begin()) {
        --it;
        if (it->in_use)
            continue;
        // The index entry goes first because its key views this entry's string.
        m_index.erase(it->sql);
        it = m_entries.erase(it);
    }
}

// --- Connection ------------------------------------------------------------------------------------------------

namespace {
// fetch_add hands each connection a distinct serial, starting at 1, even when several threads open
// connections at once.
std::atomic<std::uint64_t> g_next_serial { 1 };

// Applied on every connection, in this order, and never inside a migration: the journal mode cannot be
// switched inside a transaction.
constexpr std::string_view kConnectionPragmas[] = {
    "PRAGMA journal_mode = WAL;",
    "PRAGMA foreign_keys = ON;",
    "PRAGMA synchronous = NORMAL;",
};
} // namespace

Connection::Connection(SqliteHandle db)
    : m_db(std::move(db))
    , m_serial(g_next_serial.fetch_add(1, std::memory_order_relaxed))
    , m_opened_at(Clock::now())
    , m_released_at(m_opened_at)
{
}

Result<std::unique_ptr<Connection>> Connection::open(const std::filesystem::path& path)
{
    // No URI parsing: the path is used exactly as given. Each connection is used by one thread at a time (the
    // pool lends it out whole), so SQLite's own per-connection mutex is not needed.
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(
        path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteHandle db(raw);
    // On failure SQLite may still return a handle that holds the error message; without one, only
    // the code's generic text is available. Either way, the handle is closed when `db` goes out of
    // scope.
    if (rc != SQLITE_OK)
        return Unexpected(app_error_from_database(
            fmt::format("{} ({})", db ? sqlite3_errmsg(db.get()) : sqlite3_errstr(rc), path.string())));

    // Extended codes are on, so the retry below masks the code with 0xFF to get the primary code:
    // every busy variant counts as busy.
    sqlite3_extended_result_codes(db.get(), 1);
    if (sqlite3_busy_timeout(db.get(), static_cast<int>(kBusyTimeout.count())) != SQLITE_OK)
        return Unexpected(sqlite_error(db.get()));

    std::unique_ptr<Connection> connection(new Connection(std::move(db)));
    for (std::string_view pragma : kConnectionPragmas) {
        // Switching a new file to WAL needs it to itself for a moment, and SQLite answers "database is locked"
        // at once, without its busy wait, when another connection opening the same new file is in the way.
        // Tried again for as long as the busy wait would have waited.
        const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
        for (;;) {
            auto done = connection->execute_script(pragma);
            if (done)
                break;
            if ((sqlite3_errcode(connection->handle()) & 0xFF) != SQLITE_BUSY
                || std::chrono::steady_clock::now() >= deadline)
                return Unexpected(std::move(done.error()));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return connection;
}

Result<void> Connection::execute_script(std::string_view sql)
{
    // sqlite3_exec needs a terminated string; the texts here are program constants, never outside values.
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(m_db.get(), text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return {};
    std::string error = message != nullptr ? message : sqlite3_errmsg(m_db.get());
    sqlite3_free(message);
    return Unexpected(app_error_from_database(std::move(error)));
}

bool Connection::is_alive()
{
    // A connection left inside a transaction counts as dead without running a query. The probe is
    // a cached loan, reset when `stmt` is destroyed on return.
    if (in_transaction())
        return false;
    auto stmt = prepare("SELECT 1");
    if (!stmt)
        return false;
    auto row = stmt->step();
    return row && *row;
}

} // namespace reelmint::db
