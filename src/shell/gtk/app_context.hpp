#pragma once

// What the window is built from, fixed before the event loop starts: identity, the window's geometry, the embedded
// page with the security policy each page is served under. GTK-free, so it is built and tested without a display.

#include "core/error.hpp"
#include "shell/gtk/embedded_assets.hpp"

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace reelmint::shell::gtk {

inline constexpr std::string_view kPageScheme = "reelmint";
inline constexpr std::string_view kPageOrigin = "reelmint://app";
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetPrefix = "asset://localhost/";

struct WindowConfig {
    std::string label = "main";
    std::string title = "Reelmint";
    int width = 1280;
    int height = 800;
    int min_width = 960;
    int min_height = 600;
    std::string start_page = "index.html";
};

struct AppContext {
    std::string product_name = "Reelmint";
    WindowConfig window;
    // Page path -> the asset; lookup is by exact path.
    std::unordered_map<std::string, EmbeddedAsset> assets;
    // Page path -> its policy; a page without an entry is served under the policy without page-specific hashes.
    std::unordered_map<std::string, std::string> page_policies;
    std::string default_policy;
};

// The security policy for a page whose inline scripts have `hashes` (the policy's quoted 'sha256-...' sources).
[[nodiscard]] std::string content_security_policy(std::span<const std::string_view> hashes);

// `policy` with the asset host's origin added to the sources of pictures, media and fetches, and nowhere else.
[[nodiscard]] std::string with_asset_origin(std::string_view policy, std::string_view origin);

// Builds the context from an asset table and its hash lists.
[[nodiscard]] AppContext build_app_context(std::span<const EmbeddedAsset> assets,
    std::span<const std::string_view> global_hashes, std::span<const PageScriptHashes> page_hashes);

// The whole Brotli stream decompressed, or why it is not one.
[[nodiscard]] Result<std::string> brotli_decompress(std::span<const unsigned char> compressed);

} // namespace reelmint::shell::gtk
