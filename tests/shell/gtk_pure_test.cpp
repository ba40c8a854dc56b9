// The window's GTK-free parts: the asset URL and range rules, what a served file is, the asset host's requests and
// answers, the call envelope, the policy and the embedded table.

#include "shell/gtk/app_context.hpp"
#include "shell/gtk/asset_request.hpp"
#include "shell/gtk/bridge_message.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace reelmint::shell::gtk {
namespace {

// Each case pairs a URI with the absolute path asset_url_path must give, or nothing: percent
// escapes are decoded, a path with or without a leading slash (escaped or doubled) comes out the
// same, and query and fragment are dropped. A ".." step still comes back as written, while an
// escaped NUL, a bad or cut escape, another host or another scheme yield nothing.
TEST(AssetUrl, NamesAnAbsolutePathOrNothing)
{
    struct Case {
        std::string_view uri;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        { "asset://localhost/%2Fhome%2Fme%2Fa%20b.mp4", "/home/me/a b.mp4" },
        { "asset://localhost//home/me/clip.mp4", "/home/me/clip.mp4" },
        { "asset://localhost/home/me/clip.mp4", "/home/me/clip.mp4" },
        { "asset://localhost/%2Ftmp%2F%C3%A9t%C3%A9.png?v=1#t", "/tmp/\xc3\xa9t\xc3\xa9.png" },
        { "asset://localhost/%2Ftmp%2F..%2Fetc%2Fpasswd", "/tmp/../etc/passwd" }, // realpath decides later
        { "asset://localhost/%2Fa%00b", std::nullopt },
        { "asset://localhost/%2Fa%zz", std::nullopt },
        { "asset://localhost/%2Fa%2", std::nullopt },
        { "asset://elsewhere/%2Fa", std::nullopt },
        { "reelmint://app/index.html", std::nullopt },
    };
    // The URI goes into the failure message so a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(asset_url_path(c.uri), c.path) << c.uri;
}

// answer_range turns an optional Range header and a file size into WholeFile, an inclusive
// ByteRange, or Unsatisfiable. For 100 bytes, "bytes=-10" is the last ten, 90 to 99, and
// "bytes=90-500" has its end cut to 99. A header it cannot use (reversed, several ranges, another
// unit, no numbers) is ignored and the whole file is served. A start at or past the end, a zero
// suffix, or any range of an empty file is unsatisfiable.
TEST(ByteRanges, AnswerOneRangeAndServeTheWholeFileForTheRest)
{
    struct Case {
        std::optional<std::string_view> header;
        std::uint64_t size;
        // ByteRange bounds are both inclusive, so { 0, 9 } is ten bytes.
        RangeAnswer answer;
    };
    const Case cases[] = {
        { std::nullopt, 100, WholeFile {} },
        { "bytes=0-9", 100, ByteRange { 0, 9 } },
        { "bytes=10-", 100, ByteRange { 10, 99 } },
        { "bytes=90-500", 100, ByteRange { 90, 99 } },
        { "bytes=-10", 100, ByteRange { 90, 99 } },
        { "bytes=-500", 100, ByteRange { 0, 99 } },
        { " bytes= 5 - 6 ", 100, ByteRange { 5, 6 } },
        { "bytes=100-", 100, Unsatisfiable {} },
        { "bytes=-0", 100, Unsatisfiable {} },
        { "bytes=0-", 0, Unsatisfiable {} },
        { "bytes=9-3", 100, WholeFile {} },
        { "bytes=0-1,5-6", 100, WholeFile {} },
        { "items=0-1", 100, WholeFile {} },
        { "bytes=a-b", 100, WholeFile {} },
        // The unit in any case; positions past 2^63 and past 2^64 mean "beyond the end", never "no range".
        { "Bytes=0-9", 100, ByteRange { 0, 9 } },
        { "BYTES=5-", 100, ByteRange { 5, 99 } },
        { "bytes=18446744073709551616-", 100, Unsatisfiable {} },
        { "bytes=9223372036854775808-", 100, Unsatisfiable {} },
        { "bytes=10-9223372036854775808", 100, ByteRange { 10, 99 } },
        { "bytes=10-99999999999999999999999", 100, ByteRange { 10, 99 } },
        { "bytes=-99999999999999999999999", 100, ByteRange { 0, 99 } },
        { "bytes=-18446744073709551615", 100, ByteRange { 0, 99 } },
    };
    // value_or gives the case with no header a readable name in the message.
    for (const Case& c : cases)
        EXPECT_EQ(answer_range(c.header, c.size), c.answer) << c.header.value_or("(none)");
}

// media_type judges only the file's first bytes, never its name. Anything it does not know, HTML
// included, comes back as application/octet-stream, as do heads too short to judge. A head with
// "ftyp" after four size bytes is taken as video/mp4, while "ftyp" at offset zero is not, so the
// box type is looked for at offset four.
TEST(MediaType, ComesFromTheFilesBytesAndIsNeverAPage)
{
    using namespace std::string_view_literals;
    // Built in code rather than written out because it is 189 bytes long: the same byte at offset
    // 0 and offset 188, with zeros between.
    const std::string transport_stream = "\x47" + std::string(187, '\0') + "\x47";
    struct Case {
        std::string_view head;
        std::string_view type;
    };
    const Case cases[] = {
        { "\0\0\0\x20"
          "ftypisom\0\0\x02\0"sv,
            "video/mp4" },
        { "\0\0\0\x14"
          "ftypqt  \0\0\x02\0"sv,
            "video/quicktime" },
        { "\0\0\0\x20"
          "ftypM4A \0\0\0\0"sv,
            "audio/mp4" },
        { "\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm\x42\x87"sv, "video/webm" },
        { "\x1a\x45\xdf\xa3\xa3\x42\x86\x81\x01\x42\x82\x88matroska"sv, "video/x-matroska" },
        { "RIFF\x10\0\0\0AVI LIST"sv, "video/x-msvideo" },
        { "RIFF\x10\0\0\0WAVEfmt "sv, "audio/wav" },
        { "RIFF\x10\0\0\0WEBPVP8 "sv, "image/webp" },
        { "\xff\xd8\xff\xe0\0\x10JFIF"sv, "image/jpeg" },
        { "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR"sv, "image/png" },
        { "GIF89a\x01\0"sv, "image/gif" },
        { "OggS\0\x02"sv, "application/ogg" },
        { "fLaC\0\0\0\x22"sv, "audio/flac" },
        { "ID3\x04\0\0"sv, "audio/mpeg" },
        { "\xff\xfb\x90\x64"sv, "audio/mpeg" },
        { "\xff\xf1\x50\x80"sv, "audio/aac" },
        { "\0\0\x01\xba\x44"sv, "video/mpeg" },
        { transport_stream, "video/mp2t" },
        // Whatever else, HTML above all, is bytes to save and never a page to run.
        { "<!DOCTYPE html><script>fetch('/')</script>"sv, "application/octet-stream" },
        { "<html><body>"sv, "application/octet-stream" },
        { "\0\0\0\x20"
          "ftyp"sv,
            "video/mp4" },
        { "ftyp"sv, "application/octet-stream" },
        { ""sv, "application/octet-stream" },
        { "\x1a\x45"sv, "application/octet-stream" },
    };
    // Only the first 16 bytes are printed, in gtest's printable form, since most heads are binary.
    for (const Case& c : cases)
        EXPECT_EQ(media_type(c.head), c.type) << ::testing::PrintToString(std::string(c.head.substr(0, 16)));
}

// parse_request_head gives nothing for text that is not an HTTP/1.1 request head. admit then
// judges a parsed head against the token, the host with its port, and kPageOrigin. By these cases,
// Serve needs the path's first segment to equal the token exactly, exactly one Host equal to the
// given host, and at most one Origin, which must be the page's own. A Content-Length that is
// repeated, negative or empty is Malformed.
TEST(AssetHostRequests, AreAnsweredWithTheTokenOurHostAndOurPageOnly)
{
    const std::string token(32, 'a');
    const std::string host = "127.0.0.1:4242";
    // The heads here end after their last header line, with no blank line after it.
    const auto request
        = [&](std::string_view lines) { return fmt::format("GET /{}/%2Fv%2Fa.mp4 HTTP/1.1\r\n{}", token, lines); };
    struct Case {
        std::string text;
        std::optional<Admission> admission; // nullopt: not a request at all
    };
    const Case cases[] = {
        { request("Host: 127.0.0.1:4242\r\n"), Admission::Serve },
        { request("host:127.0.0.1:4242 \r\nRange: bytes=0-\r\n"), Admission::Serve },
        { request("Host: 127.0.0.1:4242\r\nOrigin: reelmint://app\r\n"), Admission::Serve },
        { request("Host: 127.0.0.1:4242\r\nContent-Length: 0\r\n"), Admission::Serve },
        // Another token, none, or one that only starts the same.
        { "GET /" + std::string(32, 'b') + "/%2Fv HTTP/1.1\r\nHost: 127.0.0.1:4242\r\n", Admission::NoToken },
        { "GET /%2Fetc%2Fpasswd HTTP/1.1\r\nHost: 127.0.0.1:4242\r\n", Admission::NoToken },
        { "GET /" + token + "a/%2Fv HTTP/1.1\r\nHost: 127.0.0.1:4242\r\n", Admission::NoToken },
        { "GET / HTTP/1.1\r\nHost: 127.0.0.1:4242\r\n", Admission::NoToken },
        // A name that was made to point at 127.0.0.1, another port, or no Host at all.
        { request("Host: rebound.example:4242\r\n"), Admission::WrongHost },
        { request("Host: localhost:4242\r\n"), Admission::WrongHost },
        { request("Host: 127.0.0.1:4243\r\n"), Admission::WrongHost },
        { request("Host: 127.0.0.1\r\n"), Admission::WrongHost },
        { request(""), Admission::WrongHost },
        { request("Host: 127.0.0.1:4242\r\nHost: evil.example\r\n"), Admission::WrongHost },
        // Another site's page, a sandboxed frame, or two origins.
        { request("Host: 127.0.0.1:4242\r\nOrigin: http://evil.example\r\n"), Admission::ForeignOrigin },
        { request("Host: 127.0.0.1:4242\r\nOrigin: null\r\n"), Admission::ForeignOrigin },
        { request("Host: 127.0.0.1:4242\r\nOrigin: http://127.0.0.1:4242\r\n"), Admission::ForeignOrigin },
        { request("Host: 127.0.0.1:4242\r\nOrigin: reelmint://app\r\nOrigin: reelmint://app\r\n"),
            Admission::ForeignOrigin },
        // Body framing the next request could not be found after.
        { request("Host: 127.0.0.1:4242\r\nContent-Length: 1\r\nContent-Length: 2\r\n"), Admission::Malformed },
        { request("Host: 127.0.0.1:4242\r\nContent-Length: -1\r\n"), Admission::Malformed },
        { request("Host: 127.0.0.1:4242\r\nContent-Length: \r\n"), Admission::Malformed },
        // Not requests: a folded line, absolute form, another protocol, bare line feeds, control bytes, no head.
        { request("Host: 127.0.0.1:4242\r\n folded\r\n"), std::nullopt },
        { "GET http://127.0.0.1:4242/" + token + "/%2Fv HTTP/1.1\r\nHost: 127.0.0.1:4242\r\n", std::nullopt },
        { "GET /" + token + "/%2Fv HTTP/2.0\r\nHost: 127.0.0.1:4242\r\n", std::nullopt },
        { "GET /" + token + "/%2Fv HTTP/1.1\nHost: 127.0.0.1:4242\n", std::nullopt },
        { request("Host: 127.0.0.1:4242\r\nX: a\x01"
                  "b\r\n"),
            std::nullopt },
        { request("Bad Name: x\r\n"), std::nullopt },
        { "GET  /" + token + "/ HTTP/1.1\r\n", std::nullopt },
        { "", std::nullopt },
        { request("Host: 127.0.0.1:4242\r\nX: " + std::string(kMaxRequestHead, 'x') + "\r\n"), std::nullopt },
    };
    for (const Case& c : cases) {
        const auto head = parse_request_head(c.text);
        // ASSERT stops the test at the first case whose parse result disagrees, before its head is
        // judged.
        ASSERT_EQ(head.has_value(), c.admission.has_value()) << c.text;
        if (head) {
            // admit returns both the verdict and, in rest, what follows the token in the path.
            EXPECT_EQ(admit(*head, token, host, kPageOrigin).admission, *c.admission) << c.text;
        }
    }
    const auto served = parse_request_head(request("Host: 127.0.0.1:4242\r\n"));
    // rest is the path after the token and its slash, still percent-encoded, so decoding is left
    // to asset_url_path.
    EXPECT_EQ(admit(*served, token, host, kPageOrigin).rest, "%2Fv%2Fa.mp4");
    // Header lookup ignores the case of the name.
    EXPECT_EQ(served->header("HOST"), "127.0.0.1:4242");
}

// without_token replaces each occurrence of the token with "<token>", in the path and in the query
// alike. The second case has upper-case hex and is still replaced, so the match ignores letter
// case. The third holds only the token's first half and is left alone.
TEST(AssetHostRequests, AddressesLoseTheirTokenForTheLog)
{
    const std::string token = "0123456789abcdef0123456789abcdef";
    const std::pair<std::string, std::string> cases[] = {
        { "http://127.0.0.1:4242/" + token + "/%2Fv%2Fa.mp4", "http://127.0.0.1:4242/<token>/%2Fv%2Fa.mp4" },
        { "http://127.0.0.1:4242/0123456789ABCDEF0123456789abcdef/x?t=" + token,
            "http://127.0.0.1:4242/<token>/x?t=<token>" },
        { "https://example.com/0123456789abcdef", "https://example.com/0123456789abcdef" },
    };
    for (const auto& [address, logged] : cases)
        EXPECT_EQ(without_token(address, token), logged) << address;
}

// keeps_alive holds only for HTTP/1.1 with no body left to read and no "close" anywhere in
// Connection, in any case. A Content-Length of 1 or a chunked body would sit unread before the
// next request, so those connections close. HTTP/1.0 closes even when it asks for keep-alive, and
// Content-Length 0 keeps the connection.
TEST(AssetHostRequests, KeepTheConnectionOnlyWhenNothingIsLeftUnread)
{
    struct Case {
        std::string_view text;
        bool kept;
    };
    const Case cases[] = {
        { "GET /t/x HTTP/1.1\r\n", true },
        { "GET /t/x HTTP/1.1\r\nConnection: keep-alive\r\n", true },
        { "GET /t/x HTTP/1.1\r\nConnection: Keep-Alive, CLOSE\r\n", false },
        { "GET /t/x HTTP/1.0\r\nConnection: keep-alive\r\n", false },
        { "POST /t/x HTTP/1.1\r\nContent-Length: 1\r\n", false },
        { "POST /t/x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", false },
        { "HEAD /t/x HTTP/1.1\r\nContent-Length: 0\r\n", true },
    };
    for (const Case& c : cases)
        EXPECT_EQ(keeps_alive(*parse_request_head(c.text)), c.kept) << c.text;
}

TEST(AssetHostAnswers, SayWhatTheyAreAndNameNoServer)
{
    // answer_head takes the status, reason, content type, length, extra headers and a close flag.
    // The given type and length win over extra headers of the same name in any letter case. Extra
    // headers follow, then nosniff. Connection: close appears only when the last argument is true,
    // and neither head names a server.
    EXPECT_EQ(answer_head(206, "Partial Content", "video/mp4", 10,
                  { { "Content-Range", "bytes 0-9/100" }, { "content-length", "99" }, { "Content-Type", "text/html" } },
                  false),
        "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Length: 10\r\n"
        "Content-Range: bytes 0-9/100\r\nX-Content-Type-Options: nosniff\r\n\r\n");
    EXPECT_EQ(answer_head(404, "Not Found", "text/plain; charset=utf-8", 9, {}, true),
        "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\n"
        "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n");
}

TEST(PageCalls, AreReadFromTheirTextAndAnsweredInAnEnvelope)
{
    auto call = parse_page_call(R"({"cmd":"get_job","args":{"id":"a","id":"b"}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, "get_job");
    EXPECT_EQ(json::to_string(call->args), R"({"id":"b"})");
    // A call without args gets an empty object. Empty text, a non-object, a cmd that is not a
    // string, a missing cmd or cut JSON give no call.
    EXPECT_EQ(json::to_string(parse_page_call(R"({"cmd":"list_jobs"})")->args), "{}");
    for (const std::string_view bad : { "", "[]", R"({"cmd":1})", R"({"args":{}})", "{\"cmd\":\"x\"" })
        EXPECT_FALSE(parse_page_call(bad)) << bad;

    // Resolved JSON goes under "ok" and Rejected JSON under "error". RejectedText is plain text,
    // written as a JSON string under "reject" with its quote and line break escaped.
    EXPECT_EQ(reply_envelope({ Reply::Kind::Resolved, "[1]" }), R"({"ok":[1]})");
    EXPECT_EQ(reply_envelope({ Reply::Kind::Rejected, R"({"code":"jobNotFound","message":"m"})" }),
        R"({"error":{"code":"jobNotFound","message":"m"}})");
    EXPECT_EQ(reply_envelope({ Reply::Kind::RejectedText, "bad \"x\"\n" }), R"({"reject":"bad \"x\"\n"})");

    // A long list is wrapped where its writer left it, with the room behind it, not copied into new memory: a
    // copy of megabytes was a good part of the page's wait for the job list.
    std::string list = "[" + std::string(1 << 20, '1') + "]";
    // The 64 spare bytes leave room for the envelope's opening and closing text behind the list.
    list.reserve(list.size() + 64);
    const char* written = list.data();
    const std::string envelope = reply_envelope({ Reply::Kind::Resolved, std::move(list) });
    EXPECT_EQ(envelope.data(), written);
    // Only the two ends are checked; the size in the message keeps a failure readable for a
    // megabyte of text.
    EXPECT_TRUE(envelope.starts_with(R"({"ok":[11)") && envelope.ends_with("11]}")) << envelope.size();
}

TEST(Policy, AllowsOnlyLocalSourcesAndTheGivenScriptHashes)
{
    const std::string_view hashes[] = { "'sha256-AAA='" };
    // content_security_policy puts the given hashes after 'self' in script-src and admits asset:
    // in connect-src. No http origin and no unsafe-eval may appear.
    const std::string policy = content_security_policy(hashes);
    EXPECT_NE(policy.find("script-src 'self' 'sha256-AAA='"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src 'self' asset:"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("http"), std::string::npos) << "no remote origin is admitted";
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);

    // The asset host's origin joins pictures, media and fetches, and no other directive.
    const std::string hosted = with_asset_origin(policy, "http://127.0.0.1:4242");
    for (const std::string_view directive : { "img-src", "media-src", "connect-src" }) {
        const std::size_t start = hosted.find(directive);
        // A directive's sources run from its name to the next ';', so the end check sees only that
        // directive's last source.
        const std::string_view sources = std::string_view(hosted).substr(start, hosted.find(';', start) - start);
        EXPECT_TRUE(sources.ends_with(" http://127.0.0.1:4242")) << sources;
    }
    const std::size_t script = hosted.find("script-src");
    EXPECT_EQ(hosted.substr(script, hosted.find(';', script) - script).find("127.0.0.1"), std::string::npos);
    // Position zero means the policy still opens with default-src.
    EXPECT_EQ(hosted.find("default-src 'self' reelmint:;"), 0U) << hosted;
}

// Reads a built page file under REELMINT_FIXTURE_DIST. The asset path is appended as given,
// starting with '/', and the file is read in binary so bytes compare exactly. A file that cannot
// be opened reads as empty text.
std::string read_fixture(std::string_view relative)
{
    std::ifstream in(std::string(REELMINT_FIXTURE_DIST) + std::string(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EmbeddedTable, HoldsEveryFileOfThePageAndTheStartPageScriptHash)
{
    // Each of the three entries must decompress to exactly the fixture file at its path.
    const auto assets = embedded_assets();
    ASSERT_EQ(assets.size(), 3U);
    for (const EmbeddedAsset& asset : assets) {
        auto bytes = brotli_decompress(asset.brotli);
        ASSERT_TRUE(bytes) << asset.path;
        EXPECT_EQ(*bytes, read_fixture(asset.path)) << asset.path;
    }
    // The projection on path compares each asset's path with "/index.html".
    const auto index = std::ranges::find(assets, std::string_view("/index.html"), &EmbeddedAsset::path);
    ASSERT_NE(index, assets.end());
    EXPECT_EQ(index->content_type, "text/html; charset=utf-8");

    // The theme script's hash, worked out apart from the embedder: the body's exact text through
    // `openssl dgst -sha256 -binary | base64`.
    const auto pages = page_script_hashes();
    ASSERT_EQ(pages.size(), 1U);
    EXPECT_EQ(pages[0].path, "/index.html");
    ASSERT_EQ(pages[0].hashes.size(), 1U) << "the module script has a src and is not hashed";
    EXPECT_EQ(pages[0].hashes[0], REELMINT_FIXTURE_THEME_HASH);
    EXPECT_TRUE(global_script_hashes().empty());

    // build_app_context keys page_policies by path, and the page's own hash must reach its policy.
    const AppContext context = build_app_context(assets, global_script_hashes(), pages);
    EXPECT_NE(context.page_policies.at("/index.html").find(REELMINT_FIXTURE_THEME_HASH), std::string::npos);
}

TEST(EmbeddedTable, DamagedStreamsAreRefused)
{
    // A damaged copy of the first entry's stream must be refused, both with its last two bytes cut
    // off and with one extra byte after its end. Either way the result is an error, never short or
    // padded output.
    const auto& asset = embedded_assets()[0];
    std::vector<unsigned char> truncated(asset.brotli.begin(), asset.brotli.end() - 2);
    EXPECT_FALSE(brotli_decompress(truncated));
    std::vector<unsigned char> trailing(asset.brotli.begin(), asset.brotli.end());
    trailing.push_back(0);
    EXPECT_FALSE(brotli_decompress(trailing));
}

} // namespace
} // namespace reelmint::shell::gtk
