// The window's viewer tabs: F3 on a picture opens the media viewer, F3 on a binary file the
// read-only hex view, "View as Hex" and "View as Dump" any file (a read-only hex view switches
// between them in place), "Edit as Hex" the hex editor of a local file that can be written (a
// read-only hex view of such a file becomes one); F2 and Ctrl+S save a hex editor's edits in
// place. The views live by tab id.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "app/commands/availability.hpp"
#include "app/commands/close_guard.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/operations/unsaved_changes.hpp"
#include "app/state/pane_model.hpp"
#include "app/viewers/hex_file.hpp"
#include "app/viewers/hex_view.hpp"
#include "app/viewers/native_view.hpp"
#include "app/viewers/picture_view.hpp"
#include "app/viewers/video_view.hpp"
#include "app/viewers/viewer_menu.hpp"
#include "app/window/viewers/media_gallery.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"

namespace core {
class FileWatcher;
}

namespace app::window {

class Ostrel;

struct ViewerTab {
    std::variant<gui::Entity<viewers::HexView>, gui::Entity<viewers::PictureView>, gui::Entity<viewers::VideoView>,
                 gui::Entity<viewers::NativeView>>
        view;
    viewers::Presentation chosen { viewers::Presentation::Auto };
    bool menu_open { false };
    // Pictures and videos: the files beside the shown one.
    MediaGalleryState media {};
};

// What native provider packages (viewers, projection programs) are verified against: the
// build's publisher key, or a key the run names (its public half, the PEM file
// OSTREL_TEST_PUBLISHER_KEY names: an end-to-end run signs its own packages).
projection::NativeTrust native_package_trust();

// What the native viewer views ask at each request, kept up to date by the window.
struct NativeViewers {
    bool scanned { false };
    std::map<std::string, viewers::NativeViewerRegistration> registrations;
    std::vector<std::filesystem::path> trusted_folders;
    std::filesystem::path extensions_folder;
    // Also what the installed extensions' native projection programs are verified against.
    projection::NativeTrust trust { native_package_trust() };
    std::map<std::string, std::string> versions; // installed version by extension id
};

struct WindowViewers {
    std::shared_ptr<NativeViewers> native { std::make_shared<NativeViewers>() };
    std::map<std::uint64_t, ViewerTab> tabs;
    // Watches the folders of the media tabs (made with the first).
    std::shared_ptr<core::FileWatcher> watcher;
    // The read-only editor tabs whose presentation menu is open.
    std::set<std::uint64_t> text_menus_open;
};

void fill_viewer_entry_points(commands::EntryPoints& entries);
// The presentation menu of the read-only editor tab `tab_id` on the local file `path` (shown as
// text): another choice is remembered for files named like it, as a viewer's menu does, and the
// file opens that way.
gui::AnyElement render_text_viewer_menu(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, const std::filesystem::path& path,
                                        gui::Window& window, gui::Context<Ostrel>& cx);
// The native viewer registered for the file's extension by an installed extension (the
// extensions folder is read on first use) when the extension policy lets that extension run,
// and a tab showing the file (local, or a member of an archive) through it.
std::optional<viewers::NativeViewerRegistration> native_viewer_for(Ostrel& ostrel, const std::filesystem::path& path);
std::optional<viewers::NativeViewerRegistration> native_viewer_for_member(Ostrel& ostrel, const panels::PanelLocation& member);
// A viewer tab made by the caller, in a new tab or in place of the viewer of tab `replace`;
// answers the tab's id.
std::uint64_t open_viewer_entity(Ostrel& ostrel, std::size_t pane, std::filesystem::path path, ViewerTab viewer, gui::Window& window,
                                 gui::Context<Ostrel>& cx, std::optional<std::uint64_t> replace);
void open_native_viewer(Ostrel& ostrel, std::size_t pane, panels::PanelLocation location, viewers::NativeViewerRegistration registration,
                        gui::Window& window, gui::Context<Ostrel>& cx, std::optional<std::uint64_t> replace);
// The viewer tabs of a restored session show their files again: hex views and dumps by the
// saved byte mode, pictures and videos as media (before the editors take the other files).
void reopen_restored_viewers(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Opens `path` in a viewer tab of `pane` (or in place of the viewer of tab `replace`): a
// picture, a video, or the hex view (`dump`: one glyph per byte, read-only).
void open_picture_viewer(Ostrel& ostrel, std::size_t pane, std::filesystem::path path, gui::Window& window,
                         gui::Context<Ostrel>& cx, std::optional<std::uint64_t> replace, viewers::Presentation chosen);
void open_video_viewer(Ostrel& ostrel, std::size_t pane, std::filesystem::path path, gui::Window& window,
                       gui::Context<Ostrel>& cx, std::optional<std::uint64_t> replace, viewers::Presentation chosen);
// Shows the viewer tab `tab_id` of `pane` the way `presentation` asks (text opens the editor).
void switch_presentation(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, viewers::Presentation presentation,
                         gui::Window& window, gui::Context<Ostrel>& cx);
// F4 on a local file: text opens in the editor, raw bytes in the hex editor (read-only when
// the file cannot be written), a text file over the editor's limit is refused.
void edit_local_file(Ostrel& ostrel, std::size_t pane, std::filesystem::path path, gui::Window& window,
                     gui::Context<Ostrel>& cx);
// F4 on a file edited where it is (a saved connection's, a writable extension file system's):
// raw bytes open in the read-only hex view, text goes on to `text` (the editor).
void edit_provider_file(Ostrel& ostrel, std::size_t pane, panels::PanelLocation location,
                        std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> text, gui::Context<Ostrel>& cx);
void open_hex_viewer(Ostrel& ostrel, std::size_t pane, viewers::OpenedBinary opened, std::filesystem::path path,
                     bool read_only, bool dump, gui::Window& window, gui::Context<Ostrel>& cx,
                     std::optional<std::uint64_t> replace, viewers::Presentation chosen);
std::optional<gui::AnyElement> render_viewer_tab(Ostrel& ostrel, std::size_t pane, const state::PaneTab& tab,
                                                 gui::Window& window, gui::Context<Ostrel>& cx);
commands::TabKind viewer_tab_kind(const Ostrel& ostrel, const state::PaneTab& tab);
// Whether the keys go to a viewer whose tab is not shown.
bool hidden_viewer_has_focus(const Ostrel& ostrel, gui::Window& window, gui::App& app);
// A hex view's tab for the close checks: an editor with unsaved edits asks before it closes
// (closing drops its buffer and so its edits), one whose save runs waits for it.
void describe_viewer_tab_save(const Ostrel& ostrel, const state::PaneTab& tab, operations::TabSaveInfo& info,
                              const gui::App& app);
// Unsaved hex edits have no draft: closing the window or quitting asks about them.
void describe_viewers_for_close(const Ostrel& ostrel, commands::CloseFacts& facts, const gui::App& app);
// Whether a hex tab of the window shows the file (by its canonical path) while its save runs or
// with byte edits not saved yet.
bool hex_edits_pending(const Ostrel& ostrel, const std::filesystem::path& canonical_path, const gui::App& app);
void describe_active_viewer(const Ostrel& ostrel, commands::CommandStateSnapshot& snapshot, const gui::App& app);

// OpenResult of a viewer's byte open (F3, the hex views): what `path` opened as for the pane's
// request `stamp` (a later request of the pane replaces it), or why it did not open; `text`
// goes on with a text file. `replace` is the tab the viewer takes, `keyed` an open that holds
// the presses typed meanwhile. A `restoring` open fills the restored tab `replace` while that
// is there, whatever the pane opens meanwhile.
struct BytesOpened {
    std::size_t pane { 0 };
    std::uint64_t stamp { 0 };
    std::filesystem::path path;
    viewers::Presentation requested {};
    bool view_only { true };
    std::optional<std::uint64_t> replace;
    bool keyed { false };
    std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> text;
    base::Result<viewers::OpenedFile> opened;
    bool restoring { false };
};
// A result the pane no longer waits for changes nothing and shows nothing; the presses held
// while it ran go on however it ends.
void handle_bytes_opened(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// HexSaveResult: what writing a hex editor's edits came to, for the buffer that began the save.
struct HexSaveResult {
    gui::Entity<viewers::HexBuffer> buffer;
    std::filesystem::path path;
    base::Result<viewers::SavedFileState> saved;
};
void handle_hex_save_result(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
