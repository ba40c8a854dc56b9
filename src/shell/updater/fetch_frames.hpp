#pragma once

// What a download helper tells the program that started it, on its standard output. Each frame is one header
// line; a data frame's bytes follow its line:
//   started <length>   the server's answer began ("-" for a length it did not give)
//   data <n>           then n bytes of the body
//   done               the body is whole
//   failed <kind> ...  the download failed; kinds below, then a detail to the end of the line

#include "shell/updater/fetch.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace reelmint::shell::updater::frames {

inline constexpr std::string_view kTooLarge = "too-large"; // over the size limit
inline constexpr std::string_view kHttpStatus = "http"; // detail: the status the server answered
inline constexpr std::string_view kLeftHttps = "left-https"; // redirected to another scheme
inline constexpr std::string_view kOther = "other"; // detail: the transfer library's own words

[[nodiscard]] std::string started(std::optional<std::uint64_t> content_length);
[[nodiscard]] std::string data_header(std::size_t length);
[[nodiscard]] std::string finished();
// Line breaks in the detail become spaces, so it stays one line.
[[nodiscard]] std::string failed(std::string_view kind, std::string_view detail = {});

struct Chunk {
    std::string bytes;
};
struct Failure {
    std::string kind;
    std::string detail;
};
using Frame = std::variant<download_event::Started, Chunk, download_event::Finished, Failure>;

// Takes the helper's output as it arrives, in pieces of any size, and hands out whole frames.
class Reader {
public:
    void feed(std::string_view bytes) { m_pending.append(bytes); }
    // The next whole frame; nullopt until more bytes arrive, or for good once the stream was found malformed.
    [[nodiscard]] std::optional<Frame> next();
    [[nodiscard]] bool malformed() const noexcept { return m_malformed; }
    // Bytes fed but not yet part of a whole frame.
    [[nodiscard]] bool holds_partial() const noexcept { return m_pending.size() > m_offset; }

private:
    std::string m_pending;
    std::size_t m_offset = 0;
    bool m_malformed = false;
};

} // namespace reelmint::shell::updater::frames
