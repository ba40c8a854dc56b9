#include "core/output_path.hpp"

#include "app/temp_folder.hpp"
#include "core/utf8.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>

namespace reelmint {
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
    // A link takes the name whether or not it leads anywhere: an output written there would land where it points.
    fs::create_symlink(dir / "elsewhere" / "new.mp4", dir / "dangling.mp4");
    EXPECT_EQ(unique_output_path((dir / "dangling.mp4").string()), (dir / "dangling_2.mp4").string());
    touch(dir / "target.mp4");
    fs::create_symlink(dir / "target.mp4", dir / "link.mp4");
    EXPECT_EQ(unique_output_path((dir / "link.mp4").string()), (dir / "link_2.mp4").string());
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
        std::string kept = {}; // the end of the stem that stays whole
    };
    const std::vector<LongName> cases {
        { "245 ASCII characters", std::string(245, 'a'), ".mp4" },
        { "80 CJK characters, 240 bytes", repeated("\xE6\x98\xA0", 80), ".mp4" }, // 映
        { "CJK with the converted suffix, 254 bytes", repeated("\xE6\x98\xA0", 80) + "_converted", ".mp4",
            "_converted" },
        { "ASCII with the converted suffix, 255 bytes", std::string(241, 'a') + "_converted", ".mp4", "_converted" },
        { "a speed suffix after a name with underscores", "my_trip_" + std::string(250, 'c') + "_0.25x", ".mp4",
            "_0.25x" },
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
            // What stands before the number is the start of the asked stem and, whole, its suffix: the cut goes
            // into the source's name, never into what the output was made for.
            const std::string before = name.substr(0, name.size() - tail.size());
            ASSERT_TRUE(before.ends_with(c.kept)) << name;
            EXPECT_TRUE(c.stem.starts_with(before.substr(0, before.size() - c.kept.size()))) << name;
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

std::string read(const fs::path& p)
{
    std::ifstream in(p);
    return { std::istreambuf_iterator<char>(in), {} };
}

// The move of a whole output into place: never over anything that is at the name, a link above all, and a link's
// target stays as it was.
TEST(PlaceOutput, TakesTheFirstFreeNameAndReplacesOnlyWhatItMay)
{
    struct Placement {
        const char* what;
        void (*prepare)(const fs::path& dir); // puts something at "out.mp4" (or not)
        Replace replace;
        const char* expected;
    };
    const std::vector<Placement> cases {
        { "nothing there", [](const fs::path&) {}, Replace::Nothing, "out.mp4" },
        { "a file", [](const fs::path& d) { std::ofstream(d / "out.mp4") << "mine"; }, Replace::Nothing, "out_2.mp4" },
        { "a file and its first number",
            [](const fs::path& d) {
                std::ofstream(d / "out.mp4") << "mine";
                std::ofstream(d / "out_2.mp4") << "mine";
            },
            Replace::Nothing, "out_3.mp4" },
        { "a dangling link", [](const fs::path& d) { fs::create_symlink(d / "elsewhere" / "new.mp4", d / "out.mp4"); },
            Replace::Nothing, "out_2.mp4" },
        { "a link to a file", [](const fs::path& d) { fs::create_symlink(d / "target.mp4", d / "out.mp4"); },
            Replace::Nothing, "out_2.mp4" },
        { "a rerun's earlier output", [](const fs::path& d) { std::ofstream(d / "out.mp4") << "earlier"; },
            Replace::RegularFile, "out.mp4" },
        { "a link where a rerun's output was",
            [](const fs::path& d) { fs::create_symlink(d / "target.mp4", d / "out.mp4"); }, Replace::RegularFile,
            "out_2.mp4" },
        { "a folder", [](const fs::path& d) { fs::create_directory(d / "out.mp4"); }, Replace::RegularFile,
            "out_2.mp4" },
    };
    for (const Placement& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::TempFolder dir;
        std::ofstream(dir / "target.mp4") << "the link's target";
        c.prepare(dir.path());
        const fs::path partial = partial_output_path(dir / "out.mp4", "job-1");
        std::ofstream(partial) << "whole output";
        const auto placed = place_output(partial, (dir / "out.mp4").string(), c.replace);
        ASSERT_TRUE(placed.has_value()) << placed.error().message();
        EXPECT_EQ(*placed, (dir / c.expected).string());
        EXPECT_EQ(read(*placed), "whole output");
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_EQ(read(dir / "target.mp4"), "the link's target");
        EXPECT_FALSE(fs::exists(dir / "elsewhere")) << "nothing is written where a link points";
    }

    // With every numbered name taken too there is nowhere to go: the file stays where it is, and the failure names
    // the name asked for.
    const testing::TempFolder dir;
    touch(dir / "full.mp4");
    for (int n = 2; n <= 999; ++n)
        touch(dir / ("full_" + std::to_string(n) + ".mp4"));
    const fs::path partial = partial_output_path(dir / "full.mp4", "job-2");
    touch(partial);
    const auto placed = place_output(partial, (dir / "full.mp4").string());
    ASSERT_FALSE(placed.has_value());
    EXPECT_EQ(placed.error().message(),
        "io error: cannot write " + (dir / "full.mp4").string() + ": File exists (os error 17)");
    EXPECT_TRUE(fs::exists(partial));
}

TEST(PartialOutputPath, IsHiddenBesideTheOutputWithItsExtensionAndNamesItsOwner)
{
    const fs::path partial = partial_output_path("/videos/out/clip.wav", "1234");
    EXPECT_EQ(partial, "/videos/out/.reelmint-1234.part.wav");
    EXPECT_TRUE(is_partial_output_name(partial.filename().string(), "1234"));
    EXPECT_FALSE(is_partial_output_name(partial.filename().string(), "123"));
    EXPECT_FALSE(is_partial_output_name("clip.wav", "1234"));
    EXPECT_TRUE(is_partial_output_name(partial.filename().string()));
    for (const char* other : { "clip.wav", ".reelmint-.part.wav", ".reelmint-notes.txt", ".reelmint-1234.partial" })
        EXPECT_FALSE(is_partial_output_name(other)) << other;

    // A failure names the file the person chose, not the hidden one ffmpeg wrote.
    const AppError failed = err::FfmpegFailed { 1, "/videos/out/.reelmint-1234.part.wav: No space left on device" };
    EXPECT_EQ(naming_final_path(failed, partial, "/videos/out/clip_2.wav"),
        AppError(err::FfmpegFailed { 1, "/videos/out/clip_2.wav: No space left on device" }));
}

} // namespace
} // namespace reelmint
