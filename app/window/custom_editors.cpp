/*
 * Ties pane tabs to custom editors that run in an extension host, with one record per tab in
 * ostrel.webviews.custom, keyed by tab id. Host events arrive in handle_custom_event, which finds
 * the tab by sink and handle and then opens, selects, closes or updates it. Toolbar clicks and
 * commands go the other way: they look the record up by tab id and post an action to the host,
 * without touching the tab themselves. sync_custom_editors drops the records whose tab or host has
 * gone. custom_editor_for picks the extension editor that the edit command starts for a file.
 */
#include "app/window/custom_editors.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/chrome/pane_tabs.hpp"
#include "app/hosts/command_host.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "app/window/editor.hpp"
#include "app/window/embedded_webview.hpp"
#include "app/window/ostrel.hpp"
#include "app/window/temporary_commands.hpp"
#include "app/window/vscode_extensions.hpp"
#include "app/window/webviews.hpp"
#include "app/window/keys.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "search/glob.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

using base::json::Value;
namespace fs = std::filesystem;

namespace {

// Gives the pane index and the tab's index in it. Both are positions, so they hold only until a
// tab is inserted, moved or closed; look them up again after that.
std::optional<std::pair<std::size_t, std::size_t>> place_of(const Ostrel& ostrel, std::uint64_t tab_id)
{
    for (std::size_t pane = 0; pane < ostrel.panes.panes.size(); ++pane)
        if (auto index = ostrel.panes.panes[pane].index_of(tab_id))
            return std::pair { pane, *index };
    return std::nullopt;
}

// A missing key counts as false, and so does a value that is not the JSON boolean true, such as
// the string "true".
bool flag(const Value& event, const char* key)
{
    auto it = event.find(key);
    return it != event.end() && *it == Value(true);
}

// Null, negative numbers and strings give nullopt just as a missing key does, so a sender may
// write "oppositeSource": null to say there is none.
std::optional<std::uint64_t> unsigned_member(const Value& event, const char* key)
{
    auto it = event.find(key);
    if (it == event.end() || !it->is_number_unsigned())
        return std::nullopt;
    return it->get<std::uint64_t>();
}

// Needs an event whose "path" is a string, which handle_custom_event checks before the call.
// Without an unsigned handle nothing is opened, since later events could not be matched to the
// tab.
void open_custom_tab(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const Value& event, gui::Context<Ostrel>& cx)
{
    auto handle = unsigned_member(event, "handle");
    if (!handle)
        return;
    CustomEditorTabState state;
    // Held weakly, so the tab does not keep its host alive; an expired pointer is how host_alive
    // learns that the host is gone.
    state.host = sink;
    state.view_type = event.value("viewType", std::string());
    state.path = fs::path(event["path"].get<std::string>());
    state.handle = *handle;
    state.dirty = flag(event, "dirty");
    state.text = flag(event, "text");
    state.editable = flag(event, "editable");
    state.backup = flag(event, "backup");
    state.multiple = flag(event, "multiple");
    if (auto source = unsigned_member(event, "oppositeSource")) {
        state.opposite_source = *source;
        state.opposite_modified = state.dirty;
    }
    // Columns count from 1: column 2 is pane 1, and a missing column or another value falls back
    // to pane 0.
    std::size_t pane = event.value("column", Value()) == Value(2) ? 1 : 0;
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.content = state::WebviewContent { state.path.filename().string() };
    // Not a page its extension restores (no owner): the session leaves it out.
    tab.saved = state::WebviewTab {};
    // The id is copied out because the tab is moved into the pane below, while the id is still
    // needed to find it there.
    std::uint64_t id = tab.id;
    ostrel.webviews.custom.emplace(id, std::move(state));
    state::Pane& p = ostrel.panes.panes[pane];
    // Read before the insertion, so the opener is the tab that was showing until now and not the
    // new one.
    if (const state::PaneTab* shown = p.active_tab())
        tab.opener = shown->id;
    if (flag(event, "preview")) {
        // Taken from the event again because state was moved into the map above.
        bool keep = flag(event, "dirty");
        auto placement = pane == ostrel.panes.layout.active_pane ? state::Placement::PreviewInserted : state::Placement::Preview;
        p.place(std::move(tab), std::nullopt, keep, placement, std::nullopt);
        ++p.revision;
    } else {
        p.insert_after_active(std::move(tab));
    }
    // The index is looked up after the insertion, as it depends on which placement was used.
    if (auto index = p.index_of(id))
        ostrel.select_tab(pane, *index, cx);
    cx.notify();
}

// The active pane's tab if it has a custom editor record, else null. The pointer leads into the
// pane's own tabs, so use it before they change.
const state::PaneTab* active_custom_tab(const Ostrel& ostrel)
{
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    return tab && ostrel.webviews.custom.count(tab->id) ? tab : nullptr;
}

// Whether the host still holds the pane's attention for this tab: a live host decides how its
// editor closes (it may ask to save first).
bool host_alive(const CustomEditorTabState& state) { return !state.host.expired(); }

} // namespace

