/*
 * Shows the webview panels of extension hosts as pane tabs and keeps host, tab and native page in
 * step. Host messages enter through handle_webview_event, which opens, changes or closes a tab;
 * sync_webview_tabs then compares the tab states with the panes, hides or themes the pages,
 * reports to the hosts and runs the input pages left behind. The shared state is
 * ostrel.webviews.tabs, keyed by tab id, while the panes decide where a tab is and whether it
 * still exists. Closing therefore starts in the pane, and the next sync drops the page and its
 * state. Rendering gives a page its bounds, or draws a picture or a retry message instead.
 */
#include "app/window/extensions/webviews.hpp"

#include <fmt/format.h>

#include "app/hosts/command_host.hpp"
#include "app/chrome/bottom_bar.hpp"
#include "base/utf8.hpp"
#include "base/random.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/settings/model.hpp"
#include "app/window/extensions/embedded_webview.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/notification_content.hpp"
#include "app/window/core/toolbar.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/window.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

using base::json::Value;

// Defined here, where embedded_webview.hpp is included, so that code which sees only the header
// need not know how to destroy the view.
WebviewTabState::WebviewTabState() = default;
WebviewTabState::~WebviewTabState() = default;

namespace {

// Tells a host that its panel was refused, replaced or closed. send_webview_event takes its data
// by value, so each message gets a copy of this constant.
const Value closed = { { "event", "closed" } };

// Indexes into the panes, good only until tabs are next added, moved or closed. Keep the tab id
// and look the place up again.
struct Place {
    std::size_t pane;
    std::size_t index;
};

// Empty for a tab that has left the panes. Its state can still be in ostrel.webviews.tabs then,
// until sync_webview_tabs removes it.
std::optional<Place> place_of(const Ostrel& ostrel, std::uint64_t tab_id)
{
    for (std::size_t pane = 0; pane < ostrel.panes.panes.size(); ++pane)
        if (auto index = ostrel.panes.panes[pane].index_of(tab_id))
            return Place { pane, *index };
    return std::nullopt;
}

// The placed tab `wanted` accepts that comes first: in the left pane, then in the right one.
template <typename Wanted>
std::optional<std::uint64_t> first_placed_tab(const Ostrel& ostrel, Wanted wanted)
{
    // Pairs compare by pane first and index second, so (0, 3) comes before (1, 0). The order in
    // which the map yields its tabs has no effect on the result.
    std::optional<std::pair<std::size_t, std::size_t>> best;
    std::optional<std::uint64_t> found;
    for (const auto& [id, tab] : ostrel.webviews.tabs) {
        if (!wanted(*tab))
            continue;
        auto place = place_of(ostrel, id);
        // A tab closed since the last sync has state but no place. Passing over it keeps late host
        // messages from reaching it.
        if (!place)
            continue;
        std::pair<std::size_t, std::size_t> key { place->pane, place->index };
        if (!best || key < *best) {
            best = key;
            found = id;
        }
    }
    return found;
}

// The tab of the host's panel.
std::optional<std::uint64_t> tab_of(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink,
                                    const std::string& panel)
{
    // The panel id alone is not enough, since it is matched per host. The sink is never null here
    // (handle_webview_event returns early on null), so a tab whose host is gone, which locks to
    // null, cannot match.
    return first_placed_tab(ostrel, [&](const WebviewTabState& tab) { return tab.panel == panel && tab.host.lock() == sink; });
}

// A missing key gives a null value, so callers can test the type or compare at once: an absent
// "serializable" is simply not equal to true.
Value member(const Value& event, const char* key)
{
    auto it = event.find(key);
    return it == event.end() ? Value() : *it;
}

// Page events: the window keeps the keys and clicks for itself, the host gets the rest.
webview::PageEventSink page_events(std::weak_ptr<WebviewTabState> tab, std::weak_ptr<hosts::HostSink> host,
                                   std::string panel)
{
    // The tab state owns the view and the view holds this callback, so both captures are weak: a
    // shared pointer to the tab would let the two keep each other alive.
    return [tab, host, panel](const Value& event) {
        std::string name = event.value("event", std::string());
        if (name == "activate" || name == "palette" || name == "switchPanel" || name == "save" || name == "undo"
            || name == "redo" || name == "saveAs" || name == "another" || name == "revert" || name == "backup" || name == "close") {
            // Only noted here, because running a command needs the window and its context.
            // sync_webview_tabs takes it on its next pass; there is one slot, so a later input
            // before that pass replaces this one.
            if (auto live = tab.lock())
                live->pending_input = name;
            return;
        }
        if (auto sink = host.lock())
            send_webview_event(*sink, panel, event);
    };
}

// The tab of the last session that waits for the panel restored under `token`.
std::optional<std::uint64_t> placeholder_of(const Ostrel& ostrel, const std::string& token)
{
    // Matches on the token alone, as the tab has no panel or host yet. A tab without a token never
    // matches, and neither does a token that retry_webview_restore has replaced.
    return first_placed_tab(ostrel, [&](const WebviewTabState& tab) { return tab.restore_token == token; });
}

// The session keeps a webview tab as what its extension needs to restore it (none without a
// serializer): its title, view type and the state the page saved.
void update_saved_form(Ostrel& ostrel, std::uint64_t id)
{
    // Needs the tab in its pane and its state in the map, and does nothing if either is missing.
    // Custom editor tabs are left out, so their saved form is not overwritten with that of a plain
    // panel.
    auto place = place_of(ostrel, id);
    auto it = ostrel.webviews.tabs.find(id);
    if (!place || it == ostrel.webviews.tabs.end() || ostrel.webviews.custom.count(id))
        return;
    state::PaneTab& pane_tab = ostrel.panes.panes[place->pane].tabs[place->index];
    auto* saved = std::get_if<state::WebviewTab>(&pane_tab.saved);
    const auto* content = std::get_if<state::WebviewContent>(&pane_tab.content);
    if (!saved || !content)
        return;
    const WebviewTabState& tab = *it->second;
    // An empty owner stands for "cannot be restored": take_saved_webviews turns it back into no
    // owner, and restore_webview_tabs then sends no request for the tab.
    saved->owner = tab.owner.value_or("");
    saved->title = content->title;
    saved->view_type = tab.view_type;
    saved->state = tab.saved_state;
    ostrel.save_window_session_logged();
}

// An open event ends in one of four ways: a new page in a known tab, a restored panel in its
// waiting tab, the page of a custom editor tab, or a new tab. The page is created before the last
// three are told apart, so a refusal after that point has to drop the view and tell the host.
void open_panel(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const std::string& panel,
                const Value& event, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto existing = tab_of(ostrel, sink, panel);
    Value restore = member(event, "restore");
    auto placeholder = restore.is_string() ? placeholder_of(ostrel, restore.get<std::string>()) : std::nullopt;
    // A restore whose tab is gone: the host forgets the panel.
    if (restore.is_string() && !existing && !placeholder) {
        send_webview_event(*sink, panel, closed);
        return;
    }
    // The config names the panel a second time. An event whose two names differ is dropped without
    // an answer.
    Value config = member(event, "config");
    if (!config.is_object() || member(config, "host") != Value(panel))
        return;
    void* area = window.platform_window().native_window();
    // Where the native window cannot hold a page, the host gets "fallback" instead of "closed",
    // and no tab or error appears.
    if (!EmbeddedWebview::can_embed(area)) {
        send_webview_event(*sink, panel, Value { { "event", "fallback" } });
        return;
    }
    // For a new panel no tab has been made when this runs, so nothing has to be taken back. On a
    // relaunch the existing tab keeps its state and its old page.
    auto fail = [&](const base::Error& error) {
        send_webview_event(*sink, panel, closed);
        ostrel.show_error("Error", error);
        cx.notify();
    };
    auto parsed = webview::parse_webview_config(base::json::to_node(config));
    if (!parsed)
        return fail(parsed.error());
    // The state must exist before the view, because the page's event sink points to it. A
    // relaunched panel reuses its state, and with it the tab id, place and saved data.
    std::shared_ptr<WebviewTabState> tab
        = existing ? ostrel.webviews.tabs.at(*existing) : std::make_shared<WebviewTabState>();
    auto view = EmbeddedWebview::create(area, *parsed, page_events(tab, sink, panel));
    if (!view)
        return fail(view.error());
    tab->icon = member(event, "icon");
    if (existing) {
        // The host launched the panel again (its options changed): the tab stays, the page is new.
        tab->view = std::move(*view);
        cx.notify();
        return;
    }
    tab->host = sink;
    tab->panel = panel;
    tab->view_type = event.value("viewType", std::string());
    // The owner is kept only for a panel that can be restored. Other code relies on this: without
    // an owner "saveState" is ignored and the session stores an empty owner.
    if (member(event, "serializable") == Value(true) && member(event, "owner").is_string())
        tab->owner = event["owner"].get<std::string>();
    tab->saved_state = member(config, "savedState");
    tab->view = std::move(*view);
    // Carried over to the new state, so that a "restoreFailed" naming this token still finds the
    // tab after the waiting state is replaced.
    if (restore.is_string())
        tab->restore_token = restore.get<std::string>();
    if (placeholder) {
        // The panel of a tab of the last session: it takes the waiting tab's place when it is
        // the same extension's panel of the same kind.
        auto& waiting = ostrel.webviews.tabs.at(*placeholder);
        // A panel that did not report itself serializable has no owner here, so it differs from a
        // waiting tab owned by an extension and is refused. The waiting state stays as it was.
        if (waiting->owner != tab->owner || waiting->view_type != tab->view_type) {
            tab->view.reset();
            send_webview_event(*sink, panel, closed);
            return;
        }
        // `waiting` refers to the map entry, so this swaps the state under the same tab id. The
        // tab keeps its position, and the flags of the old restore attempt go with the old state.
        waiting = tab;
        update_saved_form(ostrel, *placeholder);
        cx.notify();
        return;
    }
    if (Value handle = member(event, "customHandle"); handle.is_number_unsigned()) {
        auto custom = custom_editor_tab(ostrel, sink, handle.get<std::uint64_t>());
        if (!custom) {
            // No custom editor tab holds it: the new page goes again at once.
            tab->view.reset();
            send_webview_event(*sink, panel, closed);
            return;
        }
        // The index operator creates an empty entry when the tab has no page yet, hence the null
        // test below.
        auto& slot = ostrel.webviews.tabs[*custom];
        // A different panel that held this tab is told it is closed, since its state is about to
        // be dropped. The same panel id gets no such message, as it lives on in the new state.
        if (slot && slot->panel != panel)
            if (auto old = slot->host.lock())
                send_webview_event(*old, slot->panel, closed);
        slot = tab;
        cx.notify();
        return;
    }

    // Columns count from 1 and panes from 0. Column 2 gives pane 1; -2 gives the pane beside the
    // active one, so 1 - 0 = 1 when pane 0 is active; a missing or other value gives the active
    // pane.
    std::size_t active = ostrel.panes.layout.active_pane;
    Value column = member(event, "column");
    std::size_t pane = column == Value(1) ? 0 : column == Value(2) ? 1 : column == Value(-2) ? 1 - active : active;
    state::PaneTab pane_tab;
    pane_tab.id = ostrel.panes.take_tab_id();
    pane_tab.content = state::WebviewContent { parsed->title.value_or("Webview") };
    // Saved with the session while an extension can restore it.
    state::WebviewTab saved;
    // Taken from the active pane even when the tab goes into the other one; the home folder stands
    // in when that pane has no location.
    saved.path = state::pane_location(ostrel.panes.panes[active])
                     .value_or(state::SavedLocation::local_path(settings::default_home_folder().string()));
    pane_tab.saved = std::move(saved);
    state::Pane& p = ostrel.panes.panes[pane];
    // Read before the insertion, while the pane still shows the tab that was there.
    if (const state::PaneTab* shown = p.active_tab())
        pane_tab.opener = shown->id;
    // Copied because pane_tab is moved into the pane below. The state goes into the map and the
    // tab into the pane before update_saved_form, which would otherwise return without saving.
    std::uint64_t id = pane_tab.id;
    ostrel.webviews.tabs.emplace(id, tab);
    std::size_t index = p.insert_after_active(std::move(pane_tab));
    update_saved_form(ostrel, id);
    ostrel.select_tab(pane, index, cx);
    cx.notify();
}

// A dialog opened over a shown page, whose native window would cover it: the page gives up the
// keyboard, a picture of it is taken, and the page is hidden once the picture arrived, or
// after 150 ms without it (after 2 s the capture is given up). Whether the tab must be drawn
// again.
bool cover_with_snapshot(WebviewTabState& tab)
{
    using namespace std::chrono;
    // Called on each sync while the dialog is open, and moves one step at a time: the first call
    // starts the capture, later calls hide the page and ask for the redraws.
    tab.view->set_focused(false);
    if (!tab.snapshot) {
        auto snapshot = std::make_shared<WebviewTabState::Snapshot>();
        snapshot->start = steady_clock::now();
        tab.snapshot = snapshot;
        // Held weakly because the picture may come after the dialog has closed. The snapshot is
        // gone by then, and a dialog opened later has a new one that the old capture cannot fill.
        std::weak_ptr<WebviewTabState::Snapshot> slot = snapshot;
        tab.view->capture([slot](std::shared_ptr<const gui::RasterImage> image) {
            if (auto live = slot.lock()) {
                live->image = std::move(image);
                live->arrived = true;
            }
        });
        return false;
    }
    WebviewTabState::Snapshot& snapshot = *tab.snapshot;
    auto waited = steady_clock::now() - snapshot.start;
    bool changed = false;
    if (!snapshot.arrived && waited > seconds(2))
        snapshot.arrived = true;
    // With a picture after 40 ms the page hides on the next call; without one it hides on the
    // first call from 150 ms on. The shown() test makes this happen once, so the window is not
    // redrawn on each frame.
    if ((snapshot.arrived || waited >= milliseconds(150)) && tab.view->shown()) {
        tab.view->hide();
        changed = true;
    }
    // Asks for one redraw per snapshot. If the page was hidden at 150 ms and the picture comes at
    // 300 ms, this second redraw is what puts the picture on screen.
    if (snapshot.arrived && !snapshot.drawn) {
        snapshot.drawn = true;
        changed = true;
    }
    return changed;
}

} // namespace

