/*
 * Ties editors that extensions provide for files to tabs of the window. A file command picks an
 * extension and runs its command; the host answers with events that create, reveal, update or
 * close the tab, and the window sends actions such as save or close back to it. The state of each
 * editor lives in `webviews.custom` under its tab id, beside the page in `webviews.tabs`, and
 * holds the host weakly, so a host that exits shows as an expired pointer. sync_custom_editors has
 * to run repeatedly: it clears entries whose tab or host has gone and sends changed documents to
 * text-based editors.
 */
#include "app/window/extensions/custom_editors.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/chrome/pane_tabs.hpp"
#include "app/editor/documents.hpp"
#include "app/hosts/command_host.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "app/settings/configuration.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/embedded_webview.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/operations/unsaved_changes.hpp"
#include "app/panels/model.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/toolbar.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/extensions/webviews.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/language/language_services.hpp"
#include "base/file_uri.hpp"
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

// Pane and index are positions of the moment: they are good only until a tab is inserted, moved or
// closed.
std::optional<std::pair<std::size_t, std::size_t>> place_of(const Ostrel& ostrel, std::uint64_t tab_id)
{
    for (std::size_t pane = 0; pane < ostrel.panes.panes.size(); ++pane)
        if (auto index = ostrel.panes.panes[pane].index_of(tab_id))
            return std::pair { pane, *index };
    return std::nullopt;
}

bool flag(const Value& event, const char* key)
{
    // Only a real JSON true counts; a missing member, null, 1 or the string "true" all read as
    // false.
    auto it = event.find(key);
    return it != event.end() && *it == Value(true);
}

// Marks the saved state of a custom editor tab in the session.
constexpr const char* saved_custom_marker = "ostrelCustomEditor";

std::optional<std::uint64_t> unsigned_member(const Value& event, const char* key)
{
    auto it = event.find(key);
    // Negative numbers, fractions, strings and null are all treated as if the member were absent.
    if (it == event.end() || !it->is_number_unsigned())
        return std::nullopt;
    return it->get<std::uint64_t>();
}

// The extension that has a custom editor of this view type: the host names it; else the
// first installed extension whose manifest contributes one.
std::string custom_editor_owner(const Ostrel& ostrel, const Value& event, const std::string& view_type)
{
    if (auto owner = event.find("owner"); owner != event.end() && owner->is_string())
        return owner->get<std::string>();
    // An empty result means that no owner is known; open_custom_tab then saves the tab without
    // anything to reopen it by.
    if (!ostrel.vscode)
        return {};
    for (const auto& extension : ostrel.vscode->installed) {
        auto contributes = extension.package_json.find("contributes");
        if (contributes == extension.package_json.end() || !contributes->is_object())
            continue;
        auto editors = contributes->find("customEditors");
        if (editors != contributes->end() && editors->is_array())
            for (const auto& editor : *editors)
                if (editor.is_object() && editor.value("viewType", std::string()) == view_type)
                    return extension.identity;
    }
    return {};
}

// How the session keeps the tab: enough for its extension to open the file again.
state::WebviewTab saved_form(const CustomEditorTabState& state, const std::string& owner)
{
    // The marker in `state` is what saved_custom_editor_path later looks for to tell this tab from
    // an ordinary webview. The handle is left out, as it means something only to the running host.
    state::WebviewTab saved;
    saved.path = state::SavedLocation::local_path(state.path.string());
    saved.owner = owner;
    saved.title = state.path.filename().string();
    saved.view_type = state.view_type;
    saved.state = Value { { saved_custom_marker, true } };
    return saved;
}

CustomEditorTabState tab_state_of(const std::shared_ptr<hosts::HostSink>& sink, const Value& event, std::uint64_t handle)
{
    CustomEditorTabState state;
    state.host = sink;
    state.view_type = event.value("viewType", std::string());
    // The path is read without a check: callers come here only after handle_custom_event has found
    // "path" to be a string.
    state.path = fs::path(event["path"].get<std::string>());
    state.handle = handle;
    state.dirty = flag(event, "dirty");
    state.text = flag(event, "text");
    state.editable = flag(event, "editable");
    state.backup = flag(event, "backup");
    state.multiple = flag(event, "multiple");
    // Remembers the tab in the other pane from which the file was opened. An editor that starts
    // with unsaved changes counts as modified for that tab at once.
    if (auto source = unsigned_member(event, "oppositeSource")) {
        state.opposite_source = *source;
        state.opposite_modified = state.dirty;
    }
    return state;
}