// When the host has exited the action is dropped silently; the caller gets no sign of it.
void send_custom_editor_action(const std::weak_ptr<hosts::HostSink>& host, std::uint64_t handle, std::string_view action)
{
    if (auto sink = host.lock())
        sink->post(Value { { "kind", "custom" }, { "handle", handle }, { "action", std::string(action) } });
}

// A handle is matched together with its sink, so equal handle numbers from two hosts stay apart.
// The search goes through the panes, so a record whose tab is already gone is not found.
std::optional<std::uint64_t> custom_editor_tab(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink,
                                               std::uint64_t handle)
{
    for (const auto& pane : ostrel.panes.panes)
        for (const auto& tab : pane.tabs) {
            auto it = ostrel.webviews.custom.find(tab.id);
            if (it != ostrel.webviews.custom.end() && it->second.handle == handle && it->second.host.lock() == sink)
                return tab.id;
        }
    return std::nullopt;
}

void handle_custom_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const Value& event, gui::Window&,
                         gui::Context<Ostrel>& cx)
{
    // An expired host locks to null, so a null sink would compare equal to the host of a dead
    // editor with the same handle.
    if (!sink)
        return;
    auto handle = unsigned_member(event, "handle");
    std::string action = event.value("action", std::string());
    auto id = handle ? custom_editor_tab(ostrel, sink, *handle) : std::nullopt;
    // For a handle without a tab, "open" is the one action that does something; a late "closed" or
    // state event for a tab already gone is ignored.
    if (!id) {
        auto path = event.find("path");
        if (action == "open" && path != event.end() && path->is_string())
            open_custom_tab(ostrel, sink, event, cx);
        return;
    }
    // Neither this lookup nor the place below can fail: custom_editor_tab has just found the id in
    // both the map and the panes.
    CustomEditorTabState& state = ostrel.webviews.custom.at(*id);
    auto place = place_of(ostrel, *id);
    state::PaneTab& tab = ostrel.panes.panes[place->first].tabs[place->second];
    if (action == "reveal") {
        // A new opposite source starts the modified mark afresh from the dirty state last
        // reported, not from this event.
        if (auto source = unsigned_member(event, "oppositeSource")) {
            state.opposite_source = *source;
            state.opposite_modified = state.dirty;
        }
        if (flag(event, "pin"))
            tab.preview = false;
        ostrel.select_tab(place->first, place->second, cx);
    } else if (action == "closed") {
        // state and tab may dangle after this call, so nothing below may use them. A record left
        // behind is dropped by sync_custom_editors once no tab has its id.
        ostrel.close_tab_now(place->first, *id, cx);
    } else if (action != "open") {
        // Any other action is a state report, and one without "dirty" marks the editor clean. The
        // preview and opposite marks only move one way here: after dirty true and then false,
        // dirty is false, but the tab stays out of preview and opposite_modified stays true.
        state.dirty = flag(event, "dirty");
        if (state.dirty) {
            if (state.opposite_source)
                state.opposite_modified = true;
            tab.preview = false;
        }
    }
    cx.notify();
}

// True means that the tab is a custom editor, not that the host received the action; it is also
// true when the host has exited.
bool run_custom_editor_action(Ostrel& ostrel, std::uint64_t tab_id, std::string_view action)
{
    auto it = ostrel.webviews.custom.find(tab_id);
    if (it == ostrel.webviews.custom.end())
        return false;
    send_custom_editor_action(it->second.host, it->second.handle, action);
    return true;
}

