/*
 * Reads minisign public keys and signatures from text and checks a package against them with
 * OpenSSL. Keys and signatures may come as the file text itself or as base64 of it; file_text
 * tells the two apart by the untrusted-comment prefix, and lines_of splits the text. A decoded key
 * is 42 bytes: two algorithm bytes, an 8-byte key id, then the 32-byte key; a signature line is 74
 * bytes, with a 64-byte signature in place of the key. verify_signature rejects on algorithm and
 * key id before any cryptography, then checks the BLAKE2b-512 hash of the data and, last, the
 * signature over the trusted comment.
 */
#include "shell/updater/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>

namespace reelmint::shell::updater {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

AppError key_error(std::string why)
{
    return app_error_from_io("update public key is not valid: " + why);
}
AppError signature_error(std::string why)
{
    return app_error_from_io("update signature is not valid: " + why);
}

// Maps one character of the standard base64 alphabet to its 6-bit value; -1 marks anything else,
// '=' and whitespace included.
int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Lines of a minisign file; a trailing "\r" is dropped so files written on any system read the same.
std::vector<std::string_view> lines_of(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    // Only trailing empty lines are dropped, so a final newline adds no line; an empty line in the
    // middle stays and changes the line count the callers check.
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// The text of a file given either as itself (it starts with its comment line) or as base64 of it.
std::optional<std::string> file_text(std::string_view given)
{
    // Text that begins with the comment line is taken as it is; anything else must decode as
    // strict base64.
    if (given.starts_with(kUntrustedPrefix))
        return std::string(given);
    auto decoded = base64_decode(given);
    if (!decoded)
        return std::nullopt;
    return std::string(decoded->begin(), decoded->end());
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
};

// Builds a raw Ed25519 key from the 32 bytes and verifies in one call; any setup failure counts as
// a mismatch, so true means only a valid signature.
bool ed25519_verify(
    const PublicKey& key, std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t> message)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    // Each 4 characters give 3 bytes, less the padding at the end: 8 characters ending in "=="
    // give 6 - 2 = 4 bytes. An empty text passes this check and decodes to an empty vector.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::size_t padding = 0;
    if (text.ends_with("=="))
        padding = 2;
    else if (text.ends_with('='))
        padding = 1;
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int value = 0;
            // Only the final group may hold '=', and only in its last one or two places; an '='
            // anywhere else fails base64_value.
            if (last && j >= 4 - padding)
                value = 0; // a padding '='
            else if (value = base64_value(c); value < 0)
                return std::nullopt;
            // Four 6-bit values fill the low 24 bits, which are then emitted high byte first.
            group = (group << 6) | static_cast<std::uint32_t>(value);
        }
        out.push_back(static_cast<std::uint8_t>(group >> 16));
        out.push_back(static_cast<std::uint8_t>(group >> 8));
        out.push_back(static_cast<std::uint8_t>(group));
    }
    out.resize(out.size() - padding);
    return out;
}

Result<PublicKey> parse_public_key(std::string_view configured)
{
    auto decoded = base64_decode(configured);
    // A decode of exactly 42 bytes is taken as the bare key line; anything else is tried as the
    // whole key file, which must have exactly two lines.
    if (!decoded || decoded->size() != 42) {
        // Not the bare key line: the key file, whose key line follows its comment line.
        const auto text = file_text(configured);
        if (!text)
            return Unexpected(key_error("neither base64 nor a minisign public-key file"));
        const auto lines = lines_of(*text);
        if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix))
            return Unexpected(key_error("not a minisign public-key file"));
        decoded = base64_decode(lines[1]);
        if (!decoded || decoded->size() != 42)
            return Unexpected(key_error("the key line does not hold an Ed25519 key"));
    }
    // For a key, only the algorithm bytes 'E','d' are accepted.
    if ((*decoded)[0] != 'E' || (*decoded)[1] != 'd')
        return Unexpected(key_error("unknown key algorithm"));
    PublicKey key;
    std::copy_n(decoded->begin() + 2, key.key_id.size(), key.key_id.begin());
    std::copy_n(decoded->begin() + 10, key.key.size(), key.key.begin());
    return key;
}

Result<Signature> parse_signature(std::string_view feed_signature)
{
    const auto text = file_text(feed_signature);
    if (!text)
        return Unexpected(signature_error("neither base64 nor a minisign signature file"));
    const auto lines = lines_of(*text);
    // A signature file must have exactly four lines: untrusted comment, signature line, trusted
    // comment, and the signature over that comment.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix))
        return Unexpected(signature_error("not a minisign signature file"));

    const auto main = base64_decode(lines[1]);
    if (!main || main->size() != 74)
        return Unexpected(signature_error("the signature line has the wrong form"));
    const auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64)
        return Unexpected(signature_error("the trusted comment's signature has the wrong form"));

    Signature sig;
    std::copy_n(main->begin(), 2, sig.algorithm.begin());
    std::copy_n(main->begin() + 2, sig.key_id.size(), sig.key_id.begin());
    std::copy_n(main->begin() + 10, sig.signature.size(), sig.signature.begin());
    // Kept without its prefix, because verify_signature appends exactly this text to the signature
    // bytes for the global check.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy(global->begin(), global->end(), sig.global_signature.begin());
    return sig;
}

Result<void> verify_signature(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data)
{
    // 'Ed' gets its own message ahead of the general unknown-algorithm case, so only 'ED' gets
    // past both checks.
    if (signature.algorithm == std::array { 'E', 'd' })
        return Unexpected(signature_error("the legacy unhashed form is not accepted; sign with a hashed signature"));
    if (signature.algorithm != std::array { 'E', 'D' })
        return Unexpected(signature_error("unknown signature algorithm"));
    if (signature.key_id != key.key_id)
        return Unexpected(signature_error("it was made with a different key"));

    std::array<std::uint8_t, 64> hash {};
    unsigned int hash_length = 0;
    // The hash must be the full 64 bytes; the Ed25519 signature covers this hash, not the data
    // itself.
    if (EVP_Digest(data.data(), data.size(), hash.data(), &hash_length, EVP_blake2b512(), nullptr) != 1
        || hash_length != hash.size())
        return Unexpected(app_error_from_io("could not hash the update package"));
    if (!ed25519_verify(key, signature.signature, hash))
        return Unexpected(signature_error("it does not match the downloaded package"));

    // The global message is the 64 signature bytes followed by the trusted comment text, so
    // changing either one makes this check fail.
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!ed25519_verify(key, signature.global_signature, global_message))
        return Unexpected(signature_error("its trusted comment was altered"));
    return {};
}

} // namespace reelmint::shell::updater