// The waiting tab of the last session that the editor restored under `token` takes.
std::optional<std::uint64_t> custom_placeholder(const Ostrel& ostrel, const std::string& token)
{
    // A tab qualifies only while it still waits: it carries this token, has no editor state yet
    // and is still in a pane.
    for (const auto& [id, tab] : ostrel.webviews.tabs)
        if (tab->custom_path && tab->restore_token == token && !ostrel.webviews.custom.count(id) && ostrel.panes.find_tab(id))
            return id;
    return std::nullopt;
}

// A restored editor takes its waiting tab's place; the file keeps the tab's position and the
// focus stays where it is.
void restore_custom_tab(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const Value& event,
                        std::uint64_t handle, const std::string& token, gui::Context<Ostrel>& cx)
{
    auto waiting = custom_placeholder(ostrel, token);
    if (!waiting) {
        // The tab went while its editor was reopening: the editor goes too.
        send_custom_editor_action(sink, handle, "close");
        return;
    }
    CustomEditorTabState state = tab_state_of(sink, event, handle);
    auto place = ostrel.panes.find_tab(*waiting);
    // The tab is changed in place, so its id, opener and position survive; only its content and
    // saved form are replaced.
    state::PaneTab& tab = ostrel.panes.panes[place->first].tabs[place->second];
    tab.saved = saved_form(state, custom_editor_owner(ostrel, event, state.view_type));
    tab.content = state::WebviewContent { state.path.filename().string() };
    // The waiting page is removed and the editor state takes over the same id, so a second event
    // with this token finds no placeholder.
    ostrel.webviews.tabs.erase(*waiting);
    ostrel.webviews.custom.insert_or_assign(*waiting, std::move(state));
    ostrel.save_window_session_logged();
    cx.notify();
}

void open_custom_tab(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const Value& event, gui::Context<Ostrel>& cx)
{
    auto handle = unsigned_member(event, "handle");
    if (!handle)
        return;
    // An event with a token belongs to a tab of the last session and must not create a second tab.
    if (auto restore = event.find("restore"); restore != event.end() && restore->is_string())
        return restore_custom_tab(ostrel, sink, event, *handle, restore->get<std::string>(), cx);
    CustomEditorTabState state = tab_state_of(sink, event, *handle);
    // Columns count from 1: column 2 is the second pane, index 1. Anything else, a missing column
    // included, goes to the first pane.
    std::size_t pane = event.value("column", Value()) == Value(2) ? 1 : 0;
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.content = state::WebviewContent { state.path.filename().string() };
    // Saved with the session when its extension is known, to be opened by it again.
    std::string owner = custom_editor_owner(ostrel, event, state.view_type);
    tab.saved = owner.empty() ? state::WebviewTab {} : saved_form(state, owner);
    std::uint64_t id = tab.id;
    // The state is stored before the tab is placed, so the tab is already known as a custom editor
    // when it gets selected.
    ostrel.webviews.custom.emplace(id, std::move(state));
    state::Pane& p = ostrel.panes.panes[pane];
    if (const state::PaneTab* shown = p.active_tab())
        tab.opener = shown->id;
    if (flag(event, "preview")) {
        bool keep = flag(event, "dirty");
        // Depends on whether the target is the active pane: with pane 0 active, column 1 gives
        // `PreviewInserted` and column 2 gives `Preview`.
        auto placement = pane == ostrel.panes.layout.active_pane ? state::Placement::PreviewInserted : state::Placement::Preview;
        p.place(std::move(tab), std::nullopt, keep, placement, std::nullopt);
        ++p.revision;
    } else {
        p.insert_after_active(std::move(tab));
    }
    // Placing may have replaced or shifted other tabs, so the position is found by id, not
    // assumed.
    if (auto index = p.index_of(id))
        ostrel.select_tab(pane, *index, cx);
    ostrel.save_window_session_logged();
    cx.notify();
}