// Returns whether a record was dropped. With tab 4 on a live host, tab 7 dirty on an exited host
// and a record 9 without a tab, 4 stays, 7 gives a warning and closes, 9 goes silently, and the
// result is true.
bool sync_custom_editors(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    bool changed = false;
    auto& custom = ostrel.webviews.custom;
    for (auto it = custom.begin(); it != custom.end();) {
        auto place = place_of(ostrel, it->first);
        if (place && host_alive(it->second)) {
            ++it;
            continue;
        }
        if (place) {
            // The host exited: its page goes, and so does the tab; what it did not save may
            // still be in the provider's backup.
            if (it->second.dirty)
                ostrel.push_notice(
                    notices::Notice { "Warning",
                        fmt::format("The extension stopped with unsaved changes in {}. Reopen the file to recover any provider backup.",
                            it->second.path.string()) },
                    "Custom editor host exited with unsaved changes in " + it->second.path.string());
            if (auto page = ostrel.webviews.tabs.find(it->first); page != ostrel.webviews.tabs.end())
                page->second->view.reset();
            // The key is copied before the erase destroys it. The record goes before the tab
            // closes, so whatever close_tab_now runs no longer sees a custom editor there.
            std::uint64_t id = it->first;
            it = custom.erase(it);
            ostrel.close_tab_now(place->first, id, cx);
        } else {
            it = custom.erase(it);
        }
        changed = true;
    }
    return changed;
}

// Leaves info untouched for tabs that are not custom editors, so it can be called on any tab.
void describe_custom_editor_tab(const Ostrel& ostrel, const state::PaneTab& tab, chrome::TabInfo& info)
{
    auto it = ostrel.webviews.custom.find(tab.id);
    if (it == ostrel.webviews.custom.end())
        return;
    info.glyph = chrome::TabGlyph::File;
    info.unsaved = it->second.dirty;
}

std::optional<gui::AnyElement> render_custom_editor_toolbar(Ostrel& ostrel, std::uint64_t tab_id, gui::Window& window,
                                                            gui::Context<Ostrel>& cx)
{
    auto it = ostrel.webviews.custom.find(tab_id);
    if (it == ostrel.webviews.custom.end())
        return std::nullopt;
    const CustomEditorTabState& state = it->second;
    auto page = ostrel.webviews.tabs.find(tab_id);
    // A page entry can exist without a view, so both are checked; "Show Editor" is offered while
    // there is no view.
    bool attached = page != ostrel.webviews.tabs.end() && page->second->view;
    struct Entry {
        const char* id;
        const char* label;
        const char* action;
    };
    std::vector<Entry> entries;
    if (!attached)
        entries.push_back({ "custom-show", "Show Editor", "show" });
    if (state.multiple)
        entries.push_back({ "custom-another", "New View", "another" });
    if (state.editable) {
        entries.push_back({ "custom-save", "Save", "save" });
        // Text editors get Save alone from this group. With a view attached, an editable text
        // editor that allows multiple views and has no backup shows New View and Save.
        if (!state.text) {
            entries.push_back({ "custom-save-as", "Save a Copy…", "saveAs" });
            entries.push_back({ "custom-undo", "Undo", "undo" });
            entries.push_back({ "custom-redo", "Redo", "redo" });
            entries.push_back({ "custom-revert", "Revert", "revert" });
        }
    }
    if (state.backup)
        entries.push_back({ "custom-backup", "Back Up", "backup" });
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    auto bar = gui::div()
                   .id("custom-editor-toolbar")
                   .flex()
                   .flex_row()
                   .gap(gui::px(4))
                   .padding(gui::px(2))
                   .border_bottom()
                   .border_color(theme.color(ui_components::theme::ColorSlot::Border));
    auto weak = cx.weak_entity();
    for (const Entry& entry : entries) {
        std::string action = entry.action;
        bar.child(ui_components::Button(gui::ElementId(entry.id))
                      .ghost()
                      .compact()
                      .label(entry.label)
                      .on_click([weak, tab_id, action](gui::Window&, gui::App& app) {
                          if (auto strong = weak.upgrade())
                              strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) {
                                  run_custom_editor_action(self, tab_id, action);
                              });
                      })
                      .render(window, cx.app()));
    }
    return gui::AnyElement(std::move(bar));
}

