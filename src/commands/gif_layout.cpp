#include "commands/gif_layout.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>

namespace reelmint::commands {

namespace {

// Reads the file front to back; every step fails once a read would pass the end.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    [[nodiscard]] std::size_t at() const noexcept { return m_at; }

    [[nodiscard]] std::optional<std::uint8_t> byte() noexcept
    {
        if (m_at >= m_bytes.size())
            return std::nullopt;
        return static_cast<std::uint8_t>(m_bytes[m_at++]);
    }

    [[nodiscard]] bool skip(std::size_t count) noexcept
    {
        if (count > m_bytes.size() - m_at)
            return false;
        m_at += count;
        return true;
    }

    // A run of data sub-blocks, each a length byte and that many bytes, ended by an empty one.
    [[nodiscard]] bool skip_sub_blocks() noexcept
    {
        for (;;) {
            const auto length = byte();
            if (!length)
                return false;
            if (*length == 0)
                return true;
            if (!skip(*length))
                return false;
        }
    }

    // A colour table follows when the packed field's top bit is set; its size is in the low three bits.
    [[nodiscard]] bool skip_colour_table(std::uint8_t packed) noexcept
    {
        return (packed & 0x80U) == 0 || skip(std::size_t { 3 } << ((packed & 0x07U) + 1));
    }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

constexpr std::size_t kSignatureBytes = 6;
constexpr std::size_t kScreenFieldsBeforePacked = 4;
constexpr std::size_t kScreenFieldsAfterPacked = 2;
constexpr std::size_t kImagePositionAndSize = 8;
constexpr std::uint8_t kExtension = 0x21;
constexpr std::uint8_t kImage = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;

} // namespace

std::optional<GifLayout> gif_layout(std::string_view bytes)
{
    if (!bytes.starts_with("GIF87a") && !bytes.starts_with("GIF89a"))
        return std::nullopt;
    Reader in(bytes);
    if (!in.skip(kSignatureBytes + kScreenFieldsBeforePacked))
        return std::nullopt;
    const auto screen_packed = in.byte();
    if (!screen_packed || !in.skip(kScreenFieldsAfterPacked) || !in.skip_colour_table(*screen_packed))
        return std::nullopt;

    GifLayout layout;
    layout.fixed_bytes = in.at();
    std::size_t frame_start = in.at();
    for (;;) {
        const auto introducer = in.byte();
        if (!introducer)
            return std::nullopt;
        if (*introducer == kTrailer) {
            // Extensions after the last image belong to no frame.
            layout.fixed_bytes += in.at() - frame_start;
            return layout;
        }
        if (*introducer == kExtension) {
            if (!in.byte() || !in.skip_sub_blocks())
                return std::nullopt;
            continue;
        }
        if (*introducer != kImage || !in.skip(kImagePositionAndSize))
            return std::nullopt;
        const auto image_packed = in.byte();
        // The local palette, then the LZW code size and the image data.
        if (!image_packed || !in.skip_colour_table(*image_packed) || !in.skip(1) || !in.skip_sub_blocks())
            return std::nullopt;
        layout.frame_bytes.push_back(in.at() - frame_start);
        frame_start = in.at();
    }
}

std::uint64_t extrapolate_gif_bytes(const GifLayout& sample, double frames) noexcept
{
    if (sample.frame_bytes.empty() || !(frames > 0))
        return sample.fixed_bytes;
    const auto first = static_cast<double>(sample.frame_bytes.front());
    const std::size_t later_count = sample.frame_bytes.size() - 1;
    const std::uint64_t later_sum
        = std::accumulate(sample.frame_bytes.begin() + 1, sample.frame_bytes.end(), std::uint64_t { 0 });
    const double later_each
        = later_count == 0 ? first : static_cast<double>(later_sum) / static_cast<double>(later_count);
    const double total = static_cast<double>(sample.fixed_bytes) + first + std::max(frames - 1, 0.0) * later_each;
    constexpr double kLimit = 18446744073709551616.0;
    if (!(total < kLimit))
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(total);
}

} // namespace reelmint::commands
