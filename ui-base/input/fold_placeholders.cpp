// The code editor's placeholders of folded rows: the owner's element right after the last
// character of each folded row in view, on the row's last display row and one line tall; a
// left press on it opens the row's folds and goes no further (the caret stays).
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "gui/dispatch.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/input/element.hpp"

namespace ui_base::input::element {

template <typename M>
void InputTextElement<M>::prepaint_fold_placeholders(gui::Window& window, gui::App& app)
{
    m_fold_placeholders.clear();
    if constexpr (!M::editor) {
        (void)window, (void)app;
    } else {
        const auto& s = m_state.read(app);
        const auto& layout = s.last_layout();
        const auto& folds = s.display_map().fold_map();
        // Without folds or a renderer this is the whole cost of a frame.
        if (!m_editor.folding || !s.mode_data().fold_placeholder || folds.folded().empty() || !layout || layout->masked)
            return;
        struct Spot {
            std::uint64_t row;
            gui::Point<gui::Pixels> at;
        };
        std::vector<Spot> spots;
        const float lh = layout->line_height;
        for (const auto& line : layout->lines) {
            if (line.layout.lines.empty() || !folds.is_folded(line.row.value))
                continue;
            std::size_t last = line.layout.lines.size() - 1;
            const auto& sub = line.layout.lines[last];
            // A last display row that is not shaped is out of view.
            if (!sub.shaped)
                continue;
            float x = row_x_for_index(line, last, sub.end) - row_x_for_index(line, last, sub.start)
                + sub_line_shift(line, last, layout->bounds.size.width.value);
            spots.push_back({ line.row.value, { layout->origin.x + gui::px(x), layout->origin.y + gui::px(line.sub_top(last, lh)) } });
        }
        if (spots.empty())
            return;
        // The renderer is the owner's: it runs outside the state's update and may read or
        // change the state, so nothing of the state is read after the first call.
        std::shared_ptr<const kind::EditorMode::FoldPlaceholder> render = s.mode_data().fold_placeholder;
        const gui::Bounds<gui::Pixels> text_bounds = layout->bounds;
        auto weak = m_state.downgrade();
        window.push_content_mask(text_bounds);
        for (const auto& spot : spots) {
            const std::uint64_t row = spot.row;
            gui::AnyElement content = (*render)(row, window, app);
            gui::Div box = gui::div();
            box.id(gui::ElementId("fold-placeholder", static_cast<std::int64_t>(row))).flex_none().cursor_pointer().child(std::move(content));
            auto inner = gui::interactive(gui::AnyElement(std::move(box)))
                             .on_mouse([weak, row](const gui::PlatformInput& event, bool over, gui::DispatchContext& dcx) {
                                 const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                                 if (!down || dcx.phase() != gui::DispatchPhase::Bubble || down->button != gui::MouseButton::Left || !over)
                                     return;
                                 dcx.stop_propagation();
                                 if (auto strong = weak.upgrade())
                                     strong->update(*dcx.app(),
                                         [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>& cx) { st.unfold_row(row, cx); });
                             });
            gui::AnyElement outer(gui::div().h(gui::px(lh)).flex().flex_row().items_center().child(gui::AnyElement(std::move(inner))));
            outer.layout_as_root({ gui::AvailableSpace::min_content(), gui::AvailableSpace::definite(gui::px(lh)) }, window, app);
            outer.prepaint_at(spot.at, window, app);
            m_fold_placeholders.push_back(std::move(outer));
        }
        window.pop_content_mask();
        m_state.update(app, [&](InputBaseState<M>& st, gui::Context<InputBaseState<M>>&) {
            st.mode_data().fold_placeholders_laid_out += m_fold_placeholders.size();
        });
    }
}

template void InputTextElement<kind::InputMode>::prepaint_fold_placeholders(gui::Window&, gui::App&);
template void InputTextElement<kind::TextareaMode>::prepaint_fold_placeholders(gui::Window&, gui::App&);
template void InputTextElement<kind::EditorMode>::prepaint_fold_placeholders(gui::Window&, gui::App&);

} // namespace ui_base::input::element
