/*
 * Opens files in tabs that show pictures, videos, raw bytes or a native view, and answers the
 * commands, menus, session restore and close checks of those tabs. A viewer tab lives in two
 * places under one id: the pane holds its path as ViewerContent, and `ostrel.viewers.tabs` holds
 * the view itself, so both have to change together. Bytes are read and hex edits written off the
 * UI thread; the outcome comes back as an app event, and a handler here applies it to the window.
 * By then the pane may have moved on, so handle_bytes_opened first checks that the result is still
 * wanted.
 */
#include "app/window/viewers/viewers.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "app/editor/documents.hpp"
#include "app/operations/opening.hpp"
#include "app/settings/settings_json.hpp"
#include "base/overloaded.hpp"
#include "app/viewers/hex_file.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/core/keyed_open.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/room_parts.hpp"
#include "app/window/core/shared_commands.hpp"
#include "gui/async_context.hpp"
#include "gui/view.hpp"
#include "gui/window.hpp"

namespace app::window {

namespace fs = std::filesystem;

namespace {

using H = commands::CommandHost;

// Null means that the tab shows no viewer, which callers use as their test for a viewer tab. The
// pointer leads into the map, so look it up again by id after anything that may close the tab.
ViewerTab* viewer_of(Ostrel& ostrel, std::uint64_t tab_id)
{
    auto found = ostrel.viewers.tabs.find(tab_id);
    return found == ostrel.viewers.tabs.end() ? nullptr : &found->second;
}

const ViewerTab* viewer_of(const Ostrel& ostrel, std::uint64_t tab_id)
{
    auto found = ostrel.viewers.tabs.find(tab_id);
    return found == ostrel.viewers.tabs.end() ? nullptr : &found->second;
}

// Null in three cases: the active pane has no tab, its tab has no viewer, or the viewer is of
// another kind. Callers need no check of their own before asking for hex.
const gui::Entity<viewers::HexView>* active_hex_view(const Ostrel& ostrel)
{
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    const ViewerTab* viewer = tab ? viewer_of(ostrel, tab->id) : nullptr;
    return viewer ? std::get_if<gui::Entity<viewers::HexView>>(&viewer->view) : nullptr;
}

// The active pane and the id of its active tab, when that tab is a viewer.
std::optional<std::pair<std::size_t, std::uint64_t>> active_viewer(const Ostrel& ostrel)
{
    std::size_t pane = ostrel.panes.layout.active_pane;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    if (!tab || !viewer_of(ostrel, tab->id))
        return std::nullopt;
    return std::pair { pane, tab->id };
}

// Works for whichever view the variant holds, so a new kind of view needs a `focus_handle` method
// before this compiles.
gui::FocusHandle viewer_focus(const ViewerTab& viewer, gui::App& app)
{
    return std::visit([&](const auto& view) { return view.update(app, [](auto& v, auto&) { return v.focus_handle(); }); },
                      viewer.view);
}

// The file a viewer tab of `pane` shows; none when the tab is gone or no viewer.
std::optional<fs::path> viewer_tab_path(const Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id)
{
    // The tab is looked up by its id at the time of use, since its index can change while a menu
    // is open or a file is being read.
    auto index = ostrel.panes.panes[pane].index_of(tab_id);
    if (!index)
        return std::nullopt;
    const auto* content = std::get_if<state::ViewerContent>(&ostrel.panes.panes[pane].tabs[*index].content);
    return content ? std::optional(content->path) : std::nullopt;
}

// How the session keeps a viewer tab: its file, with the byte mode of a hex view.
state::FileTab saved_viewer(const fs::path& path, const ViewerTab& viewer, const gui::App& app)
{
    // Pictures, videos and native views are saved as read-only and without a byte mode. A byte
    // mode is set for hex views alone, and reopen_restored_viewers takes its presence as the sign
    // to read the file as bytes again.
    state::FileTab saved { state::SavedLocation::local_path(path.string()), true, std::nullopt };
    if (const auto* hex = std::get_if<gui::Entity<viewers::HexView>>(&viewer.view)) {
        const viewers::HexViewModel& model = hex->read(app).model();
        saved.readonly = model.read_only();
        saved.byte_mode = model.dump() ? state::ByteMode::Dump : state::ByteMode::Hex;
    }
    return saved;
}

// A new tab with the viewer after the active tab of `pane`, or in place of the viewer of tab
// `replace` while that tab is there; focused, unless it replaces a tab restored from the
// session, which keeps its place.
std::uint64_t add_viewer_tab(Ostrel& ostrel, std::size_t pane, fs::path path, ViewerTab viewer, gui::Window& window,
                             gui::Context<Ostrel>& cx, std::optional<std::uint64_t> replace = std::nullopt)
{
    // The tab is replaced if it is still in this pane and holds a viewer, a preview or a restored
    // placeholder. In other cases, such as a tab closed while the file was being read, the code
    // falls through and adds a new tab, so an editor that uses the id is not overwritten.
    if (replace)
        if (auto index = ostrel.panes.panes[pane].index_of(*replace);
            index
            && (viewer_of(ostrel, *replace)
                || std::holds_alternative<state::PreviewContent>(ostrel.panes.panes[pane].tabs[*index].content)
                || std::holds_alternative<state::SavedContent>(ostrel.panes.panes[pane].tabs[*index].content))) {
            // Focus handle and saved state are taken first, because the next steps move the viewer
            // into the map and the path into the tab.
            gui::FocusHandle focus = viewer_focus(viewer, cx.app());
            state::FileTab saved = saved_viewer(path, viewer, cx.app());
            // The gallery and its folder's watch stay with the tab while it steps through them.
            if (ViewerTab* before = viewer_of(ostrel, *replace))
                viewer.media = std::move(before->media);
            // The tab keeps its id, so the menus and the gallery that go by the id find the new
            // view in place of the old one.
            ostrel.viewers.tabs.insert_or_assign(*replace, std::move(viewer));
            state::PaneTab& tab = ostrel.panes.panes[pane].tabs[*index];
            // Has to be read before the content is overwritten in the next step, which removes the
            // placeholder that tells a restored tab apart.
            bool restored = std::holds_alternative<state::SavedContent>(tab.content);
            tab.content = state::ViewerContent { std::move(path) };
            // A quick view tab keeps the saved state it had, so passing previews do not change
            // what the session stores for it.
            if (!tab.preview_source)
                tab.saved = std::move(saved);
            // Makes opens still running for this pane stale: one that started with stamp 7 finds
            // revision 8 when it returns, and handle_bytes_opened drops it.
            ++ostrel.panes.panes[pane].revision;
            // A quick view shows the file where it stands; the keys stay with the pane it follows.
            if (tab.preview_source || restored) {
                ostrel.redraw_pane(pane, cx);
                return *replace;
            }
            ostrel.select_tab(pane, *index, cx);
            window.focus(focus);
            cx.notify();
            return *replace;
        }
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.saved = saved_viewer(path, viewer, cx.app());
    tab.content = state::ViewerContent { std::move(path) };
    // The opener is the tab that was active before this one, so it is read before the insertion
    // and selection below change the active tab.
    if (const state::PaneTab* active = ostrel.panes.panes[pane].active_tab())
        tab.opener = active->id;
    gui::FocusHandle focus = viewer_focus(viewer, cx.app());
    // The view enters the map before the tab enters the pane, so a lookup during the insertion or
    // selection already finds a viewer for the id.
    ostrel.viewers.tabs.insert_or_assign(tab.id, std::move(viewer));
    // Kept apart because the tab is moved into the pane on the next line, and the caller needs the
    // id.
    std::uint64_t id = tab.id;
    std::size_t index = ostrel.panes.panes[pane].insert_after_active(std::move(tab));
    ostrel.select_tab(pane, index, cx);
    window.focus(focus);
    cx.notify();
    return id;
}

// Opens the file through `open_for_editing` off the UI thread: raw bytes go to the hex view
// (read-only for `view_only`, F3 and View as Hex or Dump; an editor for Edit as Hex when the
// file can be written), text goes on to `text` (the editor), a failure is shown. With
// `settings`, a file without a byte-order mark is tried in the encoding "files.encoding" gives
// it before it counts as bytes.
void open_bytes(Ostrel& ostrel, std::size_t pane, fs::path path, viewers::Presentation requested, bool view_only,
                std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> text, gui::Context<Ostrel>& cx,
                std::optional<std::uint64_t> replace = std::nullopt, bool viewing = true,
                std::shared_ptr<const app::settings::Settings> settings = nullptr, bool keyed = false,
                std::optional<panels::PanelLocation> location = std::nullopt)
{
    // The raised revision is this open's ticket. With two quick opens the first gets 5 and the
    // second 6; when the first result arrives, the pane stands at 6 and the result is dropped,
    // whichever read ends first.
    std::uint64_t stamp = ++ostrel.panes.panes[pane].revision;
    // The tab this opens takes the keys: presses typed meanwhile wait for it.
    if (keyed)
        begin_keyed_open(ostrel, cx);
    // The task and its background job hold this by reference, so the context has to outlive both.
    const archives::FileSystemContext& context = window_archive_context();
    // The task takes copies of what it needs and an event sender, not the Ostrel reference: the
    // window's state is changed later by the event handler, on the UI side.
    cx.spawn([pane, path, requested, view_only, text, stamp, replace, viewing, settings, keyed, &context, location,
                 sender = ostrel.app_event_sender()](gui::WeakEntity<Ostrel>, gui::AsyncApp& async) -> gui::Task<void> {
          auto work = async.background_spawn([path, requested, viewing, settings, &context, location] {
              // Finding the encoding reads workspace settings files: it stays off the UI thread.
              std::optional<std::string> encoding;
              // Without settings, as for F3 and the hex commands, no encoding is looked up and
              // open_for_editing gets an empty one. The same happens when the settings name none
              // for this path.
              if (settings)
                  if (auto configured = editor::configured_file_encoding(path, *settings, std::string(operations::editor_language_for_path(path))))
                      encoding = configured->id();
              // A given location is what gets read; `path` then serves as the name of the file.
              // Without one, the path itself is read as a local file.
              return viewers::open_for_editing(location.value_or(panels::PanelLocation::local(path)), viewing, requested,
                                               context, encoding);
          });
          // A failed read is not handled here. It travels inside `opened`, so that one handler
          // decides both whether the result still matters and whether to report it.
          auto opened = co_await work;
          sender.send(AppEvent { AppEventKind::OpenResult,
              BytesOpened { pane, stamp, path, requested, view_only, replace, keyed, text, std::move(opened) } });
      }).detach();
}

void save_hex(Ostrel& ostrel, const gui::Entity<viewers::HexView>& view, gui::Context<Ostrel>& cx)
{
    gui::Entity<viewers::HexBuffer> buffer = view.read(cx.app()).buffer();
    auto job = buffer.update(cx.app(), [](viewers::HexBuffer& b, gui::Context<viewers::HexBuffer>& c) { return b.begin_save(c); });
    // Without a job from the buffer there is nothing to write, and the status text is left as it
    // was.
    if (!job)
        return;
    ostrel.notices.set_status_text(fmt::format("Saving {}…", job->path.string()));
    // The task holds the buffer entity itself, not the view or the tab. Closing the tab during the
    // write therefore leaves a buffer that can take the result.
    cx.spawn([buffer, job = std::move(*job), sender = ostrel.app_event_sender()](gui::WeakEntity<Ostrel>,
                 gui::AsyncApp& async) -> gui::Task<void> {
          auto work = async.background_spawn([job] { return viewers::save_hex_edits(job.path, *job.state, *job.edits); });
          auto saved = co_await work;
          sender.send(AppEvent { AppEventKind::HexSaveResult, HexSaveResult { buffer, job.path, std::move(saved) } });
      }).detach();
}

} // namespace

// Receives the outcome of both open_bytes and reopen_restored_viewers. It drops stale results,
// reports failures of ordinary opens, and sends bytes to a hex view and text to the caller's
// callback.
void handle_bytes_opened(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // A payload of another type gives null and is ignored, since the event carries a type-erased
    // value.
    auto* result = std::any_cast<BytesOpened>(&payload);
    if (!result)
        return;
    // Once what it shows is decided (a text's own read begins its wait first).
    KeyedOpenEnd ended { ostrel, window, cx, result->keyed };
    if (result->pane >= ostrel.panes.panes.size())
        return;
    const state::Pane& pane = ostrel.panes.panes[result->pane];
    // An ordinary open is wanted while the pane's revision equals its stamp. A restored tab is
    // matched by its id instead: its stamp is 0, and several tabs of one pane come back at the
    // same time, so revisions could not tell them apart.
    bool wanted = result->restoring ? result->replace && pane.index_of(*result->replace) : pane.revision == result->stamp;
    if (!wanted)
        return;
    if (!result->opened) {
        // A restored tab whose file does not open stays as it was restored.
        if (!result->restoring) {
            report_open_failure(ostrel, result->opened.error());
            cx.notify();
        }
        return;
    }
    if (auto* binary = std::get_if<viewers::OpenedBinary>(&*result->opened)) {
        // A dump is a read-only layout, so this flag alone forces read-only below, whatever the
        // file's permissions are.
        bool dump = result->requested == viewers::Presentation::Dump;
        // Only a local file that can be written opens as an editor, and never as a dump.
        bool read_only = result->view_only || dump || !binary->state || ::access(result->path.c_str(), W_OK) != 0;
        // A restored tab is given Auto as its chosen presentation, although it was read as Hex or
        // Dump: that request came from the session and not from the menu.
        open_hex_viewer(ostrel, result->pane, std::move(*binary), result->path, read_only, dump, window, cx,
                        result->replace, result->restoring ? viewers::Presentation::Auto : result->requested);
    } else if (result->text) {
        // Reached when the file turned out to be text. Opens for Hex or Dump pass no callback, and
        // calling an empty std::function would throw, hence the test before it.
        result->text(ostrel, window, cx);
    }
}

void handle_hex_save_result(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto* result = std::any_cast<HexSaveResult>(&payload);
    if (!result)
        return;
    // The buffer outlives a closed tab while its save runs: it still learns what is on disk.
    std::optional<base::Error> error;
    // The error is copied out first, because `finish_save` takes the result by move and the
    // messages below still need it.
    if (!result->saved)
        error = result->saved.error();
    result->buffer.update(window.app(), [&](viewers::HexBuffer& b, gui::Context<viewers::HexBuffer>& c) {
        b.finish_save(std::move(result->saved), c);
    });
    if (error)
        ostrel.show_error("Could Not Save File", *error);
    // Replaces the "Saving…" text in both cases: a failure clears it, since the error has been
    // shown, and a success names the file.
    ostrel.notices.set_status_text(error ? std::string() : fmt::format("Saved {}", result->path.string()));
    ostrel.activate_pane(ostrel.panes.layout.active_pane, cx);
}

namespace {

// Hex and Dump choose a layout through `set_dump`. Edit asks for write access through
// `allow_edits` and makes no layout call.
enum class HexSwitch { Hex, Dump, Edit };

// The hex view of tab `tab_id` changes in place: a read-only view switches between hex cells
// and the dump, or becomes an editor when its file can be written; an editor keeps its mode.
// The session remembers the mode. False when the tab shows no hex view.
bool switch_hex_view(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, HexSwitch to, gui::Window& window,
                     gui::Context<Ostrel>& cx)
{
    ViewerTab* viewer = viewer_of(ostrel, tab_id);
    const auto* hex = viewer ? std::get_if<gui::Entity<viewers::HexView>>(&viewer->view) : nullptr;
    if (!hex)
        return false;
    // Asked before the update begins, so the closure works with a plain flag and need not reach
    // for the view's entity a second time.
    bool writable = hex->read(cx.app()).buffer().read(cx.app()).can_save();
    hex->update(cx.app(), [&](viewers::HexView& view, gui::Context<viewers::HexView>& c) {
        if (to == HexSwitch::Edit) {
            if (writable)
                view.model().allow_edits();
        } else {
            view.model().set_dump(to == HexSwitch::Dump);
        }
        view.request_window(c);
        c.notify();
    });
    if (auto index = ostrel.panes.panes[pane].index_of(tab_id)) {
        state::PaneTab& tab = ostrel.panes.panes[pane].tabs[*index];
        // A quick view keeps its own saved state here too, as it does in add_viewer_tab.
        if (const auto* content = std::get_if<state::ViewerContent>(&tab.content); content && !tab.preview_source)
            tab.saved = saved_viewer(content->path, *viewer, cx.app());
    }
    window.focus(viewer_focus(*viewer, cx.app()));
    // Comes after the tab's saved state was renewed above; written earlier, the session would
    // still hold the old byte mode.
    ostrel.save_window_session_logged();
    cx.notify();
    // True even when Edit found a file that cannot be saved and changed nothing. The result says
    // that the tab shows a hex view, and callers go on to another route on false.
    return true;
}

// The pane's hex tab on `path` that is read-only as asked, when there is one.
std::optional<std::size_t> hex_tab_on(const Ostrel& ostrel, std::size_t pane, const fs::path& path, bool read_only,
                                      const gui::App& app)
{
    // Paths are compared as they are written, without resolving links. That is why edit_local_file
    // makes its path canonical before it asks.
    const auto& tabs = ostrel.panes.panes[pane].tabs;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto* content = std::get_if<state::ViewerContent>(&tabs[i].content);
        const ViewerTab* viewer = content && content->path == path ? viewer_of(ostrel, tabs[i].id) : nullptr;
        const auto* hex = viewer ? std::get_if<gui::Entity<viewers::HexView>>(&viewer->view) : nullptr;
        // The access has to match as well: an Edit request passes over a read-only tab on the same
        // file, and a view request passes over an editor.
        if (hex && hex->read(app).model().read_only() == read_only)
            return i;
    }
    return std::nullopt;
}

// Shows `path` the way `presentation` asks, in a new tab or in place of the viewer of tab
// `replace`: text opens the editor, media what the file holds, anything else its bytes.
void show_presentation(Ostrel& ostrel, std::size_t pane, const fs::path& path, viewers::Presentation presentation,
                       std::optional<std::uint64_t> replace, gui::Window& window, gui::Context<Ostrel>& cx)
{
    using P = viewers::Presentation;
    std::string name = path.filename().string();
    bool media = presentation == P::Media || presentation == P::Auto;
    // A native viewer is asked first, but just for Auto and Extension. With Media, a picture that
    // also has a native viewer goes to the picture viewer.
    auto native = presentation == P::Extension || presentation == P::Auto ? native_viewer_for(ostrel, path) : std::nullopt;
    if (native) {
        open_native_viewer(ostrel, pane, panels::PanelLocation::local(path), std::move(*native), window, cx, replace);
    } else if (media && operations::image_format_for(path)) {
        open_picture_viewer(ostrel, pane, path, window, cx, replace, presentation);
    } else if (media && operations::is_video_path(name)) {
        open_video_viewer(ostrel, pane, path, window, cx, replace, presentation);
    } else if (presentation == P::Text) {
        room_parts().open_editor_file(ostrel, pane, path, true, window, cx);
    } else {
        // Anything left over becomes Hex. For example, Auto on "notes.txt" with no native viewer
        // is neither picture, video nor Text, so it ends here and opens as read-only hex cells.
        P requested = presentation == P::Dump ? P::Dump : P::Hex;
        open_bytes(ostrel, pane, path, requested, true, {}, cx, replace);
    }
    cx.notify();
}

// The presentation the settings remember for files named like `path`; auto when none.
viewers::Presentation preferred_presentation(const Ostrel& ostrel, const fs::path& path)
{
    const auto& remembered = ostrel.settings.settings.viewer_presentations;
    // Lookup and storage both build the key with `presentation_key`; a different key on either
    // side would make remembered choices impossible to find.
    auto found = remembered.find(viewers::presentation_key(path.filename().string()));
    return found == remembered.end() ? viewers::Presentation::Auto : found->second;
}

// A choice of the viewer's menu: remembered for files named like the tab's (auto forgets),
// then the tab shows it. A failed write leaves the settings and the tab as they are.
bool remember_presentation(Ostrel& ostrel, const fs::path& path, viewers::Presentation choice, gui::Window& window,
                           gui::Context<Ostrel>& cx)
{
    std::string key = viewers::presentation_key(path.filename().string());
    // The lambda runs at once and limits the workspace borrow to the write itself. The borrow has
    // ended before `show_error` or `apply_settings` runs, which may want the workspace too.
    auto written = [&] {
        auto workspace = ostrel.workspace.borrow_mut();
        return settings::mutate_profile_settings(workspace->settings(), settings::unix_now(), [&](settings::Settings& s) {
            // Auto is stored as the absence of an entry, matching preferred_presentation, which
            // reads a missing key as Auto.
            if (choice == viewers::Presentation::Auto)
                s.viewer_presentations.erase(key);
            else
                s.viewer_presentations[key] = choice;
        });
    }();
    if (!written) {
        ostrel.show_error("Error", written.error());
        cx.notify();
        return false;
    }
    // The menus read `ostrel.settings` and not the profile that was just written, so the change is
    // applied before the caller redraws or switches the tab.
    ostrel.apply_settings(window);
    return true;
}

void choose_presentation(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, viewers::Presentation choice,
                         gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto path = viewer_tab_path(ostrel, pane, tab_id);
    // The choice is written first, and `&&` stops the switch when that fails, so the tab does not
    // show a presentation that was not remembered.
    if (path && remember_presentation(ostrel, *path, choice, window, cx))
        switch_presentation(ostrel, pane, tab_id, choice, window, cx);
}

} // namespace

