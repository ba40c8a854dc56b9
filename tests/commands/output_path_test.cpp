#include "commands/output_path.hpp"

#include "app/temp_folder.hpp"
#include "core/utf8.hpp"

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

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// Names longer than a file system takes: each output in turn (the first, then "_2", "_3") is written under a name
// of at most 255 bytes, cut at a character boundary, and the three stay apart.
TEST(UniqueOutputPath, NamesTooLongForTheFileSystemAreShortenedAtACharacterBoundary)
{
    struct LongName {
        const char* what;
        std::string stem;
        const char* extension;
    };
    const std::vector<LongName> cases {
        { "245 ASCII characters", std::string(245, 'a'), ".mp4" },
        { "80 CJK characters, 240 bytes", repeated("\xE6\x98\xA0", 80), ".mp4" }, // 映
        { "CJK with the converted suffix, 254 bytes", repeated("\xE6\x98\xA0", 80) + "_converted", ".mp4" },
        { "four-byte characters", repeated("\xF0\x9F\x8E\xAC", 70), ".gif" }, // 🎬
        { "two-byte characters after one ASCII byte", "x" + repeated("\xC3\xA9", 130), ".webm" }, // é
        { "no extension", std::string(300, 'b'), "" },
    };
    for (const LongName& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::TempFolder dir;
        const std::string asked = (dir / (c.stem + c.extension)).string();
        std::set<std::string> written;
        for (int run = 1; run <= 3; ++run) {
            const fs::path chosen = unique_output_path(asked);
            const std::string name = chosen.filename().string();
            EXPECT_EQ(chosen.parent_path(), dir.path());
            EXPECT_LE(name.size(), kMaxFileNameBytes) << name;
            EXPECT_TRUE(is_valid_utf8(name)) << name;
            const std::string tail = run == 1 ? c.extension : "_" + std::to_string(run) + c.extension;
            ASSERT_TRUE(name.ends_with(tail)) << name;
            // What stands before the number is the start of the asked stem, never anything else.
            EXPECT_TRUE(c.stem.starts_with(name.substr(0, name.size() - tail.size()))) << name;
            // The name is as long as it may be: shorter only by the part of a character that would not fit.
            EXPECT_GE(name.size() + 3, std::min(c.stem.size() + tail.size(), kMaxFileNameBytes)) << name;
            std::ofstream file(chosen);
            ASSERT_TRUE(file.good()) << "the file system takes the name " << name;
            written.insert(name);
        }
        EXPECT_EQ(written.size(), 3U);
    }
    // A name that fits is never touched, and fit_file_name leaves the folder as it is.
    const std::string fits = "/videos/" + std::string(255, 'c');
    EXPECT_EQ(fit_file_name(fits), fits);
    EXPECT_EQ(fit_file_name("/videos/" + std::string(256, 'c') + ".mp3"), "/videos/" + std::string(251, 'c') + ".mp3");
}

} // namespace
} // namespace reelmint::commands