// The "host" field carries the panel id, not the name of a host process; handle_webview_event
// reads the same field from incoming messages.
void send_webview_event(const hosts::HostSink& sink, std::string_view panel, Value data)
{
    sink.post(Value { { "kind", "webview" }, { "host", std::string(panel) }, { "data", std::move(data) } });
}

// "open" and "restoreFailed" are handled before the tab lookup, since no tab may carry this sink
// and panel yet. Other actions are dropped when the lookup finds nothing.
void handle_webview_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const Value& event,
                          gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!sink)
        return;
    Value panel_value = member(event, "host");
    Value action_value = member(event, "action");
    if (!panel_value.is_string() || !action_value.is_string())
        return;
    // These refer into the two local values above, which must outlive them.
    const auto& panel = panel_value.get_ref<const std::string&>();
    const auto& action = action_value.get_ref<const std::string&>();
    if (action == "open")
        return open_panel(ostrel, sink, panel, event, window, cx);
    if (action == "restoreFailed") {
        // The panel's host field carries the restore token here.
        if (auto waiting = placeholder_of(ostrel, panel)) {
            // Found by token, so the late failure of an attempt that was since retried does not
            // touch the tab. Setting restore_failed makes render_page show the message with
            // "Retry" and keeps restore_webview_tabs from asking again.
            WebviewTabState& tab = *ostrel.webviews.tabs.at(*waiting);
            tab.snapshot.reset();
            tab.view.reset();
            tab.host.reset();
            tab.restore_failed = true;
            cx.notify();
        }
        return;
    }
    auto id = tab_of(ostrel, sink, panel);
    if (!id)
        return;
    WebviewTabState& tab = *ostrel.webviews.tabs.at(*id);
    // Never empty here: tab_of returns placed tabs only, and nothing has changed the panes since.
    auto place = place_of(ostrel, *id);
    state::PaneTab& pane_tab = ostrel.panes.panes[place->pane].tabs[place->index];
    Value value = member(event, "value");
    if (action == "serializer") {
        // Cleared first, so that an event without a serializer takes back an earlier registration
        // and the session no longer offers the tab for restoring.
        tab.owner.reset();
        if (member(event, "serializable") == Value(true) && member(event, "owner").is_string())
            tab.owner = event["owner"].get<std::string>();
        tab.saved_state = value;
        update_saved_form(ostrel, *id);
    } else if (action == "saveState") {
        // A state is of use only to an extension that can restore the panel, so without an owner
        // it is neither kept nor written to the session.
        if (tab.owner) {
            tab.saved_state = value;
            update_saved_form(ostrel, *id);
        }
    } else if (action == "icon") {
        tab.icon = value;
        cx.notify();
    } else if (action == "title") {
        if (value.is_string()) {
            std::get<state::WebviewContent>(pane_tab.content).title = value.get<std::string>();
            update_saved_form(ostrel, *id);
        }
        cx.notify();
    } else if (action == "reveal") {
        state::Pane& p = ostrel.panes.panes[place->pane];
        // Keeping the focus matters only for a tab in the other pane. With pane 0 active and the
        // tab at index 2 of pane 1, pane 1 switches to it and pane 0 stays active; select_tab
        // covers the remaining cases.
        if (member(event, "preserveFocus") == Value(true) && place->pane != ostrel.panes.layout.active_pane) {
            ++p.revision;
            p.active = place->index;
        } else {
            ostrel.select_tab(place->pane, place->index, cx);
        }
        cx.notify();
    } else if (action == "dispose") {
        // The frame's duty then lets the page go and tells the host.
        ostrel.close_tab_now(place->pane, *id, cx);
        cx.notify();
    } else if ((action == "post" || action == "html") && tab.view) {
        // An error can be reported after this function has returned, so the callback holds the
        // window's entity weakly and does nothing once it is gone.
        auto weak = cx.weak_entity();
        gui::App* app = &cx.app();
        webview::post_webview_message(tab.view->panel(), action, value, [weak, app](base::Error error) {
            if (auto strong = weak.upgrade())
                strong->update(*app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    self.show_error("Error", error);
                    c.notify();
                });
        });
    }
}

