#include "app/window/viewers/processes.hpp"

#include <fmt/format.h>

#include "app/prompts/prompt_action.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/shared_commands.hpp"
#include "app/window/viewers/hooks.hpp"

namespace app::window {

namespace {

using H = commands::CommandHost;

std::size_t active_side(const Ostrel& o) { return o.panes.layout.active_pane; }

// The snapshot's rows into every shown Processes tab, and its processes as the details.
void apply_snapshot(Ostrel& ostrel, panels::ProcessSnapshot snapshot)
{
    ostrel.processes.in_flight = false;
    ostrel.processes.source = std::move(snapshot.source);
    panels::ProcessRows rows = panels::process_rows(snapshot.entries);
    for (std::size_t side = 0; side < 2; ++side)
        if (panels::ListingState* listing = active_processes_tab(ostrel, side)) {
            listing->parents = rows.parents;
            panels::listing_apply_rows(*listing, rows.rows);
        }
    ostrel.processes.details.clear();
    for (panels::ProcessEntry& entry : snapshot.entries) {
        std::pair key { entry.start_time, entry.pid };
        ostrel.processes.details.insert_or_assign(key, std::move(entry));
    }
}

bool in_processes(H& h)
{
    HostWindow host = host_window(h);
    return active_processes_tab(host.ostrel, active_side(host.ostrel)) != nullptr;
}

void reveal_executable(H& h, HostWindow host)
{
    const panels::ProcessEntry* process = selected_process(host.ostrel);
    if (!process)
        return;
    if (!process->executable || !process->executable->has_parent_path()) {
        h.show_notice("Error", "Executable location is unavailable for this process");
        return;
    }
    reveal_in_other_side(host.ostrel, active_side(host.ostrel), panels::PanelLocation::local(*process->executable),
                         host.cx);
}

// "Terminate process?" or "Force terminate process?"; the answer stops the process by its
// pid and start time, so a process that took over the id meanwhile is left alone.
void ask_to_stop(HostWindow host, bool force)
{
    const panels::ProcessEntry* process = selected_process(host.ostrel);
    if (!process)
        return;
    std::string verb = force ? "Force terminate" : "Terminate";
    prompts::PromptAction action = prompts::PromptAction::of(prompts::PromptKind::StopProcess,
        prompts::ProcessRef { process->start_ticks, process->pid }, force ? 1 : 0);
    open_window_prompt(host.ostrel, std::move(action), verb + " process?",
        fmt::format("{} {} (PID {})? Unsaved work may be lost.", verb, process->name, process->pid), "", host.window,
        host.cx);
}

} // namespace

panels::ListingState* active_processes_tab(Ostrel& ostrel, std::size_t side)
{
    if (side > 1)
        return nullptr;
    state::PaneTab* tab = ostrel.panes.panes[side].active_tab();
    return tab && tab->listing_rows() && tab->listing_rows()->is_processes() ? tab->listing_rows() : nullptr;
}

void open_processes_panel(Ostrel& ostrel, std::size_t side, gui::Context<Ostrel>& cx)
{
    state::Pane& pane = ostrel.panes.panes[side];
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < pane.tabs.size() && !found; ++i)
        if (pane.tabs[i].listing_rows() && pane.tabs[i].listing_rows()->is_processes())
            found = i;
    if (!found) {
        state::PaneTab tab;
        tab.id = ostrel.panes.take_tab_id();
        tab.saved = state::ProcessesTab {};
        tab.content = state::ListingContent { panels::new_processes_listing() };
        pane.tabs.push_back(std::move(tab));
        ++pane.revision;
        found = pane.tabs.size() - 1;
    }
    ostrel.select_tab(side, *found, cx);
    mark_processes_due(ostrel);
    refresh_processes_if_due(ostrel, cx);
}

void mark_processes_due(Ostrel& ostrel) { ostrel.processes.last_refresh.reset(); }

