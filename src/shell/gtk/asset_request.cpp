/*
 * Parses and checks request heads for the asset host and builds the parts of its answers.
 * parse_request_head splits a head into method, target, version and headers, refusing anything
 * another reader might take differently. admit then checks the body length, the secret token in
 * the first path segment, Host and Origin, and hands back what follows the token. asset_url_path
 * turns an asset address back into a file path, answer_range reads one Range header against a
 * file's size, media_type names a type from a file's first bytes, and keeps_alive and answer_head
 * shape the reply. No function here keeps state between calls.
 */
#include "shell/gtk/asset_request.hpp"

#include "core/hex.hpp"
#include "shell/gtk/app_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace reelmint::shell::gtk {
namespace {

// The most header lines a request head may have.
constexpr std::size_t kMaxHeaders = 100;

// A run of digits; one too large for 64 bits still names a position past the end of any file, so it saturates.
std::optional<std::uint64_t> parse_number(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Any byte that is not a digit, a sign included, leaves end short of the text, so "12a" or
    // "-1" is refused.
    if (end != text.data() + text.size())
        return std::nullopt;
    // When the value overflows, end still lies past every digit, so an all-digit text such as
    // 99999999999999999999999 passes the check above and saturates here.
    if (ec == std::errc::result_out_of_range)
        return std::numeric_limits<std::uint64_t>::max();
    if (ec != std::errc())
        return std::nullopt;
    return value;
}

char lower(char c)
{
    // Only ASCII letters are folded; bytes above 0x7f stay as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && same_ignoring_case(text.substr(0, prefix.size()), prefix);
}

std::string_view trim(std::string_view text)
{
    // Only spaces and tabs are trimmed, the whitespace allowed around header values and range
    // parts.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool token_char(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text)
{
    // An empty text is not a token, so an empty method or header name is refused.
    return !text.empty() && std::all_of(text.begin(), text.end(), token_char);
}

// Visible ASCII, spaces, tabs and bytes above 0x7f; no control characters.
bool is_field_value(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Each char is read as unsigned, so bytes above 0x7f pass while DEL and the other controls
        // except tab fail.
        return byte == '\t' || (byte >= 0x20U && byte != 0x7fU);
    });
}

// Compares in time that does not depend on where the texts differ, so the token cannot be found a byte at a time.
bool same_secret(std::string_view given, std::string_view secret)
{
    // Only a difference in length returns early; otherwise every byte is compared, and any
    // differing bit stays set in difference.
    if (given.size() != secret.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ secret[i]);
    return difference == 0;
}

// Whether a comma-separated header value lists `option`, without case.
bool lists(std::string_view value, std::string_view option)
{
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        // Each comma-separated part is trimmed before it is compared, so "keep-alive, Close" lists
        // "close" in its second part; empty parts never match a non-empty option.
        if (same_ignoring_case(trim(value.substr(0, comma)), option))
            return true;
        if (comma == std::string_view::npos)
            break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

bool has_body(const RequestHead& head)
{
    // Any Transfer-Encoding counts as a body, whatever its value.
    if (head.count("Transfer-Encoding") > 0)
        return true;
    const auto length = head.header("Content-Length");
    // The length is compared as text, so only "0" means no body; "00" counts as one and
    // keeps_alive then closes the connection.
    return length && *length != "0";
}

} // namespace

