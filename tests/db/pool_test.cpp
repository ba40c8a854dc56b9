/*
 * Tests the connection pool: opening on demand up to a maximum, a blocking acquire that times out,
 * closing idle connections in the background, and retiring connections past their lifetime. It
 * also checks that a transaction left open is rolled back on return, and that each connection's
 * statement cache evicts by least recent use and resets bindings. A connection goes back to the
 * pool when its PooledConnection is destroyed, so the tests release one by moving it into a scoped
 * local. serial() tells a newly opened connection from a reused one.
 */
#include "db/pool.hpp"
#include "db_fixture.hpp"

#include <chrono>
#include <future>
#include <thread>

namespace reelmint::db {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

// Each test gets its own temporary directory and database file.
class PoolTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file = dir.path() / "pool.db";

    // Opens a pool on the fixture's file with the given options, defaults for the rest, and
    // reports a failure with its diagnostic.
    Pool open(PoolOptions options = {})
    {
        auto pool = Pool::open(file, options);
        EXPECT_TRUE(pool) << pool.error().diagnostic();
        return *pool;
    }
};

TEST_F(PoolTest, OpensOneAtOnceAndMoreOnlyOnDemandUpToTheMaximum)
{
    // Opening creates the file and one connection at once.
    Pool pool = open();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(pool.size(), 1u);

    std::vector<PooledConnection> held;
    // The first acquire lends the connection opened at start, so the size stays 1; each later one
    // finds nothing idle and opens another, giving sizes 1 to 5.
    for (int i = 0; i < 5; ++i) {
        auto c = pool.acquire();
        ASSERT_TRUE(c);
        held.push_back(std::move(*c));
        EXPECT_EQ(pool.size(), static_cast<std::size_t>(i + 1));
    }
    // Returning all five keeps them open as idle, so the size does not shrink.
    held.clear();
    EXPECT_EQ(pool.size(), 5u);
    EXPECT_EQ(pool.idle_count(), 5u);
}

TEST_F(PoolTest, WaitsForAFreeConnectionThenTimesOutWithADatabaseError)
{
    // With one connection, a second acquire has to wait, and after 200 ms it gives up.
    Pool pool = open({ .max_connections = 1, .acquire_timeout = 200ms });
    auto held = pool.acquire();
    ASSERT_TRUE(held);

    const auto started = std::chrono::steady_clock::now();
    auto refused = pool.acquire();
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().is<err::Database>());
    EXPECT_EQ(refused.error().get<err::Database>()->text, "pool timed out while waiting for an open connection");
    EXPECT_GE(waited, 200ms);

    // A waiter gets the connection as soon as it comes back.
    auto waiter = std::async(std::launch::async, [&] { return pool.acquire().has_value(); });
    // The sleep lets the waiter block first; moving the held connection into a scoped local then
    // returns it when that scope ends.
    std::this_thread::sleep_for(50ms);
    {
        auto released = std::move(*held);
    }
    // The waiter started 50 ms before the release and waits up to 200 ms, so it must get the
    // returned connection.
    EXPECT_TRUE(waiter.get());
}

TEST_F(PoolTest, IdleConnectionsAreClosedAfterTheIdleTimeout)
{
    Pool pool = open({ .idle_timeout = 100ms });
    std::uint64_t first = 0;
    {
        auto c = pool.acquire();
        ASSERT_TRUE(c);
        // The serial is recorded so that a later acquire can show it got a different connection.
        first = (*c)->serial();
    }
    // Four times the idle timeout, with no call into the pool in between.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(pool.size(), 0u); // closed in the background, without waiting for the next request
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    // A different serial shows that a new connection was opened, not the old one reused.
    EXPECT_NE((*c)->serial(), first);
}

TEST_F(PoolTest, AConnectionReturnedAfterTheIdleListRanEmptyIsStillClosedWhenIdle)
{
    Pool pool = open({ .idle_timeout = 100ms });
    auto held = pool.acquire();
    ASSERT_TRUE(held);
    // Long enough for the reaper to have looked at an empty idle list and gone to sleep with nothing to wait for.
    std::this_thread::sleep_for(500ms);
    // The only connection is still lent out, so the idle list is empty while the reaper runs.
    ASSERT_EQ(pool.idle_count(), 0u);
    {
        auto returned = std::move(*held);
    }
    // The return wakes the reaper; the bound is generous, the idle time itself is 100 ms.
    const auto until = std::chrono::steady_clock::now() + 20s;
    // Polls every 20 ms until the pool is empty or the bound passes.
    while (pool.size() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pool.size(), 0u);
}

