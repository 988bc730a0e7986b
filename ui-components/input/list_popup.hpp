// The list popup of a text input: while the user types, the text goes to the owner's
// delegate, which decides what to list; Up and Down move the delegate's highlight while the
// caret stays in the input, Enter accepts and Escape cancels, and a press outside or a
// focus loss hides it. `Menu` is the popup's state entity; the input creates it on first use,
// subscribes it to its events (`subscribe_to_input`), installs the key listeners
// (`with_list_popup_keys`) and draws the popup in `list_popup_container`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gui/app.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/executor.hpp"
#include "gui/window.hpp"
#include "ui-base/input/state.hpp"
#include "ui-base/root/global_state.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::list_popup {

// Supplied by the input's owner; `extra` is a value the input passes along with the text.
class ListPopupDelegate {
public:
    virtual ~ListPopupDelegate() = default;
    virtual void set_query(const std::string& text, std::uintptr_t extra, gui::Window& window, gui::App& app) = 0;
    virtual bool has_items(const gui::App& app) const = 0;
    virtual std::optional<std::string> selected_item(const gui::App& app) const = 0;
    // The text is unchanged but the choices may be stale.
    virtual void refresh(std::uintptr_t extra, gui::Window& window, gui::App& app) = 0;
    virtual void select_next(gui::Window& window, gui::App& app) = 0;
    virtual void select_prev(gui::Window& window, gui::App& app) = 0;
    virtual void confirm(gui::Window& window, gui::App& app, const std::string& value) = 0;
    virtual void cancel(gui::Window& window, gui::App& app) = 0;
};

class Menu {
public:
    explicit Menu(std::shared_ptr<ListPopupDelegate> delegate)
        : m_delegate(std::move(delegate))
    {
    }

    // Shown, and the delegate has something to list.
    bool is_open(const gui::App& app) const { return m_shown && m_delegate->has_items(app); }
    // Holds an open-popup token exactly while the popup is open.
    void sync_open(gui::App& app);
    void set_query(std::string text, gui::Window& window, gui::Context<Menu>& cx);
    void hide(gui::Context<Menu>& cx);

    // A text change of the input (`focused`: the input holds the window's focus).
    void on_text_changed(std::string text, bool focused, gui::Window& window, gui::Context<Menu>& cx);
    // Down while closed: shows the popup for the input's text.
    void open_for(std::string text, gui::Window& window, gui::Context<Menu>& cx);

    const std::string& query() const { return m_query; }
    const std::string& input_text() const { return m_input_text; }
    const std::shared_ptr<ListPopupDelegate>& delegate() const { return m_delegate; }
    std::optional<gui::Bounds<gui::Pixels>> popup_bounds() const { return m_popup_bounds; }
    void set_popup_bounds(gui::Bounds<gui::Pixels> bounds) { m_popup_bounds = bounds; }
    bool shown() const { return m_shown; }
    bool has_pending_update() const { return m_pending.has_value(); }

    // While set, text changes are recorded but show nothing.
    bool suppress { false };
    // Passed to the delegate with every query.
    std::uintptr_t extra { 0 };

private:
    std::string m_query;
    std::string m_input_text;
    std::optional<gui::Task<void>> m_pending;
    std::shared_ptr<ListPopupDelegate> m_delegate;
    std::optional<gui::Bounds<gui::Pixels>> m_popup_bounds;
    ui_base::PopoverToken m_token;
    bool m_shown { false };
};

// Follows the input's text changes and focus loss in `window`.
template <typename M>
gui::Subscription subscribe_to_input(const gui::Entity<Menu>& menu,
    const gui::Entity<ui_base::input::state::InputBaseState<M>>& input, gui::WindowHandle window, gui::App& app);

enum class DownOpens { No, Yes };

// Capture-phase listeners for Escape, Up, Down and Enter on the element around the input, so
// that they run before the input's own handling while the popup is open.
template <typename M>
gui::Interactive with_list_popup_keys(gui::Interactive element, const gui::Entity<Menu>& menu,
    const gui::Entity<ui_base::input::state::InputBaseState<M>>& input, DownOpens down_opens = DownOpens::Yes);

// The popup surface around `content`: it records its bounds in the menu, keeps its presses
// from the input beneath and hides the popup on a press elsewhere. `entry` is the entry
// animation's progress (1 at rest) over `distance` logical pixels.
gui::AnyElement list_popup_container(
    const gui::Entity<Menu>& menu, gui::AnyElement content, float entry, float distance, gui::App& app);

// The entry animation at progress `t`: top inset (1 − t)·d, opacity t, shadow strength t³.
void list_popup_entry_style(gui::StyleRefinement& style, float t, float distance, const theme::Theme& theme);

} // namespace ui_components::list_popup