// A restore the host could not carry out: the waiting tab says so.
void custom_restore_failed(Ostrel& ostrel, const Value& event, gui::Context<Ostrel>& cx)
{
    auto token = event.find("restore");
    if (token == event.end() || !token->is_string())
        return;
    if (auto waiting = custom_placeholder(ostrel, token->get<std::string>())) {
        // Only a mark is set: the tab stays and keeps its token, so it is still a waiting tab.
        ostrel.webviews.tabs.at(*waiting)->restore_failed = true;
        cx.notify();
    }
}

const state::PaneTab* active_custom_tab(const Ostrel& ostrel)
{
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    // Null both for a pane without an active tab and for an active tab of another kind.
    return tab && ostrel.webviews.custom.count(tab->id) ? tab : nullptr;
}

// Whether the host still holds the pane's attention for this tab: a live host decides how its
// editor closes (it may ask to save first).
bool host_alive(const CustomEditorTabState& state) { return !state.host.expired(); }

} // namespace

std::optional<std::string> saved_custom_editor_path(const state::WebviewTab& saved)
{
    const auto* local = std::get_if<state::SavedLocation::Local>(&saved.path.value);
    // Both the local path and the marker are needed; ordinary saved webviews and remote locations
    // give nothing.
    if (!local || !saved.state.is_object() || saved.state.value(saved_custom_marker, false) != true)
        return std::nullopt;
    return local->path;
}

void send_custom_editor_action(const std::weak_ptr<hosts::HostSink>& host, std::uint64_t handle, std::string_view action)
{
    // An action for a host that has gone is dropped without a word, so callers that depend on an
    // answer check host_alive first.
    if (auto sink = host.lock())
        sink->post(Value { { "kind", "custom" }, { "handle", handle }, { "action", std::string(action) } });
}

std::optional<std::uint64_t> custom_editor_tab(const Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink,
                                               std::uint64_t handle)
{
    for (const auto& pane : ostrel.panes.panes)
        for (const auto& tab : pane.tabs) {
            auto it = ostrel.webviews.custom.find(tab.id);
            // Handles are numbered by each host, so two hosts may both have a handle 1; the sink
            // is compared too. An expired host locks to null and matches no live sink.
            if (it != ostrel.webviews.custom.end() && it->second.handle == handle && it->second.host.lock() == sink)
                return tab.id;
        }
    return std::nullopt;
}

void handle_custom_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& sink, const Value& event, gui::Window&,
                         gui::Context<Ostrel>& cx)
{
    if (!sink)
        return;
    auto handle = unsigned_member(event, "handle");
    std::string action = event.value("action", std::string());
    auto id = handle ? custom_editor_tab(ostrel, sink, *handle) : std::nullopt;
    // An editor without a tab can only be opened or report a failed restore; late updates for a
    // tab that has already closed end here.
    if (!id) {
        auto path = event.find("path");
        if (action == "open" && path != event.end() && path->is_string())
            open_custom_tab(ostrel, sink, event, cx);
        else if (action == "restoreFailed")
            custom_restore_failed(ostrel, event, cx);
        return;
    }
    CustomEditorTabState& state = ostrel.webviews.custom.at(*id);
    // Dereferenced below without a check, which holds because custom_editor_tab returns only ids
    // it found among the panes' tabs.
    auto place = place_of(ostrel, *id);
    state::PaneTab& tab = ostrel.panes.panes[place->first].tabs[place->second];
    // Revealing from another tab moves the link to that tab and restarts its modified mark from
    // the present unsaved flag.
    if (action == "reveal") {
        if (auto source = unsigned_member(event, "oppositeSource")) {
            state.opposite_source = *source;
            state.opposite_modified = state.dirty;
        }
        if (flag(event, "pin"))
            tab.preview = false;
        ostrel.select_tab(place->first, place->second, cx);
    } else if (action == "closed") {
        // Closing can destroy what `state` and `tab` refer to, so neither may be used after this
        // call.
        ostrel.close_tab_now(place->first, *id, cx);
    } else if (action != "open") {
        // Any other action is taken as a state update, and one without "dirty" counts as saved. An
        // "open" for an editor that already has its tab changes nothing.
        state.dirty = flag(event, "dirty");
        // Unsaved changes turn a preview into a lasting tab, so the next preview does not replace
        // it. Neither this nor `opposite_modified` is undone when the editor is saved again.
        if (state.dirty) {
            if (state.opposite_source)
                state.opposite_modified = true;
            tab.preview = false;
        }
    }
    cx.notify();
}