TEST_F(PoolTest, ConnectionsAreRetiredAfterTheirLifetime)
{
    Pool pool = open({ .max_lifetime = 150ms });
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    const std::uint64_t first = (*c)->serial();
    // 250 ms is past the 150 ms lifetime while the connection is still lent out.
    std::this_thread::sleep_for(250ms);
    {
        auto returned = std::move(*c);
    } // past its lifetime while lent out: closed on return
    // The size is checked right after the return with no wait, so the close happens during the
    // return itself.
    EXPECT_EQ(pool.size(), 0u);
    auto next = pool.acquire();
    ASSERT_TRUE(next);
    EXPECT_NE((*next)->serial(), first);
}

TEST_F(PoolTest, AConnectionReturnedInsideATransactionIsRolledBackBeforeReuse)
{
    // One connection, so the second acquire below gets the same one back.
    Pool pool = open({ .max_connections = 1 });
    {
        auto c = pool.acquire();
        ASSERT_TRUE(c);
        ASSERT_TRUE((*c)->execute_script("CREATE TABLE t (x INTEGER)"));
        // The CREATE ran outside any transaction and stays; the BEGIN leaves a transaction open
        // when the scope returns the connection.
        ASSERT_TRUE((*c)->execute_script("BEGIN; INSERT INTO t VALUES (1);"));
    }
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    // Not in a transaction and a count of 0 show that the insert was rolled back while the table
    // remained.
    EXPECT_FALSE((*c)->in_transaction());
    auto stmt = (*c)->prepare("SELECT count(*) FROM t");
    ASSERT_TRUE(stmt);
    auto rows = fetch_all(*stmt);
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->front().front().integer, 0);
}

TEST_F(PoolTest, StatementCacheKeepsTheHundredMostRecentlyUsed)
{
    Pool pool = open({ .max_connections = 1 });
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    auto run = [&](const std::string& sql) {
        auto stmt = (*c)->prepare(sql);
        ASSERT_TRUE(stmt) << sql;
        auto rows = fetch_all(*stmt);
        ASSERT_TRUE(rows);
    };
    // Fills the cache with 100 distinct statements.
    for (int i = 0; i < 100; ++i)
        run("SELECT " + std::to_string(i));
    // Preparing SELECT 0 again makes it the most recent, so SELECT 1 becomes the oldest.
    run("SELECT 0"); // now the most recently used
    // The 101st distinct statement goes past the capacity, so exactly one entry, SELECT 1, is
    // evicted.
    run("SELECT 100"); // evicts the least recently used, SELECT 1
    EXPECT_EQ((*c)->cache().size(), kStatementCacheCapacity);
    EXPECT_TRUE((*c)->cache().contains("SELECT 0"));
    EXPECT_FALSE((*c)->cache().contains("SELECT 1"));
    EXPECT_TRUE((*c)->cache().contains("SELECT 100"));
}

TEST_F(PoolTest, AReusedStatementStartsWithFreshBindings)
{
    Pool pool = open({ .max_connections = 1 });
    auto c = pool.acquire();
    ASSERT_TRUE(c);
    // Each call prepares the same SQL, so the second call gets the cached statement from the
    // first.
    auto value = [&](std::optional<std::int64_t> bound) {
        auto stmt = (*c)->prepare("SELECT ?1");
        EXPECT_TRUE(stmt);
        if (bound) {
            EXPECT_TRUE(stmt->bind(1, *bound));
        }
        auto rows = fetch_all(*stmt);
        EXPECT_TRUE(rows);
        return rows->front().front().type;
    };
    EXPECT_EQ(value(7), SQLITE_INTEGER);
    // An unbound parameter reads as NULL in SQLite, so a NULL here shows that the cached
    // statement's binding of 7 was cleared.
    EXPECT_EQ(value(std::nullopt), SQLITE_NULL); // the earlier 7 is gone
}

} // namespace
} // namespace reelmint::db
