/*
 * Checks clean_old_previews, which deletes entries of a previews folder whose names start with
 * "preview-" and whose own modification time is old enough (25 hours goes, 23 hours stays), and
 * returns how many it deleted. age_entry backdates an entry with utimensat, so ages are set
 * without waiting. make_file writes a small file and ages it.
 */
#include "app/previews_janitor.hpp"

#include "app/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace reelmint::app {
namespace {

namespace fs = std::filesystem;

// Sets the entry's own modification time (a link's, not its target's) to `age` before now.
void age_entry(const fs::path& path, std::chrono::seconds age)
{
    // Wall-clock time, the clock file times are stamped with. A negative age gives a time in the
    // future.
    struct timespec now { };
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec when {
        now.tv_sec - static_cast<time_t>(age.count()), now.tv_nsec
    };
    // Access and modification times get the same instant.
    const struct timespec times[2] = { when, when };
    // AT_SYMLINK_NOFOLLOW gives a link an age apart from its target's.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

fs::path make_file(const fs::path& path, std::chrono::seconds age)
{
    std::ofstream(path) << "clip";
    age_entry(path, age);
    return path;
}

constexpr std::chrono::hours kHour { 1 };

// Only two go. A bare "preview-" counts even with nothing after the prefix. A file dated an hour
// ahead, other prefixes such as "size-estimate-" at any age, and a folder with a matching name all
// stay.
TEST(PreviewsJanitor, RemovesOnlyOldPreviewFiles)
{
    const testing::TempFolder dir;
    make_file(dir / "preview-old.mp4", 25 * kHour);
    make_file(dir / "preview-", 25 * kHour);
    make_file(dir / "preview-recent.mp4", 23 * kHour);
    make_file(dir / "size-estimate-old.mp4", 100 * kHour);
    make_file(dir / "other.mp4", 100 * kHour);
    make_file(dir / "preview-future.mp4", -kHour);
    fs::create_directory(dir / "preview-folder");
    age_entry(dir / "preview-folder", 100 * kHour);

    EXPECT_EQ(clean_old_previews(dir.path()), 2U);
    EXPECT_FALSE(fs::exists(dir / "preview-old.mp4"));
    EXPECT_FALSE(fs::exists(dir / "preview-"));
    for (const char* kept :
        { "preview-recent.mp4", "size-estimate-old.mp4", "other.mp4", "preview-future.mp4", "preview-folder" })
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
}

// Old by its own time, the link to a file goes while its recent target stays. A recent link to an
// old file stays, and so do an old dangling link and an old link to a folder, so the count is one.
TEST(PreviewsJanitor, JudgesALinkByItsOwnAgeAndItsTargetsKind)
{
    const testing::TempFolder dir;
    const fs::path target = make_file(dir / "target.mp4", kHour);
    fs::create_symlink(target, dir / "preview-old-link");
    age_entry(dir / "preview-old-link", 48 * kHour);
    const fs::path old_target = make_file(dir / "old-target.mp4", 48 * kHour);
    fs::create_symlink(old_target, dir / "preview-new-link");
    fs::create_symlink(dir / "missing", dir / "preview-dangling");
    age_entry(dir / "preview-dangling", 48 * kHour);
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "preview-folder-link");
    age_entry(dir / "preview-folder-link", 48 * kHour);

    EXPECT_EQ(clean_old_previews(dir.path()), 1U);
    EXPECT_FALSE(fs::is_symlink(dir / "preview-old-link"));
    EXPECT_TRUE(fs::exists(target)); // only the link goes
    EXPECT_TRUE(fs::is_symlink(dir / "preview-new-link"));
    EXPECT_TRUE(fs::is_symlink(dir / "preview-dangling"));
    EXPECT_TRUE(fs::is_symlink(dir / "preview-folder-link"));
}

// A folder that does not exist is no error; nothing is counted.
TEST(PreviewsJanitor, AMissingFolderCountsNothing)
{
    const testing::TempFolder dir;
    EXPECT_EQ(clean_old_previews(dir / "absent"), 0U);
}

} // namespace
} // namespace reelmint::app
