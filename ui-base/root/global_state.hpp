// Application-wide interaction state that unrelated widgets share: the open popovers, the
// time of the last left press, the rich-text view and visible-region stacks of the element
// being laid out or painted, and whether a control already took the current pointer press.
// Installed by ui_base::init; read by inputs, the editor, rich-text views, the window-wide
// text selection, buttons and popovers.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "gui/entity.hpp"
#include "gui/geometry.hpp"
#include "gui/time.hpp"

namespace gui {
class App;
}

namespace ui_base {

// A stack behind a one-borrow-at-a-time guard: mutating it while it is borrowed is fatal.
template <typename T> class GuardedStack {
public:
    void push(T value);
    void pop();
    std::optional<T> top() const;
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }

private:
    struct Borrow;
    std::vector<T> m_items;
    bool m_borrowed { false };
};

struct ClipRect {
    float x { 0 }, y { 0 }, width { 0 }, height { 0 };
    bool operator==(const ClipRect&) const = default;
};

// Held by an open popover; the list keeps weak references in opening order.
using PopoverToken = std::shared_ptr<const int>;

class GlobalState {
public:
    static void init(gui::App& app);
    // Fatal when ui_base::init never ran.
    static GlobalState& global(gui::App& app);
    static const GlobalState& global(const gui::App& app);

    // ---- open popovers ----
    static PopoverToken register_popover(gui::App& app);
    static bool any_popover_open(const gui::App& app);
    // Whether a popover that opened after `token` is still open.
    bool popover_opened_after(const PopoverToken& token) const;

    // ---- the last touch press ----
    // Set by touch starts only: were mouse presses to set it, every mouse double click would
    // count as a touch and word-wise dragging would never work.
    static void mark_press(gui::App& app);
    // Less than one whole second since the last touch press.
    static bool pressed_recently(const gui::App& app);
    std::optional<gui::Instant> last_press_at() const { return m_last_press_at; }

    GuardedStack<gui::AnyEntity> text_view_stack;
    GuardedStack<ClipRect> clip_stack;

    // ---- the pointer press ----
    void set_pointer_taken() { m_pointer_taken = true; }
    void clear_pointer_taken() { m_pointer_taken = false; }
    bool pointer_taken() const { return m_pointer_taken; }

private:
    std::vector<std::weak_ptr<const int>> m_popover_tokens;
    std::optional<gui::Instant> m_last_press_at;
    bool m_pointer_taken { false };
};

} // namespace ui_base
