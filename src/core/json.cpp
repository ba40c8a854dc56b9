/*
 * Finds an object member by key with a linear scan, so the first of any duplicate keys wins.
 */
#include "core/json.hpp"

namespace reelmint::json {

const Value* Value::find(std::string_view key) const noexcept
{
    const Object* members = as_object();
    if (members == nullptr)
        return nullptr;
    for (const Member& m : *members) {
        if (m.key == key)
            return &m.value;
    }
    return nullptr;
}

} // namespace reelmint::json
