// A second start on a data folder that another program holds: it asks that program to show its window and ends,
// or, when that program cannot be reached, says why. Real locks and real sockets; the "window" is a callback.

#include "app/instance_lock.hpp"
#include "app/single_instance.hpp"
#include "app/temp_folder.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace reelmint::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the holding program's window was asked to do.
struct Shown {
    std::mutex lock;
    std::vector<std::string> ids;
    app::PresenceListener::Show callback()
    {
        return [this](const std::string& id) {
            const std::scoped_lock guard(lock);
            ids.push_back(id);
        };
    }
    std::vector<std::string> taken()
    {
        const std::scoped_lock guard(lock);
        return ids;
    }
};

TEST(SingleInstance, ASecondStartHandsOverToTheHolderWithItsStartupId)
{
    const TempFolder dir;
    auto held = app::lock_data_folder(dir.path());
    ASSERT_TRUE(held.has_value()) << held.error().message;
    Shown shown;
    const app::PresenceListener listener(dir.path(), shown.callback());

    const auto claim = app::claim_data_folder(dir.path(), "launcher-42_TIME1234", 5s);
    EXPECT_TRUE(std::holds_alternative<app::HandedOver>(claim));
    // A startup id that is not plain printable text never reaches the window system.
    EXPECT_TRUE(std::holds_alternative<app::HandedOver>(app::claim_data_folder(dir.path(), "bad\nid", 5s)));
    EXPECT_EQ(shown.taken(), (std::vector<std::string> { "launcher-42_TIME1234", "" }));
}

TEST(SingleInstance, AHolderThatIsStillStartingIsWaitedFor)
{
    const TempFolder dir;
    auto held = app::lock_data_folder(dir.path());
    ASSERT_TRUE(held.has_value());
    Shown shown;
    std::optional<app::PresenceListener> listener;
    std::jthread late([&] {
        std::this_thread::sleep_for(500ms);
        listener.emplace(dir.path(), shown.callback());
    });
    EXPECT_TRUE(std::holds_alternative<app::HandedOver>(app::claim_data_folder(dir.path(), "", 10s)));
    late.join();
    EXPECT_EQ(shown.taken().size(), 1U);
}

TEST(SingleInstance, AHolderThatEndsMeanwhileLeavesTheFolderToTheNewStart)
{
    const TempFolder dir;
    auto held = app::lock_data_folder(dir.path());
    ASSERT_TRUE(held.has_value());
    std::jthread ending([&] {
        std::this_thread::sleep_for(300ms);
        held->reset();
    });
    const auto claim = app::claim_data_folder(dir.path(), "", 10s);
    ASSERT_TRUE(std::holds_alternative<app::Claimed>(claim));
    EXPECT_TRUE(std::get<app::Claimed>(claim).lock.valid());
}

TEST(SingleInstance, AHolderThatNeverAnswersRefusesTheStartAndSaysWhy)
{
    const TempFolder dir;
    auto held = app::lock_data_folder(dir.path());
    ASSERT_TRUE(held.has_value());
    const auto claim = app::claim_data_folder(dir.path(), "", 300ms);
    ASSERT_TRUE(std::holds_alternative<app::ClaimRefused>(claim));
    const std::string& message = std::get<app::ClaimRefused>(claim).message;
    EXPECT_NE(
        message.find("Reelmint is already running with the data folder " + dir.path().string()), std::string::npos)
        << message;
    EXPECT_NE(message.find("did not answer"), std::string::npos) << message;
}

// Sets XDG_RUNTIME_DIR while it lives (unset for nullopt), and puts back what was there.
class RuntimeFolder {
public:
    explicit RuntimeFolder(const std::optional<fs::path>& folder)
    {
        if (const char* was = std::getenv("XDG_RUNTIME_DIR"))
            m_was = was;
        if (folder)
            ::setenv("XDG_RUNTIME_DIR", folder->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeFolder()
    {
        if (m_was)
            ::setenv("XDG_RUNTIME_DIR", m_was->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;

private:
    std::optional<std::string> m_was;
};

TEST(SingleInstance, OneFolderByAnyPathHasOneAddressAndTwoFoldersTwo)
{
    const TempFolder dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directory_symlink(dir / "a", dir / "link");
    EXPECT_EQ(app::presence_address(dir / "a"), app::presence_address(dir / "link"));
    EXPECT_EQ(app::presence_address(dir / "a"), app::presence_address(dir / "b" / ".." / "a"));
    EXPECT_NE(app::presence_address(dir / "a"), app::presence_address(dir / "b"));
    EXPECT_EQ(app::presence_address(dir / "missing"), fs::path());
}

// The address is a file in a folder only this user may enter: the desktop's runtime folder when it is one, else the
// data folder itself.
TEST(SingleInstance, TheAddressLivesInAPrivateFolder)
{
    const TempFolder dir;
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "run");
    fs::create_directories(dir / "open");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(dir / "open", fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
    struct Case {
        std::string_view what;
        std::optional<fs::path> runtime;
        fs::path folder;
    };
    const Case cases[] = {
        { "a private runtime folder", dir / "run", dir / "run" },
        { "none", std::nullopt, dir / "data" },
        { "a relative one", fs::path("run"), dir / "data" },
        { "one that others may enter", dir / "open", dir / "data" },
        { "one that is not there", dir / "gone", dir / "data" },
    };
    for (const Case& c : cases) {
        const RuntimeFolder runtime(c.runtime);
        EXPECT_EQ(app::presence_address(dir / "data").parent_path(), c.folder) << c.what;
    }
}

// Whatever sits at the address before the holder starts (a socket of a program that never answers, a file) is
// replaced by the holder's own socket, so a second start reaches the holder instead of being told to end it.
TEST(SingleInstance, AnAddressTakenBeforeTheHolderStartsIsTakenBack)
{
    const TempFolder dir;
    fs::create_directories(dir / "run");
    fs::permissions(dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    const RuntimeFolder runtime(dir / "run");
    const fs::path address = app::presence_address(dir.path());
    ASSERT_FALSE(address.empty());
    ASSERT_EQ(address.parent_path(), dir / "run");

    // The squatter binds the address and listens, but never answers.
    const UniqueFd squatter(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un at {};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path, address.c_str(), address.native().size());
    ASSERT_EQ(::bind(squatter.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(squatter.get(), 8), 0);

    auto held = app::lock_data_folder(dir.path());
    ASSERT_TRUE(held.has_value());
    Shown shown;
    const app::PresenceListener listener(dir.path(), shown.callback());
    EXPECT_TRUE(std::holds_alternative<app::HandedOver>(app::claim_data_folder(dir.path(), "", 10s)));
    EXPECT_EQ(shown.taken().size(), 1U);
}

} // namespace
} // namespace reelmint::testing
