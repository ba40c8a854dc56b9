/*
 * Tests the output folder helpers. check_output_folder judges whether a folder could be written in
 * without creating it or leaving a file behind. prepare_output_folder creates the folder and its
 * parents and checks it the same way. A refusal is an io error that names the folder and the
 * system's reason.
 */
#include "core/output_folder.hpp"

#include "support/media.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace reelmint {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Turns a result into its error message, or std::nullopt on success, so each case is compared with
// one EXPECT_EQ.
std::optional<std::string> refusal(const Result<void>& r)
{
    return r ? std::nullopt : std::optional(r.error().message());
}

TEST(OutputFolder, ACheckedFolderCanBeWrittenInAndIsLeftAsItWas)
{
    TempDir dir;
    // A regular file that stands where a folder is expected.
    std::ofstream(dir / "file.txt") << "x";
    const std::string d = dir.path().string();
    // /sys refuses new files even to root, for whom a folder's permission bits do not count.
    struct Case {
        fs::path folder;
        std::optional<std::string> refused;
    };
    const Case cases[] = {
        { dir.path(), std::nullopt },
        // Not there yet: judged by the folder it would be created in.
        { dir / "new" / "deeper", std::nullopt },
        { "/sys", "io error: cannot write to the output folder /sys: Permission denied (os error 13)" },
        { "/sys/reelmint-out",
            "io error: cannot write to the output folder /sys/reelmint-out: Permission denied (os error 13)" },
        { dir / "file.txt", "io error: the output folder " + d + "/file.txt is not a folder" },
        { dir / "file.txt" / "out",
            "io error: cannot write to the output folder " + d + "/file.txt/out: Not a directory (os error 20)" },
    };
    for (const Case& c : cases) {
        // Recorded before the check, so the test can show that checking created nothing.
        const bool existed = fs::exists(c.folder);
        EXPECT_EQ(refusal(check_output_folder(c.folder)), c.refused) << c.folder;
        EXPECT_EQ(fs::exists(c.folder), existed) << "nothing made: " << c.folder;
    }
    // Only file.txt remains, so any file the checks wrote to test writing has been removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no probe file left";
}

TEST(OutputFolder, APreparedFolderIsMadeOrTheFailureNamesIt)
{
    TempDir dir;
    std::ofstream(dir / "file.txt") << "x";
    const std::string d = dir.path().string();

    EXPECT_EQ(refusal(prepare_output_folder(dir / "a" / "b")), std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_TRUE(fs::is_empty(dir / "a" / "b")) << "no probe file left";
    // Creation fails because a parent is a regular file, and the message names the folder that
    // could not be made.
    EXPECT_EQ(refusal(prepare_output_folder(dir / "file.txt" / "converted")),
        "io error: cannot create the folder " + d + "/file.txt/converted: Not a directory (os error 20)");
    // /sys already exists, so this refusal comes from the write check rather than from creating
    // the folder.
    EXPECT_EQ(refusal(prepare_output_folder("/sys")),
        "io error: cannot write to the output folder /sys: Permission denied (os error 13)");
}

} // namespace
} // namespace reelmint
