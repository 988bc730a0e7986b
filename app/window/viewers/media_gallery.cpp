/*
 * Lets a picture or video tab step through the media files of its folder. A refresh watches the
 * folder and lists it in the background; the result is kept in the tab's media record, from which
 * the overlay is drawn and the neighbours are taken. A change in the folder comes back from the
 * watcher, waits for a short time and leads to another refresh. Tabs are passed around by id and
 * looked up again after each wait, since a tab may have closed or moved on to another file by
 * then.
 */
#include "app/window/viewers/media_gallery.hpp"

#include <chrono>

#include <fmt/format.h>

#include "app/operations/opening.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/app_events.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/viewers/viewers.hpp"
#include "core/file_watcher.hpp"
#include "gui/async_context.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace app::window {

namespace fs = std::filesystem;
using gui::px;

namespace {

// Counted from the first change of a burst, not the last. Changes at 0, 50 and 110 ms share one
// listing at about 120 ms; one at 130 ms starts a new wait.
constexpr auto settle_time = std::chrono::milliseconds(120);

// Null for an unknown id and for a viewer that shows neither picture nor video. The pointer leads
// into the tabs map, so fetch it again after a wait or after opening a file.
ViewerTab* media_tab(Ostrel& ostrel, std::uint64_t tab_id)
{
    auto found = ostrel.viewers.tabs.find(tab_id);
    if (found == ostrel.viewers.tabs.end()
        || !(std::holds_alternative<gui::Entity<viewers::PictureView>>(found->second.view)
             || std::holds_alternative<gui::Entity<viewers::VideoView>>(found->second.view)))
        return nullptr;
    return &found->second;
}

// The pane and path as they are now, so a tab moved to the other pane is still found. Empty when
// neither pane has the tab or its content is no viewer.
std::optional<std::pair<std::size_t, fs::path>> media_tab_place(const Ostrel& ostrel, std::uint64_t tab_id)
{
    for (std::size_t pane = 0; pane < 2; ++pane)
        if (auto index = ostrel.panes.panes[pane].index_of(tab_id))
            if (const auto* content = std::get_if<state::ViewerContent>(&ostrel.panes.panes[pane].tabs[*index].content))
                return std::pair { pane, content->path };
    return std::nullopt;
}

// The sort of the folder panel the file was opened from: the active pane's listing, else by name.
panels::SortKey gallery_sort(Ostrel& ostrel)
{
    // One minus the active index is the other pane, so the active one is asked first. Within a
    // pane the first tab with a folder list decides, whether or not that tab is in front.
    for (std::size_t pane : { ostrel.panes.layout.active_pane, 1 - ostrel.panes.layout.active_pane })
        for (const state::PaneTab& tab : ostrel.panes.panes[pane].tabs)
            if (const panels::LocationList* list = tab.folder_list())
                return panels::location_list_current(*list).sort;
    return panels::SortKey::Name;
}

// Folder panels that show the file's folder put their cursor on the shown file; a panel that
// reached the folder through a link shows it too.
void follow_with_cursor(Ostrel& ostrel, const fs::path& shown)
{
    std::string name = shown.filename().string();
    for (std::size_t pane = 0; pane < 2; ++pane)
        for (state::PaneTab& tab : ostrel.panes.panes[pane].tabs) {
            panels::LocationList* list = tab.folder_list();
            if (!list)
                continue;
            panels::FolderView& view = panels::location_list_current(*list);
            const auto* local = view.location.as_local();
            // A panel opened at /link with canonical path /data/pics fails the first comparison
            // for /data/pics/a.jpg but passes the second, so it follows too.
            if (!local || (local->path.path() != shown.parent_path() && view.canonical_path != shown.parent_path()))
                continue;
            // Set even when the listing has no such entry yet; the index below moves only when the
            // name is found.
            view.cursor_name = name;
            for (std::size_t i = 0; i < view.entries->size(); ++i)
                if ((*view.entries)[i].name == name) {
                    view.cursor = i;
                    break;
                }
            ++ostrel.panes.panes[pane].revision;
        }
}

// Keeps one tab's watch for as long as the object lives. It is not copyable, because a destroyed
// copy would end the watch that the other still counts on.
struct FolderWatch {
    FolderWatch(std::shared_ptr<core::FileWatcher> w, std::string o)
        : watcher(std::move(w))
        , owner(std::move(o))
    {
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch() { watcher->unwatch(owner); }
    // Shared ownership keeps the watcher alive until the destructor has called unwatch on it.
    std::shared_ptr<core::FileWatcher> watcher;
    std::string owner;
};

void folder_changed(Ostrel& ostrel, std::uint64_t tab_id, const std::optional<std::string>& name, gui::Context<Ostrel>& cx);

// All media tabs share one watcher, made on first use, and the tab id in text form is the owner
// that tells their watches apart.
std::shared_ptr<void> watch_folder(Ostrel& ostrel, std::uint64_t tab_id, const fs::path& folder, gui::Context<Ostrel>& cx)
{
    if (!ostrel.viewers.watcher) {
        gui::Poster poster = cx.app().poster();
        auto weak = cx.weak_entity();
        ostrel.viewers.watcher = std::make_shared<core::FileWatcher>(
            [poster, weak](const std::string& owner, core::ChangeKind, const std::optional<std::string>& name) {
                // Undoes the to_string below; owners of this watcher must therefore be plain
                // decimal tab ids.
                std::uint64_t id = std::stoull(owner);
                // The callback changes no window state itself; it posts the change to the app. The
                // weak handle lets a change that arrives after the window has gone fall away.
                poster.post([weak, id, name](gui::App& app) {
                    if (auto strong = weak.upgrade())
                        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { folder_changed(self, id, name, c); });
                });
            });
    }
    std::string owner = std::to_string(tab_id);
    ostrel.viewers.watcher->watch_path(owner, folder);
    // Returned as a pointer to void, so the holder needs no knowledge of the type; the shared
    // pointer still runs the right destructor.
    return std::make_shared<FolderWatch>(ostrel.viewers.watcher, owner);
}

// Changes come in bursts: the gallery lists again once they have settled, and the shown
// file shows again when it was among them.
void folder_changed(Ostrel& ostrel, std::uint64_t tab_id, const std::optional<std::string>& name, gui::Context<Ostrel>& cx)
{
    ViewerTab* viewer = media_tab(ostrel, tab_id);
    auto place = media_tab_place(ostrel, tab_id);
    if (!viewer || !place)
        return;
    // A lost-events overflow names nothing: the shown file may have changed too.
    if (!name || *name == place->second.filename().string())
        viewer->media.shown_changed = true;
    // A wait is already running and will cover this change. The flag above is set before this
    // return, so a change to the shown file late in a burst is not lost.
    if (viewer->media.settle_pending)
        return;
    viewer->media.settle_pending = true;
    cx.spawn([tab_id](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
          co_await async.timer(settle_time);
          (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
              ViewerTab* v = media_tab(self, tab_id);
              auto at = media_tab_place(self, tab_id);
              if (!v || !at)
                  return;
              // The flag is copied and both are cleared before the refresh, so a change that
              // arrives from now on starts a wait of its own.
              bool reload = v->media.shown_changed;
              v->media.settle_pending = false;
              v->media.shown_changed = false;
              refresh_media_gallery(self, tab_id, c);
              if (!reload)
                  return;
              // Shown again in place; the keys stay where they are.
              bool focused = std::visit([&](const auto& view) {
                  return view.update(c.app(), [&](auto& s, auto&) { return w.input().is_focused(s.focus_handle()); });
              }, v->view);
              // A picture reloads inside its existing view. A video is opened again in the same
              // tab with the same presentation, and only if it has the focus.
              if (auto* picture = std::get_if<gui::Entity<viewers::PictureView>>(&v->view))
                  picture->update(c.app(), [](viewers::PictureView& p, gui::Context<viewers::PictureView>& pc) { p.action("media-refresh", pc); });
              else if (focused)
                  open_video_viewer(self, at->first, at->second, w, c, tab_id, v->chosen);
              c.notify();
          });
      }).detach();
}

} // namespace

