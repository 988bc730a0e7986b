// The context toolbar drawn in the window: the row of action buttons (codicon glyphs and
// short labels by display mode, tooltips with their binding, disabled ones dimmed), group
// separators and flexible space, the drop-downs of actions with alternatives, the panel
// presentation switch, the overflow button with the overflow list, "Customize Toolbar…"
// and the display modes, and the binding badges while Alt is held. What to show comes
// from `toolbar_model`; titles, bindings and enabled states from the window through a
// `ToolbarActionSource`. `ToolbarBindingTable` keeps the bindings of the command ids,
// rebuilt only when the keymap or the key-context stack changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/chrome/toolbar_model.hpp"
#include "gui/action.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/key_context.hpp"
#include "gui/keymap.hpp"
#include "gui/scroll.hpp"
#include "ui-components/mnemonic/mnemonics.hpp"

namespace app::chrome {

// Command id to its binding (the one defined last wins), for one keymap version and one
// key-context stack.
class ToolbarBindingTable {
public:
    // The command id an action runs; none for other actions.
    using CommandOf = std::function<const std::string*(const gui::Action&)>;

    // `editor_action_of` names the toolbar id an editor action stands for ("undo" for the
    // editor's undo, …): those take the editor's own binding whatever the stack is, and the
    // command's binding only when the editor has none.
    const std::unordered_map<std::string, std::vector<gui::Keystroke>>& get(const gui::Keymap& keymap,
                                                                          const std::vector<gui::KeyContext>& stack,
                                                                          const CommandOf& command_of,
                                                                          const CommandOf& editor_action_of = {});
    // How many times the table was built, for tests and the benchmark.
    std::size_t builds() const { return m_builds; }

private:
    std::optional<std::uint64_t> m_version;
    std::vector<gui::KeyContext> m_stack;
    std::unordered_map<std::string, std::vector<gui::Keystroke>> m_table;
    std::size_t m_builds { 0 };
};

struct ToolbarViewInput {
    Display display { Display::Icons };
    const ToolbarLayouts* layouts { nullptr };
    std::string context;
    float content_width { 1000 };
    bool client_decorations { false };
    bool update_button { false };
    // A panel menu or modal is open: every action is disabled.
    bool overlay_open { false };
    bool alt_held { false };
    // The active pane's presentation (0 brief, 1 icons, 2 details, 3 columns).
    std::size_t presentation { 0 };
    // The row as `packed_toolbar` gives it for these facts, when the caller kept it from an
    // earlier render with the same ones; else it is packed now.
    const PackedToolbar* packed { nullptr };
};

struct ToolbarHandlers {
    std::function<void(const std::string& id, gui::Window&, gui::App&)> run;
    std::function<void(std::size_t presentation, gui::Window&, gui::App&)> set_presentation;
    std::function<void(Display display, gui::Window&, gui::App&)> set_display;
};

// The display modes in menu order with their menu labels.
struct DisplayChoice {
    Display display;
    std::string_view label;
};
std::span<const DisplayChoice> toolbar_display_choices();

// The packed row for the window as it is now (what the view draws).
PackedToolbar packed_toolbar(const ToolbarViewInput& input, const ToolbarActionSource& source);

// The toolbar row ("context-toolbar"); nothing (an empty element) in the "hidden" mode.
gui::AnyElement render_context_toolbar(const ToolbarViewInput& input, const ToolbarActionSource& source,
                                       const ToolbarHandlers& handlers, gui::Window& window, gui::App& app);

// The ids of the row's items ("toolbar-action:3", "toolbar-overflow", …) that rendered in the
// window's last frame; the others showed their last output (for tests and the benchmark).
std::vector<std::string> toolbar_items_rendered(gui::Window& window);

// ---- the customiser ----

struct ToolbarCustomiserHandlers {
    // Called with the edited copy; the window keeps it while the modal is open.
    std::function<void(const std::function<void(ToolbarEditor&)>& edit, gui::Window&, gui::App&)> edit;
};

// The customiser's keyboard side: the strip and the choices are Tab stops of their own;
// the chip or choice under `cursor` is highlighted while its list has the keys, and the
// lists scroll to it.
struct ToolbarCustomiserKeys {
    std::optional<gui::FocusHandle> strip;
    std::optional<gui::FocusHandle> choices;
    gui::ScrollHandle strip_scroll;
    gui::ScrollHandle choices_scroll;
    CustomiserCursor cursor;
};

// The body of "Customize Toolbar…": the mode row, the scope row with "Restore Defaults",
// the help line, the strip of the edited layout, the surface's filter input and the list
// of choices. Every chip's label takes part in the window's mnemonics. `titles` gives an
// id's current title (none for ids no source knows).
std::vector<gui::AnyElement> render_toolbar_customiser(const ToolbarEditor& editor, const std::vector<ToolbarChoice>& choices,
                                                       const std::function<std::optional<std::string>(std::string_view)>& titles,
                                                       gui::AnyElement filter_input,
                                                       ui_components::MnemonicRegistry* mnemonics,
                                                       const ToolbarCustomiserHandlers& handlers,
                                                       const ToolbarCustomiserKeys& keys, gui::Window& window,
                                                       gui::App& app);

} // namespace app::chrome
