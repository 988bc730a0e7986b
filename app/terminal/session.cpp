#include "app/terminal/session.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"

extern char** environ;

namespace app::terminal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t read_chunk = 16384;
// The parser holds the emulator lock for this much output at most, so that a key, a scroll
// or a resize from the UI waits for a short slice of parsing, not for a whole read.
constexpr std::size_t feed_slice = 4096;
// While the screen was read lately, a flood of output publishes it this often; output that
// pauses is published at most this late.
constexpr auto publish_interval = std::chrono::milliseconds(4);
constexpr auto watched_for = std::chrono::milliseconds(250);
// A flood comes through the pseudo-terminal in pieces of a few hundred bytes. The kernel holds
// only a few KiB of them before the writing program blocks, and a blocked writer is slow to get
// going again, so one thread does nothing but read them as they come; what it read waits for
// the parser, up to `pending_limit`. The parser, after a short take, waits until
// `short_take_spacing` after it and takes what came meanwhile, so that it does not wake and take
// the emulator lock tens of thousands of times a second beside the UI thread.
constexpr std::size_t pending_limit = 1 << 20;
constexpr std::size_t short_take = 2048;
constexpr auto short_take_spacing = std::chrono::microseconds(150);

// The threads of one process share its part of a busy machine by their load: a parser busy
// with a flood at the UI thread's priority leaves the UI thread's processor so small a part
// that the kernel's tty worker and other programs take it over for most of a frame. It steps
// back a little, from where the program's own niceness put it (raising one needs no
// privilege), and the locks the UI waits for are held for a slice of parsing or a swap at most.
// A few steps only: beside other programs' work at their own priority (a build on every
// processor), ten steps left the parser a tenth of a processor and the flood crawled. The
// pseudo-terminal's reader, which only copies bytes, keeps the program's priority, so that the
// writing program never waits on a full pseudo-terminal for a reader the kernel holds back.
constexpr int parser_niceness_step = 3;

void lower_this_threads_priority()
{
    const id_t self = static_cast<id_t>(::gettid());
    errno = 0;
    int now = ::getpriority(PRIO_PROCESS, self);
    if (errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, self, std::min(19, now + parser_niceness_step));
}

// Output read from the pseudo-terminal and not yet parsed.
struct PendingOutput {
    std::mutex mutex {};
    std::condition_variable arrived {};
    std::condition_variable drained {};
    std::string bytes {};
    bool ended { false };
    bool parser_waiting { false };
    bool reader_waiting { false };
};

// Reads the pseudo-terminal as fast as it delivers, so that a flood goes on while the parser
// works; ends at the end of the output (the last writer closed it).
void read_pty(std::shared_ptr<PendingOutput> pending, base::Fd reader)
{
    std::string chunk(read_chunk, '\0');
    for (;;) {
        auto n = base::read_some(reader.get(), chunk.data(), chunk.size());
        if (!n || *n == 0)
            break;
        std::unique_lock lock(pending->mutex);
        while (pending->bytes.size() >= pending_limit) {
            pending->reader_waiting = true;
            pending->drained.wait(lock);
            pending->reader_waiting = false;
        }
        pending->bytes.append(chunk.data(), *n);
        if (pending->parser_waiting)
            pending->arrived.notify_one();
    }
    std::lock_guard lock(pending->mutex);
    pending->ended = true;
    pending->arrived.notify_one();
}

// Swaps what is pending into `bytes` (emptied first), waiting for it up to `within` (none:
// for as long as it takes); false once the output ended and everything was taken, or when
// nothing came within the time.
bool take_pending(PendingOutput& pending, std::string& bytes, std::optional<Clock::duration> within)
{
    bytes.clear();
    std::unique_lock lock(pending.mutex);
    if (pending.bytes.empty() && !pending.ended) {
        pending.parser_waiting = true;
        auto ready = [&] { return !pending.bytes.empty() || pending.ended; };
        if (within)
            pending.arrived.wait_for(lock, *within, ready);
        else
            pending.arrived.wait(lock, ready);
        pending.parser_waiting = false;
    }
    if (pending.bytes.empty())
        return false;
    std::swap(bytes, pending.bytes);
    if (pending.reader_waiting)
        pending.drained.notify_one();
    return true;
}

