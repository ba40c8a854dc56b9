#pragma once

// The pure half of the asset scheme and the asset host: which file a URL names, which bytes of it a Range header
// asks for, what kind of file it is, and the host's HTTP: reading a request's head, deciding whether the host
// answers it at all, and writing an answer's head. Anything on this machine can connect to the host, so a request
// is answered only when it carries this run's token, names the host by its own address and, when it says where it
// comes from, comes from our page.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace reelmint::shell::gtk {

// The absolute path an "asset://localhost/<percent-encoded path>" URL names, percent-decoded; nullopt for another
// host, a malformed escape, an encoded NUL or a path that is not absolute.
[[nodiscard]] std::optional<std::string> asset_url_path(std::string_view uri);

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0; // inclusive
    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};
struct WholeFile {
    friend bool operator==(const WholeFile&, const WholeFile&) = default;
};
struct Unsatisfiable {
    friend bool operator==(const Unsatisfiable&, const Unsatisfiable&) = default;
};
using RangeAnswer = std::variant<WholeFile, ByteRange, Unsatisfiable>;

// What to send for a Range header value (nullopt: none) on a file of `size` bytes. One range of bytes is honoured
// ("a-b", "a-", "-n"); a header we do not understand, or several ranges, gets the whole file as HTTP allows.
[[nodiscard]] RangeAnswer answer_range(std::optional<std::string_view> header, std::uint64_t size);

// How many of a file's first bytes `media_type` looks at.
inline constexpr std::size_t kMediaTypeHead = 512;

// The media type of a file whose first bytes are `head`, from what the bytes are (the container's or picture's
// signature), never from the file's name: a picture, video or audio container the page can show, else
// "application/octet-stream", which no browser runs as a page or script.
[[nodiscard]] std::string_view media_type(std::string_view head);

struct HttpHeader {
    std::string name;
    std::string value;
};

// The longest request head the host reads; a longer one is refused.
inline constexpr std::size_t kMaxRequestHead = 16 * 1024;

struct RequestHead {
    std::string method;
    std::string target;
    bool http11 = true; // else HTTP/1.0
    std::vector<HttpHeader> headers;

    // The first value of a header, its name compared without case.
    [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const;
    [[nodiscard]] std::size_t count(std::string_view name) const;
};

// A request head (request line and header lines, each ended by CRLF, without the empty line that ends the head);
// nullopt when it is not a well-formed HTTP/1.0 or HTTP/1.1 request in origin form.
[[nodiscard]] std::optional<RequestHead> parse_request_head(std::string_view text);

enum class Admission {
    Serve,
    Malformed, // a head or body framing the host does not take
    NoToken, // not this run's token
    WrongHost, // a Host other than the host's own address (a name that was pointed at 127.0.0.1)
    ForeignOrigin, // sent from a page other than ours
};

struct Admitted {
    Admission admission = Admission::Malformed;
    std::string_view rest; // the target after "/<token>/", when served
};

// Whether the host answers `head`. `host` is "127.0.0.1:<port>", `page_origin` the one origin whose requests are
// answered (requests that name no origin, as players and pictures send them, are answered too).
[[nodiscard]] Admitted admit(
    const RequestHead& head, std::string_view token, std::string_view host, std::string_view page_origin);

// `text` (an address, for the log) with every copy of `token` in it, in either case, replaced by "<token>": the log
// is no place for the secret that opens the host.
[[nodiscard]] std::string without_token(std::string_view text, std::string_view token);

// Whether the connection stays open after the answer: HTTP/1.1 unless the client says "close"; never for HTTP/1.0
// nor after a request that has a body, which the host does not read.
[[nodiscard]] bool keeps_alive(const RequestHead& head);

// The head of an answer: status line, Content-Type, Content-Length, `headers` (any Content-Type or Content-Length
// among them is left out), nosniff and, when the connection ends with it, "Connection: close".
[[nodiscard]] std::string answer_head(unsigned status, std::string_view reason, std::string_view content_type,
    std::uint64_t content_length, const std::vector<HttpHeader>& headers, bool close);

} // namespace reelmint::shell::gtk