bool run_custom_editor_action(Ostrel& ostrel, std::uint64_t tab_id, std::string_view action)
{
    auto it = ostrel.webviews.custom.find(tab_id);
    if (it == ostrel.webviews.custom.end())
        return false;
    send_custom_editor_action(it->second.host, it->second.handle, action);
    // True says that the tab is a custom editor, not that a host received the action.
    return true;
}

bool hand_close_to_custom_editor(Ostrel& ostrel, std::uint64_t tab_id)
{
    auto it = ostrel.webviews.custom.find(tab_id);
    if (it == ostrel.webviews.custom.end() || !host_alive(it->second))
        return false;
    send_custom_editor_action(it->second.host, it->second.handle, "close");
    // True tells the caller to leave the tab alone. It goes later, when the host answers with
    // "closed" and handle_custom_event closes it; until then the host may ask the user about
    // saving.
    return true;
}

void describe_custom_editor_tab_save(const Ostrel& ostrel, const state::PaneTab& tab, operations::TabSaveInfo& info)
{
    auto it = ostrel.webviews.custom.find(tab.id);
    // The tab of a host that exited has nobody to ask: it closes like any other.
    if (it == ostrel.webviews.custom.end() || !host_alive(it->second))
        return;
    info.kind = operations::TabKind::CustomView;
    info.save = operations::TabSaveInfo::SaveState { panels::PanelLocation::local(it->second.path).to_display_string(), false,
                                                     it->second.dirty };
}

bool custom_editors_unsaved(const Ostrel& ostrel)
{
    return std::any_of(ostrel.webviews.custom.begin(), ostrel.webviews.custom.end(), [&](const auto& entry) {
        // Changes held by a host that has exited can no longer be saved from here, so they do not
        // count, and neither does an entry whose tab is gone.
        return entry.second.dirty && host_alive(entry.second) && place_of(ostrel, entry.first);
    });
}

base::json::Value inspect_custom_editors(const Ostrel& ostrel)
{
    base::json::Value editors = base::json::Value::array();
    for (const auto& [id, state] : ostrel.webviews.custom)
        editors.push_back(base::json::Value { { "path", state.path.string() }, { "unsaved", state.dirty } });
    return editors;
}

namespace {

// The window holds the text of a text-based custom editor: its host gets the document again
// whenever its revision or unsaved flag moved since the last time.
bool send_text_snapshots(Ostrel& ostrel, const gui::App& app)
{
    // Becomes true only when a snapshot with unsaved changes went out, since only that case alters
    // tabs; a saved one is sent without reporting a change.
    bool changed = false;
    for (auto& [id, state] : ostrel.webviews.custom) {
        if (!state.text)
            continue;
        auto sink = state.host.lock();
        editor::EditorDocument* document = sink ? host_document_of_uri(ostrel, base::path_to_file_uri(state.path)) : nullptr;
        if (!document || document->read_only)
            continue;
        // The flag is compared along with the revision because saving can change it alone: ("7",
        // true) followed by ("7", false) must still reach the host.
        std::pair<std::string, bool> now { host_document_revision(*document, app), editor::has_unsaved_changes(*document, app) };
        if (state.last_snapshot == now)
            continue;
        // Remembered as soon as it is sent, so the same snapshot is not posted again on the next
        // round.
        state.last_snapshot = now;
        sink->post(Value { { "kind", "custom" }, { "action", "snapshot" }, { "handle", state.handle },
                           { "snapshot", host_document_snapshot(*document, app) } });
        if (now.second) {
            // The same rule as for a "dirty" event, applied here because the window learns of
            // these edits from its own document.
            if (state.opposite_source)
                state.opposite_modified = true;
            if (auto place = place_of(ostrel, id))
                ostrel.panes.panes[place->first].tabs[place->second].preview = false;
            changed = true;
        }
    }
    return changed;
}

} // namespace

