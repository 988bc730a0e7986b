/*
 * Turns a location into its chain of ancestors and draws that chain as a row of crumbs for one
 * pane. The chain is built first as plain data, with the display text and separator settled per
 * crumb, and the drawing code then decides only shrinking and clickability. A click hands the pane
 * index and the crumb's own location to the navigation callback; nothing here changes the pane
 * itself.
 */
#include "app/chrome/breadcrumbs.hpp"

#include <algorithm>

#include "app/panels/display.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::chrome {

using gui::px;
using ui_components::theme::ColorSlot;

std::vector<Crumb> breadcrumb_chain(const panels::PanelLocation& location)
{
    // Collected from the location upwards, then reversed, because a location knows only its
    // parent. The result has at least one crumb, the location itself. If the bound is reached, the
    // topmost ancestors are the ones missing.
    std::vector<panels::PanelLocation> chain { location };
    // Parents always climb; the bound only guards against a cycle in a provider's paths.
    for (std::size_t guard = 0; guard < 4096; ++guard) {
        auto parent = chain.back().parent();
        if (!parent)
            break;
        chain.push_back(std::move(*parent));
    }
    std::reverse(chain.begin(), chain.end());
    std::vector<Crumb> crumbs;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto* archive = chain[i].as_archive();
        bool archive_root = archive && archive->member.empty();
        Crumb crumb { chain[i], panels::display_safe_name(chain[i].display_name()), archive_root ? "!/" : "/" };
        // For "/", "home", "docs" the separators end up "", "/", "", so the row reads "/ home /
        // docs" without a doubled slash at the top.
        if (i + 1 == chain.size() || (i == 0 && crumb.text == crumb.separator))
            crumb.separator.clear();
        crumbs.push_back(std::move(crumb));
    }
    return crumbs;
}

gui::AnyElement render_breadcrumbs(std::size_t pane, const panels::PanelLocation& location, LastCrumb last,
                                   NavigatePane navigate, gui::App& app)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    auto crumbs = breadcrumb_chain(location);
    gui::Div ancestors = gui::div();
    ancestors.id("breadcrumb-ancestors").flex_row().items_center().gap(px(5)).min_w(px(0)).overflow_hidden();
    for (std::size_t i = 0; i < crumbs.size(); ++i) {
        const Crumb& crumb = crumbs[i];
        gui::Div item = gui::div();
        item.id(gui::ElementId("crumb", static_cast<std::int64_t>(i)))
            .min_w(px(0))
            .whitespace_nowrap()
            .truncate()
            .padding_x(px(2))
            .rounded(px(3));
        // The last crumb has twice the shrink factor of its ancestors, and the zero minimum width
        // above lets each one shrink below its text and be ellipsised.
        if (i + 1 == crumbs.size())
            item.flex_shrink(1);
        else
            item.flex_shrink(0.5f);
        bool plain = last == LastCrumb::Plain && i + 1 == crumbs.size();
        if (plain) {
            ancestors.child(std::move(item).child(crumb.text));
        } else {
            // The handler owns copies of the location and the callback, since `crumbs` is gone
            // once this function returns and later crumbs still need `navigate`.
            ancestors.child(std::move(item)
                                .cursor_pointer()
                                .hover(gui::refinement().bg(gui::Fill(theme.color(ColorSlot::ListHoverBackground))))
                                .role(gui::AccessibleRole::Button)
                                .aria_label(crumb.text)
                                .on_click([pane, target = crumb.location, navigate](const gui::MouseUpEvent&, gui::Window& w,
                                              gui::App& a) {
                                    if (navigate)
                                        navigate(pane, target, w, a);
                                })
                                .child(crumb.text));
        }
        if (!crumb.separator.empty())
            ancestors.child(gui::div().flex_shrink_0().text_color(theme.color(ColorSlot::MutedForeground)).child(crumb.separator));
    }
    gui::Div bar = gui::div();
    bar.id(gui::ElementId("breadcrumbs", static_cast<std::int64_t>(pane)))
        .flex_row()
        .items_center()
        .gap(px(5))
        .h(px(34))
        .padding_x(px(12))
        .border_bottom()
        .border_color(theme.color(ColorSlot::Border))
        .text_size(px(12))
        .flex_shrink_0()
        .overflow_hidden()
        .child(std::move(ancestors));
    return gui::AnyElement(std::move(bar));
}

} // namespace app::chrome