std::optional<std::string> asset_url_path(std::string_view uri)
{
    if (!uri.starts_with(kAssetPrefix))
        return std::nullopt;
    std::string_view encoded = uri.substr(kAssetPrefix.size());
    // Query and fragment are cut before decoding, so an encoded %3F stays part of the path.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // A percent sign needs two more characters: "%41" decodes, while "%4" at the end is
        // refused.
        if (i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hex_value(encoded[i + 1]);
        const int low = hex_value(encoded[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const char byte = static_cast<char>(high * 16 + low);
        // A decoded NUL is refused, so the returned path never holds one.
        if (byte == '\0')
            return std::nullopt;
        path += byte;
        i += 2;
    }
    // The page encodes the whole path, its leading slash included; a URL written with plain slashes names the same
    // file.
    if (!path.starts_with('/'))
        path.insert(path.begin(), '/');
    // Only leading slashes are collapsed: "//tmp/a" becomes "/tmp/a", while slashes further in are
    // kept.
    while (path.starts_with("//"))
        path.erase(path.begin());
    return path;
}

RangeAnswer answer_range(std::optional<std::string_view> header, std::uint64_t size)
{
    if (!header)
        return WholeFile {};
    std::string_view value = trim(*header);
    // The range unit is case-insensitive ("Bytes=" is the same unit).
    if (!starts_with_ignoring_case(value, "bytes="))
        return WholeFile {};
    value = trim(value.substr(6));
    // Several ranges are not served; the whole file goes instead.
    if (value.find(',') != std::string_view::npos)
        return WholeFile {};
    const std::size_t dash = value.find('-');
    if (dash == std::string_view::npos)
        return WholeFile {};
    const std::string_view first_text = trim(value.substr(0, dash));
    const std::string_view last_text = trim(value.substr(dash + 1));
    // A suffix range "-500" on a 1000-byte file gives bytes 500 to 999; a suffix of the file's
    // size or more gives the whole file as a range from 0.
    if (first_text.empty()) {
        const auto suffix = parse_number(last_text);
        if (!suffix)
            return WholeFile {};
        // "-0" asks for no bytes, and an empty file has none to give.
        if (*suffix == 0 || size == 0)
            return Unsatisfiable {};
        return ByteRange { *suffix >= size ? 0 : size - *suffix, size - 1 };
    }
    const auto first = parse_number(first_text);
    if (!first)
        return WholeFile {};
    // With no last position the range runs to the end; for an empty file this is 0, but the check
    // on first below then makes it unsatisfiable.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!last_text.empty()) {
        const auto given = parse_number(last_text);
        // A last position before the first makes the header ignored, not unsatisfiable.
        if (!given || *given < *first)
            return WholeFile {};
        // "bytes=900-5000" on a 1000-byte file is clamped to 900 to 999.
        last = std::min(last, *given);
    }
    // "bytes=1000-" on a 1000-byte file starts past the end and is unsatisfiable.
    if (*first >= size)
        return Unsatisfiable {};
    return ByteRange { *first, last };
}

std::string_view media_type(std::string_view head)
{
    const auto at = [head](std::size_t offset, std::string_view signature) {
        // A signature matches only where the head is long enough to hold it, so a short head never
        // reads past its end.
        return head.size() >= offset + signature.size() && head.substr(offset, signature.size()) == signature;
    };
    const auto byte
        = [head](std::size_t offset) { return offset < head.size() ? static_cast<unsigned char>(head[offset]) : 0U; };
    using namespace std::string_view_literals;
    if (at(4, "ftyp")) {
        if (at(8, "qt  "))
            return "video/quicktime";
        if (at(8, "M4A ") || at(8, "M4B "))
            return "audio/mp4";
        return "video/mp4";
    }
    if (at(0, "\x1a\x45\xdf\xa3"sv)) {
        // Matroska and WebM share the container; the header's DocType tells them apart.
        const std::size_t doc_type = head.substr(0, 64).find("\x42\x82"sv);
        if (doc_type != std::string_view::npos && byte(doc_type + 2) == 0x84U && at(doc_type + 3, "webm"))
            return "video/webm";
        return "video/x-matroska";
    }
    if (at(0, "RIFF") && at(8, "AVI "))
        return "video/x-msvideo";
    if (at(0, "RIFF") && at(8, "WAVE"))
        return "audio/wav";
    if (at(0, "RIFF") && at(8, "WEBP"))
        return "image/webp";
    if (at(0, "\xff\xd8\xff"sv))
        return "image/jpeg";
    if (at(0, "\x89PNG\r\n\x1a\n"sv))
        return "image/png";
    if (at(0, "GIF87a") || at(0, "GIF89a"))
        return "image/gif";
    if (at(0, "OggS"))
        return "application/ogg";
    if (at(0, "fLaC"))
        return "audio/flac";
    if (at(0, "FLV\x01"sv))
        return "video/x-flv";
    if (at(0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11"sv))
        return "video/x-ms-asf";
    if (at(0, "\x00\x00\x01\xba"sv))
        return "video/mpeg";
    // The same byte at offset 0 and at 188 is required, so a head of 188 bytes or fewer never
    // counts as a transport stream.
    if (byte(0) == 0x47 && head.size() > 188 && byte(188) == 0x47)
        return "video/mp2t";
    if (at(0, "ID3"))
        return "audio/mpeg";
    if (byte(0) == 0xff && (byte(1) & 0xf6U) == 0xf0U)
        return "audio/aac"; // ADTS
    // This test needs the 0x06 bits of the second byte set, which the ADTS test above needs clear,
    // so the two never match the same bytes.
    if (byte(0) == 0xff && (byte(1) & 0xe0U) == 0xe0U && (byte(1) & 0x06U) != 0)
        return "audio/mpeg";
    return "application/octet-stream";
}

std::optional<std::string_view> RequestHead::header(std::string_view name) const
{
    // Names match without case and the first matching header wins; count is what detects
    // duplicates.
    for (const HttpHeader& entry : headers)
        if (same_ignoring_case(entry.name, name))
            return entry.value;
    return std::nullopt;
}

std::size_t RequestHead::count(std::string_view name) const
{
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
        [name](const HttpHeader& entry) { return same_ignoring_case(entry.name, name); }));
}

std::optional<RequestHead> parse_request_head(std::string_view text)
{
    if (text.size() > kMaxRequestHead)
        return std::nullopt;
    RequestHead head;
    bool first = true;
    while (!text.empty()) {
        // Each line, the last included, must end in CRLF; the caller passes the head up to its
        // final line's CRLF.
        const std::size_t end = text.find("\r\n");
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 2);
        if (first) {
            first = false;
            const std::size_t space = line.find(' ');
            // A line with fewer than two spaces is refused; an extra space leaves an empty target
            // or a version that is neither accepted form.
            const std::size_t second = space == std::string_view::npos ? space : line.find(' ', space + 1);
            if (second == std::string_view::npos)
                return std::nullopt;
            const std::string_view method = line.substr(0, space);
            const std::string_view target = line.substr(space + 1, second - space - 1);
            const std::string_view version = line.substr(second + 1);
            // Only origin-form targets of printable ASCII without spaces are taken, so an absolute
            // URL or a raw byte above 0x7f is refused.
            if (!is_token(method) || !target.starts_with('/')
                || !std::all_of(target.begin(), target.end(), [](char c) { return c > 0x20 && c < 0x7f; }))
                return std::nullopt;
            if (version != "HTTP/1.1" && version != "HTTP/1.0")
                return std::nullopt;
            head.method = method;
            head.target = target;
            head.http11 = version == "HTTP/1.1";
            continue;
        }
        // A line folded onto the one before it is obsolete and read differently by different readers: refused.
        const std::size_t colon = line.find(':');
        // A folded line starts with a space or tab, so its text before the colon is not a token;
        // "Host : x" is refused the same way.
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon)) || head.headers.size() >= kMaxHeaders)
            return std::nullopt;
        const std::string_view value = trim(line.substr(colon + 1));
        if (!is_field_value(value))
            return std::nullopt;
        head.headers.push_back({ std::string(line.substr(0, colon)), std::string(value) });
    }
    // An empty head has no request line and is refused.
    if (first)
        return std::nullopt;
    return head;
}