bool refresh_processes_if_due(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    ProcessesPanels& p = ostrel.processes;
    if (p.in_flight)
        return false;
    bool shown = ostrel.panes.layout.panels_visible
        && (active_processes_tab(ostrel, 0) != nullptr || active_processes_tab(ostrel, 1) != nullptr);
    if (!shown) {
        // Nothing shows the list: the next one starts afresh (CPU "—" until it has two looks).
        bool had = p.source.has_value() || !p.details.empty();
        p.source.reset();
        p.last_refresh.reset();
        p.details.clear();
        return had;
    }
    gui::Instant now = cx.app().now();
    if (p.last_refresh && now - *p.last_refresh < processes_refresh_interval)
        return false;
    p.in_flight = true;
    p.last_refresh = now;
    panels::IoCounters io = panels::IoCounters::Skip;
    for (std::size_t side = 0; side < 2; ++side)
        if (panels::ListingState* listing = active_processes_tab(ostrel, side);
            listing && panels::listing_needs_io_counters(*listing))
            io = panels::IoCounters::Read;
    auto source = std::make_shared<std::optional<panels::ProcessSource>>(std::exchange(p.source, std::nullopt));
    cx.spawn([source, io](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
          // CPU use is measured against real time, whatever clock the window runs on.
          auto work = async.background_spawn([source, io] {
              return panels::collect_process_snapshot(std::move(*source), base::Instant::steady_now(), {}, io);
          });
          panels::ProcessSnapshot snapshot = co_await work;
          (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
              apply_snapshot(self, std::move(snapshot));
              c.notify();
          });
      }).detach();
    return false;
}

const panels::ProcessEntry* selected_process(Ostrel& ostrel)
{
    panels::ListingState* listing = active_processes_tab(ostrel, active_side(ostrel));
    if (!listing || listing->cursor >= listing->visible.size())
        return nullptr;
    const auto* key = std::get_if<panels::ProcessKey>(&listing->visible[listing->cursor].key);
    if (!key)
        return nullptr;
    auto found = ostrel.processes.details.find({ key->value, key->pid });
    return found == ostrel.processes.details.end() ? nullptr : &found->second;
}

void toggle_process_tree(Ostrel& ostrel, std::size_t side, gui::Context<Ostrel>& cx)
{
    panels::ListingState* listing = active_processes_tab(ostrel, side);
    if (!listing)
        return;
    ostrel.activate_pane(side, cx);
    panels::listing_toggle_tree(*listing);
    cx.notify();
}

void fill_processes_entry_points(commands::EntryPoints& entries)
{
    entries.set("processes", [](H& h) {
        HostWindow host = host_window(h);
        open_processes_panel(host.ostrel, active_side(host.ostrel), host.cx);
    });
    entries.set("process-tree", [](H& h) {
        HostWindow host = host_window(h);
        toggle_process_tree(host.ostrel, active_side(host.ostrel), host.cx);
    });
    entries.set("refresh", chain_command(entries, "refresh", [](H& h) {
        if (!in_processes(h))
            return false;
        mark_processes_due(host_window(h).ostrel);
        return true;
    }));
    entries.set("open", chain_command(entries, "open", [](H& h) {
        if (!in_processes(h))
            return false;
        reveal_executable(h, host_window(h));
        return true;
    }));
    entries.set("view", chain_command(entries, "view", [](H& h) {
        if (!in_processes(h))
            return false;
        HostWindow host = host_window(h);
        if (const panels::ProcessEntry* listed = selected_process(host.ostrel)) {
            // The listing may have skipped the io counters; the details show them.
            panels::ProcessEntry process = *listed;
            panels::read_io_counters(process);
            panels::read_command_line(process);
            state::TextDocumentContent details { "process.txt", fmt::format("{} ({})", process.name, process.pid),
                                                 fmt::format("processes://{}/{}", process.pid, process.start_time) };
            std::string text = panels::process_details_text(process);
            room_hooks<ViewersHooks>().open_text_document(host.ostrel, active_side(host.ostrel), std::move(details), text, host.window, host.cx);
        }
        return true;
    }));
    for (std::string_view id : { "trash", "delete-permanently" })
        entries.set(id, chain_command(entries, id, [force = id == "delete-permanently"](H& h) {
            if (!in_processes(h))
                return false;
            ask_to_stop(host_window(h), force);
            return true;
        }));
}

} // namespace app::window
