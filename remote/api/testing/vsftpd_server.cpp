#include "remote/api/testing/vsftpd_server.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/fs.hpp"
#include "remote/api/testing/certificate.hpp"
#include "remote/api/testing/server.hpp"

namespace remote_testing {

namespace fs = std::filesystem;

namespace {

// Whether a greeting comes from the port within `wait`.
bool greets(int port, std::chrono::milliseconds wait)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd ready { fd, POLLIN, 0 };
        char greeting[4] {};
        ok = ::poll(&ready, 1, int(wait.count())) == 1 && ::read(fd, greeting, 3) == 3 &&
             std::string_view(greeting, 3) == "220";
    }
    ::close(fd);
    return ok;
}

} // namespace

VsftpdServer::VsftpdServer(VsftpdOptions options)
    : m_options(std::move(options))
{
    // Anonymous sessions refuse a root they can write to: the served folder lies one below.
    m_files = m_dir / "anon" / "files";
    fs::create_directories(m_files);
    fs::permissions(m_dir / "anon", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    fs::create_directories(m_dir / "empty");
    // The server's sessions run as its own unprivileged user and write here.
    fs::permissions(m_files, fs::perms::all);
    bool root = ::geteuid() == 0;
    // As root the anonymous user is locked into the served folder; as anyone else the server
    // runs as that user, without a locked root, so the profile names the folder itself.
    m_profile_root = root ? std::string("files") : m_files.string();
    if (m_options.tls) {
        auto made = make_test_certificate(m_dir.path(), m_options.expired_certificate ? CertificateDates::ExpiredIn2020
                                                                                       : CertificateDates::Current);
        if (!made) {
            m_error = made.error().message();
            return;
        }
    }

    // The port is free when chosen but another test may bind it before the server does, which
    // ends the server at once: it then starts again on another port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_error.clear();
        m_port = free_loopback_port();
        if (start())
            return;
    }
}

bool VsftpdServer::start()
{
    bool root = ::geteuid() == 0;
    std::ostringstream conf;
    conf << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << m_port << "\n"
         << "background=NO\nseccomp_sandbox=NO\n"
         << "anonymous_enable=" << (m_options.anonymous ? "YES" : "NO") << "\n"
         << "no_anon_password=YES\nanon_root=" << (m_dir / "anon").string() << "\n"
         << "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\n"
         << "write_enable=YES\nlocal_enable=YES\nallow_writeable_chroot=YES\n"
         << "pam_service_name=ostrel-test-no-such-service\n"
         << "secure_chroot_dir=" << (m_dir / "empty").string() << "\n"
         << "pasv_enable=YES\n"
         << "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=" << (m_dir / "protocol.log").string() << "\n";
    if (!m_options.pasv_address.empty())
        conf << "pasv_address=" << m_options.pasv_address << "\n";
    if (!root)
        conf << "run_as_launching_user=YES\n";
    if (m_options.tls)
        conf << "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
             << "require_ssl_reuse=YES\nssl_ciphers=HIGH\n"
             << "rsa_cert_file=" << ca_file().string() << "\nrsa_private_key_file=" << (m_dir / "key.pem").string()
             << "\n";
    std::ofstream(m_dir / "vsftpd.conf") << conf.str();

    base::SpawnOptions spawn;
    spawn.program = "vsftpd";
    spawn.args = { (m_dir / "vsftpd.conf").string() };
    if (m_options.disk_kib) {
        // The limit and the ignored signal pass to the server through exec.
        spawn.program = "bash";
        spawn.args = { "-c", "ulimit -f " + std::to_string(m_options.disk_kib) + "; trap '' XFSZ; exec vsftpd \"$0\"",
                       (m_dir / "vsftpd.conf").string() };
    }
    spawn.in = base::Stdio::null();
    spawn.out = base::Stdio::null();
    spawn.err = base::Stdio::null();
    spawn.group = base::ProcessGroup::New;
    auto child = base::spawn(spawn);
    if (!child) {
        m_error = child.error().message();
        return true;
    }
    m_child = std::move(*child);
    // A loaded machine may take long to start it; the bound only ends a server that hangs.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!greets(m_port, std::chrono::milliseconds(500))) {
        bool exited = m_child->has_exited();
        if (exited || std::chrono::steady_clock::now() > until) {
            m_error = "vsftpd did not start on port " + std::to_string(m_port);
            kill();
            return !exited;
        }
        // The listener is not up yet: vsftpd binds right after reading its configuration.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

VsftpdServer::~VsftpdServer() { kill(); }

namespace {

// The processes below `root`, found through their parents: vsftpd's sessions leave its
// process group, so a signal to the group misses them.
std::vector<pid_t> descendants_of(pid_t root)
{
    std::map<pid_t, std::vector<pid_t>> children;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // A process that ends between the listing and the read fails the read (ESRCH), which a
        // stream would throw: it is gone and has no children to find.
        auto read = base::read_file(entry.path() / "stat");
        if (!read)
            continue;
        const std::string& stat = *read;
        // "pid (comm) state ppid …", where comm may hold blanks and parentheses.
        std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        children[parent].push_back(pid_t(std::stoi(name)));
    }
    std::vector<pid_t> found;
    std::vector<pid_t> pending { root };
    while (!pending.empty()) {
        pid_t pid = pending.back();
        pending.pop_back();
        for (pid_t child : children[pid]) {
            found.push_back(child);
            pending.push_back(child);
        }
    }
    return found;
}

} // namespace

void VsftpdServer::kill()
{
    if (m_child) {
        for (pid_t pid : descendants_of(m_child->pid()))
            ::kill(pid, SIGKILL);
        (void)m_child->kill(SIGKILL);
        m_child->kill_and_reap();
        m_child.reset();
    }
}

void VsftpdServer::pause()
{
    if (!m_child)
        return;
    (void)m_child->kill(SIGSTOP);
    for (pid_t pid : descendants_of(m_child->pid()))
        ::kill(pid, SIGSTOP);
}

void VsftpdServer::resume()
{
    if (!m_child)
        return;
    for (pid_t pid : descendants_of(m_child->pid()))
        ::kill(pid, SIGCONT);
    (void)m_child->kill(SIGCONT);
}

std::string VsftpdServer::endpoint() const
{
    return std::string(m_options.tls ? "ftps" : "ftp") + "://127.0.0.1:" + std::to_string(m_port);
}

std::string VsftpdServer::protocol_log() const
{
    std::ifstream in(m_dir / "protocol.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path VsftpdServer::make_folder(const fs::path& relative) const
{
    fs::path path = m_files;
    for (const auto& part : relative) {
        path /= part;
        fs::create_directory(path);
        fs::permissions(path, fs::perms::all);
    }
    return path;
}

fs::path VsftpdServer::put(const fs::path& relative, const std::string& bytes) const
{
    if (relative.has_parent_path())
        make_folder(relative.parent_path());
    fs::path path = m_files / relative;
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, fs::perms::all);
    return path;
}

} // namespace remote_testing
