/*
 * Applies the built-in schema migrations and checks the ones already applied. run_migrations calls
 * migrate, which creates the schema_migrations table and stops on any row marked as failed.
 * migrate also rejects recorded versions this program lacks and rows whose stored checksum differs
 * from the SHA-384 of the built-in SQL. It then applies each missing migration in list order
 * through apply, which runs the script and records its row in one transaction, then stores the
 * elapsed time. Failures travel as text and are wrapped into a Database error starting "migration:
 * ", which left_by_a_newer_program recognises.
 */
#include "db/migrations.hpp"

#include "db/embedded_migrations.hpp"
#include "db/transaction.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <string>

namespace reelmint::db {

Checksum sha384(std::string_view text)
{
    Checksum digest {};
    unsigned int length = 0;
    // EVP_Digest fails only when libcrypto itself is broken; the zero digest then matches no recorded
    // checksum, so start-up refuses instead of re-running migrations.
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha384(), nullptr) != 1
        || length != digest.size())
        digest.fill(0);
    return digest;
}

namespace {
// Copies the embedded table into a vector once, when MIGRATIONS is initialised.
std::vector<Migration> build_migrations()
{
    std::vector<Migration> list;
    for (const EmbeddedMigration& m : embedded_migrations())
        list.push_back(Migration { m.version, m.description, m.sql, m.checksum });
    return list;
}
} // namespace

const std::vector<Migration> MIGRATIONS = build_migrations();