Admitted admit(const RequestHead& head, std::string_view token, std::string_view host, std::string_view page_origin)
{
    // A body is never read, so its length must at least be one the next request can be found after.
    const auto length = head.header("Content-Length");
    // Two Content-Length headers, or one that is empty or not all digits, could frame the next
    // request in more than one way.
    if (head.count("Content-Length") > 1
        || (length && (length->empty() || !std::all_of(length->begin(), length->end(), [](char c) {
               return c >= '0' && c <= '9';
           }))))
        return { Admission::Malformed, {} };
    const std::string_view target = head.target;
    // The target must be "/<token>/<rest>"; "/<token>" alone, with no second slash, is answered as
    // having no token.
    const std::size_t slash = target.find('/', 1);
    if (slash == std::string_view::npos || !same_secret(target.substr(1, slash - 1), token))
        return { Admission::NoToken, {} };
    const auto named = head.header("Host");
    if (head.count("Host") != 1 || *named != host)
        return { Admission::WrongHost, {} };
    const auto origin = head.header("Origin");
    // A request without Origin passes; one with Origin must name the page's origin exactly.
    if (head.count("Origin") > 1 || (origin && *origin != page_origin))
        return { Admission::ForeignOrigin, {} };
    return { Admission::Serve, target.substr(slash + 1) };
}

std::string without_token(std::string_view text, std::string_view token)
{
    // An empty token would match at every position without consuming text, so the loop below would
    // never end.
    if (token.empty())
        return std::string(text);
    std::string out;
    while (!text.empty()) {
        // Matching ignores case, so the token is hidden in upper-case hex too.
        if (starts_with_ignoring_case(text, token)) {
            out += "<token>";
            text.remove_prefix(token.size());
        } else {
            out += text.front();
            text.remove_prefix(1);
        }
    }
    return out;
}

bool keeps_alive(const RequestHead& head)
{
    // HTTP/1.0 always closes, and so does any request with a body, since the body is never read.
    if (!head.http11 || has_body(head))
        return false;
    const auto connection = head.header("Connection");
    return !connection || !lists(*connection, "close");
}

std::string answer_head(unsigned status, std::string_view reason, std::string_view content_type,
    std::uint64_t content_length, const std::vector<HttpHeader>& headers, bool close)
{
    std::string text = fmt::format(
        "HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n", status, reason, content_type, content_length);
    // Content-Type and Content-Length always come from the parameters, so copies of them in
    // headers are dropped rather than sent twice.
    for (const HttpHeader& header : headers)
        if (!same_ignoring_case(header.name, "Content-Type") && !same_ignoring_case(header.name, "Content-Length"))
            text += fmt::format("{}: {}\r\n", header.name, header.value);
    text += "X-Content-Type-Options: nosniff\r\n";
    if (close)
        text += "Connection: close\r\n";
    text += "\r\n";
    return text;
}

} // namespace reelmint::shell::gtk
