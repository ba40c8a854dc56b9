/*
 * Turns the release feed's JSON text into a Feed: a required `version` that must parse as a
 * semantic version, optional `notes` and `pub_date`, and the package for one platform key. Two
 * helpers read single members and turn each bad one into an error, so every failure carries the
 * same "update feed is not valid" prefix. A feed without an entry for the asked platform still
 * parses, with no package, but an entry that is present must be an object with a non-empty `url`
 * and `signature`.
 */
#include "shell/updater/feed.hpp"

#include "core/json.hpp"

namespace reelmint::shell::updater {

namespace {

// Every parse failure goes through here, so all messages share one prefix and the I/O error kind.
AppError feed_error(std::string why)
{
    return app_error_from_io("update feed is not valid: " + why);
}

// An optional text member: absent and null both mean none.
Result<std::optional<std::string>> optional_text(const json::Value& object, std::string_view key)
{
    const json::Value* v = object.find(key);
    if (v == nullptr || v->is_null())
        return std::nullopt;
    if (const std::string* s = v->as_string())
        return *s;
    return Unexpected(feed_error("`" + std::string(key) + "` is not a string"));
}

// Absent, non-string and empty values all fail; `where` names the enclosing object, giving
// messages like "platform linux-x86_64 has no `url`".
Result<std::string> required_text(const json::Value& object, std::string_view key, std::string_view where)
{
    const json::Value* v = object.find(key);
    if (v == nullptr)
        return Unexpected(feed_error(std::string(where) + " has no `" + std::string(key) + "`"));
    if (const std::string* s = v->as_string(); s != nullptr && !s->empty())
        return *s;
    return Unexpected(feed_error("`" + std::string(key) + "` of " + std::string(where) + " is not a text"));
}

} // namespace

Result<Feed> parse_feed(std::string_view text, std::string_view platform)
{
    // With repeated keys the last one is read: {"version":"1.0.0","version":"2.0.0"} yields 2.0.0.
    auto root = json::parse(text, json::DuplicateKeys::LastWins);
    if (!root)
        return Unexpected(feed_error(root.error()));
    if (root->as_object() == nullptr)
        return Unexpected(feed_error("it is not a JSON object"));

    Feed feed;
    auto version_text = required_text(*root, "version", "the feed");
    REELMINT_RETURN_IF_ERROR(version_text);
    auto version = parse_version(*version_text);
    if (!version)
        return Unexpected(feed_error("`version` \"" + *version_text + "\" is not a semantic version"));
    // The version is kept both as written and as parsed.
    feed.version_text = std::move(*version_text);
    feed.version = std::move(*version);

    auto notes = optional_text(*root, "notes");
    REELMINT_RETURN_IF_ERROR(notes);
    feed.notes = std::move(*notes);
    auto pub_date = optional_text(*root, "pub_date");
    REELMINT_RETURN_IF_ERROR(pub_date);
    feed.pub_date = std::move(*pub_date);

    // `platforms` must be an object even when it has no entry for this platform.
    const json::Value* platforms = root->find("platforms");
    if (platforms == nullptr || platforms->as_object() == nullptr)
        return Unexpected(feed_error("it has no `platforms` object"));
    // A missing key is not an error: feed.package stays empty, meaning the release has nothing for
    // this build.
    if (const json::Value* entry = platforms->find(platform)) {
        const std::string where = "platform " + std::string(platform);
        if (entry->as_object() == nullptr)
            return Unexpected(feed_error(where + " is not an object"));
        auto url = required_text(*entry, "url", where);
        REELMINT_RETURN_IF_ERROR(url);
        auto signature = required_text(*entry, "signature", where);
        REELMINT_RETURN_IF_ERROR(signature);
        feed.package = PlatformPackage { std::move(*url), std::move(*signature) };
    }
    return feed;
}

// Chosen at compile time from the target architecture; any other architecture does not build.
std::string_view current_platform()
{
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
#error "no update platform key for this architecture"
#endif
}

} // namespace reelmint::shell::updater
