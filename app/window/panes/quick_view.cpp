/*
 * Keeps preview tabs pointed at the file under the other pane's cursor. sync_preview_tabs compares
 * the cursor's target path with the one recorded in quick_view.shown, and on a change retarget
 * sets the old editor or viewer aside in quick_view.retained and opens the new file under the same
 * tab id. expire_retained_previews later ends that hold, and until then retained_preview gives out
 * the old content. Both maps are keyed by the preview tab's id, while the content set aside gets a
 * second id under which its viewer is registered.
 */
#include "app/window/panes/quick_view.hpp"

#include "app/archives/opened.hpp"
#include "app/operations/opening.hpp"
#include "app/viewers/picture_view.hpp"
#include "app/viewers/video_view.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/viewers/viewers.hpp"
#include "gui/elements/div.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace fs = std::filesystem;

namespace {

using H = commands::CommandHost;

} // namespace

namespace {

// What a preview tab shows for the cursor: a local file, or a member of an archive (named by
// its display path), or a file of another kind of folder, which only says why it does not show.
struct PreviewTarget {
    // For a file that is not local this is only the display string. It is still always set,
    // because sync_preview_tabs compares it to tell whether the cursor moved to another file.
    fs::path path;
    // Set only for an archive member that the editor can show, and then `problem` is empty.
    std::optional<panels::PanelLocation> member {};
    // When set, retarget leaves the tab on this message and opens nothing.
    std::optional<std::string> problem {};
};

// Empty when cursor_file_entry finds no file for the pane. Otherwise the result has a path, plus a
// member or a problem if the file is not local.
std::optional<PreviewTarget> cursor_preview_target(Ostrel& ostrel, std::size_t pane)
{
    const panels::FolderEntry* file = cursor_file_entry(ostrel, pane);
    if (!file)
        return std::nullopt;
    const panels::FolderEntry& entry = *file;
    // Neither member nor problem is set here, so retarget chooses the viewer by file name.
    if (const auto* local = entry.location.as_local())
        return PreviewTarget { local->path };
    PreviewTarget target { fs::path(entry.location.to_display_string()) };
    if (entry.location.as_archive()) {
        // Text reads from the archive as F3 reads it; pictures, videos and nested archives
        // would have to be unpacked first.
        if (operations::image_format_for(entry.name) || operations::builtin_media_name(entry.name) || archives::backend_for_file_name(entry.name))
            target.problem = "Pictures, videos and archives inside an archive are not previewed. Copy this one out with F5 to view it.";
        else
            target.member = entry.location;
    } else {
        // Each step of the cursor would download a file.
        target.problem = "Files of this folder are not previewed. Press F3 to view this one.";
    }
    return target;
}

// The viewer is looked up under the retained id, not the preview tab's. Callers move the entry out
// of the map first, so `retained` is their own copy and outlives the erased entry.
void release_retained(Ostrel& ostrel, const RetainedPreview& retained)
{
    ostrel.viewers.tabs.erase(retained.shown.id);
    release_closed_editor(ostrel, retained.shown);
}

// The preview tab gives up what it showed and opens `target` in its place; its editor or
// viewer stays on screen a little longer, unless an earlier one still does.
void retarget(Ostrel& ostrel, std::size_t pane, std::size_t index, std::optional<PreviewTarget> target, gui::Window& window,
              gui::Context<Ostrel>& cx)
{
    state::PaneTab& tab = ostrel.panes.panes[pane].tabs[index];
    const std::uint64_t id = tab.id;
    const gui::Instant now = cx.app().now();
    bool held = false;
    // A hold that has not run out keeps its first deadline. Stepping from A to B at 0 ms holds A
    // until 100 ms; stepping on to C at 60 ms releases B at once, and A still goes at 100 ms.
    if (auto kept = ostrel.quick_view.retained.find(id); kept != ostrel.quick_view.retained.end()) {
        held = true;
        if (kept->second.until <= now) {
            RetainedPreview old = std::move(kept->second);
            ostrel.quick_view.retained.erase(kept);
            release_retained(ostrel, old);
        }
    }
    // A tab that still shows only a message has no editor or viewer worth holding.
    bool retainable = std::holds_alternative<state::EditorContent>(tab.content) || std::holds_alternative<state::ViewerContent>(tab.content);
    // Copied before the content is overwritten, since both branches below need the old editor or
    // viewer to hold or release it.
    state::PaneTab gone = tab;
    // Without a target both fields stay empty, which render_preview_tab shows as the prompt to
    // select a file.
    tab.content = state::PreviewContent { target ? std::optional(target->path) : std::nullopt, target ? target->problem : std::nullopt };
    tab.saved = state::ProcessesTab {}; // not saved until a file shows
    if (!held && retainable) {
        RetainedPreview retained { std::move(gone), now + retained_preview_time };
        retained.shown.id = ostrel.panes.take_tab_id();
        // Moves the viewer to the retained id, which leaves the slot under `id` free for the
        // viewer opened below.
        if (auto viewer = ostrel.viewers.tabs.find(id); viewer != ostrel.viewers.tabs.end()) {
            ostrel.viewers.tabs.insert_or_assign(retained.shown.id, std::move(viewer->second));
            ostrel.viewers.tabs.erase(viewer);
        }
        ostrel.quick_view.retained.insert_or_assign(id, std::move(retained));
    } else {
        // Nothing was moved to another id in this branch, so the old viewer is still under the
        // tab's own id.
        ostrel.viewers.tabs.erase(id);
        release_closed_editor(ostrel, gone);
    }
    // Done before the early return, so that an empty target or a problem message is drawn too.
    ++ostrel.panes.panes[pane].revision;
    ostrel.redraw_pane(pane, cx);
    if (!target || target->problem)
        return;
    // The id goes along with this and each open call below, so the file is tied to this preview
    // tab and not to a new one.
    if (target->member) {
        open_archive_member_preview(ostrel, pane, std::move(*target->member), id, window, cx);
        return;
    }
    const fs::path& file = target->path;
    const std::string name = file.filename().string();
    // Pictures are tested first, so a name that both tests accept opens as a picture. What neither
    // accepts goes to the editor.
    if (operations::image_format_for(file))
        open_picture_viewer(ostrel, pane, file, window, cx, id, viewers::Presentation::Auto);
    else if (operations::builtin_media_name(name))
        open_video_viewer(ostrel, pane, file, window, cx, id, viewers::Presentation::Auto);
    else
        open_editor_preview(ostrel, pane, file, id, window, cx);
}

// Reuses or creates a preview tab in the other pane, ties it to the active tab, and leaves opening
// the file to sync_preview_tabs.
void quick_view(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const std::size_t active = ostrel.panes.layout.active_pane;
    const state::PaneTab* source = ostrel.panes.panes[active].active_tab();
    if (!source)
        return;
    const std::uint64_t source_id = source->id;
    state::Pane& other = ostrel.panes.panes[1 - active];
    std::optional<std::size_t> index;
    // Stops at the first preview tab that follows some source. A preview tab without a source is
    // passed over and a new one is made.
    for (std::size_t i = 0; i < other.tabs.size() && !index; ++i)
        if (other.tabs[i].preview && other.tabs[i].preview_source)
            index = i;
    if (index) {
        // The reused tab may have followed a different tab until now; from here on it follows the
        // active one.
        other.tabs[*index].preview_source = source_id;
        other.tabs[*index].opener = source_id;
        other.active = *index;
    } else {
        state::PaneTab tab;
        tab.id = ostrel.panes.take_tab_id();
        tab.content = state::PreviewContent {};
        tab.saved = state::ProcessesTab {};
        tab.preview = true;
        tab.preview_source = source_id;
        tab.opener = source_id;
        index = other.insert_after_active(std::move(tab));
    }
    // Pointed afresh: the first sync opens what the cursor is on now.
    ostrel.quick_view.shown.erase(other.tabs[*index].id);
    ++other.revision;
    // Has to come after the tab is in the pane with its source set, because the sync finds
    // followers by scanning the tabs for that id.
    sync_preview_tabs(ostrel, window, cx);
    ostrel.redraw_pane(1 - active, cx);
    ostrel.save_window_session_logged();
    cx.notify();
}

// Opens the file once and ties it to no cursor, unlike quick_view.
void quick_edit(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const std::size_t active = ostrel.panes.layout.active_pane;
    const state::PaneTab* source = ostrel.panes.panes[active].active_tab();
    const panels::FolderView* view = ostrel.pane_folder_view(active);
    // The cursor test also covers an empty folder, where cursor 0 is not below size 0.
    if (!source || !view || view->cursor >= view->entries->size())
        return;
    const panels::FolderEntry& entry = (*view->entries)[view->cursor];
    if (entry.parent || entry.directory)
        return;
    if (entry.location.as_archive()) {
        open_archive_member_editor(ostrel, 1 - active, entry.location, window, cx);
        return;
    }
    // An entry that is neither local nor in an archive opens nothing.
    if (const auto* local = entry.location.as_local())
        open_editor_file(ostrel, 1 - active, local->path, false, window, cx, source->id);
}

} // namespace

