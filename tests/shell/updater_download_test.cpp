// The updater against a release host on 127.0.0.1 over TLS: checks, downloads, signature checks and installs.

#include "shell/updater/updater.hpp"
#include "shell/updater_support.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace reelmint::shell::updater {
namespace {

namespace fs = std::filesystem;
using test::MinisignKey;
using test::Route;
using test::SignOptions;
using test::TlsServer;

// Drives check_for_update and download_and_install end to end against a TlsServer on loopback,
// with feeds and packages signed by a throwaway MinisignKey. Each test gets a fresh folder named
// after the process id and the test, with kOldProgram written there as the running program. The
// Config points at the server's feed and certificate, and an inotify watch is kept on the install
// folder. install() drains that watch, checks, then downloads while collecting DownloadEvents, so
// expect_untouched can show that a refused update wrote nothing into the folder. Server hit counts
// show which refusals happen before any request is made.
const std::string kOldProgram = "#!/bin/sh\necho old program\n";

// Reads raw bytes in binary mode, so the content comparisons are exact down to the last newline.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Collects the names into a set so the comparison ignores directory order; tests use it to show
// that no temporary or leftover file remains beside the program.
std::set<std::string> names_in(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Every change made inside one folder (a file created, written, renamed or removed), read from inotify.
class FolderWatch {
public:
    // The descriptor is non-blocking so changes() can drain the queue without waiting. IN_ATTRIB
    // makes a permission change alone count, and IN_MOVED_TO catches a file renamed into the
    // folder.
    explicit FolderWatch(const fs::path& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(::inotify_add_watch(m_fd, folder.c_str(),
                      IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE),
            0);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch() { ::close(m_fd); }

    // The names changed since the last call.
    std::vector<std::string> changes()
    {
        std::vector<std::string> names;
        alignas(inotify_event) char buf[4096];
        ssize_t n = 0;
        // Keeps reading until read stops returning data (an empty queue on the non-blocking
        // descriptor), so every event queued since the last call is collected.
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
                // Events about the watched folder itself carry no name; they are recorded as an
                // empty string so they still count as a change.
                names.emplace_back(event->len > 0 ? event->name : "");
                // len includes the name's padding, so adding it to the fixed header size lands
                // exactly on the next event in the buffer.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return names;
    }

private:
    int m_fd = -1;
};

// Builds a feed with a single linux-x86_64 entry. The fixed notes and pub_date reappear as body
// and date in release_to_json's output.
std::string feed_json(std::string_view version, const std::string& url, const std::string& signature)
{
    return R"({"version":")" + std::string(version)
        + R"(","notes":"Faster previews.","pub_date":"2025-02-01T09:30:00Z",)"
        + R"("platforms":{"linux-x86_64":{"url":")" + url + R"(","signature":")" + signature + R"("}}})";
}

// A release host, a signing key, and an install folder holding the "running" program.
class UpdaterDownload : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The pid and test name keep parallel runs apart, and remove_all clears anything left by
        // an earlier run under the same name.
        m_root = fs::temp_directory_path()
            / ("reelmint-updater-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "install");
        // A proxy set for the machine must not carry the loopback host's traffic elsewhere.
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
        // The server writes its certificate into m_root, so the folder must already exist at this
        // point.
        m_server = std::make_unique<TlsServer>(m_root);
        m_target = m_root / "install" / "reelmint";
        std::ofstream(m_target, std::ios::binary) << kOldProgram;
        // Sets 0750 (owner_all 0700 plus group read and exec 0050), so the 0755 seen after an
        // install must come from the installer and not from the old file.
        fs::permissions(m_target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

        m_config.feed_url = m_server->url("/latest.json");
        m_config.public_key = m_key.public_key_setting();
        // 0.1.1 is the baseline that every "newer" decision in these tests is measured against.
        m_config.current_version = "0.1.1";
        m_config.platform = "linux-x86_64";
        m_config.ca_file = m_server->ca_file();
        m_config.fetch_helper = REELMINT_TEST_FETCH_HELPER;
        // The watch starts only after the setup writes, so those writes are never reported as
        // changes.
        m_watch = std::make_unique<FolderWatch>(m_root / "install");
    }
    void TearDown() override
    {
        // Destroying the server joins its thread before the folder holding its certificate is
        // removed.
        m_server.reset();
        fs::remove_all(m_root);
    }

    // Publishes `package` as version 0.2.0 with the given signature (the honest one by default).
    void publish(
        const std::string& package, std::optional<std::string> signature = std::nullopt, Route route = Route::ok({}))
    {
        // The default signature covers the served package, so a test that passes its own signature
        // can sign different bytes than the ones served.
        const auto bytes = test::bytes_of(package);
        // Overwrites the route's body so that any kind of route, including without_length, serves
        // the package.
        route.body = package;
        m_server->set("/reelmint-0.2.0", route);
        m_server->set("/latest.json",
            Route::ok(
                feed_json("0.2.0", m_server->url("/reelmint-0.2.0"), signature.value_or(m_key.feed_signature(bytes)))));
    }

    Result<std::optional<Release>> check() { return check_for_update(m_config); }

    // Drains the watch first so expect_untouched sees only what this install did.
    Result<void> install()
    {
        (void)m_watch->changes();
        auto release = check();
        if (!release)
            return Unexpected(release.error());
        // Records the failure and then returns an error instead of dereferencing an empty
        // optional.
        EXPECT_TRUE(*release);
        if (!*release)
            return Unexpected(app_error_from_io("no release"));
        return download_and_install(
            m_config, **release, m_target, [this](const DownloadEvent& e) { m_events.push_back(e); });
    }

    // The install folder exactly as before: nothing was written there, not even for a moment.
    void expect_untouched()
    {
        // Any event at all since install() drained the watch fails the test, including a
        // short-lived temporary file.
        EXPECT_EQ(m_watch->changes(), std::vector<std::string> {});
        EXPECT_EQ(read_file(m_target), kOldProgram);
        EXPECT_EQ(names_in(m_root / "install"), std::set<std::string> { "reelmint" });
    }

    // Adds up the Progress chunk lengths; this equals the package size only if every byte was
    // reported exactly once.
    std::uint64_t downloaded() const
    {
        std::uint64_t sum = 0;
        for (const auto& e : m_events) {
            if (const auto* p = std::get_if<download_event::Progress>(&e))
                sum += p->chunk_length;
        }
        return sum;
    }

    fs::path m_root;
    fs::path m_target;
    MinisignKey m_key;
    std::unique_ptr<TlsServer> m_server;
    Config m_config;
    std::vector<DownloadEvent> m_events;
    std::unique_ptr<FolderWatch> m_watch;
};

// Prerelease ordering: 0.1.2-beta.1 is newer than 0.1.1, but 0.1.1-rc.1 ranks below 0.1.1 and so
// is no update.
TEST_F(UpdaterDownload, FindsOnlyNewerReleases)
{
    struct Case {
        std::string_view feed_version;
        bool available;
    };
    const Case cases[] = {
        { "0.2.0", true },
        { "0.1.2-beta.1", true },
        { "0.1.1", false },
        { "0.1.1-rc.1", false },
        { "0.1.0", false },
    };
    // The signature covers unrelated bytes; a check reads only the feed, so the signature is never
    // verified here.
    const std::string signature = m_key.feed_signature(test::bytes_of("x"));
    for (const Case& c : cases) {
        m_server->set("/latest.json", Route::ok(feed_json(c.feed_version, m_server->url("/pkg"), signature)));
        auto release = check();
        ASSERT_TRUE(release) << c.feed_version << ": " << release.error().message();
        ASSERT_EQ(release->has_value(), c.available) << c.feed_version;
        if (c.available) {
            EXPECT_EQ((*release)->version, c.feed_version);
            // The JSON maps notes to body and pub_date to date, and adds the running version as
            // currentVersion.
            EXPECT_EQ(release_to_json(**release),
                R"({"version":")" + std::string(c.feed_version)
                    + R"(","currentVersion":"0.1.1","date":"2025-02-01T09:30:00Z","body":"Faster previews."})");
        }
    }
    // Not newer: a release that has nothing for this platform is simply not an update.
    m_server->set("/latest.json", Route::ok(R"({"version":"0.1.1","platforms":{}})"));
    auto same = check();
    ASSERT_TRUE(same) << same.error().message();
    EXPECT_FALSE(*same);
    // Newer but without a package for us: the feed is broken, and says so.
    m_server->set("/latest.json",
        Route::ok(R"({"version":"0.3.0","platforms":{"linux-aarch64":{"url":"https://x","signature":"A"}}})"));
    // 0.3.0 is newer but offers only linux-aarch64, so the check fails instead of reporting no
    // update.
    auto missing = check();
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("no package for linux-x86_64"), std::string::npos);
}

