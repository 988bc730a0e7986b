/*
 * Lets extension hosts open, drive and watch terminals in the window's terminal pane.
 * apply_terminal_event takes one request, looks up the host's trusted root, hands the work to
 * create_terminal or act_on_terminal, and then calls sync_extension_terminals to tell the hosts
 * the result. They share ostrel.terminals: the sessions, the selected index, and the extension
 * records of who created which terminal and what each host was last sent. Sessions are found by
 * index, which holds only until the list changes, while the records use the terminal's id.
 */
#include "app/window/extensions/extension_terminals.hpp"

#include <algorithm>
#include <system_error>

#include "app/hosts/command_host.hpp"
#include "app/settings/model.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/json_members.hpp"
#include "base/utf8.hpp"
#include "app/window/viewers/terminal.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

using base::json::string_member;
using base::json::unsigned_member;

// Compares owners, not addresses, so it gives the right answer for a host that has already gone.
// Two empty pointers would match as well; host_terminal_root turns a null host away before it
// compares.
bool same_host(const std::weak_ptr<hosts::HostSink>& weak, const std::shared_ptr<hosts::HostSink>& host)
{
    return !weak.owner_before(host) && !host.owner_before(weak);
}

// Works on the path text alone and does not touch the disk. For the folder /w, the path /w/a gives
// "a" and lies inside, /x gives "../x" and does not; /w itself gives "." and counts as inside. The
// result is empty when no relative path exists, for example between a relative and an absolute
// path.
bool lies_inside(const fs::path& path, const fs::path& folder)
{
    auto rel = path.lexically_relative(folder);
    return !rel.empty() && *rel.begin() != "..";
}

// T9: the host's last snapshot (or an empty one) saying which of its requests failed.
void answer_failed(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, std::uint64_t request)
{
    Value answer { { "kind", "terminals" }, { "items", Value::array() } };
    for (const auto& sent : ostrel.terminals.extension.sent)
        if (same_host(sent.host, host))
            answer = sent.snapshot;
    // `answer` is a copy, so the failed number does not enter the stored snapshot, which the next
    // sync compares with.
    answer["failed"] = request;
    host->post(std::move(answer));
}

// Creates a shell or a pseudo-terminal for the host and selects it. Once the request number is
// known, each failure goes through `fail`, so the waiting host learns which request to give up;
// without a number there is nothing to answer and the event is dropped.
void create_terminal(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const fs::path& root, const Value& data)
{
    auto request = unsigned_member(data, "request");
    if (!request)
        return;
    auto& t = ostrel.terminals;
    auto fail = [&](const base::Error& error) {
        ostrel.show_error("Error", error);
        // The sync goes first so that answer_failed copies an up-to-date snapshot. Stored
        // snapshots carry no input or events, so sending one again delivers nothing twice.
        sync_extension_terminals(ostrel);
        answer_failed(ostrel, host, *request);
    };
    fs::path folder = root;
    // A relative folder is taken from the root: "src" under /w becomes /w/src. An absolute one
    // replaces the root and must pass the same trust check below.
    if (auto cwd = string_member(data, "cwd"))
        folder = fs::path(*cwd).is_absolute() ? fs::path(*cwd) : root / *cwd;
    std::error_code error;
    // Resolves links and fails when the folder does not exist. The trust check uses the resolved
    // path, so a link in a trusted folder is judged by where it points.
    fs::path canonical = fs::canonical(folder, error);
    // Taken before the checks: a create that fails uses up its number, and no later terminal gets
    // it.
    std::uint64_t id = t.next_id++;
    if (error)
        return fail(base::Error(error.message()).context(base::utf8::lossy(folder.native())));
    if (!settings::find_containing_folder(ostrel.settings.settings.trusted_folders, canonical))
        return fail(base::Error(std::string(trust_terminal_folder)));
    std::unique_ptr<terminal::TerminalSession> session;
    if (data.value("pty", false)) {
        session = terminal::TerminalSession::pseudo(id, string_member(data, "name").value_or("Extension"), canonical.string());
    } else {
        terminal::ShellStart start;
        start.id = id;
        start.cwd = canonical.string();
        Value options = Value::object();
        // Only these five members reach the shell's start options, and those the host left out
        // stay absent instead of becoming null.
        for (const char* key : { "shell", "args", "env", "strict", "name" })
            if (auto found = data.find(key); found != data.end())
                options[key] = *found;
        // The options cross to the terminal's JSON type as text, as the session's events do on
        // their way back in the sync.
        start.options = nlohmann::json::parse(options.dump());
        start.mutators = extension_terminal_mutators(ostrel);
        auto spawned = terminal::TerminalSession::spawn(start);
        if (!spawned)
            return fail(spawned.error());
        session = std::move(*spawned);
    }
    t.sessions.push_back(std::move(session));
    t.selected = t.sessions.size() - 1;
    // The session and this record must both be in place before the sync. It erases records that
    // have no session, and without the record it would report the terminal with a null request, so
    // the host could not tell that its create succeeded.
    t.extension.created[id] = { host, *request };
    sync_extension_terminals(ostrel);
}

