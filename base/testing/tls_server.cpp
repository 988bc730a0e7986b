/*
 * Serves canned HTTPS answers from a background thread while the test changes the route table from
 * its own. The constructor makes an authority and a server certificate signed by it, writes the
 * authority to disk, binds a loopback port and starts the thread last. serve accepts connections
 * one after another and hands each to answer, which reads one request, logs its path, picks a
 * route and writes the response. m_mutex guards both route tables and the log, and m_stop is how
 * the destructor ends the thread.
 */
#include "base/testing/tls_server.hpp"

#include "base/random.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "base/spawn.hpp"

namespace base::testing {

namespace {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(fmt::format("test TLS server: {} failed", what));
}

// Builds the extension from OpenSSL's textual configuration syntax, with the issuer and subject
// supplied as context. X509_add_ext stores a copy, so the local one is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// Makes a certificate valid from an hour ago until a day from now. Without an issuer it is
// self-signed: its own subject becomes the issuer name and its own key signs it. The caller owns
// the result.
X509* make_certificate(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuer_key, long serial, bool authority)
{
    X509* cert = X509_new();
    // The encoded version counts from zero, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
    X509* signer = issuer ? issuer : cert;
    if (authority) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert, signer, NID_basic_constraints, "CA:FALSE");
        // Clients connect by IP address, so the match is made against an IP entry here and not a
        // DNS name.
        add_extension(cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    }
    // Signing comes last because the signature covers every field and extension set above.
    check(X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256()) > 0, "certificate signature");
    return cert;
}

bool write_all_ssl(SSL* ssl, std::string_view bytes)
{
    while (!bytes.empty()) {
        // SSL_write takes its length as an int, so one call is given at most 1 MiB.
        int written = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

TlsServer::TlsServer(const std::filesystem::path& folder)
    : m_ca_file(folder / "test-ca.pem")
{
    // A client that stops reading (a body over its limit) must not end the test process.
    base::ignore_sigpipe();
    EVP_PKEY* ca_key = EVP_EC_gen("P-256");
    EVP_PKEY* server_key = EVP_EC_gen("P-256");
    check(ca_key && server_key, "key generation");
    // A name of its own, so that a client trusting two test servers tells their authorities apart.
    const std::string ca_name = "Ostrel Test CA " + base::random_alnum(12);
    X509* ca = make_certificate(ca_key, ca_name.c_str(), nullptr, nullptr, 1, true);
    X509* server = make_certificate(server_key, "127.0.0.1", ca, ca_key, 2, false);
    FILE* out = std::fopen(m_ca_file.c_str(), "w");
    check(out != nullptr, "writing the authority's certificate");
    PEM_write_X509(out, ca);
    std::fclose(out);

    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    check(context != nullptr, "TLS context");
    check(SSL_CTX_use_certificate(context, server) == 1 && SSL_CTX_use_PrivateKey(context, server_key) == 1,
          "server certificate");
    m_context = context;
    // The context holds its own references to the server certificate and key, so the local ones
    // can be released.
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(ca_key);

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    check(m_listener >= 0, "socket");
    // The port stays 0, which lets the system choose a free one; getsockname below reads back
    // which it was. Tests running side by side therefore do not compete for a port.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
    check(::listen(m_listener, 16) == 0, "listen");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The thread uses the listener and the context at once, so both must be ready before it
    // starts.
    m_thread = std::thread([this] { serve(); });
}

TlsServer::~TlsServer()
{
    // The thread must be joined before the listener is closed and the context freed, since serve
    // uses both. An idle serve notices the flag within its 50 ms poll.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listener);
    SSL_CTX_free(static_cast<SSL_CTX*>(m_context));
}

std::string TlsServer::base_url() const { return fmt::format("https://127.0.0.1:{}", m_port); }

void TlsServer::route(const std::string& path, Route route)
{
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(route);
}

void TlsServer::route_any_query(const std::string& path, Route route)
{
    std::lock_guard lock(m_mutex);
    m_query_routes[path] = std::move(route);
}

// Takes no lock itself, because route locks m_mutex and a std::mutex cannot be locked twice by one
// thread.
void TlsServer::redirect(const std::string& path, const std::string& target)
{
    Route moved;
    moved.status = 302;
    moved.reason = "Found";
    moved.headers = { { "Location", target } };
    route(path, std::move(moved));
}

std::vector<std::string> TlsServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void TlsServer::serve()
{
    while (!m_stop) {
        pollfd waiting { m_listener, POLLIN, 0 };
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        SSL* ssl = SSL_new(static_cast<SSL_CTX*>(m_context));
        SSL_set_fd(ssl, connection);
        // A failed handshake gets no answer and no log entry; the connection is closed and the
        // loop goes on.
        if (SSL_accept(ssl) == 1)
            answer(ssl);
        SSL_shutdown(ssl);
        SSL_free(ssl);
        ::close(connection);
    }
}

void TlsServer::answer(void* handle)
{
    SSL* ssl = static_cast<SSL*>(handle);
    std::string head;
    char buffer[4096];
    // Reads until the blank line that ends the headers, or until 64 KiB have arrived. A client
    // that closes earlier gets no response.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0)
            return;
        head.append(buffer, static_cast<std::size_t>(got));
    }
    const auto first_space = head.find(' ');
    const auto second_space = head.find(' ', first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos)
        return;
    // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so this takes 6 characters from 4:
    // "/a?b=1".
    const std::string path = head.substr(first_space + 1, second_space - first_space - 1);
    // The route is copied under the lock, so a slow send or a pause never blocks a test that adds
    // routes or reads the log.
    Route route;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(path);
        auto found = m_routes.find(path);
        // Without a question mark find gives npos and substr keeps the whole path, so these routes
        // also match a request with no query.
        auto any = m_query_routes.find(path.substr(0, path.find('?')));
        if (found != m_routes.end()) {
            route = found->second;
        } else if (any != m_query_routes.end()) {
            route = any->second;
        } else {
            route.status = 404;
            route.reason = "Not Found";
        }
    }
    std::string response = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", route.status, route.reason);
    for (const auto& [name, value] : route.headers)
        response += fmt::format("{}: {}\r\n", name, value);
    if (route.chunk_size > 0)
        response += "Transfer-Encoding: chunked\r\n";
    else
        response += fmt::format("Content-Length: {}\r\n", route.announced_length.value_or(route.body.size()));
    response += "\r\n";
    if (!write_all_ssl(ssl, response))
        return;
    if (route.pause.count() > 0) {
        // Sleeps in steps of 20 ms so that destroying the server does not have to wait out a long
        // pause.
        const auto until = std::chrono::steady_clock::now() + route.pause;
        while (!m_stop && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (route.chunk_size == 0) {
        write_all_ssl(ssl, route.body);
        return;
    }
    // A body of 10 bytes with a chunk size of 4 goes out as chunks of 4, 4 and 2, each preceded by
    // its length in hexadecimal.
    for (std::size_t at = 0; at < route.body.size(); at += route.chunk_size) {
        std::string_view chunk = std::string_view(route.body).substr(at, route.chunk_size);
        if (!write_all_ssl(ssl, fmt::format("{:x}\r\n", chunk.size())) || !write_all_ssl(ssl, chunk)
            || !write_all_ssl(ssl, "\r\n"))
            return;
    }
    // The chunk of length zero marks the end of the body; an empty body consists of this alone.
    write_all_ssl(ssl, "0\r\n\r\n");
}

} // namespace base::testing
