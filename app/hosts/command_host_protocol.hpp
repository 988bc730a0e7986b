// The command host's line protocol: one JSON object per line, "type" first. Requests go from
// the window to the host's standard input; replies come back on its standard output and are
// read here, one bounded line at a time, into `Reply` values. No UI here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app::hosts {

// A reply line may hold this many bytes, its line feed included.
inline constexpr std::size_t max_host_line = 134'217'728;

inline constexpr std::string_view host_exited_message
    = "VS Code extension host exited. Check that Node.js 22.15 or newer is installed";
inline constexpr std::string_view invalid_host_message = "Invalid or oversized VS Code extension host message";
inline constexpr std::string_view reading_reply_context = "Reading the VS Code extension host reply";
inline constexpr std::string_view sending_context = "Sending to the VS Code host";
inline constexpr std::string_view command_timed_out = "Command timed out";

enum class RequestKind : std::uint8_t {
    Window,
    WillSave,
    PromptEvent,
    CancelProgress,
    MessageChoice,
    Filesystem,
    Initialize,
    UserConfiguration,
    ConfigurationResult,
    Workspace,
    RestorePanel,
    UriCallback,
    Activate,
    Run,
    Ack,
};

inline constexpr std::array<std::string_view, 15> request_names { "window", "will_save", "prompt_event",
    "cancel_progress", "message_choice", "filesystem", "initialize", "user_configuration", "configuration_result",
    "workspace", "restore_panel", "uri_callback", "activate", "run", "ack" };

// One request: its kind and its members after "type", in the order they are written.
struct Request {
    RequestKind kind { RequestKind::Window };
    base::json::Value members = base::json::Value::object();
};

Request window_request(base::json::Value event);
Request prompt_event_request(base::json::Value event);
Request filesystem_request(base::json::Value message);
Request workspace_request(const std::optional<std::string>& directory, base::json::Value values);
Request user_configuration_request(base::json::Value overrides);
Request run_request(std::uint64_t id, std::string_view extension, std::string_view command,
                    const std::optional<base::json::Value>& args, base::json::Value editor);
Request activate_request(std::string_view extension);
Request message_choice_request(std::uint64_t id, std::optional<std::uint64_t> choice);
Request cancel_progress_request(std::uint64_t id);
Request ack_request(std::uint64_t id, std::uint64_t serial, base::json::Value editor);
Request configuration_result_request(std::uint64_t id, base::json::Value result);
// A save is about to write `editor` (a snapshot): the host's will-save listeners may edit it.
Request will_save_request(std::uint64_t id, base::json::Value editor, bool dirty);

// The compact line of a request, line feed included. A string that is not valid UTF-8 (a
// path most likely) fails with "path contains invalid UTF-8 characters".
base::Result<std::string> encode_request(const Request& request);

enum class ReplyKind : std::uint8_t {
    Window,
    UpdateUserConfiguration,
    SaveListeners,
    SaveEdits,
    UpdateConfiguration,
    Prompt,
    Progress,
    ShowMessage,
    Filesystem,
    Context,
    Log,
    Edit,
    WorkspaceEdit,
    Done,
};

inline constexpr std::array<std::string_view, 14> reply_names { "window", "update_user_configuration",
    "save_listeners", "save_edits", "update_configuration", "prompt", "progress", "show_message", "filesystem",
    "context", "log", "edit", "workspace_edit", "done" };

// The kinds of window events a host sends, in the order the reader names them.
inline constexpr std::array<std::string_view, 21> event_names { "transferProviders", "transferOffers",
    "transferResult", "review", "reviewSent", "timeline", "commentRule", "fileDecorations", "webview", "custom",
    "secret", "terminal", "diagnostics", "folds", "decorations", "document", "catalog", "route", "result", "output",
    "status" };

// One reply: its kind and the whole object as the host wrote it (members checked for the
// kind; a window reply's event has one of the known kinds).
struct Reply {
    ReplyKind kind { ReplyKind::Window };
    base::json::Value message;
};

// Reads one line (with or without its line feed) as a reply. Lone UTF-16 surrogates that
// JavaScript escapes into its JSON become U+FFFD instead of failing the line.
base::Result<Reply> decode_reply(std::string_view line);

// Rewrites every "\uD8xx" escape without its partner (and every lone "\uDCxx") into
// "\uFFFD", in place: JSON.stringify writes lone surrogates as such escapes.
void replace_lone_surrogate_escapes(std::string& text);

// The `done` reply's error: the message and, when the host sent one, the stack.
struct CommandError {
    std::string message;
    std::optional<std::string> stack;
};
// None for a successful run.
std::optional<CommandError> done_error(const Reply& done);

// Reads a host's standard output one line at a time through an 8 KiB buffer.
class ReplyLineReader {
public:
    explicit ReplyLineReader(int fd, std::size_t limit = max_host_line)
        : m_fd(fd)
        , m_limit(limit)
    {
    }

    // The next line with its line feed. End of output before any byte: the host-exit error;
    // a line past the limit, or output ending inside a line: the invalid-message error; a
    // read error as the system says it.
    base::Result<std::string> next();

private:
    int m_fd;
    std::size_t m_limit;
    std::vector<char> m_buffer = std::vector<char>(8192);
    std::size_t m_start { 0 };
    std::size_t m_end { 0 };
};

} // namespace app::hosts
