// Build-time tool: turns the built page folder into a C++ source file holding every file Brotli-compressed under
// its URL path, with its content type, and the SHA-256 hashes of the start page's inline scripts for the security
// policy. Usage: embed_assets <dist folder> <output .cpp> [<url path>=<file>...]; each extra file is served under the
// URL path given (a file the build writes outside the page's folder, such as the third-party notice). The output is
// rewritten only when its text changes.

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string content_type_for(const fs::path& path)
{
    static const std::map<std::string, std::string> types {
        { ".html", "text/html; charset=utf-8" },
        { ".js", "text/javascript; charset=utf-8" },
        { ".mjs", "text/javascript; charset=utf-8" },
        { ".css", "text/css; charset=utf-8" },
        { ".json", "application/json" },
        { ".svg", "image/svg+xml" },
        { ".png", "image/png" },
        { ".jpg", "image/jpeg" },
        { ".ico", "image/x-icon" },
        { ".woff2", "font/woff2" },
        { ".woff", "font/woff" },
        { ".txt", "text/plain; charset=utf-8" },
    };
    std::string ext = path.extension().string();
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = types.find(ext);
    return found == types.end() ? "application/octet-stream" : found->second;
}

std::optional<std::string> brotli(const std::string& data)
{
    std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
    if (size == 0)
        size = data.size() + 1024;
    std::string out(size, '\0');
    if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
            reinterpret_cast<const std::uint8_t*>(data.data()), &size, reinterpret_cast<std::uint8_t*>(out.data()))
        == BROTLI_FALSE)
        return std::nullopt;
    out.resize(size);
    return out;
}

std::optional<std::string> sha256_source(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
    const int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written)) + "'";
}

std::string lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Whether a start tag's attribute text names a `src` attribute.
bool has_src_attribute(std::string_view attributes)
{
    const std::string text = lower(attributes);
    for (std::size_t at = text.find("src"); at != std::string::npos; at = text.find("src", at + 1)) {
        const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1])) != 0;
        std::size_t next = at + 3;
        while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next])) != 0)
            ++next;
        const bool ends = next >= text.size() || text[next] == '=' || text[next] == '/';
        if (starts && ends)
            return true;
    }
    return false;
}

// The bodies of the document's inline scripts, in document order; comments are skipped. The policy hashes the
// exact text between the start tag's '>' and "</script".
std::vector<std::string> inline_scripts(const std::string& html)
{
    std::vector<std::string> scripts;
    const std::string text = lower(html);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t comment = text.find("<!--", at);
        const std::size_t script = text.find("<script", at);
        if (script == std::string::npos)
            break;
        if (comment != std::string::npos && comment < script) {
            const std::size_t end = text.find("-->", comment + 4);
            if (end == std::string::npos)
                break;
            at = end + 3;
            continue;
        }
        const std::size_t tag_end = text.find('>', script);
        if (tag_end == std::string::npos)
            break;
        const std::size_t close = text.find("</script", tag_end + 1);
        if (close == std::string::npos)
            break;
        if (!has_src_attribute(std::string_view(text).substr(script + 7, tag_end - script - 7)))
            scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
        at = close + 8;
    }
    return scripts;
}

std::string cpp_string(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "embed_assets: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return fail("usage: embed_assets <dist folder> <output .cpp> [<url path>=<file>...]");
    const fs::path dist = argv[1];
    const fs::path output = argv[2];

    std::error_code ec;
    // Each file with the URL path it is served under.
    std::vector<std::pair<std::string, fs::path>> files;
    for (auto it = fs::recursive_directory_iterator(dist, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.emplace_back("/" + it->path().lexically_relative(dist).generic_string(), it->path());
    }
    if (ec)
        return fail("cannot read " + dist.string() + ": " + ec.message());
    for (int i = 3; i < argc; ++i) {
        const std::string_view extra = argv[i];
        const std::size_t equals = extra.find('=');
        if (!extra.starts_with('/') || equals == std::string_view::npos)
            return fail("an extra file is given as <url path>=<file>, not " + std::string(extra));
        files.emplace_back(std::string(extra.substr(0, equals)), fs::path(extra.substr(equals + 1)));
    }
    std::ranges::sort(files);
    if (std::ranges::find(files, std::string("/index.html"), &std::pair<std::string, fs::path>::first) == files.end())
        return fail(dist.string() + " has no index.html");

    std::ostringstream code;
    code << "// Generated by tools/embed_assets from the built page; do not edit.\n"
            "#include \"shell/gtk/embedded_assets.hpp\"\n\n#include <array>\n\n"
            "namespace reelmint::shell::gtk {\nnamespace {\n\n";
    std::ostringstream table;
    std::vector<std::string> start_page_hashes;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto& [url_path, file] = files[i];
        const auto bytes = read_file(file);
        if (!bytes)
            return fail("cannot read " + file.string());
        const auto packed = brotli(*bytes);
        if (!packed)
            return fail("cannot compress " + file.string());
        code << "constexpr std::array<unsigned char, " << packed->size() << "> kData" << i << " {";
        for (std::size_t b = 0; b < packed->size(); ++b)
            code << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(static_cast<unsigned char>((*packed)[b]))
                 << ",";
        code << "\n};\n";
        table << "    EmbeddedAsset { " << cpp_string(url_path) << ", " << cpp_string(content_type_for(file))
              << ", kData" << i << " },\n";
        if (url_path == "/index.html") {
            for (const std::string& script : inline_scripts(*bytes)) {
                const auto hash = sha256_source(script);
                if (!hash)
                    return fail("cannot hash an inline script");
                start_page_hashes.push_back(*hash);
            }
        }
    }
    code << "\nconstexpr std::array<EmbeddedAsset, " << files.size() << "> kAssets {\n" << table.str() << "};\n";
    code << "constexpr std::array<std::string_view, 0> kGlobalHashes {};\n";
    code << "constexpr std::array<std::string_view, " << start_page_hashes.size() << "> kStartPageHashes {";
    for (const std::string& hash : start_page_hashes)
        code << " " << cpp_string(hash) << ",";
    code << " };\n";
    code << "constexpr std::array<PageScriptHashes, 1> kPageHashes { PageScriptHashes { \"/index.html\", "
            "kStartPageHashes } };\n\n} // namespace\n\n"
            "std::span<const EmbeddedAsset> embedded_assets() noexcept { return kAssets; }\n"
            "std::span<const std::string_view> global_script_hashes() noexcept { return kGlobalHashes; }\n"
            "std::span<const PageScriptHashes> page_script_hashes() noexcept { return kPageHashes; }\n\n"
            "} // namespace reelmint::shell::gtk\n";

    const std::string text = code.str();
    if (read_file(output) == text)
        return 0;
    fs::create_directories(output.parent_path(), ec);
    const fs::path temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return fail("cannot write " + temporary.string());
    }
    fs::rename(temporary, output, ec);
    if (ec)
        return fail("cannot write " + output.string() + ": " + ec.message());
    return 0;
}
