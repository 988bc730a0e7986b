/*
 * Builds the JSON messages that a window's timeline and review views exchange with extension
 * hosts. sync_timeline_hosts decides which hosts take part and tells them to open or close; their
 * events come back through apply_timeline_event, which fills each participant's sources. Review
 * actions find their thread by its reply input and go to that thread's host. All sending ends in
 * post_to_host_if_alive, and nothing here waits for an answer.
 */
#include "app/git/host_bridges.hpp"

#include <algorithm>

#include "app/settings/model.hpp"
#include "base/file_uri.hpp"
#include "base/utf8.hpp"

namespace app::git {

namespace fs = std::filesystem;
using base::json::Value;

bool post_to_host_if_alive(const std::weak_ptr<WindowEventSink>& host, const Value& message)
{
    // The locked pointer keeps the sink alive until send returns, even if its owner lets go
    // meanwhile.
    std::shared_ptr<WindowEventSink> sink = host.lock();
    if (!sink)
        return false;
    sink->send(message);
    return true;
}

namespace {

// Compares whole path components, so /work/app holds itself and /work/app/src but not
// /work/application. A folder without components would hold every path, which is why
// timeline_host_eligible rules out an empty one first.
bool inside(const fs::path& folder, const fs::path& path)
{
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // a trailing separator
        if (p == path.end() || *f != *p)
            return false;
    }
    return true;
}

// Compares ownership without locking, so a host that has gone can still be matched.
bool same_sink(const std::weak_ptr<WindowEventSink>& a, const std::weak_ptr<WindowEventSink>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

Value close_message(std::uint64_t view) { return Value { { "kind", "timeline" }, { "action", "close" }, { "view", view } }; }

} // namespace

bool timeline_host_eligible(const TimelineHost& host, const fs::path& target, bool trusted)
{
    return host.running && !host.sink.expired() && host.trusted == trusted && !host.workspace_folder.empty()
        && inside(host.workspace_folder, target);
}

// Leavers are removed first, then newcomers are appended. A removal shifts the participants after
// it, so an index for request_more_timeline or apply_timeline_event holds only until the next
// call.
bool sync_timeline_hosts(TimelineView& view, std::span<const TimelineHost> hosts, std::span<const fs::path> trusted_folders)
{
    bool trusted = settings::path_in_folder_list(trusted_folders, view.target);
    std::size_t before = view.hosts.size();
    auto eligible = [&](const std::weak_ptr<WindowEventSink>& sink) {
        return std::any_of(hosts.begin(), hosts.end(), [&](const TimelineHost& host) {
            return same_sink(host.sink, sink) && timeline_host_eligible(host, view.target, trusted);
        });
    };
    std::erase_if(view.hosts, [&](const TimelineParticipant& participant) {
        if (eligible(participant.sink) && !participant.sink.expired())
            return false;
        // A participant leaves when its host stopped, is no longer listed, or no longer fits the
        // target's trust or folder. If the host still lives, it is told to drop the view.
        post_to_host_if_alive(participant.sink, close_message(view.view));
        return true;
    });
    for (const TimelineHost& host : hosts) {
        if (!timeline_host_eligible(host, view.target, trusted))
            continue;
        // Keeps a host that already takes part from being opened again, which also covers a host
        // listed twice.
        bool present = std::any_of(view.hosts.begin(), view.hosts.end(),
            [&](const TimelineParticipant& participant) { return same_sink(participant.sink, host.sink); });
        if (present)
            continue;
        auto uri = base::path_to_file_uri(view.target);
        Value open { { "kind", "timeline" }, { "action", "open" }, { "view", view.view },
            { "workspace", view.workspace }, { "uri", uri ? Value(*uri) : Value(nullptr) } };
        post_to_host_if_alive(host.sink, open);
        view.hosts.push_back(TimelineParticipant { host.sink, {} });
    }
    return view.hosts.size() != before;
}

void close_timeline_view(const TimelineView& view)
{
    for (const TimelineParticipant& participant : view.hosts)
        post_to_host_if_alive(participant.sink, close_message(view.view));
}

void request_more_timeline(const TimelineView& view, std::size_t participant, std::uint64_t handle)
{
    if (participant >= view.hosts.size())
        return;
    post_to_host_if_alive(view.hosts[participant].sink,
        Value { { "kind", "timeline" }, { "action", "more" }, { "view", view.view }, { "handle", handle } });
}

Value timeline_run_message(
    std::uint64_t view, std::uint64_t handle, std::uint64_t key, const std::optional<std::string>& command)
{
    Value message { { "kind", "timeline" }, { "action", "run" }, { "view", view }, { "handle", handle }, { "key", key } };
    if (command)
        message["command"] = *command;
    return message;
}

// Events find their source by handle. For view 7, an event with handle 3 and busy true marks
// source 3 as loading; a later one with handle 3, items and more true fills it and clears the
// mark. True means the event was accepted, not that something changed.
bool apply_timeline_event(TimelineView& view, std::size_t participant, const Value& event)
{
    if (participant >= view.hosts.size() || !event.is_object() || event.value("view", Value()) != Value(view.view))
        return false;
    const Value& handle_value = event.value("handle", Value());
    // A missing handle shows up here as null and is rejected, as are negative numbers and strings.
    if (!handle_value.is_number_unsigned())
        return false;
    auto& sources = view.hosts[participant].sources;
    std::uint64_t handle = handle_value.get<std::uint64_t>();
    if (event.value("remove", false)) {
        sources.erase(handle);
        return true;
    }
    TimelineSource& source = sources[handle];
    if (event.contains("label") && event["label"].is_string())
        source.label = event["label"].get<std::string>();
    if (event.contains("source") && event["source"].is_string())
        source.source = event["source"].get<std::string>();
    // Busy wins over items or an error in the same event, and the earlier ones stay in place while
    // the host loads.
    if (event.value("busy", false)) {
        source.busy = true;
    } else if (event.contains("items") && event["items"].is_array()) {
        source.busy = false;
        source.error.reset();
        // Replaces the whole list, also after a request for more; nothing is appended.
        source.items = event["items"];
        source.more = event.value("more", false);
    } else if (event.contains("error") && event["error"].is_string()) {
        source.busy = false;
        // Items from an earlier event stay next to the error.
        source.error = event["error"].get<std::string>();
    }
    return true;
}

std::vector<TimelineMenuEntry> timeline_item_commands(const Value& item_message,
    const std::weak_ptr<WindowEventSink>& host, const std::vector<ContextMenuCommand>& commands,
    const std::function<void()>& dismiss)
{
    std::vector<TimelineMenuEntry> entries;
    for (const ContextMenuCommand& command : commands) {
        // Each entry owns copies, so it can outlive the arguments, and holds the host weakly, so
        // an open menu keeps no host alive. The menu is dismissed even when the host has gone.
        entries.push_back(TimelineMenuEntry { command.title, [item_message, host, id = command.command, dismiss] {
                                                 Value message = item_message;
                                                 message["command"] = id;
                                                 post_to_host_if_alive(host, message);
                                                 if (dismiss)
                                                     dismiss();
                                             } });
    }
    return entries;
}

void send_review_message(const std::weak_ptr<WindowEventSink>& host, std::uint64_t handle, Value message)
{
    message["kind"] = "review";
    message["handle"] = handle;
    post_to_host_if_alive(host, message);
}

namespace {

const ReviewThread* thread_of(std::span<const ReviewThread> threads, std::uint64_t reply_input)
{
    auto it = std::find_if(
        threads.begin(), threads.end(), [&](const ReviewThread& thread) { return thread.reply_input == reply_input; });
    return it == threads.end() ? nullptr : &*it;
}

} // namespace

// Takes the current state and asks the host for the opposite. The thread record here is left as it
// is.
void toggle_review_thread(std::span<const ReviewThread> threads, std::uint64_t reply_input, bool expanded)
{
    if (const ReviewThread* thread = thread_of(threads, reply_input))
        send_review_message(thread->host, thread->handle, Value { { "expand", !expanded } });
}

void run_review_command(std::span<const ReviewThread> threads, std::uint64_t reply_input, const std::string& command,
    std::optional<std::size_t> comment_index, const std::optional<std::string>& reply_text)
{
    const ReviewThread* thread = thread_of(threads, reply_input);
    if (!thread)
        return;
    Value message { { "command", command } };
    // Index 0 is sent like the others; only an absent index leaves the key out.
    if (comment_index)
        message["index"] = *comment_index;
    if (reply_text) {
        // No empty comment: a blank reply sends nothing.
        if (base::utf8::trim_ascii_space(*reply_text).empty())
            return;
        // The text goes out untrimmed, with its outer spaces; trimming serves only the blank test
        // above, which drops the whole command.
        message["text"] = *reply_text;
    }
    send_review_message(thread->host, thread->handle, std::move(message));
}

} // namespace app::git
