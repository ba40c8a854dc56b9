/*
 * Wraps the preset repository calls for the commands: saving validates before anything is stored,
 * and fetching or deleting checks the stored row first. Each database failure is returned
 * unchanged.
 */
#include "commands/presets.hpp"

#include "db/repository.hpp"
#include "model/validation.hpp"

namespace reelmint::commands {

Result<std::vector<model::EncodingPreset>> list_presets(const AppState& state)
{
    return db::fetch_presets(state.pool);
}

Result<model::EncodingPreset> get_preset(const AppState& state, const Uuid& id)
{
    auto found = db::fetch_preset(state.pool, id);
    REELMINT_RETURN_IF_ERROR(found);
    // An empty optional inside a successful result means there is no row, which becomes
    // PresetNotFound carrying the id as text.
    if (!*found)
        return Unexpected(err::PresetNotFound { id.to_string() });
    return std::move(**found);
}

Result<model::EncodingPreset> save_preset(const AppState& state, model::EncodingPreset preset)
{
    if (auto problem = model::validate_encoding_preset(preset))
        return Unexpected(err::InvalidConfig { std::move(*problem) });
    // Only a user preset with the nil id gets a random id; built-in presets keep theirs.
    if (!preset.is_builtin && preset.id == Uuid())
        preset.id = Uuid::random();
    REELMINT_RETURN_IF_ERROR(db::upsert_preset(state.pool, preset));
    return preset;
}

Result<void> delete_preset(const AppState& state, const Uuid& id)
{
    auto found = db::fetch_preset(state.pool, id);
    REELMINT_RETURN_IF_ERROR(found);
    // An id with no row skips the built-in check and still goes to delete_preset_row.
    if (*found && (*found)->is_builtin)
        return Unexpected(err::BuiltinPresetReadOnly {});
    return db::delete_preset_row(state.pool, id);
}

} // namespace reelmint::commands