// The emulator lock as the UI thread takes it: announced first, so the reader waits.
class EmulatorLock {
public:
    explicit EmulatorLock(TerminalShared& shared) : m_shared(shared)
    {
        ++m_shared.emulator_waiters;
        m_shared.emulator_mutex.lock();
        --m_shared.emulator_waiters;
    }
    ~EmulatorLock() { m_shared.emulator_mutex.unlock(); }
    EmulatorLock(const EmulatorLock&) = delete;
    EmulatorLock& operator=(const EmulatorLock&) = delete;

private:
    TerminalShared& m_shared;
};

// The command's environment in its order; later sets replace in place.
class Environment {
public:
    explicit Environment(std::vector<std::string> entries) : m_entries(std::move(entries)) { }
    std::optional<std::string> get(std::string_view name) const
    {
        for (const auto& e : m_entries)
            if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=')
                return e.substr(name.size() + 1);
        return std::nullopt;
    }
    void set(std::string_view name, std::string_view value)
    {
        std::string entry = std::string(name) + "=" + std::string(value);
        for (auto& e : m_entries)
            if (e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=') {
                e = std::move(entry);
                return;
            }
        m_entries.push_back(std::move(entry));
    }
    void remove(std::string_view name)
    {
        std::erase_if(m_entries, [&](const std::string& e) {
            return e.size() > name.size() && e.starts_with(name) && e[name.size()] == '=';
        });
    }
    void clear() { m_entries.clear(); }
    const std::vector<std::string>& entries() const { return m_entries; }

private:
    std::vector<std::string> m_entries;
};

std::vector<std::string> own_environment()
{
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e)
        out.emplace_back(*e);
    return out;
}

std::string login_shell()
{
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return entry->pw_shell;
    return "/bin/sh";
}

std::string last_component(std::string_view path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        path.remove_suffix(1);
    auto at = path.find_last_of("/\\");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

// The program's full path through the command's PATH, so that the child only calls exec.
std::string resolve_program(const std::string& program, const Environment& env)
{
    if (program.find('/') != std::string::npos)
        return program;
    std::string path = env.get("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    for (std::size_t start = 0; start <= path.size();) {
        auto end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        std::string folder = path.substr(start, end - start);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return program;
}

struct Pty {
    base::Fd master;
    std::string slave_path;
};

base::Result<Pty> open_pty()
{
    base::Fd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master)
        return base::fail(base::os_error(errno));
    if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0)
        return base::fail(base::os_error(errno));
    char name[128];
    if (::ptsname_r(master.get(), name, sizeof name) != 0)
        return base::fail(base::os_error(errno));
    winsize size {};
    size.ws_row = initial_rows;
    size.ws_col = initial_columns;
    ::ioctl(master.get(), TIOCSWINSZ, &size);
    return Pty { std::move(master), name };
}

// Starts `argv` on the pseudo-terminal's slave side in a session of its own, with the
// slave as its controlling terminal. An exec failure comes back through a close-on-exec
// pipe, so a missing program fails here and not in the shell's output.
base::Result<pid_t> start_child(const Pty& pty, const std::string& cwd, const std::vector<std::string>& argv,
                                const std::vector<std::string>& env)
{
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return base::fail(base::os_error(errno));
    base::Fd read_end(report[0]);
    base::Fd write_end(report[1]);

    pid_t pid = ::fork();
    if (pid < 0)
        return base::fail(base::os_error(errno));
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        auto fail_with = [&](int error) {
            ssize_t ignored = ::write(report[1], &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        };
        sigset_t all;
        sigemptyset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        for (int s : { SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGTSTP, SIGTTIN, SIGTTOU })
            ::signal(s, SIG_DFL);
        if (::setsid() < 0)
            fail_with(errno);
        int slave = ::open(pty.slave_path.c_str(), O_RDWR);
        if (slave < 0)
            fail_with(errno);
        if (::ioctl(slave, TIOCSCTTY, 0) != 0)
            fail_with(errno);
        for (int fd = 0; fd < 3; ++fd)
            if (::dup2(slave, fd) < 0)
                fail_with(errno);
        if (slave > 2)
            ::close(slave);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            fail_with(errno);
        ::execve(args[0], args.data(), envp.data());
        fail_with(errno);
    }
    write_end.reset();
    int error = 0;
    ssize_t n;
    do
        n = ::read(read_end.get(), &error, sizeof error);
    while (n < 0 && errno == EINTR);
    if (n == sizeof error) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return base::fail(base::os_error(error));
    }
    return pid;
}