namespace {

using Failure = std::unexpected<std::string>;

// left_by_a_newer_program searches for this same phrase, so changing it here changes both the
// message and that check.
constexpr std::string_view kMissingFromProgram = "was previously applied but is missing from this program";
using Outcome = std::expected<void, std::string>;

// IF NOT EXISTS lets this run on every start. success and checksum are NOT NULL, so every recorded
// row carries both.
constexpr std::string_view kCreateBookkeeping = "CREATE TABLE IF NOT EXISTS schema_migrations ("
                                                "version BIGINT PRIMARY KEY, "
                                                "description TEXT NOT NULL, "
                                                "installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                                                "success BOOLEAN NOT NULL, "
                                                "checksum BLOB NOT NULL, "
                                                "execution_time BIGINT NOT NULL)";

// The SQL layer's text of a failure (the payload of its `Database` error).
std::string sql_text(const AppError& e)
{
    if (const auto* db = e.get<err::Database>())
        return db->text;
    return e.message();
}

bool same_checksum(const std::string& stored, const Checksum& checksum)
{
    // ranges::equal also compares lengths, so a stored blob with a length other than the digest's
    // never matches.
    return std::ranges::equal(
        stored, checksum, [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

Outcome apply(Connection& connection, const Migration& m)
{
    // Taken before the transaction begins, so the recorded time includes waiting for the lock and
    // the recheck.
    const auto started = std::chrono::steady_clock::now();
    auto failed = [&](const AppError& e) {
        return Failure(fmt::format("while executing migration {}: {}", m.version, sql_text(e)));
    };

    {
        auto tx = Transaction::begin(connection);
        if (!tx)
            return failed(tx.error());
        // The list of applied versions was read before this write lock was taken: another program opening the
        // same new file may have applied this one since. Read it again under the lock.
        {
            auto recorded = connection.prepare("SELECT checksum FROM schema_migrations WHERE version = ?1");
            if (!recorded)
                return failed(recorded.error());
            if (auto bound = recorded->bind_all(m.version); !bound)
                return failed(bound.error());
            auto rows = fetch_all(*recorded);
            if (!rows)
                return failed(rows.error());
            // A row found under the lock means another process applied this version first. Only
            // its checksum is compared; the SQL is not run a second time.
            if (!rows->empty()) {
                if (!same_checksum(rows->front().at(0).bytes, m.checksum))
                    return Failure(fmt::format("migration {} was previously applied but has been modified", m.version));
                return {};
            }
        }
        if (auto ran = connection.execute_script(m.sql); !ran)
            return failed(ran.error());

        {
            // execution_time -1 marks a row written before the time is known. The UPDATE after
            // commit fills it in; if that UPDATE fails, the migration stays committed with -1.
            auto insert = connection.prepare("INSERT INTO schema_migrations (version, description, success, "
                                             "checksum, execution_time) VALUES (?1, ?2, TRUE, ?3, -1)");
            if (!insert)
                return failed(insert.error());
            if (auto bound = insert->bind_all(m.version, m.description, std::span<const std::uint8_t>(m.checksum));
                !bound)
                return failed(bound.error());
            if (auto done = insert->step(); !done)
                return failed(done.error());
        }
        if (auto committed = tx->commit(); !committed)
            return failed(committed.error());
    }

    // The timing is written outside the transaction, so a failure here cannot undo the migration
    // already committed.
    const auto elapsed
        = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    auto update = connection.prepare("UPDATE schema_migrations SET execution_time = ?1 WHERE version = ?2");
    if (!update)
        return failed(update.error());
    if (auto bound = update->bind_all(static_cast<std::int64_t>(elapsed.count()), m.version); !bound)
        return failed(bound.error());
    if (auto done = update->step(); !done)
        return failed(done.error());
    return {};
}

Outcome migrate(const Pool& pool, std::span<const Migration> migrations)
{
    auto connection = pool.acquire();
    if (!connection)
        return Failure(fmt::format("while acquiring a connection: {}", sql_text(connection.error())));
    auto failed
        = [](const AppError& e) { return Failure(fmt::format("while reading applied migrations: {}", sql_text(e))); };

    if (auto created = (*connection)->execute_script(kCreateBookkeeping); !created)
        return failed(created.error());

    {
        // apply always records success as TRUE. Any row with FALSE blocks every start until
        // someone removes it by hand.
        auto dirty
            = (*connection)
                  ->prepare("SELECT version FROM schema_migrations WHERE success = FALSE ORDER BY version LIMIT 1");
        if (!dirty)
            return failed(dirty.error());
        auto rows = fetch_all(*dirty);
        if (!rows)
            return failed(rows.error());
        if (!rows->empty())
            return Failure(
                fmt::format("migration {} is partially applied; fix it and remove its row from schema_migrations",
                    rows->front().at(0).integer));
    }

    // Applied versions are read once here; apply reads its own version again under the write lock.
    std::vector<Row> applied;
    {
        auto select = (*connection)->prepare("SELECT version, checksum FROM schema_migrations ORDER BY version");
        if (!select)
            return failed(select.error());
        auto rows = fetch_all(*select);
        if (!rows)
            return failed(rows.error());
        applied = std::move(*rows);
    }

    auto known = [&](std::int64_t version) {
        return std::ranges::any_of(migrations, [&](const Migration& m) { return m.version == version; });
    };
    for (const Row& row : applied) {
        // A version that is not an integer, or is not in the list, counts as applied by a newer
        // program. For example, a recorded 7 with a list ending at 6 gives "migration 7 was
        // previously applied but is missing from this program".
        if (row.at(0).type != SQLITE_INTEGER || !known(row.at(0).integer))
            return Failure(fmt::format("migration {} {}", row.at(0).integer, kMissingFromProgram));
    }

    for (const Migration& m : migrations) {
        // Each built-in migration is matched to its row by version. Unmatched ones are applied in
        // list order, and the first failure stops the ones after it.
        auto recorded = std::ranges::find_if(applied, [&](const Row& row) { return row.at(0).integer == m.version; });
        if (recorded == applied.end()) {
            if (auto done = apply(**connection, m); !done)
                return done;
            continue;
        }
        const std::string& stored = recorded->at(1).bytes;
        if (!same_checksum(stored, m.checksum))
            return Failure(fmt::format("migration {} was previously applied but has been modified", m.version));
    }
    return {};
}

} // namespace

bool left_by_a_newer_program(const AppError& error)
{
    const auto* database = error.get<err::Database>();
    // True only for the missing-version failure as wrapped by run_migrations: the text needs both
    // the "migration: " prefix and the phrase.
    return database != nullptr && database->text.starts_with("migration: ")
        && database->text.find(kMissingFromProgram) != std::string::npos;
}

Result<void> run_migrations(const Pool& pool, std::span<const Migration> migrations)
{
    if (auto done = migrate(pool, migrations); !done)
        return Unexpected(app_error_from_database("migration: " + done.error()));
    return {};
}

} // namespace reelmint::db
