// The list popup of a single-line input: choices its owner lists for the text typed so far,
// shown under the input. Typing hands the text to the owner's `ListPopupDelegate` once the
// current event is handled; Up and Down move the highlight while the caret stays, Enter
// accepts the highlighted choice and Escape dismisses. `Input` keeps one `Menu` per state in
// its element state, subscribes it to the state's events, draws it while it is open and
// routes the four actions to it ahead of the state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "gui/element.hpp"
#include "gui/forward.hpp"
#include "gui/window.hpp"
#include "ui-base/input/state.hpp"
#include "ui-base/root/global_state.hpp"

namespace ui_components::input::list_popup {

// What the owner supplies: the choices for a text, the highlight, and what accepting one does.
class ListPopupDelegate {
public:
    virtual ~ListPopupDelegate() = default;
    // Refreshes the choices for `text`; `extra` is the owner's own word, passed along.
    virtual void set_query(const std::string& text, std::uint64_t extra, gui::Window& window, gui::App& app) = 0;
    // The same choices again for an unchanged text.
    virtual void refresh(std::uint64_t extra, gui::Window& window, gui::App& app) = 0;
    virtual bool has_items(const gui::App& app) const = 0;
    virtual std::optional<std::size_t> selected_item(const gui::App& app) const = 0;
    virtual void select_next(gui::Window& window, gui::App& app) = 0;
    virtual void select_prev(gui::Window& window, gui::App& app) = 0;
    virtual void confirm(gui::Window& window, gui::App& app, std::size_t item) = 0;
    virtual void cancel(gui::Window& window, gui::App& app) = 0;
    // The rows the popup shows.
    virtual gui::AnyElement render_rows(gui::Window& window, gui::App& app) = 0;
    // Down on a closed popup opens it.
    virtual bool opens_with_down() const { return false; }
    virtual std::uint64_t extra() const { return 0; }
};

class Menu {
public:
    Menu(std::shared_ptr<ListPopupDelegate> delegate, gui::WindowId window);

    bool is_open(const gui::App& app) const { return m_shown && m_delegate->has_items(app); }
    const std::string& query() const { return m_query; }
    ListPopupDelegate& delegate() { return *m_delegate; }
    const std::shared_ptr<ListPopupDelegate>& shared_delegate() const { return m_delegate; }
    gui::Bounds<gui::Pixels> bounds() const { return m_bounds; }
    void set_bounds(gui::Bounds<gui::Pixels> bounds) { m_bounds = bounds; }
    // When the popup last opened: its entry animation runs from there.
    std::optional<gui::Instant> opened_at() const { return m_opened_at; }
    void set_suppress(bool suppress) { m_suppress = suppress; }

    void set_query(const std::string& text, gui::Window& window, gui::Context<Menu>& cx);
    void hide(gui::Context<Menu>& cx);

    // The input's events: a changed text of the focused input queues a query after the
    // current event; losing the focus hides the popup.
    template <typename M>
    void on_input_event(const ui_base::input::state::InputBaseState<M>& input, const ui_base::input::state::InputEvent& event,
        bool focused, gui::Context<Menu>& cx);

    // The four actions, ahead of the input's own handling; true when the popup took it.
    bool escape(gui::Window& window, gui::Context<Menu>& cx);
    bool move_up(gui::Window& window, gui::Context<Menu>& cx);
    bool move_down(const std::string& text, gui::Window& window, gui::Context<Menu>& cx);
    bool enter(gui::Window& window, gui::Context<Menu>& cx);

private:
    // Follows whether the popup is open: its entry time, and the token that tells the rest
    // of the window a popup is up.
    void note_open(gui::App& app);

    std::shared_ptr<ListPopupDelegate> m_delegate;
    gui::WindowId m_window;
    std::string m_query;
    std::string m_input_text;
    std::uint64_t m_pending { 0 }; // the generation of the queued query; a newer one cancels it
    gui::Bounds<gui::Pixels> m_bounds {};
    std::optional<gui::Instant> m_opened_at;
    bool m_was_open { false };
    std::optional<ui_base::PopoverToken> m_open_token;
    bool m_shown { false };
    bool m_suppress { false };
};

// The popup under the input (id ("input-list", state id)) while the menu is open and the input
// focused; `width` and `origin` are where the input's frame lay in the last frame.
gui::AnyElement render_popup(const gui::Entity<Menu>& menu, std::uint64_t state_id, gui::Bounds<gui::Pixels> frame,
    gui::Window& window, gui::App& app);

} // namespace ui_components::input::list_popup
