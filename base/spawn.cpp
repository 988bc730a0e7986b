/*
 * Starts child processes with posix_spawn and looks after them until they are reaped. spawn
 * prepares streams, attributes, arguments and environment, and hands back a Child that owns the
 * pid, a pidfd where the kernel offers one, and our pipe ends. Waiting goes through reap, which
 * stores the status so that a collected pid is neither waited for nor signalled again. Destroying
 * or overwriting a Child kills a process not yet reaped. run_captured builds on this with one poll
 * loop that feeds input and gathers output under a deadline.
 */
#include "base/spawn.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.hpp"

extern char** environ;

namespace base {

// Acts on the whole process, once. By default a write to a pipe whose reader has gone would end
// our program; run_captured counts on getting EPIPE instead.
void ignore_sigpipe()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        ::sigaction(SIGPIPE, nullptr, &current);
        // A handler someone installed on purpose stays; only the default that ends the
        // program is replaced.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

namespace {

// A descriptor numbered 0, 1 or 2 would be dup2'ed onto itself in the child, which keeps
// its close-on-exec flag and so closes it at exec; every end we hand over sits above them.
OsResult<Fd> above_standard(Fd fd)
{
    if (fd.get() > 2)
        return fd;
    // With our own standard input closed, pipe2 may hand out 0; the duplicate gets the lowest free
    // number from 3 up.
    int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (lifted < 0)
        return tl::unexpected(OsError { errno });
    return Fd(lifted);
}

struct PipeEnds {
    Fd parent;
    Fd child;
};

// `child_reads`: the child's end is the reading one (its standard input).
OsResult<PipeEnds> make_pipe(bool child_reads)
{
    int fds[2];
    // Close-on-exec is set as the pipe is made, so that a program started by another thread at
    // that moment does not inherit an end. A stray write end would keep the reader from seeing the
    // end of the data.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return tl::unexpected(OsError { errno });
    Fd read(fds[0]);
    Fd write(fds[1]);
    PipeEnds ends;
    auto parent = above_standard(child_reads ? std::move(write) : std::move(read));
    if (!parent)
        return tl::unexpected(parent.error());
    auto child = above_standard(child_reads ? std::move(read) : std::move(write));
    if (!child)
        return tl::unexpected(child.error());
    ends.parent = std::move(*parent);
    ends.child = std::move(*child);
    return ends;
}

class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class Attributes {
public:
    Attributes() { ::posix_spawnattr_init(&m_attr); }
    ~Attributes() { ::posix_spawnattr_destroy(&m_attr); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    posix_spawnattr_t* get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

// A negative result does not fail spawn: wait_for then sleeps in short steps instead of polling.
int pidfd_open(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Takes our own variables except those named in options.env, then adds the ones there that have a
// value. With A=1 and C=3 set here, an env that maps A to nullopt and B to 2 gives C=3, B=2.
std::vector<std::string> child_environment(const SpawnOptions& options)
{
    std::vector<std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string key(text.substr(0, text.find('=')));
        if (!options.env.contains(key))
            env.emplace_back(text);
    }
    for (const auto& [key, value] : options.env) {
        if (value)
            env.push_back(key + "=" + *value);
    }
    return env;
}

} // namespace

Result<Child> spawn(const SpawnOptions& options)
{
    ignore_sigpipe();
    const std::string program = options.program.string();
    auto failed = [&](int code) { return fail(Error(os_error(code)).context(fmt::format("Could not start {}", program))); };
    if (program.empty())
        return failed(ENOENT);

    FileActions actions;
    Child child;
    std::vector<Fd> child_ends; // closed here once the child has its copies
    const Stdio* streams[3] = { &options.in, &options.out, &options.err };
    Fd* parent_ends[3] = { &child.m_in, &child.m_out, &child.m_err };
    for (int target = 0; target < 3; ++target) {
        const Stdio& stdio = *streams[target];
        switch (stdio.kind) {
        case Stdio::Kind::Pipe: {
            auto ends = make_pipe(target == 0);
            if (!ends)
                return failed(ends.error().code);
            ::posix_spawn_file_actions_adddup2(actions.get(), ends->child.get(), target);
            *parent_ends[target] = std::move(ends->parent);
            // The action holds only the descriptor's number, so the end must stay open until the
            // spawn call has run. Afterwards it must close: while we held a write end, reading the
            // output would never reach its end.
            child_ends.push_back(std::move(ends->child));
            break;
        }
        case Stdio::Kind::Null:
            ::posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
            break;
        case Stdio::Kind::Inherit:
            break;
        case Stdio::Kind::Fd: {
            // A copy is taken because an earlier action may replace the number given. With out as
            // a pipe and err as descriptor 1, duplicating 1 in the child would yield the pipe; the
            // copy still means our own standard output.
            int copy = ::fcntl(stdio.fd, F_DUPFD_CLOEXEC, 3);
            if (copy < 0)
                return failed(errno);
            ::posix_spawn_file_actions_adddup2(actions.get(), copy, target);
            child_ends.emplace_back(copy);
            break;
        }
        }
    }
    // Descriptors other threads or libraries opened without close-on-exec stay ours.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
    // Actions run in the child before the exec, so a relative program path with a slash in it is
    // looked up from cwd.
    if (!options.cwd.empty())
        ::posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd.c_str());

