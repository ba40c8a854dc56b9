#pragma once

// Reading and damaging the database file behind the program's back, the way a person with the sqlite3 tool
// could.

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace reelmint::testing {

// The first column of the first row of `sql` as text ("" when there is no row).
inline std::string query_text(const std::filesystem::path& db_file, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
                out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            sqlite3_finalize(stmt);
        } else {
            out = std::string("error: ") + sqlite3_errmsg(db);
        }
    }
    sqlite3_close(db);
    return out;
}

inline int count_rows(const std::filesystem::path& db_file, const std::string& table)
{
    return std::stoi("0" + query_text(db_file, "SELECT COUNT(*) FROM " + table));
}

} // namespace reelmint::testing
