#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::shell::updater {

// A semantic version: MAJOR.MINOR.PATCH with an optional pre-release ("-beta.2"); build metadata ("+abc") is
// accepted and ignored, as it plays no part in ordering.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release; // dot-separated identifiers; empty for a release
};

// Reads a version, allowing one leading "v" as release feeds often write it. nullopt when it is not one.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

// Precedence: numbers first, then a pre-release sorts before its release, identifiers compared one by one
// (numeric ones by value and before alphanumeric ones, others by ASCII), a shorter list first when all else ties.
[[nodiscard]] std::strong_ordering compare_versions(const Version& a, const Version& b);

} // namespace reelmint::shell::updater
