/*
 * Downloads an https resource by running a helper program as a child process and reading its
 * framed standard output. fetch_https checks the scheme, finds the helper, spawns it with the url,
 * the byte limit and an optional CA file, then feeds 64 KiB reads into a Download. Download
 * decodes frames, reports Started, Progress and Finished to the caller's sink, gathers the body
 * under max_bytes and records the child's failure. Any reason to stop kills the child; it is
 * always waited for before outcome picks an error or returns the body.
 */
#include "shell/updater/fetch.hpp"

#include "core/child_process.hpp"
#include "shell/updater/fetch_frames.hpp"
#include "shell/updater/install.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>

namespace reelmint::shell::updater {

namespace {

// The downloading child's frames, turned into the caller's events and body.
class Download {
public:
    // Keeps references to the options and the sink, so both must outlive it; fetch_https keeps it
    // on its own stack.
    Download(const FetchOptions& options, const DownloadSink* sink)
        : m_options(options)
        , m_sink(sink)
    {
    }

    // False once the download must stop: the sink failed, the body passed its limit or the stream is broken.
    bool take(std::string_view bytes)
    {
        // A frame can arrive split across reads; the reader holds the unfinished tail until later
        // bytes complete it.
        m_reader.feed(bytes);
        while (auto frame = m_reader.next()) {
            if (!std::visit([this](auto& f) { return on(f); }, *frame))
                return false;
        }
        // Even when every complete frame was accepted, a malformed stream stops the download.
        return !m_reader.malformed();
    }

    // Checks run in a fixed order and the first match wins: sink failure, the byte limit (hit here
    // or reported by the child), the child's HTTP, off-https and other failures, a read error,
    // then an early end: no Finished frame, a failed exit, or a broken or unfinished stream. Only
    // when none applies is the body returned.
    [[nodiscard]] Result<std::vector<std::uint8_t>> outcome(const std::error_code& read_error, const ExitStatus& status)
    {
        if (m_sink_failed)
            return Unexpected(app_error_from_io("could not report the progress of the " + what()));
        if (m_too_large || (m_failure && m_failure->kind == frames::kTooLarge))
            return Unexpected(app_error_from_io(
                "the " + what() + " is larger than the allowed " + std::to_string(m_options.max_bytes) + " bytes"));
        if (m_failure && m_failure->kind == frames::kHttpStatus)
            return Unexpected(app_error_from_io(
                "could not download the " + what() + ": the server answered HTTP " + m_failure->detail));
        if (m_failure && m_failure->kind == frames::kLeftHttps)
            return Unexpected(app_error_from_io("the " + what() + " was redirected away from https"));
        if (m_failure)
            return Unexpected(app_error_from_io("could not download the " + what() + ": " + m_failure->detail));
        if (read_error)
            return Unexpected(app_error_from_io(
                "could not download the " + what() + ": reading from the download failed: " + read_error.message()));
        // A child killed by signal 9 before its Finished frame gives a message ending "(signal
        // 9)".
        if (!m_finished || !status.success() || m_reader.malformed() || m_reader.holds_partial())
            return Unexpected(app_error_from_io("could not download the " + what() + ": the download ended early"
                + (status.term_signal ? " (signal " + std::to_string(*status.term_signal) + ")" : std::string())));
        return std::move(m_body);
    }

private:
    std::string what() const { return std::string(m_options.what); }

    bool report(const DownloadEvent& event)
    {
        // With no sink, or an empty one, there is nothing to report and the download never stops
        // for it.
        if (m_sink == nullptr || !*m_sink)
            return true;
        // The sink is the caller's code; a failure in it ends the download instead of escaping the module.
        try {
            (*m_sink)(event);
            return true;
        } catch (...) {
            m_sink_failed = true;
            return false;
        }
    }

