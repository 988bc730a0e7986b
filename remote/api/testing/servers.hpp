// The HTTP and SMB servers the backends' tests run on 127.0.0.1, each in the test's own
// folder: npm webdav-server, npm s3rver behind a proxy that checks signatures and write
// conditions, and Samba's smbd with its own smb.conf and a user made at start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/testing/temp_dir.hpp"
#include "remote/api/testing/server.hpp"

namespace remote_testing {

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

protected:
    base::testing::TempDir m_dir;
    std::optional<ServerProcess> m_server;
    std::string m_error;
    std::string m_skip;
};

// webdav-server over `files()`, with the user "alice" and `password()`; a connection's root
// is "top", which exists from the start.
class WebDavTestServer final : public TestServer {
public:
    WebDavTestServer();
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port()) + "/"; }
    std::filesystem::path served() const { return m_dir / "served"; }
    std::filesystem::path files() const { return served() / "top"; }
    static std::string password() { return "s3cret word"; }
};

// s3rver with the bucket "bucket" and the key pair S3RVER / S3RVER; a connection's root is
// the prefix "top". Fixtures go in and results come out through `curl`'s own signer.
class S3TestServer final : public TestServer {
public:
    S3TestServer();
    std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port()); }
    // `key` is URL-encoded; an empty `bytes` with `folder_marker`-style keys ("a/") works too.
    bool put(const std::string& key, const std::string& bytes, const std::vector<std::string>& headers = {}) const;
    // The object's bytes (none when there is none), or with `with_headers` its answer's head too.
    std::optional<std::string> get(const std::string& key, bool with_headers = false) const;
    // Names below a prefix ending in "/" as the store lists them, folders with their "/".
    std::vector<std::string> names(const std::string& prefix) const;
    long status_of(const std::string& key) const;
};

// smbd serving the share "files" (a connection's root is "top" in it) to the user "alice"
// with `password()`; it needs root and the Samba packages.
class SambaTestServer final : public TestServer {
public:
    SambaTestServer();
    std::string endpoint() const { return "smb://127.0.0.1:" + std::to_string(port()); }
    std::filesystem::path files() const { return m_dir / "share" / "top"; }
    static std::string password() { return "pass word"; }
};

} // namespace remote_testing
