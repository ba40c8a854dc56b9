/*
 * Tests opening the database file: creating the folder, applying the migrations, keeping their
 * bookkeeping, and seeding the built-in presets. The DatabaseFile fixture opens and seeds a file
 * in a nested temporary folder. Each test usually closes that pool before inspecting or tampering
 * with the file through RawDb, a separate raw connection. Other tests cover simultaneous first
 * opens, tampered bookkeeping that must refuse the start, a failing migration that must leave
 * nothing behind, the split between Io and Database errors, and the settings each pooled
 * connection carries.
 */
#include "db/database.hpp"
#include "db/migrations.hpp"
#include "db/repository.hpp"
#include "db_fixture.hpp"

#include <array>
#include <fstream>
#include <latch>
#include <optional>
#include <thread>

namespace reelmint::db {
namespace {

using test::RawDb;
using test::TempDir;

// Uppercase digits are used because SQLite's hex() returns uppercase, and the result is compared
// with that output.
std::string hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

// Returns the text of a Database error, or a marked diagnostic for any other error kind so that
// the failing check shows what went wrong.
std::string database_text(const AppError& e)
{
    const auto* db = e.get<err::Database>();
    return db != nullptr ? db->text : "not a Database error: " + e.diagnostic();
}

class DatabaseFile : public ::testing::Test {
protected:
    TempDir dir;
    // A nested folder that does not exist yet: opening creates it.
    std::filesystem::path file = dir.path() / "data" / "app" / std::string(kDatabaseFileName);

