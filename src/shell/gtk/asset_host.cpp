#include "shell/gtk/asset_host.hpp"

#include "core/log.hpp"
#include "shell/gtk/app_context.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace reelmint::shell::gtk {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kTarget = "reelmint_lib::shell";
// Connections taken from the listener per turn of the loop, so a queue of new connections never keeps those
// already taken from being read (and a new one always outlives the next turn's arrivals).
constexpr std::size_t kAcceptsPerTurn = kMaxConnections / 4;
// How long the host stops taking connections when the process is short of descriptors, growing while it stays so.
constexpr std::chrono::milliseconds kFirstPause { 100 };
constexpr std::chrono::milliseconds kLongestPause { 2000 };
// After its last answer a closing connection is read (and what comes is dropped) this long, so the client reads the
// answer before the connection ends instead of a reset for what it sent beyond it.
constexpr std::chrono::seconds kLinger { 2 };
// A file is sent this much at a time.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::string error_text(int error)
{
    return std::error_code(error, std::system_category()).message();
}

enum class Stage {
    Reading, // waiting for a request's head
    Answering, // sending an answer
    Lingering, // answered for the last time, waiting for the client to close
};

struct Connection {
    UniqueFd socket;
    Stage stage = Stage::Reading;
    Clock::time_point since; // when Reading or Lingering began, or when an answer last moved on
    std::string in; // read and not yet answered
    std::string out; // the answer's head, and a body held in memory, still to send
    std::size_t sent = 0;
    std::shared_ptr<const UniqueFd> file; // the answer's file body, sent after `out`
    std::uint64_t file_offset = 0;
    std::uint64_t file_left = 0;
    bool close_after = false;
    bool closed = false;

    [[nodiscard]] std::optional<Clock::time_point> deadline() const
    {
        if (stage == Stage::Reading)
            return since + kRequestTimeout;
        if (stage == Stage::Lingering)
            return since + kLinger;
        return std::nullopt;
    }
};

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
    std::string host; // "127.0.0.1:<port>", the only Host answered
    std::string origin;
    std::string base;
    UniqueFd listener;
    UniqueFd wake; // an eventfd: the host ends when it is written
    std::vector<std::unique_ptr<Connection>> connections;
    Clock::time_point accept_again; // while short of descriptors, when the listener is looked at again
    std::chrono::milliseconds pause { 0 };
    bool crowded = false; // the cap was reached and not left well below since
    std::jthread thread;

    void run();
    void accept_some(Clock::time_point now);
    void take(UniqueFd socket, Clock::time_point now);
    void read_from(Connection& connection, Clock::time_point now);
    void answer_next(Connection& connection, Clock::time_point now);
    void refuse(Connection& connection, unsigned status, std::string_view reason, Clock::time_point now);
    void write_to(Connection& connection, Clock::time_point now);
    void finish(Connection& connection, Clock::time_point now);
};

void AssetHost::Impl::run()
{
    ::pthread_setname_np(::pthread_self(), "asset-host");
    std::vector<pollfd> polled;
    for (;;) {
        Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> next;
        const auto sooner = [&next](Clock::time_point at) { next = next ? std::min(*next, at) : at; };
        for (const auto& connection : connections) {
            const auto deadline = connection->deadline();
            if (deadline && *deadline <= now)
                connection->closed = true;
            else if (deadline)
                sooner(*deadline);
        }
        std::erase_if(connections, [](const auto& connection) { return connection->closed; });
        const bool accepting = now >= accept_again;
        if (!accepting)
            sooner(accept_again);

        polled.clear();
        polled.push_back({ wake.get(), POLLIN, 0 });
        polled.push_back({ accepting ? listener.get() : -1, POLLIN, 0 });
        for (const auto& connection : connections)
            polled.push_back({ connection->socket.get(),
                static_cast<short>(connection->stage == Stage::Answering ? POLLOUT : POLLIN), 0 });
        int timeout = -1;
        if (next) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
            timeout = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(wait, 0, 60'000));
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0) {
            if (errno == EINTR)
                continue;
            log::error(kTarget, "the asset host stopped: {}", error_text(errno));
            return;
        }
        if (polled[0].revents != 0)
            return;
        now = Clock::now();
        // Connections taken below come after those polled, so the indexes still match.
        for (std::size_t i = 0; i + 2 < polled.size(); ++i) {
            Connection& connection = *connections[i];
            const short events = polled[i + 2].revents;
            if (events == 0 || connection.closed)
                continue;
            if ((events & POLLNVAL) != 0)
                connection.closed = true;
            else if (connection.stage == Stage::Answering)
                write_to(connection, now);
            else
                read_from(connection, now);
        }
        std::erase_if(connections, [](const auto& connection) { return connection->closed; });
        if (polled[1].revents != 0)
            accept_some(now);
    }
}