// Several variables share one slot and change together: the editor, input and checkbox backgrounds
// all take Background. The result has to be the same for the same theme, as sync_webview_tabs
// compares the script made from it to decide whether a page needs it again.
WebviewTheme webview_theme(const gui::App& app)
{
    using ui_components::theme::ColorSlot;
    const auto& theme = ui_components::theme::Theme::global(app);
    static constexpr std::pair<const char*, ColorSlot> colors[] = {
        { "foreground", ColorSlot::Foreground },
        { "editor-background", ColorSlot::Background },
        { "editor-foreground", ColorSlot::Foreground },
        { "focusBorder", ColorSlot::Ring },
        { "button-background", ColorSlot::ButtonPrimaryBackground },
        { "button-foreground", ColorSlot::ButtonPrimaryForeground },
        { "dropdown-background", ColorSlot::PopoverBackground },
        { "dropdown-border", ColorSlot::Border },
        { "dropdown-foreground", ColorSlot::PopoverForeground },
        { "input-background", ColorSlot::Background },
        { "input-foreground", ColorSlot::Foreground },
        { "checkbox-border", ColorSlot::InputBorder },
        { "checkbox-background", ColorSlot::Background },
        { "list-hoverBackground", ColorSlot::ListHoverBackground },
        { "list-activeSelectionBackground", ColorSlot::ListActiveBackground },
        { "list-activeSelectionForeground", ColorSlot::Foreground },
        { "list-inactiveSelectionBackground", ColorSlot::SelectionBackground },
        { "menu-background", ColorSlot::PopoverBackground },
        { "menu-foreground", ColorSlot::PopoverForeground },
        { "menu-selectionBackground", ColorSlot::AccentBackground },
        { "menu-selectionForeground", ColorSlot::AccentForeground },
    };
    WebviewTheme out { theme.is_dark() ? "dark" : "light", Value::object() };
    for (const auto& [key, slot] : colors)
        out.variables[key] = ui_components::theme::format_hex_color(theme.color(slot));
    out.variables["font-family"] = "system-ui";
    out.variables["editor-font-family"] = "monospace";
    return out;
}