void edit_local_file(Ostrel& ostrel, std::size_t pane, fs::path path, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Resolves links and relative parts, so that a file reached by two names finds the one
    // document already open. If that fails, for example because the file is missing, the path
    // stays as given and the open below reports the trouble.
    std::error_code ec;
    if (auto canonical = fs::canonical(path, ec); !ec)
        path = canonical;
    // What is open already is shown as it is, unsaved edits and all.
    if (room_parts().editor_document_at(ostrel, path)) {
        room_parts().open_editor_file(ostrel, pane, path, false, window, cx);
        return;
    }
    // False asks for a hex editor: a read-only hex tab on the same file does not satisfy an edit
    // request.
    if (auto index = hex_tab_on(ostrel, pane, path, false, cx.app())) {
        ostrel.select_tab(pane, *index, cx);
        return;
    }
    // The settings are copied into a shared constant object because the background job reads them
    // while the UI thread may change its own. The last argument marks the open as keyed, so keys
    // typed during the read wait for the new tab.
    open_bytes(ostrel, pane, path, viewers::Presentation::Auto, false,
               [pane, path](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { room_parts().open_editor_file(self, pane, path, false, w, c); },
               cx, std::nullopt, false, std::make_shared<const app::settings::Settings>(ostrel.settings.settings), true);
}

void edit_provider_file(Ostrel& ostrel, std::size_t pane, panels::PanelLocation location,
                        std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> text, gui::Context<Ostrel>& cx)
{
    // Taken before the location is moved in the call below. This path is the display text of the
    // location, used to name the tab, while the reading goes through the location itself.
    fs::path path(location.to_display_string());
    // The null settings mean that no configured encoding is looked up for a provider's file.
    open_bytes(ostrel, pane, std::move(path), viewers::Presentation::Auto, false, std::move(text), cx, std::nullopt, false,
               nullptr, true, std::move(location));
}

// Lets code outside this file put a finished view into a tab under the same rules for replacing,
// saving and focus as the viewers built here.
std::uint64_t open_viewer_entity(Ostrel& ostrel, std::size_t pane, fs::path path, ViewerTab viewer, gui::Window& window,
                                 gui::Context<Ostrel>& cx, std::optional<std::uint64_t> replace)
{
    return add_viewer_tab(ostrel, pane, std::move(path), std::move(viewer), window, cx, replace);
}

void open_picture_viewer(Ostrel& ostrel, std::size_t pane, fs::path path, gui::Window& window, gui::Context<Ostrel>& cx,
                         std::optional<std::uint64_t> replace, viewers::Presentation chosen)
{
    auto view = cx.app().new_entity<viewers::PictureView>(
        [&](gui::Context<viewers::PictureView>& c) { return viewers::PictureView(path, std::nullopt, true, c); });
    // The inner call runs first and returns the id in use, either `replace` or a new one, so the
    // gallery is refreshed for a tab that is already in the map.
    refresh_media_gallery(ostrel, add_viewer_tab(ostrel, pane, path, ViewerTab { std::move(view), chosen }, window, cx, replace), cx);
}

void open_video_viewer(Ostrel& ostrel, std::size_t pane, fs::path path, gui::Window& window, gui::Context<Ostrel>& cx,
                       std::optional<std::uint64_t> replace, viewers::Presentation chosen)
{
    auto view = cx.app().new_entity<viewers::VideoView>([&](gui::Context<viewers::VideoView>& c) { return viewers::VideoView(path, c); });
    // Like a picture, a video gets its neighbours once its tab exists, so that stepping can pass
    // from one kind to the other.
    refresh_media_gallery(ostrel, add_viewer_tab(ostrel, pane, path, ViewerTab { std::move(view), chosen }, window, cx, replace), cx);
}

void open_hex_viewer(Ostrel& ostrel, std::size_t pane, viewers::OpenedBinary opened, fs::path path, bool read_only, bool dump,
                     gui::Window& window, gui::Context<Ostrel>& cx, std::optional<std::uint64_t> replace, viewers::Presentation chosen)
{
    // Only a file that can be written keeps what a save needs: its read-only view then offers
    // Edit as Hex.
    if (opened.state && ::access(path.c_str(), W_OK) != 0)
        opened.state.reset();
    // Bytes and edits live in a buffer entity apart from the view. A running save can therefore
    // hold the buffer alone, and switching between hex cells and dump leaves the edits where they
    // are.
    auto buffer = cx.app().new_entity<viewers::HexBuffer>([&](gui::Context<viewers::HexBuffer>&) {
        return viewers::HexBuffer(std::move(opened.source), std::move(opened.state), path);
    });
    auto view = cx.app().new_entity<viewers::HexView>(
        [&](gui::Context<viewers::HexView>& c) { return viewers::HexView(buffer, read_only, dump, c); });
    add_viewer_tab(ostrel, pane, path, ViewerTab { std::move(view), chosen }, window, cx, replace);
}

void switch_presentation(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, viewers::Presentation presentation,
                         gui::Window& window, gui::Context<Ostrel>& cx)
{
    auto shown = viewer_tab_path(ostrel, pane, tab_id);
    if (!shown)
        return;
    // A copy, because the tab's content, and with it the original path, may be replaced further
    // down.
    fs::path path = *shown;
    // Closed here since a hex view that switches in place keeps its ViewerTab, and its menu would
    // otherwise stay open after the choice.
    if (ViewerTab* viewer = viewer_of(ostrel, tab_id))
        viewer->menu_open = false;
    // Hex cells and the dump are two layouts of the same view (its edits stay with it).
    if (presentation == viewers::Presentation::Hex || presentation == viewers::Presentation::Dump)
        if (switch_hex_view(ostrel, pane, tab_id, presentation == viewers::Presentation::Dump ? HexSwitch::Dump : HexSwitch::Hex,
                            window, cx))
            return;
    // Also reached for Hex or Dump when the tab shows a picture, a video or a native view:
    // switch_hex_view returned false, so the bytes are read and a hex view takes over the tab with
    // this id.
    show_presentation(ostrel, pane, path, presentation, tab_id, window, cx);
}

// Gives the placeholder tabs of a restored session their viewers back, each under its old tab id.
// A tab that matches no case, or whose file does not open as bytes, keeps its placeholder.
void reopen_restored_viewers(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    for (std::size_t pane = 0; pane < 2; ++pane) {
        // Ids and saved files are gathered first, because opening a viewer changes the tabs of the
        // pane while a loop over them would still be running.
        std::vector<std::pair<std::uint64_t, state::FileTab>> restored;
        for (const state::PaneTab& tab : ostrel.panes.panes[pane].tabs)
            if (const auto* file = std::get_if<state::FileTab>(&tab.saved); file && std::holds_alternative<state::SavedContent>(tab.content))
                restored.emplace_back(tab.id, *file);
        for (auto& [id, file] : restored) {
            const auto* local = std::get_if<state::SavedLocation::Local>(&file.path.value);
            if (!local) {
                // A member of an archive that a native viewer registers shows in it again.
                if (auto member = panels::from_saved_top(file.path); member && member->as_archive())
                    if (auto native = native_viewer_for_member(ostrel, *member))
                        open_native_viewer(ostrel, pane, std::move(*member), std::move(*native), window, cx, id);
                continue;
            }
            fs::path path(local->path);
            // A stored byte mode goes before any test of the name, so a picture that was last
            // shown as hex comes back as hex.
            if (file.byte_mode) {
                bool dump = *file.byte_mode == state::ByteMode::Dump;
                bool read_only = file.readonly;
                const archives::FileSystemContext& context = window_archive_context();
                viewers::Presentation requested = dump ? viewers::Presentation::Dump : viewers::Presentation::Hex;
                // Does not use open_bytes, which raises the pane's revision for each open. With
                // three hex tabs in a pane the stamps would be 1, 2 and 3, and the first two
                // results would be dropped as stale.
                cx.spawn([pane, id, path, requested, read_only, &context, sender = ostrel.app_event_sender()](
                             gui::WeakEntity<Ostrel>, gui::AsyncApp& async) -> gui::Task<void> {
                      auto work = async.background_spawn([path, requested, &context] {
                          return viewers::open_for_editing(panels::PanelLocation::local(path), true, requested, context);
                      });
                      auto opened = co_await work;
                      // Stamp 0 goes unused here, as the last field marks the result as restoring
                      // and the id decides. It is not keyed and has no text callback, so a file
                      // that now reads as text leaves its tab as it is.
                      sender.send(AppEvent { AppEventKind::OpenResult,
                          BytesOpened { pane, 0, path, requested, read_only, id, false, {}, std::move(opened), true } });
                  }).detach();
                continue;
            }
            // A native viewer's file, a picture or a video shows so again unless files like it are remembered as text.
            std::string name = path.filename().string();
            if (preferred_presentation(ostrel, path) == viewers::Presentation::Text)
                continue;
            // Same order as for F3: native viewer, picture, video. A file that fits none of them
            // is left alone, so its tab stays a placeholder.
            if (auto native = native_viewer_for(ostrel, path))
                open_native_viewer(ostrel, pane, panels::PanelLocation::local(path), std::move(*native), window, cx, id);
            else if (operations::image_format_for(path))
                open_picture_viewer(ostrel, pane, path, window, cx, id, viewers::Presentation::Auto);
            else if (operations::is_video_path(name))
                open_video_viewer(ostrel, pane, path, window, cx, id, viewers::Presentation::Auto);
        }
    }
}

// Registers the viewer commands. Each handler looks at the active pane when it runs and returns
// false if the command is not meant for a viewer or a file it can open, which leaves the key to
// its other route.
void fill_viewer_entry_points(commands::EntryPoints& entries)
{
    // F3: a picture opens in the media viewer; any other local file is asked whether it is
    // text (the editor's route) or bytes (the hex view).
    entries.set("view", chain_command(entries, "view", [](H& h) {
        HostWindow host = host_window(h);
        // A member of an archive that a native viewer registers opens in that viewer; other
        // members keep their own route.
        if (auto member = cursor_archive_member(host.ostrel, host.ostrel.panes.layout.active_pane))
            if (auto native = native_viewer_for_member(host.ostrel, *member)) {
                open_native_viewer(host.ostrel, host.ostrel.panes.layout.active_pane, std::move(*member), std::move(*native), host.window,
                                   host.cx, std::nullopt);
                return true;
            }
        auto path = cursor_local_file(host.ostrel, host.ostrel.panes.layout.active_pane);
        if (!path)
            return false;
        std::size_t pane = host.ostrel.panes.layout.active_pane;
        // Auto means that nothing is remembered, so the tests below decide. Archive is left out
        // because show_presentation has no case for it and would end in hex cells; the file goes
        // on to the archive test further down instead.
        if (auto remembered = preferred_presentation(host.ostrel, *path); remembered != viewers::Presentation::Auto
            && remembered != viewers::Presentation::Archive) {
            show_presentation(host.ostrel, pane, *path, remembered, std::nullopt, host.window, host.cx);
            return true;
        }
        // From here the kind is judged without opening the file as bytes, so a picture or video
        // goes straight to its viewer; the read in the background comes last.
        if (auto native = native_viewer_for(host.ostrel, *path)) {
            open_native_viewer(host.ostrel, pane, panels::PanelLocation::local(*path), std::move(*native), host.window, host.cx, std::nullopt);
            return true;
        }
        if (operations::image_format_for(*path)) {
            open_picture_viewer(host.ostrel, pane, *path, host.window, host.cx, std::nullopt, viewers::Presentation::Auto);
            return true;
        }
        if (operations::is_video_path(path->filename().string())) {
            open_video_viewer(host.ostrel, pane, *path, host.window, host.cx, std::nullopt, viewers::Presentation::Auto);
            return true;
        }
        // Returns false before anything is opened, so that other built-in media and archives go to
        // the route that handles them and are not shown as bytes.
        if (operations::builtin_media_name(path->filename().string()) || archives::backend_for_file_name(path->filename().string()))
            return false;
        fs::path text_path = *path;
        // View-only, and with no settings, so no configured encoding is asked for. The callback
        // runs after the read has ended, which is why it carries its own copies of pane and path.
        open_bytes(host.ostrel, pane, *path, viewers::Presentation::Auto, true,
                   [pane, text_path](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                       room_parts().open_editor_file(self, pane, text_path, true, w, c);
                   },
                   host.cx);
        return true;
    }));
    // View as Hex, View as Dump and Edit as Hex: a hex view switches itself; from a listing
    // the file opens read-only (or as an editor for Edit as Hex), or the pane's hex tab on it
    // that is read-only as asked is selected and switched.
    for (auto [id, to] : { std::pair { "view-hex", HexSwitch::Hex }, std::pair { "view-dump", HexSwitch::Dump },
                           std::pair { "edit-hex", HexSwitch::Edit } })
        entries.set(id, chain_command(entries, id, [to](H& h) {
            HostWindow host = host_window(h);
            std::size_t pane = host.ostrel.panes.layout.active_pane;
            // Edit as Hex has no presentation of its own; it is requested as Hex and told apart by
            // `view_only` further down.
            auto presentation = to == HexSwitch::Dump ? viewers::Presentation::Dump : viewers::Presentation::Hex;
            if (const state::PaneTab* tab = host.ostrel.panes.panes[pane].active_tab(); tab && viewer_of(host.ostrel, tab->id)) {
                // Hex or Dump on a picture, video or native view replaces that view. Edit does
                // not: on such a tab it changes nothing, yet the command still counts as handled.
                if (!switch_hex_view(host.ostrel, pane, tab->id, to, host.window, host.cx) && to != HexSwitch::Edit)
                    switch_presentation(host.ostrel, pane, tab->id, presentation, host.window, host.cx);
                return true;
            }
            auto path = cursor_local_file(host.ostrel, pane);
            if (!path)
                return false;
            // One flag serves twice: it selects which open hex tab fits, and it decides how the
            // file opens when there is none. View as Dump on a file already open read-only in hex
            // cells thus reuses that tab.
            bool view_only = to != HexSwitch::Edit;
            if (auto index = hex_tab_on(host.ostrel, pane, *path, view_only, host.cx.app())) {
                // The id is taken before the selection, so the switch that follows does not depend
                // on the tab keeping its index.
                std::uint64_t tab_id = host.ostrel.panes.panes[pane].tabs[*index].id;
                host.ostrel.select_tab(pane, *index, host.cx);
                switch_hex_view(host.ostrel, pane, tab_id, to, host.window, host.cx);
                return true;
            }
            open_bytes(host.ostrel, pane, *path, presentation, view_only, {}, host.cx);
            return true;
        }));
    // The presentation commands of the viewer's menu.
    for (auto [id, presentation] : { std::pair { "as-auto", viewers::Presentation::Auto }, std::pair { "as-text", viewers::Presentation::Text },
                                     std::pair { "as-hex", viewers::Presentation::Hex }, std::pair { "as-dump", viewers::Presentation::Dump },
                                     std::pair { "as-media", viewers::Presentation::Media } })
        entries.set(id, chain_command(entries, id, [presentation](H& h) {
            HostWindow host = host_window(h);
            auto viewer = active_viewer(host.ostrel);
            if (viewer)
                choose_presentation(host.ostrel, viewer->first, viewer->second, presentation, host.window, host.cx);
            // Handled whenever a viewer was active, even if the choice could not be written; in
            // that case the user has been shown the error.
            return viewer.has_value();
        }));
    entries.set("presentation", chain_command(entries, "presentation", [](H& h) {
        HostWindow host = host_window(h);
        const state::PaneTab* tab = host.ostrel.panes.panes[host.ostrel.panes.layout.active_pane].active_tab();
        ViewerTab* viewer = tab ? viewer_of(host.ostrel, tab->id) : nullptr;
        if (!viewer)
            return false;
        viewer->menu_open = !viewer->menu_open;
        host.cx.notify();
        return true;
    }));
    // The media viewer's own commands, for the picture or video it shows.
    for (const char* id : { "zoom-in", "zoom-out", "zoom-fit", "zoom-actual", "media-refresh", "media-play-pause" })
        entries.set(id, chain_command(entries, id, [id](H& h) {
            HostWindow host = host_window(h);
            const state::PaneTab* tab = host.ostrel.panes.panes[host.ostrel.panes.layout.active_pane].active_tab();
            const ViewerTab* viewer = tab ? viewer_of(host.ostrel, tab->id) : nullptr;
            if (!viewer)
                return false;
            // The two exact overloads win over the generic one for hex and native views, which
            // have no media actions here. A further view type would land in the generic branch and
            // need an `action` method.
            return std::visit(base::Overloaded {
                                  [](const gui::Entity<viewers::HexView>&) { return false; },
                                  [](const gui::Entity<viewers::NativeView>&) { return false; },
                                  [&](const auto& view) {
                                      // The captured id is a pointer to a string literal, so it
                                      // stays valid for as long as the command is registered.
                                      bool handled = view.update(host.cx.app(), [&](auto& v, auto& c) { return v.action(id, c); });
                                      // Refresh reads the list of neighbours again besides the
                                      // shown file, and it counts as handled even when the view
                                      // itself had nothing to do.
                                      if (std::string_view(id) == "media-refresh")
                                          refresh_media_gallery(host.ostrel, tab->id, host.cx);
                                      return handled || std::string_view(id) == "media-refresh";
                                  } },
                              viewer->view);
        }));
    // ← and → step through the pictures and videos beside the shown one.
    for (auto [id, delta] : { std::pair { "imageViewer.navigatePrev", -1 }, std::pair { "imageViewer.navigateNext", +1 } })
        entries.set(id, chain_command(entries, id, [delta](H& h) {
            HostWindow host = host_window(h);
            auto viewer = active_viewer(host.ostrel);
            // The step is -1 or +1, the same values that describe_active_viewer uses to tell
            // whether there is a neighbour on that side.
            if (viewer)
                navigate_media(host.ostrel, viewer->first, viewer->second, delta, host.window, host.cx);
            return viewer.has_value();
        }));
    // F2 and Ctrl+S on a hex editor write its edits into the file.
    for (const char* id : { "save", "rename" })
        entries.set(id, chain_command(entries, id, [](H& h) {
            HostWindow host = host_window(h);
            const auto* view = active_hex_view(host.ostrel);
            // False leaves both keys to their usual meaning unless a hex view is in front. A
            // read-only hex view still takes them; whether there is anything to write is up to
            // `begin_save`.
            if (!view)
                return false;
            save_hex(host.ostrel, *view, host.cx);
            return true;
        }));
}

// Builds the view with its menu below, or returns nothing for a tab without a viewer. Drawing has
// side effects too: it passes focus on to the viewer, tells each video whether it is on screen,
// and brings the trusted folders up to date.
std::optional<gui::AnyElement> render_viewer_tab(Ostrel& ostrel, std::size_t pane, const state::PaneTab& tab,
                                                 gui::Window& window, gui::Context<Ostrel>& cx)
{
    ViewerTab* viewer = viewer_of(ostrel, tab.id);
    if (!viewer)
        return std::nullopt;
    // A focus given to the pane moves on to its viewer.
    if (pane == ostrel.panes.layout.active_pane && ostrel.commands.pane_focus[pane]
        && (window.input().is_focused(*ostrel.commands.pane_focus[pane]) || ostrel.keys_to_active_pane)) {
        // A request that is used once: it is cleared before the focus moves, so the next drawing
        // does not take the keys back from wherever the user has gone.
        ostrel.keys_to_active_pane = false;
        window.focus(viewer_focus(*viewer, cx.app()));
    }
    // A video plays while its tab is on screen and pauses behind another tab.
    for (auto& [id, other] : ostrel.viewers.tabs)
        if (auto* video = std::get_if<gui::Entity<viewers::VideoView>>(&other.view)) {
            // Both panes count, not just the one being drawn. If the panes show video tabs 4 and 7
            // while tab 9 is behind them, 4 and 7 are active and 9 is paused.
            bool shown = false;
            for (const state::Pane& p : ostrel.panes.panes)
                shown = shown || (p.active_tab() && p.active_tab()->id == id);
            video->update(cx.app(), [&](viewers::VideoView& v, auto&) { v.set_active(shown); });
        }
    gui::AnyView view = std::visit([](const auto& v) { return gui::AnyView(v); }, viewer->view);
    viewers::ViewerMenu menu;
    // std::get throws when the content is of another type, so this relies on a tab with an entry
    // in the viewer map holding ViewerContent. add_viewer_tab sets both.
    menu.file_name = std::get<state::ViewerContent>(tab.content).path.filename().string();
    menu.video = operations::is_video_path(menu.file_name);
    menu.media_can_show = operations::image_format_for(menu.file_name) || menu.video;
    // What is on screen comes from the view, while `chosen` below comes from the settings. They
    // can differ: a picture opened with nothing remembered has Media shown and Auto chosen.
    menu.shown = std::visit(base::Overloaded {
                                [&](const gui::Entity<viewers::HexView>& hex) {
                                    return hex.read(cx.app()).model().dump() ? viewers::Presentation::Dump : viewers::Presentation::Hex;
                                },
                                [](const gui::Entity<viewers::NativeView>&) { return viewers::Presentation::Extension; },
                                [](const auto&) { return viewers::Presentation::Media; } },
                            viewer->view);
    menu.chosen = preferred_presentation(ostrel, std::get<state::ViewerContent>(tab.content).path);
    if (auto native = native_viewer_for(ostrel, std::get<state::ViewerContent>(tab.content).path))
        menu.extension_label = native->label;
    // Native views ask whether a file lies in a trusted folder as the settings have it now.
    if (ostrel.viewers.native->trusted_folders != ostrel.settings.settings.trusted_folders)
        ostrel.viewers.native->trusted_folders = ostrel.settings.settings.trusted_folders;
    std::uint64_t id = tab.id;
    // The closures outlive this drawing, so they keep a weak handle and the tab id, not the viewer
    // pointer. On a click they look the tab up again, and do nothing if the window or the tab has
    // gone.
    auto weak = cx.weak_entity();
    auto toggle = [weak, id](gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                if (ViewerTab* v = viewer_of(self, id)) {
                    v->menu_open = !v->menu_open;
                    c.notify();
                }
            });
    };
    auto choose = [weak, id, pane](viewers::Presentation p, gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { choose_presentation(self, pane, id, p, w, c); });
    };
    gui::Div shown = gui::div().flex_1().min_h(gui::px(0)).relative().group("media-surface").child(gui::child_element(view));
    if (auto gallery = render_media_gallery(ostrel, pane, tab.id, cx))
        shown.child(std::move(*gallery));
    return gui::AnyElement(gui::div().flex_1().min_h(gui::px(0)).size_full().flex_col()
                               .child(gui::AnyElement(std::move(shown)))
                               .child(viewers::render_viewer_menu(menu, pane, viewer->menu_open, toggle, choose)));
}

