#pragma once

// Minisign signatures over update packages, checked with Ed25519.

#include "core/error.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::shell::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id {};
    std::array<std::uint8_t, 32> key {};
};

struct Signature {
    std::array<char, 2> algorithm {}; // "ED": Ed25519 over the BLAKE2b-512 hash of the file
    KeyId key_id {};
    std::array<std::uint8_t, 64> signature {};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature {}; // over signature || trusted comment
};

// Strict standard base64 (padding required, no whitespace); nullopt when the text is not that.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// A configured public key: the base64 of a minisign public-key file (how the build setting holds it), the file's
// text itself, or its bare key line.
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view configured);

// A signature as a release feed carries it: the base64 of the .minisig file text, or that text itself.
[[nodiscard]] Result<Signature> parse_signature(std::string_view feed_signature);

// Succeeds only when the signature was made by `key` over exactly `data`, and its trusted comment is the one that
// key signed. Only the prehashed form is accepted: it is what current minisign writes, and the legacy form would
// sign the whole file rather than a hash of it.
[[nodiscard]] Result<void> verify_signature(
    const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

} // namespace reelmint::shell::updater