// 300 KiB is served in 16 KiB writes (307200 / 16384 rounds up to 19), so the download should
// report progress more than once.
TEST_F(UpdaterDownload, InstallsACorrectlySignedPackage)
{
    // Large enough to arrive in several chunks.
    std::string package = "#!/bin/sh\necho new program\n#";
    package += std::string(300 * 1024, 'x');
    publish(package);

    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(read_file(m_target), package);
    EXPECT_EQ(names_in(m_root / "install"), std::set<std::string> { "reelmint" });
    // The same watch must see this install; otherwise its silence in the refusal tests would prove
    // nothing.
    EXPECT_FALSE(m_watch->changes().empty()) << "the watch that finds refused installs wrote nothing sees this one";
    struct stat st { };
    ASSERT_EQ(::stat(m_target.c_str(), &st), 0);
    // The mode becomes 0755 even though the old file was 0750.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // At least Started, one Progress and Finished.
    ASSERT_GE(m_events.size(), 3u);
    EXPECT_EQ(m_events.front(), DownloadEvent(download_event::Started { package.size() }));
    EXPECT_EQ(m_events.back(), DownloadEvent(download_event::Finished {}));
    EXPECT_EQ(downloaded(), package.size());
    EXPECT_GT(m_events.size(), 3u) << "one chunk only: progress would jump from 0 to 100";
}

