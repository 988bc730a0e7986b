// The modal surface drawn from `ModalSurface` each frame: the backdrop and dialog frame
// (header, subtitle, body, footer) of every kind, the panel menu anchored to its panel,
// and the bodies of the palette, option pick, prompts and confirmations, copy and move
// options, Find Files, Create Archive, workspace trust and quick input. Only the rows a
// list shows are built. Clicks become `SurfaceAction`s: `apply_surface_action` carries
// out those the surface owns, the window the rest (running a command, answering a host).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/dialogs/icon_pictures.hpp"
#include "app/dialogs/lists.hpp"
#include "app/dialogs/modal_keys.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/panel_menu.hpp"
#include "gui/color.hpp"
#include "gui/element.hpp"
#include "gui/scroll.hpp"

namespace gui {
class App;
class Window;
struct Keystroke;
} // namespace gui

namespace ui_components {
class MnemonicRegistry;
namespace theme {
struct Theme;
}
} // namespace ui_components

namespace app::dialogs {

struct PaletteRow {
    std::string id;
    std::string title;
    std::string detail; // "Extension", "VS Code", or empty
    std::vector<std::vector<std::string>> keys; // key caps per keystroke of its binding
};

// One row of the transfer prompt's suggestion list.
struct SuggestionRow {
    std::string text;
    bool history { false };
    bool folder { true };
};

struct ArchiveBackendChoice {
    std::string id;
    std::string label;
};

struct TrustView {
    std::optional<std::string> trusted_root;
    bool follow_definitions { false }; // the trusted root's "Go to Definition" grant
    std::vector<std::string> trusted_folders;
    std::vector<std::optional<std::string>> origins; // per trusted folder: where it was added from
    std::vector<RestrictedExtension> extensions {};   // the enabled extensions
};

// One text field of the remote connection form, in the order shown.
struct RemoteFormField {
    std::uint8_t field { 0 }; // the window's field number
    std::string label;
    bool masked { false };
    bool server { false }; // the server address: the cleartext warning goes under it
};

// The Remote Connections dialog as the window sees it this frame.
struct RemoteConnectionsView {
    std::vector<std::string> rows; // the location text of each saved connection
    std::size_t highlighted { 0 }; // the row the keys act on
    std::vector<RemoteFormField> fields;
    std::string location_text;   // while editing: the connection's location
    bool cleartext { false };    // the server text names ftp:// or http://
    // The live field of `field`; without one an empty field is drawn.
    std::function<gui::AnyElement(std::uint8_t field, std::string_view label, bool masked)> input;
};

// What the window hands the surface each frame besides the surface record.
struct SurfaceViewData {
    float window_width { 1000 };
    float window_height { 700 };
    float left_panel_width { 496 };
    float right_panel_width { 496 };
    std::vector<PaletteRow> palette; // the palette's entries for the current text
    std::vector<PanelMenuItem> menu; // the open panel menu's rows
    std::string find_files_root;
    const FindFilesSearch* find_files { nullptr };
    std::vector<ArchiveBackendChoice> archive_backends;
    TrustView trust;
    // The transfer prompt's suggestions while its list shows: history rows first.
    std::vector<SuggestionRow> suggestions;
    std::optional<std::size_t> highlighted_suggestion;
    // The heading of the entry rows when the prompt names it ("Folders" for New Folder);
    // empty: "Files and folders" in rename mode, else "Folders".
    std::string suggestion_heading;
    // Keeps the highlighted suggestion in view.
    gui::ScrollHandle suggestion_scroll;
    // The scroll position of the dialog's content (every kind but the marketplace scrolls).
    gui::ScrollHandle content_scroll;
    // Pictures of quick-input buttons, loaded off the UI thread; the dark or light one by theme.
    IconPictures* icons { nullptr };
    bool dark_appearance { false };
    // The body of a kind drawn by another folder (the toolbar customiser), given the
    // surface's filter input to place.
    std::function<std::vector<gui::AnyElement>(gui::AnyElement filter)> custom_body;
    // The footer buttons of a kind drawn by another folder (the Node.js runtimes dialog).
    std::function<std::vector<gui::AnyElement>()> custom_footer;
    // Drawn in the title bar before the close button (an extension view's title actions).
    std::function<gui::AnyElement()> title_actions;
    // Drawn at the right end of a quick pick's row, outside its click area (an extension
    // view's inline row actions); none: the row has none.
    std::function<std::optional<gui::AnyElement>(std::size_t row)> row_actions;
    // Wraps a quick pick's row (an extension view's row context menu).
    std::function<gui::AnyElement(std::size_t row, gui::AnyElement element)> row_menu;
    // The window's mnemonic registry: the labelled buttons register with it while it collects.
    ui_components::MnemonicRegistry* mnemonics { nullptr };
    // A live text field for the surface's input; without one the text is drawn as shown.
    std::function<gui::AnyElement(std::string_view placeholder, bool masked)> input;
    // The live second field (Find Files' "Containing text"); without one it is drawn empty.
    std::function<gui::AnyElement(std::string_view placeholder)> second_input;
    // The live field of Create Archive's text option `option` (masked for a password);
    // without one the option's value is drawn as shown.
    std::function<gui::AnyElement(std::size_t option, std::string_view placeholder, bool masked)> option_input;
    RemoteConnectionsView remote;
};

namespace action {
struct Close { };
struct Dismiss { };
struct Accept { };
struct RunCommand {
    std::size_t row;
};
struct AcceptOption {
    std::size_t option;
};
struct AnswerConflict {
    std::size_t index;
};
struct AnswerExternalChange {
    std::size_t index;
};
struct ToggleMultipleNames { };
struct ToggleSkipRunConfirmation { };
struct AcceptMenuRow {
    std::size_t row;
    bool new_tab;
};
struct HoverMenuRow {
    std::size_t row;
};
struct JumpStep {
    int step;
};
struct ToggleJumpPattern { };
struct FindSearch { };
struct FindStop { };
struct OpenResult {
    std::size_t row;
};
struct ChooseBackend {
    std::string id;
};
struct SetArchiveOption {
    std::size_t option;
    std::string value;
};
struct NextConflictPolicy { };
struct NextSymlinkPolicy { };
enum class CopyFlag : std::uint8_t { ReadOnly, Permissions, Xattrs, Sparse, CopyOnWrite, FileFilter, MultipleDestinations };
struct ToggleCopyFlag {
    CopyFlag flag;
};
struct KeepRestricted { };
struct TrustReviewed { };
struct ToggleTrustParent { };
struct RemoveTrust {
    std::size_t row;
};
struct QuickInputRowClick {
    std::size_t row;
};
struct QuickInputButtonClick {
    std::size_t button;
};
struct ApplySuggestion {
    std::size_t row;
};
struct LoadIconTheme { };
struct ToggleDefinitionTrust { };
struct ToggleRestrictedExtensions { };
struct UseBuiltinIcons { };
// The Remote Connections dialog: what its buttons, box and field labels ask the window for.
struct RemoteConnectionButton {
    enum class Kind : std::uint8_t { Connect, Edit, New, Protocol, AllowCleartext, Save, Remove, Back, FocusField } kind;
    std::size_t value { 0 }; // the row, the protocol or the field
};
} // namespace action

using SurfaceAction = std::variant<action::Close, action::Dismiss, action::Accept, action::RunCommand,
                                   action::AcceptOption, action::AnswerConflict, action::AnswerExternalChange,
                                   action::ToggleMultipleNames, action::ToggleSkipRunConfirmation, action::AcceptMenuRow,
                                   action::HoverMenuRow, action::JumpStep, action::ToggleJumpPattern, action::FindSearch,
                                   action::FindStop, action::OpenResult, action::ChooseBackend, action::SetArchiveOption,
                                   action::NextConflictPolicy, action::NextSymlinkPolicy, action::ToggleCopyFlag,
                                   action::KeepRestricted, action::TrustReviewed, action::ToggleTrustParent,
                                   action::RemoveTrust, action::QuickInputRowClick, action::QuickInputButtonClick,
                                   action::ApplySuggestion, action::LoadIconTheme, action::UseBuiltinIcons,
                                   action::ToggleDefinitionTrust, action::ToggleRestrictedExtensions,
                                   action::RemoteConnectionButton>;

using SurfaceActions = std::function<void(SurfaceAction)>;

// The highlighted row of a dialog's list: the selection colour, unless a theme gives its
// popovers that very colour (Catppuccin Mocha does), where the row would not stand out.
gui::Hsla popover_highlight(const ui_components::theme::Theme& theme);

// The whole surface; an empty element when nothing is open.
gui::AnyElement render_modal_surface(const ModalSurface& surface, const SurfaceViewData& data,
                                     const SurfaceActions& act, gui::Window& window, gui::App& app);

// "File icons: {}" with the active theme's names (or "Built-in") and the buttons "Load icon
// theme…" and "Use built-in icons" (ids: the prefix with index 0 and 1).
gui::AnyElement render_file_icon_theme_row(const std::optional<std::string>& theme_name, std::string_view id_prefix,
                                          const SurfaceActions& act, gui::App& app);

// Carries out what the surface owns (close, dismiss, conflict answers, checkboxes, the
// copy options, hover); true when handled, false when the window must act.
bool apply_surface_action(ModalSurface& surface, const SurfaceAction& action);

// A keystroke as a modal key; none for keys the surface does not route.
std::optional<KeyPress> modal_key_press(const gui::Keystroke& keystroke);

// The copy options the dialog shows and edits: the move record for a move, else the copy one.
core::CopyOptions& current_transfer_options(ModalSurface& surface);

} // namespace app::dialogs