// Returns whether the window must be drawn again. Pages and hosts are compared with what was last
// applied or reported, so a pass in which nothing changed sends no state event and no theme.
bool sync_webview_tabs(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    bool changed = false;
    // The page, a native window over ours, would hide a question card and keep the keyboard
    // from it.
    bool overlay = ostrel.modal.surface.state.has_value() || prompt_notification_shown(window);
    // Made once per frame, and only when a page is there to take it.
    std::optional<std::string> theme;
    auto& tabs = ostrel.webviews.tabs;
    for (auto it = tabs.begin(); it != tabs.end();) {
        std::uint64_t id = it->first;
        auto place = place_of(ostrel, id);
        // A copy of the pointer, so the state outlives its map entry if that is erased or replaced
        // during this pass.
        std::shared_ptr<WebviewTabState> tab = it->second;
        if (!place) {
            // Closed by the user, by the host's "dispose" or with the window.
            tab->view.reset();
            // If the host is already gone there is no one to tell, and only the page and the entry
            // are dropped.
            if (auto sink = tab->host.lock())
                send_webview_event(*sink, tab->panel, closed);
            it = tabs.erase(it);
            changed = true;
            continue;
        }
        // Advanced before the commands below run, so the loop no longer depends on this tab's
        // entry.
        ++it;
        // render_page reads this flag to learn of a question card, which the modal state it checks
        // itself does not include.
        tab->covered = overlay;
        // Each pane can have a visible tab, but only the one in the active pane is active. A page
        // visible in the other pane stays on screen without the keyboard.
        bool visible = ostrel.panes.panes[place->pane].active == place->index;
        bool active = visible && ostrel.panes.layout.active_pane == place->pane;
        int column = int(place->pane) + 1;
        if (tab->view) {
            if (!visible) {
                // The picture would be stale by the time the tab is shown again, so the next
                // dialog over it starts a new capture.
                tab->snapshot.reset();
                tab->view->hide();
            } else if (overlay) {
                changed |= cover_with_snapshot(*tab);
            } else {
                // A page hidden behind its picture comes back only when render_page draws its
                // canvas, so the end of a snapshot has to count as a change.
                changed |= tab->snapshot != nullptr;
                tab->snapshot.reset();
                tab->view->set_focused(active);
                if (!theme) {
                    WebviewTheme current = webview_theme(cx.app());
                    theme = webview::theme_script(current.kind, current.variables);
                }
                if (tab->applied_theme != *theme) {
                    tab->applied_theme = *theme;
                    webview::apply_webview_theme(tab->view->panel(), *theme);
                }
            }
        }
        // `reported` forces the first message, even when the tab's place and visibility equal the
        // initial field values.
        if (!tab->reported || tab->visible != visible || tab->active != active || tab->column != column) {
            tab->reported = true;
            tab->visible = visible;
            tab->active = active;
            tab->column = column;
            if (auto sink = tab->host.lock())
                send_webview_event(*sink, tab->panel,
                    Value { { "event", "state" }, { "active", active }, { "visible", visible }, { "column", column } });
        }
        // Emptied before the command runs, so the same input is not run twice.
        if (auto input = std::exchange(tab->pending_input, std::nullopt)) {
            // For a "save" from a page in pane 1 while pane 0 is active, pane 1 becomes active
            // first, so that the command meets this tab's pane as the active one.
            if (ostrel.panes.layout.active_pane != place->pane)
                ostrel.activate_pane(place->pane, cx);
            if (*input == "palette")
                run_command(ostrel, "palette", window, cx);
            else if (*input == "switchPanel")
                run_command(ostrel, "switch", window, cx);
            else if (*input == "save")
                run_command(ostrel, "save", window, cx);
            else if (auto command = custom_editor_key_command(*input))
                run_command(ostrel, *command, window, cx);
            else if (auto custom = ostrel.webviews.custom.find(id); custom != ostrel.webviews.custom.end() && !custom->second.text)
                run_custom_editor_action(ostrel, id, *input); // undo and redo of a custom document
            changed = true;
        }
    }
    return changed;
}

