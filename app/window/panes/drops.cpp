/*
 * Carries out file drags that end on a folder, a Temporary Panel or a tab. A drag from a panel
 * names a view, its generation and a row, which file_drag_references turns into locations, while a
 * drag from outside brings plain paths. Drops into a folder go on to begin_window_transfer, and
 * drops on a Temporary Panel to temporary_panel_rows. A tab is brought forward first and then
 * served by the same functions. During a drag, resting on a tab starts a timer in ostrel.tab_hover
 * that selects it, so a drop cancels that timer before anything else.
 */
#include "app/window/panes/drops.hpp"

#include <sys/stat.h>

#include "app/operations/drops.hpp"
#include "app/panels/temporary.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/notices/notices.hpp"
#include "app/operations/operation_results.hpp"
#include "gui/scroll.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/panes/temporary_panels.hpp"

namespace app::window {

namespace fs = std::filesystem;

namespace {

// Gathers the two facts the rule needs: whether a URL prompt, a dialog or a notice stands over the
// panes, and whether an operation is present. Either can change during a drag, so this is asked at
// the drop and again when the hover timer fires.
bool drop_accepted(const Ostrel& ostrel)
{
    bool overlay = ostrel.url_prompt_open || ostrel.modal.surface.state.has_value() || !ostrel.notices.empty();
    return operations::drop_accepted(overlay, ostrel.operation.has_value());
}

} // namespace

std::optional<panels::PanelLocation> file_drop_target_location(Ostrel& ostrel, const panel_view::FileDropTarget& target)
{
    const panels::FolderView* view = ostrel.panes.find_folder_view(target.view_id);
    // A row number means something only for the listing it was taken from. Once the view's
    // generation has moved on, the same number could name another entry, so the target is given
    // up.
    if (!view || view->generation != target.generation)
        return std::nullopt;
    // With a row and into_folder set, the target is that entry's location; otherwise it is the
    // folder the view shows.
    if (target.row && target.into_folder) {
        if (*target.row >= view->entries->size())
            return std::nullopt;
        return (*view->entries)[*target.row].location;
    }
    return view->location;
}

// None means the drag no longer matches its view; an empty list means there is nothing to take, as
// when the parent row alone is dragged.
std::optional<std::vector<panels::Reference>> file_drag_references(Ostrel& ostrel, const panel_view::FileDrag& drag)
{
    const panels::FolderView* view = ostrel.panes.find_folder_view(drag.view_id);
    if (!view || view->generation != drag.generation || drag.index >= view->entries->size())
        return std::nullopt;
    const auto& entries = *view->entries;
    std::vector<panels::Reference> out;
    // Dragging a marked row takes all marked rows, dragging an unmarked one takes it alone. With a
    // and b marked, dragging a gives a and b, while dragging c gives only c. The result follows
    // the order of the listing, and the parent row is left out.
    if (view->marked.contains(entries[drag.index].name)) {
        for (const panels::FolderEntry& entry : entries)
            if (!entry.parent && view->marked.contains(entry.name))
                out.push_back({ entry.location, entry.directory });
    } else if (!entries[drag.index].parent) {
        out.push_back({ entries[drag.index].location, entries[drag.index].directory });
    }
    return out;
}

namespace {

// Whether a dropped path ends in a name: its last component, trailing "/" and "." aside, is
// neither the root nor "..".
bool ends_in_name(const fs::path& path)
{
    // "/tmp/a/" is walked as "/", "tmp", "a" and an empty part, so "a" is kept. For "/" the root
    // itself is kept and for "/tmp/.." the "..", and both are refused at the end.
    std::optional<fs::path> last;
    for (const fs::path& part : path)
        if (!part.empty() && part != ".")
            last = part;
    return last && *last != path.root_directory() && *last != "..";
}

} // namespace

// Keeps the order of the paths; of two that give an equal location, the first stays.
std::vector<panels::Reference> external_references(const std::vector<fs::path>& paths)
{
    std::vector<panels::Reference> out;
    for (const fs::path& path : paths) {
        // The test for an empty path must come first, since front() on an empty string is
        // undefined. Relative paths are left out.
        if (path.empty() || path.native().front() != '/' || !ends_in_name(path))
            continue;
        panels::PanelLocation location = panels::PanelLocation::local(path);
        if (std::any_of(out.begin(), out.end(), [&](const panels::Reference& r) { return r.location == location; }))
            continue;
        struct stat st;
        // stat follows symbolic links, so a link to a folder counts as a folder. A path that
        // cannot be examined is still added, as not a folder.
        out.push_back({ std::move(location), ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) });
    }
    return out;
}