// Gives an editor tab the same menu. Such a tab has no ViewerTab to hold the open state, so the
// ids of tabs with an open menu are kept in a set.
gui::AnyElement render_text_viewer_menu(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, const fs::path& path,
                                        gui::Window&, gui::Context<Ostrel>& cx)
{
    viewers::ViewerMenu menu;
    menu.file_name = path.filename().string();
    menu.video = operations::is_video_path(menu.file_name);
    menu.media_can_show = operations::image_format_for(menu.file_name) || menu.video;
    menu.shown = viewers::Presentation::Text;
    menu.chosen = preferred_presentation(ostrel, path);
    if (auto native = native_viewer_for(ostrel, path))
        menu.extension_label = native->label;
    auto weak = cx.weak_entity();
    auto toggle = [weak, tab_id](gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                auto& open = self.viewers.text_menus_open;
                // The erase doubles as the test: it returns 0 when the menu was closed, and the id
                // is then inserted; it returns 1 when the menu was open, and the removal has
                // closed it.
                if (!open.erase(tab_id))
                    open.insert(tab_id);
                c.notify();
            });
    };
    // The path is copied into the closure because viewer_tab_path finds nothing for an editor tab.
    auto choose = [weak, tab_id, pane, path](viewers::Presentation p, gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                self.viewers.text_menus_open.erase(tab_id);
                // Choosing Text is remembered and changes nothing on screen, as the editor shows
                // the text already. Other choices open a new tab, and the editor with its possible
                // edits stays.
                if (remember_presentation(self, path, p, w, c) && p != viewers::Presentation::Text)
                    show_presentation(self, pane, path, p, std::nullopt, w, c);
                c.notify();
            });
    };
    return viewers::render_viewer_menu(menu, pane, ostrel.viewers.text_menus_open.contains(tab_id), toggle, choose);
}

