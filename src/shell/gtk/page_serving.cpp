// Page and asset serving: the embedded page on the page scheme, and local files (only those the page may read)
// on the asset scheme and through the asset host.

#include "core/log.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/asset_request.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_loop.hpp"

#include <fcntl.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <climits>

namespace reelmint::shell::gtk {

namespace {

// A bounded byte range that does not reach the end of the file is read into memory; larger asks get this much and
// say so in Content-Range, as HTTP allows.
constexpr std::uint64_t kMaxRangeInMemory = 16ULL * 1024 * 1024;

using Header = HttpHeader;

// Answers a scheme request. The content type goes into the header set as well: setting the headers replaces the
// response's content type.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason, GInputStream* stream, gint64 length,
    std::string_view content_type, const std::vector<Header>& headers)
{
    const GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream, length));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    const std::string type(content_type);
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    SoupMessageHeaders* set = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Content-Type goes in first so that a caller's header of the same name, replaced over it in
    // the loop below, is the one sent; among duplicates in `headers` the last wins.
    soup_message_headers_replace(set, "Content-Type", type.c_str());
    for (const Header& header : headers)
        soup_message_headers_replace(set, header.name.c_str(), header.value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), set);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void respond_bytes(WebKitURISchemeRequest* request, guint status, const char* reason, std::string body,
    std::string_view content_type, std::vector<Header> headers = {})
{
    // The body moves into a heap string whose buffer the GBytes borrows, and GLib frees the string
    // when the last reference to the bytes goes. Data and size are read here because the order in
    // which call arguments are evaluated is unspecified, and `owned` is emptied by give().
    auto owned = std::make_unique<std::string>(std::move(body));
    const char* data = owned->data();
    const std::size_t size = owned->size();
    const GBytesPtr bytes(g_bytes_new_with_free_func(
        data, size, &GLibOwned<std::string>::destroy, GLibOwned<std::string>::give(std::move(owned))));
    const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    respond(request, status, reason, stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get())), content_type,
        headers);
}

void respond_status(WebKitURISchemeRequest* request, guint status, const char* reason, std::vector<Header> headers = {})
{
    // The reason phrase doubles as the plain-text body, so a 404 reads "Not Found".
    respond_bytes(request, status, reason, reason, "text/plain; charset=utf-8", std::move(headers));
}

AssetAnswer status_answer(guint status, const char* reason, std::vector<Header> headers)
{
    AssetAnswer answer;
    answer.status = status;
    answer.reason = reason;
    answer.headers = std::move(headers);
    answer.body = reason;
    return answer;
}

// The path an open descriptor names now, or "" when the kernel cannot say.
std::string descriptor_path(int fd)
{
    // readlink does not end its result with a NUL and returns -1 on failure; one byte is left
    // spare, and any length of zero or less gives "", which never matches a resolved path.
    std::array<char, PATH_MAX> buffer {};
    const std::string link = fmt::format("/proc/self/fd/{}", fd);
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    return length <= 0 ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(length));
}

} // namespace