// The output's parser: what the reader took goes to the integration scan, then the emulator a
// slice at a time, then the emulator's answers to the shell; each lock held on its own.
void read_output(std::shared_ptr<TerminalShared> shared, base::Fd reader, pid_t child, base::Sender<bool> exit_sender)
{
    auto pending = std::make_shared<PendingOutput>();
    // The reader is made first, so that it keeps the program's priority.
    std::thread(read_pty, pending, std::move(reader)).detach();
    lower_this_threads_priority();
    std::string taken;
    Clock::time_point published = Clock::now();
    bool unpublished = false;
    auto publish = [&] {
        shared->publish_screen();
        published = Clock::now();
        unpublished = false;
    };
    std::optional<Clock::time_point> short_take_at;
    for (;;) {
        taken.clear();
        if (short_take_at)
            std::this_thread::sleep_until(*short_take_at + short_take_spacing);
        if (unpublished) {
            // The output paused: shown as soon as the interval since the last publish is over,
            // unless more comes first.
            auto left = std::max(Clock::duration::zero(), publish_interval - (Clock::now() - published));
            if (!take_pending(*pending, taken, left)) {
                {
                    std::lock_guard lock(shared->emulator_mutex);
                    publish();
                }
                shared->mark_changed();
            }
        }
        if (taken.empty() && !take_pending(*pending, taken, std::nullopt))
            break;
        short_take_at.reset();
        if (taken.size() < short_take)
            short_take_at = Clock::now();
        std::string_view bytes(taken);
        {
            std::lock_guard lock(shared->integration_mutex);
            scan_integration(shared->integration, bytes);
        }
        std::string answers;
        std::optional<std::string> title;
        for (std::size_t at = 0; at < bytes.size(); at += feed_slice) {
            while (shared->emulator_waiters.load() > 0)
                std::this_thread::yield();
            std::lock_guard lock(shared->emulator_mutex);
            shared->emulator.feed(bytes.substr(at, feed_slice));
            answers += shared->emulator.take_output();
            if (auto set = shared->emulator.take_title())
                title = std::move(set);
            unpublished = true;
            if (at + feed_slice >= bytes.size()) {
                Clock::time_point now = Clock::now();
                Clock::time_point read_at { Clock::duration(shared->screen_read.load(std::memory_order_relaxed)) };
                if (now - read_at < watched_for && now - published >= publish_interval)
                    publish();
            }
        }
        if (title) {
            std::lock_guard lock(shared->title_mutex);
            shared->title = std::move(*title);
        }
        if (!answers.empty()) {
            std::lock_guard lock(shared->writer_mutex);
            (void)base::write_all(shared->master.get(), answers);
        }
        if (!unpublished || title)
            shared->mark_changed();
    }
    {
        std::lock_guard lock(shared->emulator_mutex);
        shared->publish_screen();
    }
    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    if (waited == child)
        shared->exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    shared->exited = true;
    shared->mark_changed();
    exit_sender.send(true);
}

} // namespace