// Hex view is also the answer for a tab without a viewer, so the result has meaning just for tabs
// already known to be viewer tabs.
commands::TabKind viewer_tab_kind(const Ostrel& ostrel, const state::PaneTab& tab)
{
    const ViewerTab* viewer = viewer_of(ostrel, tab.id);
    if (viewer && std::holds_alternative<gui::Entity<viewers::NativeView>>(viewer->view))
        return commands::TabKind::CustomView;
    if (viewer && !std::holds_alternative<gui::Entity<viewers::HexView>>(viewer->view))
        return commands::TabKind::MediaViewer;
    return commands::TabKind::HexView;
}

// True when the keys go to a viewer that neither pane has in front, for example one whose tab was
// left for another tab of the same pane.
bool hidden_viewer_has_focus(const Ostrel& ostrel, gui::Window& window, gui::App& app)
{
    for (const auto& [id, viewer] : ostrel.viewers.tabs) {
        if (!window.input().is_focused(viewer_focus(viewer, app)))
            continue;
        for (const state::Pane& pane : ostrel.panes.panes)
            if (const state::PaneTab* shown = pane.active_tab(); shown && shown->id == id)
                return false;
        // The focused viewer was found and matched no pane's active tab, so the remaining viewers
        // need no look.
        return true;
    }
    return false;
}

