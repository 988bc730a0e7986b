// Hands a local file to the desktop's default application: `xdg-open` with the path as
// one element of the argument vector (never through a shell, so no character of a file
// name can become a command), `gio open` when xdg-open is missing. On a thread of its
// own; a handler that fails is reported by its exit status. Its standard error stays the
// program's: the application it starts inherits it and may outlive the handler.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::operations {

class DesktopOpener {
public:
    // Each candidate is a program and its leading arguments; the path is appended.
    // The first candidate that can be started is used.
    explicit DesktopOpener(std::vector<std::vector<std::string>> candidates = default_candidates());

    static std::vector<std::vector<std::string>> default_candidates();

    // Starts the handler on a detached thread and returns at once; `failed` (called on
    // that thread) hears the status of a handler that did not end with 0.
    void open(const std::filesystem::path& path, std::function<void(int status)> failed = {}) const;
    // The same on this thread: the handler's exit status, or -1 when none could start.
    int open_and_wait(const std::filesystem::path& path) const;

private:
    std::vector<std::vector<std::string>> m_candidates;
};

// The launchers that open a web or mail address, in the order they are tried, each with its
// leading arguments (the address goes last, after "--" for the KDE ones).
std::vector<std::vector<std::string>> url_launchers();

// Whether `text` is an http, https or mailto address, the only ones extensions may open.
bool is_openable_external_url(std::string_view text);
// Such an address in its normalised form (scheme and host in lower case, "/" for an empty
// path); none for any other text.
std::optional<std::string> parse_openable_external_url(std::string_view text);
// What a link of the window's rich text (notifications, setting descriptions, documentation)
// leads to: only web and mail addresses stay links.
std::optional<std::string> resolve_rich_text_link(std::string_view target);

// Opens the address with the first launcher that starts and ends with status 0; a launcher
// missing or failing passes on to the next. False when none succeeded. Blocks: run it off the
// UI thread.
bool open_with_system_handler(const std::string& url, const std::vector<std::vector<std::string>>& launchers = url_launchers());

// The notice text for a handler that ended with `status` (-1: none could start).
std::string opener_failure_text(const std::filesystem::path& path, int status);

} // namespace app::operations
