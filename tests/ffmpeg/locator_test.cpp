/*
 * Tests how the ffmpeg and ffprobe executables are found. A sidecar lookup searches only the first
 * candidate folder that exists, and there it prefers a file named with the build's target triple
 * over the plain tool name. A search-path scan takes the first entry holding an executable regular
 * file. lookup_ffmpeg_paths picks a source separately for each tool and fails with FfmpegMissing
 * if either tool is absent. locate_ffmpeg keeps a found pair for the whole process but keeps no
 * failure, which is why the last test runs in a separate process.
 */
#include "ffmpeg/locator.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace reelmint::ffmpeg {
namespace {

using testing::TempDir;
using testing::write_fake_tool;
namespace fs = std::filesystem;

// Gives the tool name, a dash, then the triple, which ends in "-unknown-linux-gnu" as the next
// test checks.
std::string triple_name(const std::string& tool)
{
    return tool + "-" + std::string(target_triple());
}

TEST(Locator, TripleComesFromTheBuild)
{
    // Only the Linux GNU ending is fixed here; the second check makes sure some architecture part
    // comes before it.
    EXPECT_TRUE(target_triple().ends_with("-unknown-linux-gnu")) << target_triple();
    EXPECT_FALSE(target_triple().starts_with("-"));
}

TEST(Locator, CandidatesAreBesideTheExecutable)
{
    // /proc/self/exe resolves to the running test binary, and the candidates are its "binaries"
    // subfolder first, then its own folder.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(sidecar_candidates(), (std::vector<fs::path> { exe.parent_path() / "binaries", exe.parent_path() }));
}

TEST(Locator, OnlyTheFirstExistingFolderIsLookedAt)
{
    TempDir dir;
    const fs::path first = dir / "first";
    const fs::path second = dir / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    write_fake_tool(first / triple_name("ffmpeg"), "exit 0");
    write_fake_tool(second / "ffmpeg", "exit 0");
    write_fake_tool(second / "ffprobe", "exit 0");
    // "missing" is skipped because it does not exist; "first" exists, so the search stops there
    // even though "second" holds both tools under plain names.
    const std::vector<fs::path> candidates { dir / "missing", first, second };

    EXPECT_EQ(find_sidecar_in(candidates, "ffmpeg"), first / triple_name("ffmpeg"));
    EXPECT_EQ(find_sidecar_in(candidates, "ffprobe"), std::nullopt) << "the later folder is not tried";

    // ffmpeg the sidecar, ffprobe from the search path.
    auto paths = lookup_ffmpeg_paths(candidates, "/nonexistent:" + second.string());
    // The lookup falls back for each tool on its own: ffmpeg comes from the sidecar folder, and
    // ffprobe, absent there, comes from the search path once the nonexistent entry is passed over.
    ASSERT_TRUE(paths.has_value());
    EXPECT_EQ(paths->ffmpeg, first / triple_name("ffmpeg"));
    EXPECT_EQ(paths->ffprobe, second / "ffprobe");
}

TEST(Locator, TripleNameWinsOverPlainName)
{
    TempDir dir;
    write_fake_tool(dir / "ffprobe", "exit 0");
    write_fake_tool(dir / triple_name("ffprobe"), "exit 0");
    const std::vector<fs::path> candidates { dir.path() };
    EXPECT_EQ(find_sidecar_in(candidates, "ffprobe"), dir / triple_name("ffprobe"));
    // With the triple-named file gone, the plain name in the same folder is the fallback.
    fs::remove(dir / triple_name("ffprobe"));
    EXPECT_EQ(find_sidecar_in(candidates, "ffprobe"), dir / "ffprobe");
}

TEST(Locator, AFileCandidateStillCountsAsTheChosenFolder)
{
    TempDir dir;
    // A regular file with a folder's name still ends the walk, because existence alone picks the
    // folder, so "later" is never searched.
    testing::write_file(dir / "binaries", "not a folder");
    fs::create_directories(dir / "later");
    write_fake_tool(dir / "later" / "ffmpeg", "exit 0");
    const std::vector<fs::path> candidates { dir / "binaries", dir / "later" };
    EXPECT_EQ(find_sidecar_in(candidates, "ffmpeg"), std::nullopt);
}

TEST(Locator, SearchPathTakesTheFirstExecutableRegularFile)
{
    TempDir dir;
    fs::create_directories(dir / "a" / "ffmpeg"); // a folder, not a file
    fs::create_directories(dir / "b");
    testing::write_file(dir / "b" / "ffmpeg", "#!/bin/sh\n"); // not executable
    fs::create_directories(dir / "c");
    write_fake_tool(dir / "c" / "ffmpeg", "exit 0");
    fs::create_directories(dir / "d");
    write_fake_tool(dir / "d" / "ffmpeg", "exit 0");
    // The list starts with two empty entries and ends with one, and they do not stop the scan; "a"
    // is rejected as a directory, "b" as not executable, and "c" wins before "d".
    const std::string path_list = "::" + (dir / "a").string() + ":" + (dir / "b").string() + ":" + (dir / "c").string()
        + ":" + (dir / "d").string() + ":";
    EXPECT_EQ(find_on_search_path("ffmpeg", path_list), dir / "c" / "ffmpeg");
    EXPECT_EQ(find_on_search_path("ffmpeg", ""), std::nullopt);
    EXPECT_EQ(find_on_search_path("ffprobe", path_list), std::nullopt);
}

TEST(Locator, MissingEitherToolIsFfmpegMissing)
{
    TempDir dir;
    write_fake_tool(dir / "ffmpeg", "exit 0");
    // There are no sidecar candidates and the path holds only ffmpeg, so the missing ffprobe fails
    // the whole lookup.
    auto only_ffmpeg = lookup_ffmpeg_paths({}, dir.path().string());
    ASSERT_FALSE(only_ffmpeg.has_value());
    EXPECT_EQ(only_ffmpeg.error(), AppError(err::FfmpegMissing {}));
    EXPECT_EQ(only_ffmpeg.error().message(), "ffmpeg binary not found at None or on PATH");
}

TEST(Locator, FindsDebiansToolsOnThePath)
{
    auto paths = locate_ffmpeg();
    ASSERT_TRUE(paths.has_value()) << paths.error().message();
    EXPECT_EQ(paths->get().ffmpeg.filename(), "ffmpeg");
    EXPECT_EQ(paths->get().ffprobe.filename(), "ffprobe");
    // Equal addresses show that locate_ffmpeg hands back a reference to one stored pair, and
    // ffmpeg_path reads the ffmpeg half of that same pair.
    EXPECT_EQ(&paths->get(), &locate_ffmpeg()->get()) << "found once, then the same pair";
    EXPECT_EQ(ffmpeg_path().value(), paths->get().ffmpeg);
}

// Runs in a fresh process: the found pair is process-wide and must not be filled yet.
TEST(LocatorDeathTest, AFailedLookupIsNotRememberedAndAFoundOneIs)
{
    // The "threadsafe" style re-runs the test binary for this test alone, so the child starts
    // without the pair that FindsDebiansToolsOnThePath may have stored in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    // Each failed step exits with its own code from 1 to 4, so the exit code names the step.
    // std::_Exit skips destructors in the child, which leaves removing the TempDir to the parent.
    EXPECT_EXIT(
        {
            setenv("PATH", (dir / "empty").c_str(), 1);
            if (locate_ffmpeg().has_value())
                std::_Exit(1);
            if (ffmpeg_path().error() != AppError(err::FfmpegMissing {}))
                std::_Exit(2);
            // The tools appear while the program runs: the next call finds them.
            fs::create_directories(dir / "empty");
            write_fake_tool(dir / "empty" / "ffmpeg", "exit 0");
            write_fake_tool(dir / "empty" / "ffprobe", "exit 0");
            auto found = locate_ffmpeg();
            if (!found || found->get().ffmpeg != dir / "empty" / "ffmpeg")
                std::_Exit(3);
            // Once found, the pair never changes, even when the tools go away.
            setenv("PATH", "/nonexistent", 1);
            if (!locate_ffmpeg().has_value() || ffmpeg_path().value() != dir / "empty" / "ffmpeg")
                std::_Exit(4);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace reelmint::ffmpeg