    // EXPECT is used here instead of ASSERT because ASSERT cannot return from a function that
    // returns a value.
    Pool start()
    {
        auto pool = open_database(file);
        EXPECT_TRUE(pool) << pool.error().diagnostic();
        auto seeded = seed_builtin_presets(*pool);
        EXPECT_TRUE(seeded) << seeded.error().diagnostic();
        return *pool;
    }
};

TEST_F(DatabaseFile, FreshFolderGetsSchemaBookkeepingAndBuiltins)
{
    {
        // The block closes the pool before the raw connection reads the file.
        auto pool = start();
    }
    ASSERT_TRUE(std::filesystem::exists(file));

    RawDb raw(file);
    EXPECT_EQ(raw.column("SELECT version FROM schema_migrations ORDER BY version"),
        (std::vector<std::string> { "1", "2", "3" }));
    EXPECT_EQ(raw.column("SELECT description FROM schema_migrations ORDER BY version"),
        (std::vector<std::string> { "initial", "skip preview", "source identity" }));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM schema_migrations WHERE success = 1 AND execution_time >= 0"), "3");
    // Each checksum is the SHA-384 of that migration's SQL text, stored as a 48-byte blob.
    EXPECT_EQ(raw.column("SELECT hex(checksum) FROM schema_migrations ORDER BY version"),
        (std::vector<std::string> {
            hex(sha384(MIGRATIONS[0].sql)), hex(sha384(MIGRATIONS[1].sql)), hex(sha384(MIGRATIONS[2].sql)) }));
    EXPECT_EQ(raw.scalar("SELECT length(checksum) FROM schema_migrations WHERE version = 1"), "48");

    // Six rows in all, every one of them built in, so a fresh start adds no user presets.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM presets WHERE is_builtin = 1"), "6");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM presets"), "6");
    // The skip_preview column came with the second migration, the source identity with the third.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM pragma_table_info('videos') WHERE name = 'skip_preview'"), "1");
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM pragma_table_info('videos') WHERE name = 'source_identity_json'"), "1");
    EXPECT_EQ(raw.scalar("PRAGMA journal_mode"), "wal");
}

// Two programs started together on a new folder: each sees no migration applied, then both try to apply them.
TEST(DatabaseRace, OpeningTheSameNewFileAtOnceAppliesEachMigrationOnce)
{
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        const auto file = dir.path() / std::string(kDatabaseFileName);
        // Each slot starts empty and receives one opener's result.
        std::array<std::optional<Result<Pool>>, 4> opened;
        {
            // The latch holds every opener until all four have arrived, so the opens race as
            // closely as possible.
            std::latch together(opened.size());
            std::vector<std::jthread> openers;
            for (auto& slot : opened)
                openers.emplace_back([&slot, &file, &together] {
                    together.arrive_and_wait();
                    slot.emplace(open_database(file));
                });
        }
        for (const auto& slot : opened)
            ASSERT_TRUE(slot && *slot) << "round " << round << ": " << (*slot).error().diagnostic();
        RawDb raw(file);
        // Exactly one row per version means no migration was recorded twice by the racing openers.
        EXPECT_EQ(raw.column("SELECT version FROM schema_migrations ORDER BY version"),
            (std::vector<std::string> { "1", "2", "3" }));
    }
}

TEST_F(DatabaseFile, MigrationTextsHoldThePreferenceColumnComment)
{
    ASSERT_EQ(MIGRATIONS.size(), 3u);
    EXPECT_EQ(MIGRATIONS[0].version, 1);
    EXPECT_EQ(MIGRATIONS[1].sql,
        "-- Adds per-video preference: skip the 5-second preview step on single-video Convert.\n"
        "ALTER TABLE videos ADD COLUMN skip_preview INTEGER NOT NULL DEFAULT 0;\n");
}

TEST_F(DatabaseFile, SecondStartAppliesNothingAndRestoresBuiltinsKeepingCreatedAt)
{
    {
        auto pool = start();
    }
    std::vector<std::string> installed;
    std::vector<std::string> created;
    {
        RawDb raw(file);
        // Joining the install time to the duration gives a per-row fingerprint. If the second
        // start re-ran any migration, this fingerprint would change.
        installed = raw.column("SELECT installed_on || execution_time FROM schema_migrations ORDER BY version");
        created = raw.column("SELECT created_at FROM presets ORDER BY id");
        // A user renamed a built-in and changed its settings through its own id.
        model::EncodingPreset changed = BUILTIN_PRESETS[3];
        changed.name = "Mine";
        changed.video.quality_mode = model::quality::Crf { 40 };
        raw.exec("UPDATE presets SET name = 'Mine', payload_json = '" + model::write_encoding_preset(changed)
            + "' WHERE id = '00000000-0000-0000-0000-000000000004'");
        raw.exec("DELETE FROM presets WHERE id = '00000000-0000-0000-0000-000000000006'");
    }

    // The second start must reseed the built-ins that were renamed or deleted.
    auto pool = start();
    RawDb raw(file);
    EXPECT_EQ(raw.column("SELECT installed_on || execution_time FROM schema_migrations ORDER BY version"), installed);
    auto now_created = raw.column("SELECT created_at FROM presets ORDER BY id");
    ASSERT_EQ(now_created.size(), 6u);
    // Rows are ordered by id, so index 5 is the deleted sixth built-in. It is recreated with a new
    // created_at, so only the first five are compared.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(now_created[i], created[i]) << i;
    EXPECT_EQ(raw.scalar("SELECT name FROM presets WHERE id = '00000000-0000-0000-0000-000000000004'"),
        "Web Optimized (H.264)");
    auto fourth = fetch_preset(pool, BUILTIN_PRESETS[3].id);
    ASSERT_TRUE(fourth && *fourth);
    // The stored preset must match the built-in in full, settings included, and not just its name.
    EXPECT_EQ(**fourth, BUILTIN_PRESETS[3]);
}

TEST_F(DatabaseFile, FourthBuiltinIsStoredWithItsResolutionAndQuality)
{
    {
        auto pool = start();
    }
    RawDb raw(file);
    const std::string payload
        = raw.scalar("SELECT payload_json FROM presets WHERE id = '00000000-0000-0000-0000-000000000004'");
    // Only fragments are searched, so the order of the other JSON keys is not pinned down.
    EXPECT_NE(payload.find(R"("resolution":{"type":"presetHeight","height":1080})"), std::string::npos) << payload;
    EXPECT_NE(payload.find(R"("qualityMode":{"type":"crf","value":23})"), std::string::npos) << payload;
    EXPECT_NE(payload.find(R"("speedPreset":"medium","fitMode":null)"), std::string::npos) << payload;
    EXPECT_NE(payload.find(R"("sampleRate":null)"), std::string::npos) << payload;
    EXPECT_NE(payload.find(R"("sizeTarget":null)"), std::string::npos) << payload;
}

struct Tamper {
    const char* name;
    const char* sql;
    const char* reason;
};

class RefusedStart : public DatabaseFile, public ::testing::WithParamInterface<Tamper> { };

TEST_P(RefusedStart, EndsWithAMigrationError)
{
    {
        auto pool = start();
    }
    {
        RawDb raw(file);
        // Each tampering edit is made after a clean start, so only the bookkeeping differs from
        // what open_database expects.
        raw.exec(GetParam().sql);
    }
    auto pool = open_database(file);
    ASSERT_FALSE(pool);
    const std::string text = database_text(pool.error());
    EXPECT_TRUE(text.starts_with("migration: ")) << text;
    EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
}

// The third field of each Tamper must appear in the migration error. The name field becomes the
// instance's test name.
INSTANTIATE_TEST_SUITE_P(Bookkeeping, RefusedStart,
    ::testing::Values(
        Tamper { "ChangedChecksum", "UPDATE schema_migrations SET checksum = zeroblob(48) WHERE version = 1",
            "migration 1 was previously applied but has been modified" },
        Tamper { "PartiallyApplied", "UPDATE schema_migrations SET success = 0 WHERE version = 2",
            "migration 2 is partially applied" },
        Tamper { "UnknownVersion",
            "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
            "VALUES (7, 'from a newer build', 1, zeroblob(48), 1)",
            "migration 7 was previously applied but is missing" }),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DatabaseFile, FailingMigrationIsRolledBackWhole)
{
    // Pool::open is used without open_database, so the migration list can be run by hand with an
    // extra fourth entry.
    auto pool = Pool::open(dir.path() / "plain.db");
    ASSERT_TRUE(pool);
    std::vector<Migration> list(MIGRATIONS.begin(), MIGRATIONS.end());
    constexpr std::string_view kBroken = "CREATE TABLE half (x INTEGER);\nINSERT INTO nowhere VALUES (1);\n";
    // The broken migration creates a table and then fails on its second statement.
    list.push_back(Migration { 4, "broken", kBroken, sha384(kBroken) });

    auto migrated = run_migrations(*pool, list);
    ASSERT_FALSE(migrated);
    const std::string text = database_text(migrated.error());
    EXPECT_TRUE(text.starts_with("migration: while executing migration 4: ")) << text;
    EXPECT_NE(text.find("no such table: nowhere"), std::string::npos) << text;

    RawDb raw(dir.path() / "plain.db");
    // The first three migrations stay recorded, and no row exists for 4.
    EXPECT_EQ(raw.column("SELECT version FROM schema_migrations ORDER BY version"),
        (std::vector<std::string> { "1", "2", "3" }));
    // No table half is left, so the failing migration's own statements were undone together.
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'half'"), "0");

    // Once the migration is mended, the next run applies it.
    constexpr std::string_view kMended = "CREATE TABLE half (x INTEGER);\n";
    // The mended text has a new checksum, and because version 4 was never recorded, it is applied
    // instead of being reported as modified.
    list.back() = Migration { 4, "broken", kMended, sha384(kMended) };
    EXPECT_TRUE(run_migrations(*pool, list));
    EXPECT_EQ(raw.scalar("SELECT count(*) FROM schema_migrations"), "4");
}

// A plain file stands where the folder path must go, so creating the folders fails before SQLite
// is reached.
TEST_F(DatabaseFile, FolderThatCannotBeCreatedIsAnIoError)
{
    const auto blocker = dir.path() / "blocker";
    std::ofstream(blocker) << "a file where a folder should be";
    auto pool = open_database(blocker / "sub" / "reelmint.db");
    ASSERT_FALSE(pool);
    EXPECT_TRUE(pool.error().is<err::Io>()) << pool.error().diagnostic();
}

TEST_F(DatabaseFile, FileThatCannotBeOpenedIsADatabaseError)
{
    // The folders can be created, but SQLite cannot open a folder as a database file, so the
    // failure comes from the database layer.
    std::filesystem::create_directories(file); // a folder in the file's place
    auto pool = open_database(file);
    ASSERT_FALSE(pool);
    EXPECT_TRUE(pool.error().is<err::Database>()) << pool.error().diagnostic();
}

TEST_F(DatabaseFile, EveryConnectionCarriesTheSettings)
{
    auto pool = start();
    // Hold several at once so that more than the first connection is checked.
    std::vector<PooledConnection> held;
    for (int i = 0; i < 3; ++i) {
        // A connection taken from the pool is not handed out again until it is returned, so
        // holding three at once reaches three separate connections.
        auto c = pool.acquire();
        ASSERT_TRUE(c);
        held.push_back(std::move(*c));
    }
    for (auto& c : held) {
        auto pragma = [&](const char* sql) {
            auto stmt = c->prepare(sql);
            EXPECT_TRUE(stmt);
            auto rows = fetch_all(*stmt);
            EXPECT_TRUE(rows && rows->size() == 1);
            const ColumnValue& v = rows->front().front();
            return v.type == SQLITE_TEXT ? v.bytes : std::to_string(v.integer);
        };
        EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(pragma("PRAGMA foreign_keys"), "1");
        EXPECT_EQ(pragma("PRAGMA synchronous"), "1"); // NORMAL
        // The busy timeout is in milliseconds.
        EXPECT_EQ(pragma("PRAGMA busy_timeout"), "5000");
    }
}

} // namespace
} // namespace reelmint::db
