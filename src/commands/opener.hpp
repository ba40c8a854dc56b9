#pragma once

// Handing a file to the desktop: opening it with its default application and showing it in the file manager.
// Behind an interface so that the tests can record what would have been opened instead of starting programs
// on the desktop.

#include "core/error.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace reelmint::commands {

class Opener {
public:
    virtual ~Opener() = default;
    // Opens an existing file with the desktop's default application and waits for the launcher to end. A
    // launcher that cannot be started, or that reports a failure, is `Io`.
    [[nodiscard]] virtual Result<void> open(const std::filesystem::path& path) = 0;
    // Shows an existing file in the file manager. Only a launcher that cannot be started is a failure; what the
    // file manager makes of the request is its own business.
    [[nodiscard]] virtual Result<void> reveal(const std::filesystem::path& path) = 0;
};

// The freedesktop way: `xdg-open` to open; the file manager's D-Bus ShowItems to reveal, falling back to
// `xdg-open` of the containing folder when no file manager answers on the session bus.
class DesktopOpener final : public Opener {
public:
    // `launcher` is the program run to open things, looked up on the search path unless it holds a "/".
    explicit DesktopOpener(std::string launcher = "xdg-open");

    [[nodiscard]] Result<void> open(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> reveal(const std::filesystem::path& path) override;

private:
    std::string m_launcher;
};

// The opener the file commands use: the desktop one unless replaced.
[[nodiscard]] std::shared_ptr<Opener> current_opener();
// Installs `opener` for the whole process (none: back to the desktop one) and returns the one it replaces.
std::shared_ptr<Opener> replace_opener(std::shared_ptr<Opener> opener);

} // namespace reelmint::commands
