#pragma once

// Which feed, key and trust anchors this run of the window uses.

#include "shell/updater/updater.hpp"

namespace reelmint::shell::updater {

// The build's own configuration (build_config()). Only in a build configured with REELMINT_UPDATE_TEST_HOOK (on
// by default in Debug builds, never in Release) and only while the window runs under automation, a test may name
// its own feed, key and certificate authority in REELMINT_TEST_UPDATE_URL, REELMINT_TEST_UPDATE_PUBKEY and
// REELMINT_TEST_UPDATE_CA_FILE; a shipped program never reads them.
[[nodiscard]] Config config_for_run(bool automation);

} // namespace reelmint::shell::updater