void drop_file_drag(Ostrel& ostrel, const panel_view::FileDrag& drag, const panels::PanelLocation& destination,
                    gui::Modifiers modifiers, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Cancelled even if the drop is then refused: the drag is over, and a waiting timer must not
    // switch tabs afterwards.
    ostrel.tab_hover.cancel();
    if (!drop_accepted(ostrel))
        return;
    auto references = file_drag_references(ostrel, drag);
    // The view is needed again for its own location, which the request carries as the folder the
    // sources come from.
    const panels::FolderView* view = ostrel.panes.find_folder_view(drag.view_id);
    if (!references || references->empty() || !view)
        return;
    std::vector<panels::PanelLocation> sources;
    for (const panels::Reference& reference : *references)
        sources.push_back(reference.location);
    // Shift as held at the drop selects the mode; the last field is true for a move.
    prompts::TransferRequest request { std::move(sources), view->location, destination,
        operations::drop_mode(modifiers.shift) == operations::DropMode::Move };
    // The checks and the question are those of F5 and F6: nothing for a drop on the
    // entries' own folder, an error for a folder dropped into itself.
    begin_window_transfer(ostrel, std::move(request), window, cx);
    cx.notify();
}

void drop_external_paths(Ostrel& ostrel, const std::vector<fs::path>& paths, const panels::PanelLocation& destination,
                         gui::Modifiers modifiers, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ostrel.tab_hover.cancel();
    if (!drop_accepted(ostrel))
        return;
    std::vector<std::string> dropped;
    for (const fs::path& path : paths)
        dropped.push_back(path.native());
    // There is no source view here, so the request is built from the paths alone; when none comes
    // back, the drop ends without a transfer.
    auto request = prompts::external_drop_request(
        dropped, destination, operations::drop_mode(modifiers.shift) == operations::DropMode::Move);
    if (!request)
        return;
    begin_window_transfer(ostrel, std::move(*request), window, cx);
    cx.notify();
}

// Only adds rows of references and starts no transfer, which is why it takes no modifiers.
void drop_on_temporary_panel(Ostrel& ostrel, std::size_t side, const std::vector<panels::Reference>& references,
                             gui::Context<Ostrel>& cx)
{
    if (!drop_accepted(ostrel) || references.empty())
        return;
    temporary_panel_rows(ostrel, side, references, cx);
}

namespace {

// What a tab does with files dropped on it: a folder tab takes them into its current
// folder, a Temporary Panel tab as references; each is brought forward first. Other tabs
// ignore drops.
enum class TabDrop { Folder, TemporaryPanel, Ignored };

// Returns what the tab takes, having selected it unless the drop is ignored. On Ignored the
// callers do nothing more.
TabDrop bring_drop_tab_forward(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, gui::Context<Ostrel>& cx)
{
    ostrel.tab_hover.cancel();
    // There are two panes, 0 and 1; a larger number must not reach the indexing below.
    if (pane > 1 || !drop_accepted(ostrel))
        return TabDrop::Ignored;
    state::Pane& p = ostrel.panes.panes[pane];
    // The tab is found by its id, because its position may have changed since the handler was
    // attached; a closed tab is not found.
    auto index = p.index_of(tab_id);
    if (!index)
        return TabDrop::Ignored;
    const state::PaneTab& tab = p.tabs[*index];
    // Decided before select_tab runs, so the reference to the tab is not used after the panes
    // change.
    TabDrop kind = tab.folder_list()                                               ? TabDrop::Folder
        : tab.listing_rows() && panels::is_temporary_panel(*tab.listing_rows()) ? TabDrop::TemporaryPanel
                                                                            : TabDrop::Ignored;
    if (kind != TabDrop::Ignored)
        ostrel.select_tab(pane, *index, cx);
    return kind;
}

} // namespace

void drop_file_drag_on_tab(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, const panel_view::FileDrag& drag,
                           gui::Modifiers modifiers, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Resolved before the tab comes forward: the drag names its view, which stays in its tab.
    auto references = file_drag_references(ostrel, drag);
    switch (bring_drop_tab_forward(ostrel, pane, tab_id, cx)) {
    case TabDrop::Folder:
        // The tab is in front by now, so the pane's folder view is the one of the tab dropped on.
        if (const panels::FolderView* view = ostrel.pane_folder_view(pane)) {
            // Copied, so that the destination does not depend on the view staying as it is while
            // the transfer begins.
            panels::PanelLocation destination = view->location;
            drop_file_drag(ostrel, drag, destination, modifiers, window, cx);
        }
        break;
    case TabDrop::TemporaryPanel:
        // If the drag no longer matches its view, the tab still comes forward but gets no rows.
        if (references)
            drop_on_temporary_panel(ostrel, pane, *references, cx);
        break;
    case TabDrop::Ignored:
        break;
    }
}

void drop_external_paths_on_tab(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id,
                                const std::vector<fs::path>& paths, gui::Modifiers modifiers, gui::Window& window,
                                gui::Context<Ostrel>& cx)
{
    switch (bring_drop_tab_forward(ostrel, pane, tab_id, cx)) {
    case TabDrop::Folder:
        if (const panels::FolderView* view = ostrel.pane_folder_view(pane)) {
            panels::PanelLocation destination = view->location;
            drop_external_paths(ostrel, paths, destination, modifiers, window, cx);
        }
        break;
    case TabDrop::TemporaryPanel:
        // Plain paths belong to no view, so unlike a panel's drag they can be resolved after the
        // tab has come forward.
        drop_on_temporary_panel(ostrel, pane, external_references(paths), cx);
        break;
    case TabDrop::Ignored:
        break;
    }
}

