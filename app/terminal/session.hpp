// One running terminal: a shell (or a program an extension names) on a pseudo-terminal,
// its output read by a thread of its own and parsed by another into the shell-integration
// scan and the emulator, and the single way input reaches it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/terminal/emulator.hpp"
#include "app/terminal/integration.hpp"
#include "base/channel.hpp"
#include "base/io.hpp"
#include "base/result.hpp"

namespace app::terminal {

inline constexpr int initial_rows = 20;
inline constexpr int initial_columns = 100;

// A change of one variable an extension asked for: 1 replace, 2 append, 3 prepend.
struct EnvironmentMutator {
    std::string name {};
    int type { 1 };
    std::string value {};
};

struct ShellStart {
    std::uint64_t id { 0 };
    std::string cwd {};
    // The extension's creation options ("shell", "args", "env", "strict", "name"); null
    // for the window's own terminals.
    nlohmann::json options {};
    // The "ostrel.shell" setting; empty when unset.
    std::string shell_setting {};
    // The mutators of the environment collections that apply to this folder, in order.
    std::vector<EnvironmentMutator> mutators {};
    // The environment to start from ("NAME=value"); none: this process's own.
    std::optional<std::vector<std::string>> environment {};
};

// What the shell was started with, for the pane and for tests.
struct LaunchedCommand {
    std::string program {};
    std::vector<std::string> arguments {}; // after the program
    std::vector<std::string> environment {}; // "NAME=value"
    bool integration { false };
};

struct TerminalShared {
    std::mutex integration_mutex {};
    ShellIntegrationState integration {};
    std::mutex emulator_mutex {};
    // Threads waiting to type, scroll or resize: the reader lets them have the emulator first,
    // so a flood of output cannot starve them.
    std::atomic<int> emulator_waiters { 0 };
    TerminalEmulator emulator { initial_rows, initial_columns };
    // The view as last published: frames read it under this short lock and never wait for
    // the parser. `spare` becomes the next one; it belongs to the holder of the emulator lock.
    std::mutex screen_mutex {};
    TerminalScreen screen {};
    TerminalScreen spare {};
    // When the screen was last read (steady-clock ticks): while someone looks, a flood of
    // output is published a few times a frame; unseen, only when the output pauses.
    std::atomic<std::int64_t> screen_read { 0 };
    std::mutex writer_mutex {};
    base::Fd master {};
    std::mutex title_mutex {};
    std::string title {};
    std::atomic<bool> changed { true };
    // Moves with every change of the screen, so that readers other than the view can tell
    // whether the rows are worth reading again.
    std::atomic<std::uint64_t> revision { 1 };
    std::atomic<bool> exited { false };
    std::atomic<int> exit_status { -1 };
    // An extension's pseudo-terminal: no child; what is typed waits here for its host.
    bool pseudo { false };
    std::vector<std::string> pseudo_input {};

    // The emulator's view as the screen to read; call with the emulator lock held.
    void publish_screen()
    {
        emulator.copy_screen(spare);
        std::lock_guard lock(screen_mutex);
        std::swap(screen, spare);
    }

    void mark_changed()
    {
        revision.fetch_add(1);
        changed = true;
    }
};

class TerminalSession {
public:
    static base::Result<std::unique_ptr<TerminalSession>> spawn(const ShellStart& start);
    // A terminal an extension drives itself: its screen shows what the extension writes
    // (`feed_pseudo`), and what is typed into it is kept for the extension (`take_pseudo_input`).
    static std::unique_ptr<TerminalSession> pseudo(std::uint64_t id, std::string title, std::string cwd);
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    std::uint64_t id() const { return m_id; }
    const std::string& cwd() const { return m_cwd; }
    const LaunchedCommand& launched() const { return m_launched; }
    pid_t child() const { return m_child; }
    // Integration files live here while the session lives; none without integration.
    std::optional<std::filesystem::path> integration_folder() const;

    // Input: marks the terminal as used, brings the view to the bottom, writes everything.
    base::Result<void> write(std::string_view bytes);
    // A key in the emulator's current modes; false when it produces no bytes (the event
    // belongs to someone else). A failed write is returned.
    base::Result<bool> key(const TerminalKey& key);
    // The clipboard's text, bracketed when the program asked for it. Failures are silent.
    void paste(std::string_view text);
    // Positive moves toward older output.
    void scroll_lines(int lines);
    void resize(int rows, int columns);

    bool interacted() const { return m_interacted; }
    bool take_changed() { return m_shared->changed.exchange(false); }
    std::uint64_t revision() const { return m_shared->revision.load(); }
    bool exited() const { return m_shared->exited.load(); }
    // The shell's exit status once it ended (-1 for a signal).
    std::optional<int> exit_status() const;
    std::string title() const;
    HostSync host_sync();

    bool is_pseudo() const { return m_shared->pseudo; }
    // The pseudo-terminal's output, shown as a program's output would be.
    void feed_pseudo(std::string_view text);
    void set_title(std::string title);
    // The extension closed its pseudo-terminal with `code`.
    void end_pseudo(int code);
    std::vector<std::string> take_pseudo_input();
    // {rows, columns} of the screen.
    std::pair<int, int> size() const;
    // One message when the output ends.
    base::Receiver<bool>& exit_notice() { return m_exit_notice; }

    // Runs `read` on the screen as last published: what the parser had done when the output
    // last paused, or a few milliseconds ago while it floods in, and every input, scroll and
    // resize made through this session.
    template <typename F>
    auto with_screen(F&& read) const
    {
        m_shared->screen_read.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        std::lock_guard lock(m_shared->screen_mutex);
        return read(std::as_const(m_shared->screen));
    }

private:
    TerminalSession(base::Receiver<bool> exit_notice) : m_exit_notice(std::move(exit_notice)) { }
    base::Result<void> write_queued_output();

    std::uint64_t m_id { 0 };
    std::string m_cwd {};
    LaunchedCommand m_launched;
    pid_t m_child { -1 };
    std::optional<PrivateFolder> m_folder {};
    std::shared_ptr<TerminalShared> m_shared {};
    base::Receiver<bool> m_exit_notice;
    bool m_interacted { false };
};

// Lines for a wheel delta in pixels (18 a line), rounded half away from zero.
int wheel_lines(double delta_pixels);

} // namespace app::terminal