void AssetHost::Impl::accept_some(Clock::time_point now)
{
    for (std::size_t taken = 0; taken < kAcceptsPerTurn;) {
        UniqueFd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (socket.valid()) {
            pause = std::chrono::milliseconds(0);
            take(std::move(socket), now);
            ++taken;
            continue;
        }
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return; // nothing more waits
        switch (error) {
        case EINTR:
        // A connection that failed before it was taken: the next one may be fine.
        case ECONNABORTED:
        case EPROTO:
        case ENETDOWN:
        case ENOPROTOOPT:
        case EHOSTDOWN:
        case ENONET:
        case EHOSTUNREACH:
        case EOPNOTSUPP:
        case ENETUNREACH:
        case EPERM:
            continue;
        default:
            // Short of descriptors or memory (or something else): the connection stays queued, the host looks at
            // the listener again after a pause and goes on serving what it holds.
            if (pause.count() == 0)
                log::warn(kTarget, "the asset host takes no connections for a while: {}", error_text(error));
            pause = pause.count() == 0 ? kFirstPause : std::min(pause * 2, kLongestPause);
            accept_again = now + pause;
            return;
        }
    }
}

void AssetHost::Impl::take(UniqueFd socket, Clock::time_point now)
{
    if (connections.size() < kMaxConnections / 2)
        crowded = false;
    if (connections.size() >= kMaxConnections) {
        // The connection that has waited longest without asking for anything makes way, else one whose answer has
        // not moved for as long as a request may take; when every connection is busy, the new one is closed.
        const auto idle = std::min_element(connections.begin(), connections.end(), [](const auto& a, const auto& b) {
            const bool a_idle = a->stage != Stage::Answering;
            const bool b_idle = b->stage != Stage::Answering;
            if (a_idle != b_idle)
                return a_idle;
            return a->since < b->since;
        });
        if ((*idle)->stage == Stage::Answering && now - (*idle)->since < kRequestTimeout)
            return;
        if (!crowded) {
            crowded = true;
            log::warn(kTarget, "the asset host holds {} connections: the longest idle ones make way for new ones",
                kMaxConnections);
        }
        connections.erase(idle);
    }
    auto connection = std::make_unique<Connection>();
    connection->socket = std::move(socket);
    connection->since = now;
    connections.push_back(std::move(connection));
}

void AssetHost::Impl::read_from(Connection& connection, Clock::time_point now)
{
    std::array<char, 4096> buffer {};
    for (;;) {
        const ssize_t got = ::recv(connection.socket.get(), buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0) {
            connection.closed = true;
            return;
        }
        if (connection.stage == Stage::Lingering)
            continue; // dropped: nothing more is answered here
        connection.in.append(buffer.data(), static_cast<std::size_t>(got));
        if (connection.in.size() > kMaxRequestHead)
            break; // enough to tell whether a head is there
    }
    if (connection.stage == Stage::Reading)
        answer_next(connection, now);
}

void AssetHost::Impl::answer_next(Connection& connection, Clock::time_point now)
{
    const std::size_t end = connection.in.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (connection.in.size() > kMaxRequestHead)
            refuse(connection, 431, "Request Header Fields Too Large", now);
        return;
    }
    const auto head = parse_request_head(std::string_view(connection.in).substr(0, end + 2));
    connection.in.erase(0, end + 4);
    if (!head) {
        refuse(connection, 400, "Bad Request", now);
        return;
    }
    const Admitted admitted = admit(*head, token, host, kPageOrigin);
    switch (admitted.admission) {
    case Admission::Serve:
        break;
    case Admission::Malformed:
        refuse(connection, 400, "Bad Request", now);
        return;
    case Admission::NoToken:
        refuse(connection, 404, "Not Found", now);
        return;
    case Admission::WrongHost:
        refuse(connection, 421, "Misdirected Request", now);
        return;
    case Admission::ForeignOrigin:
        refuse(connection, 403, "Forbidden", now);
        return;
    }
    const auto range = head->header("Range");
    AssetAnswer answer = answerer(std::string(kAssetPrefix) + std::string(admitted.rest), head->method,
        range ? std::optional<std::string>(*range) : std::nullopt);

    const bool head_only = head->method == "HEAD";
    std::uint64_t length = answer.file ? answer.length : answer.body.size();
    for (const HttpHeader& header : answer.headers)
        if (header.name == "Content-Length")
            length = std::stoull(header.value);
    connection.close_after = !keeps_alive(*head);
    connection.out = answer_head(
        answer.status, answer.reason, answer.content_type, length, answer.headers, connection.close_after);
    connection.sent = 0;
    if (!head_only && answer.file) {
        connection.file = std::move(answer.file);
        connection.file_offset = answer.offset;
        connection.file_left = answer.length;
    } else if (!head_only) {
        connection.out += answer.body;
    }
    connection.stage = Stage::Answering;
    write_to(connection, now);
}

