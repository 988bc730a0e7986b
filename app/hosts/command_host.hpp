// The command hosts of one window: Node.js processes running the program's host script, one
// per runtime that the window's enabled extensions need. Each host has a writer thread (its
// request queue to the child's standard input), a reader thread (reply lines to the window's
// event channel) and a standard-error logger. `ExtensionHostRegistry` is the window's record of
// them, read and written on the UI thread only. No UI here.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/hosts/command_host_protocol.hpp"
#include "app/hosts/vscode_filesystem.hpp"
#include "app/runtimes/node_runtime.hpp"
#include "app/state/log_store.hpp"
#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "base/spawn.hpp"

namespace app::hosts {

using HostClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds command_deadline { 15 };
inline constexpr std::string_view commands_channel = "VS Code commands";

// The window's handle on one host: `post` sends a window event to it. Window records keep it
// by weak reference, so a host that is gone drops what is sent to it. The count of deferred
// answers (an open file dialog, a waiting save) keeps the running command's deadline away.
class HostSink {
public:
    explicit HostSink(std::function<void(base::json::Value)> post)
        : m_post(std::move(post))
    {
    }
    void post(base::json::Value event) const { m_post(std::move(event)); }
    std::atomic<int> deferred_answers { 0 };

private:
    std::function<void(base::json::Value)> m_post;
};

// A fatal error ends the host; the others are logged and the host goes on.
struct HostError {
    base::Error error;
    bool fatal { true };
};

// What a host's threads put on the window's event channel.
struct HostItem {
    std::uint64_t host { 0 };
    std::variant<Reply, HostError> content;
};

using ReplySink = std::function<void(HostItem)>;

// The `isTrusted` of the last `initialize` and the `directory` of the last `workspace` request
// the writer wrote, for the host's native Git requests.
struct WriterState {
    std::mutex mutex;
    std::optional<bool> trusted;
    std::optional<std::string> directory;
};

// The file-system exchange of one host (`vscode_filesystem`).
using FileSystemBridge = FilesystemProviderBridge;

// Makes the answerer of one host's native Git requests from its bridge and what its writer
// last sent (workspace folder and trust); the window supplies it, since Git lives beside us.
using NativeGitHandlers = std::function<std::function<void(const base::json::Value&)>(
    std::weak_ptr<FileSystemBridge>, std::shared_ptr<WriterState>)>;

// A message, quick input or progress item a host shows on behalf of a command run.
struct HostWait {
    std::optional<std::uint64_t> command;
};

// One running host.
class CommandHost {
public:
    CommandHost() = default;
    CommandHost(CommandHost&&) = default;
    CommandHost& operator=(CommandHost&&) = default;
    ~CommandHost();

    // Queues a request; false when the writer has gone.
    bool send(Request request) const;
    bool is_running();

    base::Child child;
    std::optional<base::Sender<Request>> queue;
    std::shared_ptr<HostSink> sink;
    std::shared_ptr<HostSink> prompts; // posts prompt events
    std::shared_ptr<FileSystemBridge> bridge;
    std::shared_ptr<WriterState> writer_state;
    std::map<std::string, base::json::Value> context_keys;
    std::optional<HostWait> quick_input;
    std::map<std::uint64_t, HostWait> messages; // by message id
    std::map<std::uint64_t, HostWait> progress; // by progress id
    bool save_listeners { false };
};

// What a start pass reads of one installed extension.
struct HostCandidate {
    std::string identifier;
    base::json::Value package;                  // the `CommandPackage` the host receives
    std::vector<std::string> dependencies;      // `extensionDependencies`, lower case
    std::vector<std::string> node_requirements; // the group's `engines.node` texts
    bool language_activation { false };
    bool untrusted_supported { false };
};

// What a start pass needs besides the candidates; the functions are injectable for tests.
struct StartContext {
    std::vector<std::string> enabled;
    std::optional<std::filesystem::path> preferred_node;
    std::function<std::vector<runtimes::NodeExecutable>()> discover;
    // The policy's re-check of an installed package; an error leaves that extension out.
    std::function<base::Result<void>(const HostCandidate&)> verify_package;
    // The runtime's check before a host starts on it (a lease on a managed download).
    std::function<base::Result<void>(const std::filesystem::path&)> verify_runtime;
    std::vector<std::string> restricted_configurations;
    base::json::Value configuration_defaults = base::json::Value::object();
    base::json::Value overrides = base::json::Value::object();
    base::json::Value workspace_values = base::json::Value::object();
    std::string identity_json; // empty: no identity variable
    std::optional<std::filesystem::path> webview_exe;
    // Without it, native Git requests are answered "Git worker stopped".
    NativeGitHandlers native_git;
    // The script the hosts run.
    std::string_view script;
};

struct RunningCommand {
    std::uint64_t id { 0 };
    std::string extension;
    std::string command;
    HostClock::time_point deadline;
};

// The host folder: "io.ostrel.native/node" under the user's cache folder (0700), or a private
// folder of ours under TMPDIR when the user has none. Leftover host scripts older than a
// minute are swept from it.
base::Result<std::filesystem::path> prepare_host_directory(const std::optional<std::string>& xdg_cache_home,
                                                           const std::optional<std::string>& home,
                                                           const std::optional<std::string>& tmpdir);
// The same folder for this process, from its environment, prepared once: every host of the
// process, command and language hosts alike, writes its script there.
const base::Result<std::filesystem::path>& process_host_directory();

// The retirement thread's body: drops each host whose process ended, every 20 ms, and kills
// what is left after 100 checks.
void wait_for_retired_hosts(std::vector<std::pair<std::uint64_t, CommandHost>> hosts);

class ExtensionHostRegistry {
public:
    // Without a host directory (its preparation failed) every start pass records that error
    // for the extensions it would have started.
    ExtensionHostRegistry(base::Result<std::filesystem::path> host_directory, std::filesystem::path state_database,
                          ReplySink sink, std::shared_ptr<state::ExtensionLogs> logs);

