// Child processes: the one way the program starts a program of its own (language servers,
// hosts, Git, the terminal's helpers). Built on posix_spawn, so nothing runs between fork
// and exec in our address space. Every pipe is made close-on-exec, the child gets only its
// three standard descriptors, SIGPIPE is ignored in this process (a dead child's pipe fails
// a write instead of ending the program) and restored to its default in the child, and a
// `Child` that goes without having been waited for is killed and reaped, so no zombie stays.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/io.hpp"
#include "base/result.hpp"

namespace base {

// What one standard descriptor of the child is connected to.
struct Stdio {
    enum class Kind : unsigned char { Pipe, Null, Inherit, Fd };
    Kind kind { Kind::Pipe };
    int fd { -1 }; // for Kind::Fd: a descriptor of ours, duplicated into the child

    static Stdio pipe() { return { Kind::Pipe, -1 }; }
    static Stdio null() { return { Kind::Null, -1 }; }
    static Stdio inherit() { return { Kind::Inherit, -1 }; }
    static Stdio descriptor(int fd) { return { Kind::Fd, fd }; }
};

// `NewSession` also leaves the controlling terminal behind (setsid), so nothing the child
// starts can open /dev/tty to ask the user a question no one sees.
enum class ProcessGroup : unsigned char { Inherit, New, NewSession };

struct SpawnOptions {
    // A path with a slash runs that file; a bare name is looked up in this process's PATH.
    std::filesystem::path program;
    // The arguments after argv[0] (which is the program as given).
    std::vector<std::string> args;
    // Variables to set (a value) or remove (none) on top of this process's environment.
    std::map<std::string, std::optional<std::string>> env;
    // The child's working folder; empty keeps ours.
    std::filesystem::path cwd;
    Stdio in { Stdio::pipe() };
    Stdio out { Stdio::pipe() };
    Stdio err { Stdio::pipe() };
    // A new group lets `Child::kill` reach the grandchildren a shell or a server starts.
    ProcessGroup group { ProcessGroup::Inherit };
};

// How a child ended.
struct ExitStatus {
    int code { -1 };  // the exit code, -1 when a signal ended it
    int signal { 0 }; // the signal that ended it, 0 when it exited
    bool success() const { return code == 0; }
    bool operator==(const ExitStatus&) const = default;
};

// One running (or ended, not yet reaped) child. Move-only; the destructor kills a child
// still running with SIGKILL and reaps it.
class Child {
public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return m_pid; }
    bool valid() const { return m_pid > 0; }

    // The parent's ends of the pipes asked for (empty otherwise); taking one moves it out,
    // so a writer thread can own the child's input while the reader owns its output.
    Fd take_stdin() { return std::move(m_in); }
    Fd take_stdout() { return std::move(m_out); }
    Fd take_stderr() { return std::move(m_err); }
    Fd& stdin_fd() { return m_in; }
    Fd& stdout_fd() { return m_out; }
    Fd& stderr_fd() { return m_err; }

    // The status once the child has ended (reaping it then), none while it runs.
    std::optional<ExitStatus> try_wait();
    // Waits until the child ends (or `timeout` passes: none then), without busy waiting.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
    ExitStatus wait();
    // Sends `signal` to the child (its whole group when it has one of its own). A child
    // already reaped is left alone: its pid may belong to someone else by now.
    OsResult<void> kill(int signal);
    // SIGKILL unless reaped, then reaps: what the destructor does, available earlier.
    ExitStatus kill_and_reap();

private:
    friend Result<Child> spawn(const SpawnOptions& options);

    std::optional<ExitStatus> reap(int flags);
    void release() noexcept;

    pid_t m_pid { -1 };
    Fd m_pidfd; // lets wait_for sleep in poll until the child ends
    ProcessGroup m_group { ProcessGroup::Inherit };
    std::optional<ExitStatus> m_status;
    Fd m_in;
    Fd m_out;
    Fd m_err;
};

// Starts a child. Fails with "Could not start {program}" and the system's reason (a
// program that is missing or not executable, a working folder that does not exist).
Result<Child> spawn(const SpawnOptions& options);

// Makes writes to a pipe whose reader has gone fail with EPIPE instead of ending the
// program. `spawn` calls it; anything that writes to pipes it did not make calls it first.
void ignore_sigpipe();

// What a child printed and how it ended, for short commands run to their end.
struct CapturedOutput {
    ExitStatus status;
    std::string out;
    std::string err;
    bool timed_out { false }; // the child was killed at the deadline
    bool stopped { false };   // the child was killed because `stop` said so
};

// Runs `options` (its three streams as pipes) to its end: writes `input` to it, collects
// both outputs, and kills it with SIGKILL once `timeout` has passed.
Result<CapturedOutput> run_captured(SpawnOptions options, std::string_view input, std::chrono::milliseconds timeout);
// The same, asking `stop` about every 100 ms and killing the child once it returns true.
Result<CapturedOutput> run_captured(SpawnOptions options, std::string_view input, std::chrono::milliseconds timeout,
    const std::function<bool()>& stop);

} // namespace base
