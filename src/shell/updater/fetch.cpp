#include "shell/updater/fetch.hpp"

#include "core/version.hpp"
#include "shell/updater/build_settings.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace reelmint::shell::updater {

namespace {

struct EasyCleanup {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};

struct Transfer {
    CURL* easy = nullptr;
    const DownloadSink* sink = nullptr;
    std::uint64_t max_bytes = 0;
    std::vector<std::uint8_t> body;
    bool started = false;
    bool too_large = false;
    bool sink_failed = false;
};

bool report(Transfer& t, const DownloadEvent& event)
{
    if (t.sink == nullptr || !*t.sink)
        return true;
    // The sink is the caller's code; nothing may unwind through libcurl's C frames.
    try {
        (*t.sink)(event);
        return true;
    } catch (...) {
        t.sink_failed = true;
        return false;
    }
}

std::optional<std::uint64_t> content_length(CURL* easy)
{
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(length);
}

bool start(Transfer& t)
{
    if (t.started)
        return true;
    t.started = true;
    return report(t, download_event::Started { content_length(t.easy) });
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!start(t))
        return 0;
    if (n > t.max_bytes - t.body.size()) {
        t.too_large = true;
        return 0; // makes the transfer fail with a write error
    }
    try {
        t.body.insert(t.body.end(), data, data + n);
    } catch (...) {
        t.too_large = true;
        return 0;
    }
    if (!report(t, download_event::Progress { n }))
        return 0;
    return n;
}

void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

bool is_https_url(std::string_view url)
{
    constexpr std::string_view kScheme = "https://";
    return url.size() > kScheme.size()
        && std::ranges::equal(url.substr(0, kScheme.size()), kScheme,
            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
}

Result<std::vector<std::uint8_t>> fetch_https(
    const std::string& url, const FetchOptions& options, const DownloadSink* sink)
{
    const std::string what(options.what);
    if (!is_https_url(url))
        return Unexpected(app_error_from_io("the " + what + " must be an https address: " + url));

    init_curl_once();
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    if (!easy)
        return Unexpected(app_error_from_io("could not start a download"));

    Transfer t;
    t.easy = easy.get();
    t.sink = sink;
    t.max_bytes = options.max_bytes;
    std::array<char, CURL_ERROR_SIZE> error_text {};
    const std::string user_agent = "Reelmint/" + std::string(kAppVersion);

    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (options.ca_file)
        curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file->c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    // A stalled server fails the download instead of holding it forever; a slow one may take its time.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    const CURLcode code = curl_easy_perform(c);
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return Unexpected(app_error_from_io(
            "the " + what + " is larger than the allowed " + std::to_string(options.max_bytes) + " bytes"));
    if (t.sink_failed)
        return Unexpected(app_error_from_io("could not report the progress of the " + what));
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        return Unexpected(app_error_from_io(
            "could not download the " + what + ": the server answered HTTP " + std::to_string(status)));
    }
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        return Unexpected(app_error_from_io("the " + what + " was redirected away from https"));
    if (code != CURLE_OK) {
        const std::string detail = error_text[0] != '\0' ? std::string(error_text.data()) : curl_easy_strerror(code);
        return Unexpected(app_error_from_io("could not download the " + what + ": " + detail));
    }
    if (!start(t))
        return Unexpected(app_error_from_io("could not report the progress of the " + what));
    if (!report(t, download_event::Finished {}))
        return Unexpected(app_error_from_io("could not report the progress of the " + what));
    return std::move(t.body);
}

} // namespace reelmint::shell::updater
