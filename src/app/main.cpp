#include "app/logging.hpp"
#include "app/process.hpp"
#include "app/setup.hpp"
#include "commands/dispatch.hpp"
#include "core/log.hpp"
#include "shell/headless.hpp"

#include <cstdio>

namespace {

// Until the window exists the program starts its back end without one, says so, and ends.
int run_app()
{
    reelmint::app::init_logging();
    reelmint::shell::HeadlessShell shell(reelmint::shell::default_app_data_dir());
    shell.set_setup_hook(reelmint::app::setup_hook);
    shell.set_invoke_handler(reelmint::commands::dispatch_command);
    if (auto started = shell.run_setup(); !started) {
        std::fprintf(stderr, "error while running application: %s\n", started.error().c_str());
        return 1;
    }
    reelmint::log::info("reelmint_lib", "back end started without a window: the window is not built yet");
    std::puts("Reelmint's window is not built yet; the back end started and stops again.");
    return 0;
}

} // namespace

int main()
{
    reelmint::app::prepare_process();
    return run_app();
}
