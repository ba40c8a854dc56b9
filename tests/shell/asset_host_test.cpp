// The asset host as another program on this machine meets it, with the process short of descriptors.

#include "core/log.hpp"
#include "shell/gtk/asset_host.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace reelmint::shell::gtk {
namespace {

// Connects to the host and asks for `path`; the answer as read until the host ends the connection.
std::string ask(const AssetHost& host, std::string_view path)
{
    const std::string base = host.base();
    const std::string port = host.origin().substr(host.origin().rfind(':') + 1);
    UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    if (!client || ::connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return "cannot connect";
    const timeval patience { 60, 0 };
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const std::string request = "GET " + base.substr(host.origin().size()) + std::string(path)
        + " HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\nConnection: close\r\n\r\n";
    if (::send(client.get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return "cannot send";
    std::string answer;
    std::array<char, 4096> buffer {};
    for (ssize_t got; (got = ::recv(client.get(), buffer.data(), buffer.size(), 0)) > 0;)
        answer.append(buffer.data(), static_cast<std::size_t>(got));
    return answer;
}

TEST(AssetHost, TakesConnectionsAgainOnceDescriptorsAreBack)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks open files to read the process's memory map; with no descriptor left they report
    // errors of their own, so the run out of descriptors is shown by the other builds.
    GTEST_SKIP() << "needs a process without the sanitizers' runtime";
#endif
    std::mutex lock;
    std::condition_variable told;
    bool short_of_descriptors = false;
    log::set_sink([&](log::Level, std::string_view, std::string_view message) {
        if (message.find("takes no connections for a while: Too many open files") == std::string_view::npos)
            return;
        const std::scoped_lock held(lock);
        short_of_descriptors = true;
        told.notify_all();
    });
    std::string error;
    const auto host = AssetHost::start(
        [](std::string_view uri, std::string_view, std::optional<std::string>) {
            AssetAnswer answer;
            answer.body = std::string(uri);
            return answer;
        },
        error);
    ASSERT_TRUE(host) << error;

    // Every descriptor the process may have is taken but one, which the connection from outside takes: the host
    // finds none left for its end.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<UniqueFd> fillers;
    for (UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); fd;
         fd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)))
        fillers.push_back(std::move(fd));
    fillers.pop_back();
    std::string answer;
    std::thread asking([&] { answer = ask(*host, "%2Fa%20b.mp4"); });
    {
        std::unique_lock waiting(lock);
        EXPECT_TRUE(told.wait_for(waiting, std::chrono::seconds(30), [&] { return short_of_descriptors; }));
    }
    // Descriptors come back: the connection that waited is taken and answered.
    fillers.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    asking.join();
    log::set_sink({});
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK\r\n")) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nasset://localhost/%2Fa%20b.mp4")) << answer;
}

} // namespace
} // namespace reelmint::shell::gtk
