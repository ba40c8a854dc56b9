/*
 * Checks a release feed for a newer version and installs it. check_for_update fetches the feed
 * through the download helper, keeps the entry for this platform and returns a Release only when
 * it is newer than the running version, logging the outcome. download_and_install then parses key
 * and signature, downloads the package with events going to the sink, verifies it, and ties the
 * signed trusted comment to the offered release through read_signed_release and
 * check_signed_release before replace_executable swaps the program. Two writers turn a Release and
 * download events into JSON objects.
 */
#include "shell/updater/updater.hpp"

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/version.hpp"
#include "shell/updater/build_settings.hpp"
#include "shell/updater/feed.hpp"
#include "shell/updater/install.hpp"
#include "shell/updater/minisign.hpp"
#include "shell/updater/version.hpp"

#include <fmt/format.h>

namespace reelmint::shell::updater {

// Only feed, key, version and platform come from the build; size limits, CA file and helper keep
// Config's defaults.
Config build_config()
{
    Config config;
    config.feed_url = std::string(kUpdateFeedUrl);
    config.public_key = std::string(kUpdatePublicKey);
    config.current_version = std::string(kAppVersion);
    config.platform = std::string(current_platform());
    return config;
}

namespace {

Result<std::optional<Release>> check_feed(const Config& config)
{
    // Parsed before any download, so a malformed running version fails without network traffic.
    const auto current = parse_version(config.current_version);
    if (!current)
        return Unexpected(
            app_error_from_io("the running version \"" + config.current_version + "\" is not a semantic version"));

    auto text
        = fetch_https(config.feed_url, { "update feed", config.max_feed_bytes, config.ca_file, config.fetch_helper });
    REELMINT_RETURN_IF_ERROR(text);
    auto feed
        = parse_feed(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), config.platform);
    REELMINT_RETURN_IF_ERROR(feed);

    // A feed version that is equal or older means no update, returned as success with no Release.
    if (compare_versions(feed->version, *current) <= 0)
        return std::nullopt;
    // A newer version without a package for this platform is reported as an invalid feed rather
    // than as no update.
    if (!feed->package)
        return Unexpected(app_error_from_io(
            "update feed is not valid: version " + feed->version_text + " has no package for " + config.platform));
    return Release {
        .version = std::move(feed->version_text),
        .current_version = config.current_version,
        .date = std::move(feed->pub_date),
        .body = std::move(feed->notes),
        .url = std::move(feed->package->url),
        .signature = std::move(feed->package->signature),
    };
}

} // namespace

Result<std::optional<Release>> check_for_update(const Config& config)
{
    constexpr std::string_view kTarget = "reelmint_lib::updater";
    auto found = check_feed(config);
    if (!found)
        log::warn(kTarget, "update check failed: {}", found.error().message());
    else if (*found)
        log::info(
            kTarget, "update check: version {} is available (running {})", (*found)->version, config.current_version);
    else
        log::info(kTarget, "update check: {} is the newest version", config.current_version);
    // The result is passed back unchanged; logging is the only thing added here.
    return found;
}

Result<void> download_and_install(
    const Config& config, const Release& release, const std::filesystem::path& target, const DownloadSink& sink)
{
    // Key and signature are read first, so that a broken one fails before any download.
    auto key = parse_public_key(config.public_key);
    REELMINT_RETURN_IF_ERROR(key);
    auto signature = parse_signature(release.signature);
    REELMINT_RETURN_IF_ERROR(signature);

    // The sink receives the transfer's Started, Progress and Finished events.
    auto package = fetch_https(
        release.url, { "update package", config.max_package_bytes, config.ca_file, config.fetch_helper }, &sink);
    REELMINT_RETURN_IF_ERROR(package);
    // Nothing from the package or its trusted comment is used before this check passes.
    if (auto verified = verify_signature(*key, *signature, *package); !verified)
        return verified;
    // Only now is the trusted comment known to be the signer's.
    auto signed_release = read_signed_release(signature->trusted_comment);
    REELMINT_RETURN_IF_ERROR(signed_release);
    // The signature proves only who signed; this ties the signed version and file name to the
    // release on offer, so a package signed for another version or file is refused.
    if (auto allowed = check_signed_release(*signed_release, release, config.current_version); !allowed)
        return allowed;
    // Reached only after every check has passed; on failure the old program stays in place, as
    // replace_executable promises.
    auto replaced = replace_executable(target, *package);
    if (replaced)
        log::info("reelmint_lib::updater", "update {} installed at {}", release.version, target.string());
    return replaced;
}

