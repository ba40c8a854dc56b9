#pragma once

// The built page, compiled into the program by tools/embed_assets: every file Brotli-compressed under its absolute
// URL path, and the SHA-256 sources of the inline scripts the security policy lets run.

#include <cstddef>
#include <span>
#include <string_view>

namespace reelmint::shell::gtk {

struct EmbeddedAsset {
    std::string_view path; // "/index.html", "/assets/index-1a2b3c.js", ...
    std::string_view content_type;
    std::span<const unsigned char> brotli;
};

// The inline-script hashes that belong to one page, in the policy's quoted form ('sha256-<base64>').
struct PageScriptHashes {
    std::string_view path;
    std::span<const std::string_view> hashes;
};

[[nodiscard]] std::span<const EmbeddedAsset> embedded_assets() noexcept;
// Hashes allowed on every page (none: the shell injects no inline script of its own).
[[nodiscard]] std::span<const std::string_view> global_script_hashes() noexcept;
[[nodiscard]] std::span<const PageScriptHashes> page_script_hashes() noexcept;

} // namespace reelmint::shell::gtk