void AssetHost::Impl::refuse(Connection& connection, unsigned status, std::string_view reason, Clock::time_point now)
{
    connection.close_after = true;
    connection.out = answer_head(status, reason, "text/plain; charset=utf-8", reason.size(), {}, true);
    connection.out += reason;
    connection.sent = 0;
    connection.stage = Stage::Answering;
    write_to(connection, now);
}

void AssetHost::Impl::write_to(Connection& connection, Clock::time_point now)
{
    const int socket = connection.socket.get();
    for (;;) {
        if (connection.sent < connection.out.size()) {
            const ssize_t put = ::send(
                socket, connection.out.data() + connection.sent, connection.out.size() - connection.sent, MSG_NOSIGNAL);
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (put < 0) {
                connection.closed = true;
                return;
            }
            connection.sent += static_cast<std::size_t>(put);
            connection.since = now;
            continue;
        }
        if (connection.file_left == 0)
            break;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(connection.file_left, kChunkBytes));
        auto offset = static_cast<off_t>(connection.file_offset);
        ssize_t put = ::sendfile(socket, connection.file->get(), &offset, want);
        if (put < 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system that cannot send its files straight to a socket: the chunk goes through memory.
            std::string chunk(want, '\0');
            put = ::pread(connection.file->get(), chunk.data(), want, static_cast<off_t>(connection.file_offset));
            if (put > 0) {
                chunk.resize(static_cast<std::size_t>(put));
                connection.out = std::move(chunk);
                connection.sent = 0;
            }
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (put <= 0) {
            // The file cannot be read, or became shorter: the client sees the answer end early.
            connection.closed = true;
            return;
        }
        connection.file_offset += static_cast<std::uint64_t>(put);
        connection.file_left -= static_cast<std::uint64_t>(put);
        connection.since = now;
    }
    finish(connection, now);
}

void AssetHost::Impl::finish(Connection& connection, Clock::time_point now)
{
    connection.file.reset();
    connection.out.clear();
    connection.sent = 0;
    connection.since = now;
    if (connection.close_after) {
        connection.in.clear();
        connection.stage = Stage::Lingering;
        ::shutdown(connection.socket.get(), SHUT_WR);
        return;
    }
    connection.stage = Stage::Reading;
    // A request sent right behind the last one is answered now.
    answer_next(connection, now);
}

std::unique_ptr<AssetHost> AssetHost::start(AssetAnswerer answerer, std::string& error)
{
    auto impl = std::make_unique<Impl>();
    impl->answerer = std::move(answerer);
    const auto fail = [&error](std::string_view what) {
        error = fmt::format("the asset host cannot listen on 127.0.0.1: {}: {}", what, error_text(errno));
        return nullptr;
    };
    impl->listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!impl->listener)
        return fail("socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    if (::bind(impl->listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("bind");
    if (::listen(impl->listener.get(), SOMAXCONN) != 0)
        return fail("listen");
    if (::getsockname(impl->listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return fail("getsockname");
    impl->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl->wake)
        return fail("eventfd");
    const unsigned port = ntohs(address.sin_port);
    impl->host = fmt::format("127.0.0.1:{}", port);
    impl->origin = fmt::format("http://{}", impl->host);
    impl->base = fmt::format("{}/{}/", impl->origin, impl->token);
    Impl* raw = impl.get();
    impl->thread = std::jthread([raw] { raw->run(); });
    log::debug(kTarget, "asset host listening on {}", impl->origin);
    return std::unique_ptr<AssetHost>(new AssetHost(std::move(impl)));
}

AssetHost::AssetHost(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

AssetHost::~AssetHost()
{
    const std::uint64_t one = 1;
    if (::write(m_impl->wake.get(), &one, sizeof one) != sizeof one)
        std::abort(); // the thread could never be told to end
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

const std::string& AssetHost::origin() const
{
    return m_impl->origin;
}

const std::string& AssetHost::base() const
{
    return m_impl->base;
}

const std::string& AssetHost::token() const
{
    return m_impl->token;
}

} // namespace reelmint::shell::gtk