// Finds the terminal an event means, by its id or by the number of the request that created it.
// The request form lets a host address a terminal before a snapshot has told it the id. Request
// numbers are the host's own, so they match only among terminals that host created; an id matches
// any terminal, and may_act decides afterwards whether the host may use it.
std::optional<std::size_t> named_terminal(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& data)
{
    auto id = unsigned_member(data, "id");
    auto request = unsigned_member(data, "request");
    const auto& t = ostrel.terminals;
    for (std::size_t i = 0; i < t.sessions.size(); ++i) {
        std::uint64_t terminal = t.sessions[i]->id();
        if (id && *id == terminal)
            return i;
        auto created = t.extension.created.find(terminal);
        if (request && created != t.extension.created.end() && created->second.request == *request && same_host(created->second.host, host))
            return i;
    }
    return std::nullopt;
}

// Who may act on a terminal: its creator for every action; for a terminal the user opened,
// any host with a trusted root (already checked), except for a pseudo-terminal's actions.
bool may_act(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, std::uint64_t terminal, const Value& data,
             bool pty_action)
{
    const auto& created = ostrel.terminals.extension.created;
    auto found = created.find(terminal);
    if (found == created.end())
        return !pty_action;
    if (!same_host(found->second.host, host))
        return false;
    if (!pty_action)
        return true;
    auto request = unsigned_member(data, "request");
    // An id alone is enough to find a terminal but not to act as its pseudo-terminal: the creator
    // must also give the number of its create request. With id 7 and no request, "show" goes
    // through and "ptyWrite" does not.
    return request && *request == found->second.request;
}

// Runs one action on a terminal that already exists. An event that names no terminal, or one the
// host may not act on, is dropped without a message, and so is an unknown action. The caller syncs
// afterwards, which is how hosts hear of the change.
void act_on_terminal(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const std::string& action, const Value& data,
                     gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& t = ostrel.terminals;
    auto index = named_terminal(ostrel, host, data);
    if (!index)
        return;
    terminal::TerminalSession& session = *t.sessions[*index];
    if (!may_act(ostrel, host, session.id(), data, action.starts_with("pty")))
        return;
    if (action == "ptyWrite") {
        // The check is needed because the creator may send pty actions for an ordinary shell it
        // opened, which has no pseudo side to feed.
        if (session.is_pseudo())
            session.feed_pseudo(string_member(data, "text").value_or(""));
    } else if (action == "ptyName") {
        if (session.is_pseudo())
            session.set_title(string_member(data, "name").value_or(""));
    } else if (action == "ptyExit") {
        if (session.is_pseudo()) {
            auto code = data.find("code");
            // A missing code, or one that is not an integer, counts as failure and becomes 1.
            session.end_pseudo(code != data.end() && code->is_number_integer() ? code->get<int>() : 1);
        }
    } else if (action == "show") {
        show_terminal(ostrel, *index, !data.value("preserveFocus", false), window, cx);
    } else if (action == "hide") {
        // Hiding a terminal other than the selected one must not close the pane over the one the
        // user is looking at.
        if (*index == t.selected && terminal_shown(ostrel)) {
            set_terminal_shown(ostrel, false);
            focus_active_pane(ostrel, window);
        }
    } else if (action == "send") {
        auto written = session.write(terminal_send_text(string_member(data, "text").value_or(""), data.value("shouldExecute", true)));
        if (!written)
            ostrel.show_error("Error", written.error());
    } else if (action == "dispose") {
        // Destroys the session, so the reference `session` is invalid from here on; the lines
        // below use only the index.
        t.sessions.erase(t.sessions.begin() + static_cast<std::ptrdiff_t>(*index));
        // Keeps the same terminal selected when one before it goes: with 3 selected, removing 1
        // makes it 2. When the selected one itself was last, index 3 of 4, the next line brings it
        // down to 2.
        if (*index < t.selected)
            --t.selected;
        t.selected = t.sessions.empty() ? 0 : std::min(t.selected, t.sessions.size() - 1);
        if (t.sessions.empty() && terminal_shown(ostrel)) {
            set_terminal_shown(ostrel, false);
            focus_active_pane(ostrel, window);
        }
    }
}

