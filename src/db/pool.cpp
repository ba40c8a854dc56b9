/*
 * Keeps a bounded set of database connections that every copy of a Pool shares through one
 * PoolState held by shared_ptr. acquire reuses the most recently released idle connection after
 * testing it, or opens a new one while fewer than max_connections are counted, or else waits on
 * m_available until its deadline. release returns a connection to m_idle or drops it, and a reaper
 * thread closes idle connections past their idle timeout or lifetime. m_open and m_idle are
 * guarded by m_mutex, and connections are closed with the mutex released. Pool::open acquires and
 * releases a first connection before it starts the reaper.
 */
#include "db/pool.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace reelmint::db {

namespace {
constexpr std::string_view kPoolTimedOut = "pool timed out while waiting for an open connection";
}

class PoolState {
public:
    using Clock = Connection::Clock;

    PoolState(std::filesystem::path path, PoolOptions options)
        : m_path(std::move(path))
        , m_options(options)
    {
    }

    PoolState(const PoolState&) = delete;
    PoolState& operator=(const PoolState&) = delete;

    // Asks the reaper to stop and wakes it so that join returns before m_idle and the mutex are
    // destroyed.
    ~PoolState()
    {
        m_reaper.request_stop();
        m_reaper_wake.notify_all();
        if (m_reaper.joinable())
            m_reaper.join();
    }

    void start_reaper()
    {
        // The thread captures `this`, which stays valid because the destructor joins the thread
        // before any member goes away.
        m_reaper = std::jthread([this](std::stop_token stop) { reap(stop); });
    }

    Result<std::unique_ptr<Connection>> acquire();
    void release(std::unique_ptr<Connection> connection) noexcept;

    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_open;
    }
    std::size_t idle_count() const
    {
        std::lock_guard lock(m_mutex);
        return m_idle.size();
    }

private:
    bool expired(const Connection& c, Clock::time_point now) const noexcept
    {
        // Either limit expires a connection: with the default options, one opened 31 minutes ago
        // or released 11 minutes ago is expired.
        return now - c.opened_at() >= m_options.max_lifetime || now - c.released_at() >= m_options.idle_timeout;
    }

    // Moves expired idle connections into `out` (closed by the caller outside the lock).
    void take_expired(Clock::time_point now, std::vector<std::unique_ptr<Connection>>& out)
    {
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            if (expired(**it, now)) {
                out.push_back(std::move(*it));
                it = m_idle.erase(it);
                // A closed connection frees its slot, so waiters are woken below and may open a
                // replacement.
                --m_open;
            } else {
                ++it;
            }
        }
        if (!out.empty())
            m_available.notify_all();
    }

    void reap(std::stop_token stop);

    std::filesystem::path m_path;
    PoolOptions m_options;

    mutable std::mutex m_mutex;
    std::condition_variable m_available; // a connection came back or a slot was freed
    std::condition_variable_any m_reaper_wake;
    std::vector<std::unique_ptr<Connection>> m_idle; // most recently released last
    std::size_t m_open = 0; // idle + lent out + being opened
    std::uint64_t m_releases = 0; // connections returned so far: the reaper's wake-up
    std::jthread m_reaper; // last member: stopped and joined before the rest goes away
};

Result<std::unique_ptr<Connection>> PoolState::acquire()
{
    // The deadline is fixed once, so wake-ups that find nothing do not extend the total wait.
    const auto deadline = Clock::now() + m_options.acquire_timeout;
    std::vector<std::unique_ptr<Connection>> to_close;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Expired connections are removed first so that none is handed out and their slots count
        // as free.
        take_expired(Clock::now(), to_close);

        if (!m_idle.empty()) {
            // Takes the most recently released connection, leaving the older ones to reach their
            // idle timeout.
            std::unique_ptr<Connection> connection = std::move(m_idle.back());
            m_idle.pop_back();
            // The liveness test and the closing of expired connections run unlocked so that slow
            // I/O does not block other callers.
            lock.unlock();
            to_close.clear();
            if (connection->is_alive())
                return connection;
            connection.reset();
            lock.lock();
            // A connection that fails the test gives its slot back, and the loop tries again.
            --m_open;
            m_available.notify_one();
            continue;
        }

        if (m_open < m_options.max_connections) {
            // The slot is reserved before unlocking so that concurrent callers cannot open more
            // than max_connections; a failed open returns it.
            ++m_open;
            lock.unlock();
            to_close.clear();
            auto connection = Connection::open(m_path);
            if (!connection) {
                lock.lock();
                --m_open;
                m_available.notify_one();
                return Unexpected(std::move(connection.error()));
            }
            return std::move(*connection);
        }

        // Whatever was collected is closed before any wait, so expired connections are never held
        // across one.
        if (!to_close.empty()) {
            lock.unlock();
            to_close.clear();
            lock.lock();
            continue;
        }
        // A timeout fails only if there is still no idle connection and no free slot; otherwise,
        // and on any other wake-up, the loop tries again.
        if (m_available.wait_until(lock, deadline) == std::cv_status::timeout && m_idle.empty()
            && m_open >= m_options.max_connections)
            return Unexpected(app_error_from_database(std::string(kPoolTimedOut)));
    }
}

