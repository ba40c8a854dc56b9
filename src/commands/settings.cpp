#include "commands/settings.hpp"

#include "db/repository.hpp"

namespace reelmint::commands {

Result<model::AppSettings> get_settings(const AppState& state)
{
    return db::load_settings(state.pool);
}

Result<model::AppSettings> update_settings(const AppState& state, model::AppSettings settings)
{
    REELMINT_RETURN_IF_ERROR(db::store_settings(state.pool, settings));
    return settings;
}

} // namespace reelmint::commands
