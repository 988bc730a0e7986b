// Small routines that live beside the persisted-state code and serve other parts of
// the program: the stderr copier of child processes, two name readers of the
// settings and update records, the webview navigation filter, the context lookup
// of when-clauses, the media test of panel locations and the file-watch event filter.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/model.hpp"
#include "app/state/log_store.hpp"
#include "base/json.hpp"

namespace app::state {

// Where a child's standard error goes: the memory log alone, or the log file as well.
enum class StderrLog : unsigned char { Memory, MemoryAndFile };

// Copies a child's standard error, line by line, into the memory log of a channel
// named `name`, on a detached thread that owns `fd` and closes it at the end.
// Lines are cut at 2049 bytes; the rest of a long line is dropped.
void log_child_stderr(std::shared_ptr<ExtensionLogs> store, std::string name, int fd,
                      StderrLog target = StderrLog::Memory);

// The copy loop itself, run on the calling thread until end of input or a read error.
void copy_stderr_lines(const LogChannel& channel, int fd, StderrLog target = StderrLog::Memory);

using ViewerPresentation = settings::viewer_presentation::Presentation;
// Exact, case-sensitive names; others fail with the unknown-variant error.
base::Result<ViewerPresentation> read_viewer_presentation_name(std::string_view text);

using RuntimeDecision = settings::updates::Decision;
base::Result<RuntimeDecision> read_runtime_decision_name(std::string_view text);
// A string holding a name, or an object with exactly one member named by a name and
// holding null.
base::Result<RuntimeDecision> read_runtime_decision(const base::json::Node& node);

// True when `url`, cut at its first "?" or "#", is the page's own address.
bool webview_navigation_allowed(std::string_view page_address, std::string_view url);

// The context value under `key`, or a shared null.
const base::json::Value& context_value_or_null(
    const std::map<std::string, base::json::Value, std::less<>>& context, std::string_view key);

enum class ImageFormat { Png, Jpeg, Webp, Gif, Svg, Bmp, Tiff, Ico };
// From the file-name extension, compared after ASCII lower-casing.
std::optional<ImageFormat> image_format_for_path(const std::filesystem::path& path);
// An image by its extension, otherwise whatever the media lookup says.
bool is_media_location(
    const std::filesystem::path& path, const std::function<bool(const std::filesystem::path&)>& media_match);

// One result of a file watcher.
struct WatchEvent {
    enum class Kind { Access, AccessTimeChanged, Other };
    Kind kind { Kind::Other };
    std::vector<std::filesystem::path> paths;
    bool rescan { false };
};

// The event handler of a folder or archive watch: sends the owner's change message
// for the watch at most once in its life, for a change that concerns the watched path.
class WatchEventFilter {
public:
    WatchEventFilter(std::function<void(std::uint64_t)> send, std::uint64_t watch_id, std::filesystem::path watched,
        bool every_event)
        : m_send(std::move(send))
        , m_watch_id(watch_id)
        , m_watched(std::move(watched))
        , m_every_event(every_event)
    { }

    void on_event(const WatchEvent& event);
    void on_error();

private:
    void changed();

    std::function<void(std::uint64_t)> m_send;
    std::uint64_t m_watch_id;
    std::filesystem::path m_watched;
    bool m_every_event;
    std::atomic<bool> m_sent { false };
};

} // namespace app::state
