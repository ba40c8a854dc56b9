// Scanning a library folder with the real ffprobe: which entries count, their sizes and metadata, the order,
// and the failures.

#include "commands/db_helpers.hpp"
#include "commands/media_fixture.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace reelmint::testing {
namespace {

using shell::Reply;
namespace fs = std::filesystem;

// Each test gets its own temporary folder and started application from MediaApp. m_folder is only
// a path here: each test creates it when it needs it.
class LibraryScan : public MediaApp {
protected:
    fs::path m_folder = m_dir / "library";

    static std::string folder_args(const fs::path& folder)
    {
        return ArgsBuilder().text("folder", folder.string()).take();
    }
    static void set_time(const fs::path& path, int seconds_after)
    {
        // The base is computed once and lies an hour in the past, so every offset used below stays
        // before the current time. Only the order of the resulting times matters.
        static const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(path, base + std::chrono::seconds(seconds_after));
    }
    // The position of each name in the folder's own listing.
    std::vector<std::string> listing_order() const
    {
        // directory_iterator gives no fixed order, so the test reads the real listing rather than
        // assuming an alphabetical one.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(LibraryScan, ListsVideoFilesAndLinksToThemNewestFirst)
{
    // A directory named like a video must not be listed. Creating it also creates m_folder.
    fs::create_directories(m_folder / "d.mkv");
    clip("library/a.MOV", { .seconds = 1, .size = "320x240" });
    clip("library/c.mp4", { .seconds = 2 });
    clip("library/.hidden.mkv", { .seconds = 1 });
    const fs::path outside = clip("elsewhere.mp4", { .seconds = 1 });
    ffmpeg::testing::write_file(m_folder / "b.txt", "notes");
    // A dot plus an extension, with no name before it, is left out. ".hidden.mkv" above has a name
    // and is listed.
    ffmpeg::testing::write_file(m_folder / ".mp4", "hidden without a name");
    ffmpeg::testing::write_file(m_folder / "x.mp4.part", "partial download");
    ffmpeg::testing::write_file(m_folder / (".reelmint-" + Uuid::random().to_string() + ".part.mp4"), "a conversion");
    // 4096 bytes of 'z' make no valid container. The file is still listed, with null metadata and
    // its real size.
    ffmpeg::testing::write_file(m_folder / "broken.mp4", std::string(4096, 'z'));
    // e.mp4 points outside the folder and is listed. f.mp4 dangles and g.mkv leads to a directory,
    // so both are left out.
    fs::create_symlink(outside, m_folder / "e.mp4");
    fs::create_symlink(m_dir / "nowhere.mp4", m_folder / "f.mp4");
    fs::create_symlink(m_folder / "d.mkv", m_folder / "g.mkv");
    // A pipe would hold ffprobe for ever: skipped, directly or through a link.
    ASSERT_EQ(::mkfifo((m_folder / "h.mp4").c_str(), 0600), 0);
    fs::create_symlink(m_folder / "h.mp4", m_folder / "i.mkv");

    // The listed times are c 30, a 20, e (through outside) 10, .hidden 10 and broken 0. Newest
    // first, this gives c, a, the two tied at 10, then broken.
    set_time(m_folder / "c.mp4", 30);
    set_time(m_folder / "a.MOV", 20);
    set_time(outside, 10); // e.mp4 is read through its link
    set_time(m_folder / ".hidden.mkv", 10);
    set_time(m_folder / "broken.mp4", 0);

    const json::Value scan = m_app.ok("scan_library_folder", folder_args(m_folder));
    std::vector<std::string> names;
    for (const json::Value& entry : *scan.as_array())
        names.push_back(member_text(entry, "filename"));

    // Equal times keep the listing's order.
    const auto listing = listing_order();
    const auto pos = [&](const char* n) { return std::ranges::find(listing, n) - listing.begin(); };
    std::vector<std::string> tie { "e.mp4", ".hidden.mkv" };
    // If the listing has .hidden.mkv before e.mp4, the expected pair is swapped. This checks that
    // the ordering by time is stable.
    if (pos(".hidden.mkv") < pos("e.mp4"))
        std::ranges::reverse(tie);
    EXPECT_EQ(names, (std::vector<std::string> { "c.mp4", "a.MOV", tie[0], tie[1], "broken.mp4" }));

    for (const json::Value& entry : *scan.as_array()) {
        const std::string name = member_text(entry, "filename");
        // The path is built from the folder and the entry's own name, even for a link, never from
        // the link's target.
        EXPECT_EQ(member_text(entry, "path"), (m_folder / name).string());
        const json::Value& metadata = *entry.find("metadata");
        if (name == "broken.mp4") {
            EXPECT_TRUE(metadata.is_null());
            EXPECT_EQ(member_number(entry, "sizeBytes"), 4096);
        } else {
            EXPECT_EQ(member_text(metadata, "videoCodec"), "h264") << name;
            EXPECT_EQ(member_number(entry, "sizeBytes"), static_cast<double>(fs::file_size(m_folder / name)));
        }
        if (name == "a.MOV") {
            EXPECT_EQ(member_number(metadata, "width"), 320);
        }
        if (name == "e.mp4") {
            // A link's size is the size of its target.
            EXPECT_EQ(member_number(entry, "sizeBytes"), static_cast<double>(fs::file_size(outside)));
        }
    }
    // Scanning adds nothing to the program.
    EXPECT_EQ(count_rows(db_file(), "videos"), 0);
    EXPECT_EQ(m_app.ok("list_videos"), json::Value(json::Array {}));
}

TEST_F(LibraryScan, FilesThatCannotBeProbedAreListedWithoutMetadata)
{
    fs::create_directories(m_folder);
    ffmpeg::testing::write_file(m_folder / "empty.webm", "");
    const fs::path locked = clip("library/locked.mkv");
    fs::permissions(locked, fs::perms::none);
    const json::Value scan = m_app.ok("scan_library_folder", folder_args(m_folder.string() + "/"));
    ASSERT_EQ(scan.as_array()->size(), 2U);
    for (const json::Value& entry : *scan.as_array()) {
        const std::string name = member_text(entry, "filename");
        EXPECT_EQ(member_text(entry, "path"), (m_folder / name).string());
        if (name == "empty.webm" || ::geteuid() != 0) {
            EXPECT_TRUE(entry.find("metadata")->is_null()) << name;
        }
    }
}

TEST_F(LibraryScan, FoldersThatCannotBeScanned)
{
    const fs::path missing = m_dir / "missing";
    // A missing folder and a plain file are each reported as failures naming the path. An empty
    // folder resolves to an empty array, not an error.
    EXPECT_EQ(m_app.call("scan_library_folder", folder_args(missing)), failed(err::FileNotFound { missing.string() }));
    const fs::path file = clip("file.mp4");
    EXPECT_EQ(m_app.call("scan_library_folder", folder_args(file)),
        failed(err::InvalidConfig { file.string() + " is not a directory" }));
    fs::create_directories(m_folder);
    EXPECT_EQ(m_app.call("scan_library_folder", folder_args(m_folder)), (Reply { Reply::Kind::Resolved, "[]" }));
}

} // namespace
} // namespace reelmint::testing
