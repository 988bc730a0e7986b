/*
 * Builds what floats over a touch selection: the handles, made by a caller's builder, and an edit
 * menu beside the selected area. build_overlay reads the selection state once, has menu_anchor
 * turn the handle bounds into one rectangle, and passes that to edit_menu, which places a row of
 * buttons against it. Handles and menu are decided separately, so either can appear without the
 * other.
 */
#include "ui-components/touch_selection/overlay_builder.hpp"

#include <algorithm>

#include "gui/elements/anchored.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-base/overlay/popup.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/popover.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::touch_selection {

// Merges the start and end bounds, whichever comes first on screen, or uses the one that is there;
// with neither there is no anchor. Bounds of x 10 to 12, y 100 to 120 and x 80 to 82, y 140 to 160
// merge to 72 by 60 at (10, 100), which padding turns into 72 by 84 at (10, 88).
std::optional<gui::Bounds<gui::Pixels>> menu_anchor(const TouchState& state)
{
    std::optional<gui::Bounds<gui::Pixels>> anchor;
    if (state.start && state.end) {
        auto left = std::min(state.start->left(), state.end->left());
        auto top = std::min(state.start->top(), state.end->top());
        auto right = std::max(state.start->right(), state.end->right());
        auto bottom = std::max(state.start->bottom(), state.end->bottom());
        anchor = gui::Bounds<gui::Pixels> { { left, top }, { right - left, bottom - top } };
    } else if (state.start) {
        anchor = state.start;
    } else if (state.end) {
        anchor = state.end;
    }
    if (!anchor)
        return std::nullopt;
    // Clear of the handles' discs, unless there is only a caret.
    if (!(state.start && state.end && *state.start == *state.end))
        anchor = gui::Bounds<gui::Pixels> { { anchor->origin.x, anchor->origin.y - gui::px(12) },
            { anchor->size.width, anchor->size.height + gui::px(24) } };
    return anchor;
}

gui::AnyElement edit_menu(gui::ElementId id, std::vector<EditMenuItem> items, gui::Bounds<gui::Pixels> anchor,
    gui::Window& window, gui::App& app)
{
    const auto& theme = theme::Theme::global(app);
    gui::Div row = gui::h_flex();
    row.id(std::move(id)).items_center().relative().overflow_hidden().occlude();
    // A floating surface of the theme (its background, text, ring and shadows), with the
    // large radius.
    popover_style(row.style(), theme);
    row.rounded(gui::px(theme.radius_lg)).border(gui::px(1)).border_color(theme.color(theme::ColorSlot::Border));
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Dividers go between items, so three items get two and a single item gets none.
        if (i > 0)
            row.child(gui::AnyElement(gui::div().w(gui::px(1)).h(gui::px(20)).bg(theme.color(theme::ColorSlot::Border))));
        // Shared so that copies of the click handler refer to one function. It is moved out of the
        // item, whose label is still read below.
        auto click = std::make_shared<std::function<void(gui::Window&, gui::App&)>>(std::move(items[i].on_click));
        row.child(Button(gui::ElementId("touch-edit-item", static_cast<std::int64_t>(i)))
                      .label(items[i].label)
                      .variant(ButtonVariant::of(ButtonVariant::Kind::Ghost))
                      .size(ComponentSize::small())
                      .on_click([click](gui::Window& w, gui::App& a) { (*click)(w, a); })
                      .render(window, app));
    }
    // Above the selection and centred on it; below it where the window leaves too little
    // room above and enough below, else on the roomier side; 4 px inside the window.
    namespace popup = ui_base::popup;
    return gui::AnyElement(gui::deferred(gui::AnyElement(popup::PopupLayer::beside(anchor, popup::PopupSide::Top,
                                                                                   popup::PopupAlign::Center, 8)
                                                             .margin(4)
                                                             .occlude(true)
                                                             .child(gui::AnyElement(std::move(row)))))
                               .priority(root::popup_priority));
}

// Handles are pushed before the menu, so the result can hold both, one or nothing. No state means
// an empty result.
std::vector<gui::AnyElement> build_overlay(const std::function<std::optional<TouchState>()>& read,
    std::vector<EditMenuItem> items, const HandlesBuilder& handles, gui::ElementId menu_id, gui::Window& window,
    gui::App& app)
{
    std::vector<gui::AnyElement> out;
    auto state = read();
    if (!state)
        return out;
    // The handles builder may be empty, or may return nothing for this state; neither stops the
    // menu from being built.
    if (state->selection && handles)
        if (auto element = handles(*state, window, app))
            out.push_back(std::move(*element));
    auto anchor = menu_anchor(*state);
    // A menu without items would be an empty bordered box, so it is left out even when the state
    // asks for one.
    if (!anchor || !state->menu || items.empty())
        return out;
    out.push_back(edit_menu(std::move(menu_id), std::move(items), *anchor, window, app));
    return out;
}

} // namespace ui_components::touch_selection
