#pragma once

// The release feed: one JSON document naming the latest release and, per platform, its package and signature.
//
//   {"version": "0.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}

#include "core/error.hpp"
#include "shell/updater/version.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace reelmint::shell::updater {

struct PlatformPackage {
    std::string url;
    std::string signature;
};

struct Feed {
    std::string version_text;
    Version version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::optional<PlatformPackage> package; // absent when the release has nothing for this platform
};

// Reads a feed; `platform` picks the package, e.g. "linux-x86_64".
[[nodiscard]] Result<Feed> parse_feed(std::string_view text, std::string_view platform);

// This build's platform key in the feed.
[[nodiscard]] std::string_view current_platform();

} // namespace reelmint::shell::updater
