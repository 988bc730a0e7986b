// The HTTP and SMB servers the backends' tests run on 127.0.0.1, each in the test's own
// folder: npm webdav-server, npm s3rver behind a proxy that checks signatures and write
// conditions, and Samba's smbd with its own smb.conf and a user made at start.
#pragma once

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>

#include "base/testing/temp_dir.hpp"
#include "remote/api/testing/server.hpp"

namespace remote_testing {

// How a test server is started; the defaults serve plain http (or SMB) without limits.
struct ServerOptions {
    // Serve over TLS with a certificate for 127.0.0.1 made at start and trusted through
    // SSL_CERT_FILE; `expired_certificate` makes one that ran out on 2 January 2020.
    bool tls { false };
    bool expired_certificate { false };
    // Files the server writes stop growing past this many KiB, as on a full disk: its writes
    // fail (EFBIG, the signal ignored). 0: no limit.
    std::size_t disk_kib { 0 };
};

// What every one of them tells and does.
class TestServer {
public:
    virtual ~TestServer() = default;
    // Empty once the server answers; else why it could not be started.
    const std::string& error() const { return m_error; }
    // Why the server cannot run here at all (a missing program, no root); empty when it can.
    const std::string& skip_reason() const { return m_skip; }
    int port() const { return m_server ? m_server->port() : 0; }
    // Kills the server at once, as a crash would.
    void kill()
    {
        if (m_server)
            m_server->kill();
    }
    // Stops the server and everything it started where they are (SIGSTOP), a server that has
    // gone silent; `resume` lets them go on.
    void pause()
    {
        if (m_server)
            m_server->signal_all(SIGSTOP);
    }
    void resume()
    {
        if (m_server)
            m_server->signal_all(SIGCONT);
    }

protected:
    // Starts `options` through a shell that sets the file-size limit first, when there is one.
    static base::SpawnOptions limited(base::SpawnOptions options, std::size_t disk_kib);
    // Makes the certificate `options` asks for in the server's folder; false (and `m_error`) when it fails.
    bool make_certificate(const ServerOptions& options);

    base::testing::TempDir m_dir;
    std::optional<ServerProcess> m_server;
    std::string m_error;
    std::string m_skip;
};

// webdav-server over `files()`, with the user "alice" and `password()`; a connection's root
// is "top", which exists from the start.
class WebDavTestServer final : public TestServer {
public:
    explicit WebDavTestServer(ServerOptions options = {});
    std::string endpoint() const { return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + "/"; }
    std::filesystem::path served() const { return m_dir / "served"; }
    std::filesystem::path files() const { return served() / "top"; }
    static std::string password() { return "s3cret word"; }

private:
    bool m_tls { false };
};

// s3rver with the bucket "bucket" and the key pair S3RVER / S3RVER; a connection's root is
// the prefix "top". Fixtures go in and results come out through `curl`'s own signer.
class S3TestServer final : public TestServer {
public:
    explicit S3TestServer(ServerOptions options = {});
    std::string endpoint() const { return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()); }
    // Every file the store holds on disk, objects and their records alike.
    std::size_t stored_file_count() const;
    // `key` is URL-encoded; an empty `bytes` with `folder_marker`-style keys ("a/") works too.
    bool put(const std::string& key, const std::string& bytes, const std::vector<std::string>& headers = {}) const;
    // The object's bytes (none when there is none), or with `with_headers` its answer's head too.
    std::optional<std::string> get(const std::string& key, bool with_headers = false) const;
    // Names below a prefix ending in "/" as the store lists them, folders with their "/".
    std::vector<std::string> names(const std::string& prefix) const;
    long status_of(const std::string& key) const;

private:
    bool m_tls { false };
};

// The instance metadata service of a cloud machine (IMDSv2: a session token first) whose role
// hands out the key pair S3RVER / S3RVER with the session token "role-session"; its region is
// "eu-north-1". AWS_EC2_METADATA_SERVICE_ENDPOINT takes `endpoint()`.
class InstanceMetadataServer final : public TestServer {
public:
    InstanceMetadataServer();
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port()); }
};

// smbd serving the share "files" (a connection's root is "top" in it) to the user "alice"
// with `password()`; it needs root and the Samba packages.
class SambaTestServer final : public TestServer {
public:
    explicit SambaTestServer(ServerOptions options = {});
    std::string endpoint() const { return "smb://127.0.0.1:" + std::to_string(port()); }
    std::filesystem::path files() const { return m_dir / "share" / "top"; }
    static std::string password() { return "pass word"; }
};

} // namespace remote_testing
