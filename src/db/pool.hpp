#pragma once

#include "core/error.hpp"
#include "db/sqlite.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>

namespace reelmint::db {

struct PoolOptions {
    std::size_t max_connections = 5;
    std::chrono::milliseconds acquire_timeout = std::chrono::seconds(30);
    std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
    std::chrono::milliseconds max_lifetime = std::chrono::minutes(30);
};

class PoolState;

// A connection borrowed from the pool; it goes back when this handle is destroyed.
class PooledConnection {
public:
    PooledConnection(std::shared_ptr<PoolState> pool, std::unique_ptr<Connection> connection) noexcept;
    PooledConnection(PooledConnection&&) noexcept = default;
    PooledConnection& operator=(PooledConnection&&) = delete;
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;
    ~PooledConnection();

    Connection& operator*() const noexcept { return *m_connection; }
    Connection* operator->() const noexcept { return m_connection.get(); }

private:
    std::shared_ptr<PoolState> m_pool;
    std::unique_ptr<Connection> m_connection;
};

// The connection pool over the database file. Copies share one pool. Connections are opened on demand up to
// the maximum; a caller that finds none free waits for one up to the acquire timeout. Idle connections are
// closed after the idle timeout and every connection is retired after its maximum lifetime; a connection is
// tested before it is handed out.
class Pool {
public:
    // Opens the pool and its first connection (creating the file when it is missing).
    [[nodiscard]] static Result<Pool> open(const std::filesystem::path& path, PoolOptions options = {});

    [[nodiscard]] Result<PooledConnection> acquire() const;

    // Connections open now, lent out or idle.
    [[nodiscard]] std::size_t size() const;
    [[nodiscard]] std::size_t idle_count() const;

private:
    explicit Pool(std::shared_ptr<PoolState> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<PoolState> m_state;
};

// Where a repository call runs its statements: on a connection the caller holds, so that several calls can share
// one transaction, or on one borrowed from the pool for that call alone.
class ConnectionRef {
public:
    ConnectionRef(Connection& held) noexcept // NOLINT(google-explicit-constructor): a connection is such a place
        : m_held(&held)
    {
    }
    ConnectionRef(const Pool& pool) noexcept // NOLINT(google-explicit-constructor): and so is the pool
        : m_pool(&pool)
    {
    }

    // The connection for one call: the held one, or a borrowed one that goes back to the pool with the lease.
    class Lease {
    public:
        Connection& operator*() const noexcept { return *m_connection; }
        Connection* operator->() const noexcept { return m_connection; }

    private:
        friend class ConnectionRef;
        explicit Lease(Connection& held) noexcept
            : m_connection(&held)
        {
        }
        explicit Lease(PooledConnection borrowed) noexcept
            : m_borrowed(std::move(borrowed))
            , m_connection(&**m_borrowed)
        {
        }
        std::optional<PooledConnection> m_borrowed;
        Connection* m_connection; // owned by the caller or by m_borrowed, whose move keeps it where it is
    };

    [[nodiscard]] Result<Lease> lease() const
    {
        if (m_held != nullptr)
            return Lease(*m_held);
        auto borrowed = m_pool->acquire();
        if (!borrowed)
            return Unexpected(std::move(borrowed.error()));
        return Lease(std::move(*borrowed));
    }

private:
    Connection* m_held = nullptr;
    const Pool* m_pool = nullptr;
};

} // namespace reelmint::db