// The first match wins, in the order of installed extensions, then their commands, then the
// manifest's editors. An editor qualifies only if the extension also has a command for its view
// type.
std::optional<CustomEditorChoice> custom_editor_for(const std::vector<hosts::HostExtension>& installed,
                                                    const std::vector<std::string>& enabled, const fs::path& file)
{
    std::string name = file.filename().string();
    std::string whole = file.string();
    auto matches = [&](const std::string& pattern) {
        auto glob = search::Glob::compile(pattern, search::GlobCase::Insensitive,
                                          pattern.find('/') == std::string::npos ? search::GlobSyntax::Name : search::GlobSyntax::Path);
        return glob && (glob->matches(name) || glob->matches(whole));
    };
    constexpr std::string_view prefix = "ostrel.custom.";
    for (const auto& extension : installed) {
        // Only the entry from the settings is lower-cased, so the identity must already be in
        // lower case to match.
        bool on = std::any_of(enabled.begin(), enabled.end(), [&](const std::string& e) { return base::utf8::to_ascii_lower(e) == extension.identity; });
        if (!on)
            continue;
        const Value* editors = nullptr;
        if (auto contributes = extension.package_json.find("contributes");
            contributes != extension.package_json.end() && contributes->is_object())
            if (auto list = contributes->find("customEditors"); list != contributes->end() && list->is_array())
                editors = &*list;
        if (!editors)
            continue;
        for (const auto& command : extension.commands) {
            if (!command.command_id.starts_with(prefix))
                continue;
            // The rest of the command id is the view type: "ostrel.custom.hex.view" gives
            // "hex.view".
            std::string view_type = command.command_id.substr(prefix.size());
            for (const auto& editor : *editors) {
                // Priority "option" keeps an editor from being chosen here; one without a priority
                // can be chosen.
                if (!editor.is_object() || editor.value("viewType", std::string()) != view_type
                    || editor.value("priority", std::string()) == "option")
                    continue;
                auto selector = editor.find("selector");
                if (selector == editor.end() || !selector->is_array())
                    continue;
                for (const auto& entry : *selector)
                    if (entry.is_object() && entry.contains("filenamePattern") && entry["filenamePattern"].is_string()
                        && matches(entry["filenamePattern"].get<std::string>()))
                        return CustomEditorChoice { extension.identity, view_type };
            }
        }
    }
    return std::nullopt;
}

void fill_custom_editor_entry_points(commands::EntryPoints& entries)
{
    using H = commands::CommandHost;
    // Takes the file under the cursor when an enabled extension has an editor for it. False
    // reports that this handler did not take the command: for no folder view, a folder, the parent
    // entry, a file that is not local, or no matching editor.
    entries.set("edit", chain_command(entries, "edit", [](H& h) {
        HostWindow host = host_window(h);
        Ostrel& o = host.ostrel;
        std::size_t pane = o.panes.layout.active_pane;
        const panels::FolderView* view = o.pane_folder_view(pane);
        // Covers an empty listing too, where cursor 0 is not below size 0.
        if (!view || view->cursor >= view->entries->size())
            return false;
        const panels::FolderEntry& entry = (*view->entries)[view->cursor];
        const auto* local = entry.location.as_local();
        if (entry.parent || entry.directory || !local)
            return false;
        // Has to come before the next line, which reads the installed list through o.vscode.
        scan_vscode_extensions(o, host.cx.app());
        auto choice = custom_editor_for(o.vscode->installed, o.settings.settings.vscode.enabled, local->path);
        if (!choice)
            return false;
        // The column is the pane index plus one, the numbering open_custom_tab turns back: pane 1
        // is sent as column 2.
        Value args = { { "path", local->path.string() }, { "column", pane + 1 }, { "preview", true }, { "oppositeSource", nullptr } };
        // Puts back the "ostrel.custom." prefix that custom_editor_for cut off, so the id names
        // the extension's own command again.
        run_vscode_command(o, fmt::format("{}{}:ostrel.custom.{}", vscode_command_prefix, choice->extension, choice->view_type),
                           host.window, host.cx, args);
        return true;
    }));
    // Declines when the active tab is not a custom editor. Otherwise the save is left to the host,
    // and the dirty mark stays until the host reports a clean state.
    entries.set("save", chain_command(entries, "save", [](H& h) {
        HostWindow host = host_window(h);
        const state::PaneTab* tab = active_custom_tab(host.ostrel);
        return tab && run_custom_editor_action(host.ostrel, tab->id, "save");
    }));
    // A live host closes its editor itself, asking to save first when it must.
    entries.set("close-tab", chain_command(entries, "close-tab", [](H& h) {
        HostWindow host = host_window(h);
        const state::PaneTab* tab = active_custom_tab(host.ostrel);
        // With the host gone nobody would answer "close", so the handler declines. The at() cannot
        // throw, because active_custom_tab has checked the record.
        if (!tab || !host_alive(host.ostrel.webviews.custom.at(tab->id)))
            return false;
        // The tab stays open for now; it goes when the host answers with "closed".
        return run_custom_editor_action(host.ostrel, tab->id, "close");
    }));
}

} // namespace app::window