    Attributes attributes;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // Signals blocked in the calling thread would otherwise stay blocked in the child.
    sigset_t none;
    ::sigemptyset(&none);
    ::posix_spawnattr_setsigmask(attributes.get(), &none);
    // Our ignored SIGPIPE (and anything else we ignore) would survive the exec.
    sigset_t all;
    ::sigfillset(&all);
    ::sigdelset(&all, SIGKILL);
    ::sigdelset(&all, SIGSTOP);
    ::posix_spawnattr_setsigdefault(attributes.get(), &all);
    if (options.group == ProcessGroup::New) {
        // Group 0 stands for a group numbered like the child's pid; Child::kill relies on that
        // when it signals -m_pid.
        flags |= POSIX_SPAWN_SETPGROUP;
        ::posix_spawnattr_setpgroup(attributes.get(), 0);
    } else if (options.group == ProcessGroup::NewSession) {
        flags |= POSIX_SPAWN_SETSID; // also a group of its own, led by the child
    }
    ::posix_spawnattr_setflags(attributes.get(), flags);

    std::vector<std::string> argv_text { program };
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    // The pointers lead into these strings, so argv_text must not change before the spawn call is
    // done; the same goes for env_text.
    for (auto& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = child_environment(options);
    std::vector<char*> envp;
    for (auto& entry : env_text)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    bool search = program.find('/') == std::string::npos;
    int spawned = search ? ::posix_spawnp(&pid, argv[0], actions.get(), attributes.get(), argv.data(), envp.data())
                         : ::posix_spawn(&pid, argv[0], actions.get(), attributes.get(), argv.data(), envp.data());
    // posix_spawn returns the error code itself, so errno is not consulted.
    if (spawned != 0)
        return failed(spawned);
    child.m_pid = pid;
    child.m_group = options.group;
    // Opened before anything here reaps the child, as afterwards the pid could name another
    // process.
    int pidfd = pidfd_open(pid);
    if (pidfd >= 0)
        child.m_pidfd = Fd(pidfd);
    return child;
}

// The source gives up its pid, so only one object will kill and reap the process.
Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_pidfd(std::move(other.m_pidfd))
    , m_group(other.m_group)
    , m_status(std::exchange(other.m_status, std::nullopt))
    , m_in(std::move(other.m_in))
    , m_out(std::move(other.m_out))
    , m_err(std::move(other.m_err))
{
}

Child& Child::operator=(Child&& other) noexcept
{
    // Self-assignment must be skipped, since release would kill the very child being kept.
    if (this != &other) {
        release();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::move(other.m_pidfd);
        m_group = other.m_group;
        m_status = std::exchange(other.m_status, std::nullopt);
        m_in = std::move(other.m_in);
        m_out = std::move(other.m_out);
        m_err = std::move(other.m_err);
    }
    return *this;
}

Child::~Child() { release(); }

// A child not yet reaped is killed and waited for, so dropping a Child can block briefly but
// leaves no zombie.
void Child::release() noexcept
{
    // The pipes go first: a child blocked writing to us sees them close.
    m_in.reset();
    m_out.reset();
    m_err.reset();
    if (m_pid > 0 && !m_status)
        kill_and_reap();
    m_pidfd.reset();
    m_pid = -1;
}

std::optional<ExitStatus> Child::reap(int flags)
{
    // A stored status is returned without another waitpid: once collected, the pid may belong to a
    // new process.
    if (m_status || m_pid <= 0)
        return m_status;
    for (;;) {
        int raw = 0;
        pid_t got = ::waitpid(m_pid, &raw, flags);
        if (got == 0)
            return std::nullopt;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // ECHILD: someone else reaped it (SIGCHLD set to be ignored); it is gone.
            m_status = ExitStatus {};
            return m_status;
        }
        ExitStatus status;
        if (WIFEXITED(raw))
            status.code = WEXITSTATUS(raw);
        else if (WIFSIGNALED(raw))
            status.signal = WTERMSIG(raw);
        m_status = status;
        return m_status;
    }
}

std::optional<ExitStatus> Child::try_wait() { return reap(WNOHANG); }

ExitStatus Child::wait()
{
    if (m_pid <= 0)
        return m_status.value_or(ExitStatus {});
    // Without WNOHANG waitpid does not return 0, so reap has a value to dereference here.
    return *reap(0);
}

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout)
{
    // Checked first so that a zero or negative timeout still notices a child that has ended;
    // run_captured passes whatever is left of its deadline.
    if (auto done = try_wait())
        return done;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Rounded up, or a last 0.4 ms would count as 0 and end the wait early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return try_wait();
        if (m_pidfd) {
            // A pidfd becomes readable when its process ends. The cap of one minute keeps the
            // value within int; the loop then works out what is left and polls again.
            pollfd ready { m_pidfd.get(), POLLIN, 0 };
            int n = ::poll(&ready, 1, int(std::min<long long>(left.count(), 1000 * 60)));
            if (n < 0 && errno != EINTR)
                m_pidfd.reset(); // fall back to short naps below
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(2)));
        }
        if (auto done = try_wait())
            return done;
    }
}

