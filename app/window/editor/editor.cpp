/*
 * Opens, shows, saves, reloads and closes the text documents of a window's two panes. A document
 * lives once in `ostrel.editors.documents` and tabs refer to it by id, so both panes can show the
 * same one. Reading and writing run on background jobs with their own copies of what they need;
 * the result comes back as an app event, whose handler looks the document up again because it may
 * be gone. The ring for going back and forward, session drafts and remembered carets build on the
 * same records. start_editor_disk_check must run early, as it stores the window and app the others
 * use.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/editor/host_saves.hpp"
#include "app/window/editor/hooks.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/app_events.hpp"
#include "base/content_hash.hpp"

#include <chrono>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "app/archives/bounded.hpp"
#include "app/chrome/breadcrumbs.hpp"
#include "app/commands/actions.hpp"
#include "app/archives/opened.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/language/service_choice.hpp"
#include "app/operations/opening.hpp"
#include "app/operations/unsaved_changes.hpp"
#include "app/settings/model.hpp"
#include "app/state/cursor_store.hpp"
#include "app/window/editor/signature_help.hpp"
#include "app/window/editor/text_documents.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/editor/document_trust.hpp"
#include "app/window/editor/remote_documents.hpp"
#include "app/window/editor/range_rows.hpp"
#include "app/window/editor/editor_transfers.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/core/keyed_open.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/editor/symbol_lists.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/settings_watcher.hpp"
#include "app/window/editor/rename.hpp"
#include "app/window/editor/save_participants.hpp"
#include "app/window/editor/textmate.hpp"
#include "app/window/viewers/viewers.hpp"
#include "app/window/operations/prompts.hpp"
#include "base/utf8.hpp"
#include "core/paths.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/input/element.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/input/editor.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace fs = std::filesystem;
using editor::EditorDocument;
using editor::EditorState;

namespace {

// The pause of the loop in start_editor_disk_check. It paces both the check of the open files and
// the renewed look at folder trust, so a smaller value means more disk work for as long as the
// window lives.
inline constexpr gui::Duration disk_check_interval = std::chrono::milliseconds(400);

// The name the "Saving File" dialog shows.
std::string display_name(const fs::path& path) { return base::utf8::lossy(path.filename().native()); }

// The path helper answers "text" for a file of no particular language; that becomes an empty
// optional here, which is what setup_editor is handed for plain text.
std::optional<std::string> language_of(const fs::path& path)
{
    std::string_view id = operations::editor_language_for_path(path);
    if (id == "text")
        return std::nullopt;
    return std::string(id);
}

state::SavedLocation saved_local(const fs::path& path)
{
    state::SavedLocation saved;
    saved.value = state::SavedLocation::Local { path.string() };
    return saved;
}

std::string display(const fs::path& path) { return panels::PanelLocation::local(path).to_display_string(); }

// What a tab of the document saves: its file, or the archive member's location.
state::SavedLocation saved_of(const EditorDocument& document)
{
    return document.member ? panels::to_saved(*document.member) : saved_local(document.path);
}

// A file without a byte-order mark is read in the encoding "files.encoding" gives it; a file
// inside an archive takes the settings of the folders above the archive. Runs on a background
// job: finding the encoding reads workspace settings files.
base::Result<editor::LoadedFile> load_source(const DocumentSource& source, const app::settings::Settings& settings,
                                             ConnectionRead read = ConnectionRead::ForEditing)
{
    // The settings are looked up by the place on disk, the language by the document's own path.
    // For `notes.py` inside `/work/a.zip` the settings are those that apply to `/work/a.zip`,
    // while the language is that of a `.py` file.
    auto root = source.member ? source.member->root_local_path() : std::optional<fs::path> {};
    const fs::path& file = root ? *root : source.path;
    std::string language(operations::editor_language_for_path(source.path));
    auto encoding = editor::configured_file_encoding(file, settings, language).value_or(panels::TextEncoding {});
    const auto* provider = source.member ? source.member->as_provider() : nullptr;
    // The order of the tests matters: a provider location also arrives as `member`, so it has to
    // be recognized before the archive branch, and a connection file before the other providers.
    // `read` has an effect only for connection files.
    auto loaded = provider && connection_file(provider->path) ? load_connection_document(provider->path, encoding, read)
        : provider                                          ? load_extension_document(provider->path, encoding)
        : source.member          ? editor::load_member_for_editing(*source.member, window_archive_context(), encoding)
                                 : editor::load_for_editing(source.path, encoding);
    // Indentation is looked up only for a file that could be read; an error is passed on as it
    // came.
    if (loaded)
        loaded->indentation = editor::configured_indentation(file, settings, language);
    return loaded;
}

// The tabs of either pane that show `editor`.
std::vector<std::pair<std::size_t, std::size_t>> tabs_showing(const Ostrel& ostrel, std::uint64_t editor)
{
    // The pairs are pane and tab index, not ids. They hold only until a tab is inserted, moved or
    // closed, so use them at once and do not keep them.
    std::vector<std::pair<std::size_t, std::size_t>> found;
    for (std::size_t pane = 0; pane < 2; ++pane)
        for (std::size_t i = 0; i < ostrel.panes.panes[pane].tabs.size(); ++i)
            if (ostrel.panes.panes[pane].tabs[i].editor_id() == editor)
                found.emplace_back(pane, i);
    return found;
}

void redraw_tabs_of(Ostrel& ostrel, std::uint64_t editor, gui::Context<Ostrel>& cx)
{
    // The panes are collected first, so a pane with several tabs of the document is redrawn once
    // and not once for each tab.
    bool shown[2] = { false, false };
    for (auto [pane, index] : tabs_showing(ostrel, editor))
        shown[pane] = true;
    for (std::size_t pane = 0; pane < 2; ++pane)
        if (shown[pane])
            ostrel.redraw_pane(pane, cx);
}

void focus_editor(const EditorDocument& document, gui::Window& window, gui::App& app)
{
    window.focus(document.view.read(app).focus_handle());
}

// A fresh document for `path` with the text read from it.
EditorDocument& add_document(Ostrel& ostrel, const fs::path& path, bool read_only, editor::LoadedFile loaded,
                             gui::Window& window, gui::Context<Ostrel>& cx,
                             std::optional<panels::PanelLocation> member = std::nullopt)
{
    // Does not look for a document already open on the path; a caller that must not open a file
    // twice asks find_path first. It makes no tab either: that is the work of show_document or of
    // the caller that fills a restored tab.
    EditorDocument document;
    document.id = ostrel.panes.take_tab_id();
    document.path = path;
    document.member = std::move(member);
    document.read_only = read_only;
    (void)language_contributions(ostrel);
    document.language = detected_language_for_path(ostrel, path);
    // Only the stamp is moved out of `loaded`. Its text and indentation are still read below, so
    // do not move the whole record here.
    document.stamp = std::move(loaded.stamp);
    auto language = language_of(path);
    document.view = cx.app().new_entity<EditorState>([&](gui::Context<EditorState>& c) { return EditorState(window, c); });
    document.view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
        ui_components::input::setup_editor(s, language, window, c);
        // The file's indentation is written into a copy of the code editor setting, which is then
        // set back as the mode. `hard_tabs` is the opposite of `insert_spaces`. A view in another
        // mode keeps its own setting.
        if (auto setting = std::get_if<ui_base::input::mode::CodeEditorSetting>(&s.mode())) {
            auto indented = *setting;
            indented.tab_size = loaded.indentation.tab_size;
            indented.hard_tabs = !loaded.indentation.insert_spaces;
            s.set_mode(indented);
        }
        s.set_value(loaded.text, window, c);
        // The caret starts at the top. A remembered or restored position is applied by the caller
        // after this function returns.
        s.move_to(::text::ByteCount(0), false, c);
    });
    choose_editor_highlighting(ostrel, document, std::nullopt, cx.app());
    // The hosts may look at the document before its language set-up has run.
    mark_untrusted_folder(ostrel, document);
    // Has to follow set_value: the version recorded as saved is the one that already contains the
    // loaded text. Recorded earlier, loading would look like an edit by the user.
    editor::mark_saved(document, document.view.read(cx.app()).text_version(), cx.app());
    // The subscription captures the id and not the record, because the record is moved into the
    // store at the end and a reference to the local one would dangle.
    std::uint64_t id = document.id;
    // An edit redraws the tabs that show the document (their unsaved mark), and a preview
    // tab that gets edited is kept.
    ostrel.editors.subscriptions.push_back(cx.template subscribe<ui_base::input::state::InputEvent>(document.view,
        [id](Ostrel& self, gui::Entity<EditorState>, const ui_base::input::state::InputEvent& event,
             gui::Context<Ostrel>& c) {
            if (event.kind != ui_base::input::state::InputEvent::Kind::Change)
                return;
            // The draft of the unsaved text is saved a second after the first change of a
            // burst; further typing does not postpone it. A frame is asked for then, so the
            // save comes even when nothing else redraws.
            auto now = c.app().now();
            if (!self.session.deadline.at()) {
                self.session.deadline.on_edit(now);
                schedule_redraw_at(self, c, [](Ostrel& o) -> RedrawDeadline& { return o.session_save_redraw; }, now,
                                   *self.session.deadline.at());
            }
            for (auto [pane, index] : tabs_showing(self, id))
                if (self.panes.panes[pane].tabs[index].preview) {
                    // Only the first edit of a preview gets here, since the flag is off
                    // afterwards. Without that test each key press would write the session.
                    self.panes.panes[pane].tabs[index].preview = false;
                    self.save_window_session_logged();
                }
            redraw_tabs_of(self, id, c);
        }));
    return ostrel.editors.documents.add(std::move(document));
}

// The caret where the file's editor last left it (the cursor memory of the profile).
void restore_remembered_cursor(Ostrel& ostrel, EditorDocument& document, gui::Context<Ostrel>& cx)
{
    // Without a key there is nothing to look up, and the caret stays at the top where add_document
    // put it.
    auto key = editor::cursor_key(document.path);
    if (!key)
        return;
    auto workspace = ostrel.workspace.borrow_mut();
    auto position = state::restore_cursor(workspace->state_db().db(), *key, workspace->log_channel());
    if (position)
        document.view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) { editor::restore_cursor_position(s, *position, c); });
}

// Shows the document in `pane`: its tab there is selected, else a new tab goes after the
// active one (or `into` takes it, a restored tab waiting for its text).
void show_document(Ostrel& ostrel, std::size_t pane, const EditorDocument& document, std::optional<std::uint64_t> into,
                   gui::Window& window, gui::Context<Ostrel>& cx, std::optional<std::uint64_t> opener = std::nullopt)
{
    state::Pane& p = ostrel.panes.panes[pane];
    std::optional<std::size_t> index;
    if (into)
        if (auto found = p.index_of(*into)) {
            // The waiting tab keeps its id and its place in the pane; only its content changes
            // from a placeholder to the document.
            state::PaneTab& tab = p.tabs[*found];
            tab.content = state::EditorContent { document.id };
            // A quick view shows the file where it stands; the keys stay with the pane it follows.
            if (tab.preview_source) {
                tab.saved = state::FileTab { saved_of(document), document.read_only, std::nullopt };
                // Raising the revision cancels plain opens still under way in this pane, because
                // still_wanted compares it with the stamp they started with. The early return
                // leaves the selected tab and the focus as they are.
                ++p.revision;
                ostrel.redraw_pane(pane, cx);
                return;
            }
            index = found;
        }
    // Also reached when `into` was given but its tab is no longer in this pane. The document is
    // then shown like a plain open: in the tab that has it already, or in a new one.
    if (!index)
        for (std::size_t i = 0; i < p.tabs.size(); ++i)
            if (p.tabs[i].editor_id() == document.id)
                index = i;
    if (!index) {
        state::PaneTab tab;
        tab.id = ostrel.panes.take_tab_id();
        tab.content = state::EditorContent { document.id };
        tab.saved = state::FileTab { saved_of(document), document.read_only, std::nullopt };
        // The opener is the tab the open came from. If the caller names none, it is the tab active
        // in the pane at this moment, before the new one is selected.
        if (opener)
            tab.opener = opener;
        else if (const state::PaneTab* active = p.active_tab())
            tab.opener = active->id;
        index = p.insert_after_active(std::move(tab));
    }
    ostrel.select_tab(pane, *index, cx);
    // A plain open takes the keys. A waiting tab that is filled takes them only in the active
    // pane, so files restored in the other pane do not pull the focus away from where the user
    // types.
    if (!into || pane == ostrel.panes.layout.active_pane)
        focus_editor(document, window, cx.app());
}

// Reads the document on a background job; its result comes back as an app event. An open
// without a tab to fill gives the keys to its tab: presses typed meanwhile wait for it to end.
void load_document(Ostrel& ostrel, DocumentRequest request, DocumentSource source, bool read_only,
                   gui::Context<Ostrel>& cx)
{
    // Paired with the KeyedOpenEnd in handle_document_opened, which is given the same condition.
    // If you change one, change the other, or key presses held back here are never let go.
    if (!request.into)
        begin_keyed_open(ostrel, cx);
    // The job gets its own copy of the settings, because the window's may change while the file is
    // being read. The shared pointer lets both lambdas use that one copy.
    auto settings = std::make_shared<const app::settings::Settings>(ostrel.settings.settings);
    cx.spawn([request = std::move(request), source = std::move(source), settings, read_only,
                 sender = ostrel.app_event_sender()](gui::WeakEntity<Ostrel>, gui::AsyncApp& async) -> gui::Task<void> {
          // Kept in a variable: a temporary inside the co_await expression is destroyed too
          // early by this compiler.
          auto work = async.background_spawn([source, settings, read_only] {
              return load_source(source, *settings, read_only ? ConnectionRead::ForViewing : ConnectionRead::ForEditing);
          });
          auto loaded = co_await work;
          // Sent whether the load worked or not, and even if nobody wants the document by now.
          // handle_document_opened sorts that out, since only there can the window be looked at.
          sender.send(AppEvent { AppEventKind::OpenResult, DocumentOpened { request, source, read_only, std::move(loaded) } });
      }).detach();
}

bool still_wanted(const Ostrel& ostrel, const DocumentRequest& request)
{
    // A plain open counts only while its pane's revision stands where the open left it. If it
    // started with stamp 7 and a second open raises the revision to 8, the first result is dropped
    // when it arrives.
    if (!request.into)
        return request.pane < ostrel.panes.panes.size() && ostrel.panes.panes[request.pane].revision == request.stamp;
    // A request that names a tab does not look at the revision, which is why such requests are
    // made with stamp 0. The tab only has to exist, and it may have moved to the other pane.
    auto found = ostrel.panes.find_tab(*request.into);
    if (!found)
        return false;
    if (!request.previewed)
        return true;
    // A quick view tab is reused as the cursor moves from file to file, so its being there is not
    // enough: it must still wait for the very path this request was made for.
    const auto* preview = std::get_if<state::PreviewContent>(&ostrel.panes.panes[found->first].tabs[found->second].content);
    return preview && preview->file == *request.previewed;
}

std::vector<operations::TabSaveInfo> tab_save_infos(const Ostrel& ostrel, const gui::App& app)
{
    // Gathers one record for each tab of both panes, so that the close decision can be made from
    // plain facts without the window. `save` stays unset for a tab whose document is no longer in
    // the store. Viewers and custom editors are then handed the same record to describe their own
    // state.
    std::vector<operations::TabSaveInfo> infos;
    for (std::size_t pane = 0; pane < 2; ++pane)
        for (const state::PaneTab& tab : ostrel.panes.panes[pane].tabs) {
            operations::TabSaveInfo info;
            info.pane = pane;
            info.tab_id = tab.id;
            if (tab.editor_id()) {
                info.kind = operations::TabKind::Editor;
                info.content = tab.editor_id();
                if (const EditorDocument* document = ostrel.editors.documents.find(*tab.editor_id()))
                    info.save = operations::TabSaveInfo::SaveState { display(document->path), document->saving,
                                                                     editor::has_unsaved_changes(*document, app) };
            }
            describe_viewer_tab_save(ostrel, tab, info, app);
            room_hooks<EditorHooks>().describe_custom_editor_tab_save(ostrel, tab, info);
            infos.push_back(std::move(info));
        }
    return infos;
}

gui::Window* editors_window(const Ostrel& ostrel, gui::App& app)
{
    // Null until start_editor_disk_check has stored the window's id. Callers check the result and
    // leave out the part that needs a window.
    return ostrel.editors.window ? app.window(*ostrel.editors.window) : nullptr;
}

// A custom editor's extension closes its tab itself, asking first when it must; other tabs
// close here.
void close_tab_or_ask_its_editor(Ostrel& ostrel, std::uint64_t tab_id, gui::Context<Ostrel>& cx)
{
    if (room_hooks<EditorHooks>().hand_close_to_custom_editor(ostrel, tab_id))
        return;
    // The pane is found from the tab's id, so the tabs of one decision may lie in either pane, and
    // one that has gone already is skipped.
    if (auto found = ostrel.panes.find_tab(tab_id))
        ostrel.close_tab_now(found->first, tab_id, cx);
}

void carry_out_close(Ostrel& ostrel, const operations::CloseDecision& decision, prompts::PromptAction ask,
                     gui::Context<Ostrel>& cx)
{
    using Kind = operations::CloseDecision::Kind;
    switch (decision.kind) {
    case Kind::CloseNow:
    case Kind::SendCloseToView:
        // `closing` holds tab ids and not indexes, so closing one tab does not shift the meaning
        // of the next.
        for (std::uint64_t id : decision.closing)
            close_tab_or_ask_its_editor(ostrel, id, cx);
        break;
    case Kind::Refuse:
        ostrel.show_error_string(decision.text);
        cx.notify();
        break;
    case Kind::Ask:
        // Nothing closes yet. The answer comes back as a CloseTab or CloseTabs outcome in
        // carry_out_editor_outcome, which does the closing. Without a window the question cannot
        // be asked and the tabs stay open.
        if (gui::Window* window = editors_window(ostrel, cx.app()))
            open_window_prompt(ostrel, std::move(ask), std::string(operations::unsaved_changes_title), decision.text,
                               {}, *window, cx);
        break;
    default:
        break;
    }
}

// The profile's settings.json was saved from an editor: the window reads it again at once (also
// when the editor closed meanwhile) rather than when the folder's watch wakes. A file that
// does not read keeps the settings in use and says so under its own title, once: the watch's
// later reload finds the same problem already shown.
void reload_saved_settings(Ostrel& ostrel, const fs::path& path, gui::Context<Ostrel>& cx)
{
    std::optional<base::Error> problem;
    {
        // The workspace is borrowed only inside this block, and the problem is copied out of it.
        // Showing the error or applying the settings happens after the borrow has ended, so those
        // calls are free to use the workspace.
        auto workspace = ostrel.workspace.borrow_mut();
        if (!language::is_profile_settings_file(path, workspace->settings_path().parent_path()))
            return;
        (void)reload_profile_settings(*workspace);
        problem = workspace->settings().load_problem;
    }
    if (problem) {
        ostrel.settings.shown_problem = problem->chain();
        ostrel.show_error(std::string(could_not_reload_settings_title), *problem);
    } else if (gui::Window* window = editors_window(ostrel, cx.app())) {
        ostrel.apply_settings(*window);
    }
}

void finish_save(Ostrel& ostrel, std::uint64_t id, const fs::path& path, std::uint64_t version,
                 editor::WriteResult result, gui::Context<Ostrel>& cx)
{
    if (result)
        reload_saved_settings(ostrel, path, cx);
    EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document)
        return;
    // Cleared for a failed save as well. While the flag is set, save_editor refuses the document,
    // close_unshown_editor keeps it and the disk check passes it over.
    document->saving = false;
    // The dialog goes with the save it shows; one abandoned past its deadline is gone already.
    if (ostrel.modal.surface.save && ostrel.modal.surface.save->file == display_name(path))
        ostrel.modal.surface.save.reset();
    // Compared before the path is replaced below. False means the text was written to a place
    // other than the document's own.
    bool same = path == document->path;
    if (!result) {
        // A conflict is put to the user as a question and not reported as an error. In both cases
        // the function returns before the stamp and the saved version are touched, so the text
        // still counts as unsaved.
        if (result.error().conflict) {
            // The disk is not what the editor saw: the user decides.
            ostrel.modal.surface.open(
                dialogs::ExternalChangeModal { id, path.string(), result.error().conflict->exists, !same });
            // Takes the keys away from the text, which would otherwise go on receiving what is
            // typed while the question is open.
            if (ostrel.commands.root_focus)
                if (gui::Window* window = editors_window(ostrel, cx.app()))
                    window->focus(*ostrel.commands.root_focus);
        } else {
            ostrel.show_error(std::string(could_not_save_title), result.error().error);
        }
        cx.notify();
        return;
    }
    if (!same) {
        // Save as: the document is that file from now on, in its language.
        document->path = path;
        // Has to go together with the path. save_editor writes to `member` whenever the
        // destination equals the document's path, so a member left here would send the next save
        // back into the archive.
        document->member.reset();
        // The server knew the old file: it is told of the new one in the new one's language.
        room_hooks<EditorHooks>().set_language(ostrel, id, std::nullopt, cx.app());
        if (gui::Window* window = editors_window(ostrel, cx.app()))
            document->view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
                ui_components::input::setup_editor(s, language_of(path), *window, c);
            });
        // The tabs stay as they are; only the location that the session stores for them changes to
        // the new file.
        for (auto [pane, index] : tabs_showing(ostrel, id))
            ostrel.panes.panes[pane].tabs[index].saved = state::FileTab { saved_local(path), document->read_only, std::nullopt };
    }
    // The archive's listings show the member's new size and time; so do the panes that show
    // the local file's folder, at once rather than when a watch wakes.
    if (document->member && same) {
        ostrel.refresh_all_listings(cx);
    } else if (!document->member) {
        // Save as gets here too, since `member` was reset above. A pane is reloaded only if it
        // shows the folder that directly holds the file, not one further up.
        for (std::size_t pane = 0; pane < 2; ++pane)
            if (const panels::FolderView* view = ostrel.pane_folder_view(pane))
                if (auto folder = view->location.local_path(); folder && *folder == path.parent_path())
                    ostrel.load_folder_view(view->view_id, cx, ListingErrors::Quiet);
    }
    // The digest in this stamp is what the next save and the disk check compare with. With the old
    // stamp the program's own write would look like a change made by someone else.
    document->stamp = std::move(*result);
    // Marks the version that was taken when the save began, not the one on screen now. If version
    // 12 was written and the user has typed on to version 14 meanwhile, the document stays
    // unsaved.
    editor::mark_saved(*document, version, cx.app());
    // Edits made while the save ran that undid themselves leave the editor clean.
    (void)editor::text_matches_saved_file(*document, cx.app());
    document->disk_error.reset();
    ostrel.notices.set_status_text(fmt::format("Saved {}", document->member ? document->path.string() : display(path)));
    ostrel.save_window_session_logged();
    cx.notify();
}

} // namespace

std::optional<std::uint64_t> active_editor(const Ostrel& ostrel)
{
    // An id is no promise that the store still has the document: callers look it up and check for
    // null.
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    return tab ? tab->editor_id() : std::nullopt;
}

namespace {

std::vector<panels::DocumentCheck> clean_document_checks(const Ostrel& ostrel, const gui::App& app)
{
    editor::EditorDocuments clean;
    std::vector<panels::DocumentCheck> checks;
    for (const auto& check : editor::disk_checks(ostrel.editors.documents)) {
        // A document being saved is left out as well, because finish_save is about to replace the
        // stamp the check would compare with.
        const EditorDocument* document = ostrel.editors.documents.find(check.document);
        // Edits of the user's are left out: a save decides about them.
        if (document && !document->saving && !editor::has_unsaved_changes(*document, app))
            checks.push_back(check);
    }
    return checks;
}

void apply_disk_result(Ostrel& ostrel, panels::DocumentCheckResult result, gui::Window& window, gui::Context<Ostrel>& cx)
{
    EditorDocument* document = ostrel.editors.documents.find(result.document);
    // Without a digest there is nothing to compare the text on disk with, so the result is
    // dropped.
    if (!document || !document->stamp.digest)
        return;
    // The unsaved and saving flags are read again although the check was made only for documents
    // that had neither. The file was read in the background, and the user may have typed or
    // started a save since.
    auto step = editor::reload_step(result, editor::has_unsaved_changes(*document, cx.app()), document->saving,
                                    *document->stamp.digest);
    // Each step but Ignore takes over the file state that was seen. The digest follows on Reload
    // alone, since only then does the editor hold the new text. The std::get calls rely on
    // reload_step choosing KeepError for a failed outcome and Reload for a reloaded one; with any
    // other pairing they throw.
    switch (step) {
    case editor::ReloadStep::Ignore:
        return;
    case editor::ReloadStep::KeepError:
        document->stamp.state = result.state;
        document->disk_error = std::get<panels::DocumentCheckResult::Failed>(result.outcome).error.message();
        break;
    case editor::ReloadStep::ClearError:
        document->stamp.state = result.state;
        document->disk_error.reset();
        break;
    case editor::ReloadStep::Reload: {
        auto& reloaded = std::get<panels::DocumentCheckResult::Reloaded>(result.outcome);
        document->stamp.state = result.state;
        document->stamp.digest = reloaded.hash;
        document->disk_error.reset();
        document->view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
            // The caret stays where it was, as far as the new text reaches.
            auto caret = std::min(s.selections().primary().head(), ::text::ByteCount(reloaded.text.size()));
            // The caret was read above, before the text is replaced. With the caret at 900 and a
            // new text of 300 bytes it ends up at 300.
            s.set_value(reloaded.text, window, c);
            s.move_to(caret, false, c);
        });
        // Replacing the text gave the view a new version, so that version is read after the update
        // and marked as saved. Otherwise a reload would show as an edit of the user's and stop
        // later reloads.
        editor::mark_saved(*document, document->view.read(cx.app()).text_version(), cx.app());
        break;
    }
    }
    redraw_tabs_of(ostrel, result.document, cx);
}

} // namespace

void handle_document_opened(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto* opened = std::any_cast<DocumentOpened>(&payload);
    if (!opened)
        return;
    const DocumentRequest& request = opened->request;
    // However it ends, the presses go on once this has shown what it shows.
    KeyedOpenEnd ended { ostrel, window, cx, !request.into };
    // Dropped without a message: the tab was closed, the quick view moved on to another file, or
    // something newer took over the pane.
    if (!still_wanted(ostrel, request))
        return;
    // Takes down the "Opening …" text. Only plain opens put it up, so a request that fills a tab
    // must not wipe a status line it did not write.
    if (!request.into)
        ostrel.notices.set_status_text({});
    if (!opened->loaded) {
        // A quick view says in its tab why the file does not show: the cursor moves on.
        auto found = request.into ? ostrel.panes.find_tab(*request.into) : std::nullopt;
        // The problem can be written only into a tab that still holds a PreviewContent. For any
        // other request `preview` is null and the failure is reported in the ordinary way.
        auto* preview = found ? std::get_if<state::PreviewContent>(&ostrel.panes.panes[found->first].tabs[found->second].content)
                              : nullptr;
        if (preview)
            preview->problem = opened->loaded.error().message();
        else
            report_open_failure(ostrel, opened->loaded.error());
        cx.notify();
        return;
    }
    // The same file may have opened meanwhile (a second F4 before the first read finished):
    // one document per file.
    const DocumentSource& source = opened->source;
    // The read-only flag is part of the search: a file viewed with F3 and edited with F4 has one
    // document for each.
    EditorDocument* document = ostrel.editors.documents.find_path(source.path, opened->read_only);
    if (!document) {
        document = &add_document(ostrel, source.path, opened->read_only, std::move(*opened->loaded), window, cx, source.member);
        // Only a new document gets the remembered caret. One that was open already keeps the
        // position the user has in it.
        restore_remembered_cursor(ostrel, *document, cx);
    }
    show_document(ostrel, request.pane, *document, request.into, window, cx, source.opener);
    cx.notify();
}

void open_editor_file(Ostrel& ostrel, std::size_t pane, fs::path path, bool read_only, gui::Window& window,
                      gui::Context<Ostrel>& cx, std::optional<std::uint64_t> opener)
{
    // Links and `..` are resolved, so a file reached by two names finds the same document. When
    // that fails, for example because the file does not exist, the path stays as given and the
    // load reports the problem.
    std::error_code ec;
    if (auto canonical = fs::canonical(path, ec); !ec)
        path = canonical;
    if (EditorDocument* document = ostrel.editors.documents.find_path(path, read_only)) {
        show_document(ostrel, pane, *document, std::nullopt, window, cx, opener);
        return;
    }
    // The raised revision is this request's stamp. It makes this the pane's newest open, and those
    // started in the pane before it fail the test in still_wanted.
    std::uint64_t stamp = ++ostrel.panes.panes[pane].revision;
    ostrel.notices.set_status_text(fmt::format("Opening {}…", display(path)));
    cx.notify();
    load_document(ostrel, DocumentRequest { pane, stamp }, DocumentSource { std::move(path), std::nullopt, opener },
                  read_only, cx);
}

void open_editor_preview(Ostrel& ostrel, std::size_t pane, fs::path path, std::uint64_t tab_id, gui::Window& window,
                         gui::Context<Ostrel>& cx)
{
    // Kept as it was given, because still_wanted compares it with the file named in the tab, and
    // that name was not made canonical.
    const fs::path requested = path;
    std::error_code ec;
    if (auto canonical = fs::canonical(path, ec); !ec)
        path = canonical;
    // Quick views look for read-only documents only. A file that is open for editing therefore
    // gets a second, read-only document here, which shows the text on disk and not the unsaved
    // edits.
    if (EditorDocument* document = ostrel.editors.documents.find_path(path, true)) {
        show_document(ostrel, pane, *document, tab_id, window, cx);
        return;
    }
    // Wanted while the tab still waits for this file (the cursor may have moved on).
    load_document(ostrel, DocumentRequest { pane, 0, tab_id, requested }, DocumentSource { path, std::nullopt }, true, cx);
}

void open_archive_member_preview(Ostrel& ostrel, std::size_t pane, panels::PanelLocation member, std::uint64_t tab_id,
                                 gui::Window& window, gui::Context<Ostrel>& cx)
{
    // A member has no path of its own on disk. Its display string takes that place in the record
    // and is also the key find_path goes by, so each function that opens members has to build it
    // the same way.
    fs::path path(member.to_display_string());
    if (EditorDocument* document = ostrel.editors.documents.find_path(path, true)) {
        show_document(ostrel, pane, *document, tab_id, window, cx);
        return;
    }
    load_document(ostrel, DocumentRequest { pane, 0, tab_id, path }, DocumentSource { path, std::move(member) }, true, cx);
}

void open_archive_member_editor(Ostrel& ostrel, std::size_t pane, panels::PanelLocation member, gui::Window& window,
                                gui::Context<Ostrel>& cx, MemberAccess access)
{
    fs::path path(member.to_display_string());
    // An archive the program cannot rewrite (a read-only format or file) opens for reading.
    const auto* provider = member.as_provider();
    // Editing is refused in three cases: the caller asked to view, a provider location is neither
    // a connection file nor of a writable extension scheme, or another location says it is not
    // writable. Asking to edit a member of an archive that cannot be written thus gives the same
    // read-only document as viewing it.
    bool read_only = access == MemberAccess::View
        || (provider ? !connection_file(provider->path) && !extension_scheme_writable(provider->path) : !member.is_writable());
    if (EditorDocument* document = ostrel.editors.documents.find_path(path, read_only)) {
        show_document(ostrel, pane, *document, std::nullopt, window, cx);
        return;
    }
    std::uint64_t stamp = ++ostrel.panes.panes[pane].revision;
    ostrel.notices.set_status_text(fmt::format("Opening {}…", path.string()));
    cx.notify();
    load_document(ostrel, DocumentRequest { pane, stamp }, DocumentSource { std::move(path), std::move(member) },
                  read_only, cx);
}

void refresh_editor_drafts(Ostrel& ostrel)
{
    // Reading the texts needs the app, which start_editor_disk_check stores. Before that the tabs
    // keep the state the session gave them.
    if (!ostrel.editors.app)
        return;
    const auto& configuration = ostrel.settings.settings.vscode.configuration;
    const base::json::Value* configured = nullptr;
    if (configuration.is_object())
        if (auto it = configuration.find("files.hotExit"); it != configuration.end())
            configured = &*it;
    // `configured` is null when the setting is absent or the configuration is no object; the mode
    // for that case is left to hot_exit_mode.
    state::HotExitMode mode = state::hot_exit_mode(configured);
    // Goes by tabs and not by documents, so two tabs of one document both get its draft.
    // reopen_restored_editors joins them again by the draft's id.
    for (auto& pane : ostrel.panes.panes)
        for (state::PaneTab& tab : pane.tabs)
            if (tab.editor_id())
                if (EditorDocument* document = ostrel.editors.documents.find(*tab.editor_id())) {
                    // An untitled document is kept as its draft, or not at all.
                    if (auto identity = untitled_identity(*document)) {
                        // With no draft to keep, the tab falls back to the document's location.
                        // That dereferences `member`, so it relies on an untitled document having
                        // one, as add_untitled_document provides.
                        auto draft = untitled_draft(*document, *identity, *ostrel.editors.app, mode);
                        tab.saved = draft ? state::SavedTab(std::move(*draft))
                                          : state::SavedTab(state::FileTab { panels::to_saved(*document->member), false, std::nullopt });
                    } else {
                        tab.saved = editor::saved_tab_of(*document, *ostrel.editors.app, mode);
                    }
                }
}

std::vector<state::EditorCursor> editor_cursors(const Ostrel& ostrel)
{
    std::vector<state::EditorCursor> out;
    if (!ostrel.editors.app)
        return out;
    auto active = active_editor(ostrel);
    // The active editor is held back and appended after the loop, so it comes last in the list
    // whatever its place in the store.
    std::optional<state::EditorCursor> last;
    for (const auto& [id, document] : ostrel.editors.documents) {
        auto key = editor::cursor_key(document.path);
        if (!key)
            continue;
        state::EditorCursor cursor { *key, state::cursor_position_json(editor::cursor_position_of(document.view.read(*ostrel.editors.app))) };
        if (active == id)
            last = std::move(cursor);
        else
            out.push_back(std::move(cursor));
    }
    if (last)
        out.push_back(std::move(*last));
    return out;
}

void reopen_restored_editors(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Tabs that showed one document keep one draft of it: they show one editor again.
    std::map<std::uint64_t, std::uint64_t> editor_of_draft;
    // First pass: notes the drafts whose tabs have an editor already, so that the second pass can
    // join further tabs of the same draft to it. emplace keeps the first editor found for an id.
    for (const state::Pane& pane : ostrel.panes.panes)
        for (const state::PaneTab& tab : pane.tabs)
            if (const auto* draft = std::get_if<state::TextDraft>(&tab.saved); draft && tab.editor_id())
                editor_of_draft.emplace(draft->id, *tab.editor_id());
    for (std::size_t pane = 0; pane < 2; ++pane)
        for (state::PaneTab& tab : ostrel.panes.panes[pane].tabs) {
            if (const auto* draft = std::get_if<state::TextDraft>(&tab.saved); draft && !tab.editor_id()) {
                if (auto shown = editor_of_draft.find(draft->id); shown != editor_of_draft.end()) {
                    tab.content = state::EditorContent { shown->second };
                    continue;
                }
                if (std::holds_alternative<state::UntitledTarget>(draft->target)) {
                    // The new editor's id is noted for later tabs of the same draft. If the draft
                    // cannot be reopened, its tab is left without an editor.
                    if (auto reopened = reopen_untitled_draft(ostrel, *draft, window, cx)) {
                        tab.content = state::EditorContent { *reopened };
                        editor_of_draft.emplace(draft->id, *reopened);
                    }
                    continue;
                }
                // A draft that yields no content is skipped, and the other tabs are still
                // restored.
                auto content = editor::draft_content(*draft);
                if (!content)
                    continue;
                editor::LoadedFile loaded { std::move(content->text), std::move(content->stamp) };
                EditorDocument& document = add_document(ostrel, content->path, false, std::move(loaded), window, cx);
                // The draft carries its own caret, so the remembered one of the profile is not
                // asked for here.
                document.view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
                    editor::restore_cursor_position(s, content->cursor, c);
                });
                // The kept text differs from the file: it stays unsaved until written.
                document.saved_version = ~document.saved_version;
                tab.content = state::EditorContent { document.id };
                editor_of_draft.emplace(draft->id, document.id);
                continue;
            }
            // Only a plain file tab is read again. Tabs in byte mode, tabs that have an editor by
            // now and tabs with a viewer are passed over.
            const auto* file = std::get_if<state::FileTab>(&tab.saved);
            if (!file || file->byte_mode || tab.editor_id() || std::holds_alternative<state::ViewerContent>(tab.content))
                continue;
            // Wanted while the restored tab is there.
            DocumentRequest request { pane, 0, tab.id };
            // The loads run side by side and may finish in any order. That does no harm, because
            // each request names its tab by id.
            if (const auto* local = std::get_if<state::SavedLocation::Local>(&file->path.value)) {
                load_document(ostrel, request, DocumentSource { fs::path(local->path), std::nullopt }, file->readonly, cx);
                continue;
            }
            // A file inside an archive: read again from its location while the archive is there.
            if (std::holds_alternative<state::SavedLocation::Archive>(file->path.value))
                if (auto member = panels::from_saved_top(file->path); member && member->as_archive())
                    load_document(ostrel, request, DocumentSource { fs::path(member->to_display_string()), *member },
                                  file->readonly || !member->is_writable(), cx);
        }
}

namespace {

// Which view `pane` draws of the document: the other pane may show it too, and then one pane
// edits it while the other shows a read-only copy. A preview tab still drawing the editor it
// moved away from takes the copy; otherwise the active pane edits.
struct ShownView {
    gui::Entity<EditorState> view;
    // True for the copy even when the document itself can be edited, so take this flag and not the
    // document's when deciding what the drawn view allows.
    bool read_only { false };
};
// While both panes draw the document, one of them gets the main view and the other the copy. Each
// pane asks for itself, and the answers fit together because they rest on the same shared state
// seen from two sides.
ShownView view_for_pane(Ostrel& ostrel, std::size_t pane, EditorDocument& document, gui::Window& window,
                       gui::Context<Ostrel>& cx)
{
    // What the pane's active tab draws, and whether that is content it moved away from.
    auto drawn = [&](std::size_t side) -> std::pair<const state::PaneTab*, bool> {
        const state::PaneTab* tab = ostrel.panes.panes[side].active_tab();
        if (!tab)
            return { nullptr, false };
        if (const state::PaneTab* kept = room_hooks<EditorHooks>().retained_preview(ostrel, tab->id))
            return { kept, true };
        return { tab, false };
    };
    auto [other, other_stale] = drawn(1 - pane);
    bool both = other && other->editor_id() == document.id;
    if (!both) {
        // Lets go of the copy as soon as the other pane shows something else. When both show the
        // document again, a new copy is made from the text of that moment.
        document.secondary.reset();
        return { document.view, document.read_only };
    }
    bool this_stale = drawn(pane).second;
    // If just one side is stale, the other one edits; if both are or neither is, the active pane
    // does. With pane 0 stale and pane 1 not, pane 0 gets the copy even while it is the active
    // one.
    bool primary = this_stale != other_stale ? !this_stale : pane == ostrel.panes.layout.active_pane;
    if (primary)
        return { document.view, document.read_only };
    if (!document.secondary) {
        auto text = document.view.read(cx.app()).text().to_string();
        auto language = language_of(document.path);
        document.secondary = cx.app().new_entity<EditorState>([&](gui::Context<EditorState>& c) { return EditorState(window, c); });
        document.secondary->update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
            ui_components::input::setup_editor(s, language, window, c);
            s.set_value(text, window, c);
            s.move_to(::text::ByteCount(0), false, c);
        });
        // Runs after the second view exists, so the copy is there when the highlighting is chosen,
        // as the main view was in add_document.
        choose_editor_highlighting(ostrel, document, std::nullopt, cx.app());
    }
    return { *document.secondary, true };
}

} // namespace

namespace {

// The line under the editor: where its text stands, and the Restricted Mode chip while its
// folder's trust keeps the language features back.
gui::AnyElement editor_status_line(Ostrel& ostrel, std::size_t pane, const EditorDocument& document, gui::Context<Ostrel>& cx)
{
    using ui_components::theme::ColorSlot;
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    editor::EditorStatus status;
    status.saving = document.saving;
    status.read_only = document.read_only;
    status.saved = !has_unsaved_changes(document, cx.app());
    status.reload_error = document.disk_error;
    status.detail = room_hooks<EditorHooks>().language_status(ostrel, document.id);
    gui::Div line = gui::div();
    line.h(gui::px(26))
        .flex_shrink_0()
        .flex()
        .items_center()
        .gap(gui::px(8))
        .padding_x(gui::px(12))
        .padding_y(gui::px(4))
        .border_top()
        .border_color(theme.color(ColorSlot::Border))
        .text_size(gui::px(12))
        .text_color(theme.color(ColorSlot::MutedForeground))
        .child(gui::div().flex_1().min_w(gui::px(0)).truncate().child(editor::editor_status_text(status)));
    // The hint belongs to the document and not to a pane, so it is drawn in the active pane only.
    // With the document in both panes it would otherwise appear twice.
    if (pane == ostrel.panes.layout.active_pane)
        if (auto hint = signature_hint_element(ostrel, document.id, cx.app()))
            line.child(std::move(*hint));
    // The question is asked about the folder that holds the file. A member has no such local
    // folder and therefore never gets the chip.
    if (!document.member && ostrel.is_restricted(panels::PanelLocation::local(document.path.parent_path()))) {
        auto weak = cx.weak_entity();
        line.child(gui::div()
                       .id(gui::ElementId(fmt::format("restricted-mode-{}", pane)))
                       .flex_shrink_0()
                       .cursor_pointer()
                       .aria_label("Manage Workspace Trust")
                       .text_color(theme.color(ColorSlot::WarningBackground))
                       .on_click([weak, pane](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
                           if (auto strong = weak.upgrade())
                               strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                                   // The chip may be clicked in the inactive pane, and the command
                                   // is not told which pane it came from. So the pane is made
                                   // active first.
                                   self.activate_pane(pane, c);
                                   run_command(self, "manage-workspace-trust", w, c);
                               });
                       })
                       .child("Restricted Mode"));
    }
    return gui::AnyElement(std::move(line));
}

// The strip of the window's text comparison over a side's editor; a change's button moves the
// caret to its line.
std::optional<gui::AnyElement> comparison_strip_element(Ostrel& ostrel, const EditorDocument& document, gui::Window& window,
                                                        gui::Context<Ostrel>& cx)
{
    // Both the hook and comparison_strip may have nothing to offer. The editor is then drawn
    // without a strip.
    auto side = room_hooks<EditorHooks>().comparison_side(ostrel, document.id);
    if (!side)
        return std::nullopt;
    auto strip = comparison_strip(*side->title, *side->value, side->original);
    if (!strip)
        return std::nullopt;
    using ui_components::theme::ColorSlot;
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    gui::Div row = gui::div();
    row.id(gui::ElementId("comparison", static_cast<std::int64_t>(document.id)))
        .flex_shrink_0()
        .flex()
        .flex_wrap()
        .items_center()
        .gap(gui::px(6))
        .padding_x(gui::px(12))
        .padding_y(gui::px(4))
        .border_bottom()
        .border_color(theme.color(ColorSlot::Border))
        .text_size(gui::px(12))
        .child(gui::div().text_color(theme.color(ColorSlot::MutedForeground)).child(strip->heading));
    auto weak = cx.weak_entity();
    for (std::size_t i = 0; i < strip->changes.size(); ++i) {
        const auto& change = strip->changes[i];
        auto line = static_cast<std::uint32_t>(std::max<std::int64_t>(change.line - 1, 0));
        // The button's id is made from the index and not from the line, since two changes may
        // start on the same line and the ids in a row have to differ.
        row.child(ui_components::Button(gui::ElementId(fmt::format("change-{}-{}", document.id, i)))
                      .label(change.label)
                      .ghost()
                      .compact()
                      .on_click([weak, id = document.id, line](gui::Window& w, gui::App& app) {
                          if (auto strong = weak.upgrade())
                              strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { set_editor_cursor(self, id, line, 0, w, c); });
                      })
                      .render(window, cx.app()));
    }
    return gui::AnyElement(std::move(row));
}

// A review thread's range button: the editor's caret goes to where the range starts.
void reveal_review_range(Ostrel& ostrel, std::uint64_t editor, std::uint32_t line, std::uint32_t column, gui::Window& window,
                         gui::Context<Ostrel>& cx)
{
    set_editor_cursor(ostrel, editor, line, column, window, cx);
}

} // namespace

std::optional<gui::AnyElement> render_editor_tab(Ostrel& ostrel, std::size_t pane, const state::PaneTab& tab,
                                                 gui::Window& window, gui::Context<Ostrel>& cx)
{
    // No value means this is not an editor tab. An editor tab whose document has gone still gets
    // an empty body further down, so a caller can tell the two apart.
    if (!tab.editor_id())
        return std::nullopt;
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    EditorDocument* document = ostrel.editors.documents.find(*tab.editor_id());
    gui::Div body = gui::div();
    // Alt+Left and Alt+Right reach the ring only while it can go that way.
    std::string context = "TextEditor";
    // The words add up to one context string, for instance "TextEditor NavigationBack" when only
    // the way back is open. The inactive pane never gets them, because a step starts from the
    // active editor.
    if (pane == ostrel.panes.layout.active_pane && editor_can_navigate(ostrel, panels::NavigationDirection::Back))
        context += " NavigationBack";
    if (pane == ostrel.panes.layout.active_pane && editor_can_navigate(ostrel, panels::NavigationDirection::Forward))
        context += " NavigationForward";
    body.flex_1().min_h(gui::px(0)).size_full().flex_col().key_context(context);
    if (!document)
        return gui::AnyElement(std::move(body));
    // The document's place on top: a crumb opens its folder in the pane; the file itself is plain.
    if (!tab.preview_source) {
        panels::PanelLocation location = document->member ? *document->member : panels::PanelLocation::local(document->path);
        chrome::NavigatePane navigate = [weak = cx.weak_entity()](std::size_t to, const panels::PanelLocation& folder, gui::Window&, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { self.navigate_folder(to, folder, c); });
        };
        body.child(chrome::render_breadcrumbs(pane, location, chrome::LastCrumb::Plain, std::move(navigate), cx.app()));
    }
    if (auto strip = comparison_strip_element(ostrel, *document, window, cx))
        body.child(std::move(*strip));
    // This hook may be unset, so it is tested before the call. Archive members are left out, as
    // the reviews are asked for by the document's path.
    if (auto reviews = room_hooks<EditorHooks>().document_reviews; reviews && !document->member)
        if (auto strip = reviews(ostrel, document->id, document->path, reveal_review_range, window, cx))
            body.child(std::move(*strip));
    // The context menu's Go to Declaration and Find All References.
    std::move(body).on_action<commands::FindAt>([weak = cx.weak_entity(), pane, id = document->id](const commands::FindAt& at, gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                find_at(self, pane, id, ::text::ByteCount(at.offset), at.declaration, w, c);
                c.notify();
            });
    });
    if (document->disk_error)
        body.child(gui::AnyElement(gui::div()
                                       .padding_x(gui::px(8))
                                       .padding_y(gui::px(2))
                                       .text_color(theme.color(ui_components::theme::ColorSlot::DangerForeground))
                                       .child(*document->disk_error)));
    // The handlers below outlive this drawing, and the document may be closed before one of them
    // runs. They therefore capture its id and a weak handle to the window, never the pointer.
    std::uint64_t id = document->id;
    auto weak = cx.weak_entity();
    gui::Div area = gui::div();
    area.id(fmt::format("editor-{}", id)).flex_1().min_h(gui::px(0)).size_full().flex_col();
    ShownView shown = view_for_pane(ostrel, pane, *document, window, cx);
    // `shown.read_only` is also true for the copy in the second pane, so pastes and drops are
    // taken only by a view that can be edited.
    if (!shown.read_only)
        area = listen_for_transfers(std::move(area), id, ostrel, cx);
    area.child(ui_components::input::Editor(shown.view)
                   .read_only(shown.read_only)
                   .bordered(false)
                   .context_menu_items([weak, id, pane](ui_components::menu::NativeMenu fallback, gui::Window&, gui::App& app) {
                       auto strong = weak.upgrade();
                       if (!strong)
                           return fallback;
                       // Starts as the menu that was passed in and is replaced only when the
                       // document still gives flags, so a document closed in the meantime leaves
                       // the plain menu.
                       ui_components::menu::NativeMenu menu = std::move(fallback);
                       strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) {
                           if (auto flags = editor_menu_flags(self, id, std::nullopt, app))
                               menu = with_contributed_editor_items(editor_context_menu(*flags), self, pane, id, app);
                       });
                       return menu;
                   })
                   .render(window, cx.app()));
    body.child(gui::AnyElement(
        std::move(area)
            .on_drop<gui::ExternalPaths>(
                [weak, id](const gui::ExternalPaths& dropped, const gui::DropEvent& at, gui::Window& w, gui::App& app) {
                    if (auto strong = weak.upgrade())
                        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                            drop_paths_into_editor(self, id, dropped.paths, at.position, w, c);
                        });
                })
            // Entries dragged from a panel: their local paths, as for files of other programs.
            .on_drop<panel_view::FileDrag>(
                [weak, id](const panel_view::FileDrag& drag, const gui::DropEvent& at, gui::Window& w, gui::App& app) {
                    if (auto strong = weak.upgrade())
                        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                            // If the dragged entries cannot be resolved, nothing is dropped at
                            // all. Single entries without a local path are left out below, and the
                            // rest still goes in.
                            auto references = room_hooks<EditorHooks>().file_drag_references(self, drag);
                            if (!references)
                                return;
                            std::vector<fs::path> paths;
                            for (const auto& reference : *references)
                                if (auto path = reference.location.local_path())
                                    paths.push_back(*path);
                            drop_paths_into_editor(self, id, paths, at.position, w, c);
                        });
                })));
    // A file read as text may be shown another way.
    if (document->read_only && !document->member && !tab.preview_source)
        body.child(render_text_viewer_menu(ostrel, pane, tab.id, document->path, window, cx));
    body.child(editor_status_line(ostrel, pane, *document, cx));
    return gui::AnyElement(std::move(body));
}

void follow_pane_focus(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::App& app)
{
    // A call for the inactive pane changes nothing, so it cannot take the keys from the active
    // one. The pane also needs a focus handle, which is dereferenced right below.
    if (ostrel.panes.layout.active_pane != pane || !ostrel.commands.pane_focus[pane])
        return;
    const gui::FocusHandle& pane_focus = *ostrel.commands.pane_focus[pane];
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    const EditorDocument* shown = tab && tab->editor_id() ? ostrel.editors.documents.find(*tab->editor_id()) : nullptr;
    // Read and cleared in one step, and on each call that gets this far. The keys are handed over
    // once; were the flag to stay, later calls would keep pulling them back from wherever the user
    // put them.
    const bool tab_closed = std::exchange(ostrel.keys_to_active_pane, false);
    if (shown) {
        // The pane's keys go to its editor: a focus given to the pane moves on to the text.
        if (tab_closed || window.input().is_focused(pane_focus))
            focus_editor(*shown, window, app);
        return;
    }
    // A text document's text takes the pane's keys as an editor's does.
    if (const auto* text = tab ? text_document_view(ostrel, tab->id) : nullptr) {
        if (tab_closed || window.input().is_focused(pane_focus))
            window.focus(text->read(app).focus_handle());
        return;
    }
    // The active tab shows no text, so after a tab was closed the pane itself takes the keys.
    if (tab_closed) {
        window.focus(pane_focus);
        return;
    }
    // An editor, a viewer or a text that is no longer shown gives the keys back to the pane.
    if (hidden_viewer_has_focus(ostrel, window, app)) {
        window.focus(pane_focus);
        return;
    }
    // At this point the active tab shows no text. A text view that still holds the focus is
    // therefore not the active pane's, and keys left there would go into a text the user is not
    // working in.
    for (const auto& [id, view] : ostrel.text_documents.views)
        if (window.input().is_focused(view.read(app).focus_handle())) {
            window.focus(pane_focus);
            return;
        }
    for (const auto& [id, document] : ostrel.editors.documents)
        if (window.input().is_focused(document.view.read(app).focus_handle())) {
            window.focus(pane_focus);
            return;
        }
}

namespace {

panels::CursorPosition ring_position(const EditorState& state)
{
    state::CursorPosition at = editor::cursor_position_of(state);
    return panels::CursorPosition { at.line, at.character, at.scroll_x, static_cast<float>(at.scroll_y) };
}

panels::NavigationEntry ring_entry(const EditorDocument& document, std::size_t pane, const gui::App& app)
{
    return panels::NavigationEntry { saved_of(document), static_cast<std::uint8_t>(pane), document.read_only,
                                     ring_position(document.view.read(app)) };
}

// The ring's current entry takes the caret of the editor it is bound to, where the user left it.
void keep_ring_position(Ostrel& ostrel, const gui::App& app)
{
    panels::NavigationHistory& ring = ostrel.editors.navigation;
    // An empty ring, or a cursor past its end, has no current entry to write to.
    if (!ring.bound_editor || ring.cursor() >= ring.size())
        return;
    const EditorDocument* document = ostrel.editors.documents.find(*ring.bound_editor);
    panels::NavigationEntry& current = ring.entry(ring.cursor());
    // The entry must still match the bound editor's document. After a Save as, for example, the
    // document has a new location, and the old entry keeps the position it has instead of taking
    // one from another file.
    if (document && panels::same_navigation_target(current, ring_entry(*document, current.pane, app)))
        current.position = ring_position(document->view.read(app));
}

// The open editor of an entry's document (with its read-only flag), and its tab in the entry's pane.
struct RingTarget {
    const EditorDocument* document { nullptr };
    // Set only together with `document`, which lets step_navigation dereference the document once
    // it has a tab. Quick view tabs are not counted.
    std::optional<std::size_t> tab;
};

RingTarget ring_target(const Ostrel& ostrel, const panels::NavigationEntry& entry)
{
    RingTarget found;
    // Both the stored location and the read-only flag must agree, so the viewed and the edited
    // document of one file are two separate targets.
    for (const auto& [id, document] : ostrel.editors.documents)
        if (document.read_only == entry.read_only && saved_of(document) == entry.location)
            found.document = &document;
    if (!found.document || entry.pane >= ostrel.panes.panes.size())
        return found;
    const auto& tabs = ostrel.panes.panes[entry.pane].tabs;
    for (std::size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].editor_id() == found.document->id && !tabs[i].preview_source)
            found.tab = i;
    return found;
}

void step_navigation(Ostrel& ostrel, panels::NavigationDirection direction, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // The caret is written back before the ring moves. Afterwards the current entry is another
    // one, and the place the user is leaving would be lost.
    keep_ring_position(ostrel, cx.app());
    panels::NavigationHistory& ring = ostrel.editors.navigation;
    // Tells the ring what it takes to show an entry: a tab to select, something to open, or
    // nothing because the target is gone. The ring itself knows neither the tabs nor the disk.
    auto availability = [&](const panels::NavigationEntry& entry) {
        RingTarget target = ring_target(ostrel, entry);
        if (target.tab)
            return panels::TargetAvailability::ShownInTab;
        if (target.document)
            return panels::TargetAvailability::CanOpen;
        auto location = panels::from_saved_top(entry.location);
        if (!location)
            return panels::TargetAvailability::Gone;
        if (auto path = location->local_path()) {
            std::error_code ec;
            // The form with an error code does not throw; a path that cannot be examined gives
            // false and counts as gone, like one that is now a folder.
            return fs::is_regular_file(*path, ec) ? panels::TargetAvailability::CanOpen : panels::TargetAvailability::Gone;
        }
        // An archive member counts as available without a look into the archive, so a missing one
        // only shows when the load fails. A provider document that is no longer open counts as
        // gone.
        return location->as_archive() ? panels::TargetAvailability::CanOpen : panels::TargetAvailability::Gone;
    };
    auto step = panels::editor_navigation_step(ring, direction, availability,
                                               [&](std::uint8_t pane) { return ostrel.panes.panes[std::min<std::size_t>(pane, 1)].revision; });
    cx.notify();
    if (!step)
        return;
    // The pane number comes from a stored entry, so it is clamped to 1 before it indexes the two
    // panes: a stored 5 would mean the second pane.
    std::size_t pane = std::min<std::size_t>(step->entry.pane, 1);
    RingTarget target = ring_target(ostrel, step->entry);
    // The pane is made active before the tab is selected, since record_editor_visit looks at the
    // active pane only and would otherwise miss the arrival.
    ostrel.activate_pane(pane, cx);
    if (target.tab) {
        ostrel.select_tab(pane, *target.tab, cx);
        focus_editor(*target.document, window, cx.app());
        return;
    }
    // The document is reopened in the pane it was shown in; its visit restores the caret.
    auto location = target.document ? std::optional<panels::PanelLocation>(target.document->member ? *target.document->member
                                                                                                 : panels::PanelLocation::local(target.document->path))
                                    : panels::from_saved_top(step->entry.location);
    if (!location)
        return;
    // Also right for a document that is open but has no tab in this pane: open_editor_file finds
    // it by its path and gives it a tab without reading it again.
    if (auto path = location->local_path())
        open_editor_file(ostrel, pane, *path, step->entry.read_only, window, cx);
    else
        open_archive_member_editor(ostrel, pane, *location, window, cx, step->entry.read_only ? MemberAccess::View : MemberAccess::Edit);
}

} // namespace

std::optional<ComparisonStrip> comparison_strip(std::string_view title, const base::json::Value& value, bool original_side)
{
    auto changes = value.find("changes");
    if (!value.is_object() || changes == value.end() || !changes->is_array())
        return std::nullopt;
    ComparisonStrip strip;
    auto stale = value.find("isStale");
    // Only a literal true counts as stale. The changes listed below are kept in that case too, so
    // the strip does not empty while a new comparison runs. Otherwise the title "Draft" with three
    // changes gives "Draft · 3 changes".
    strip.heading = stale != value.end() && *stale == true ? std::string("Comparing…") : fmt::format("{} · {} changes", title, changes->size());
    for (const auto& change : *changes) {
        // Tests each part before it is used, since the value comes from outside. The first change
        // that does not read ends the list, and those before it stay.
        auto kind = change.is_object() ? change.find("kind") : change.end();
        auto side = change.is_object() ? change.find(original_side ? "original" : "modified") : change.end();
        if (!change.is_object() || kind == change.end() || !kind->is_number() || side == change.end() || !side->is_object())
            break;
        auto line = side->find("startLineNumber");
        if (line == side->end() || !line->is_number())
            break;
        auto k = kind->get<std::int64_t>();
        std::string_view sign = k == 2 ? "\u2212" : k == 1 ? "+" : "~";
        strip.changes.push_back({ fmt::format("{} {}", sign, line->get<std::int64_t>()), line->get<std::int64_t>() });
    }
    return strip;
}

void record_editor_visit(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::App& app)
{
    if (ostrel.panes.layout.active_pane != pane)
        return;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    // A quick view is no visit: it changes with the other pane's cursor and would fill the ring
    // with files the user only passed by.
    const EditorDocument* document = tab && tab->editor_id() && !tab->preview_source ? ostrel.editors.documents.find(*tab->editor_id()) : nullptr;
    if (!document)
        return;
    panels::NavigationHistory& ring = ostrel.editors.navigation;
    // Seeing the bound editor again is not a new visit; only the pane is brought up to date, as
    // the document may be shown in the other one now. While a step waits for its target this
    // shortcut is off, because the caret still has to be restored.
    if (!ring.pending_restore && ring.bound_editor == document->id && ring.cursor() < ring.size()) {
        ring.entry(ring.cursor()).pane = static_cast<std::uint8_t>(pane);
        return;
    }
    // The ring is still bound to the editor being left, so its caret is saved now, before
    // record_editor_focus takes in the new one.
    keep_ring_position(ostrel, app);
    panels::NavigationEntry visit = ring_entry(*document, pane, app);
    std::uint64_t revision = ostrel.panes.panes[pane].revision;
    // A step's target arrives, however many tab switches its opening took.
    if (auto& pending = ring.pending_restore; pending && pending->index < ring.size()
        && panels::same_navigation_target(ring.entry(pending->index), visit))
        pending->pane_revision = revision;
    panels::FocusOutcome outcome = panels::record_editor_focus(ring, document->id, static_cast<std::uint8_t>(pane), revision, visit);
    // Only the arrival of a back or forward step brings a position to restore. For an ordinary
    // visit the caret stays where it is.
    if (!outcome.restore)
        return;
    // The scroll offsets are given y before x here, while ring_position gives x before y: the two
    // position types differ in their order. Mixed up, going back would scroll the text sideways.
    state::CursorPosition position { outcome.restore->line, outcome.restore->column, outcome.restore->scroll_y, outcome.restore->scroll_x };
    // Runs once this frame's render is over.
    window.defer([view = document->view, position](gui::Window&, gui::App& a) {
        view.update(a, [&](EditorState& s, gui::Context<EditorState>& c) {
            editor::restore_cursor_position(s, position, c);
            c.notify();
        });
    });
}

bool editor_can_navigate(const Ostrel& ostrel, panels::NavigationDirection direction)
{
    // Without an active editor both directions are off, even if the ring holds entries, for
    // example while a folder listing is in front.
    return active_editor(ostrel) && ostrel.editors.navigation.can_go(direction);
}

void jump_within_editor(Ostrel& ostrel, std::uint64_t editor, ::text::ByteCount start, ::text::ByteCount end,
                        gui::Context<Ostrel>& cx)
{
    EditorDocument* document = ostrel.editors.documents.find(editor);
    if (!document)
        return;
    // Puts the caret's present place into the current entry before the jump, so that going back
    // returns to where the user was and not to an older position.
    keep_ring_position(ostrel, cx.app());
    document->view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
        ::text::ByteCount to = std::min(end, s.text().len());
        // Both ends are held within the text: 50 to 80 in a text of 60 bytes selects 50 to 60, and
        // a start beyond the end gives an empty selection at the end.
        s.select_range(std::min(start, to), to, c);
        s.scroll_to_offset(std::min(start, to), ui_base::input::state::ScrollBound::Either);
    });
    panels::NavigationHistory& ring = ostrel.editors.navigation;
    // A jump is recorded only for the editor the ring is bound to. In any other editor it would be
    // filed under the wrong document.
    if (ring.bound_editor == document->id)
        panels::record_jump_within_editor(ring, ring_position(document->view.read(cx.app())));
    cx.notify();
}

void describe_editor_tab(const Ostrel& ostrel, const state::PaneTab& tab, chrome::TabInfo& info, const gui::App& app)
{
    if (!tab.editor_id())
        return;
    // Set even when the document is missing from the store; the title and the unsaved mark then
    // stay as the caller had them.
    info.glyph = chrome::TabGlyph::File;
    if (const EditorDocument* document = ostrel.editors.documents.find(*tab.editor_id())) {
        info.title = document->path.filename().string();
        info.unsaved = editor::has_unsaved_changes(*document, app);
    }
}

void request_close_tab(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, gui::Context<Ostrel>& cx)
{
    // The facts cover both panes and not only this one, so the decision can take into account that
    // another tab still shows the same document.
    auto decision = operations::decide_close_tab(tab_save_infos(ostrel, cx.app()), pane, tab_id);
    carry_out_close(ostrel, decision, prompts::PromptAction::of(prompts::PromptKind::DiscardTab, prompts::TabRef { pane, tab_id }),
                    cx);
}

void request_close_other_tabs(Ostrel& ostrel, std::size_t pane, std::uint64_t kept_tab_id, gui::Context<Ostrel>& cx)
{
    auto decision = operations::decide_close_other_tabs(tab_save_infos(ostrel, cx.app()), pane, kept_tab_id);
    carry_out_close(ostrel, decision,
                    prompts::PromptAction::of(prompts::PromptKind::DiscardOtherTabs,
                                              prompts::OtherTabs { pane, kept_tab_id, decision.closing }),
                    cx);
    // Covers only tabs closed at once. After a question the kept tab is selected when the answer
    // arrives, in carry_out_editor_outcome.
    if (decision.kind == operations::CloseDecision::Kind::CloseNow)
        if (auto kept = ostrel.panes.panes[pane].index_of(kept_tab_id))
            ostrel.select_tab(pane, *kept, cx);
}

void release_closed_editor(Ostrel& ostrel, const state::PaneTab& closed)
{
    // Expects that the closed tab has already been taken out of its pane. If it were still there,
    // tabs_showing would find it and the document would never be released.
    if (!closed.editor_id() || !tabs_showing(ostrel, *closed.editor_id()).empty())
        return;
    // A document an extension host still holds stays open without its tab.
    if (room_hooks<EditorHooks>().editor_held_for_hosts(ostrel, *closed.editor_id()))
        return;
    close_unshown_editor(ostrel, *closed.editor_id());
}

void close_unshown_editor(Ostrel& ostrel, std::uint64_t editor)
{
    const EditorDocument* document = ostrel.editors.documents.find(editor);
    // A document being saved stays, so that finish_save still finds it and can show a conflict or
    // an error for it. One that a tab still shows stays as well.
    if (!document || document->saving || !tabs_showing(ostrel, editor).empty())
        return;
    // The caret is remembered for the next time the file opens.
    if (ostrel.editors.app)
        if (auto key = editor::cursor_key(document->path)) {
            auto workspace = ostrel.workspace.borrow_mut();
            state::save_cursor(workspace->state_db().db(), *key, editor::cursor_position_of(document->view.read(*ostrel.editors.app)),
                workspace->log_channel());
        }
    // `document` points into the store and must not be used after this line.
    ostrel.editors.documents.remove(editor);
}

std::uint64_t add_untitled_document(Ostrel& ostrel, const locations::ProviderPath& location, std::string_view text,
                                    panels::TextEncoding encoding, gui::Window& window, gui::Context<Ostrel>& cx)
{
    editor::LoadedFile loaded;
    loaded.text = std::string(text);
    // What a save would compare with: nothing was ever on disk.
    loaded.stamp.digest = base::content_hash("");
    loaded.stamp.encoding = encoding;
    // The location's URI serves as the path. The location also goes in as `member`, which keeps
    // code for local files, such as follow_moved_entry, away from the document.
    EditorDocument& added = add_document(ostrel, fs::path(location.to_uri()), false, std::move(loaded), window, cx,
                                         panels::PanelLocation::provider(location));
    // Only text that was handed in makes the document start as unsaved; an empty one has nothing
    // to lose yet.
    if (!text.empty())
        added.saved_version = added.view.read(cx.app()).text_version() + 1;
    return added.id;
}

HostFileRead read_file_for_host(const fs::path& path, const app::settings::Settings& settings, std::optional<panels::TextEncoding> encoding)
{
    std::error_code error;
    // Unlike in open_editor_file, a path that cannot be resolved is an error here. The canonical
    // path is part of the result, and the receiver searches the open documents by it.
    fs::path canonical = fs::canonical(path, error);
    if (error)
        return base::fail(error.message());
    // An encoding given by the caller is taken as it is; without one load_source finds it from the
    // settings. Nothing here touches a window, which is what allows the call from a background
    // job.
    auto loaded = encoding ? editor::load_for_editing(canonical, *encoding) : load_source(DocumentSource { canonical, std::nullopt }, settings);
    if (!loaded)
        return tl::unexpected(loaded.error());
    return std::pair { canonical, std::move(*loaded) };
}

void open_editor_for_host(Ostrel& ostrel, fs::path path, HostOpenDone done, gui::Context<Ostrel>& cx)
{
    auto settings = std::make_shared<const app::settings::Settings>(ostrel.settings.settings);
    cx.spawn([path = std::move(path), settings, done = std::move(done), sender = ostrel.app_event_sender()](gui::WeakEntity<Ostrel>,
                 gui::AsyncApp& async) mutable -> gui::Task<void> {
          auto work = async.background_spawn([path, settings] { return read_file_for_host(path, *settings); });
          auto loaded = co_await work;
          // The callback travels inside the event and is called by handle_host_document_opened,
          // where the window can be changed. It is moved, so it is not to be used after this.
          sender.send(AppEvent { AppEventKind::OpenResult, HostDocumentOpened { std::move(done), std::move(loaded) } });
      }).detach();
}

void handle_host_document_opened(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto* opened = std::any_cast<HostDocumentOpened>(&payload);
    if (!opened || !opened->done)
        return;
    auto& loaded = opened->loaded;
    if (!loaded)
        return opened->done(ostrel, tl::unexpected(loaded.error()), window, cx);
    // The flag in the answer tells whether this call opened the document: false here, true below.
    // Only a document open for editing counts as found; a read-only view of the same file does
    // not.
    if (EditorDocument* open = ostrel.editors.documents.find_path(loaded->first, false))
        return opened->done(ostrel, std::pair { open->id, false }, window, cx);
    // Makes a document without a tab. It gets one through show_editor_in_pane, and
    // close_unshown_editor removes one that no tab shows.
    EditorDocument& added = add_document(ostrel, loaded->first, false, std::move(loaded->second), window, cx);
    opened->done(ostrel, std::pair { added.id, true }, window, cx);
}

void show_editor_in_pane(Ostrel& ostrel, std::size_t pane, std::uint64_t editor, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // A document that has gone meanwhile is passed over without an error.
    if (const EditorDocument* document = ostrel.editors.documents.find(editor))
        show_document(ostrel, pane, *document, std::nullopt, window, cx);
}

void save_editor(Ostrel& ostrel, std::uint64_t id, std::optional<fs::path> to, bool force, gui::Context<Ostrel>& cx)
{
    EditorDocument* document = ostrel.editors.documents.find(id);
    // A read-only document can be saved only to a destination the caller names, never over itself.
    if (!document || (document->read_only && !to))
        return;
    // One save at a time for each document. Two jobs could finish in either order, and the stamp
    // and saved version of the older one might win.
    if (document->saving) {
        ostrel.show_error_string(std::string(operations::wait_for_save));
        cx.notify();
        return;
    }
    // A document no file holds yet is saved where the user says.
    if (!to && untitled_identity(*document)) {
        if (gui::Window* window = editors_window(ostrel, cx.app()))
            start_save_as(ostrel, id, std::nullopt, *window, cx);
        return;
    }
    fs::path path = to.value_or(document->path);
    // Writing to its own file compares with what the editor saw there; a new destination
    // must not hold a file yet (the question asks before one is replaced).
    std::optional<base::ContentHash> expected = path == document->path ? document->stamp.digest : std::nullopt;
    // Text and version are taken at the same moment, as finish_save marks exactly this version as
    // saved. Read later, the version could include edits that are not in the written text.
    const EditorState& state = document->view.read(cx.app());
    std::string text = state.text().to_string();
    std::uint64_t version = state.text_version();
    panels::TextEncoding encoding = document->stamp.encoding;
    // Set before the job starts and cleared by finish_save when its result arrives. Between the
    // two the document may be edited freely, but neither saved again nor reloaded from disk.
    document->saving = true;
    ostrel.modal.surface.save = dialogs::SaveProgress { display_name(path), std::chrono::steady_clock::now() };
    cx.notify();
    // The text sits behind a shared pointer, so the two nested lambdas copy a pointer and not the
    // whole document.
    auto shared = std::make_shared<const std::string>(std::move(text));
    // Saving a file inside an archive to its own place rewrites the archive; Save as writes a
    // local file.
    std::optional<panels::PanelLocation> member = path == document->path ? document->member : std::nullopt;
    cx.spawn([id, path, member, shared, version, encoding, expected, force, sender = ostrel.app_event_sender()](
                 gui::WeakEntity<Ostrel>, gui::AsyncApp& async) -> gui::Task<void> {
          // Captures values only: the job runs beside the window, and the document may change or
          // disappear while it writes.
          auto work = async.background_spawn([path, member, shared, encoding, expected, force] {
              // Connections are told apart from other providers first, because both arrive as
              // provider locations. Only the writes to an archive or a local file take the
              // expected digest and `force`.
              if (member && member->as_provider() && saves_to_connection(member->as_provider()->path))
                  return save_connection_document(member->as_provider()->path, *shared, encoding);
              if (member && member->as_provider())
                  return save_extension_document(member->as_provider()->path, *shared, encoding);
              if (member)
                  return editor::write_member_document(*member, *shared, encoding, expected, force, window_archive_context());
              return editor::write_document(path, *shared, encoding, expected, force);
          });
          auto written = co_await work;
          sender.send(AppEvent { AppEventKind::SaveResult, SaveResult { id, path, version, std::move(written) } });
      }).detach();
}

void handle_save_result(Ostrel& ostrel, std::any payload, gui::Window&, gui::Context<Ostrel>& cx)
{
    if (auto* saved = std::any_cast<SaveResult>(&payload))
        finish_save(ostrel, saved->editor, saved->path, saved->version, std::move(saved->written), cx);
}

void answer_external_change(Ostrel& ostrel, std::size_t answer, gui::Window& window, gui::Context<Ostrel>& cx)
{
    dialogs::ModalSurface& surface = ostrel.modal.surface;
    // The state is moved out before the surface is closed, because `change` points into it and is
    // still read below.
    std::optional<dialogs::ModalState> taken = std::move(surface.state);
    surface.close();
    const auto* change = taken ? std::get_if<dialogs::ExternalChangeModal>(&*taken) : nullptr;
    if (!change) {
        cx.notify();
        return;
    }
    fs::path target(change->location);
    // Answer 0 writes over what is on disk, with `force` set so that the same conflict is not
    // raised again. Answer 1 asks for another name. Anything else goes back to the editor with its
    // text still unsaved.
    if (answer == 0) {
        focus_active_pane(ostrel, window);
        save_editor(ostrel, change->editor, target, true, cx);
    } else if (answer == 1) {
        open_window_prompt(ostrel, prompts::PromptAction::of(prompts::PromptKind::SaveAs, prompts::EditorRef { change->editor }),
                           "Save as", "Destination filename", target.string(), window, cx);
    } else {
        ostrel.activate_pane(ostrel.panes.layout.active_pane, cx);
        focus_active_pane(ostrel, window);
    }
    cx.notify();
}

void drop_paths_into_editor(Ostrel& ostrel, std::uint64_t id, const std::vector<fs::path>& paths,
                            gui::Point<gui::Pixels> at, gui::Window& window, gui::Context<Ostrel>& cx)
{
    EditorDocument* document = ostrel.editors.documents.find(id);
    if (!document || document->read_only || paths.empty())
        return;
    std::string text;
    // Several paths are joined by a line break, with none after the last one.
    for (const fs::path& path : paths) {
        if (!text.empty())
            text += '\n';
        // A path that is not valid UTF-8 is turned into text with replacement characters and not
        // refused, so the inserted text may differ from the real name.
        text += base::utf8::lossy(path.native());
    }
    // Hosts with drop providers may offer other texts; without any the paths go in at once.
    std::size_t offset = ui_base::input::element::offset_for_point(document->view.read(cx.app()), at).value;
    begin_data_transfer(ostrel, id, std::move(text), std::nullopt, paths, offset, window, cx);
    // Looked up again on purpose: starting the transfer may have changed the store, and the
    // earlier pointer might no longer be good.
    if ((document = ostrel.editors.documents.find(id)))
        focus_editor(*document, window, cx.app());
    cx.notify();
}

void describe_active_editor(const Ostrel& ostrel, commands::CommandStateSnapshot& snapshot, const gui::App& app)
{
    auto id = active_editor(ostrel);
    const EditorDocument* document = id ? ostrel.editors.documents.find(*id) : nullptr;
    // Without an active editor the snapshot keeps whatever the caller put into it.
    if (!document)
        return;
    snapshot.editor_active = true;
    snapshot.editor_read_only = document->read_only;
    snapshot.editor_saving = document->saving;
    // Joined with the value already there, since another save may have been noted before. The
    // plain assignments around it describe this editor alone.
    snapshot.save_running = snapshot.save_running || document->saving;
    snapshot.active_tab_savable = !document->read_only;
    const auto& selection = document->view.read(app).selections().primary();
    snapshot.editor_has_selection = selection.start != selection.end;
    snapshot.language_sessions = server_documents(ostrel).count(*id);
    snapshot.back_history = ostrel.editors.navigation.can_go(panels::NavigationDirection::Back);
    snapshot.forward_history = ostrel.editors.navigation.can_go(panels::NavigationDirection::Forward);
    room_hooks<EditorHooks>().describe_language_capabilities(ostrel, *id, snapshot);
}

bool follow_moved_entry(Ostrel& ostrel, const fs::path& from, const fs::path& to)
{
    // One call covers a moved file as well as a moved folder, whose open files all follow. Paths
    // are compared in normalized form, so `/a/./b` and `/a/b` count as the same place.
    fs::path old_root = from.lexically_normal();
    bool followed = false;
    for (auto& [id, document] : ostrel.editors.documents) {
        if (document.member || !core::is_within(document.path.lexically_normal(), old_root))
            continue;
        // Moving `/w/src` to `/w/lib` turns `/w/src/x/a.cpp`, whose rest is `x/a.cpp`, into
        // `/w/lib/x/a.cpp`. For the moved file itself the rest is ".", and joining that would
        // leave a stray component at the end, so `to` is taken alone.
        fs::path rest = document.path.lexically_normal().lexically_relative(old_root);
        fs::path moved = rest.empty() || rest == "." ? to : to / rest;
        document.path = moved;
        // The folder to be trusted depends on the path, so it is worked out again once the new
        // path is in place.
        mark_untrusted_folder(ostrel, document);
        for (auto [pane, index] : tabs_showing(ostrel, id)) {
            state::PaneTab& tab = ostrel.panes.panes[pane].tabs[index];
            // A tab whose saved state is a draft is left alone: a plain file entry in its place
            // would drop the kept text.
            if (std::holds_alternative<state::FileTab>(tab.saved))
                tab.saved = state::FileTab { saved_local(moved), document.read_only, std::nullopt };
            ++ostrel.panes.panes[pane].revision;
        }
        followed = true;
    }
    return followed;
}

namespace {

bool follow_moves_here(Ostrel& window, const std::vector<std::pair<fs::path, fs::path>>& moves, gui::App& app)
{
    bool any = false;
    // The operator does not stop at the first success, so each move is applied. They run in order,
    // and a later pair sees the paths an earlier one has left.
    for (const auto& [from, to] : moves)
        any |= follow_moved_entry(window, from, to);
    if (any) {
        window.save_window_session_logged();
        // A new name can mean another language, and the servers knew the old one.
        room_hooks<EditorHooks>().reattach_changed_languages(window, app);
    }
    return any;
}

} // namespace

bool follow_moved_editors(Ostrel& ostrel, const std::vector<std::pair<fs::path, fs::path>>& moves, gui::Context<Ostrel>& cx)
{
    if (moves.empty())
        return false;
    // This window follows at once, and the return value speaks of it alone. The others follow in
    // the deferred call below.
    bool followed = follow_moves_here(ostrel, moves, cx.app());
    // Taken now, since `cx` is not available in the deferred call. The list of moves is copied
    // into it for the same reason: the caller's may be gone by then.
    auto self = cx.weak_entity().id();
    cx.app().defer([self, moves](gui::App& app) {
        for (OstrelWindow& other : ostrel_windows(app)) {
            if (other.ostrel.id() == self)
                continue;
            other.ostrel.update(app, [&](Ostrel& window, gui::Context<Ostrel>& oc) {
                if (follow_moves_here(window, moves, app))
                    oc.notify();
            });
        }
    });
    return followed;
}

void describe_editors_for_close(const Ostrel& ostrel, commands::CloseFacts& facts, const gui::App& app)
{
    // Facts are only ever switched on here. One document is enough to set one, and none clears
    // what an earlier document or the caller has set.
    for (const auto& [id, document] : ostrel.editors.documents) {
        facts.save_in_flight = facts.save_in_flight || document.saving;
        // Hot exit keeps the unsaved text of local files and untitled documents as drafts; a
        // file inside an archive has no draft, so closing asks about it.
        bool unsaved = editor::has_unsaved_changes(document, app);
        if (document.member && !untitled_identity(document))
            facts.other_unsaved_changes = facts.other_unsaved_changes || unsaved;
        else
            facts.dirty_text_drafts = facts.dirty_text_drafts || unsaved;
    }
    describe_viewers_for_close(ostrel, facts, app);
    // An extension's unsaved document is no draft of the window's.
    facts.other_unsaved_changes = facts.other_unsaved_changes || room_hooks<EditorHooks>().custom_editors_unsaved(ostrel);
}

void edit_provider_location(Ostrel& ostrel, std::size_t pane, const panels::PanelLocation& location, gui::Window& window,
                            gui::Context<Ostrel>& cx)
{
    const auto* provider = location.as_provider();
    if (!provider)
        return;
    // A file edited where it is is sampled first: raw bytes, however large, go to the hex
    // view; what is open already is shown as it is.
    if ((connection_file(provider->path) || extension_scheme_writable(provider->path))
        && !ostrel.editors.documents.find_path(fs::path(location.to_display_string()), false)) {
        // The callback may run after this function has returned, so it holds its own copy of the
        // location and gets the window and context passed in again.
        edit_provider_file(ostrel, pane, location,
                           [pane, location](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                               open_archive_member_editor(self, pane, location, w, c);
                           },
                           cx);
        return;
    }
    // Reached by served schemes that cannot be written and by files open for editing already. The
    // default access is passed, and open_archive_member_editor settles whether that means editing
    // or reading.
    if (extension_scheme_served(provider->path) || connection_file(provider->path)) {
        open_archive_member_editor(ostrel, pane, location, window, cx);
        return;
    }
    // The program's own providers are read-only: their files open for reading.
    open_archive_member_editor(ostrel, pane, location, window, cx, MemberAccess::View);
}

void fill_editor_entry_points(commands::EntryPoints& entries)
{
    using H = commands::CommandHost;
    // Outside a folder listing F4 is the listing's (a Temporary Panel edits its reference).
    const commands::CommandHandler* editing = entries.find("edit");
    // `set` replaces the entry, so the earlier handler is copied into the new one and not kept as
    // a pointer. If there was none, the copy is empty and tests as false. The handlers to be
    // wrapped must therefore be registered before this function runs.
    entries.set("edit", [earlier = editing ? *editing : commands::CommandHandler {}](H& h) {
        HostWindow host = host_window(h);
        Ostrel& o = host.ostrel;
        std::size_t pane = o.panes.layout.active_pane;
        const panels::FolderView* view = o.pane_folder_view(pane);
        if (!view && earlier) {
            earlier(h);
            return;
        }
        // An empty listing, or a cursor past its end, has no entry to act on.
        if (!view || view->cursor >= view->entries->size())
            return;
        const panels::FolderEntry& entry = (*view->entries)[view->cursor];
        if (entry.parent || entry.directory)
            return;
        if (entry.location.as_archive()) {
            open_archive_member_editor(o, pane, entry.location, host.window, host.cx);
            return;
        }
        if (entry.location.as_provider()) {
            edit_provider_location(o, pane, entry.location, host.window, host.cx);
            return;
        }
        if (const auto* local = entry.location.as_local())
            edit_local_file(o, pane, local->path, host.window, host.cx);
    });
    // F3 on a text file, local or in an archive, shows it read-only in the editor; folders, archives, pictures and
    // videos keep their own routes.
    const commands::CommandHandler* viewing = entries.find("view");
    entries.set("view", [earlier = viewing ? *viewing : commands::CommandHandler {}](H& h) {
        HostWindow host = host_window(h);
        Ostrel& o = host.ostrel;
        std::size_t pane = o.panes.layout.active_pane;
        const panels::FolderView* view = o.pane_folder_view(pane);
        if (view && view->cursor < view->entries->size()) {
            const panels::FolderEntry& entry = (*view->entries)[view->cursor];
            // A text member of an archive reads like a local file (an archive inside one
            // opens as a folder with Enter instead).
            if (entry.location.as_archive() && !entry.directory && !entry.parent
                && !operations::builtin_media_name(entry.name) && !operations::image_format_for(entry.name)
                && !archives::backend_for_file_name(entry.name)) {
                open_archive_member_editor(o, pane, entry.location, host.window, host.cx, MemberAccess::View);
                return;
            }
            const auto* local = entry.location.as_local();
            if (local && !entry.directory && !entry.parent && !operations::builtin_media_name(entry.name)
                && !operations::image_format_for(local->path) && !archives::backend_for_file_name(entry.name)) {
                open_editor_file(o, pane, local->path, true, host.window, host.cx);
                return;
            }
        }
        // Gets whatever was not taken above: folders, media, archives, provider files and panes
        // without a listing.
        if (earlier)
            earlier(h);
    });
    // Ctrl+S, and F2 ("Rename / Save File") on an editor tab, save the editor.
    for (std::string_view id : { "save", "rename" }) {
        // Each of the two ids wraps its own earlier handler, so "rename" in a folder listing still
        // does what was registered for it.
        const commands::CommandHandler* earlier = entries.find(id);
        entries.set(id, [earlier = earlier ? *earlier : commands::CommandHandler {}](H& h) {
            HostWindow host = host_window(h);
            if (auto editor = active_editor(host.ostrel))
                save_with_participants(host.ostrel, *editor, host.window, host.cx);
            else if (earlier)
                earlier(h);
        });
    }
    entries.set("close-tab", [](H& h) {
        HostWindow host = host_window(h);
        std::size_t pane = host.ostrel.panes.layout.active_pane;
        // Goes through request_close_tab and not straight to close_tab_now, so that unsaved text
        // is asked about first.
        if (const state::PaneTab* tab = host.ostrel.panes.panes[pane].active_tab())
            request_close_tab(host.ostrel, pane, tab->id, host.cx);
    });
    // The language commands act on the active editor: its completion list and its definition.
    // The editor takes the keys first: run from the palette, a command finds them with the pane
    // (which hands them on only when it is drawn next), and the editor keeps a server's answer
    // only while it holds them, so an answer quicker than that drawing would be dropped.
    auto language_editor = [](HostWindow& host) -> const EditorDocument* {
        auto id = active_editor(host.ostrel);
        const EditorDocument* document = id ? host.ostrel.editors.documents.find(*id) : nullptr;
        if (document)
            focus_editor(*document, host.window, host.cx.app());
        return document;
    };
    entries.set("completions", [language_editor](H& h) {
        HostWindow host = host_window(h);
        if (const EditorDocument* document = language_editor(host))
            document->view.update(host.cx.app(), [&](auto& s, auto& c) { s.show_completions(host.window, c); });
    });
    // Inline suggestions: asked for or stepped through in the active editor.
    for (const char* command : { "inline-trigger", "inline-next", "inline-previous" })
        entries.set(command, [command, language_editor](H& h) {
            HostWindow host = host_window(h);
            if (const EditorDocument* document = language_editor(host))
                document->view.update(host.cx.app(), [&](auto& s, auto& c) { s.run_inline_command(command, host.window, c); });
        });
    for (auto [id, direction] : { std::pair { "navigate-back", panels::NavigationDirection::Back },
                                  std::pair { "navigate-forward", panels::NavigationDirection::Forward } })
        entries.set(id, [direction](H& h) {
            HostWindow host = host_window(h);
            step_navigation(host.ostrel, direction, host.window, host.cx);
        });
    entries.set("definition", [language_editor](H& h) {
        HostWindow host = host_window(h);
        if (const EditorDocument* document = language_editor(host))
            document->view.update(host.cx.app(), [&](auto& s, auto& c) { s.go_to_definition({}, host.window, c); });
    });
}

std::vector<prompts::OpenEditor> prompt_editors(const Ostrel& ostrel)
{
    std::vector<prompts::OpenEditor> editors;
    // The last field tells whether the document has a server document at this moment.
    for (const auto& [id, document] : ostrel.editors.documents)
        editors.push_back(prompts::OpenEditor { id, document.path, server_documents(ostrel).count(id) > 0 });
    return editors;
}

std::optional<base::Result<void>> carry_out_editor_outcome(Ostrel& ostrel, const prompts::PromptOutcome& outcome,
                                                           gui::Context<Ostrel>& cx)
{
    // An empty result at the end means the outcome is none of these and is left to the caller. A
    // handled one reports success at once; whatever goes wrong in a save or rename that it started
    // is shown when that work ends.
    if (const auto* rename = std::get_if<prompts::SendSymbolRename>(&outcome)) {
        send_symbol_rename(ostrel, *rename, cx);
        return base::Result<void> {};
    }
    if (const auto* save = std::get_if<prompts::SaveEditorTo>(&outcome)) {
        save_editor(ostrel, save->editor, save->path, false, cx);
        return base::Result<void> {};
    }
    if (const auto* close = std::get_if<prompts::CloseTab>(&outcome)) {
        // Closes directly, because the question has been answered. request_close_tab would find
        // the same unsaved text and ask again.
        ostrel.close_tab_now(close->tab.pane, close->tab.tab, cx);
        return base::Result<void> {};
    }
    if (const auto* close = std::get_if<prompts::CloseTabs>(&outcome)) {
        for (std::uint64_t id : close->tabs.tabs)
            if (!room_hooks<EditorHooks>().hand_close_to_custom_editor(ostrel, id))
                ostrel.close_tab_now(close->tabs.pane, id, cx);
        // Looked up by id, since tabs have just been closed and the kept one may have a new index
        // or be gone.
        if (auto kept = ostrel.panes.panes[close->tabs.pane].index_of(close->tabs.kept))
            ostrel.select_tab(close->tabs.pane, *kept, cx);
        return base::Result<void> {};
    }
    return std::nullopt;
}

void start_editor_disk_check(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // These two fields serve more than the check: editors_window needs the id, and the drafts and
    // carets need the app. Until this function has run, those parts do nothing.
    ostrel.editors.window = window.id();
    ostrel.editors.app = &cx.app();
    ostrel.editors.disk_check = cx.spawn([sender = ostrel.app_event_sender()](gui::WeakEntity<Ostrel> weak,
                                             gui::AsyncApp& async) -> gui::Task<void> {
        for (;;) {
            co_await async.timer(disk_check_interval);
            std::vector<panels::DocumentCheck> checks;
            // The list is filled while the window can be looked at and is read in the background
            // afterwards, so the job never touches a live document.
            auto alive = async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                checks = clean_document_checks(self, c.app());
                // A folder swapped for a link changes no text by itself: where the files
                // lead is looked at as often as what they hold.
                if (room_hooks<EditorHooks>().reattach_changed_trust(self, c.app()))
                    c.notify();
            });
            // The window is gone. This is the loop's only way out.
            if (!alive)
                co_return;
            if (checks.empty())
                continue;
            // The next wait starts once this pass is over.
            auto work = async.background_spawn([checks = std::move(checks)] {
                auto [results, receiver] = base::channel<panels::DocumentCheckResult>();
                // Archive members are read with remembered passwords only: a background pass never asks.
                archives::FileSystemContext quiet = window_archive_context().clone();
                // Set on a clone, so that opens made by the user may still ask for a password.
                quiet.may_prompt = false;
                panels::check_documents_on_disk(checks, results, [&quiet](const panels::PanelLocation& location) {
                    return archives::read_file_bounded_16mib(location, quiet);
                });
                std::vector<panels::DocumentCheckResult> out;
                // The check has returned by now, so its results are waiting in the channel and an
                // empty channel means there are no more.
                while (auto result = receiver.try_recv())
                    out.push_back(std::move(*result));
                return out;
            });
            auto results = co_await work;
            // Each result becomes an event of its own, and apply_disk_result judges it against the
            // document as it is when the event arrives.
            for (auto& result : results)
                sender.send(AppEvent { AppEventKind::TextReloaded, TextReloaded { std::move(result) } });
        }
    });
}

void handle_text_reloaded(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (auto* reloaded = std::any_cast<TextReloaded>(&payload))
        apply_disk_result(ostrel, std::move(reloaded->result), window, cx);
}

// Escape in the active editor while a snippet's tab stops are live leaves the tab-stop mode
// and goes no further: the input would end the snippet and pass the key on, and the window's
// Escape would then close the tab over the text just inserted. An open completion or code
// action list, or a placeholder's choices, keep Escape for themselves.
bool snippet_escape_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::App& app)
{
    const gui::Modifiers& m = keystroke.modifiers;
    // Shift is not tested, so Shift+Escape counts as Escape. With one of the other modifiers the
    // key belongs to some other shortcut and is passed on.
    if (keystroke.key != "escape" || m.control || m.alt || m.platform)
        return false;
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    editor::EditorDocument* document = tab && tab->editor_id() ? ostrel.editors.documents.find(*tab->editor_id()) : nullptr;
    if (!document)
        return false;
    // Both views are tried, because the focus may be in the copy that the second pane shows. The
    // entry is null when there is no copy.
    for (auto* view : { &document->view, document->secondary ? &*document->secondary : nullptr }) {
        if (!view)
            continue;
        const editor::EditorState& state = view->read(app);
        if (!window.input().is_focused(state.focus_handle()) || !state.tab_stops() || state.mode_data().menu_open() || state.snippet_choices())
            continue;
        view->update(app, [&](editor::EditorState& s, gui::Context<editor::EditorState>& c) {
            s.escape(window, c, nullptr);
            c.notify();
        });
        // True means the key has been used up; false lets it go on to the window's own Escape.
        return true;
    }
    return false;
}

} // namespace app::window
