// The data folder holds every path the user converted: it and what the program makes in it are the user's alone,
// in a fresh folder and in one an older program left open to others, whatever the umask.

#include "commands/media_fixture.hpp"
#include "db/database.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace reelmint::testing {
namespace {

namespace fs = std::filesystem;

// The usual umask while it lives, so files made without care come out readable by others.
class OpenUmask {
public:
    OpenUmask()
        : m_was(::umask(022))
    {
    }
    ~OpenUmask() { ::umask(m_was); }
    OpenUmask(const OpenUmask&) = delete;
    OpenUmask& operator=(const OpenUmask&) = delete;

private:
    mode_t m_was;
};

mode_t mode_of(const fs::path& path)
{
    struct stat st { };
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Every folder under `data` (itself included) is 0700 and every file 0600; links are not looked through.
void expect_private(const fs::path& data)
{
    EXPECT_EQ(mode_of(data), 0700U) << data;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        if (entry.is_symlink())
            continue;
        EXPECT_EQ(mode_of(entry.path()), entry.is_directory() ? 0700U : 0600U) << entry.path();
    }
}

// What a run makes: the database with its side files, a thumbnail and a preview clip.
void use(StartedApp& app, const fs::path& source)
{
    const json::Value video = app.ok("add_video", ArgsBuilder().text("path", source.string()).take());
    app.wait_idle();
    app.ok(
        "generate_preview", ArgsBuilder().text("videoId", member_text(video, "id")).raw("preset", kPagePreset).take());
    ASSERT_TRUE(fs::exists(app.state().thumbnails_dir / ("thumb-" + member_text(video, "id") + ".jpg")));
}

TEST(DataFolder, AFreshFolderAndWhatARunMakesInItAreTheUsersAlone)
{
    const OpenUmask umask;
    const TempFolder dir;
    const fs::path source = ffmpeg::testing::make_clip(dir / "clip.mp4", { .seconds = 6, .size = "160x120" });
    const fs::path data = dir / "data";
    StartedApp app(data);
    ASSERT_TRUE(app.started().has_value()) << app.started().error();
    use(app, source);
    for (const char* made : { "reelmint.db", "reelmint.db-wal", "reelmint.db-shm", "thumbnails", "previews" })
        EXPECT_TRUE(fs::exists(data / made)) << made;
    expect_private(data);
    EXPECT_EQ(mode_of(source), 0644U) << "the user's own files keep their modes";
}

TEST(DataFolder, AFolderAnOlderProgramLeftOpenIsClosedAtStart)
{
    const OpenUmask umask;
    const TempFolder dir;
    const fs::path data = dir / "data";
    // As a program that followed the umask left it: the database with its side files, thumbnails, previews.
    {
        auto pool = db::open_database(data / "reelmint.db");
        ASSERT_TRUE(pool.has_value());
        fs::create_directories(data / "thumbnails");
        fs::create_directories(data / "previews" / "nested");
        std::ofstream(data / "thumbnails" / "thumb-old.jpg") << "jpeg";
        std::ofstream(data / "previews" / "preview-old.mp4") << "mp4";
        std::ofstream(data / "previews" / "nested" / "left.txt") << "x";
        // A link to the user's own file: the file it points to is not the data folder's to change.
        std::ofstream(dir / "elsewhere.txt") << "mine";
        fs::create_symlink(dir / "elsewhere.txt", data / "previews" / "link.txt");
        ASSERT_EQ(mode_of(data / "reelmint.db-wal"), 0644U);
        ASSERT_EQ(mode_of(data / "reelmint.db"), 0644U);
        ASSERT_EQ(mode_of(data), 0755U);
    }
    StartedApp app(data);
    ASSERT_TRUE(app.started().has_value()) << app.started().error();
    expect_private(data);
    EXPECT_EQ(mode_of(dir / "elsewhere.txt"), 0644U);
}

} // namespace
} // namespace reelmint::testing
