/*
 * Turns the settings collected by the setters into a backdrop and a sliding panel, then hands both
 * to the base sheet together with the close callbacks. Everything is laid out in a box the size of
 * the viewport less the decoration insets, so the panel's edge offsets count from that box and not
 * from the window. The panel stacks a header with the close button, a scrolled body and an
 * optional footer. Closing ends in WindowState::close_sheet, with the owner's on_close called as a
 * separate callback. Rendering moves the title, children and footer out, so a sheet renders once.
 */
#include "ui-components/sheet/sheet.hpp"

#include "gui/context.hpp"
#include "gui/elements/animation.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-base/root/init.hpp"
#include "ui-base/text_selection/scopes.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/dialog/dialog.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/root/window_state.hpp"
#include "ui-components/scroll/scrollable.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::sheet {

using gui::px;
using theme::ColorSlot;
using theme::Theme;

// Only the two sides swap; Top and Bottom stay. Render does not call this and takes the placement
// as it stands, so a right-to-left side must be settled beforehand.
SheetPlacement mirror_placement(SheetPlacement placement, bool rtl)
{
    if (!rtl)
        return placement;
    if (placement == SheetPlacement::Left)
        return SheetPlacement::Right;
    if (placement == SheetPlacement::Right)
        return SheetPlacement::Left;
    return placement;
}

// Each setter works on an rvalue and returns the same object, so calls chain without copying the
// sheet and its elements.
#define SHEET_SETTER(name, type, member)                                                                               \
    Sheet&& Sheet::name(type value)&&                                                                                  \
    {                                                                                                                  \
        member = std::move(value);                                                                                     \
        return std::move(*this);                                                                                       \
    }
SHEET_SETTER(size, gui::Length, m_size)
SHEET_SETTER(focus, gui::FocusHandle, m_focus)
SHEET_SETTER(on_close, OnClose, m_on_close)
SHEET_SETTER(selection_scope, std::uint64_t, m_selection_scope)
SHEET_SETTER(title, gui::AnyElement, m_title)
SHEET_SETTER(footer, gui::AnyElement, m_footer)
SHEET_SETTER(overlay, bool, m_overlay)
SHEET_SETTER(overlay_closable, bool, m_overlay_closable)
SHEET_SETTER(placement, SheetPlacement, m_placement)
#undef SHEET_SETTER

Sheet&& Sheet::child(gui::AnyElement child) &&
{
    m_children.push_back(std::move(child));
    return std::move(*this);
}
Sheet&& Sheet::children(std::vector<gui::AnyElement> children) &&
{
    // Appends to the children already added; it does not replace them.
    for (auto& child : children)
        m_children.push_back(std::move(child));
    return std::move(*this);
}