void describe_viewer_tab_save(const Ostrel& ostrel, const state::PaneTab& tab, operations::TabSaveInfo& info,
                              const gui::App& app)
{
    const ViewerTab* viewer = viewer_of(ostrel, tab.id);
    const auto* hex = viewer ? std::get_if<gui::Entity<viewers::HexView>>(&viewer->view) : nullptr;
    // Other viewers have nothing to save, so `info` stays as the caller filled it.
    if (!hex)
        return;
    const viewers::HexView& view = hex->read(app);
    const viewers::HexBuffer& buffer = view.buffer().read(app);
    info.kind = operations::TabKind::HexView;
    // The content is identified by the buffer and not by the tab or the view, since the buffer is
    // what holds the edits.
    info.content = view.buffer().id().as_u64();
    info.hex_editable = !view.model().read_only();
    const auto* content = std::get_if<state::ViewerContent>(&tab.content);
    // A non-empty overlay means edits that are not yet in the file. Together with `saving` it
    // tells unsaved work from work that is being written.
    info.save = operations::TabSaveInfo::SaveState { content ? panels::PanelLocation::local(content->path).to_display_string() : std::string(), buffer.saving(),
                                                     !buffer.overlay()->empty() };
}

// Compares against the resolved path of each hex tab, so the caller has to pass a canonical path;
// a link to the same file would not match.
bool hex_edits_pending(const Ostrel& ostrel, const fs::path& canonical_path, const gui::App& app)
{
    for (const state::Pane& pane : ostrel.panes.panes)
        for (const state::PaneTab& tab : pane.tabs) {
            const auto* content = std::get_if<state::ViewerContent>(&tab.content);
            const ViewerTab* viewer = content ? viewer_of(ostrel, tab.id) : nullptr;
            const auto* hex = viewer ? std::get_if<gui::Entity<viewers::HexView>>(&viewer->view) : nullptr;
            if (!hex)
                continue;
            std::error_code ec;
            fs::path shown = fs::canonical(content->path, ec);
            // A tab whose path no longer resolves cannot be compared with the canonical path and
            // is passed over.
            if (ec || shown != canonical_path)
                continue;
            const viewers::HexBuffer& buffer = hex->read(app).buffer().read(app);
            // A running save counts as pending as well, because the bytes on disk may still be
            // about to change.
            if (buffer.saving() || !buffer.overlay()->empty())
                return true;
        }
    return false;
}

