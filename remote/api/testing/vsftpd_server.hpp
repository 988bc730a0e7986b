// A real vsftpd on 127.0.0.1 for tests: its own configuration, a served folder in the test's
// temporary folder, a certificate made when it starts (FTPS), its protocol log, and a kill
// for the server-dies-mid-transfer cases. Stopped with everything it started when it goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/spawn.hpp"
#include "base/testing/temp_dir.hpp"

namespace remote_testing {

struct VsftpdOptions {
    // Offer AUTH TLS with a certificate for 127.0.0.1 that `ca_file` vouches for.
    bool tls { false };
    // What PASV replies name instead of the control connection's address.
    std::string pasv_address;
    // Logins with a user name are refused when false (anonymous only).
    bool anonymous { true };
    // With TLS: the certificate ran out on 2 January 2020 (`ca_file` still names it).
    bool expired_certificate { false };
    // Files the server writes stop growing past this many KiB, as on a full disk: its
    // writes fail (EFBIG, the signal ignored) and it refuses the rest. 0: no limit.
    std::size_t disk_kib { 0 };
};

class VsftpdServer {
public:
    explicit VsftpdServer(VsftpdOptions options = {});
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    // Empty once the server answers; else why it could not be started.
    const std::string& error() const { return m_error; }
    // "ftp://127.0.0.1:PORT", or "ftps://…" with TLS.
    std::string endpoint() const;
    // The served folder on disk, and the root a profile names to reach it.
    const std::filesystem::path& files() const { return m_files; }
    const std::string& profile_root() const { return m_profile_root; }
    // The certificate to trust (SSL_CERT_FILE) with TLS.
    std::filesystem::path ca_file() const { return m_dir / "cert.pem"; }
    // Every command and reply so far.
    std::string protocol_log() const;
    // Writes `bytes` under the served folder, with folders the server may write into.
    std::filesystem::path put(const std::filesystem::path& relative, const std::string& bytes) const;
    std::filesystem::path make_folder(const std::filesystem::path& relative) const;
    // Kills the server and every session it runs, at once.
    void kill();
    // Stops the server and its sessions where they are (SIGSTOP), a server that has gone
    // silent; `resume` lets them go on.
    void pause();
    void resume();

private:
    // Starts the server on m_port; false when it ended at once (the port was taken).
    bool start();
    VsftpdOptions m_options;
    base::testing::TempDir m_dir;
    std::filesystem::path m_files;
    std::string m_profile_root;
    int m_port { 0 };
    std::string m_error;
    std::optional<base::Child> m_child;
};

} // namespace remote_testing
