#include "app/asset_scope.hpp"
#include "commands/app_fixture.hpp"
#include "commands/records.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>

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
    return !ec && app::asset_in_scope(state, resolved);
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

} // namespace
} // namespace reelmint::testing
