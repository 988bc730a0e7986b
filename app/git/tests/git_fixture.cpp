/*
 * Drives the system git inside a temporary folder and serves repositories over HTTP for tests that
 * need a remote. Every git call of a sandbox goes through git_result, which adds the sandbox's
 * variables, and git on top of it reports a non-zero exit as a test failure. The loopback server
 * writes a small CGI script that starts git's HTTP backend, forks a Python process to run it, and
 * learns the port from that process through a pipe. It takes its variables from a sandbox, so both
 * sides run git with the same identity and configuration.
 */
#include "app/git/tests/git_fixture.hpp"

#include <fstream>
#include <sstream>

#include <csignal>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace app::git::testing {

namespace fs = std::filesystem;

namespace {

// Walks PATH in order and takes the first folder with an executable git, skipping empty entries.
// When PATH is unset two usual folders are searched, and when nothing matches /usr/bin/git is
// returned unchecked.
fs::path find_git_program()
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && ::access((fs::path(folder) / "git").c_str(), X_OK) == 0)
            return fs::path(folder) / "git";
    }
    return fs::path("/usr/bin/git");
}

// Found before any test puts a stand-in git first on PATH.
const fs::path real_git = find_git_program();

fs::path git_program() { return real_git; }

} // namespace

// m_path is built from m_dir, so m_dir must stay declared first in the class: members are
// initialised in declaration order.
GitSandbox::GitSandbox()
    : m_path(fs::canonical(m_dir.path()))
{
    // HOME points here, so the folder has to exist before the first git call.
    fs::create_directories(m_path / "home");
}

// HOME, XDG_CONFIG_HOME and GIT_CONFIG_NOSYSTEM keep the user's and the machine's settings out.
// With the fixed names and dates, the same content and message give the same commit hash on every
// run, and LC_ALL keeps git's messages untranslated.
std::vector<std::pair<std::string, std::string>> GitSandbox::environment() const
{
    return {
        { "HOME", (m_path / "home").string() },
        { "XDG_CONFIG_HOME", (m_path / "home" / ".config").string() },
        { "GIT_CONFIG_NOSYSTEM", "1" },
        { "GIT_AUTHOR_NAME", "Test Author" },
        { "GIT_AUTHOR_EMAIL", "author@example.com" },
        { "GIT_COMMITTER_NAME", "Test Author" },
        { "GIT_COMMITTER_EMAIL", "author@example.com" },
        { "GIT_AUTHOR_DATE", "2024-01-01T00:00:00Z" },
        { "GIT_COMMITTER_DATE", "2024-01-01T00:00:00Z" },
        { "LC_ALL", "C" },
    };
}

base::testing::ProcessResult GitSandbox::git_result(const fs::path& cwd, const std::vector<std::string>& args) const
{
    base::testing::ProcessOptions options;
    for (auto& [name, value] : environment())
        options.env[name] = value;
    options.cwd = cwd;
    // The bound keeps a git process that hangs, for instance while waiting for input, from
    // blocking the whole test run.
    options.timeout = std::chrono::seconds(120);
    return base::testing::run_process(git_program(), args, options);
}

// The failure is not fatal: it is recorded with the command line and both outputs, and the caller
// still receives whatever git printed.
std::string GitSandbox::git(const fs::path& cwd, const std::vector<std::string>& args) const
{
    base::testing::ProcessResult result = git_result(cwd, args);
    std::string line;
    for (const auto& a : args)
        line += " " + a;
    EXPECT_EQ(result.exit_code, 0) << "git" << line << "\n" << result.out << result.err;
    return result.out;
}

// Naming the branch explicitly makes the tests independent of git's default. Extra arguments go
// before the path, where git expects its options.
fs::path GitSandbox::init(const fs::path& relative, std::initializer_list<std::string> extra) const
{
    fs::path root = m_path / relative;
    fs::create_directories(root);
    std::vector<std::string> args { "init", "-q", "-b", "main" };
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(root.string());
    git(m_path, args);
    return root;
}

