#pragma once

#include "core/error.hpp"
#include "db/sqlite.hpp"

#include <utility>

namespace reelmint::db {

// A write transaction on one connection, rolled back when it goes away uncommitted.
class Transaction {
public:
    // BEGIN IMMEDIATE: the write lock is taken up front (waiting up to the busy timeout), so nothing later in
    // the transaction can fail for want of upgrading a read snapshot.
    [[nodiscard]] static Result<Transaction> begin(Connection& connection);

    Transaction(Transaction&& other) noexcept
        : m_connection(std::exchange(other.m_connection, nullptr))
    {
    }
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    [[nodiscard]] Result<void> commit();

private:
    explicit Transaction(Connection& connection) noexcept
        : m_connection(&connection)
    {
    }
    Connection* m_connection; // null once committed or rolled back
};

} // namespace reelmint::db