bool sync_custom_editors(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    bool changed = false;
    auto& custom = ostrel.webviews.custom;
    // Entries are erased during the walk, so the iterator moves on either by increment or by what
    // erase returns, not both.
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
            // Only the view is dropped; the page's entry stays for close_tab_now to deal with.
            if (auto page = ostrel.webviews.tabs.find(it->first); page != ostrel.webviews.tabs.end())
                page->second->view.reset();
            // The id is copied and the entry erased before the tab closes. Closing then finds no
            // custom editor under this id, and `it` already points at the next entry, whatever the
            // close removes for this tab.
            std::uint64_t id = it->first;
            it = custom.erase(it);
            ostrel.close_tab_now(place->first, id, cx);
        } else {
            it = custom.erase(it);
        }
        changed = true;
    }
    // The snapshots stand first in the condition, so they are sent even when `changed` is already
    // true; swapped, the short circuit would skip them.
    return send_text_snapshots(ostrel, cx.app()) || changed;
}

void describe_custom_editor_tab(const Ostrel& ostrel, const state::PaneTab& tab, chrome::TabInfo& info)
{
    auto it = ostrel.webviews.custom.find(tab.id);
    if (it == ostrel.webviews.custom.end())
        return;
    info.glyph = chrome::TabGlyph::File;
    info.unsaved = it->second.dirty;
}

std::vector<CustomEditorButton> custom_editor_buttons(const Ostrel& ostrel, std::uint64_t tab_id)
{
    // This list is the one source for the toolbar, the command states and the keyboard commands,
    // so a button and its command are available under the same conditions.
    std::vector<CustomEditorButton> entries;
    auto it = ostrel.webviews.custom.find(tab_id);
    if (it == ostrel.webviews.custom.end())
        return entries;
    const CustomEditorTabState& state = it->second;
    auto page = ostrel.webviews.tabs.find(tab_id);
    // A page entry may exist without a view, which also counts as not attached and brings up the
    // "Show Editor" button.
    bool attached = page != ostrel.webviews.tabs.end() && page->second->view;
    if (!attached)
        entries.push_back({ "custom-show", "Show Editor", "show", "custom-editor-show" });
    if (state.multiple)
        entries.push_back({ "custom-another", "New View", "another", "custom-editor-new-view" });
    if (state.editable) {
        entries.push_back({ "custom-save", "Save", "save", "save" });
        // A text-based editor gets only "Save" here, because its text is a document of the window
        // and not of the host.
        if (!state.text) {
            entries.push_back({ "custom-save-as", "Save a Copy…", "saveAs", "custom-editor-save-copy" });
            entries.push_back({ "custom-undo", "Undo", "undo", "undo" });
            entries.push_back({ "custom-redo", "Redo", "redo", "redo" });
            entries.push_back({ "custom-revert", "Revert", "revert", "custom-editor-revert" });
        }
    }
    if (state.backup)
        entries.push_back({ "custom-backup", "Back Up", "backup", "custom-editor-backup" });
    return entries;
}

void describe_active_custom_editor(const Ostrel& ostrel, commands::CommandStateSnapshot& s)
{
    const state::PaneTab* tab = active_custom_tab(ostrel);
    if (!tab)
        return;
    // Ctrl+S goes to its host when the editor can save.
    s.active_tab_savable = ostrel.webviews.custom.at(tab->id).editable;
    // Reads `pane_focus`, which must already be filled in when this runs.
    s.accepts_edits = s.pane_focus && s.active_tab_savable;
    // Flags are only ever raised here, so values set earlier in the snapshot are kept. Save, undo
    // and redo have no flag among them.
    for (const CustomEditorButton& button : custom_editor_buttons(ostrel, tab->id)) {
        std::string_view command = button.command;
        s.custom_editor.show = s.custom_editor.show || command == "custom-editor-show";
        s.custom_editor.another = s.custom_editor.another || command == "custom-editor-new-view";
        s.custom_editor.save_as = s.custom_editor.save_as || command == "custom-editor-save-copy";
        s.custom_editor.revert = s.custom_editor.revert || command == "custom-editor-revert";
        s.custom_editor.backup = s.custom_editor.backup || command == "custom-editor-backup";
    }
}

std::optional<std::string_view> custom_editor_key_command(std::string_view key)
{
    // Takes the names that the buttons use as actions, plus "close", and gives the window's
    // command ids. Any other key, "save" included, gives nothing.
    if (key == "saveAs")
        return "custom-editor-save-copy";
    if (key == "another")
        return "custom-editor-new-view";
    if (key == "revert")
        return "custom-editor-revert";
    if (key == "backup")
        return "custom-editor-backup";
    if (key == "close")
        return "close-tab";
    return std::nullopt;
}

