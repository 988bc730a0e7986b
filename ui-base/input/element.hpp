// The element of an input: lays out the visible rows of an `InputBaseState` (single-line
// fields scroll sideways, text areas wrap and scroll down), paints selections, text and
// caret, carries the key context "Input" with the action handlers, forwards the pointer,
// and registers the platform text-input handler while the input has the focus.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/hitbox.hpp"
#include "gui/input.hpp"
#include "ui-base/input/editor_gutter.hpp"
#include "ui-base/input/gutter_style.hpp"
#include "ui-base/input/state.hpp"

namespace ui_base::input::element {

using state::InputBaseState;

// The platform's input-method contract over the state, in UTF-16 ranges. Every operation
// runs inside one update of the state entity.
template <typename M>
class InputHandler final : public gui::InputHandler {
public:
    InputHandler(gui::WeakEntity<InputBaseState<M>> state, gui::Window& window)
        : m_state(std::move(state))
        , m_window(&window)
    {
    }

    std::optional<gui::Utf16Selection> selected_text_range() override;
    void set_selected_text_range(gui::Utf16Range range) override;
    std::optional<gui::Utf16Range> marked_text_range() override;
    std::optional<std::string> text_for_range(gui::Utf16Range range, gui::Utf16Range& adjusted) override;
    ::text::Utf16Count text_length() override;
    void replace_text_in_range(std::optional<gui::Utf16Range> range, std::string_view text) override;
    void replace_and_mark_text_in_range(
        std::optional<gui::Utf16Range> range, std::string_view text, std::optional<gui::Utf16Range> selected) override;
    void unmark_text() override;
    std::optional<gui::Bounds<gui::Pixels>> bounds_for_range(gui::Utf16Range range) override;
    std::optional<::text::Utf16Count> character_index_for_point(gui::Point<gui::Pixels> point) override;
    gui::TextInputHints hints() override;

private:
    template <typename F>
    auto with_state(F&& fn);

    gui::WeakEntity<InputBaseState<M>> m_state;
    gui::Window* m_window;
};

template <typename M>
class InputTextElement final : public gui::Element {
public:
    explicit InputTextElement(gui::Entity<InputBaseState<M>> state)
        : m_state(std::move(state))
    {
    }
    // The code editor's text element with its owner's gutter style.
    InputTextElement(gui::Entity<InputBaseState<M>> state, gutter_style::GutterStyle gutter)
        : m_state(std::move(state))
        , m_gutter_style(std::move(gutter))
    {
    }

    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

    // What the code editor's prepaint leaves for its paint: the gutter, the visible buffer
    // rows with their fold state, the syntax colours of the visible bytes.
    struct EditorFrame {
        editor_gutter::GutterMetrics gutter {};
        bool line_numbers { false };
        bool folding { false };
        bool highlight_current_row { false };
        std::optional<std::uint64_t> current_row;
        struct Row {
            std::uint64_t row { 0 };
            float top { 0 }; // from the text origin
            float height { 0 };
            bool foldable { false };
            bool folded { false };
        };
        std::vector<Row> rows;
        std::vector<gui::Highlight> highlights; // absolute byte offsets
        gui::Bounds<gui::Pixels> element_bounds {};
        // The numbers' font and size (the gutter style's where set), how far their labels
        // move down so that their baseline meets the text's, and that baseline from a row's top.
        gui::FontDescriptor label_font {};
        float label_font_size { 0 };
        float label_shift { 0 };
        float label_baseline { 0 };
    };

private:
    void install_actions(gui::Window& window, gui::App& app);
    // The code editor's text area: the element minus its gutter and right margin.
    gui::Bounds<gui::Pixels> editor_text_bounds(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app);
    void paint_editor_under_text(const InputBaseState<M>& s, gui::Window& window, gui::App& app);
    void paint_editor_over_text(const InputBaseState<M>& s, gui::Window& window, gui::App& app);
    // The owner's placeholders after the folded rows in view, laid out and placed (nothing
    // happens without folds or without a placeholder renderer).
    void prepaint_fold_placeholders(gui::Window& window, gui::App& app);
    // The input's node with its text runs, while assistive technology listens.
    void publish_accessibility(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app);

    gui::Entity<InputBaseState<M>> m_state;
    gutter_style::GutterStyle m_gutter_style;
    gui::ElementId m_id { "input-state" };
    gui::TextStyle m_text_style;
    float m_font_size { 14 };
    float m_line_height { 20 };
    EditorFrame m_editor;
    // Taken at prepaint, before the elements placed over the text, which then lie above it.
    gui::HitboxId m_hitbox {};
    std::vector<gui::AnyElement> m_fold_placeholders;
};

// The second child of a multi-line input's view: covers the whole input, hosts the shared
// scrollbar on the input's clamped scroll offset (vertical only while soft-wrapping) and
// paints the mode's overview markers in a column along the track.
template <typename M>
class EditorScrollbarElement final : public gui::Element {
public:
    explicit EditorScrollbarElement(gui::Entity<InputBaseState<M>> state)
        : m_state(std::move(state))
    {
    }

    const gui::ElementId* element_id() const override { return &m_id; }
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) override;

private:
    gui::Entity<InputBaseState<M>> m_state;
    gui::ElementId m_id { "editor-scrollbar" };
    gui::Bounds<gui::Pixels> m_column {};
    std::vector<editor_scrollbar::Stripe> m_stripes;
    gui::AnyElement m_scrollbar;
};

// The offset nearest to a window point in the last frame's layout (pointer presses).
template <typename M>
::text::ByteCount offset_for_point(const InputBaseState<M>& state, gui::Point<gui::Pixels> point);
// The same, with how many space widths the point lies past the end of its row (a column
// selection reaches past short rows).
struct PointHit {
    ::text::ByteCount offset {};
    std::uint64_t extra_columns { 0 };
};
// A caret goes to the nearest boundary; the hover asks about the character under the pointer.
enum class HitTarget { Boundary, Character };
template <typename M>
PointHit hit_for_point(const InputBaseState<M>& state, gui::Point<gui::Pixels> point, HitTarget target = HitTarget::Boundary);

// The root of a multi-line input's view: the text element and the scrollbar go in it.
gui::Div text_area_root();

extern template class InputHandler<kind::InputMode>;
extern template class InputHandler<kind::TextareaMode>;
extern template class InputHandler<kind::EditorMode>;
extern template class InputTextElement<kind::InputMode>;
extern template class InputTextElement<kind::TextareaMode>;
extern template class InputTextElement<kind::EditorMode>;
extern template class EditorScrollbarElement<kind::InputMode>;
extern template class EditorScrollbarElement<kind::TextareaMode>;
extern template class EditorScrollbarElement<kind::EditorMode>;

} // namespace ui_base::input::element
