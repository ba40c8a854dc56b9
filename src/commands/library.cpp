#include "commands/library.hpp"

#include "commands/media_workers.hpp"
#include "core/output_path.hpp"
#include "core/utf8.hpp"
#include "ffmpeg/probe.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace reelmint::commands {

namespace fs = std::filesystem;

namespace {

char ascii_lower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

struct Found {
    fs::path path;
    LibraryEntry entry;
    std::optional<timespec> modified;
};

// Later first; a readable time before a missing one; two missing ones are equal.
bool modified_later(const std::optional<timespec>& a, const std::optional<timespec>& b) noexcept
{
    if (a && b)
        return a->tv_sec != b->tv_sec ? a->tv_sec > b->tv_sec : a->tv_nsec > b->tv_nsec;
    return a.has_value() && !b.has_value();
}

} // namespace

void write_library_entry(json::Writer& w, const LibraryEntry& e)
{
    w.begin_object();
    w.key("path").string(e.path);
    w.key("filename").string(e.filename);
    w.key("sizeBytes").u64(e.size_bytes);
    model::write_video_metadata_entry(w, e.metadata);
    w.end_object();
}

bool has_library_extension(std::string_view filename) noexcept
{
    const std::size_t dot = filename.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return false;
    const std::string_view ext = filename.substr(dot + 1);
    return std::ranges::any_of(LIBRARY_EXTENSIONS, [ext](std::string_view known) {
        return known.size() == ext.size()
            && std::ranges::equal(ext, known, [](char a, char b) { return ascii_lower(a) == b; });
    });
}

Result<std::vector<LibraryEntry>> scan_library_folder(const std::string& folder)
{
    struct stat st { };
    if (::stat(folder.c_str(), &st) != 0)
        return Unexpected(err::FileNotFound { folder });
    if (!S_ISDIR(st.st_mode))
        return Unexpected(err::InvalidConfig { fmt::format("{} is not a directory", folder) });

    std::error_code ec;
    fs::directory_iterator listing(folder, ec);
    if (ec)
        return Unexpected(app_error_from_io(ec, "cannot list the folder", folder));

    std::vector<fs::path> kept;
    for (const fs::directory_iterator end; listing != end; listing.increment(ec)) {
        if (ec)
            break; // the listing cannot go on; what was read so far stands
        const fs::path path = fs::path(folder) / listing->path().filename();
        struct stat file { };
        if (::stat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
            continue;
        const fs::path name = path.filename();
        // An extension that is not UTF-8 matches nothing, and none of ours has bytes outside ASCII. A conversion
        // or Tools action still writing into the folder is no video yet.
        if (has_library_extension(name.native()) && !is_partial_output_name(name.native()))
            kept.push_back(path);
    }

    std::vector<Found> found;
    found.reserve(kept.size());
    for (const fs::path& path : kept) {
        Found f;
        f.path = path;
        f.entry.path = utf8_lossy(path.native());
        f.entry.filename = utf8_lossy(path.filename().native());
        struct stat file { };
        if (::stat(path.c_str(), &file) == 0)
            f.entry.size_bytes = static_cast<std::uint64_t>(file.st_size);
        if (auto metadata = media_workers().run([&] { return ffmpeg::probe_video(path); }))
            f.entry.metadata = std::move(*metadata);
        found.push_back(std::move(f));
    }

    // Each file's time is read once, before sorting: a time read anew at every comparison could change while
    // the sort runs, and a sort whose order shifts under it may misbehave.
    for (Found& f : found) {
        struct stat file { };
        if (::stat(f.path.c_str(), &file) == 0)
            f.modified = file.st_mtim;
    }
    std::ranges::stable_sort(
        found, [](const Found& a, const Found& b) { return modified_later(a.modified, b.modified); });

    std::vector<LibraryEntry> entries;
    entries.reserve(found.size());
    for (Found& f : found)
        entries.push_back(std::move(f.entry));
    return entries;
}

} // namespace reelmint::commands