namespace {

AppError refused(std::string why)
{
    return app_error_from_io("update refused: " + why);
}

// The last path segment of a URL, without query or fragment.
std::string_view last_segment(std::string_view url)
{
    // For example "a/b/pkg.tar?x#y" loses "?x#y" and yields "pkg.tar"; a text with no slash is
    // returned whole.
    url = url.substr(0, url.find_first_of("?#"));
    const std::size_t slash = url.rfind('/');
    return slash == std::string_view::npos ? url : url.substr(slash + 1);
}

} // namespace

Result<SignedRelease> read_signed_release(std::string_view trusted_comment)
{
    std::optional<std::string> version;
    std::optional<std::string> file;
    while (!trusted_comment.empty()) {
        // Fields are split at each space or tab; runs of separators give empty fields, which match
        // nothing and are skipped, as are fields with any other prefix.
        const std::size_t end = trusted_comment.find_first_of(" \t");
        const std::string_view field = trusted_comment.substr(0, end);
        trusted_comment = end == std::string_view::npos ? std::string_view() : trusted_comment.substr(end + 1);
        if (field.starts_with("version:")) {
            // A second version field is refused, so a comment cannot name two versions and have
            // one of them win.
            if (version)
                return Unexpected(refused("the signature names more than one version"));
            // 8 is the length of "version:", as 5 below is that of "file:"; "version:2.0.0
            // file:pkg.bin" gives "2.0.0" and "pkg.bin".
            version = std::string(field.substr(8));
        } else if (field.starts_with("file:")) {
            if (file)
                return Unexpected(refused("the signature names more than one file"));
            file = std::string(field.substr(5));
        }
    }
    if (!version || !parse_version(*version))
        return Unexpected(refused("the signature does not name the package's version"));
    if (!file || file->empty())
        return Unexpected(refused("the signature does not name the package's file"));
    return SignedRelease { std::move(*version), std::move(*file) };
}

Result<void> check_signed_release(
    const SignedRelease& signed_release, const Release& release, std::string_view current_version)
{
    const auto signed_version = parse_version(signed_release.version);
    const auto running = parse_version(current_version);
    const auto offered = parse_version(release.version);
    if (!signed_version || !running || !offered)
        return Unexpected(refused("a version is not a semantic version"));
    // The signed version must be strictly newer than the running one, so a genuinely signed older
    // package cannot be installed as a downgrade.
    if (compare_versions(*signed_version, *running) <= 0)
        return Unexpected(refused(fmt::format("the package is signed as version {}, which is not newer than the "
                                              "running {}",
            signed_release.version, current_version)));
    // Compared with compare_versions rather than as text.
    if (compare_versions(*signed_version, *offered) != 0)
        return Unexpected(refused(fmt::format(
            "the package is signed as version {} but offered as {}", signed_release.version, release.version)));
    // The file name must equal the URL's last segment exactly as text, so any difference, case
    // included, refuses the package.
    if (signed_release.file != last_segment(release.url))
        return Unexpected(refused(fmt::format(
            "the package is signed as file {} but served as {}", signed_release.file, last_segment(release.url))));
    return {};
}

std::string release_to_json(const Release& release)
{
    json::Writer w;
    w.begin_object();
    w.key("version").string(release.version);
    w.key("currentVersion").string(release.current_version);
    w.key("date");
    // An absent date or body is written as null rather than left out, so the object always has all
    // four keys.
    release.date ? w.string(*release.date) : w.null();
    w.key("body");
    release.body ? w.string(*release.body) : w.null();
    w.end_object();
    return w.take();
}

std::string download_event_to_json(const DownloadEvent& event)
{
    json::Writer w;
    w.begin_object();
    // Shapes written: {"event":"Started","data":{"contentLength":n or null}},
    // {"event":"Progress","data":{"chunkLength":n}}, and {"event":"Finished"} with no data.
    if (const auto* started = std::get_if<download_event::Started>(&event)) {
        w.key("event").string("Started");
        w.key("data").begin_object().key("contentLength");
        started->content_length ? w.u64(*started->content_length) : w.null();
        w.end_object();
    } else if (const auto* progress = std::get_if<download_event::Progress>(&event)) {
        w.key("event").string("Progress");
        w.key("data").begin_object().key("chunkLength").u64(progress->chunk_length).end_object();
    } else {
        w.key("event").string("Finished");
    }
    w.end_object();
    return w.take();
}

} // namespace reelmint::shell::updater
