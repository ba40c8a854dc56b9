#include "commands/settings.hpp"

#include "db/repository.hpp"

namespace reelmint::commands {

Result<model::AppSettings> get_settings(const AppState& state)
{
    return db::load_settings(state.pool);
}

Result<model::AppSettings> update_settings(const AppState& state, model::AppSettings settings)
{
    if (auto stored = db::store_settings(state.pool, settings); !stored)
        return Unexpected(std::move(stored.error()));
    return settings;
}

} // namespace reelmint::commands
