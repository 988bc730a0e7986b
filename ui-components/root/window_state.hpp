// The component library's per-window state: the stack of open dialogs, the open sheet, the
// focused text input and the window's overlay entities (notifications, tooltip overlay,
// fallback menu, touch-selection overlay), drawn above the window content in a fixed order.
// One entity per window, made by the root plug-in that `ui_components::init` registers;
// every overlay component finds it with `WindowState::find`.
//
// Paint order, bottom to top: sheet layer, dialog layers (oldest first), notification layer,
// touch-selection overlay, tooltip overlay, fallback menu overlay. Deferred priorities:
// popups, popovers and menus 100; the dialog at stack position i 10 + i; the notification
// layer 11 + the number of dialogs (always above every dialog); the tooltip overlay 200.
//
// Layers that other modules own plug in through the `WindowStateExtensions` global (set it
// before windows open): each factory makes its overlay's view once per window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "gui/elements/div.hpp"
#include "gui/focus.hpp"
#include "gui/forward.hpp"
#include "gui/geometry.hpp"
#include "gui/subscription.hpp"
#include "gui/window.hpp"
#include "ui-base/overlay/tooltip.hpp"
#include "ui-base/root/root.hpp"

namespace ui_components::dialog {
class Dialog;
}
namespace ui_components::sheet {
class Sheet;
}

namespace ui_components::root {

class WindowState;

// The builder a dialog was opened with: it configures a fresh dialog every frame.
using DialogBuilder = std::shared_ptr<const std::function<dialog::Dialog(dialog::Dialog, gui::Window&, gui::App&)>>;
using SheetBuilder = std::shared_ptr<const std::function<sheet::Sheet(sheet::Sheet, gui::Window&, gui::App&)>>;

// The text input whose focus handle holds the window's focus.
struct FocusedInput {
    enum Kind : std::uint64_t { SingleLine = 0, TextArea = 1, CodeEditor = 2, OneTimeCode = 3 };
    std::uint64_t kind { SingleLine };
    gui::AnyEntity input;
    bool operator==(const FocusedInput&) const = default;
};

struct ActiveDialog {
    std::optional<gui::FocusHandle> previous_focus;
    DialogBuilder builder;
    std::uint64_t id { 0 };
    std::uint64_t selection_scope { 0 };
    // Set by the layers each frame: the dialog's presence animation has a duration.
    std::shared_ptr<bool> animated { std::make_shared<bool>(false) };
    std::optional<gui::FocusHandle> focus_handle;
    bool closing { false };
};

struct ActiveSheet {
    std::optional<gui::FocusHandle> previous_focus;
    SheetBuilder builder;
    std::optional<gui::FocusHandle> focus_handle;
    std::uint64_t selection_scope { 0 };
};

// The window's active tooltip as the component tooltips record it; compared by value.
struct ActiveTooltip {
    std::shared_ptr<const void> content;
    std::uint64_t first { 0 };
    std::uint64_t second { 0 };
    bool operator==(const ActiveTooltip&) const = default;
};

// Factories of the overlay layers that other modules of the library own; each runs once
// per window while its WindowState is made (notifications, then the tooltip overlay, the
// fallback menu and the touch-selection overlay). An unset factory leaves its layer empty.
struct WindowStateExtensions {
    using LayerFactory = std::function<gui::AnyView(gui::Window&, gui::App&, const gui::WeakEntity<WindowState>&)>;
    LayerFactory notifications {};
    LayerFactory fallback_menu {};
    LayerFactory touch_selection {};
    // Makes each window's renderer of tooltip content (look and motion); unset shows the
    // content as it is.
    std::function<ui_base::tooltip::TooltipRenderer()> tooltip_renderer {};
    // First step of every root render of a window with a WindowState (the tooltip owner check).
    std::function<void(const gui::Entity<WindowState>&, gui::Window&, gui::App&)> before_render {};
    // Wraps the finished root element (the window border); unset leaves it as it is.
    std::function<gui::AnyElement(gui::AnyElement, gui::Window&, gui::App&)> wrap_root {};
    // What that wrapper takes from each edge of the viewport (the border's shadow margin); the
    // notification layer stays inside it. Unset: nothing.
    std::function<gui::Edges<gui::Pixels>(const gui::Window&)> content_insets {};
};

class WindowState {
public:
    // ---- lookup ----

    // None when the window's root is not a Root or carries no WindowState.
    static std::optional<gui::Entity<WindowState>> find(const gui::Window& window, const gui::App& app);
    static const WindowState* current(const gui::Window& window, const gui::App& app);
    // Stops the program when the window has no WindowState (opened before ui_components::init).
    static gui::Entity<WindowState> expect(const gui::Window& window, const gui::App& app);

