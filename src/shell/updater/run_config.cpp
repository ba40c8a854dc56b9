#include "shell/updater/run_config.hpp"

#include <cstdlib>
#include <string>

namespace reelmint::shell::updater {

#ifdef REELMINT_UPDATE_TEST_HOOK
namespace {

const char* variable(const char* name)
{
    const char* value = std::getenv(name); // NOLINT(concurrency-mt-unsafe): read-only environment after start-up
    return value != nullptr && *value != '\0' ? value : nullptr;
}

} // namespace

Config config_for_run(bool automation)
{
    Config config = build_config();
    if (!automation)
        return config;
    const char* url = variable("REELMINT_TEST_UPDATE_URL");
    const char* key = variable("REELMINT_TEST_UPDATE_PUBKEY");
    // The feed and its key go together: a test feed checked against the release key (or the reverse) is never
    // what a test means.
    if (url == nullptr || key == nullptr)
        return config;
    config.feed_url = url;
    config.public_key = key;
    if (const char* ca = variable("REELMINT_TEST_UPDATE_CA_FILE"))
        config.ca_file = std::filesystem::path(ca);
    return config;
}
#else
Config config_for_run(bool /*automation*/)
{
    return build_config();
}
#endif

} // namespace reelmint::shell::updater