// Without Content-Length the body ends when the connection closes, and Started reports an unknown
// size.
TEST_F(UpdaterDownload, InstallsWhenTheServerSendsNoLength)
{
    const std::string package = "#!/bin/sh\necho new program without a length\n";
    publish(package, std::nullopt, Route::without_length());
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(read_file(m_target), package);
    ASSERT_FALSE(m_events.empty());
    EXPECT_EQ(m_events.front(), DownloadEvent(download_event::Started { std::nullopt }));
    EXPECT_EQ(downloaded(), package.size());
}

TEST_F(UpdaterDownload, RefusesBadPackagesBeforeWritingAnything)
{
    const std::string package = "#!/bin/sh\necho new program\n";
    const auto bytes = test::bytes_of(package);
    // A second key has its own random id, so the updater sees a signature from a different key.
    const MinisignKey stranger;
    SignOptions flipped;
    // Flips a bit of the signature after signing, so the id matches but the Ed25519 check fails.
    flipped.flip_signature_bit = true;
    SignOptions stolen_id;
    // The stranger signs but writes our key id, so the id check passes and only the signature
    // check can reject it.
    stolen_id.key_id = m_key.key_id();
    struct Case {
        const char* name;
        std::string served;
        std::string signature;
        std::string_view reason;
    };
    const Case cases[] = {
        { "tampered package", "#!/bin/sh\necho evil program\n", m_key.feed_signature(bytes), "does not match" },
        { "truncated package", package.substr(0, 10), m_key.feed_signature(bytes), "does not match" },
        { "bad signature", package, m_key.feed_signature(bytes, flipped), "does not match" },
        { "wrong key id", package, stranger.feed_signature(bytes), "different key" },
        { "stranger's key under our id", package, stranger.feed_signature(bytes, stolen_id), "does not match" },
    };
    for (const Case& c : cases) {
        publish(c.served, c.signature);
        // Clears the events so each case's events are not mixed with the previous case's.
        m_events.clear();
        auto installed = install();
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().message().find(c.reason), std::string::npos)
            << c.name << ": " << installed.error().message();
        expect_untouched();
    }
    // Each case was downloaded exactly once before being refused: 5 cases give 5 hits. The
    // signature is judged on the downloaded bytes, and the refusal still writes nothing.
    EXPECT_EQ(m_server->hits("/reelmint-0.2.0"), static_cast<int>(std::size(cases)));
}

