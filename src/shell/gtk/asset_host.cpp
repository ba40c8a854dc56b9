#include "shell/gtk/asset_host.hpp"

#include "core/log.hpp"
#include "shell/gtk/app_context.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/main_loop.hpp"

#include <libsoup/soup.h>
#include <sys/random.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <thread>

namespace reelmint::shell::gtk {

namespace {

constexpr std::string_view kTarget = "reelmint_lib::shell";
// A file is written to the connection this much at a time, read as the connection takes it.
constexpr std::size_t kChunkBytes = 256 * 1024;

// What is left to send of one answer's file.
struct FileBody {
    std::shared_ptr<const UniqueFd> file;
    std::uint64_t offset = 0;
    std::uint64_t left = 0;
};

// Appends the file's next chunk to the response, or completes it; false when the file cannot be read.
bool append_chunk(SoupServerMessage* message, FileBody& part)
{
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    if (part.left == 0) {
        soup_message_body_complete(body);
        return true;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(part.left, kChunkBytes));
    auto* chunk = static_cast<char*>(g_malloc(want));
    std::size_t done = 0;
    while (done < want) {
        const ssize_t got
            = ::pread(part.file->get(), chunk + done, want - done, static_cast<off_t>(part.offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (done == 0) {
        g_free(chunk);
        return false;
    }
    part.offset += done;
    part.left -= done;
    soup_message_body_append_take(body, reinterpret_cast<guchar*>(chunk), done);
    return true;
}

} // namespace

std::string random_token()
{
    std::array<unsigned char, 16> bytes {};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            std::abort(); // no randomness at all: no secret made here could be trusted
        filled += static_cast<std::size_t>(got);
    }
    std::string token;
    for (const unsigned char byte : bytes)
        token += fmt::format("{:02x}", byte);
    return token;
}

struct AssetHost::Impl {
    AssetAnswerer answerer;
    std::string token = random_token();
    std::string origin;
    std::string base;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    SoupServer* server = nullptr;
    std::jthread thread;

    void serve(SoupServerMessage* message);
};

void AssetHost::Impl::serve(SoupServerMessage* message)
{
    SoupMessageHeaders* response_headers = soup_server_message_get_response_headers(message);
    const std::string method = soup_server_message_get_method(message);
    // The path as it came, still percent-encoded: the token first, then the file's encoded path.
    const char* raw_path = g_uri_get_path(soup_server_message_get_uri(message));
    const std::string_view path = raw_path == nullptr ? "" : raw_path;
    const std::string prefix = "/" + token + "/";
    if (!path.starts_with(prefix)) {
        soup_server_message_set_status(message, 404, "Not Found");
        soup_server_message_set_response(message, "text/plain; charset=utf-8", SOUP_MEMORY_STATIC, "Not Found", 9);
        return;
    }
    SoupMessageHeaders* request_headers = soup_server_message_get_request_headers(message);
    const char* range = soup_message_headers_get_one(request_headers, "Range");
    AssetAnswer answer = answerer(std::string(kAssetPrefix) + std::string(path.substr(prefix.size())), method,
        range == nullptr ? std::optional<std::string>() : std::optional<std::string>(range));

    soup_server_message_set_status(message, answer.status, answer.reason.c_str());
    for (const HttpHeader& header : answer.headers)
        if (header.name != "Content-Length")
            soup_message_headers_replace(response_headers, header.name.c_str(), header.value.c_str());
    soup_message_headers_replace(response_headers, "Content-Type", answer.content_type.c_str());
    if (method == "HEAD") {
        for (const HttpHeader& header : answer.headers)
            if (header.name == "Content-Length")
                soup_message_headers_set_content_length(
                    response_headers, static_cast<goffset>(std::stoull(header.value)));
        return;
    }
    if (!answer.file) {
        soup_message_body_append(
            soup_server_message_get_response_body(message), SOUP_MEMORY_COPY, answer.body.data(), answer.body.size());
        soup_message_headers_set_content_length(response_headers, static_cast<goffset>(answer.body.size()));
        return;
    }
    // A file goes out a chunk at a time as the connection takes it, so a long video is never held in memory.
    soup_message_headers_set_encoding(response_headers, SOUP_ENCODING_CONTENT_LENGTH);
    soup_message_headers_set_content_length(response_headers, static_cast<goffset>(answer.length));
    SoupMessageBody* body = soup_server_message_get_response_body(message);
    soup_message_body_set_accumulate(body, FALSE);
    auto owned = std::make_unique<FileBody>(FileBody { std::move(answer.file), answer.offset, answer.length });
    FileBody* part = owned.get();
    g_object_set_data_full(G_OBJECT(message), "reelmint-file-body", GLibOwned<FileBody>::give(std::move(owned)),
        &GLibOwned<FileBody>::destroy);
    if (!append_chunk(message, *part)) {
        soup_server_message_set_status(message, 500, "Internal Server Error");
        return;
    }
    g_signal_connect(message, "wrote-chunk", G_CALLBACK(+[](SoupServerMessage* written, gpointer) {
        auto* next = static_cast<FileBody*>(g_object_get_data(G_OBJECT(written), "reelmint-file-body"));
        if (next != nullptr && !append_chunk(written, *next))
            soup_message_body_complete(soup_server_message_get_response_body(written)); // the client sees it short
    }),
        nullptr);
}

std::unique_ptr<AssetHost> AssetHost::start(AssetAnswerer answerer, std::string& error)
{
    auto impl = std::make_unique<Impl>();
    impl->answerer = std::move(answerer);
    impl->context = g_main_context_new();
    impl->loop = g_main_loop_new(impl->context, FALSE);
    std::promise<std::string> listening;
    auto listened = listening.get_future();
    Impl* raw = impl.get();
    impl->thread = std::jthread([raw, promise = std::move(listening)]() mutable {
        g_main_context_push_thread_default(raw->context);
        raw->server = soup_server_new("server-header", "", nullptr);
        soup_server_add_handler(
            raw->server, nullptr,
            [](SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
                static_cast<Impl*>(data)->serve(message);
            },
            raw, nullptr);
        GError* failure = nullptr;
        if (soup_server_listen_local(raw->server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &failure) == FALSE) {
            const GErrorPtr owned(failure);
            promise.set_value(fmt::format("the asset host cannot listen on 127.0.0.1: {}", failure->message));
            g_main_context_pop_thread_default(raw->context);
            return;
        }
        GSList* uris = soup_server_get_uris(raw->server);
        const int port = uris == nullptr ? 0 : g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        raw->origin = fmt::format("http://127.0.0.1:{}", port);
        raw->base = fmt::format("{}/{}/", raw->origin, raw->token);
        promise.set_value({});
        g_main_loop_run(raw->loop);
        soup_server_disconnect(raw->server);
        g_object_unref(raw->server);
        g_main_context_pop_thread_default(raw->context);
    });
    error = listened.get();
    if (!error.empty())
        return nullptr;
    log::debug(kTarget, "asset host listening on {}", impl->origin);
    return std::unique_ptr<AssetHost>(new AssetHost(std::move(impl)));
}

AssetHost::AssetHost(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

AssetHost::~AssetHost()
{
    g_main_loop_quit(m_impl->loop);
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    g_main_loop_unref(m_impl->loop);
    g_main_context_unref(m_impl->context);
}

const std::string& AssetHost::origin() const
{
    return m_impl->origin;
}

const std::string& AssetHost::base() const
{
    return m_impl->base;
}

} // namespace reelmint::shell::gtk
