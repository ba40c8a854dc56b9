/*
 * Builds what the GTK window starts from: the content security policies, the asset lookup and
 * Brotli decompression. content_security_policy turns a list of inline-script hashes into one
 * policy. build_app_context uses it once with the global hashes for the default policy, then once
 * per page with the global hashes plus that page's own. with_asset_origin adds an asset host's
 * origin to a policy that is already built.
 */
#include "shell/gtk/app_context.hpp"

#include <brotli/decode.h>
#include <fmt/format.h>

#include <memory>

namespace reelmint::shell::gtk {

std::string content_security_policy(std::span<const std::string_view> hashes)
{
    // The page reaches nothing remote: local files only through the asset scheme (images, players, and the HEAD
    // request that reads a clip's size), and the back end only through the script message handler.
    std::string script_src = "'self'";
    // Each hash goes in after a space, so an empty list leaves script-src as just 'self'.
    for (const std::string_view hash : hashes)
        script_src += fmt::format(" {}", hash);
    return fmt::format("default-src 'self' {0}:; img-src 'self' {1}: data: {0}:; media-src 'self' {1}: data: blob: "
                       "{0}:; style-src 'self' 'unsafe-inline'; script-src {2}; connect-src 'self' {1}:",
        kPageScheme, kAssetScheme, script_src);
}

std::string with_asset_origin(std::string_view policy, std::string_view origin)
{
    std::string out;
    std::string_view rest = policy;
    while (!rest.empty()) {
        // The policy is split at each ';'. Every directive is copied unchanged, and the ';'
        // between directives is put back.
        const std::size_t end = rest.find(';');
        std::string_view directive = rest.substr(0, end);
        out += directive;
        std::string_view name = directive;
        while (name.starts_with(' '))
            name.remove_prefix(1);
        // The trailing space in each prefix means only the named directives match. Example: "a;
        // img-src x" with origin o gives "a; img-src x o".
        if (name.starts_with("img-src ") || name.starts_with("media-src ") || name.starts_with("connect-src "))
            out += fmt::format(" {}", origin);
        // The last directive has no ';' after it. Input that ends in ';' keeps that ';' and adds
        // nothing after it.
        if (end == std::string_view::npos)
            break;
        out += ';';
        rest.remove_prefix(end + 1);
    }
    return out;
}

AppContext build_app_context(std::span<const EmbeddedAsset> assets, std::span<const std::string_view> global_hashes,
    std::span<const PageScriptHashes> page_hashes)
{
    AppContext context;
    // emplace leaves the first asset in place when two assets share a path.
    for (const EmbeddedAsset& asset : assets)
        context.assets.emplace(std::string(asset.path), asset);
    context.default_policy = content_security_policy(global_hashes);
    for (const PageScriptHashes& page : page_hashes) {
        // Each page's list starts from the global hashes, so a page's policy allows every script
        // the default policy allows.
        std::vector<std::string_view> hashes(global_hashes.begin(), global_hashes.end());
        hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
        context.page_policies.emplace(std::string(page.path), content_security_policy(hashes));
    }
    return context;
}

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed)
{
    // The unique_ptr destroys the decoder on every return path.
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state)
        return Unexpected(err::Internal { "brotli: out of memory" });
    std::string out;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    char buffer[64 * 1024];
    while (true) {
        std::size_t available_out = sizeof buffer;
        auto* next_out = reinterpret_cast<std::uint8_t*>(buffer);
        const BrotliDecoderResult result
            = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // The decoder lowers available_out by the number of bytes it wrote, so the difference is
        // what gets appended.
        out.append(buffer, sizeof buffer - available_out);
        // A stream that ends with input still left means there are extra bytes after it, and this
        // is refused.
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return available_in == 0 ? Result<std::string>(std::move(out))
                                     : Unexpected(err::Internal { "brotli: data after the end of the stream" });
        // All the input was handed over at the start, so a request for more means the stream is
        // truncated. Needing more output simply loops again.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return Unexpected(err::Internal { "brotli: truncated stream" });
        if (result == BROTLI_DECODER_RESULT_ERROR)
            return Unexpected(err::Internal {
                fmt::format("brotli: {}", BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))) });
    }
}

} // namespace reelmint::shell::gtk