    // The root plug-in factory that ui_components::init registers.
    static ui_base::root::RootPlugin create(gui::Window& window, gui::Context<ui_base::root::Root>& cx);

    // ---- accessors ----

    const gui::AnyView& notifications() const { return m_notifications; }
    const gui::Entity<ui_base::tooltip::TooltipOverlay>& tooltip_overlay() const { return m_tooltip_overlay; }
    const gui::AnyView& fallback_menu() const { return m_fallback_menu; }
    const gui::AnyView& touch_selection() const { return m_touch_selection; }
    const std::optional<FocusedInput>& focused_input() const { return m_focused_input; }
    const std::vector<ActiveDialog>& dialogs() const { return m_dialogs; }
    const std::optional<ActiveSheet>& active_sheet() const { return m_active_sheet; }
    std::optional<gui::Length> sheet_size() const { return m_sheet_size; }
    std::optional<gui::Bounds<gui::Pixels>> tooltip_trigger_bounds() const { return m_tooltip_trigger_bounds; }
    const std::optional<gui::FocusHandle>& pending_focus_restore() const { return m_pending_focus_restore; }
    // The scope the window's text selection follows: the newest open dialog's, else the sheet's, else 0.
    std::uint64_t active_selection_scope() const;

    // ---- operations ----

    static void set_focused_input(gui::Window& window, gui::App& app, bool focused, FocusedInput input);
    static void set_tooltip_trigger_bounds(gui::Window& window, gui::App& app, gui::Bounds<gui::Pixels> bounds);

    static void open_dialog(gui::Window& window, gui::App& app, DialogBuilder builder);
    // Hands a dialog to the window: its style, settings, layout and content builder are kept,
    // and the dialog layer rebuilds it from a fresh dialog every frame until it closes.
    static void host_dialog(const dialog::Dialog& dialog, gui::Window& window, gui::App& app);
    // Closes the top-most dialog that is not already closing; a confirmed close gives focus
    // back after the default dialog motion, a cancelled one at once.
    static void close_top_dialog(gui::Window& window, gui::App& app, bool confirmed);
    static void open_sheet(gui::Window& window, gui::App& app, SheetBuilder builder);
    static void close_sheet(gui::Window& window, gui::App& app);

    // Records (show) or clears (hide, only when it is the active one) the window's active
    // tooltip; gives a weak handle of the state when something changed, an empty one otherwise.
    gui::WeakEntity<WindowState> apply_tooltip_change(
        bool show, const ActiveTooltip& tooltip, std::shared_ptr<void> owner, gui::Context<WindowState>& cx);
    const std::optional<ActiveTooltip>& active_tooltip() const { return m_active_tooltip; }
    const std::shared_ptr<void>& tooltip_owner() const { return m_tooltip_owner; }

    // ---- used by the layers ----

    // Drops the closing record `id` once its exit animation is over.
    void remove_closed_dialog(std::uint64_t id, gui::Context<WindowState>& cx);
    void set_sheet_size(gui::Length size) { m_sheet_size = size; }
    void clear_tooltip_trigger_bounds_if(gui::Bounds<gui::Pixels> bounds, gui::Context<WindowState>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<WindowState>& cx);

private:
    std::optional<FocusedInput> m_focused_input;
    std::vector<ActiveDialog> m_dialogs;
    std::optional<gui::Length> m_sheet_size;
    std::optional<ActiveSheet> m_active_sheet;
    gui::AnyView m_notifications;
    gui::Entity<ui_base::tooltip::TooltipOverlay> m_tooltip_overlay;
    gui::AnyView m_fallback_menu;
    gui::AnyView m_touch_selection;
    std::optional<gui::FocusHandle> m_pending_focus_restore;
    std::uint64_t m_next_dialog_id { 0 };
    std::optional<gui::Bounds<gui::Pixels>> m_tooltip_trigger_bounds;
    std::optional<ActiveTooltip> m_active_tooltip;
    std::shared_ptr<void> m_tooltip_owner;
    std::vector<gui::Subscription> m_subscriptions;
};

// Registers the WindowState factory in the root plug-in registry (ui_components::init does).
void register_window_state(gui::App& app);

// Deferred paint priorities of the overlay layers.
inline constexpr int popup_priority = 100;
inline constexpr int tooltip_priority = 200;
int dialog_priority(std::size_t stack_index);
int notification_priority(std::size_t dialog_count);

} // namespace ui_components::root