// Reads pairs such as ["PATH", {"type": 2, "value": "/x"}]. A pair of another shape, with no
// value, or with a type outside 1 to 3 is skipped and the rest still count, so one bad entry does
// not cost the extension its whole contribution.
std::vector<terminal::EnvironmentMutator> read_environment(const Value& values)
{
    std::vector<terminal::EnvironmentMutator> out;
    if (!values.is_array())
        return out;
    for (const auto& pair : values) {
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_object())
            continue;
        const Value& entry = pair[1];
        auto type = unsigned_member(entry, "type");
        auto value = string_member(entry, "value");
        if (!type || *type < 1 || *type > 3 || !value)
            continue;
        out.push_back({ pair[0].get<std::string>(), static_cast<int>(*type), *value });
    }
    return out;
}

} // namespace

// The catalog's own trust flag is not enough: the root is also checked against the settings on
// each call, so taking a folder off the trusted list has effect from the next event or sync. The
// first entry for the host decides.
std::optional<fs::path> host_terminal_root(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host)
{
    if (!ostrel.vscode || !host)
        return std::nullopt;
    for (const auto& entry : ostrel.vscode->routes.entries()) {
        if (!same_host(entry.host, host))
            continue;
        if (!entry.catalog.trusted || !entry.catalog.root || entry.catalog.root->empty())
            return std::nullopt;
        fs::path root(*entry.catalog.root);
        if (!settings::find_containing_folder(ostrel.settings.settings.trusted_folders, root))
            return std::nullopt;
        return root;
    }
    return std::nullopt;
}

bool terminal_visible_to_host(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host,
                              const terminal::TerminalSession& session)
{
    // Asked before the creator check, so a host whose root is no longer trusted loses sight even
    // of terminals it created.
    std::optional<fs::path> root = host_terminal_root(ostrel, host);
    if (!root)
        return false;
    const auto& created = ostrel.terminals.extension.created;
    auto found = created.find(session.id());
    if (found != created.end() && same_host(found->second.host, host))
        return true;
    fs::path start(session.cwd());
    return start == *root || lies_inside(start, *root);
}

// "a\r\nb" becomes "a\rb\r" when it should run and "a\rb" when not. A lone "\r" is kept, text that
// already ends in one gets no second, and empty text that should run is a single "\r", a bare
// press of Enter.
std::string terminal_send_text(std::string_view text, bool execute)
{
    std::string out;
    out.reserve(text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // the "\n" that follows becomes the one "\r"
        out.push_back(text[i] == '\n' ? '\r' : text[i]);
    }
    if (execute && !out.ends_with('\r'))
        out.push_back('\r');
    return out;
}