std::optional<gui::AnyElement> render_custom_editor_toolbar(Ostrel& ostrel, std::uint64_t tab_id, gui::Window& window,
                                                            gui::Context<Ostrel>& cx)
{
    auto it = ostrel.webviews.custom.find(tab_id);
    if (it == ostrel.webviews.custom.end())
        return std::nullopt;
    std::vector<CustomEditorButton> entries = custom_editor_buttons(ostrel, tab_id);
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
    for (const CustomEditorButton& entry : entries) {
        // The click handler outlives `entries`, so it gets its own copy of the action, together
        // with the tab's id and a weak handle.
        std::string action = entry.action;
        bar.child(ui_components::Button(gui::ElementId(entry.id))
                      .ghost()
                      .compact()
                      .label(entry.label)
                      .on_click([weak, tab_id, action](gui::Window&, gui::App& app) {
                          if (auto strong = weak.upgrade())
                              strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) {
                                  // The tab is looked up by id at the time of the click, so a
                                  // button drawn for a tab that has since gone does nothing.
                                  run_custom_editor_action(self, tab_id, action);
                              });
                      })
                      .render(window, cx.app()));
    }
    return gui::AnyElement(std::move(bar));
}

namespace {

// A file pattern of a manifest or a setting: against the file name, or against the whole path.
bool pattern_matches(const std::string& pattern, const fs::path& file)
{
    auto glob = search::Glob::compile(pattern, search::GlobCase::Insensitive,
                                      pattern.find('/') == std::string::npos ? search::GlobSyntax::Name : search::GlobSyntax::Path);
    return glob && (glob->matches(file.filename().string()) || glob->matches(file.string()));
}

} // namespace

// "workbench.editorAssociations" as it applies to the file: the extensions' defaults and the
// user's entries, and those of the file's workspace folder only when that folder is trusted.
std::optional<std::string> file_editor_association(const Ostrel& ostrel, const fs::path& file)
{
    editor::FileWorkspace workspace = editor::file_workspace(file, ostrel.settings.settings);
    // An untrusted folder contributes no layer at all, so its settings cannot choose which
    // extension opens a file.
    const Value* layer = workspace.trusted && workspace.settings ? &*workspace.settings : nullptr;
    auto associations = settings::effective_configuration(configuration_registry(ostrel), "workbench.editorAssociations",
                                                          ostrel.settings.settings.vscode.configuration, layer, workspace.trusted,
                                                          std::nullopt);
    return associations ? associated_view_type(*associations, file) : std::nullopt;
}

std::optional<std::string> associated_view_type(const Value& associations, const fs::path& file)
{
    if (!associations.is_object())
        return std::nullopt;
    // Walked from the end, so the last matching entry wins: for "a.tar.gz", with "*.gz" before
    // "*.tar.gz", the second decides. Entries whose value is not a string are skipped.
    for (auto it = associations.rbegin(); it != associations.rend(); ++it)
        if (it->is_string() && pattern_matches(it.key(), file))
            return it->get<std::string>();
    return std::nullopt;
}