gui::AnyElement Sheet::render(gui::Window& window, gui::App& app) &&
{
    const Theme& theme = Theme::global(app);
    bool rtl = ui_base::layout_is_rtl(app);
    // Inside the window border's shadow margin; system decorations leave the whole window.
    gui::Edges<float> insets = dialog::decoration_insets(window);
    gui::Size<gui::Pixels> viewport = window.viewport_size();
    // For example, a viewport 1000 wide with insets of 10 on each side leaves 980.
    float width = viewport.width.value - insets.left - insets.right;
    float height = viewport.height.value - insets.top - insets.bottom;
    float text_size = window.text_style().font_size_in_pixels(window.rem_size()).value;
    // Padding that is unset or does not resolve to a length counts as 16.
    auto pad = [&](const std::optional<gui::Length>& l) {
        return l ? l->resolve(window.rem_size(), text_size).value_or(16) : 16.0f;
    };
    float pad_left = pad(m_style.padding.left), pad_right = pad(m_style.padding.right);
    if (rtl)
        std::swap(pad_left, pad_right);

    gui::Div backdrop = gui::div().w(px(width)).h(px(height));
    // Without an overlay the backdrop is still there, only transparent.
    backdrop.bg(m_overlay ? theme.color(ColorSlot::Overlay) : gui::transparent_black());

    // Gap kept above Top, Left and Right panels; a Bottom panel does not use it.
    float t = theme.sheet_offset;
    gui::Div panel = gui::v_flex().id("sheet-content").absolute().occlude();
    panel.bg(theme.fill(ColorSlot::Background).background).border_color(theme.color(ColorSlot::Border));
    gui::Hsla shadow = gui::hsla(0, 0, 0, 0.1f);
    panel.shadow(
        { { shadow, { px(0), px(20) }, px(25), px(-5), false }, { shadow, { px(0), px(8) }, px(10), px(-6), false } });
    // Comes after the default look and before the placement, so the caller can restyle the
    // background, border colour and shadow, but the size and anchored edges set below win.
    panel.style().refine(m_style);
    // The size is a height for Top and Bottom and a width for Left and Right. The border goes on
    // the edge that faces the window's content.
    switch (m_placement) {
    case SheetPlacement::Top:
        panel.h(m_size).top(px(t)).left(px(0)).right(px(0)).border_bottom();
        break;
    case SheetPlacement::Bottom:
        panel.h(m_size).bottom(px(0)).left(px(0)).right(px(0)).border_top();
        break;
    case SheetPlacement::Left:
        panel.w(m_size).top(px(t)).left(px(0)).bottom(px(0)).border_right();
        break;
    case SheetPlacement::Right:
        panel.w(m_size).top(px(t)).right(px(0)).bottom(px(0)).border_left();
        break;
    }

    gui::Div header = gui::div().flex().items_center().justify_between().w_full().font_weight(gui::FontWeight { 600 });
    if (rtl)
        header.flex_row_reverse();
    // The title's end keeps 1 rem and the close button's end 0.75 rem in both directions, since
    // the reversed row swaps their sides.
    header.padding_left(gui::rems(rtl ? 0.75f : 1))
        .padding_right(gui::rems(rtl ? 1 : 0.75f))
        .padding_y(gui::rems(0.5f));
    // The empty box keeps two items in the row; with the button alone, justify_between would place
    // it at the start.
    header.child(m_title ? std::move(*m_title) : gui::AnyElement(gui::div()));
    // ui::Cancel from the focused element, once the click has been handled; the sheet takes it
    // like Escape while the focus is inside.
    header.child(Button(gui::ElementId("close"))
                     .icon(IconName::Close)
                     .size(ComponentSize::small())
                     .variant(ButtonVariant::of(ButtonVariant::Kind::Text))
                     .tooltip("Close")
                     .on_click([](gui::Window& w, gui::App&) {
                         ui_base::dialog::dispatch_close(std::make_shared<std::optional<gui::FocusHandle>>(), w);
                     })
                     .render(window, app));
    panel.child(std::move(header));

    // The scrollable takes this full height for its outer box and lets the content itself grow
    // past it.
    gui::Div content = gui::v_flex().w_full().h_full().padding_left(px(pad_left)).padding_right(px(pad_right));
    for (auto& c : m_children)
        content.child(std::move(c));
    // Fills what the header and footer leave and clips there, so a long body scrolls instead of
    // pushing the footer out.
    panel.child(gui::div().flex_1().overflow_hidden().child(gui::AnyElement(scroll::v_scrollable(std::move(content)))));
    if (m_footer)
        panel.child(gui::div()
                        .flex()
                        .items_center()
                        .justify_between()
                        .w_full()
                        .padding_x(gui::rems(1))
                        .padding_y(gui::rems(0.75f))
                        .child(std::move(*m_footer)));

    SheetPlacement placement = m_placement;
    // The offset runs from -100 at p = 0 to 0 at p = 1, so at p = 0.25 the panel still sits 75 px
    // beyond its resting place. Top adds the gap t and therefore comes to rest at t, as in the
    // placement above.
    auto slide = gui::with_animation("slide", gui::AnyElement(std::move(panel)),
        gui::Animation { std::chrono::milliseconds(150) }, [placement, t](gui::AnyElement e, float p) {
            float offset = 100 * p - 100;
            // Valid only because the animated element is the panel Div itself; wrapping the panel
            // in another element first would break this cast.
            auto* div = static_cast<gui::Div*>(e.get());
            switch (placement) {
            case SheetPlacement::Top:
                div->top(px(t + offset));
                break;
            case SheetPlacement::Bottom:
                div->bottom(px(offset));
                break;
            case SheetPlacement::Left:
                div->left(px(offset));
                break;
            case SheetPlacement::Right:
                div->right(px(offset));
                break;
            }
            return e;
        });

    ui_base::sheet::Sheet base(app);
    base.style().inset.top = px(insets.top);
    base.style().inset.left = px(insets.left);
    base.style().size.width = px(width);
    base.style().size.height = px(height);
    if (m_focus)
        std::move(base).focus(*m_focus);
    // Copied into the callback because it can run after this sheet object is gone; it may be
    // empty, hence the test before the call.
    OnClose on_close = m_on_close;
    bool modal = m_overlay;
    // The selection scope ties text selection inside the panel to this sheet. A press on the
    // backdrop closes the sheet only when the overlay is shown as well: overlay off with
    // overlay_closable on gives false.
    base = std::move(base)
               .close([](gui::Window& w, gui::App& a) { root::WindowState::close_sheet(w, a); })
               .on_close([on_close](const auto& e, gui::Window& w, gui::App& a) {
                   if (on_close)
                       on_close(e, w, a);
               })
               .overlay(gui::AnyElement(gui::interactive(gui::AnyElement(std::move(backdrop))).block_mouse()))
               .content(gui::AnyElement(
                   ui_base::text_selection::ScopedContent(m_selection_scope, gui::AnyElement(std::move(slide)))))
               .modal(modal)
               .close_on_overlay_press(m_overlay && m_overlay_closable);
    return std::move(base).render(window, app);
}

} // namespace ui_components::sheet
