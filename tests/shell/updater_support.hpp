#pragma once

// What the updater tests stand in for: a release signer with throwaway minisign keys, and a release host serving
// over TLS on 127.0.0.1 with a certificate made for the run.

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace reelmint::test {

std::string base64(std::span<const std::uint8_t> bytes);
std::string base64(std::string_view text);
std::vector<std::uint8_t> bytes_of(std::string_view text);

struct PkeyDeleter {
    void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

// How a signature is made: the honest form by default, or spoiled in one way.
struct SignOptions {
    std::array<char, 2> algorithm { 'E', 'D' };
    std::string trusted_comment = "timestamp:1700000000\tfile:reelmint-0.2.0\tversion:0.2.0";
    std::optional<std::array<std::uint8_t, 8>> key_id; // written instead of the signer's own id
    bool flip_signature_bit = false; // after signing
    std::optional<std::string> replace_trusted_comment; // after signing
};

// A minisign key pair made for one test.
class MinisignKey {
public:
    MinisignKey();
    // The public-key file text, and its base64 as the build setting holds it.
    [[nodiscard]] std::string public_key_file() const;
    [[nodiscard]] std::string public_key_setting() const { return base64(public_key_file()); }
    [[nodiscard]] const std::array<std::uint8_t, 8>& key_id() const { return m_key_id; }
    // The .minisig file text for `data`, and its base64 as a feed carries it.
    [[nodiscard]] std::string signature_file(std::span<const std::uint8_t> data, const SignOptions& options = {}) const;
    [[nodiscard]] std::string feed_signature(std::span<const std::uint8_t> data, const SignOptions& options = {}) const
    {
        return base64(signature_file(data, options));
    }

private:
    [[nodiscard]] std::array<std::uint8_t, 64> sign_raw(std::span<const std::uint8_t> message) const;
    Pkey m_key;
    std::array<std::uint8_t, 8> m_key_id {};
    std::array<std::uint8_t, 32> m_public {};
};

struct Route {
    int status = 200;
    std::string body;
    bool send_length = true; // false: no Content-Length, the body ends when the connection closes
    std::string location; // for redirects

    static Route ok(std::string body)
    {
        Route r;
        r.body = std::move(body);
        return r;
    }
    static Route failing(int status)
    {
        Route r;
        r.status = status;
        r.body = "failed";
        return r;
    }
    static Route without_length(std::string body = {})
    {
        Route r = ok(std::move(body));
        r.send_length = false;
        return r;
    }
    static Route redirect(std::string location)
    {
        Route r;
        r.status = 302;
        r.location = std::move(location);
        return r;
    }
};

// An HTTPS server on 127.0.0.1 with a self-signed certificate for 127.0.0.1 written to `ca_file()`. Serves one
// connection at a time from its own thread; stops when destroyed.
class TlsServer {
public:
    explicit TlsServer(const std::filesystem::path& folder);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    void set(const std::string& path, Route route);
    [[nodiscard]] std::string url(std::string_view path) const;
    [[nodiscard]] std::uint16_t port() const { return m_port; }
    [[nodiscard]] const std::filesystem::path& ca_file() const { return m_ca_file; }
    // How many requests asked for this path so far.
    [[nodiscard]] int hits(const std::string& path) const;

private:
    void serve();
    void handle(int fd);

    std::filesystem::path m_ca_file;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> m_ctx { nullptr, &SSL_CTX_free };
    int m_listen_fd = -1;
    std::uint16_t m_port = 0;
    mutable std::mutex m_lock;
    std::map<std::string, Route> m_routes;
    std::map<std::string, int> m_hits;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// A loopback port on which nothing listens.
std::uint16_t closed_port();

} // namespace reelmint::test