void PoolState::release(std::unique_ptr<Connection> connection) noexcept
{
    // A borrower that left a transaction open (a failed rollback) must not hand it to the next one.
    if (connection->in_transaction()) {
        (void)connection->execute_script("ROLLBACK");
        // A connection still in a transaction after the rollback is dropped rather than lent
        // again.
        if (connection->in_transaction())
            connection.reset();
    }
    const auto now = Clock::now();
    // The lifetime is checked on return so that an old connection is not reused; the idle timeout
    // starts at this release.
    if (connection && now - connection->opened_at() >= m_options.max_lifetime)
        connection.reset();

    std::unique_lock lock(m_mutex);
    if (connection) {
        connection->mark_released(now);
        m_idle.push_back(std::move(connection));
    } else {
        --m_open;
    }
    // This counts dropped connections too, so the reaper always wakes and recomputes its deadline.
    ++m_releases;
    lock.unlock();
    m_available.notify_one();
    m_reaper_wake.notify_all();
}

void PoolState::reap(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    while (!stop.stop_requested()) {
        std::vector<std::unique_ptr<Connection>> to_close;
        take_expired(Clock::now(), to_close);
        if (!to_close.empty()) {
            lock.unlock();
            to_close.clear();
            lock.lock();
            continue;
        }
        // Sleep until the first idle connection reaches its idle or lifetime limit, or until one comes back.
        auto next = Clock::time_point::max();
        // The wake-up time is the earliest limit of any idle connection: released at t with a
        // 10-minute idle timeout, but opened at t−25 min with a 30-minute lifetime, gives t+5 min.
        for (const auto& c : m_idle)
            next = std::min(
                { next, c->released_at() + m_options.idle_timeout, c->opened_at() + m_options.max_lifetime });
        // The wait must end on a release: with nothing idle there is no deadline, and a returned connection
        // brings the first one.
        const std::uint64_t seen = m_releases;
        const auto released = [&] { return m_releases != seen; };
        // The wait also ends when stop is requested, which ends the loop.
        if (next == Clock::time_point::max())
            m_reaper_wake.wait(lock, stop, released);
        else
            m_reaper_wake.wait_until(lock, stop, next, released);
    }
}

// --- PooledConnection ------------------------------------------------------------------------------------------

PooledConnection::PooledConnection(std::shared_ptr<PoolState> pool, std::unique_ptr<Connection> connection) noexcept
    : m_pool(std::move(pool))
    , m_connection(std::move(connection))
{
}

PooledConnection::~PooledConnection()
{
    // A moved-from handle has no connection, so a connection is released only once; m_pool keeps
    // the state alive while it is lent out.
    if (m_pool && m_connection)
        m_pool->release(std::move(m_connection));
}

// --- Pool ------------------------------------------------------------------------------------------------------

Result<Pool> Pool::open(const std::filesystem::path& path, PoolOptions options)
{
    auto state = std::make_shared<PoolState>(path, options);
    // The first connection is opened at once so that a file that cannot be opened fails here.
    auto first = state->acquire();
    REELMINT_RETURN_IF_ERROR(first);
    // The first connection goes back as idle, so a new pool reports a size of 1.
    state->release(std::move(*first));
    state->start_reaper();
    return Pool(std::move(state));
}

Result<PooledConnection> Pool::acquire() const
{
    auto connection = m_state->acquire();
    REELMINT_RETURN_IF_ERROR(connection);
    return PooledConnection(m_state, std::move(*connection));
}

std::size_t Pool::size() const
{
    return m_state->size();
}
std::size_t Pool::idle_count() const
{
    return m_state->idle_count();
}

} // namespace reelmint::db
