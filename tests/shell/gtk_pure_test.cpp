// The window's GTK-free parts: the asset URL and range rules, the call envelope, the policy and the embedded table.

#include "shell/gtk/app_context.hpp"
#include "shell/gtk/asset_request.hpp"
#include "shell/gtk/bridge_message.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace reelmint::shell::gtk {
namespace {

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
    for (const Case& c : cases)
        EXPECT_EQ(asset_url_path(c.uri), c.path) << c.uri;
}

TEST(ByteRanges, AnswerOneRangeAndServeTheWholeFileForTheRest)
{
    struct Case {
        std::optional<std::string_view> header;
        std::uint64_t size;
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
    for (const Case& c : cases)
        EXPECT_EQ(answer_range(c.header, c.size), c.answer) << c.header.value_or("(none)");
}

TEST(PageCalls, AreReadFromTheirTextAndAnsweredInAnEnvelope)
{
    auto call = parse_page_call(R"({"cmd":"get_job","args":{"id":"a","id":"b"}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->command, "get_job");
    EXPECT_EQ(json::to_string(call->args), R"({"id":"b"})");
    EXPECT_EQ(json::to_string(parse_page_call(R"({"cmd":"list_jobs"})")->args), "{}");
    for (const std::string_view bad : { "", "[]", R"({"cmd":1})", R"({"args":{}})", "{\"cmd\":\"x\"" })
        EXPECT_FALSE(parse_page_call(bad)) << bad;

    EXPECT_EQ(reply_envelope({ Reply::Kind::Resolved, "[1]" }), R"({"ok":[1]})");
    EXPECT_EQ(reply_envelope({ Reply::Kind::Rejected, R"({"code":"jobNotFound","message":"m"})" }),
        R"({"error":{"code":"jobNotFound","message":"m"}})");
    EXPECT_EQ(reply_envelope({ Reply::Kind::RejectedText, "bad \"x\"\n" }), R"({"reject":"bad \"x\"\n"})");
}

TEST(Policy, AllowsOnlyLocalSourcesAndTheGivenScriptHashes)
{
    const std::string_view hashes[] = { "'sha256-AAA='" };
    const std::string policy = content_security_policy(hashes);
    EXPECT_NE(policy.find("script-src 'self' 'sha256-AAA='"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src 'self' asset:"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("http"), std::string::npos) << "no remote origin is admitted";
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);

    // The asset host's origin joins pictures, media and fetches, and no other directive.
    const std::string hosted = with_asset_origin(policy, "http://127.0.0.1:4242");
    for (const std::string_view directive : { "img-src", "media-src", "connect-src" }) {
        const std::size_t start = hosted.find(directive);
        const std::string_view sources = std::string_view(hosted).substr(start, hosted.find(';', start) - start);
        EXPECT_TRUE(sources.ends_with(" http://127.0.0.1:4242")) << sources;
    }
    const std::size_t script = hosted.find("script-src");
    EXPECT_EQ(hosted.substr(script, hosted.find(';', script) - script).find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(hosted.find("default-src 'self' reelmint:;"), 0U) << hosted;
}

std::string read_fixture(std::string_view relative)
{
    std::ifstream in(std::string(REELMINT_FIXTURE_DIST) + std::string(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EmbeddedTable, HoldsEveryFileOfThePageAndTheStartPageScriptHash)
{
    const auto assets = embedded_assets();
    ASSERT_EQ(assets.size(), 3U);
    for (const EmbeddedAsset& asset : assets) {
        auto bytes = brotli_decompress(asset.brotli);
        ASSERT_TRUE(bytes) << asset.path;
        EXPECT_EQ(*bytes, read_fixture(asset.path)) << asset.path;
    }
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

    const AppContext context = build_app_context(assets, global_script_hashes(), pages);
    EXPECT_NE(context.page_policies.at("/index.html").find(REELMINT_FIXTURE_THEME_HASH), std::string::npos);
}

TEST(EmbeddedTable, DamagedStreamsAreRefused)
{
    const auto& asset = embedded_assets()[0];
    std::vector<unsigned char> truncated(asset.brotli.begin(), asset.brotli.end() - 2);
    EXPECT_FALSE(brotli_decompress(truncated));
    std::vector<unsigned char> trailing(asset.brotli.begin(), asset.brotli.end());
    trailing.push_back(0);
    EXPECT_FALSE(brotli_decompress(trailing));
}

} // namespace
} // namespace reelmint::shell::gtk