bool sync_preview_tabs(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Returns before anything is recorded, so a cursor move made while the panels are hidden is
    // picked up by the first sync after they show again.
    if (!ostrel.panes.layout.panels_visible)
        return false;
    // Forgets closed tabs, which would otherwise leave their entries in the map for good.
    std::erase_if(ostrel.quick_view.shown, [&](const auto& entry) { return !ostrel.panes.find_tab(entry.first); });
    bool moved = false;
    for (std::size_t pane = 0; pane < 2; ++pane) {
        // `pane` holds the previews and `1 - pane` is the one they follow; each pane takes both
        // roles in turn.
        const state::PaneTab* source = ostrel.panes.panes[1 - pane].active_tab();
        if (!source)
            continue;
        const std::uint64_t source_id = source->id;
        for (std::size_t i = 0; i < ostrel.panes.panes[pane].tabs.size(); ++i) {
            const state::PaneTab& tab = ostrel.panes.panes[pane].tabs[i];
            // A preview whose source is not the active tab over there stays on its last file until
            // that tab is active again.
            if (!tab.preview || tab.preview_source != source_id)
                continue;
            std::optional<PreviewTarget> target = cursor_preview_target(ostrel, 1 - pane);
            std::optional<fs::path> shown_path = target ? std::optional(target->path) : std::nullopt;
            auto shown = ostrel.quick_view.shown.find(tab.id);
            // No entry and an entry holding no path are different: a new tab over an empty folder
            // is retargeted once, then matches its recorded empty path and is left alone.
            if (shown != ostrel.quick_view.shown.end() && shown->second == shown_path)
                continue;
            // Recorded before the open and whatever its outcome, so a file that fails to open is
            // not tried again at every sync.
            ostrel.quick_view.shown.insert_or_assign(tab.id, shown_path);
            retarget(ostrel, pane, i, std::move(target), window, cx);
            moved = true;
        }
    }
    return moved;
}

