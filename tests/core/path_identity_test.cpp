/*
 * Checks that path_identity gives every spelling of one file the same identity, that same_file
 * compares those identities, and that refuse_writing_over_source builds on them. Paths that do not
 * exist yet can only be compared by their text, with repeated slashes, dots, parent steps and a
 * trailing slash folded away. Paths that do exist are also matched through symlinks, hard links
 * and linked folders. Relative paths are resolved against the current working folder at the moment
 * of the call.
 */
#include "core/path_identity.hpp"

#include "support/media.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace reelmint {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

TEST(PathIdentity, SpellingsOfOneFileAreOneFile)
{
    TempDir dir;
    const std::string d = dir.path().string();
    // The folder ends up with one real file, an empty subfolder, a file symlink, a hard link and a
    // link back to the folder itself. Five of the spellings below reach clip.mp4; sub/clip.mp4
    // does not exist.
    std::ofstream(dir / "clip.mp4") << "x";
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "clip.mp4", dir / "link.mp4");
    fs::create_hard_link(dir / "clip.mp4", dir / "hard.mp4");
    fs::create_directory_symlink(dir.path(), dir / "here");

    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const Case cases[] = {
        // Files not there yet: only the spelling can tell.
        { "/o/sp.mp4", "/o//sp.mp4", true },
        { "/o/sp.mp4", "/o/./sp.mp4", true },
        { "/o/sp.mp4", "/o/x/../sp.mp4", true },
        { "/o/sp.mp4", "/o/sp.mp4/", true },
        { "/o/sp.mp4", "/o/sp.MP4", false },
        { "/o/sp.mp4", "/o/sp2.mp4", false },
        // A file that is there: links and other folders reaching it too.
        { d + "/clip.mp4", d + "//sub/..//clip.mp4", true },
        { d + "/clip.mp4", d + "/link.mp4", true },
        { d + "/clip.mp4", d + "/hard.mp4", true },
        { d + "/clip.mp4", d + "/here/clip.mp4", true },
        { d + "/clip.mp4", d + "/sub/clip.mp4", false },
    };
    for (const Case& c : cases) {
        // Each pair is checked in both orders, so same_file must also be symmetric.
        EXPECT_EQ(same_file(path_identity(c.a), path_identity(c.b)), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(same_file(path_identity(c.b), path_identity(c.a)), c.same) << c.b << " vs " << c.a;
    }
}

TEST(PathIdentity, RelativePathsAreTakenFromTheCurrentFolder)
{
    TempDir dir;
    const fs::path before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back right after the call and
    // before any check that could fail.
    fs::current_path(dir.path());
    const PathIdentity relative = path_identity("./out//a.mp4");
    fs::current_path(before);
    // The expected text is built from the canonical folder, so a temporary folder reached through
    // a link still matches the resolved form.
    EXPECT_EQ(relative.normal, (fs::canonical(dir.path()) / "out" / "a.mp4").string());
}

TEST(PathIdentity, WritingOverTheSourceIsRefused)
{
    TempDir dir;
    std::ofstream(dir / "clip.mp4") << "x";
    const std::string source = (dir / "clip.mp4").string();
    // An empty result means the write may go ahead. The source spelled with /./ must still be
    // recognised as the source.
    const auto refused = refuse_writing_over_source(dir.path().string() + "/./clip.mp4", source);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "invalid encoding config: output path is the source file");
    EXPECT_TRUE(refuse_writing_over_source((dir / "clip.mp3").string(), source).has_value());
}

} // namespace
} // namespace reelmint