// Creates missing parent folders and replaces existing content. Binary mode writes the bytes as
// given, which the tests with carriage returns and zero bytes depend on.
void GitSandbox::write(const fs::path& file, const std::string& bytes) const
{
    fs::path full = file.is_absolute() ? file : m_path / file;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that cannot be opened reads as an empty string, so it looks the same as an empty file; a
// test that cares has to check for existence separately.
std::string GitSandbox::read(const fs::path& file) const
{
    fs::path full = file.is_absolute() ? file : m_path / file;
    std::ifstream in(full, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

namespace {

// A request for /git/repo/info/refs is split into the folder /git and the rest
// backend/repo/info/refs, so the backend script runs and receives /repo/info/refs as its path.
// Binding to port 0 lets the system pick a free port, and the flush is needed because output to a
// pipe is buffered and the parent waits for that line.
constexpr const char* server_script = R"PY(
import http.server, os, sys
class Handler(http.server.CGIHTTPRequestHandler):
    cgi_directories = ['/git']
    # Without fork the CGI runs as we do: a root server would hand it to nobody.
    have_fork = False
    def is_cgi(self):
        if self.path.startswith('/private/'):
            return False
        if self.path.startswith('/git/'):
            self.cgi_info = ('/git', 'backend' + self.path[len('/git'):])
            return True
        return False
    def send_head(self):
        if self.path.startswith('/private/'):
            self.send_response(401)
            self.send_header('WWW-Authenticate', 'Basic realm="private"')
            self.send_header('Content-Length', '0')
            self.end_headers()
            return None
        return super().send_head()
    def log_message(self, *args):
        pass
os.chdir(sys.argv[1])
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
print(server.server_port, flush=True)
server.serve_forever()
)PY";

} // namespace

// Returns once the port is known or the wait has ended. Errors are not thrown: the port stays 0
// and running() reports false.
LoopbackGitServer::LoopbackGitServer(const GitSandbox& sandbox, const fs::path& project_root)
{
    // The CGI folder holds one program: git's own smart-HTTP backend.
    fs::path site = sandbox / "site";
    fs::create_directories(site / "git");
    {
        // The inner block closes the stream, so the script is completely written before the server
        // can start it.
        std::ofstream script(site / "git/backend");
        script << "#!/bin/sh\nexec " << git_program().string() << " http-backend\n";
    }
    // The CGI server executes this file directly, so it needs the execute bit, which a newly
    // written file lacks.
    fs::permissions(site / "git/backend", fs::perms::owner_all);
    int out[2];
    if (::pipe(out) != 0)
        return;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        // Set after the fork, these variables reach only the child and the processes it starts;
        // the test's own environment stays as it was.
        for (auto& [name, value] : sandbox.environment())
            ::setenv(name.c_str(), value.c_str(), 1);
        ::setenv("GIT_PROJECT_ROOT", project_root.c_str(), 1);
        ::setenv("GIT_HTTP_EXPORT_ALL", "1", 1);
        ::execlp("python3", "python3", "-c", server_script, site.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // Kept for the destructor. If the fork failed this is -1, the pipe has no writer left, and the
    // read below ends at once with no port.
    m_pid = pid;
    // The port is the first line it prints; a server that does not start within the bound
    // leaves the port at 0 and the test fails on it.
    std::string line;
    // The time limit applies to each wait for a byte. A child that exits early closes its end of
    // the pipe, which ends the loop through a read of 0 bytes rather than the time limit.
    pollfd ready { out[0], POLLIN, 0 };
    char c = 0;
    while (::poll(&ready, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n')
        line += c;
    ::close(out[0]);
    if (!line.empty())
        m_port = std::stoi(line);
}

LoopbackGitServer::~LoopbackGitServer()
{
    // The check matters because kill with -1 would signal every process the user may signal.
    // Waiting afterwards collects the child, so no zombie is left behind.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::string LoopbackGitServer::url(const std::string& name) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/git/" + name;
}

// The name need not match a repository: the server answers 401 for this prefix before looking at
// any file.
std::string LoopbackGitServer::private_url(const std::string& name) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/private/" + name;
}

// Untracked files are listed one by one; by default git would name only the folder that holds
// them.
std::string porcelain(const GitSandbox& sandbox, const fs::path& repo)
{
    return sandbox.git(repo, { "status", "--porcelain=v2", "--untracked-files=all" });
}

} // namespace app::git::testing
