/*
 * Forks children whose standard streams are pipes and gathers what comes back through them.
 * run_process prepares the environment and arguments before the fork, then feeds the input and
 * drains both outputs in one poll loop that also enforces the deadline, and reaps the child last.
 * output_of_child needs no exec: it runs a function in a forked copy of the test and reads the
 * returned text until the pipe ends.
 */
#include "base/testing/process.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace base::testing {

ProcessResult run_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const ProcessOptions& options)
{
    // Close-on-exec keeps the child from holding spare copies of these ends, such as the write end
    // of its own input, which would stop it from ever seeing end of file. The copies dup2 makes on
    // 0, 1 and 2 do not inherit the flag.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) || ::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    std::vector<std::string> env_storage;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string key = entry.substr(0, entry.find('='));
        if (!options.env.contains(key))
            env_storage.push_back(entry);
    }
    for (const auto& [key, value] : options.env) {
        if (value)
            env_storage.push_back(key + "=" + *value);
    }
    // The strings must all be in place before their pointers are collected, since a growing vector
    // may move them.
    std::vector<char*> envp;
    for (auto& e : env_storage)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_storage { program.string() };
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // A failed chdir ends with 127, the same code as a failed execve, so the caller sees a
        // normal exit. A relative program path is resolved after this change of folder.
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)
            ::_exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);

    ProcessResult result;
    std::string_view input = options.input;
    if (input.empty()) {
        ::close(in_pipe[1]);
        in_pipe[1] = -1;
    }
    auto deadline = start + options.timeout;
    bool killed = false;
    int open_fds = 2;
    while (open_fds > 0 || in_pipe[1] >= 0) {
        // poll skips entries with a negative descriptor, so a closed stream stays in the array as
        // -1 and reports no events.
        pollfd fds[3] = { { out_pipe[0], POLLIN, 0 }, { err_pipe[0], POLLIN, 0 }, { in_pipe[1], POLLOUT, 0 } };
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The kill does not leave the loop: what the child wrote before it died is still read
        // until both pipes end.
        if (left.count() <= 0 && !killed) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        int n = ::poll(fds, 3, killed ? 1000 : int(std::max<long>(left.count(), 1)));
        if (n < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                char buf[65536];
                ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
                if (r > 0) {
                    (i == 0 ? result.out : result.err).append(buf, std::size_t(r));
                } else {
                    ::close(fds[i].fd);
                    (i == 0 ? out_pipe[0] : err_pipe[0]) = -1;
                    --open_fds;
                }
            }
        }
        if (in_pipe[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = ::write(in_pipe[1], input.data(), input.size());
            if (w > 0)
                input.remove_prefix(std::size_t(w));
            if (w < 0 || input.empty()) {
                ::close(in_pipe[1]);
                in_pipe[1] = -1;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

std::string output_of_child(const std::function<std::string()>& body)
{
    int out[2];
    if (::pipe(out) != 0)
        return {};
    pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        ::close(out[0]);
        std::string said = body();
        [[maybe_unused]] auto w = ::write(out[1], said.data(), said.size());
        ::close(out[1]);
        std::exit(0);
    }
    ::close(out[1]);
    // Reading to the end comes before waitpid, because a child with more text than the pipe holds
    // cannot exit until someone reads it.
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(n));
    ::close(out[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return said;
}

} // namespace base::testing
