// A second start on a data folder that another program holds: it asks that program to show its window and ends,
// or, when that program cannot be reached, says why. Real locks and real sockets; the "window" is a callback.

#include "app/instance_lock.hpp"
#include "app/single_instance.hpp"
#include "app/temp_folder.hpp"

#include <gtest/gtest.h>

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

TEST(SingleInstance, OneFolderByAnyPathHasOneAddressAndTwoFoldersTwo)
{
    const TempFolder dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directory_symlink(dir / "a", dir / "link");
    EXPECT_EQ(app::presence_name(dir / "a"), app::presence_name(dir / "link"));
    EXPECT_EQ(app::presence_name(dir / "a"), app::presence_name(dir / "b" / ".." / "a"));
    EXPECT_NE(app::presence_name(dir / "a"), app::presence_name(dir / "b"));
    EXPECT_EQ(app::presence_name(dir / "missing"), "");
}

} // namespace
} // namespace reelmint::testing
