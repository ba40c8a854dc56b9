#include "shell/updater_support.hpp"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace reelmint::test {

namespace {

// Throws instead of returning, so a setup failure aborts the test with a message instead of
// running against a half-built fixture.
void require(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string("test setup failed: ") + what);
}

struct X509Deleter {
    void operator()(X509* p) const noexcept { X509_free(p); }
};

// Prints bytes from last to first: the id 01 02 03 04 05 06 07 08 becomes "0807060504030201".
std::string key_id_hex(const std::array<std::uint8_t, 8>& id)
{
    // minisign prints the id as a little-endian 64-bit number.
    std::string out;
    char buf[3];
    // Counts i from 7 down to 0; the test-then-decrement form avoids unsigned wraparound at zero.
    for (std::size_t i = id.size(); i-- > 0;) {
        std::snprintf(buf, sizeof buf, "%02X", id[i]);
        out += buf;
    }
    return out;
}

void add_extension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Passes the certificate as both issuer and subject, which fits a self-signed certificate.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    require(ext != nullptr, "certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

} // namespace

std::string base64(std::span<const std::uint8_t> bytes)
{
    // Reserves 4 characters per 3-byte group plus one for the NUL that EVP_EncodeBlock writes. For
    // 5 bytes that is 4 * 2 + 1 = 9, trimmed to 8 by the resize.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n
        = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string base64(std::string_view text)
{
    return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

MinisignKey::MinisignKey()
    : m_key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"))
{
    require(m_key != nullptr, "Ed25519 key");
    // Ed25519 public keys are 32 bytes; any other length fails setup.
    std::size_t length = m_public.size();
    require(EVP_PKEY_get_raw_public_key(m_key.get(), m_public.data(), &length) == 1 && length == m_public.size(),
        "raw public key");
    // A random id, so two keys almost surely carry different ids.
    require(RAND_bytes(m_key_id.data(), static_cast<int>(m_key_id.size())) == 1, "key id");
}

std::string MinisignKey::public_key_file() const
{
    // "Ed", then the 8-byte id, then the 32-byte key: 42 bytes, or 56 base64 characters.
    std::vector<std::uint8_t> line { 'E', 'd' };
    line.insert(line.end(), m_key_id.begin(), m_key_id.end());
    line.insert(line.end(), m_public.begin(), m_public.end());
    return "untrusted comment: minisign public key " + key_id_hex(m_key_id) + "\n" + base64(line) + "\n";
}

std::array<std::uint8_t, 64> MinisignKey::sign_raw(std::span<const std::uint8_t> message) const
{
    // Ed25519 signs in one shot with no separate digest, so the digest arguments are null.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::array<std::uint8_t, 64> sig {};
    std::size_t length = sig.size();
    require(ctx && EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) == 1
            && EVP_DigestSign(ctx.get(), sig.data(), &length, message.data(), message.size()) == 1,
        "Ed25519 signature");
    return sig;
}

std::string MinisignKey::signature_file(std::span<const std::uint8_t> data, const SignOptions& options) const
{
    std::array<std::uint8_t, 64> signature {};
    // "ED" signs the BLAKE2b-512 hash of the data; any other algorithm signs the data itself.
    if (options.algorithm == std::array { 'E', 'D' }) {
        std::array<std::uint8_t, 64> hash {};
        unsigned int length = 0;
        require(EVP_Digest(data.data(), data.size(), hash.data(), &length, EVP_blake2b512(), nullptr) == 1, "hash");
        signature = sign_raw(hash);
    } else {
        signature = sign_raw(data);
    }
    // Spoils the signature after it is made but before the global signature, so only the file
    // signature fails to verify.
    if (options.flip_signature_bit)
        signature[10] ^= 0x01;

    // The global signature covers the file signature followed by the trusted comment, so changing
    // either one breaks it.
    std::vector<std::uint8_t> global_message(signature.begin(), signature.end());
    global_message.insert(global_message.end(), options.trusted_comment.begin(), options.trusted_comment.end());
    const auto global = sign_raw(global_message);

    std::vector<std::uint8_t> line(options.algorithm.begin(), options.algorithm.end());
    // An overriding id is written in the file, but this key still does the signing.
    const auto id = options.key_id.value_or(m_key_id);
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), signature.begin(), signature.end());
    // A replacement comment is written after the global signature was computed over the original,
    // so the global check fails.
    return "untrusted comment: signature from minisign secret key\n" + base64(line) + "\ntrusted comment: "
        + options.replace_trusted_comment.value_or(options.trusted_comment) + "\n" + base64(global) + "\n";
}

