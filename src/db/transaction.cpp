#include "db/transaction.hpp"

namespace reelmint::db {

Result<Transaction> Transaction::begin(Connection& connection)
{
    REELMINT_RETURN_IF_ERROR(connection.execute_script("BEGIN IMMEDIATE"));
    return Transaction(connection);
}

Transaction::~Transaction()
{
    if (m_connection != nullptr && m_connection->in_transaction())
        (void)m_connection->execute_script("ROLLBACK");
}

Result<void> Transaction::commit()
{
    Connection* connection = std::exchange(m_connection, nullptr);
    if (auto committed = connection->execute_script("COMMIT"); !committed) {
        // A failed COMMIT may leave the transaction open; give it back to the destructor to roll back.
        m_connection = connection;
        return committed;
    }
    return {};
}

} // namespace reelmint::db
