/*
 * Opens the application database. It creates the parent folder when the path has one, opens the
 * connection pool, then applies pending migrations before handing back the pool.
 */
#include "db/database.hpp"

#include "db/migrations.hpp"

#include <system_error>

namespace reelmint::db {

Result<Pool> open_database(const std::filesystem::path& path)
{
    if (const std::filesystem::path folder = path.parent_path(); !folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec)
            return Unexpected(app_error_from_io(ec, "cannot create the folder", folder.native()));
    }

    auto pool = Pool::open(path);
    REELMINT_RETURN_IF_ERROR(pool);
    REELMINT_RETURN_IF_ERROR(run_migrations(*pool));
    return pool;
}

} // namespace reelmint::db