// The signature over the package is valid in every case; only the trusted comment's version and
// file fields decide whether it matches the feed's offer.
TEST_F(UpdaterDownload, InstallsOnlyWhatTheSignatureNamesAsTheNewerOfferedPackage)
{
    // Validly signed packages whose signed facts do not make them this update; the feed offers 0.2.0 at
    // /reelmint-0.2.0 over the running 0.1.1 each time.
    const std::string package = "#!/bin/sh\necho some release\n";
    const auto bytes = test::bytes_of(package);
    struct Case {
        std::string comment;
        std::string_view reason;
    };
    const Case cases[] = {
        { "timestamp:1700000000\tfile:reelmint-0.2.0\tversion:0.1.0", "not newer than the running 0.1.1" },
        { "timestamp:1700000000\tfile:reelmint-0.2.0\tversion:0.1.1", "not newer than the running 0.1.1" },
        { "timestamp:1700000000\tfile:reelmint-0.2.0\tversion:0.3.0", "offered as 0.2.0" },
        { "version:0.2.0 file:reelmint-0.1.0", "served as reelmint-0.2.0" },
        { "timestamp:1700000000\tfile:reelmint-0.2.0", "does not name the package's version" },
        { "timestamp:1700000000\tversion:0.2.0", "does not name the package's file" },
        { "version:0.2.0 version:0.1.0 file:reelmint-0.2.0", "more than one version" },
    };
    for (const Case& c : cases) {
        SignOptions options;
        options.trusted_comment = c.comment;
        // The trusted comment is covered by the global signature, so these facts cannot be changed
        // without the key.
        publish(package, m_key.feed_signature(bytes, options));
        auto installed = install();
        ASSERT_FALSE(installed) << c.comment;
        EXPECT_NE(installed.error().message().find(c.reason), std::string::npos)
            << c.comment << ": " << installed.error().message();
        expect_untouched();
    }
    // The same package signed as what it is installs, fields in any order and separated by spaces.
    SignOptions honest;
    // Space-separated and in a different order from the default tab-separated comment.
    honest.trusted_comment = "version:0.2.0 file:reelmint-0.2.0 timestamp:1700000000";
    publish(package, m_key.feed_signature(bytes, honest));
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(read_file(m_target), package);
}

TEST_F(UpdaterDownload, AnUnreadableSignatureFailsBeforeTheDownload)
{
    // Base64 of text that has none of the signature lines, so it fails while parsing.
    publish("#!/bin/sh\n", test::base64("untrusted comment: nothing else\n"));
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message().find("not a minisign signature file"), std::string::npos)
        << installed.error().message();
    // Zero hits and no events show the signature was rejected before any download started.
    EXPECT_EQ(m_server->hits("/reelmint-0.2.0"), 0);
    EXPECT_TRUE(m_events.empty());
    expect_untouched();
}

TEST_F(UpdaterDownload, DownloadFailuresLeaveTheProgramAlone)
{
    const std::string package = "#!/bin/sh\necho new program\n";
    struct Case {
        const char* name;
        Route route;
        std::uint64_t max_bytes;
        std::string_view reason;
    };
    const Case cases[] = {
        { "missing package", Route::failing(404), 1024, "the server answered HTTP 404" },
        { "server failure", Route::failing(500), 1024, "the server answered HTTP 500" },
        { "too large, length given", Route::ok({}), 8, "larger than the allowed 8 bytes" },
        { "too large, no length", Route::without_length(), 8, "larger than the allowed 8 bytes" },
        { "redirect to http", Route::redirect("http://127.0.0.1:1/reelmint"), 1024, "redirected away from https" },
    };
    for (const Case& c : cases) {
        // The 27-byte package is larger than the 8-byte limit, whether or not the server announces
        // its length.
        m_config.max_package_bytes = c.max_bytes;
        publish(package, std::nullopt, c.route);
        // publish replaced the route's body with the package. Setting the route again restores it,
        // so error and redirect answers keep their own body.
        if (c.route.status != 200)
            m_server->set("/reelmint-0.2.0", c.route);
        auto installed = install();
        ASSERT_FALSE(installed) << c.name;
        EXPECT_NE(installed.error().message().find(c.reason), std::string::npos)
            << c.name << ": " << installed.error().message();
        expect_untouched();
    }
}

