/*
 * Finds the ffmpeg and ffprobe executables and keeps the first pair found for the rest of the
 * process. Sidecar folders derived from the running executable are tried first, each tool under
 * its triple-suffixed name and then its plain name, and only after that the PATH entries; each
 * tool is searched on its own, so the two may come from different places. locate_ffmpeg publishes
 * the stored pair through an atomic pointer so that later calls read it without the lock.
 */
#include "ffmpeg/locator.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#ifndef REELMINT_TARGET_TRIPLE
#error "REELMINT_TARGET_TRIPLE is set by the build"
#endif

namespace reelmint::ffmpeg {

namespace fs = std::filesystem;

namespace {

// True when stat succeeds, whatever the entry is, so a sidecar is accepted by existence alone,
// with no check for a regular file or execute permission.
bool status_readable(const fs::path& p) noexcept
{
    struct stat st { };
    return ::stat(p.c_str(), &st) == 0;
}

// Both a regular file and execute permission for this process are required, so a folder or a
// non-executable file of that name is passed over.
bool is_executable_file(const fs::path& p) noexcept
{
    struct stat st { };
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::optional<fs::path> running_executable()
{
    std::error_code ec;
    // Without this link, ec is set or the path is empty, and no sidecar folder is searched at all.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty())
        return std::nullopt;
    return exe;
}

std::string_view path_env() noexcept
{
    const char* value = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): nothing here sets PATH
    return value == nullptr ? std::string_view {} : std::string_view(value);
}

std::optional<fs::path> find_tool(
    std::span<const fs::path> candidates, std::string_view tool, std::string_view path_list)
{
    if (auto sidecar = find_sidecar_in(candidates, tool))
        return sidecar;
    return find_on_search_path(tool, path_list);
}

std::mutex g_store_mutex;
std::optional<FfmpegPaths> g_paths; // written once, under g_store_mutex
std::atomic<const FfmpegPaths*> g_ready { nullptr };

} // namespace

std::string_view target_triple() noexcept
{
    return REELMINT_TARGET_TRIPLE;
}

std::vector<fs::path> sidecar_candidates()
{
    std::vector<fs::path> out;
    auto exe = running_executable();
    if (!exe || !exe->has_parent_path())
        return out;
    const fs::path folder = exe->parent_path();
    // "binaries" comes first: the executable's own folder always exists, so it must be the fallback.
    out.push_back(folder / "binaries");
    out.push_back(folder);
    return out;
}

std::optional<fs::path> find_sidecar_in(std::span<const fs::path> candidates, std::string_view tool)
{
    // Only the first readable folder is searched: when "binaries" exists but lacks the tool, the
    // executable's own folder is never tried.
    for (const fs::path& folder : candidates) {
        if (!status_readable(folder))
            continue;
        const fs::path triple_name = folder / (std::string(tool) + "-" + std::string(target_triple()));
        if (status_readable(triple_name))
            return triple_name;
        const fs::path plain_name = folder / std::string(tool);
        if (status_readable(plain_name))
            return plain_name;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<fs::path> find_sidecar(std::string_view tool)
{
    const auto candidates = sidecar_candidates();
    return find_sidecar_in(candidates, tool);
}

std::optional<fs::path> find_on_search_path(std::string_view tool, std::string_view path_list)
{
    while (true) {
        // Example: "/usr/bin::/bin" yields "/usr/bin", "", "/bin". The last entry is still tested
        // because substr(0, npos) returns the rest.
        const std::size_t colon = path_list.find(':');
        const std::string_view dir = path_list.substr(0, colon);
        if (!dir.empty()) {
            fs::path candidate = fs::path(dir) / std::string(tool);
            if (is_executable_file(candidate))
                return candidate;
        }
        if (colon == std::string_view::npos)
            return std::nullopt;
        path_list.remove_prefix(colon + 1);
    }
}

Result<FfmpegPaths> lookup_ffmpeg_paths(std::span<const fs::path> candidates, std::string_view path_list)
{
    auto ffmpeg = find_tool(candidates, "ffmpeg", path_list);
    if (!ffmpeg)
        return Unexpected(err::FfmpegMissing {});
    auto ffprobe = find_tool(candidates, "ffprobe", path_list);
    if (!ffprobe)
        return Unexpected(err::FfmpegMissing {});
    return FfmpegPaths { std::move(*ffmpeg), std::move(*ffprobe) };
}

Result<std::reference_wrapper<const FfmpegPaths>> locate_ffmpeg()
{
    // The acquire load pairs with the release store below, so a non-null pointer always shows a
    // fully written g_paths.
    if (const FfmpegPaths* ready = g_ready.load(std::memory_order_acquire))
        return std::cref(*ready);
    // Searched without the lock: concurrent first callers each search, and the first to store wins.
    const auto candidates = sidecar_candidates();
    auto found = lookup_ffmpeg_paths(candidates, path_env());
    REELMINT_RETURN_IF_ERROR(found);
    const std::lock_guard lock(g_store_mutex);
    // Only the first store happens; a later racer's result is discarded and it returns the stored
    // pair. g_paths is never reset, so the published pointer stays valid.
    if (!g_paths) {
        g_paths = std::move(*found);
        g_ready.store(&*g_paths, std::memory_order_release);
    }
    return std::cref(*g_paths);
}

Result<fs::path> ffmpeg_path()
{
    auto paths = locate_ffmpeg();
    REELMINT_RETURN_IF_ERROR(paths);
    return paths->get().ffmpeg;
}

} // namespace reelmint::ffmpeg
