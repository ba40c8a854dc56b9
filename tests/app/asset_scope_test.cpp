#include "app/asset_scope.hpp"
#include "app/shutdown.hpp"
#include "commands/app_fixture.hpp"
#include "commands/records.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace reelmint::testing {
namespace {

namespace fs = std::filesystem;
using model::JobStatus;

fs::path written(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "bytes";
    return fs::canonical(path);
}

bool served(const commands::AppState& state, const fs::path& path)
{
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    struct stat st { };
    return !ec && ::stat(resolved.c_str(), &st) == 0
        && app::asset_in_scope(
            state, resolved, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
}

TEST(AssetScope, IsWhatTheProgramKeepsAndNothingElse)
{
    TempFolder folder;
    StartedApp app(folder / "data");
    ASSERT_TRUE(app.started()) << app.started().error();
    const commands::AppState& state = app.state();

    const fs::path thumbnail = written(state.thumbnails_dir / "thumb-1.jpg");
    const fs::path preview = written(state.previews_dir / "preview-1.mp4");
    const fs::path source = written(folder / "videos" / "source.mp4");
    const model::Video video = store_video(app.pool(), std::nullopt, source.string());
    const fs::path output = written(folder / "out" / "converted.mp4");
    const model::Job done = store_job(app.pool(), video.id, JobStatus::Completed, output.string());
    const fs::path later = folder / "out" / "later.mp4"; // listed before its file exists
    store_job(app.pool(), video.id, JobStatus::Queued, later.string());
    const fs::path dropped = written(folder / "videos" / "dropped.mp4");

    struct Case {
        fs::path path;
        bool served;
    };
    const Case cases[] = {
        { thumbnail, true },
        { preview, true },
        { source, true },
        { output, true },
        // A file beside the kept ones that nobody stored, the database itself, a job output not there yet.
        { dropped, false },
        { state.app_data_dir / "reelmint.db", false },
        { later, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(served(state, c.path), c.served) << c.path;

    // The output appears when its job ends: it is served from then on.
    written(later);
    EXPECT_TRUE(served(state, later));
    // Once its job is deleted, an output is no longer the program's to show.
    EXPECT_EQ(app.call("delete_job", fmt::format(R"({{"id":"{}"}})", done.id.to_string())).kind,
        shell::Reply::Kind::Resolved);
    EXPECT_FALSE(served(state, output));
    // An output replaced by a link after it was first seen leads nowhere: the link's target is not kept.
    fs::remove(later);
    fs::create_symlink(dropped, later);
    EXPECT_FALSE(served(state, later));
    EXPECT_FALSE(served(state, dropped));
}

// A stored video is served as the file that was added, in every later run too: put something else in its place while
// the program is closed and neither address serves it, nor the file a link there leads to.
TEST(AssetScope, AVideoReplacedWhileTheProgramWasClosedIsNotServedAfterTheNextStart)
{
    struct Case {
        std::string_view what;
        std::function<void(const fs::path& source, const fs::path& secret)> swap;
        bool served;
    };
    const Case cases[] = {
        { "left alone", [](const fs::path&, const fs::path&) {}, true },
        { "a link to a private file",
            [](const fs::path& source, const fs::path& secret) {
                fs::remove(source);
                fs::create_symlink(secret, source);
            },
            false },
        { "another file under its name (a hard link to a private file)",
            [](const fs::path& source, const fs::path& secret) {
                fs::remove(source);
                fs::create_hard_link(secret, source);
            },
            false },
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const fs::path source = written(folder / "videos" / "source.mp4");
        const fs::path secret = written(folder / "private" / "secret.txt");
        {
            StartedApp app(folder / "data");
            ASSERT_TRUE(app.started()) << app.started().error();
            model::Video video = store_video(app.pool(), std::nullopt, source.string());
            video.source_identity = source_identity(source.native());
            ASSERT_TRUE(db::update_video_source_identity(app.pool(), video.id, *video.source_identity));
            EXPECT_TRUE(served(app.state(), source)) << c.what;
            app::shutdown_app(app.shell());
        }
        c.swap(source, secret);
        StartedApp again(folder / "data");
        ASSERT_TRUE(again.started()) << again.started().error();
        EXPECT_EQ(served(again.state(), source), c.served) << c.what;
        EXPECT_FALSE(served(again.state(), secret)) << c.what;
    }
}

// A video an older program stored without its file's identity gets it at the next start, so a swap after that is
// refused as well.
TEST(AssetScope, AVideoStoredWithoutItsIdentityGetsItAtStart)
{
    TempFolder folder;
    const fs::path source = written(folder / "videos" / "source.mp4");
    const fs::path secret = written(folder / "private" / "secret.txt");
    {
        StartedApp app(folder / "data");
        ASSERT_TRUE(app.started()) << app.started().error();
        store_video(app.pool(), std::nullopt, source.string());
        app::shutdown_app(app.shell());
    }
    {
        StartedApp app(folder / "data");
        ASSERT_TRUE(app.started()) << app.started().error();
        auto videos = db::fetch_videos(app.pool());
        ASSERT_TRUE(videos && videos->size() == 1U);
        EXPECT_EQ(videos->front().source_identity, source_identity(source.native()));
        app::shutdown_app(app.shell());
    }
    fs::remove(source);
    fs::create_symlink(secret, source);
    StartedApp again(folder / "data");
    ASSERT_TRUE(again.started()) << again.started().error();
    EXPECT_FALSE(served(again.state(), source));
    EXPECT_FALSE(served(again.state(), secret));
}

} // namespace
} // namespace reelmint::testing
