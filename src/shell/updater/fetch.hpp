#pragma once

// HTTPS downloads into memory with a size cap, over libcurl with the peer's certificate verified. The transfer
// runs in a child, the reelmint-fetch helper shipped with the program (fetch_helper.cpp), so the window's process
// never loads libcurl and the TLS libraries it brings: they would stay in its memory for its whole life.

#include "core/error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace reelmint::shell::updater {

namespace download_event {
struct Started {
    std::optional<std::uint64_t> content_length; // absent when the server did not say
    friend bool operator==(const Started&, const Started&) = default;
};
struct Progress {
    std::uint64_t chunk_length = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
};
struct Finished {
    friend bool operator==(const Finished&, const Finished&) = default;
};
} // namespace download_event

using DownloadEvent = std::variant<download_event::Started, download_event::Progress, download_event::Finished>;
using DownloadSink = std::function<void(const DownloadEvent&)>;

struct FetchOptions {
    std::string_view what; // names the download in failure texts: "update feed", "update package"
    std::uint64_t max_bytes = 0;
    // Trust anchors instead of the system's; only tests set it, to trust their own loopback server.
    std::optional<std::filesystem::path> ca_file;
    // The helper that downloads; absent means find_fetch_helper(). Tests that are not the program name it.
    std::optional<std::filesystem::path> helper;
};

// GETs an https:// address (redirects followed, https only). With a sink, reports Started, one Progress per
// received chunk and, on success, Finished.
[[nodiscard]] Result<std::vector<std::uint8_t>> fetch_https(
    const std::string& url, const FetchOptions& options, const DownloadSink* sink = nullptr);

// The helper's file name, and where it is looked for: beside the running program (the build tree, a portable
// copy), then in ../libexec/reelmint/ from it (an installed program).
inline constexpr std::string_view kFetchHelperName = "reelmint-fetch";
[[nodiscard]] Result<std::filesystem::path> find_fetch_helper();

// Whether the address is an https one (scheme compared without case).
[[nodiscard]] bool is_https_url(std::string_view url);

} // namespace reelmint::shell::updater
