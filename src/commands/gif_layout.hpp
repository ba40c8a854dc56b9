#pragma once

// Where the bytes of an animated GIF go: the fixed part (header, screen descriptor, global palette, trailer) and
// each frame. A GIF's first frame holds the whole picture and every later one only what changed, so a short sample
// says how large a long GIF of the same picture grows only once the two are told apart.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace reelmint::commands {

struct GifLayout {
    std::uint64_t fixed_bytes = 0;
    // Each frame's image with the extension blocks before it (its timing, and the loop block before the first).
    std::vector<std::uint64_t> frame_bytes;
    bool operator==(const GifLayout&) const = default;
};

// The layout of a whole GIF file; nothing when the bytes are not one (wrong signature, a block cut short, no
// trailer).
[[nodiscard]] std::optional<GifLayout> gif_layout(std::string_view bytes);

// The size of a GIF of `frames` frames whose fixed part and first frame are the sample's and whose later frames
// are as large as the sample's later frames on average. A sample of one frame repeats it.
[[nodiscard]] std::uint64_t extrapolate_gif_bytes(const GifLayout& sample, double frames) noexcept;

} // namespace reelmint::commands
