// The timeline and review-thread messages between the window and the extension hosts. The
// window owns the views; these records say which hosts take part in a timeline, what each
// of them is told (open, page, close, run an item's command), how their timeline events
// fill the view, and what the review view's buttons send back to a thread's host. Hosts
// are reached through weak handles: a host that has gone simply gets nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace app::git {

// Where a host's window events go (the extension host bridge provides it).
class WindowEventSink {
public:
    virtual ~WindowEventSink() = default;
    virtual void send(const base::json::Value& message) = 0;
};

// Hands `message` to the host when it still lives; false (and nothing sent) otherwise.
bool post_to_host_if_alive(const std::weak_ptr<WindowEventSink>& host, const base::json::Value& message);

// A host as the timeline sees it.
struct TimelineHost {
    std::weak_ptr<WindowEventSink> sink;
    bool running { true };
    // A trusted host serves targets inside the trusted folders, a restricted one the rest.
    bool trusted { false };
    std::filesystem::path workspace_folder;
};

struct TimelineSource {
    std::string label;
    std::string source;
    bool busy { false };
    bool more { false };
    std::optional<std::string> error;
    base::json::Value items = base::json::Value::array();
};

struct TimelineParticipant {
    std::weak_ptr<WindowEventSink> sink;
    // By the provider's handle.
    std::map<std::uint64_t, TimelineSource> sources;
};

struct TimelineView {
    std::filesystem::path target;
    std::vector<TimelineParticipant> hosts;
    std::uint64_t view { 0 };
    bool workspace { false };
};

bool timeline_host_eligible(const TimelineHost& host, const std::filesystem::path& target, bool trusted);

// Lets hosts join and leave the view (in the order of `hosts`); true when their count changed.
bool sync_timeline_hosts(TimelineView& view, std::span<const TimelineHost> hosts,
    std::span<const std::filesystem::path> trusted_folders);

// The view closes: every host still in it gets "close".
void close_timeline_view(const TimelineView& view);

// Asks the host of source `handle` for its next page.
void request_more_timeline(const TimelineView& view, std::size_t participant, std::uint64_t handle);

// The item's own command (no `command`) or one from its context menu.
base::json::Value timeline_run_message(std::uint64_t view, std::uint64_t handle, std::uint64_t key,
    const std::optional<std::string>& command = std::nullopt);

// A timeline window event of one participating host, merged into its sources. False for an
// event of another view.
bool apply_timeline_event(TimelineView& view, std::size_t participant, const base::json::Value& event);

struct ContextMenuCommand {
    std::string title;
    std::string command;
};
struct TimelineMenuEntry {
    std::string label;
    std::function<void()> choose;
};
// The item's context-menu entries: each sends the item's run message with its command to
// the host, then `dismiss` closes the menu.
std::vector<TimelineMenuEntry> timeline_item_commands(const base::json::Value& item_message,
    const std::weak_ptr<WindowEventSink>& host, const std::vector<ContextMenuCommand>& commands,
    const std::function<void()>& dismiss);

struct ReviewComment {
    std::string author;
    std::string body;
    bool markdown { false };
    std::string context;
};

struct ReviewThreadValue {
    std::string owner;
    std::string controller;
    std::string label;
    std::string uri;
    base::json::Value range;
    std::string context;
    bool reply { false };
    bool resolved { false };
    bool expanded { false };
    std::vector<ReviewComment> comments;
};

struct ReviewThread {
    ReviewThreadValue thread;
    std::weak_ptr<WindowEventSink> host;
    std::uint64_t handle { 0 };
    // The thread's reply input, by which the view's buttons find it.
    std::uint64_t reply_input { 0 };
};

// Sets "kind" and "handle" and sends the message to the thread's host.
void send_review_message(const std::weak_ptr<WindowEventSink>& host, std::uint64_t handle, base::json::Value message);

// The expand button of the thread with that reply input.
void toggle_review_thread(std::span<const ReviewThread> threads, std::uint64_t reply_input, bool expanded);

// A thread or comment command; `reply_text` is the reply input's text for actions that take
// the reply (none otherwise). A blank reply sends nothing.
void run_review_command(std::span<const ReviewThread> threads, std::uint64_t reply_input, const std::string& command,
    std::optional<std::size_t> comment_index, const std::optional<std::string>& reply_text);

} // namespace app::git