namespace {

// The extension a panel belongs to as the user knows it: its display name, or "the extension"
// when the window does not know it.
std::string panel_extension_name(const Ostrel& ostrel, const WebviewTabState& tab)
{
    // Both ids are lowercased, so a difference in case does not matter. An extension without a
    // display name also ends at the general wording.
    if (tab.owner && ostrel.vscode)
        for (const auto& installed : ostrel.vscode->installed)
            if (base::utf8::to_ascii_lower(installed.identity) == base::utf8::to_ascii_lower(*tab.owner)
                && !installed.display_name.empty())
                return installed.display_name;
    return "the extension";
}

// In place of a panel that could not be restored: what to check, and "Retry".
gui::AnyElement render_restore_failure(Ostrel& ostrel, std::uint64_t tab_id, const WebviewTabState& tab, gui::Window& window,
                                       gui::Context<Ostrel>& cx)
{
    // Stays in use if the tab is no longer in a pane or does not hold webview content.
    std::string title = "Webview";
    if (auto place = ostrel.panes.find_tab(tab_id))
        if (const auto* content = std::get_if<state::WebviewContent>(&ostrel.panes.panes[place->first].tabs[place->second].content))
            title = content->title;
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    chrome::ChromeButton retry;
    retry.id = "retry-webview";
    // Both panes can show this button at once; the tab id tells the two apart.
    retry.index = std::int64_t(tab_id);
    retry.label = "Retry";
    // The click comes later, when the tab or the window's entity may be gone. It therefore keeps
    // the id and a weak handle, and retry_webview_restore checks the tab again.
    retry.on_click = [weak = cx.weak_entity(), tab_id](gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                if (retry_webview_restore(self, tab_id))
                    c.notify();
            });
    };
    return gui::AnyElement(gui::div()
            .id("webview-restore-failed")
            .flex()
            .flex_col()
            .flex_1()
            .size_full()
            .items_center()
            .justify_center()
            .gap(gui::px(12))
            .padding(gui::px(12))
            .child(gui::div()
                    .text_color(theme.color(ui_components::theme::ColorSlot::MutedForeground))
                    .child(fmt::format("Could not restore {}. Check that {} is enabled and available in this workspace.",
                                       title, panel_extension_name(ostrel, tab))))
            .child(chrome::render_chrome_button(std::move(retry), &ostrel.commands.mnemonics, window, cx.app())));
}

