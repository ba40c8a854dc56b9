#pragma once

// The program's updater: asks the release feed for a newer version, downloads its package, checks the package's
// minisign signature against the public key built into the program, and only then puts it in place of the
// program. Nothing here touches GTK; the shell wires it to the page's updater calls.

#include "core/error.hpp"
#include "shell/updater/fetch.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reelmint::shell::updater {

struct Config {
    std::string feed_url;
    std::string public_key; // as parse_public_key reads it
    std::string current_version;
    std::string platform;
    std::uint64_t max_feed_bytes = 1024 * 1024;
    std::uint64_t max_package_bytes = 256ULL * 1024 * 1024;
    // Trust anchors instead of the system's; only tests set it, for their own loopback server.
    std::optional<std::filesystem::path> ca_file;
    // The download helper; absent means the one shipped with the program (find_fetch_helper()).
    std::optional<std::filesystem::path> fetch_helper;
};

// What this build was configured with: its feed, its key, its version and its platform.
[[nodiscard]] Config build_config();

struct Release {
    std::string version;
    std::string current_version;
    std::optional<std::string> date;
    std::optional<std::string> body;
    std::string url;
    std::string signature;
};

// The feed's release when it is newer than the running version; nullopt when it is not. A feed that cannot be
// fetched or read, or a newer release without a package for this platform, is a failure.
[[nodiscard]] Result<std::optional<Release>> check_for_update(const Config& config);

// Downloads the release's package into memory, reporting progress to `sink`, verifies its signature and replaces
// `target` with it (normally running_executable()). Nothing is written anywhere before the signature holds; on
// any failure `target` is left as it was.
[[nodiscard]] Result<void> download_and_install(
    const Config& config, const Release& release, const std::filesystem::path& target, const DownloadSink& sink);

// What a package's signature says it is: its trusted comment (signed with the package) holds tab- or
// space-separated fields, among them "version:<semantic version>" and "file:<package file name>". A release is
// signed with `minisign -S -m <file> -t "version:<version> file:<file>"`.
struct SignedRelease {
    std::string version;
    std::string file;
};
[[nodiscard]] Result<SignedRelease> read_signed_release(std::string_view trusted_comment);

// Whether the signed facts allow installing `release` over `current_version`: the signed version must be newer than
// the running one and the one the feed offers, and the signed file name the last segment of the package's address.
// A feed cannot pass an older, validly signed package off as an update.
[[nodiscard]] Result<void> check_signed_release(
    const SignedRelease& signed_release, const Release& release, std::string_view current_version);

// {"version","currentVersion","date","body"} for the page (date and body null when absent).
[[nodiscard]] std::string release_to_json(const Release& release);
// {"event":"Started","data":{"contentLength":n|null}}, {"event":"Progress","data":{"chunkLength":n}},
// {"event":"Finished"}: the payload of the page's "updater-progress" event.
[[nodiscard]] std::string download_event_to_json(const DownloadEvent& event);

} // namespace reelmint::shell::updater
