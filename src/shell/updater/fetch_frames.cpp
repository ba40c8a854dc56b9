#include "shell/updater/fetch_frames.hpp"

#include <algorithm>
#include <charconv>

namespace reelmint::shell::updater::frames {

namespace {

// A header line longer than this is not one the helper writes: the stream is broken.
constexpr std::size_t kMaxLine = 2048;
// The transfer library hands over at most 16 KiB at a time; anything far larger is a broken stream.
constexpr std::size_t kMaxChunk = std::size_t { 1 } << 20;

std::optional<std::uint64_t> whole_number(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc {} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

std::string started(std::optional<std::uint64_t> content_length)
{
    return "started " + (content_length ? std::to_string(*content_length) : std::string("-")) + "\n";
}

std::string data_header(std::size_t length)
{
    return "data " + std::to_string(length) + "\n";
}

std::string finished()
{
    return "done\n";
}

std::string failed(std::string_view kind, std::string_view detail)
{
    std::string line = "failed " + std::string(kind);
    if (!detail.empty()) {
        line += ' ';
        line += detail;
        std::ranges::replace(line, '\n', ' ');
        std::ranges::replace(line, '\r', ' ');
    }
    return line + "\n";
}

std::optional<Frame> Reader::next()
{
    if (m_malformed)
        return std::nullopt;
    const std::string_view rest = std::string_view(m_pending).substr(m_offset);
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) {
        if (rest.size() > kMaxLine)
            m_malformed = true;
        return std::nullopt;
    }
    const std::string_view line = rest.substr(0, end);
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    const std::string_view argument = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);

    std::optional<Frame> frame;
    std::size_t used = end + 1;
    if (word == "started" && argument == "-") {
        frame = download_event::Started { std::nullopt };
    } else if (word == "started") {
        if (auto length = whole_number(argument))
            frame = download_event::Started { *length };
    } else if (word == "data") {
        const auto length = whole_number(argument);
        if (length && *length <= kMaxChunk) {
            if (rest.size() - used < *length)
                return std::nullopt; // its bytes are still on their way
            frame = Chunk { std::string(rest.substr(used, *length)) };
            used += *length;
        }
    } else if (word == "done" && space == std::string_view::npos) {
        frame = download_event::Finished {};
    } else if (word == "failed" && !argument.empty()) {
        const std::size_t gap = argument.find(' ');
        frame = Failure { std::string(argument.substr(0, gap)),
            gap == std::string_view::npos ? std::string() : std::string(argument.substr(gap + 1)) };
    }
    if (!frame) {
        m_malformed = true;
        return std::nullopt;
    }
    m_offset += used;
    // Drop what has been read once it is a good part of the buffer, so a long body is not copied over and over.
    if (m_offset > 64 * 1024 && m_offset * 2 > m_pending.size()) {
        m_pending.erase(0, m_offset);
        m_offset = 0;
    }
    return frame;
}

} // namespace reelmint::shell::updater::frames