    // Repeated Started frames reach the sink once.
    bool on(const download_event::Started& started)
    {
        if (m_started)
            return true;
        m_started = true;
        return report(started);
    }
    bool on(const frames::Chunk& chunk)
    {
        // A chunk, or Finished, arriving before any Started first reports a Started holding
        // nullopt, so the sink always sees Started first.
        if (!m_started && !on(download_event::Started { std::nullopt }))
            return false;
        // The child keeps to the limit too; the body grows here, so it is held to it here.
        if (chunk.bytes.size() > m_options.max_bytes - m_body.size()) {
            // Comparing with the room left avoids an overflowing sum: with max_bytes 100 and 90
            // bytes held, a 20-byte chunk fails since 20 > 10, so the body never exceeds
            // max_bytes.
            m_too_large = true;
            return false;
        }
        m_body.insert(m_body.end(), chunk.bytes.begin(), chunk.bytes.end());
        return report(download_event::Progress { chunk.bytes.size() });
    }
    bool on(const download_event::Finished& finished)
    {
        if (!m_started && !on(download_event::Started { std::nullopt }))
            return false;
        m_finished = true;
        return report(finished);
    }
    bool on(const frames::Failure& failure)
    {
        // Reading goes on after a failure frame; a later one replaces it, and outcome reports the
        // one kept.
        m_failure = failure;
        return true;
    }

    const FetchOptions& m_options;
    const DownloadSink* m_sink;
    frames::Reader m_reader;
    std::vector<std::uint8_t> m_body;
    std::optional<frames::Failure> m_failure;
    bool m_started = false;
    bool m_finished = false;
    bool m_too_large = false;
    bool m_sink_failed = false;
};

} // namespace

bool is_https_url(std::string_view url)
{
    constexpr std::string_view kScheme = "https://";
    return url.size() > kScheme.size()
        && std::ranges::equal(url.substr(0, kScheme.size()), kScheme,
            [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; });
}

// Looks beside the running program, then in ../libexec/reelmint: for /usr/bin/reelmint, /usr/bin
// first and /usr/libexec/reelmint next. The first candidate this process may execute wins.
Result<std::filesystem::path> find_fetch_helper()
{
    auto running = running_executable();
    REELMINT_RETURN_IF_ERROR(running);
    const auto& program = *running;
    const auto folder = program.parent_path();
    for (const auto& candidate :
        { folder / kFetchHelperName, folder.parent_path() / "libexec" / "reelmint" / kFetchHelperName }) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return Unexpected(app_error_from_io(
        "the download helper " + std::string(kFetchHelperName) + " is missing; it belongs beside " + program.string()));
}

Result<std::vector<std::uint8_t>> fetch_https(
    const std::string& url, const FetchOptions& options, const DownloadSink* sink)
{
    const std::string what(options.what);
    if (!is_https_url(url))
        return Unexpected(app_error_from_io("the " + what + " must be an https address: " + url));

    // A helper named in the options skips the search.
    auto helper = options.helper ? Result<std::filesystem::path>(*options.helper) : find_fetch_helper();
    REELMINT_RETURN_IF_ERROR(helper);
    // The child gets the url, the byte limit in decimal and, when given, the CA file path.
    std::vector<std::string> argv { helper->string(), url, std::to_string(options.max_bytes) };
    if (options.ca_file)
        argv.push_back(options.ca_file->string());
    SpawnOptions spawn;
    spawn.argv = std::move(argv);
    // The helper's standard error goes straight to ours; only its standard output carries frames.
    spawn.stderr_mode = ChildOutput::Inherit;
    auto child = ChildProcess::spawn(spawn);
    if (!child)
        return Unexpected(app_error_from_io("could not start a download: " + child.error().message()));
    const UniqueFd out = child->take_stdout();

    Download download(options, sink);
    std::error_code read_error;
    std::array<char, 64 * 1024> buffer {};
    for (;;) {
        const auto n = read_some(out.get(), buffer.data(), buffer.size());
        if (!n) {
            read_error = n.error();
            // Nobody reads its output any more: waiting for it to end on its own could wait forever.
            (void)child->kill();
            break;
        }
        // Zero bytes means the child closed its output.
        if (*n == 0)
            break;
        // Download refused the bytes: the child is killed so the wait below returns, and outcome
        // gives the reason.
        if (!download.take(std::string_view(buffer.data(), *n))) {
            (void)child->kill();
            break;
        }
    }
    // Reached on every exit from the loop; a failed wait is reported ahead of anything the frames
    // said.
    const auto status = child->wait();
    if (!status)
        return Unexpected(app_error_from_io("could not download the " + what + ": " + status.error().message()));
    return download.outcome(read_error, *status);
}

} // namespace reelmint::shell::updater
