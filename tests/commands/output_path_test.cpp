#include "commands/output_path.hpp"

#include "app/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <unistd.h>

namespace reelmint::commands {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p)
{
    std::ofstream(p) << "x";
}

struct Case {
    const char* name; // the file asked for
    std::vector<const char*> existing;
    const char* expected; // relative to the folder
};

TEST(UniqueOutputPath, FirstFreeCandidateInTheSameFolder)
{
    const std::vector<Case> cases {
        { "clip.mp4", {}, "clip.mp4" },
        { "clip.mp4", { "clip.mp4" }, "clip_2.mp4" },
        { "clip.mp4", { "clip.mp4", "clip_2.mp4" }, "clip_3.mp4" },
        { "a.b.mp4", { "a.b.mp4" }, "a.b_2.mp4" },
        { "name.", { "name." }, "name_2" },
        { ".clip", { ".clip" }, ".clip_2" },
        { "bare", { "bare" }, "bare_2" },
        { "clip.mp4", { "clip.mp4", "clip_3.mp4" }, "clip_2.mp4" },
    };
    for (const Case& c : cases) {
        const testing::TempFolder dir;
        for (const char* e : c.existing)
            touch(dir / e);
        EXPECT_EQ(unique_output_path((dir / c.name).string()), (dir / c.expected).string()) << c.name;
    }
}

TEST(UniqueOutputPath, AFolderOrALinkAtThePathCountsAsTaken)
{
    const testing::TempFolder dir;
    fs::create_directory(dir / "out.mkv");
    EXPECT_EQ(unique_output_path((dir / "out.mkv").string()), (dir / "out_2.mkv").string());
    // A dangling link has no status to read: the path is free.
    fs::create_symlink(dir / "missing", dir / "dangling.mp4");
    EXPECT_EQ(unique_output_path((dir / "dangling.mp4").string()), (dir / "dangling.mp4").string());
}

TEST(UniqueOutputPath, WithEveryCandidateTakenThePathComesBack)
{
    const testing::TempFolder dir;
    touch(dir / "full.mp4");
    for (int n = 2; n <= 999; ++n)
        touch(dir / ("full_" + std::to_string(n) + ".mp4"));
    EXPECT_EQ(unique_output_path((dir / "full.mp4").string()), (dir / "full.mp4").string());
}

TEST(UniqueOutputPath, ABareNameStaysRelativeToTheCurrentFolder)
{
    const testing::TempFolder dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    touch("movie.mov");
    EXPECT_EQ(unique_output_path("movie.mov"), "movie_2.mov");
    EXPECT_EQ(unique_output_path("other.mov"), "other.mov");
    fs::current_path(before);
}

TEST(UniqueOutputPath, ReservedPathsCountAsTaken)
{
    const testing::TempFolder dir;
    const std::set<std::string> reserved { (dir / "job.mp4").string(), (dir / "job_2.mp4").string() };
    const PathReserved is_reserved = [&](std::string_view p) { return reserved.contains(std::string(p)); };
    EXPECT_EQ(unique_output_path((dir / "job.mp4").string(), is_reserved), (dir / "job_3.mp4").string());
    EXPECT_EQ(unique_output_path((dir / "free.mp4").string(), is_reserved), (dir / "free.mp4").string());
}

TEST(UniqueOutputPath, InvalidBytesOfTheNameBecomeReplacementCharacters)
{
    const testing::TempFolder dir;
    const std::string name = "bad\xff.mp4";
    touch(dir / name);
    EXPECT_EQ(unique_output_path((dir / name).string()), (dir / "bad\xEF\xBF\xBD_2.mp4").string());
}

} // namespace
} // namespace reelmint::commands
