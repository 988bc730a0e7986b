/*
 * Sends the shown terminal's visible text to the extension hosts and keeps the links they answer
 * with for drawing, clicks and a pick. `request_terminal_links` stores what it sent in
 * `links.pending` and raises `links.generation`; `apply_terminal_links` checks answers against
 * both and fills `links.rows`. The offsets in `rows` mean something only for the lines in
 * `pending`, so the rows are cleared whenever `pending` is emptied or replaced. The pick stores
 * positions in `rows`, not links, and `accept_terminal_link` looks the position up again before
 * the host is told to open it.
 */
#include "app/window/viewers/terminal_links.hpp"

#include <algorithm>

#include "app/dialogs/lists.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/hosts/command_host.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/viewers/hooks.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/notices/notices.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/viewers/terminal.hpp"
#include "base/json_members.hpp"

namespace app::window {

using base::json::Value;

namespace {

// Data that is not an object counts as a provider that finds no links.
bool finds_links(const ExtensionTerminalState::Providers& record)
{
    return record.data.is_object() && record.data.value("links", false) == true;
}

// Null while the pane is hidden or when `selected` is past the end, as index 0 is with no
// sessions.
terminal::TerminalSession* shown_terminal(Ostrel& ostrel)
{
    auto& t = ostrel.terminals;
    return terminal_shown(ostrel) && t.selected < t.sessions.size() ? t.sessions[t.selected].get() : nullptr;
}

// Cancels what the hosts compute and forgets the links drawn.
void reset_links(Ostrel& ostrel)
{
    auto& state = ostrel.terminals.extension;
    state.links.pending.reset();
    state.links.rows.clear();
    ++state.links.generation;
    // The message carries no generation, id or lines, unlike a request. It goes to every living
    // host, whether or not its providers find links now.
    for (const auto& record : state.providers)
        if (auto host = record.host.lock())
            host->post(Value { { "kind", "terminalProvider" }, { "action", "lines" } });
}

} // namespace

// Emptying `pending` is enough to ask again: the next `request_terminal_links` has nothing to
// compare with, so it reads the screen even if it has not moved. The generation can stay, since
// answers are dropped while `pending` is empty and the next request raises it.
void forget_terminal_links(Ostrel& ostrel)
{
    auto& links = ostrel.terminals.extension.links;
    links.pending.reset();
    links.rows.clear();
}

void request_terminal_links(Ostrel& ostrel)
{
    auto& state = ostrel.terminals.extension;
    terminal::TerminalSession* session = shown_terminal(ostrel);
    if (!session) {
        // Cancels once: `reset_links` empties `pending`, so later frames without a shown terminal
        // post nothing.
        if (state.links.pending)
            reset_links(ostrel);
        return;
    }
    if (std::none_of(state.providers.begin(), state.providers.end(), finds_links))
        return;
    auto& pending = state.links.pending;
    // Reading the rows costs a copy of the screen: only when the screen moved since the last look.
    std::uint64_t revision = session->revision();
    if (pending && pending->terminal == session->id() && pending->revision == revision)
        return;
    TerminalLinkState::Request request { session->id(), revision, session->with_screen([](const terminal::TerminalScreen& term) {
        std::vector<std::string> lines;
        for (int row = 0; row < term.rows(); ++row)
            lines.push_back(term.row_text(row));
        return lines;
    }) };
    // The revision moved but the text did not. With 41 stored and 42 read, only the number
    // changes: the links drawn stay, answers under way still count, and the next frame at 42
    // returns before copying the screen.
    if (pending && pending->terminal == request.terminal && pending->lines == request.lines) {
        pending->revision = revision;
        return;
    }
    std::uint64_t generation = ++state.links.generation;
    for (const auto& record : state.providers) {
        auto host = record.host.lock();
        if (!host || !finds_links(record))
            continue;
        // A host that may not see this terminal still gets the new generation, but null for the id
        // and the lines, so the message gives it none of the screen's text.
        bool sees = room_hooks<ViewersHooks>().terminal_visible_to_host(ostrel, host, *session);
        host->post(Value { { "kind", "terminalProvider" }, { "action", "lines" }, { "generation", generation },
            { "id", sees ? Value(request.terminal) : Value(nullptr) }, { "lines", sees ? Value(request.lines) : Value(nullptr) } });
    }
    // Moved only after the loop, which reads `request.lines` for each host.
    pending = std::move(request);
    state.links.rows.clear();
    state.links.hovered.reset();
}

void apply_terminal_links(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& data)
{
    auto& links = ostrel.terminals.extension.links;
    auto generation = base::json::unsigned_member(data, "generation");
    auto row = base::json::unsigned_member(data, "row");
    // The row must index the lines that were sent. This keeps every key of `rows` valid for
    // `pending->lines`, which the pick relies on.
    if (!links.pending || !generation || *generation != links.generation || !row || *row >= links.pending->lines.size())
        return;
    const std::string& line = links.pending->lines[*row];
    auto items = data.find("items");
    if (items == data.end() || !items->is_array())
        return;
    for (const auto& item : *items) {
        auto start = base::json::unsigned_member(item, "start");
        auto end = base::json::unsigned_member(item, "end");
        auto handle = base::json::unsigned_member(item, "handle");
        if (!start || !end || !handle)
            continue;
        // A range that leaves the row's text, or cuts a character in two, could not be drawn.
        auto boundary = [&](std::uint64_t at) { return at == line.size() || (at < line.size() && (line[at] & 0xC0) != 0x80); };
        // Offsets count bytes of UTF-8, where a byte of the form 10xxxxxx continues a character.
        // In a row holding only "é" (C3 A9), the range 0 to 2 passes, while 0 to 1 is refused
        // because byte 1 is A9. `end` may equal the length; an empty range is refused.
        if (*start >= *end || *end > line.size() || !boundary(*start) || !boundary(*end))
            continue;
        links.rows[*row].push_back({ *start, *end, base::json::string_member(item, "tip").value_or("Open link"), host, *handle });
    }
}

// The result points into `rows`, so it must not be kept across a new request or answer.
const std::vector<TerminalLink>* terminal_links_of_row(const Ostrel& ostrel, std::uint64_t terminal, std::size_t row)
{
    const auto& links = ostrel.terminals.extension.links;
    if (!links.pending || links.pending->terminal != terminal)
        return nullptr;
    auto found = links.rows.find(row);
    return found == links.rows.end() ? nullptr : &found->second;
}

void activate_terminal_link(const Ostrel& ostrel, const TerminalLink& link)
{
    auto host = link.host.lock();
    if (host && room_hooks<ViewersHooks>().host_terminal_root(ostrel, host))
        host->post(Value { { "kind", "terminalProvider" }, { "action", "activate" }, { "handle", link.handle } });
}

void open_terminal_link_menu(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto& links = ostrel.terminals.extension.links;
    if (!links.pending || !shown_terminal(ostrel) || links.pending->terminal != shown_terminal(ostrel)->id())
        return;
    dialogs::OptionPickModal pick;
    pick.title = "Open Detected Link";
    pick.purpose = std::string(terminal_link_pick);
    links.menu.clear();
    for (const auto& [row, list] : links.rows)
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string& line = links.pending->lines[row];
            pick.options.push_back({ line.substr(list[i].start, list[i].end - list[i].start), list[i].tip, std::nullopt, false });
            // Grows in step with `pick.options`: two links in row 2 and one in row 5 give {2,0},
            // {2,1}, {5,0}, so option 2 is the link of row 5.
            links.menu.emplace_back(row, i);
        }
    if (pick.options.empty()) {
        ostrel.notices.set_status_text("No links in the terminal");
        cx.notify();
        return;
    }
    open_modal_with_input(ostrel, std::move(pick), window, cx);
}

bool accept_terminal_link(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& modal = ostrel.modal.surface;
    const auto* pick = modal.state ? std::get_if<dialogs::OptionPickModal>(&*modal.state) : nullptr;
    if (!pick || pick->purpose != terminal_link_pick)
        return false;
    auto chosen = dialogs::accept_option_pick(*pick, modal.input_text, modal.selection);
    // Enter is used up, but the pick stays open when nothing was chosen.
    if (!chosen)
        return true;
    auto& links = ostrel.terminals.extension.links;
    auto menu = std::exchange(links.menu, {});
    ostrel.modal.surface.dismiss();
    if (*chosen < menu.size()) {
        // The rows may have been cleared or refilled while the pick was open, so a stored position
        // that no longer exists opens nothing.
        auto row = links.rows.find(menu[*chosen].first);
        if (row != links.rows.end() && menu[*chosen].second < row->second.size())
            activate_terminal_link(ostrel, row->second[menu[*chosen].second]);
    }
    // The keys go back to the terminal the link was found in.
    if (shown_terminal(ostrel))
        show_terminal(ostrel, ostrel.terminals.selected, true, window, cx);
    else
        focus_active_pane(ostrel, window);
    cx.notify();
    return true;
}

} // namespace app::window
