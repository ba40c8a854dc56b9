#include "commands/settings.hpp"

#include "core/output_folder.hpp"
#include "db/repository.hpp"

namespace reelmint::commands {

Result<model::AppSettings> get_settings(const AppState& state)
{
    return db::load_settings(state.pool);
}

Result<model::AppSettings> update_settings(const AppState& state, model::AppSettings settings)
{
    // A new output folder is refused when it is chosen, not at the first conversion into it. Only a change is
    // checked: every other setting is saved with the whole record, and a folder stored earlier that has become
    // unwritable since must not block changing the theme.
    if (settings.default_output_folder) {
        auto stored = db::load_settings(state.pool);
        REELMINT_RETURN_IF_ERROR(stored);
        if (stored->default_output_folder != settings.default_output_folder)
            REELMINT_RETURN_IF_ERROR(check_output_folder(*settings.default_output_folder));
    }
    REELMINT_RETURN_IF_ERROR(db::store_settings(state.pool, settings));
    return settings;
}

} // namespace reelmint::commands
