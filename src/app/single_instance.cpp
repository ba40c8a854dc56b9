#include "app/single_instance.hpp"

#include "app/instance_lock.hpp"
#include "core/log.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

namespace reelmint::app {

namespace {

constexpr std::string_view kTarget = "reelmint_lib::app";
// What a request starts with, and the answer once the window was shown. The startup id follows on the request's
// line; nothing else is ever read from a peer.
constexpr std::string_view kRequest = "show-window ";
constexpr std::string_view kShown = "shown\n";
constexpr std::size_t kRequestLimit = 1024;
// How long either side waits for the other's line: a holder stopped in a debugger, or a peer that connects and says
// nothing, must not hold up the other for longer.
constexpr int kPeerTimeoutMs = 3000;

struct Address {
    std::filesystem::path file;
    sockaddr_un address {};
    socklen_t length = 0;
};

std::optional<Address> address_of(const std::filesystem::path& folder)
{
    Address a;
    a.file = presence_address(folder);
    if (a.file.empty())
        return std::nullopt;
    a.address.sun_family = AF_UNIX;
    std::memcpy(a.address.sun_path, a.file.c_str(), a.file.native().size());
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + a.file.native().size() + 1);
    return a;
}

// $XDG_RUNTIME_DIR when it is what the desktop promises: an absolute path to a folder of this user that only this
// user may enter.
std::optional<std::filesystem::path> private_runtime_folder()
{
    const char* value = std::getenv("XDG_RUNTIME_DIR"); // NOLINT(concurrency-mt-unsafe): nothing sets it meanwhile
    if (value == nullptr || value[0] != '/')
        return std::nullopt;
    struct stat st { };
    if (::lstat(value, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return std::nullopt;
    return std::filesystem::path(value);
}

// Whether the process at the other end of `fd` runs as this user: whatever the folder's modes, each side checks who
// it talks to.
bool same_user(int fd)
{
    ucred peer {};
    socklen_t length = sizeof(peer);
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

// Reads up to the first "\n" (kept out) within the peer timeout; nothing when the peer sent none in time.
std::optional<std::string> read_line(int fd)
{
    std::string line;
    std::array<char, 256> buffer {};
    for (;;) {
        pollfd ready { fd, POLLIN, 0 };
        const int polled = ::poll(&ready, 1, kPeerTimeoutMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        line.append(buffer.data(), static_cast<std::size_t>(n));
        if (const std::size_t end = line.find('\n'); end != std::string::npos)
            return line.substr(0, end);
        if (line.size() > kRequestLimit)
            return std::nullopt;
    }
}

bool send_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A startup id is what the desktop gave the second start in DESKTOP_STARTUP_ID: printable text; anything else is
// dropped rather than handed to the window system.
std::string clean_startup_id(std::string_view id)
{
    for (const char c : id)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7e)
            return {};
    return std::string(id);
}

} // namespace

std::filesystem::path presence_address(const std::filesystem::path& folder)
{
    struct stat st { };
    if (::stat(folder.c_str(), &st) != 0)
        return {};
    const std::string name = fmt::format("app.reelmint.desktop-{:x}-{:x}.socket",
        static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
    std::array<char, PATH_MAX> resolved {};
    if (::realpath(folder.c_str(), resolved.data()) == nullptr)
        return {};
    std::filesystem::path file = private_runtime_folder().value_or(resolved.data()) / name;
    if (file.native().size() >= sizeof(sockaddr_un::sun_path))
        return {};
    return file;
}

struct PresenceListener::Impl {
    std::optional<Address> address;
    Show show;
    UniqueFd stop { ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) };
    std::jthread thread;

    UniqueFd try_bind() const
    {
        // Only the holder of the folder's lock gets here: a file at the address is a program's before it (ended, or
        // still ending), never one that is serving this folder now.
        struct stat st { };
        if (::lstat(address->file.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
            (void)::unlink(address->file.c_str());
        UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (fd && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) == 0
            && ::listen(fd.get(), 8) == 0) {
            // Made with the umask's mode inside a private folder; the file itself is as private as the rest.
            (void)::chmod(address->file.c_str(), 0600);
            return fd;
        }
        log::debug(kTarget, "the window's presence socket is not open yet: {}",
            std::error_code(errno, std::system_category()).message());
        return {};
    }

    // A folder that cannot take the socket now (gone for a moment, full) is tried again until the listener is
    // stopped.
    UniqueFd bind_socket() const
    {
        for (;;) {
            if (UniqueFd fd = try_bind())
                return fd;
            pollfd stopping { stop.get(), POLLIN, 0 };
            if (::poll(&stopping, 1, 500) != 0)
                return {};
        }
    }

    void serve_one(int client) const
    {
        if (!same_user(client))
            return;
        const auto line = read_line(client);
        if (!line || !line->starts_with(kRequest))
            return;
        log::info(kTarget, "another start on this data folder: showing the window");
        if (show)
            show(clean_startup_id(std::string_view(*line).substr(kRequest.size())));
        (void)send_all(client, kShown);
    }

    void run(UniqueFd bound)
    {
        ::pthread_setname_np(::pthread_self(), "presence");
        const UniqueFd listening = bound ? std::move(bound) : bind_socket();
        if (!listening)
            return;
        for (;;) {
            std::array<pollfd, 2> ready { { { stop.get(), POLLIN, 0 }, { listening.get(), POLLIN, 0 } } };
            if (::poll(ready.data(), ready.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (ready[0].revents != 0)
                return;
            const UniqueFd client(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client)
                serve_one(client.get());
        }
    }
};

PresenceListener::PresenceListener(const std::filesystem::path& folder, Show show)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->address = address_of(folder);
    m_impl->show = std::move(show);
    if (!m_impl->address || !m_impl->stop) {
        log::warn(kTarget, "a second start on {} cannot reach this window", folder.string());
        return;
    }
    // Bound here when the name is free, so a second start finds the socket as soon as this constructor returns.
    m_impl->thread
        = std::jthread([impl = m_impl.get(), bound = m_impl->try_bind()]() mutable { impl->run(std::move(bound)); });
}

PresenceListener::~PresenceListener()
{
    if (m_impl->thread.joinable()) {
        const std::uint64_t one = 1;
        (void)!::write(m_impl->stop.get(), &one, sizeof(one));
        m_impl->thread.join();
    }
}

bool ask_running_copy_to_show(const std::filesystem::path& folder, const std::string& startup_id)
{
    const auto address = address_of(folder);
    if (!address)
        return false;
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address->address), address->length) != 0)
        return false;
    if (!same_user(fd.get()))
        return false;
    if (!send_all(fd.get(), std::string(kRequest) + clean_startup_id(startup_id) + "\n"))
        return false;
    const auto answer = read_line(fd.get());
    return answer && *answer + "\n" == kShown;
}

Claim claim_data_folder(
    const std::filesystem::path& folder, const std::string& startup_id, std::chrono::milliseconds patience)
{
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        auto lock = lock_data_folder(folder);
        if (lock)
            return Claimed { std::move(*lock) };
        if (!lock.error().held_elsewhere)
            return ClaimRefused { std::move(lock.error().message), true };
        if (ask_running_copy_to_show(folder, startup_id))
            return HandedOver {};
        if (std::chrono::steady_clock::now() >= until)
            return ClaimRefused { lock.error().message
                + ". That copy did not answer when asked to show its window: it may be stuck; end it, then start "
                  "Reelmint again." };
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace reelmint::app