void App::Impl::register_schemes(WebKitWebContext* web_context)
{
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    for (const std::string_view scheme : { kPageScheme, kAssetScheme }) {
        const std::string name(scheme);
        webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
    // The handlers get this Impl with no destroy notify: nothing is freed when the registration
    // goes, and the Impl must outlive every request the context hands over.
    webkit_web_context_register_uri_scheme(
        web_context, std::string(kPageScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) { static_cast<App::Impl*>(data)->serve_page(request); },
        this, nullptr);
    webkit_web_context_register_uri_scheme(
        web_context, std::string(kAssetScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) { static_cast<App::Impl*>(data)->serve_asset(request); },
        this, nullptr);
}

void App::Impl::start_asset_host()
{
    std::string host_error;
    // The asset host answers through answer_asset, just as the asset scheme does. On failure
    // asset_host stays empty, and serve_page then sends each page's policy without the host's
    // origin.
    asset_host = AssetHost::start(
        [this](std::string_view uri, std::string_view method, std::optional<std::string> range) {
            return answer_asset(uri, method, std::move(range));
        },
        host_error);
    if (!asset_host)
        log::error(kTarget, "{}; videos will not play in the window", host_error);
}

void App::Impl::serve_page(WebKitURISchemeRequest* request)
{
    const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    if (!uri.starts_with(kStartPrefix)) {
        respond_status(request, 404, "Not Found");
        return;
    }
    // The rest of the URI after the prefix becomes a path with query and fragment cut off:
    // "app.js?v=2" gives "/app.js", and an empty rest gives "/", served as "/index.html".
    std::string path = "/" + std::string(uri.substr(kStartPrefix.size()));
    path = path.substr(0, path.find_first_of("?#"));
    if (path == "/")
        path = "/index.html";
    const auto found = context.assets.find(path);
    if (found == context.assets.end()) {
        respond_status(request, 404, "Not Found");
        return;
    }
    // Embedded assets are kept brotli-compressed and inflated on every request; a failure means
    // the embedded data is bad, hence 500 rather than 404.
    auto bytes = brotli_decompress(found->second.brotli);
    if (!bytes) {
        log::error(kTarget, "embedded asset {} is damaged: {}", path, bytes.error().message());
        respond_status(request, 500, "Internal Server Error");
        return;
    }
    std::vector<Header> headers;
    // Only HTML gets a Content-Security-Policy: the path's own policy if it has one, else the
    // default, with the asset host's origin added while the host runs.
    if (found->second.content_type.starts_with("text/html")) {
        const auto policy = context.page_policies.find(path);
        const std::string& base_policy
            = policy == context.page_policies.end() ? context.default_policy : policy->second;
        headers.push_back({ "Content-Security-Policy",
            asset_host ? with_asset_origin(base_policy, asset_host->origin()) : base_policy });
    }
    respond_bytes(request, 200, "OK", std::move(*bytes), found->second.content_type, std::move(headers));
}

void App::Impl::serve_asset(WebKitURISchemeRequest* request)
{
    // Everything needed from the request is read here, on the thread that called the handler, and
    // copied into the task; a missing method counts as GET and a missing Range header as none.
    const char* method_text = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* request_headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* range_text
        = request_headers == nullptr ? nullptr : soup_message_headers_get_one(request_headers, "Range");
    // The task holds its own reference to the request, so the request lives through the worker and
    // the main-loop hop until it is answered.
    asset_pool.post(
        [this, request = GObjectPtr<WebKitURISchemeRequest>(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
            uri = std::string(webkit_uri_scheme_request_get_uri(request)),
            method = std::string(method_text == nullptr ? "GET" : method_text),
            range
            = range_text == nullptr ? std::optional<std::string>() : std::optional<std::string>(range_text)]() mutable {
            AssetAnswer answer = answer_asset(uri, method, std::move(range));
            GObjectPtr<GInputStream> stream;
            if (answer.file) {
                // A file stream (not a descriptor stream) has its reads done on GLib's worker threads, never on the
                // GTK loop; it opens the very file that was checked, through the descriptor's own name.
                const GObjectPtr<GFile> opened(
                    g_file_new_for_path(fmt::format("/proc/self/fd/{}", answer.file->get()).c_str()));
                // If the file cannot be reopened or the seek to the range's start fails, the
                // answer becomes a 500 from memory. Either way the checked descriptor is let go
                // here, since the stream has its own open file.
                GObjectPtr<GFileInputStream> file_stream(g_file_read(opened.get(), nullptr, nullptr));
                if (file_stream
                    && (answer.offset == 0
                        || g_seekable_seek(G_SEEKABLE(file_stream.get()), static_cast<goffset>(answer.offset),
                            G_SEEK_SET, nullptr, nullptr)))
                    stream.reset(G_INPUT_STREAM(file_stream.release()));
                else
                    answer = status_answer(500, "Internal Server Error", {});
                answer.file.reset();
            }
            // WebKit is told on its own thread.
            post_to_main_loop(
                [request = std::move(request), answer = std::move(answer), stream = std::move(stream)]() mutable {
                    // A stream answer sends answer.length bytes from the seeked offset; any other
                    // answer sends its body, which for a 200 or 206 from memory is the range
                    // already read.
                    if (stream)
                        respond(request.get(), answer.status, answer.reason.c_str(), stream.get(),
                            static_cast<gint64>(answer.length), answer.content_type, answer.headers);
                    else
                        respond_bytes(request.get(), answer.status, answer.reason.c_str(), std::move(answer.body),
                            answer.content_type, std::move(answer.headers));
                });
        });
}

// Shared by the asset scheme (on a pool thread) and the asset host. Every answer, refusals
// included, carries CORS headers that admit only the page's origin and expose the range headers to
// it.
AssetAnswer App::Impl::answer_asset(
    std::string_view uri, std::string_view method, std::optional<std::string> range_text)
{
    const std::vector<Header> cors { { "Access-Control-Allow-Origin", std::string(kPageOrigin) },
        { "Access-Control-Expose-Headers", "Content-Length, Content-Range, Accept-Ranges" } };
    if (method == "OPTIONS") {
        // A fetch with a Range header from the page asks first.
        auto headers = cors;
        headers.push_back({ "Access-Control-Allow-Methods", "GET, HEAD" });
        headers.push_back({ "Access-Control-Allow-Headers", "Range" });
        AssetAnswer answer = status_answer(204, "No Content", std::move(headers));
        // A preflight answer has no body, so the reason status_answer put there is dropped.
        answer.body.clear();
        return answer;
    }
    if (method != "GET" && method != "HEAD") {
        auto headers = cors;
        headers.push_back({ "Allow", "GET, HEAD" });
        return status_answer(405, "Method Not Allowed", std::move(headers));
    }
    // asset_url_path turns the URI into a file path or nothing, and nothing is a 400. realpath
    // then resolves links and dot segments, and a path that does not exist is a 404.
    const auto requested = asset_url_path(uri);
    if (!requested)
        return status_answer(400, "Bad Request", cors);
    std::array<char, PATH_MAX> buffer {};
    if (::realpath(requested->c_str(), buffer.data()) == nullptr)
        return status_answer(404, "Not Found", cors);
    const std::string resolved(buffer.data());
    // The file is opened by its resolved path without following a link, and the open file must still be at that
    // path: a link put in place of the file or of a folder above it after the check is never followed.
    auto file = std::make_shared<UniqueFd>(::open(resolved.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info { };
    if (!file->valid() || ::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode))
        return status_answer(404, "Not Found", cors);
    // Refused with 403 when the descriptor's name is not the resolved path, when no filter is set,
    // or when the filter turns down this path with the device and inode of the file actually
    // opened.
    if (descriptor_path(file->get()) != resolved || !asset_filter
        || !asset_filter(
            *owner, resolved, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino))) {
        log::warn(kTarget, "asset request refused: {}", *requested);
        return status_answer(403, "Forbidden", cors);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);

    AssetAnswer answer;
    // The media type is sniffed from up to kMediaTypeHead bytes at the start; a short read shrinks
    // the head, and a failed or empty read leaves it empty.
    std::string head(kMediaTypeHead, '\0');
    const ssize_t head_read = ::pread(file->get(), head.data(), head.size(), 0);
    head.resize(head_read > 0 ? static_cast<std::size_t>(head_read) : 0);
    answer.content_type = media_type(head);

    const RangeAnswer asked = answer_range(range_text, size);
    answer.headers = cors;
    answer.headers.push_back({ "Accept-Ranges", "bytes" });
    if (std::holds_alternative<Unsatisfiable>(asked)) {
        answer.headers.push_back({ "Content-Range", fmt::format("bytes */{}", size) });
        return status_answer(416, "Range Not Satisfiable", std::move(answer.headers));
    }
    ByteRange range { 0, size == 0 ? 0 : size - 1 };
    const bool partial = std::holds_alternative<ByteRange>(asked);
    if (partial) {
        range = std::get<ByteRange>(asked);
        // For a 100 MiB file and bytes=0-52428799, last becomes 16777215 and Content-Range says
        // "bytes 0-16777215/104857600". A range reaching the end is kept whole and streamed.
        if (range.last != size - 1)
            range.last = std::min(range.last, range.first + kMaxRangeInMemory - 1);
        answer.headers.push_back({ "Content-Range", fmt::format("bytes {}-{}/{}", range.first, range.last, size) });
    }
    // Bounds are inclusive, so bytes 100-199 give 100. An empty file has the range {0, 0} yet a
    // length of 0.
    const std::uint64_t length = size == 0 ? 0 : range.last - range.first + 1;
    answer.headers.push_back({ "Content-Length", std::to_string(length) });
    answer.status = partial ? 206 : 200;
    answer.reason = partial ? "Partial Content" : "OK";

    // HEAD gets the same status and headers, Content-Length included, with no body.
    if (method == "HEAD")
        return answer;
    // Example: bytes=1000- on a 5000-byte file gives offset 1000 and length 4000, read later from
    // a stream; an empty file also goes this way.
    if (range.last + 1 == size || size == 0) {
        // To the end of the file: sent as it is read, so a long video is never held in memory.
        answer.file = std::move(file);
        answer.offset = range.first;
        answer.length = length;
        return answer;
    }
    // A bounded range is read whole. pread is retried on EINTR and stops at end of file or on an
    // error, and anything short of the full length, as when the file shrank, is a 500.
    answer.body.assign(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got
            = ::pread(file->get(), answer.body.data() + done, length - done, static_cast<off_t>(range.first + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (done != length)
        return status_answer(500, "Internal Server Error", cors);
    return answer;
}

} // namespace reelmint::shell::gtk