// Starts the listing and returns at once; the gallery changes when the background work comes back.
// Without a media tab, or for a path with no parent folder, nothing happens.
void refresh_media_gallery(Ostrel& ostrel, std::uint64_t tab_id, gui::Context<Ostrel>& cx)
{
    ViewerTab* viewer = media_tab(ostrel, tab_id);
    auto place = media_tab_place(ostrel, tab_id);
    if (!viewer || !place || !place->second.has_parent_path())
        return;
    fs::path folder = place->second.parent_path();
    // The watch is set up before the listing starts, so a file added while the folder is being
    // read brings a further refresh. It is kept while the tab stays in the same folder.
    if (!viewer->media.watch || viewer->media.folder != folder) {
        // The old watch must go first. Both use the tab id as owner, so if the new one were made
        // before the old was destroyed, the old one's unwatch would hit the new one.
        viewer->media.watch.reset();
        viewer->media.watch = watch_folder(ostrel, tab_id, folder, cx);
        viewer->media.folder = folder;
    }
    // Numbers the listings of this tab. If listing 4 finishes after 5 was started, its number no
    // longer matches and its result is dropped, so a slow old listing cannot replace a newer one.
    std::uint64_t generation = ++viewer->media.generation;
    bool hidden = ostrel.panes.layout.show_hidden;
    // Sort and hidden setting are read here and copied into the work, so the background task
    // touches no window state.
    panels::SortKey sort = gallery_sort(ostrel);
    cx.spawn([tab_id, folder, hidden, sort, generation](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
          auto work = async.background_spawn([folder, hidden, sort] { return viewers::list_media_gallery(folder, hidden, sort); });
          auto listed = co_await work;
          (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
              ViewerTab* v = media_tab(self, tab_id);
              auto at = media_tab_place(self, tab_id);
              if (!v || !at || v->media.generation != generation)
                  return;
              // A failed listing leaves the earlier entries in place, and the buttons keep working
              // from them.
              if (!listed) {
                  self.notices.set_status_text(fmt::format("Cannot read gallery: {}", listed.error().message()));
              } else {
                  v->media.gallery.entries = std::move(*listed);
                  // Located by the path shown now, not the one shown when the listing began,
                  // because the user may have moved on in between. It has to come after the new
                  // entries are in.
                  v->media.gallery.locate(at->second);
                  v->media.listed = true;
              }
              c.notify();
          });
      }).detach();
}