// A redirect to another https address on the same server is followed, and the moved package
// installs.
TEST_F(UpdaterDownload, RedirectsWithinHttpsAreFollowed)
{
    const std::string package = "#!/bin/sh\necho moved program\n";
    publish(package);
    m_server->set("/moved", Route::ok(package));
    m_server->set("/reelmint-0.2.0", Route::redirect(m_server->url("/moved")));
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().message();
    EXPECT_EQ(read_file(m_target), package);
}

TEST_F(UpdaterDownload, CheckFailuresAreReported)
{
    struct Case {
        const char* name;
        std::string feed_url;
        std::optional<fs::path> ca_file;
        std::string_view reason;
        // By default each case uses the helper path given by the build.
        std::optional<fs::path> helper = REELMINT_TEST_FETCH_HELPER;
    };
    const Case cases[] = {
        // The downloads run in the helper shipped with the program: without it the check fails and says so.
        { "helper not shipped", m_server->url("/latest.json"), m_server->ca_file(),
            "the download helper reelmint-fetch is missing", std::nullopt },
        { "helper not startable", m_server->url("/latest.json"), m_server->ca_file(), "could not start a download",
            m_root / "reelmint-fetch" },
        { "unreachable feed", "https://127.0.0.1:" + std::to_string(test::closed_port()) + "/latest.json",
            m_server->ca_file(), "could not download the update feed" },
        { "plain http feed", "http://127.0.0.1:" + std::to_string(m_server->port()) + "/latest.json",
            m_server->ca_file(), "the update feed must be an https address" },
        // Without our test certificate among the trust anchors the host is not trusted: nothing turns
        // verification off.
        { "untrusted certificate", m_server->url("/latest.json"), std::nullopt, "SSL certificate problem" },
        { "missing feed", m_server->url("/nothing.json"), m_server->ca_file(), "HTTP 404" },
    };
    // A valid feed exists at /latest.json, but no case may reach it: each fails before a request
    // for that path completes.
    m_server->set("/latest.json", Route::ok(feed_json("0.2.0", m_server->url("/p"), "x")));
    for (const Case& c : cases) {
        m_config.feed_url = c.feed_url;
        m_config.ca_file = c.ca_file;
        m_config.fetch_helper = c.helper;
        auto release = check();
        ASSERT_FALSE(release) << c.name;
        EXPECT_NE(release.error().message().find(c.reason), std::string::npos)
            << c.name << ": " << release.error().message();
    }
    // A failed TLS handshake is never counted as a hit, so even the untrusted-certificate case
    // leaves this at zero.
    EXPECT_EQ(m_server->hits("/latest.json"), 0) << "no attempt got as far as asking for the feed";
}

TEST_F(UpdaterDownload, APlainHttpPackageIsRefused)
{
    const std::string package = "#!/bin/sh\n";
    // The package URL uses plain http on the TLS port.
    m_server->set("/latest.json",
        Route::ok(feed_json("0.2.0", "http://127.0.0.1:" + std::to_string(m_server->port()) + "/reelmint-0.2.0",
            m_key.feed_signature(test::bytes_of(package)))));
    m_server->set("/reelmint-0.2.0", Route::ok(package));
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message().find("the update package must be an https address"), std::string::npos)
        << installed.error().message();
    // Refused from the URL alone, before any request.
    EXPECT_EQ(m_server->hits("/reelmint-0.2.0"), 0);
    expect_untouched();
}

TEST_F(UpdaterDownload, AnUnwritableFolderLeavesNothingBehind)
{
    publish("#!/bin/sh\necho new program\n");
    // The target's parent folder does not exist; the installer must fail without creating it.
    m_target = m_root / "missing-folder" / "reelmint";
    auto installed = install();
    ASSERT_FALSE(installed);
    EXPECT_NE(installed.error().message().find("could not install the update"), std::string::npos)
        << installed.error().message();
    EXPECT_FALSE(fs::exists(m_root / "missing-folder"));
}

} // namespace
} // namespace reelmint::shell::updater
