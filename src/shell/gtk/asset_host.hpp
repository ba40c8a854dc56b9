#pragma once

// The asset host: local files for the page's pictures and players over HTTP on 127.0.0.1, because WebKitGTK's
// media player only plays HTTP, blob and data addresses, never a custom scheme. It listens on a port chosen at
// start, answers only GET and HEAD (with byte ranges) to requests that carry this run's secret token, and runs on
// a thread of its own. What a request may read is decided by the same answer the asset scheme gives.
//
// Any program on this machine can connect to it, so what it holds is bounded: at most kMaxConnections connections
// (a new one closes the longest-idle one that is waiting for a request, so a flood of idle connections cannot shut
// the page out), a connection that sends no complete request within kRequestTimeout is closed, a request without
// the token is answered and its connection closed, and when the process is short of descriptors it stops taking
// connections for a while instead of giving up. The rest of the program keeps its descriptors.

#include "core/child_process.hpp"
#include "shell/gtk/asset_request.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelmint::shell::gtk {

inline constexpr std::size_t kMaxConnections = 64;
inline constexpr std::chrono::seconds kRequestTimeout { 10 };

// 32 hex digits from the kernel's random source.
[[nodiscard]] std::string random_token();

// The answer to one request for a local file.
struct AssetAnswer {
    unsigned status = 200;
    std::string reason = "OK";
    std::string content_type = "text/plain; charset=utf-8";
    std::vector<HttpHeader> headers;
    std::string body;
    // When set, the answer's body is `length` bytes of this file from `offset` (to its end) instead of `body`.
    std::shared_ptr<const UniqueFd> file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// `asset_uri` is the request as an "asset://localhost/<encoded path>" address.
using AssetAnswerer
    = std::function<AssetAnswer(std::string_view asset_uri, std::string_view method, std::optional<std::string> range)>;

class AssetHost {
public:
    // Listens and starts serving; null with the reason in `error` when it cannot listen.
    [[nodiscard]] static std::unique_ptr<AssetHost> start(AssetAnswerer answerer, std::string& error);
    ~AssetHost();
    AssetHost(const AssetHost&) = delete;
    AssetHost& operator=(const AssetHost&) = delete;

    // "http://127.0.0.1:<port>"
    [[nodiscard]] const std::string& origin() const;
    // "http://127.0.0.1:<port>/<token>/": a file's address is this and its percent-encoded absolute path.
    [[nodiscard]] const std::string& base() const;
    // This run's secret, which every address of the host carries.
    [[nodiscard]] const std::string& token() const;

    struct Impl;

private:
    explicit AssetHost(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace reelmint::shell::gtk
