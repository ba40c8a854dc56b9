// The updater's pure parts: version order, key and signature files, the feed and the page's JSON forms.

#include "shell/updater/feed.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/updater.hpp"
#include "shell/updater/version.hpp"
#include "shell/updater_support.hpp"

#include <gtest/gtest.h>

namespace reelmint::shell::updater {
namespace {

using test::bytes_of;
using test::MinisignKey;
using test::SignOptions;

// Parses both texts and reduces compare_versions to its sign, so the cases can list -1, 0 or 1
// whatever magnitude the comparison returns. A text that fails to parse records a failure and
// returns 99, which no expected value equals, so that case also fails its own check.
int order(std::string_view a, std::string_view b)
{
    const auto va = parse_version(a);
    const auto vb = parse_version(b);
    EXPECT_TRUE(va && vb) << a << " / " << b;
    if (!va || !vb)
        return 99;
    const auto c = compare_versions(*va, *vb);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// A leading "v" is accepted, build metadata after '+' is ignored, and pre-release identifiers
// compare field by field, numeric ones as numbers. For example, "beta.2" against "beta.11"
// compares 2 with 11 and gives -1, although "2" sorts after "1" as text. The last case shows that
// a major part as large as the greatest 64-bit unsigned value still parses.
TEST(UpdaterVersion, OrdersBySemanticPrecedence)
{
    struct Case {
        std::string_view a, b;
        int expected;
    };
    const Case cases[] = {
        { "0.1.1", "0.1.1", 0 },
        { "0.2.0", "0.1.1", 1 },
        { "0.1.10", "0.1.9", 1 }, // numbers, not text
        { "1.0.0", "0.99.99", 1 },
        { "v0.1.2", "0.1.1", 1 },
        { "0.1.1+build.7", "0.1.1", 0 }, // build metadata does not order
        { "0.1.1-rc.1", "0.1.1", -1 }, // a pre-release precedes its release
        { "0.1.2-beta", "0.1.1", 1 },
        { "1.0.0-alpha", "1.0.0-alpha.1", -1 },
        { "1.0.0-alpha.1", "1.0.0-alpha.beta", -1 }, // numeric identifiers before alphanumeric ones
        { "1.0.0-beta.2", "1.0.0-beta.11", -1 },
        { "1.0.0-beta.11", "1.0.0-rc.1", -1 },
        { "1.0.0-rc.1", "1.0.0", -1 },
        { "18446744073709551615.0.0", "1.0.0", 1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(order(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

// Each text must be refused: too few or too many parts, a leading zero in a numeric part or a
// numeric pre-release identifier, an empty identifier, an empty suffix after '-' or '+', a leading
// space, a sign, a non-number, or a major part one past the largest value the ordering test
// accepts.
TEST(UpdaterVersion, RefusesWhatIsNotAVersion)
{
    for (std::string_view text : { "", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
             "1.2.3+", " 1.2.3", "1.2.-3", "18446744073709551616.0.0", "latest" })
        EXPECT_FALSE(parse_version(text)) << '"' << text << '"';
}

// The key is taken in three forms: the setting, the whole key file, and the 56 characters after
// the file's first newline, which is its second line. Each form must parse to the same key id that
// the generator reports.
TEST(UpdaterKey, ReadsEveryConfiguredForm)
{
    const MinisignKey key;
    const std::string file = key.public_key_file();
    const std::string line = file.substr(file.find('\n') + 1, 56);
    for (const std::string& configured : { key.public_key_setting(), file, line }) {
        auto parsed = parse_public_key(configured);
        ASSERT_TRUE(parsed) << configured << ": " << parsed.error().message();
        EXPECT_EQ(parsed->key_id, key.key_id());
    }
}

// The check pins the version that build_config reports to "0.1.1", so releasing a new version
// means changing this expectation too.
TEST(UpdaterKey, TheBuiltInKeyIsReadable)
{
    auto parsed = parse_public_key(build_config().public_key);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_TRUE(build_config().feed_url.starts_with("https://"));
    EXPECT_EQ(build_config().current_version, "0.1.1");
}

// Every malformed input must fail with the common "update public key is not valid" prefix. The
// inputs are empty text, text that is not base64, base64 of plain text, a key file whose key line
// decodes to only three bytes, and a real key file whose algorithm letters were changed.
TEST(UpdaterKey, RefusesMalformedKeys)
{
    const MinisignKey key;
    std::string other_algorithm = key.public_key_file();
    // "RWQ" starts the base64 of "Ed"; "RUQ" is "ED", which names no key algorithm.
    other_algorithm.replace(other_algorithm.find("\nRW") + 1, 2, "RU");
    for (const std::string& configured : { std::string(), std::string("not a key"), test::base64("hello"),
             test::base64("untrusted comment: x\nAAAA\n"), other_algorithm }) {
        auto parsed = parse_public_key(configured);
        ASSERT_FALSE(parsed) << configured;
        EXPECT_TRUE(parsed.error().message().starts_with("io error: update public key is not valid: "))
            << parsed.error().message();
    }
}

// One fixture for signature checks: a key, a package and the outcome of verifying a signature over it.
class UpdaterSignature : public ::testing::Test {
protected:
    // Parses the fixture's key, which must succeed, and then the signature in whatever form it is
    // given. A signature that fails to parse returns its error unchanged, so the cases see parse
    // messages and verification messages through this one call.
    Result<void> verify(const std::string& feed_signature, std::string_view data)
    {
        auto key = parse_public_key(m_key.public_key_setting());
        EXPECT_TRUE(key);
        auto sig = parse_signature(feed_signature);
        if (!sig)
            return Unexpected(sig.error());
        const auto bytes = bytes_of(data);
        return verify_signature(*key, *sig, bytes);
    }
    MinisignKey m_key;
    // The literal is split because a hex escape swallows every following hex digit, so "\x7fELF"
    // would read 'E' as part of the escape.
    const std::vector<std::uint8_t> m_package = bytes_of("\x7f"
                                                         "ELF new program");
};

// Checks that a signature verifies both in the generator's feed form and as a signature file. It
// also checks base64 of the file with CRLF line ends.
TEST_F(UpdaterSignature, AcceptsTheSignedPackageInBothCarriedForms)
{
    EXPECT_TRUE(verify(m_key.feed_signature(m_package),
        "\x7f"
        "ELF new program"));
    EXPECT_TRUE(verify(m_key.signature_file(m_package),
        "\x7f"
        "ELF new program"));
    // A file written with Windows line ends reads the same.
    std::string crlf;
    // Each '\n' becomes "\r\n", so every line of the file, including the last, ends in CRLF.
    for (char c : m_key.signature_file(m_package))
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(verify(test::base64(crlf),
        "\x7f"
        "ELF new program"));
}

// Each case spoils one thing and checks that the message contains its reason. "other key" is
// caught by its key id, while "other key, our id" signs with the other key but carries our id.
// That second case gets past the id check and fails only when the signature is checked against the
// package.
TEST_F(UpdaterSignature, RefusesEverySpoiledSignature)
{
    const MinisignKey other;
    struct Case {
        const char* name;
        std::string feed_signature;
        std::string data;
        std::string_view reason;
    };
    SignOptions legacy;
    legacy.algorithm = { 'E', 'd' };
    SignOptions flipped;
    flipped.flip_signature_bit = true;
    SignOptions comment;
    // Only the trusted comment is replaced, and the expected reason shows that the comment check,
    // not the package check, refuses it.
    comment.replace_trusted_comment = "timestamp:1700000000\tfile:something-else";
    SignOptions borrowed_id; // another key's signature passed off under ours
    borrowed_id.key_id = m_key.key_id();
    SignOptions unknown;
    unknown.algorithm = { 'X', 'X' };
    const std::string good = "\x7f"
                             "ELF new program";
    const Case cases[] = {
        { "tampered package", m_key.feed_signature(m_package),
            "\x7f"
            "ELF new progran",
            "it does not match" },
        { "empty package", m_key.feed_signature(m_package), "", "it does not match" },
        { "bad signature", m_key.feed_signature(m_package, flipped), good, "it does not match" },
        { "other key", other.feed_signature(m_package), good, "different key" },
        { "other key, our id", other.feed_signature(m_package, borrowed_id), good, "it does not match" },
        { "altered comment", m_key.feed_signature(m_package, comment), good, "trusted comment was altered" },
        { "legacy form", m_key.feed_signature(m_package, legacy), good, "legacy" },
        { "unknown algorithm", m_key.feed_signature(m_package, unknown), good, "unknown signature algorithm" },
        { "not base64", "%%%", good, "neither base64" },
        { "not a signature file", test::base64("untrusted comment: x\n"), good, "not a minisign signature" },
        { "short signature line", test::base64("untrusted comment: x\nRUQA\ntrusted comment: t\nAAAA\n"), good,
            "signature line" },
    };
    for (const Case& c : cases) {
        auto r = verify(c.feed_signature, c.data);
        ASSERT_FALSE(r) << c.name;
        EXPECT_NE(r.error().message().find(c.reason), std::string::npos) << c.name << ": " << r.error().message();
    }
}

// Empty text decodes to no bytes. Input must come in padded groups of four with no whitespace:
// "aGk" lacks padding, "aG=k" has padding inside the group, "a===" has too much, and a newline or
// a space makes the text invalid rather than being skipped.
TEST(UpdaterBase64, DecodesStrictly)
{
    EXPECT_EQ(base64_decode(""), std::vector<std::uint8_t> {});
    EXPECT_EQ(base64_decode("aGk="), bytes_of("hi"));
    EXPECT_EQ(base64_decode("aGV5"), bytes_of("hey"));
    EXPECT_EQ(base64_decode("aA=="), bytes_of("h"));
    for (std::string_view bad : { "aGk", "aG=k", "a===", "aGk=\n", "aG k" })
        EXPECT_FALSE(base64_decode(bad)) << bad;
}

// Only the entry for the platform passed in becomes the package, and the version text is kept as
// written, "v" included. The minimal feed shows that null notes, a missing pub_date and no entry
// for this platform still parse; they leave those members empty instead of failing.
TEST(UpdaterFeed, ReadsTheReleaseForThisPlatform)
{
    auto feed = parse_feed(R"({"version":"v0.2.0","notes":"Faster.\nFixes.","pub_date":"2025-01-31T12:00:00Z",
            "platforms":{"linux-aarch64":{"url":"https://x/a","signature":"A"},
                         "linux-x86_64":{"url":"https://x/b","signature":"B"}}})",
        "linux-x86_64");
    ASSERT_TRUE(feed) << feed.error().message();
    EXPECT_EQ(feed->version_text, "v0.2.0");
    EXPECT_EQ(feed->notes, "Faster.\nFixes.");
    EXPECT_EQ(feed->pub_date, "2025-01-31T12:00:00Z");
    ASSERT_TRUE(feed->package);
    EXPECT_EQ(feed->package->url, "https://x/b");
    EXPECT_EQ(feed->package->signature, "B");

    auto minimal = parse_feed(R"({"version":"0.2.0","notes":null,"platforms":{}})", "linux-x86_64");
    ASSERT_TRUE(minimal) << minimal.error().message();
    EXPECT_FALSE(minimal->notes);
    EXPECT_FALSE(minimal->pub_date);
    EXPECT_FALSE(minimal->package);
}

// Every refusal carries the "update feed is not valid" prefix plus the reason that names the
// field. The last case shows that an empty signature string is reported the same way as a value
// that is not text.
TEST(UpdaterFeed, RefusesMalformedFeeds)
{
    struct Case {
        std::string_view text;
        std::string_view reason;
    };
    const Case cases[] = {
        { "<html>", "expected value" },
        { "[]", "not a JSON object" },
        { R"({"platforms":{}})", "has no `version`" },
        { R"({"version":2,"platforms":{}})", "`version` of the feed is not a text" },
        { R"({"version":"latest","platforms":{}})", "is not a semantic version" },
        { R"({"version":"0.2.0"})", "no `platforms` object" },
        { R"({"version":"0.2.0","notes":5,"platforms":{}})", "`notes` is not a string" },
        { R"({"version":"0.2.0","platforms":{"linux-x86_64":"https://x"}})", "is not an object" },
        { R"({"version":"0.2.0","platforms":{"linux-x86_64":{"signature":"B"}}})", "has no `url`" },
        { R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://x","signature":""}}})",
            "`signature` of platform linux-x86_64 is not a text" },
    };
    for (const Case& c : cases) {
        auto feed = parse_feed(c.text, "linux-x86_64");
        ASSERT_FALSE(feed) << c.text;
        const std::string message = feed.error().message();
        EXPECT_TRUE(message.starts_with("io error: update feed is not valid: ")) << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.text << ": " << message;
    }
}

// The page keys are version, currentVersion, date and body; quotes are escaped, an unset date or
// body is written as null, and url and signature do not appear. A Started event with no length
// writes a null contentLength, and Finished has no data member at all.
TEST(UpdaterJson, WritesThePageForms)
{
    Release release { "0.2.0", "0.1.1", "2025-01-31T12:00:00Z", "Notes \"quoted\"", "https://x", "sig" };
    EXPECT_EQ(release_to_json(release),
        R"({"version":"0.2.0","currentVersion":"0.1.1","date":"2025-01-31T12:00:00Z","body":"Notes \"quoted\""})");
    release.date.reset();
    release.body.reset();
    EXPECT_EQ(release_to_json(release), R"({"version":"0.2.0","currentVersion":"0.1.1","date":null,"body":null})");

    EXPECT_EQ(download_event_to_json(download_event::Started { 1234 }),
        R"({"event":"Started","data":{"contentLength":1234}})");
    EXPECT_EQ(
        download_event_to_json(download_event::Started {}), R"({"event":"Started","data":{"contentLength":null}})");
    EXPECT_EQ(download_event_to_json(download_event::Progress { 16384 }),
        R"({"event":"Progress","data":{"chunkLength":16384}})");
    EXPECT_EQ(download_event_to_json(download_event::Finished {}), R"({"event":"Finished"})");
}

} // namespace
} // namespace reelmint::shell::updater
