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
            return Unexpected(app_error_from_io(ec));
    }

    auto pool = Pool::open(path);
    if (!pool)
        return Unexpected(std::move(pool.error()));
    if (auto migrated = run_migrations(*pool); !migrated)
        return Unexpected(std::move(migrated.error()));
    return pool;
}

} // namespace reelmint::db
