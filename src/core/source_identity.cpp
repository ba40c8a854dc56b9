/*
 * Records what a source file is and checks it later, storing the record as JSON. source_identity
 * resolves every link with realpath and stats the result for device, inode, size and nanosecond
 * modification time. check_source_unchanged compares a fresh identity with a stored one.
 * write_source_identity and read_source_identity carry it to and from the database text.
 */
#include "core/source_identity.hpp"

#include "core/json.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <array>
#include <climits>
#include <cstdlib>

namespace reelmint {

std::optional<SourceIdentity> source_identity(std::string_view path)
{
    const std::string text(path);
    // realpath writes at most PATH_MAX bytes into a caller's buffer, hence an array of exactly
    // that size.
    std::array<char, PATH_MAX> resolved {};
    if (::realpath(text.c_str(), resolved.data()) == nullptr)
        return std::nullopt;
    struct stat st { };
    if (::stat(resolved.data(), &st) != 0)
        return std::nullopt;
    return SourceIdentity {
        .resolved_path = resolved.data(),
        .device = static_cast<std::uint64_t>(st.st_dev),
        .inode = static_cast<std::uint64_t>(st.st_ino),
        .size_bytes = static_cast<std::uint64_t>(st.st_size),
        .modified_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
    };
}

Result<void> check_source_unchanged(std::string_view path, const std::optional<SourceIdentity>& recorded)
{
    if (!recorded)
        return {};
    const auto now = source_identity(path);
    // A file that is gone is no other file: whatever reads it fails as it always has, with the tool's own words.
    if (now && *now != *recorded)
        return Unexpected(err::Io { fmt::format("{} has changed since it was added (another file or other content "
                                                "is there now): remove it from the list and add it again to use what "
                                                "it holds now",
            path) });
    return {};
}

std::string write_source_identity(const SourceIdentity& identity)
{
    json::Writer w;
    w.begin_object();
    w.key("resolvedPath").string(identity.resolved_path);
    w.key("device").u64(identity.device);
    w.key("inode").u64(identity.inode);
    w.key("sizeBytes").u64(identity.size_bytes);
    w.key("modifiedNs").i64(identity.modified_ns);
    w.end_object();
    return w.take();
}

std::expected<SourceIdentity, std::string> read_source_identity(std::string_view text)
{
    auto value = json::parse(text);
    if (!value)
        return std::unexpected(value.error());
    // Only a member held as std::uint64_t counts; any other kind of value is treated as missing.
    const auto unsigned_member = [&](std::string_view key) -> std::optional<std::uint64_t> {
        const json::Value* member = value->find(key);
        if (member == nullptr)
            return std::nullopt;
        if (const auto* u = std::get_if<std::uint64_t>(&member->data()))
            return *u;
        return std::nullopt;
    };
    const json::Value* path = value->find("resolvedPath");
    const json::Value* modified = value->find("modifiedNs");
    const auto device = unsigned_member("device");
    const auto inode = unsigned_member("inode");
    const auto size = unsigned_member("sizeBytes");
    if (path == nullptr || path->as_string() == nullptr || modified == nullptr || !device || !inode || !size)
        return std::unexpected(std::string("source identity is incomplete"));
    std::int64_t modified_ns = 0;
    // modifiedNs may come back from the parser as either kind of integer. An unsigned value above
    // INT64_MAX cannot fit in the field and is refused, as is any other kind.
    if (const auto* u = std::get_if<std::uint64_t>(&modified->data()); u != nullptr && *u <= INT64_MAX)
        modified_ns = static_cast<std::int64_t>(*u);
    else if (const auto* i = std::get_if<std::int64_t>(&modified->data()))
        modified_ns = *i;
    else
        return std::unexpected(std::string("source identity has no modification time"));
    return SourceIdentity { *path->as_string(), *device, *inode, *size, modified_ns };
}

} // namespace reelmint
