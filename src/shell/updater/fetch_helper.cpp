// reelmint-fetch: the updater's downloads, in a process of their own.
//
//   reelmint-fetch <https address> <size limit in bytes> [<CA file>]
//
// Writes the download's frames (fetch_frames.hpp) to standard output and ends with status 0 once the body was
// written whole. libcurl and the TLS libraries it pulls in are linked here only: loaded into the window's process
// they would hold several megabytes for its whole life, for a check that runs once.

#include "shell/updater/fetch_frames.hpp"

#include "core/child_process.hpp"
#include "core/version.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>

namespace {

namespace frames = reelmint::shell::updater::frames;

struct EasyCleanup {
    void operator()(CURL* c) const noexcept { curl_easy_cleanup(c); }
};

// False once the parent has gone.
bool write_out(std::string_view bytes)
{
    return !reelmint::write_all(STDOUT_FILENO, bytes);
}

struct Transfer {
    CURL* easy = nullptr;
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool started = false;
    bool too_large = false;
    bool parent_gone = false;
};

bool start(Transfer& t)
{
    if (t.started)
        return true;
    t.started = true;
    curl_off_t length = -1;
    const bool known
        = curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0;
    if (!write_out(frames::started(known ? std::optional(static_cast<std::uint64_t>(length)) : std::nullopt))) {
        t.parent_gone = true;
        return false;
    }
    return true;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (!start(t))
        return 0;
    if (n > t.max_bytes - t.received) {
        t.too_large = true;
        return 0; // makes the transfer fail with a write error
    }
    t.received += n;
    if (!write_out(frames::data_header(n)) || !write_out(std::string_view(data, n))) {
        t.parent_gone = true;
        return 0;
    }
    return n;
}

int fail(std::string_view kind, std::string_view detail = {})
{
    write_out(frames::failed(kind, detail));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The arguments after the program's own name.
    --argc;
    ++argv;
    if (argc < 2 || argc > 3)
        return fail(frames::kOther, "the download helper needs an address, a size limit and perhaps a CA file");
    const std::string url = argv[0];
    const std::string_view limit_text = argv[1];
    std::uint64_t max_bytes = 0;
    const auto parsed = std::from_chars(limit_text.data(), limit_text.data() + limit_text.size(), max_bytes);
    if (parsed.ec != std::errc {} || parsed.ptr != limit_text.data() + limit_text.size())
        return fail(frames::kOther, "the download helper's size limit is not a number");

    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return fail(frames::kOther, "could not start the download library");
    std::unique_ptr<CURL, EasyCleanup> easy(curl_easy_init());
    if (!easy)
        return fail(frames::kOther, "could not start a download");

    Transfer t;
    t.easy = easy.get();
    t.max_bytes = max_bytes;
    std::array<char, CURL_ERROR_SIZE> error_text {};
    const std::string user_agent = "Reelmint/" + std::string(reelmint::kAppVersion);

    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (argc == 3)
        curl_easy_setopt(c, CURLOPT_CAINFO, argv[2]);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 15L);
    // A stalled server fails the download instead of holding it forever; a slow one may take its time.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
    curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text.data());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

    const CURLcode code = curl_easy_perform(c);
    if (t.parent_gone)
        return 1;
    if (t.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return fail(frames::kTooLarge);
    if (code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        return fail(frames::kHttpStatus, std::to_string(status));
    }
    if (code == CURLE_UNSUPPORTED_PROTOCOL)
        return fail(frames::kLeftHttps);
    if (code != CURLE_OK)
        return fail(
            frames::kOther, error_text[0] != '\0' ? std::string_view(error_text.data()) : curl_easy_strerror(code));
    if (!start(t) || !write_out(frames::finished()))
        return 1;
    return 0;
}