// Runs on drag moves reported by the tab strip. The state compares the tab now under the pointer
// with what it knew and answers whether to start the timer, drop it or leave it alone.
void hover_tab_during_drag(Ostrel& ostrel, std::size_t pane, gui::Point<gui::Pixels> at, gui::Context<Ostrel>& cx)
{
    if (pane > 1)
        return;
    const state::Pane& p = ostrel.panes.panes[pane];
    auto index = chrome::tab_under_pointer(ostrel.strip_scrolls[pane], at);
    std::optional<std::uint64_t> hovered;
    // The strip's scroll state and the list of tabs are separate, so the index is checked against
    // the list before use.
    if (index && *index < p.tabs.size())
        hovered = p.tabs[*index].id;
    // A tab that is already in front in the active pane needs no switch, and the state is told so.
    bool already_active = hovered && *index == p.active && ostrel.panes.layout.active_pane == pane;
    switch (ostrel.tab_hover.state.hover(pane, hovered, already_active)) {
    case operations::TabHoverActivation::Change::Start: {
        operations::TabHoverActivation::Target target { pane, *hovered };
        ostrel.tab_hover.timer = cx.spawn([target](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
            co_await async.timer(tab_hover_delay);
            (void)async.update_in_window(weak, [target](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                // Much can happen during the delay, so three things must hold: the state still
                // waits for this very target, a drag is still under way, and drops are accepted.
                if (!self.tab_hover.state.fire(target) || !w.input().has_active_drag() || !drop_accepted(self))
                    return;
                // The drag may have moved on without a move over the strip since.
                const state::Pane& p = self.panes.panes[target.pane];
                auto index = chrome::tab_under_pointer(self.strip_scrolls[target.pane], w.input().mouse_position());
                // The id must match as well as the position; the select then uses the index found
                // now, not one from before the delay.
                if (index && *index < p.tabs.size() && p.tabs[*index].id == target.tab_id)
                    self.select_tab(target.pane, *index, c);
            });
        });
        break;
    }
    case operations::TabHoverActivation::Change::Cancel:
        ostrel.tab_hover.timer.reset();
        break;
    case operations::TabHoverActivation::Change::Keep:
    case operations::TabHoverActivation::Change::None:
        break;
    }
}

namespace {

// Adapts fn to element callbacks whose last two arguments are the window and the app, and does
// nothing once the Ostrel is gone. For a drop the arguments are the dragged value, the event, the
// window and the app, so the window is at 4 - 2 = 2 and the app at 3. fn gets self, window and
// context first and then all the arguments again, hence the two unnamed parameters at the end of
// the handlers below.
template <typename F>
auto on_window(gui::WeakEntity<Ostrel> weak, F fn)
{
    return [weak, fn](auto&&... args) {
        auto strong = weak.upgrade();
        if (!strong)
            return;
        auto tuple = std::forward_as_tuple(args...);
        gui::Window& window = std::get<sizeof...(args) - 2>(tuple);
        gui::App& app = std::get<sizeof...(args) - 1>(tuple);
        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& cx) { fn(self, window, cx, args...); });
    };
}

} // namespace

// The handlers hold the Ostrel weakly, so attaching them does not keep it alive.
void attach_tab_file_drops(chrome::PaneTabHandlers& handlers, gui::WeakEntity<Ostrel> weak)
{
    handlers.file_drop_tab = [weak](gui::Div tab, std::size_t pane, std::uint64_t tab_id) {
        return std::move(tab)
            .on_drop<panel_view::FileDrag>(on_window(weak,
                [pane, tab_id](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c, const panel_view::FileDrag& drag,
                    const gui::DropEvent& at, gui::Window&, gui::App&) {
                    drop_file_drag_on_tab(self, pane, tab_id, drag, at.modifiers, w, c);
                }))
            .on_drop<gui::ExternalPaths>(on_window(weak,
                [pane, tab_id](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c, const gui::ExternalPaths& dropped,
                    const gui::DropEvent& at, gui::Window&, gui::App&) {
                    drop_external_paths_on_tab(self, pane, tab_id, dropped.paths, at.modifiers, w, c);
                }));
    };
    // Moves are watched on the whole strip and not on single tabs, so that a pointer over no tab
    // is noticed too and reaches the hover state as an empty target.
    handlers.file_drag_strip = [weak](gui::Div strip, std::size_t pane) {
        auto moved = [weak, pane](gui::Point<gui::Pixels> at, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { hover_tab_during_drag(self, pane, at, c); });
        };
        return std::move(strip)
            .on_drag_move<panel_view::FileDrag>(
                [moved](const gui::DragMoveEvent<panel_view::FileDrag>& e, gui::Window&, gui::App& app) { moved(e.position, app); })
            .on_drag_move<gui::ExternalPaths>(
                [moved](const gui::DragMoveEvent<gui::ExternalPaths>& e, gui::Window&, gui::App& app) { moved(e.position, app); });
    };
}

} // namespace app::window