TlsServer::TlsServer(const std::filesystem::path& folder)
    : m_ca_file(folder / "server-cert.pem")
{
    // A client that gives up mid-body must not end the test process through SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    // The P-256 key signs the certificate and also serves TLS.
    Pkey key(EVP_EC_gen("P-256"));
    require(key != nullptr, "server key");
    std::unique_ptr<X509, X509Deleter> cert(X509_new());
    require(cert != nullptr, "certificate");
    // The value 2 means X.509 v3, which the extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from one hour before now until one day after.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(
        name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // CA:TRUE lets clients use this same certificate as their trust anchor through ca_file.
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    require(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "certificate signature");

    // In "we", the e flag opens the file close-on-exec.
    std::FILE* out = std::fopen(m_ca_file.c_str(), "we");
    require(out != nullptr, "certificate file");
    PEM_write_X509(out, cert.get());
    std::fclose(out);

    m_ctx.reset(SSL_CTX_new(TLS_server_method()));
    require(m_ctx != nullptr, "TLS context");
    require(
        SSL_CTX_use_certificate(m_ctx.get(), cert.get()) == 1 && SSL_CTX_use_PrivateKey(m_ctx.get(), key.get()) == 1,
        "TLS credentials");

    m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    require(m_listen_fd >= 0, "socket");
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads back which one.
    addr.sin_port = 0;
    require(::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
    require(::listen(m_listen_fd, 16) == 0, "listen");
    socklen_t len = sizeof addr;
    require(::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0, "getsockname");
    m_port = ntohs(addr.sin_port);
    // The thread starts last, once every member it reads is set.
    m_thread = std::thread([this] { serve(); });
}

TlsServer::~TlsServer()
{
    // serve checks m_stop between polls, so the join waits at most one poll interval after the
    // current connection ends.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listen_fd);
}

void TlsServer::set(const std::string& path, Route route)
{
    std::lock_guard lock(m_lock);
    m_routes[path] = std::move(route);
}

std::string TlsServer::url(std::string_view path) const
{
    return "https://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

int TlsServer::hits(const std::string& path) const
{
    std::lock_guard lock(m_lock);
    auto it = m_hits.find(path);
    return it == m_hits.end() ? 0 : it->second;
}

void TlsServer::serve()
{
    while (!m_stop) {
        pollfd p { m_listen_fd, POLLIN, 0 };
        // The 50 ms timeout lets the loop notice m_stop while idle.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A client that stops talking cannot hold the server (and so the test) forever.
        timeval timeout { 5, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        handle(fd);
        ::close(fd);
    }
}

void TlsServer::handle(int fd)
{
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(m_ctx.get()), &SSL_free);
    // A failed handshake, for example from a client that rejects the certificate or speaks plain
    // http, returns before the path is read, so no hit is recorded.
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1)
        return;

    std::string request;
    char buf[4096];
    // Reads only the headers, stopping at the blank line or at 64 KiB; any request body is
    // ignored.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int n = SSL_read(ssl.get(), buf, sizeof buf);
        if (n <= 0)
            return;
        request.append(buf, static_cast<std::size_t>(n));
    }
    // "GET /path HTTP/1.1"
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos)
        return;
    // The path is the text between the first two spaces of the request line, query string
    // included.
    const std::string path = request.substr(first_space + 1, second_space - first_space - 1);

    Route route = Route::failing(404);
    {
        std::lock_guard lock(m_lock);
        // Unknown paths are counted too, and are answered with 404.
        ++m_hits[path];
        if (auto it = m_routes.find(path); it != m_routes.end())
            route = it->second;
    }
    // Every response closes the connection, which also ends a body sent without a length.
    std::string response = "HTTP/1.1 " + std::to_string(route.status) + " X\r\nConnection: close\r\n";
    if (!route.location.empty())
        response += "Location: " + route.location + "\r\n";
    if (route.send_length)
        response += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    response += "\r\n";
    response += route.body;
    std::string_view rest = response;
    while (!rest.empty()) {
        // Writes at most 16 KiB at a time and loops, since SSL_write may accept less than it was
        // given.
        const int n = SSL_write(ssl.get(), rest.data(), static_cast<int>(std::min<std::size_t>(rest.size(), 16384)));
        if (n <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // Sends close_notify so the client sees a clean end of the body.
    SSL_shutdown(ssl.get());
}

std::uint16_t closed_port()
{
    // Binds port 0 on loopback to learn a free port, then closes the socket so nothing listens
    // there.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace reelmint::test