    // The start pass: one host per runtime group of the enabled command-host extensions.
    // Runs once until a reset, or once more after a host stopped on its own.
    base::Result<void> start(const StartContext& context, const std::vector<HostCandidate>& candidates);

    // Makes the extension's host current; the extension's failure text, or "Extension {id} is
    // unavailable in this workspace".
    base::Result<void> select_host_for_extension(std::string_view extension);
    base::Result<void> send_to_current(Request request);
    base::Result<void> broadcast(base::json::Value values);
    // Sends the user's extension settings to every host; a closed queue is logged and the
    // remaining hosts are skipped.
    void send_user_configuration(const base::json::Value& overrides);

    // Removes the host; true when the running command went with it (cleared then).
    bool remove_host(std::uint64_t id);
    // Takes the hosts `which` names out and gives them, on a thread of their own, up to 2 s
    // (100 checks 20 ms apart) to end by themselves before they are killed; the caller posts
    // the event that asks them to end first. Returns how many were taken.
    std::size_t retire_hosts(const std::function<bool(std::uint64_t, const CommandHost&)>& which);
    void reset(bool trusted);

    // The running command (at most one), its deadline 15 s from `now`.
    void begin_command(std::uint64_t id, std::string extension, std::string command, HostClock::time_point now);
    const std::optional<RunningCommand>& running_command() const { return m_running; }
    // Ends the running command when `id` is its id; true then.
    bool end_command(std::uint64_t id);
    // The per-frame deadline: moves it while the command waits for the user, and when it has
    // passed removes the command's host and returns the command (which has failed then).
    std::optional<RunningCommand> upkeep(HostClock::time_point now);
    // When the upkeep next needs to run (the deadline), for a timer that wakes the window.
    std::optional<HostClock::time_point> next_deadline() const;

    // A host item from the event channel: none when its host is gone (drop it), else the
    // host, made current.
    CommandHost* accept(const HostItem& item);
    // After a fatal host error: removes the host; the running command when it went with it.
    std::optional<RunningCommand> host_failed(std::uint64_t id);

    // A notice the window shows once (a host restarted after it stopped).
    std::optional<std::string> take_notice() { return std::exchange(m_notice, std::nullopt); }

    CommandHost* host(std::uint64_t id);
    const std::map<std::uint64_t, CommandHost>& hosts() const { return m_hosts; }
    const std::map<std::string, std::uint64_t>& assignments() const { return m_assignments; }
    const std::map<std::string, std::string>& failures() const { return m_failures; }
    std::uint64_t current_host() const { return m_current; }
    bool started() const { return m_started; }
    bool trusted() const { return m_trusted; }
    void set_trusted(bool trusted) { m_trusted = trusted; }
    void set_workspace_directory(std::optional<std::filesystem::path> directory)
    {
        m_workspace = std::move(directory);
    }

private:
    base::Result<std::uint64_t> start_host(const std::filesystem::path& node, const StartContext& context,
                                           const std::vector<const HostCandidate*>& group);

    base::Result<std::filesystem::path> m_host_directory;
    std::filesystem::path m_state_database;
    std::optional<std::filesystem::path> m_workspace;
    ReplySink m_sink;
    std::shared_ptr<state::ExtensionLogs> m_logs;
    std::uint64_t m_next_id { 0 };
    std::map<std::uint64_t, CommandHost> m_hosts;
    std::map<std::string, std::uint64_t> m_assignments;
    std::map<std::string, std::string> m_failures;
    std::optional<RunningCommand> m_running;
    std::uint64_t m_current { 0 };
    bool m_trusted { false };
    bool m_started { false };
    // A host that stopped on its own is started again once, on the next use.
    bool m_restart_pending { false };
    bool m_restarted { false };
    std::optional<std::string> m_notice;
};

} // namespace app::hosts