// The order of the cases matters: a picture under a dialog comes first, then a failed restore,
// then the live page. Under a dialog without a picture the canvas draws nothing.
gui::AnyElement render_page(Ostrel& ostrel, std::uint64_t tab_id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto it = ostrel.webviews.tabs.find(tab_id);
    std::shared_ptr<WebviewTabState> tab = it == ostrel.webviews.tabs.end() ? nullptr : it->second;
    // The modal is read directly because `covered` dates from the last sync, and a dialog may have
    // opened since.
    bool overlay = ostrel.modal.surface.state.has_value() || (tab && tab->covered);
    if (overlay && tab && tab->snapshot && tab->snapshot->image)
        return gui::AnyElement(gui::img(tab->snapshot->image).flex_1().size_full());
    if (tab && tab->restore_failed)
        return render_restore_failure(ostrel, tab_id, *tab, window, cx);
    // The page is a native window over this element; under a dialog it stays hidden, since
    // it would cover the dialog.
    return gui::AnyElement(gui::canvas([tab, overlay](gui::Bounds<gui::Pixels> bounds, gui::Window&, gui::App&) {
        // Runs when the canvas has its final bounds, and is what places the native window and
        // shows it again after a hide. The captured pointer keeps the state alive until then.
        if (tab && tab->view && !overlay)
            tab->view->show_at(bounds);
    }).flex_1().size_full());
}

} // namespace

