// One running language server: the window's handle (`LanguageConnection`) and the
// connection thread behind it, which starts the server through the spawn module, runs a
// reader, a writer and a standard-error thread on its pipes, runs the `ServerSession`
// to its end, and then kills the server's process group and reaps it on every path.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/language/host_methods.hpp"
#include "app/language/messages.hpp"
#include "app/language/native_git_bridge.hpp"
#include "app/language/session.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"

namespace app::language {

// The program a launch runs, with its environment changes.
struct ServerCommand {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
};
using ServerLauncher = std::function<base::Result<ServerCommand>()>;

struct ServerLaunch {
    std::string label; // shown to the user and in failure reports
    ServerLauncher command;
    Json initialization_options = Json::object();
    bool is_language_host { false };
    // Documents the server knows under other URIs: (editor URI, server URI) pairs. The
    // connection's thread makes its one table of them when it starts.
    std::vector<std::pair<std::string, std::string>> uri_pairs {};
    // For a TypeScript server of an archive or provider tree: answers its file requests.
    TreeFileHandler tree_files {};
    // Who answers a language host's native Git requests; without it they are answered "Git
    // worker stopped".
    NativeGitWorkers native_git {};
};

class LanguageConnection {
public:
    struct Ending {
        std::mutex mutex;
        std::condition_variable done;
        bool ended { false };
    };

    LanguageConnection(base::Sender<ClientMessage> sender, std::filesystem::path root, std::string server_id, std::string label,
        std::uint64_t generation, std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<Ending> ending, base::Instant idle_deadline);

    // "Language server is unavailable" once the connection thread has ended; the message
    // (and any reply slot in it) is dropped then.
    base::Result<void> send(ClientMessage message) const;
    // The same without waking the session: it finds the message within its next turn.
    base::Result<void> post(ClientMessage message) const;
    // Asks the session to shut the server down; only the first call sends anything.
    void stop();
    bool running() const { return m_running->load(); }
    // Waits (bounded) until the connection thread has finished its end steps: the server
    // reaped and every thread of the connection joined.
    bool wait_until_ended(std::chrono::milliseconds timeout) const;

    const std::filesystem::path& root() const { return m_root; }
    const std::string& server_id() const { return m_server_id; }
    const std::string& label() const { return m_label; }
    std::uint64_t generation() const { return m_generation; }

    // Kept by the open documents on the window's thread.
    std::uint32_t open_documents { 0 };
    // A language host's context keys, offered commands and file-operation listeners, which its
    // session keeps; none for a language server.
    std::shared_ptr<HostSharedState> host_state;
    // The file operations a language server declared it wants to hear of.
    std::shared_ptr<FileOperationInterest> file_operations = std::make_shared<FileOperationInterest>();
    std::optional<base::Instant> idle_deadline;

private:
    base::Sender<ClientMessage> m_sender;
    std::filesystem::path m_root;
    std::string m_server_id;
    std::string m_label;
    std::uint64_t m_generation;
    std::shared_ptr<std::atomic<bool>> m_running;
    std::shared_ptr<Ending> m_ending;
};

inline constexpr auto idle_timeout = std::chrono::seconds(30);

// Starts the connection thread and returns at once; a server that cannot start is
// reported later, through the log and a `event::Failed`.
std::shared_ptr<LanguageConnection> spawn_language_server(std::uint64_t generation, std::string server_id, ServerLaunch launch,
    WorkspaceScope scope, LogSink log, EventSink events, Clock clock = steady_clock());

} // namespace app::language