void apply_terminal_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& event, gui::Window& window,
                          gui::Context<Ostrel>& cx)
{
    auto& state = ostrel.terminals.extension;
    std::string action = event.value("action", std::string());
    // A static object, so that `data` can refer to either one without a copy; an event with no
    // data then reads as an object without members.
    static const Value empty = Value::object();
    const Value& data = event.contains("data") && event["data"].is_object() ? event["data"] : empty;
    std::optional<fs::path> root = host_terminal_root(ostrel, host);
    if (action == "environment") {
        std::string extension = string_member(data, "extension").value_or("");
        // Each message replaces all that this host sent before for the extension, so variables
        // missing from the new list are gone. The same extension on another host keeps its own
        // entry.
        std::erase_if(state.environments, [&](const auto& e) { return e.extension == extension && same_host(e.host, host); });
        state.environments.push_back({ extension, host, read_environment(data.value("values", Value::array())) });
        return;
    }
    if (action == "providers" || action == "links") {
        if (!root)
            return;
        if (action == "links") {
            apply_terminal_links(ostrel, host, data);
        } else {
            // A host has one providers record, replaced as a whole; records of hosts that have
            // gone are cleared on the way. Links found with the earlier providers are forgotten
            // below because they may no longer hold.
            std::erase_if(state.providers, [&](const auto& p) { return p.host.expired() || same_host(p.host, host); });
            state.providers.push_back({ host, data });
            forget_terminal_links(ostrel);
        }
        cx.notify();
        return;
    }
    auto request = unsigned_member(data, "request");
    // The events from here on need a trusted root. The user sees why in the status line, and the
    // host is told that its request failed, if it numbered it.
    if (!root) {
        ostrel.notices.set_status_text(std::string(terminals_need_trust));
        sync_extension_terminals(ostrel);
        if (request)
            answer_failed(ostrel, host, *request);
        cx.notify();
        return;
    }
    if (action == "create")
        create_terminal(ostrel, host, *root, data);
    else
        act_on_terminal(ostrel, host, action, data, window, cx);
    sync_extension_terminals(ostrel);
    cx.notify();
}

