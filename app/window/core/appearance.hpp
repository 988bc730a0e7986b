// The appearance pickers of the window (appearance_window.cpp): "Color Theme", "File Icon
// Theme" and "Interface Font". The highlighted row shows in every window at once as the
// profile's one preview; Enter commits it through the profile, Escape brings back what the
// settings hold.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/dialogs/surface_view.hpp"
#include "app/themes/appearance_picker.hpp"
#include "app/themes/vscode_theme.hpp"
#include "app/themes/icon_theme.hpp"
#include "app/dialogs/icon_pictures.hpp"
#include "app/panels/listing.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

struct AppearancePickerWindow {
    // No picker recorded: the tag the window keeps while none is open.
    static constexpr std::uint8_t none = 255;
    enum Tag : std::uint8_t { ColorTheme = 0, FileIconTheme = 1, InterfaceFont = 2, ExtensionColorThemes = 3 };
    std::uint8_t tag { none };
    std::vector<themes::AppearanceEntry> entries;
    // The entry shown last; a highlight on the same entry starts nothing.
    std::optional<std::size_t> previewed;
    // The generation of the newest preview job; an older job's result is dropped.
    std::uint64_t job { 0 };
};

// The window's file icon theme: the committed one and the one shown (a previewed theme while
// the icon picker is open); the pictures of its icons are the application's (`icon_images`).
struct WindowFileIcons {
    std::shared_ptr<const themes::FileIconTheme> committed;
    std::shared_ptr<const themes::FileIconTheme> shown;
    // The folder and id a load was last started for, so that settings.json's theme loads once.
    std::optional<std::pair<std::filesystem::path, std::optional<std::string>>> requested;
    // Bumped whenever an entry's picture may have changed (another theme, a picture decoded), so
    // the panels' kept rows draw again.
    std::uint64_t revision { 0 };
    // The look at the committed theme's document, every two seconds while none runs.
    std::optional<gui::Instant> last_poll;
    bool polling { false };
};

void fill_appearance_entry_points(commands::EntryPoints& entries);

// The icon theme named in settings.json, loaded once it differs from what the window has; a
// failure goes to ostrel.log and the built-in icons stay.
bool load_configured_icon_theme(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// "Use built-in icons": settings.json forgets the icon theme ("Could Not Set File Icons" when it
// cannot) and the panels show the built-in icons.
void use_builtin_file_icons(Ostrel& ostrel, gui::Context<Ostrel>& cx);

// Loads the committed icon theme again when its document changed on disk (looked at off the UI
// thread every two seconds); true when a look started.
bool poll_icon_theme(Ostrel& ostrel, gui::Context<Ostrel>& cx);

// IconThemeLoaded: an icon theme read off the UI thread, with what its request does with it
// (each request checks itself whether it is still the latest).
struct IconThemeLoaded {
    using Result = base::Result<std::shared_ptr<const themes::FileIconTheme>>;
    Result result;
    std::function<void(Ostrel&, Result, gui::Context<Ostrel>&)> done;
};
void handle_icon_theme_loaded(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// ColorThemeLoaded: a colour theme converted off the UI thread for the request `generation`.
struct ColorThemeLoaded {
    std::uint64_t generation { 0 };
    base::Result<themes::ConvertedColors> result;
};
// A result of an earlier request than the profile's latest changes nothing, not even the status.
void handle_color_theme_loaded(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// IconThemeSwapped: the committed theme `old` read again; none when its document had not changed.
struct IconThemeSwapped {
    std::shared_ptr<const themes::FileIconTheme> old;
    std::optional<themes::FileIconTheme> fresh;
};
// Applied only over the theme it was read from.
void handle_icon_theme_swapped(Ostrel& ostrel, std::any payload, gui::Window& window, gui::Context<Ostrel>& cx);
// The picture of a panel entry under the shown icon theme; none for the built-in icon (also while
// the picture is still being decoded).
std::optional<gui::AnyElement> themed_entry_icon(Ostrel& ostrel, const gui::WeakEntity<Ostrel>& self,
                                                 const panels::FolderEntry& entry, bool open, float size, gui::App& app);
// "Load file icon theme": the icon themes of the folder typed into the prompt (an error stays in
// the prompt); then one loads at once and several open "File Icon Theme".
base::Result<std::vector<themes::IconThemeRow>> icon_themes_at(const Ostrel& ostrel, const std::filesystem::path& path);
void offer_icon_themes(Ostrel& ostrel, std::vector<themes::IconThemeRow> rows, gui::Window& window,
                       gui::Context<Ostrel>& cx);

void open_color_theme_picker(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
void open_file_icon_theme_picker(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
void open_interface_font_picker(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

bool appearance_picker_open(const Ostrel& ostrel);
// The rows the list keys move over while a picker is open.
void fill_appearance_lists(const Ostrel& ostrel, dialogs::ModalLists& lists);
// A click on a picker row accepts it; true when the action was the picker's.
bool appearance_surface_action(Ostrel& ostrel, const dialogs::SurfaceAction& action, gui::Window& window,
                               gui::Context<Ostrel>& cx);
// The highlighted row may have changed (a list key, the filter text): previews it.
void appearance_highlight_changed(Ostrel& ostrel, gui::Context<Ostrel>& cx);
// Enter or a click on row `option` (an index into the rows; none: the highlighted one).
void accept_appearance_row(Ostrel& ostrel, std::optional<std::size_t> option, gui::Window& window,
                           gui::Context<Ostrel>& cx);
// Loads a VS Code colour theme in the background and commits it: settings.json records it and
// every window shows it ("Loading color theme…" meanwhile; a later choice drops this load).
void load_color_theme(Ostrel& ostrel, themes::ThemeSource theme, gui::Context<Ostrel>& cx);
// "Load VS Code Color Theme": the themes at the path typed into the prompt (an error stays in
// the prompt); then one theme loads at once, several open "VS Code Color Themes".
base::Result<std::vector<themes::ThemeSource>> color_themes_at(const Ostrel& ostrel, const std::filesystem::path& path);
void offer_color_themes(Ostrel& ostrel, std::vector<themes::ThemeSource> themes, gui::Window& window,
                        gui::Context<Ostrel>& cx);
void prompt_vscode_color_theme(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// The colour themes the installed extension `extension_id` contributes (once it is installed or
// chosen): the one in use again when it is the extension's, else one theme loads at once and
// several open "VS Code Color Themes". An extension that is not installed, contributes nothing
// or cannot be read offers nothing.
void offer_extension_color_themes(Ostrel& ostrel, std::string_view extension_id, gui::Window& window, gui::Context<Ostrel>& cx);
// Loads the VS Code colour theme settings.json names once it differs from what shows; a failure
// goes to ostrel.log and the built-in colours stay.
bool load_configured_color_theme(Ostrel& ostrel, gui::Context<Ostrel>& cx);

// Ends this window's preview once its picker is no longer the open modal; true when it did.
bool apply_pending_profile_request(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
