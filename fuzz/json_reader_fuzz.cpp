// Feeds arbitrary bytes to the JSON reader in both duplicate-key modes. Whatever parses must come back
// unchanged from its own compact text; anything else (a crash, a hang, a sanitizer report) is a finding.

#include "core/json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void check_round_trip(std::string_view text, reelmint::json::DuplicateKeys dup)
{
    const auto parsed = reelmint::json::parse(text, dup);
    if (!parsed) {
        // Every failure says where it happened.
        if (parsed.error().find(" at line ") == std::string::npos) {
            std::fprintf(stderr, "failure without position: %s\n", parsed.error().c_str());
            std::abort();
        }
        return;
    }
    const std::string written = reelmint::json::to_string(*parsed);
    const auto again = reelmint::json::parse(written, dup);
    if (!again) {
        std::fprintf(stderr, "written text does not parse: %s\n%s\n", again.error().c_str(), written.c_str());
        std::abort();
    }
    if (!(*again == *parsed) || reelmint::json::to_string(*again) != written) {
        std::fprintf(stderr, "round trip changed the value:\n%s\n", written.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_round_trip(text, reelmint::json::DuplicateKeys::Keep);
    check_round_trip(text, reelmint::json::DuplicateKeys::LastWins);
    return 0;
}