OsResult<void> Child::kill(int signal)
{
    if (m_pid <= 0 || m_status)
        return {};
    // Unreaped, the pid (a zombie at worst) is still ours.
    pid_t target = m_group != ProcessGroup::Inherit ? -m_pid : m_pid;
    // A negative target reaches the whole process group. If no such group is found, the child
    // alone is tried before an error is reported.
    if (::kill(target, signal) != 0 && !(target < 0 && errno == ESRCH && ::kill(m_pid, signal) == 0))
        return tl::unexpected(OsError { errno });
    return {};
}

ExitStatus Child::kill_and_reap()
{
    if (m_pid <= 0)
        return m_status.value_or(ExitStatus {});
    if (!m_status)
        (void)kill(SIGKILL);
    return wait();
}

Result<CapturedOutput> run_captured(SpawnOptions options, std::string_view input, std::chrono::milliseconds timeout)
{
    return run_captured(std::move(options), input, timeout, {});
}

// Replaces all three streams in options with pipes. A timeout or a stop is not a failure: the
// result then holds the flag, the status after the kill and the output gathered so far.
Result<CapturedOutput> run_captured(SpawnOptions options, std::string_view input, std::chrono::milliseconds timeout,
    const std::function<bool()>& stop)
{
    options.in = Stdio::pipe();
    options.out = Stdio::pipe();
    options.err = Stdio::pipe();
    Child child = TRY(spawn(options));
    Fd in = child.take_stdin();
    Fd out = child.take_stdout();
    Fd err = child.take_stderr();
    // With nothing to send, closing at once lets the child see the end of its input. Otherwise
    // writes must not block: the child could be stuck on output that we would not be reading.
    if (input.empty())
        in.reset();
    else
        ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);

    CapturedOutput captured;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // After a kill, grandchildren may still hold the pipes open: wait that long for them.
    const auto linger = std::chrono::milliseconds(500);
    char buffer[65536];
    // Ends when both output pipes are closed, which a child can do before it exits.
    while (out || err) {
        auto now = std::chrono::steady_clock::now();
        bool killed = captured.timed_out || captured.stopped;
        if (!killed && stop && stop()) {
            captured.stopped = true;
            (void)child.kill(SIGKILL);
            in.reset();
            deadline = now + linger;
        } else if (now >= deadline) {
            // This is the second deadline: with a timeout of 10 s the kill comes at about 10 s and
            // the loop ends at about 10.5 s, even if a grandchild keeps a pipe open.
            if (killed)
                break;
            captured.timed_out = true;
            (void)child.kill(SIGKILL);
            in.reset();
            deadline = now + linger;
        }
        // poll skips negative descriptors, so closed streams keep their places and the indexes
        // below stay fixed.
        pollfd fds[3] = { { out ? out.get() : -1, POLLIN, 0 }, { err ? err.get() : -1, POLLIN, 0 }, { in ? in.get() : -1, POLLOUT, 0 } };
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // stop is asked once per round, so no round may sleep longer than 100 ms.
        if (stop)
            left = std::min(left, std::chrono::milliseconds(100));
        // A remainder under a millisecond is cut to 0, which would make the loop spin; hence at
        // least 1 ms.
        int n = ::poll(fds, 3, int(std::max<long long>(left.count(), 1)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Leaving here destroys child, which kills and reaps it.
            return fail(Error(os_error(errno)).context("Could not wait for the program's output"));
        }
        Fd* readers[2] = { &out, &err };
        std::string* sinks[2] = { &captured.out, &captured.err };
        for (int i = 0; i < 2; ++i) {
            // POLLHUP can come with data still in the pipe, so the end is taken from a read that
            // gives 0 bytes or fails.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            auto got = read_some(readers[i]->get(), buffer, sizeof buffer);
            if (!got || *got == 0)
                readers[i]->reset();
            else
                sinks[i]->append(buffer, *got);
        }
        if (in && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // A write may take only part of the input; the rest waits for the next round. EAGAIN
            // and EINTR leave the pipe open for another try.
            ssize_t wrote = ::write(in.get(), input.data(), input.size());
            if (wrote > 0)
                input.remove_prefix(std::size_t(wrote));
            // A child that stops reading early (EPIPE) simply gets no more.
            if (input.empty() || (wrote < 0 && errno != EAGAIN && errno != EINTR))
                in.reset();
        }
    }
    // Input left over is dropped, and a child still reading sees the end of it instead of waiting
    // until the deadline.
    in.reset();
    if (captured.timed_out || captured.stopped)
        captured.status = child.kill_and_reap();
    else if (auto status = child.wait_for(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())))
        captured.status = *status;
    else {
        // The outputs were closed but the program ran on to the deadline, which counts as a
        // timeout too.
        captured.timed_out = true;
        captured.status = child.kill_and_reap();
    }
    return captured;
}

} // namespace base