base::Result<std::unique_ptr<TerminalSession>> TerminalSession::spawn(const ShellStart& start)
{
    const nlohmann::json& options = start.options;
    auto option = [&](const char* key) -> nlohmann::json {
        return options.is_object() && options.contains(key) ? options.at(key) : nlohmann::json(nullptr);
    };
    const bool strict = option("strict") == nlohmann::json(true);
    nlohmann::json shell_option = option("shell");
    if (!shell_option.is_string() && !start.shell_setting.empty())
        shell_option = start.shell_setting;

    Environment env(start.environment ? *start.environment : own_environment());
    std::string program;
    if (shell_option.is_string())
        program = shell_option.get<std::string>();
    else if (auto shell = env.get("SHELL"); shell && base::utf8::is_valid(*shell))
        program = *shell;
    else
        program = "/bin/sh";

    auto pty = TRY(open_pty());

    if (!env.get("SHELL"))
        env.set("SHELL", login_shell());
    if (strict)
        env.clear();
    else
        env.set("TERM", "xterm-256color");
    if (auto vars = option("env"); vars.is_object())
        for (const auto& [name, value] : vars.items()) {
            if (value.is_string())
                env.set(name, value.get<std::string>());
            else if (value.is_null())
                env.remove(name);
        }
    if (!strict)
        for (const EnvironmentMutator& m : start.mutators) {
            std::string current = base::utf8::lossy(env.get(m.name).value_or(""));
            if (m.type == 1)
                env.set(m.name, m.value);
            else if (m.type == 2)
                env.set(m.name, current + m.value);
            else if (m.type == 3)
                env.set(m.name, m.value + current);
        }

    std::string shell_name = last_component(program);
    if (!base::utf8::is_valid(shell_name))
        shell_name.clear();
    nlohmann::json args = option("args");
    const bool no_args = args.is_null() || (args.is_array() && args.empty());
    std::vector<std::string> arguments;
    std::optional<PrivateFolder> folder;
    std::string marker;
    if (no_args && (shell_name == "bash" || shell_name == "zsh")) {
        folder.emplace(TRY(PrivateFolder::create()));
        std::string key = base::random_token_hex();
        marker = integration_marker(key);
        if (shell_name == "bash") {
            auto rc = folder->path() / "bashrc";
            TRY(base::write_file_atomic(rc, bash_startup_script(key)));
            arguments = { "--rcfile", rc.string() };
        } else {
            if (auto old = env.get("ZDOTDIR"); old && base::utf8::is_valid(*old))
                env.set("OSTREL_OLD_ZDOTDIR", *old);
            env.set("ZDOTDIR", folder->path().string());
            for (const char* name : { ".zshenv", ".zprofile", ".zshrc", ".zlogin" })
                TRY(base::write_file_atomic(folder->path() / name, zsh_startup_script(name, key)));
        }
    }
    if (args.is_array()) {
        for (const auto& a : args)
            if (a.is_string())
                arguments.push_back(a.get<std::string>());
    } else if (args.is_string()) {
        arguments.push_back(args.get<std::string>());
    } else if (shell_option.is_null()) {
        // Neither the caller nor the setting chose the program: a login shell.
        if (shell_name == "bash" && folder)
            env.set("OSTREL_LOGIN", "1");
        else
            arguments.push_back("-l");
    }

    std::vector<std::string> argv { resolve_program(program, env) };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t child = TRY(start_child(pty, start.cwd, argv, env.entries()));

    base::Fd reader(::fcntl(pty.master.get(), F_DUPFD_CLOEXEC, 0));
    if (!reader) {
        int error = errno;
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        return base::fail(base::os_error(error));
    }

    auto [sender, receiver] = base::channel<bool>();
    std::unique_ptr<TerminalSession> session(new TerminalSession(std::move(receiver)));
    session->m_id = start.id;
    session->m_cwd = start.cwd;
    session->m_launched = { program, arguments, env.entries(), !marker.empty() };
    session->m_child = child;
    session->m_folder = std::move(folder);
    auto shared = std::make_shared<TerminalShared>();
    shared->integration.marker = marker;
    shared->master = std::move(pty.master);
    auto name = option("name");
    shared->title = name.is_string() ? name.get<std::string>() : program.empty() ? "shell" : last_component(program);
    shared->publish_screen();
    session->m_shared = shared;
    std::thread(read_output, shared, std::move(reader), child, std::move(sender)).detach();
    return session;
}

std::unique_ptr<TerminalSession> TerminalSession::pseudo(std::uint64_t id, std::string title, std::string cwd)
{
    auto [sender, receiver] = base::channel<bool>();
    std::unique_ptr<TerminalSession> session(new TerminalSession(std::move(receiver)));
    session->m_id = id;
    session->m_cwd = std::move(cwd);
    session->m_launched.program = title;
    auto shared = std::make_shared<TerminalShared>();
    shared->pseudo = true;
    shared->title = std::move(title);
    shared->publish_screen();
    session->m_shared = std::move(shared);
    return session;
}

void TerminalSession::feed_pseudo(std::string_view text)
{
    std::optional<std::string> title;
    {
        EmulatorLock lock(*m_shared);
        m_shared->emulator.feed(text);
        // A pseudo-terminal has no program to answer; the emulator's replies go nowhere.
        (void)m_shared->emulator.take_output();
        title = m_shared->emulator.take_title();
        m_shared->publish_screen();
    }
    if (title)
        set_title(std::move(*title));
    m_shared->mark_changed();
}