// Works in three steps: drop records that have lost their session or host, collect what each
// session has pending, then build one snapshot for each live host. The collecting is done once,
// ahead of the hosts, so what one host receives does not depend on which hosts came before it.
void sync_extension_terminals(Ostrel& ostrel)
{
    auto& t = ostrel.terminals;
    auto& state = t.extension;
    // A record stays as long as its session is in the list, even after the process ended; the
    // creator could not be told of the exit otherwise.
    std::erase_if(state.created, [&](const auto& entry) {
        return std::none_of(t.sessions.begin(), t.sessions.end(), [&](const auto& s) { return s->id() == entry.first; });
    });
    std::erase_if(state.environments, [](const auto& e) { return e.host.expired(); });
    std::erase_if(state.sent, [](const auto& s) { return s.host.expired(); });
    if (!ostrel.vscode && t.sessions.empty())
        return;

    struct Taken {
        Value dimensions;
        Value input;
        Value cwd;
        Value events;
    };
    std::vector<Taken> taken(t.sessions.size());
    for (std::size_t i = 0; i < t.sessions.size(); ++i) {
        terminal::TerminalSession& session = *t.sessions[i];
        Taken& out = taken[i];
        if (session.is_pseudo()) {
            // A pseudo-terminal has no process, only its host to write to it. When the creator is
            // unknown or gone nothing more can come, so it ends with 1, the code ptyExit also uses
            // by default.
            auto created = state.created.find(session.id());
            if (created == state.created.end() || created->second.host.expired())
                session.end_pseudo(1);
            auto [rows, columns] = session.size();
            out.dimensions = Value { { "columns", columns }, { "rows", rows } };
            out.input = Value::array();
            // What was typed need not be valid UTF-8, which a JSON string must be, so bad bytes
            // are replaced.
            for (auto& text : session.take_pseudo_input())
                out.input.push_back(base::utf8::lossy(text));
        }
        terminal::HostSync sync = session.host_sync();
        out.cwd = sync.cwd ? Value(base::utf8::lossy(*sync.cwd)) : Value(nullptr);
        out.events = Value::array();
        for (auto& e : sync.events)
            out.events.push_back(Value::parse(e.dump()));
    }
    // With no extensions there is nobody to send to, yet pending input and events have been
    // collected above all the same.
    if (!ostrel.vscode)
        return;

    for (const auto& entry : ostrel.vscode->routes.entries()) {
        std::shared_ptr<hosts::HostSink> host = entry.host.lock();
        if (!host)
            continue;
        std::optional<fs::path> root = host_terminal_root(ostrel, host);
        Value items = Value::array();
        Value ended = Value::array();
        bool carries = false;
        // A host without a trusted root skips the loop but still gets a snapshot with empty lists,
        // so one that loses its trust learns that it has no terminals any more.
        for (std::size_t i = 0; root && i < t.sessions.size(); ++i) {
            terminal::TerminalSession& session = *t.sessions[i];
            auto created = state.created.find(session.id());
            bool own = created != state.created.end() && same_host(created->second.host, host);
            // An ended terminal leaves `items` for every host; only its creator finds it in
            // `ended`, with the exit code, or 0 when none is known.
            if (session.exited()) {
                if (own)
                    ended.push_back(Value { { "id", session.id() }, { "request", created->second.request },
                        { "pid", session.is_pseudo() ? Value(nullptr) : Value(session.child()) },
                        { "code", static_cast<std::uint32_t>(session.exit_status().value_or(0)) } });
                continue;
            }
            // Sets what a host may learn. Any host with a trusted root gets the id, title, process
            // id and active flag; the folder and shell events need a terminal it created or one
            // started in its root; typed input goes only to the creator of a pseudo-terminal.
            bool sees_shell = own || lies_inside(fs::path(session.cwd()), *root) || fs::path(session.cwd()) == *root;
            Value item;
            item["dimensions"] = own && session.is_pseudo() ? taken[i].dimensions : Value(nullptr);
            item["input"] = own && session.is_pseudo() ? taken[i].input : Value(nullptr);
            item["interacted"] = session.interacted();
            item["cwd"] = sees_shell ? taken[i].cwd : Value(nullptr);
            item["events"] = sees_shell ? taken[i].events : Value(nullptr);
            item["id"] = session.id();
            item["request"] = own ? Value(created->second.request) : Value(nullptr);
            item["name"] = session.title();
            item["pid"] = session.is_pseudo() ? Value(nullptr) : Value(session.child());
            item["active"] = terminal_shown(ostrel) && i == t.selected;
            for (const char* key : { "input", "events" })
                if (item[key].is_array() && !item[key].empty())
                    carries = true;
            items.push_back(std::move(item));
        }
        // Names the selected terminal even while the pane is hidden, whereas the `active` flag of
        // an item also needs the pane to be shown. Null when the selected one has ended.
        Value active = root && t.selected < t.sessions.size() && !t.sessions[t.selected]->exited() ? Value(t.sessions[t.selected]->id())
                                                                                                   : Value(nullptr);
        Value event { { "kind", "terminals" }, { "items", std::move(items) }, { "active", std::move(active) }, { "ended", std::move(ended) } };
        // Input and events are news for one frame, so they are left out of the copy kept for
        // comparison. If a frame carries the input "l" and the next carries none, the two copies
        // are equal and the second is not sent; with the input kept they would differ and cause a
        // needless message.
        Value stripped = event;
        for (auto& item : stripped["items"]) {
            item["input"] = nullptr;
            item["events"] = nullptr;
        }
        auto sent = std::find_if(state.sent.begin(), state.sent.end(), [&](const auto& s) { return same_host(s.host, host); });
        // Skipped only if nothing new is carried and the rest is unchanged. Input alone must force
        // a send, since the copies do not show it.
        if (sent != state.sent.end() && !carries && sent->snapshot == stripped)
            continue;
        if (sent == state.sent.end())
            state.sent.push_back({ host, std::move(stripped) });
        else
            sent->snapshot = std::move(stripped);
        host->post(std::move(event));
    }
}

} // namespace app::window