void describe_viewers_for_close(const Ostrel& ostrel, commands::CloseFacts& facts, const gui::App& app)
{
    for (const auto& [id, viewer] : ostrel.viewers.tabs)
        if (const auto* hex = std::get_if<gui::Entity<viewers::HexView>>(&viewer.view)) {
            const viewers::HexView& view = hex->read(app);
            const viewers::HexBuffer& buffer = view.buffer().read(app);
            // The facts are joined with what is already there, so a true value set by the editors
            // before this call is not lost.
            facts.save_in_flight = facts.save_in_flight || buffer.saving();
            // Read-only views are left out here but not from the running save above: they take no
            // edits, while a write in progress matters whatever the view allows.
            if (!view.model().read_only())
                facts.other_unsaved_changes = facts.other_unsaved_changes || !buffer.overlay()->empty();
        }
}

// Fills in what the active tab's viewer adds to the command state. `pane_focus` has to be set
// before the call, since two of the hex fields are computed from it; without a viewer the snapshot
// is left as it came.
void describe_active_viewer(const Ostrel& ostrel, commands::CommandStateSnapshot& snapshot, const gui::App& app)
{
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    if (const ViewerTab* viewer = tab ? viewer_of(ostrel, tab->id) : nullptr)
    {
        // A video that failed to load offers no play or pause.
        const auto* video = std::get_if<gui::Entity<viewers::VideoView>>(&viewer->view);
        snapshot.media_playable = video && video->read(app).playable();
        bool media = std::holds_alternative<gui::Entity<viewers::PictureView>>(viewer->view)
            || std::holds_alternative<gui::Entity<viewers::VideoView>>(viewer->view);
        // The test for a picture or video is needed because add_viewer_tab hands the gallery on
        // when a view is replaced. A picture switched to hex can still have neighbours, but must
        // not offer to step to them.
        snapshot.media_has_previous = media && viewer->media.gallery.neighbour(-1).has_value();
        snapshot.media_has_next = media && viewer->media.gallery.neighbour(+1).has_value();
    }
    const auto* view = active_hex_view(ostrel);
    if (!view)
        return;
    const viewers::HexView& hex = view->read(app);
    const viewers::HexBuffer& buffer = hex.buffer().read(app);
    snapshot.hex_view_ready = true;
    snapshot.save_running = snapshot.save_running || buffer.saving();
    // An editor with one changed byte can be saved. While that save runs the answer is false, so a
    // second one is not offered, and it is false again once no edits are left.
    snapshot.active_tab_savable = !hex.model().read_only() && buffer.can_save() && !buffer.saving() && !buffer.overlay()->empty();
    snapshot.hex_view_read_only = snapshot.pane_focus && hex.model().read_only();
    // Speaks of the file and not of the view: a read-only view of a writable file has this set and
    // `accepts_edits` unset, which is the state from which Edit as Hex can turn it into an editor.
    snapshot.hex_view_writable = buffer.can_save();
    snapshot.accepts_edits = snapshot.pane_focus && !hex.model().read_only() && buffer.can_save();
}

} // namespace app::window