std::optional<CustomEditorChoice> custom_editor_for(const std::vector<hosts::HostExtension>& installed,
                                                    const std::vector<std::string>& enabled, const fs::path& file,
                                                    const std::optional<std::string>& associated)
{
    // The association "default" rules out custom editors for the file, even where a manifest
    // pattern would match.
    if (associated == "default")
        return std::nullopt;
    auto matches = [&](const std::string& pattern) { return pattern_matches(pattern, file); };
    constexpr std::string_view prefix = "ostrel.custom.";
    for (const auto& extension : installed) {
        // Only the user's entry is lower-cased, so the comparison relies on `identity` being in
        // lower case already.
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
            // An editor counts only when the extension also has a command for it:
            // "ostrel.custom.hex.view" stands for the view type "hex.view", which the manifest
            // must list too.
            std::string view_type = command.command_id.substr(prefix.size());
            for (const auto& editor : *editors) {
                if (!editor.is_object() || editor.value("viewType", std::string()) != view_type)
                    continue;
                // With an association the view type alone decides, and patterns and priority are
                // not looked at. If no enabled extension has that type, the result is empty; there
                // is no fall back to the patterns.
                if (associated) {
                    if (view_type == *associated)
                        return CustomEditorChoice { extension.identity, view_type };
                    continue;
                }
                // An editor of priority "option" is never picked by pattern; it is reached only
                // through an association.
                if (editor.value("priority", std::string()) == "option")
                    continue;
                auto selector = editor.find("selector");
                if (selector == editor.end() || !selector->is_array())
                    continue;
                // The first match in the order of extensions, commands and manifest entries is
                // taken, with no weighing of several candidates.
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
    // F4 opens the file in the active pane, its opposite-pane form in the other one, which
    // remembers the tab it came from.
    for (const char* id : { "edit", "quick-edit" })
        entries.set(id, chain_command(entries, id, [opposite = std::string_view(id) == "quick-edit"](H& h) {
            // The handler returns false wherever it does not apply, and true once it has taken the
            // command.
            HostWindow host = host_window(h);
            Ostrel& o = host.ostrel;
            std::size_t pane = o.panes.layout.active_pane;
            const panels::FolderView* view = o.pane_folder_view(pane);
            // This bound also covers an empty listing, where no cursor position is valid.
            if (!view || view->cursor >= view->entries->size())
                return false;
            const panels::FolderEntry& entry = (*view->entries)[view->cursor];
            const auto* local = entry.location.as_local();
            // The parent row, directories and files that are not local are left to the other
            // handlers.
            if (entry.parent || entry.directory || !local)
                return false;
            // Has to come before the choice, which dereferences `o.vscode` to read the installed
            // extensions.
            scan_vscode_extensions(o, host.cx.app());
            auto choice = custom_editor_for(o.vscode->installed, o.settings.settings.vscode.enabled, local->path,
                                            file_editor_association(o, local->path));
            if (!choice)
                return false;
            // There are two panes, so 1 - pane is the other one. From pane 0, "quick-edit" targets
            // pane 1 and sends column 2, which open_custom_tab maps back to pane 1.
            std::size_t target = opposite ? 1 - pane : pane;
            const state::PaneTab* source = o.panes.panes[pane].active_tab();
            // For a plain "edit", or without an active tab, the source is null, which
            // unsigned_member reads as absent.
            Value args = { { "path", local->path.string() }, { "column", target + 1 }, { "preview", true },
                           { "oppositeSource", opposite && source ? Value(source->id) : Value(nullptr) } };
            // The command id is put together with the same "ostrel.custom." prefix that
            // custom_editor_for took off. The tab does not exist yet at this point; it appears
            // when the host sends its "open" event.
            run_vscode_command(o, fmt::format("{}{}:ostrel.custom.{}", vscode_command_prefix, choice->extension, choice->view_type),
                               host.window, host.cx, args);
            return true;
        }));
    entries.set("save", chain_command(entries, "save", [](H& h) {
        HostWindow host = host_window(h);
        const state::PaneTab* tab = active_custom_tab(host.ostrel);
        // Claims the command for any active custom editor, even one that is not editable, so it
        // does not go on to save something else.
        return tab && run_custom_editor_action(host.ostrel, tab->id, "save");
    }));
    // The toolbar's other buttons from the keyboard and the palette, for the active tab.
    for (const char* id : { "custom-editor-show", "custom-editor-new-view", "custom-editor-save-copy", "custom-editor-revert",
             "custom-editor-backup" })
        entries.set(id, [command = std::string(id)](H& h) {
            HostWindow host = host_window(h);
            const state::PaneTab* tab = active_custom_tab(host.ostrel);
            if (!tab)
                return;
            // The command runs only if its button is offered at this moment, so for example
            // "custom-editor-revert" does nothing on a text-based editor.
            for (const CustomEditorButton& button : custom_editor_buttons(host.ostrel, tab->id))
                if (button.command == command)
                    run_custom_editor_action(host.ostrel, tab->id, button.action);
        });
    // A live host closes its editor itself, asking to save first when it must.
    entries.set("close-tab", chain_command(entries, "close-tab", [](H& h) {
        HostWindow host = host_window(h);
        const state::PaneTab* tab = active_custom_tab(host.ostrel);
        // With the host gone there is nobody to answer, so the command is passed on and the tab
        // closes in the usual way.
        if (!tab || !host_alive(host.ostrel.webviews.custom.at(tab->id)))
            return false;
        // The tab is still open after this; it goes when the host reports "closed".
        return run_custom_editor_action(host.ostrel, tab->id, "close");
    }));
}

} // namespace app::window