void TerminalSession::set_title(std::string title)
{
    {
        std::lock_guard lock(m_shared->title_mutex);
        m_shared->title = std::move(title);
    }
    m_shared->mark_changed();
}

void TerminalSession::end_pseudo(int code)
{
    if (!m_shared->pseudo || m_shared->exited)
        return;
    m_shared->exit_status = code;
    m_shared->exited = true;
    m_shared->mark_changed();
}

std::vector<std::string> TerminalSession::take_pseudo_input()
{
    std::lock_guard lock(m_shared->writer_mutex);
    return std::exchange(m_shared->pseudo_input, {});
}

std::pair<int, int> TerminalSession::size() const
{
    return with_screen([](const TerminalScreen& screen) { return std::pair { screen.rows(), screen.columns() }; });
}

TerminalSession::~TerminalSession()
{
    // Hang up the shell's session; the reader ends when the last writer of the output is
    // gone and reaps the child.
    if (m_child > 0 && !m_shared->exited) {
        ::kill(-m_child, SIGHUP);
        ::kill(m_child, SIGHUP);
    }
}

std::optional<std::filesystem::path> TerminalSession::integration_folder() const
{
    if (!m_folder)
        return std::nullopt;
    return m_folder->path();
}

base::Result<void> TerminalSession::write(std::string_view bytes)
{
    m_interacted = true;
    {
        EmulatorLock lock(*m_shared);
        if (m_shared->emulator.scroll_offset() != 0) {
            m_shared->emulator.scroll_to_bottom();
            m_shared->publish_screen();
        }
    }
    std::lock_guard lock(m_shared->writer_mutex);
    if (m_shared->exited)
        return base::fail("The terminal's shell has ended");
    if (m_shared->pseudo) {
        m_shared->pseudo_input.emplace_back(bytes);
        return {};
    }
    auto written = base::write_all(m_shared->master.get(), bytes);
    if (!written)
        return base::fail(written.error());
    return {};
}

base::Result<void> TerminalSession::write_queued_output()
{
    std::string bytes;
    {
        EmulatorLock lock(*m_shared);
        bytes = m_shared->emulator.take_output();
    }
    if (bytes.empty())
        return {};
    return write(bytes);
}

base::Result<bool> TerminalSession::key(const TerminalKey& key)
{
    bool taken;
    {
        EmulatorLock lock(*m_shared);
        taken = m_shared->emulator.key(key);
    }
    if (!taken)
        return false;
    TRY(write_queued_output());
    return true;
}

void TerminalSession::paste(std::string_view text)
{
    {
        EmulatorLock lock(*m_shared);
        m_shared->emulator.paste(text);
    }
    (void)write_queued_output();
}

void TerminalSession::scroll_lines(int lines)
{
    {
        EmulatorLock lock(*m_shared);
        m_shared->emulator.scroll(lines);
        m_shared->publish_screen();
    }
    m_shared->mark_changed();
}

void TerminalSession::resize(int rows, int columns)
{
    {
        EmulatorLock lock(*m_shared);
        m_shared->emulator.resize(rows, columns);
        m_shared->publish_screen();
    }
    if (!m_shared->pseudo) {
        winsize size {};
        size.ws_row = static_cast<unsigned short>(std::max(1, rows));
        size.ws_col = static_cast<unsigned short>(std::max(1, columns));
        ::ioctl(m_shared->master.get(), TIOCSWINSZ, &size);
    }
    m_shared->mark_changed();
}

std::optional<int> TerminalSession::exit_status() const
{
    if (!m_shared->exited)
        return std::nullopt;
    return m_shared->exit_status.load();
}

std::string TerminalSession::title() const
{
    std::lock_guard lock(m_shared->title_mutex);
    return m_shared->title;
}

HostSync TerminalSession::host_sync()
{
    std::lock_guard lock(m_shared->integration_mutex);
    return take_integration_events(m_shared->integration);
}

int wheel_lines(double delta_pixels)
{
    double lines = std::round(delta_pixels / 18.0); // std::round rounds halves away from zero
    if (std::isnan(lines))
        return 0;
    return static_cast<int>(std::clamp(lines, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

} // namespace app::terminal