// The pointer leads into the map and is good only until the entry is replaced or erased, by
// retarget or expire_retained_previews.
state::PaneTab* retained_preview(Ostrel& ostrel, std::uint64_t tab_id)
{
    auto kept = ostrel.quick_view.retained.find(tab_id);
    return kept == ostrel.quick_view.retained.end() ? nullptr : &kept->second.shown;
}

namespace {

// The new content is a picture that has decoded (or failed to), or a video: nothing is gained
// by showing the old one longer.
bool new_media_ready(Ostrel& ostrel, std::uint64_t tab_id, gui::App& app)
{
    // The tab's own id leads to the new viewer, as the old one was moved to the retained id. With
    // no viewer there, as for text, the hold runs to its deadline.
    auto viewer = ostrel.viewers.tabs.find(tab_id);
    if (viewer == ostrel.viewers.tabs.end())
        return false;
    if (const auto* picture = std::get_if<gui::Entity<viewers::PictureView>>(&viewer->second.view))
        return picture->read(app).settled();
    return std::holds_alternative<gui::Entity<viewers::VideoView>>(viewer->second.view);
}

} // namespace

bool expire_retained_previews(Ostrel& ostrel, gui::Instant now, gui::Context<Ostrel>& cx)
{
    bool dropped = false;
    for (auto it = ostrel.quick_view.retained.begin(); it != ostrel.quick_view.retained.end();) {
        auto found = ostrel.panes.find_tab(it->first);
        // All three must hold to keep the entry. With a deadline of 100 ms, a picture decoded at
        // 30 ms ends the hold at the next call after that.
        if (found && now < it->second.until && !new_media_ready(ostrel, it->first, cx.app())) {
            ++it;
            continue;
        }
        // Moved out first, because the release needs the tab after its map entry is gone.
        RetainedPreview gone = std::move(it->second);
        it = ostrel.quick_view.retained.erase(it);
        release_retained(ostrel, gone);
        // When the preview tab itself was closed, its content is still released but there is no
        // pane to redraw.
        if (found) {
            ++ostrel.panes.panes[found->first].revision;
            // The keys that went to the retained view go on to the new one.
            if (found->first == ostrel.panes.layout.active_pane)
                ostrel.keys_to_active_pane = true;
            ostrel.redraw_pane(found->first, cx);
        }
        dropped = true;
    }
    return dropped;
}

gui::AnyElement render_preview_tab(const state::PreviewContent& preview, gui::App& app)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    // A missing file is tested before a problem, and "Loading" is left for a file that has neither
    // drawback.
    std::string message = !preview.file ? "Select a file to preview" : preview.problem ? *preview.problem : "Loading preview…";
    return gui::AnyElement(gui::div()
                               .flex_1()
                               .size_full()
                               .flex()
                               .items_center()
                               .justify_center()
                               .text_color(theme.color(ui_components::theme::ColorSlot::MutedForeground))
                               .child(std::move(message)));
}

void fill_quick_view_entry_points(commands::EntryPoints& entries)
{
    entries.set("quick-view", [](H& h) {
        HostWindow host = host_window(h);
        quick_view(host.ostrel, host.window, host.cx);
    });
    entries.set("quick-edit", [](H& h) {
        HostWindow host = host_window(h);
        quick_edit(host.ostrel, host.window, host.cx);
    });
}

} // namespace app::window