// True when another file was opened; false when the tab is no media tab or there is no neighbour
// in that direction.
bool navigate_media(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, int delta, gui::Window& window,
                    gui::Context<Ostrel>& cx)
{
    ViewerTab* viewer = media_tab(ostrel, tab_id);
    if (!viewer)
        return false;
    auto next = viewer->media.gallery.neighbour(delta);
    if (!next)
        return false;
    // Copied before the opening, which may change the tab's record; viewer is not used after that
    // point.
    viewers::Presentation chosen = viewer->chosen;
    // The next file may be of the other kind, so its name decides the viewer. Passing tab_id shows
    // it in the same tab.
    if (operations::is_video_path(next->filename().string()))
        open_video_viewer(ostrel, pane, *next, window, cx, tab_id, chosen);
    else
        open_picture_viewer(ostrel, pane, *next, window, cx, tab_id, chosen);
    // Looked up again after the opening. The position moves at once, so badge and neighbours are
    // right without waiting for a new listing.
    if (ViewerTab* shown = media_tab(ostrel, tab_id))
        shown->media.gallery.locate(*next);
    follow_with_cursor(ostrel, *next);
    cx.notify();
    return true;
}

// Gives nothing until a first listing has succeeded, so no badge or button is drawn from an empty
// gallery.
std::optional<gui::AnyElement> render_media_gallery(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id,
                                                    gui::Context<Ostrel>& cx)
{
    ViewerTab* viewer = media_tab(ostrel, tab_id);
    if (!viewer || !viewer->media.listed)
        return std::nullopt;
    const viewers::MediaGallery& gallery = viewer->media.gallery;
    gui::Div layer = gui::div();
    layer.absolute().inset(px(0));
    layer.child(gui::AnyElement(gui::div().id("media-badge").absolute().top(px(8)).right(px(8)).padding_x(px(10)).padding_y(px(4))
                                    .rounded(px(4)).bg(gui::rgba(0x00000090)).text_color(gui::rgb(0xFFFFFF)).text_size(px(12))
                                    .child(gallery.badge())));
    auto weak = cx.weak_entity();
    for (int delta : { -1, +1 }) {
        // No button is drawn where there is nothing to go to, as before the first file if the
        // gallery does not wrap round.
        if (!gallery.neighbour(delta))
            continue;
        bool previous = delta < 0;
        const char* tip = previous ? "Previous media" : "Next media";
        // Invisible until the pointer is over the group named media-surface, so the element that
        // holds this layer must carry that group name.
        gui::Div button = gui::div().id(previous ? "media-prev" : "media-next").aria_label(tip).absolute().top(gui::relative(0.48f))
            .w(px(36)).h(px(36)).rounded_full().bg(gui::rgba(0x00000090)).text_color(gui::rgb(0xFFFFFF)).flex_row().items_center()
            .justify_center().opacity(0).group_hover("media-surface", gui::refinement().opacity(1))
            .child(std::string(previous ? "\u2039" : "\u203A"))
            .tooltip([tip](gui::Window&, gui::App& a) { return ui_components::tooltip::Tooltip(tip).build_view(a); })
            .on_click([weak, pane, tab_id, delta](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
                // The click carries the direction, not a path: the neighbour is worked out when
                // the click arrives, from the gallery as it is then.
                if (auto strong = weak.upgrade())
                    strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { navigate_media(self, pane, tab_id, delta, w, c); });
            });
        if (previous)
            button.left(px(8));
        else
            button.right(px(8));
        layer.child(gui::AnyElement(std::move(button)));
    }
    return gui::AnyElement(std::move(layer));
}

} // namespace app::window
