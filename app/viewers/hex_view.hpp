// The hex view on screen: one view of a `HexBuffer` drawn from its `HexViewModel` every frame
// (header with the mode and the go-to input, rows of offsets, cells and text or dump glyphs,
// the position column, the status line and the byte inspector), reading the window of bytes
// the rows need on the background executor, and taking the view's keys, wheel and clicks.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/viewers/hex_buffer.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/entity.hpp"
#include "gui/focus.hpp"
#include "gui/keystroke.hpp"
#include "gui/subscription.hpp"
#include "ui-base/input/state.hpp"
#include "ui-base/widgets/slider.hpp"

namespace app::viewers {

// What the inspector reads at the cursor: an integer of `width` bytes, little or big endian.
struct InspectorValue {
    enum class Kind { Value, NotEnoughBytes, NotLoaded };
    Kind kind { Kind::NotLoaded };
    std::uint64_t value { 0 };
};
InspectorValue inspect_at_cursor(const HexViewModel& view, const HexBuffer& buffer, int width, bool big_endian);

// The mode name in the header: "Dump viewer", "Hex viewer" or "Hex editor".
std::string hex_mode_name(const HexViewModel& view);

class HexView {
public:
    HexView(gui::Entity<HexBuffer> buffer, bool read_only, bool dump, gui::Context<HexView>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<HexView>& cx);

    const gui::Entity<HexBuffer>& buffer() const { return m_buffer; }
    HexViewModel& model() { return m_model; }
    const HexViewModel& model() const { return m_model; }
    gui::FocusHandle& focus_handle() { return m_focus; }
    int inspector_width() const { return m_inspector_width; }
    bool big_endian() const { return m_big_endian; }

    // A key while the view has the focus; true when the view used it.
    bool key(const gui::Keystroke& keystroke, gui::Context<HexView>& cx);
    // Starts the read the rows on screen need, if any.
    void request_window(gui::Context<HexView>& cx);
    void take_waiting_keys(gui::Context<HexView>& cx);

private:
    void submit_goto(gui::Window& window, gui::Context<HexView>& cx);

    gui::Entity<HexBuffer> m_buffer;
    HexViewModel m_model;
    gui::FocusHandle m_focus;
    gui::Subscription m_buffer_changes;
    std::optional<gui::Entity<ui_base::input::state::TextInputState>> m_goto;
    std::optional<gui::Subscription> m_goto_events;
    // The position slider: 1,000,000 at the file's start, 0 at its end; dragging or
    // clicking it moves the rows, and every scroll moves its thumb.
    gui::Entity<ui_base::slider::SliderState> m_slider;
    gui::Subscription m_slider_events;
    gui::Subscription m_slider_changes;
    int m_inspector_width { 1 };
    bool m_big_endian { false };
    float m_char_width { 8 };
    bool m_char_width_measured { false };
    bool m_goto_submitted { false };
    float m_viewport_left { 0 };
};

} // namespace app::viewers