// Sends nothing itself: it only makes the tab eligible again, and the next restore_webview_tabs
// asks the host. False means the tab is gone, has not failed or does not hold webview content, and
// nothing was changed.
bool retry_webview_restore(Ostrel& ostrel, std::uint64_t tab_id)
{
    auto place = ostrel.panes.find_tab(tab_id);
    auto it = ostrel.webviews.tabs.find(tab_id);
    if (!place || it == ostrel.webviews.tabs.end() || !it->second->restore_failed
        || !std::holds_alternative<state::WebviewContent>(ostrel.panes.panes[place->first].tabs[place->second].content))
        return false;
    WebviewTabState& tab = *it->second;
    // A fresh token, so that an answer to the failed attempt cannot fill the tab.
    tab.restore_token = base::random_token_hex();
    // Each of these three would hold back the new request: restore_webview_tabs skips failed tabs,
    // tabs already sent to a language host, and tabs whose current host was already asked.
    tab.restore_failed = false;
    tab.restore_sent_to_language_host = false;
    tab.restore_asked.reset();
    return true;
}

gui::AnyElement render_webview_tab(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, gui::Window& window,
                                   gui::Context<Ostrel>& cx)
{
    // The pane's keys stay the window's while no page holds them (a tab waiting for its page,
    // a custom editor's toolbar keys).
    gui::Div body = gui::div();
    body.flex().flex_col().flex_1().size_full();
    if (ostrel.commands.pane_focus[pane])
        body.track_focus(*ostrel.commands.pane_focus[pane]);
    auto toolbar = render_custom_editor_toolbar(ostrel, tab_id, window, cx);
    if (!toolbar)
        return gui::AnyElement(std::move(body).child(render_page(ostrel, tab_id, window, cx)));
    // As in CSS flexbox, the zero minimum height lets the page's box shrink to the space left
    // under the toolbar.
    return gui::AnyElement(std::move(body).child(std::move(*toolbar)).child(
        gui::div().flex().flex_1().min_h(gui::px(0)).child(render_page(ostrel, tab_id, window, cx))));
}

} // namespace app::window
