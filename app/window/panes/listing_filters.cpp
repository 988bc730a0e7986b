/*
 * Opens, steps, draws and closes the filter bar over the rows of a listing tab. A bar is kept
 * under its tab's id, so it belongs to the tab and not to the pane side. The field's change events
 * push its text into the listing, and drawing only reads the row counts that result. The bar's
 * buttons, its key action and the window's key handler all end in the same open, step and close
 * functions.
 */
#include "app/window/panes/listing_filters.hpp"

#include <fmt/format.h>

#include "app/commands/actions.hpp"
#include "app/panel-view/listing_panel.hpp"
#include "app/window/core/window_records.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

using gui::px;
using TextInput = ui_base::input::state::TextInputState;

namespace {

// Null for a side past 1, for a pane without an active tab and for a tab that has no listing rows,
// so callers need a single check.
state::PaneTab* listing_tab(Ostrel& ostrel, std::size_t side)
{
    state::PaneTab* tab = side < 2 ? ostrel.panes.panes[side].active_tab() : nullptr;
    return tab && tab->listing_rows() ? tab : nullptr;
}

void focus_pane(Ostrel& ostrel, std::size_t side, gui::Window& window)
{
    if (ostrel.commands.pane_focus[side])
        window.focus(*ostrel.commands.pane_focus[side]);
}

} // namespace

void open_listing_filter(Ostrel& ostrel, std::size_t side, gui::Window& window, gui::Context<Ostrel>& cx)
{
    state::PaneTab* tab = listing_tab(ostrel, side);
    if (!tab)
        return;
    ostrel.activate_pane(side, cx);
    // The subscription below keeps this id and not the tab's pointer: the tab can be moved or
    // closed while the bar lives, and a pointer into the pane's tabs would dangle.
    std::uint64_t id = tab->id;
    auto found = ostrel.listing_filters.bars.find(id);
    // A bar that is already open is used again with its text, so opening it twice only brings the
    // focus back to the field.
    if (found == ostrel.listing_filters.bars.end()) {
        auto input = cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); });
        // Each change filters the rows of the tab the bar was opened for, while it is there.
        auto changes = cx.template subscribe<ui_base::input::state::InputEvent>(input,
            [id](Ostrel& self, const gui::Entity<TextInput>& field, const ui_base::input::state::InputEvent& event,
                gui::Context<Ostrel>& c) {
                if (event.kind != ui_base::input::state::InputEvent::Kind::Change)
                    return;
                // The search covers both panes, so the filter still reaches a tab that was moved
                // to the other side after the bar was opened.
                auto at = self.panes.find_tab(id);
                if (!at || !self.panes.panes[at->first].tabs[at->second].listing_rows())
                    return;
                panels::listing_set_filter(*self.panes.panes[at->first].tabs[at->second].listing_rows(),
                                           field.read(c.app()).value());
                c.notify();
            });
        // The bar holds the subscription beside its field, so erasing the map entry releases both
        // together.
        found = ostrel.listing_filters.bars.emplace(id, ListingFilterBar { input, std::move(changes) }).first;
    }
    window.focus(found->second.input.read(cx.app()).focus_handle());
    cx.notify();
}

void close_listing_filter(Ostrel& ostrel, std::size_t side, gui::Window& window, gui::Context<Ostrel>& cx)
{
    state::PaneTab* tab = listing_tab(ostrel, side);
    // erase gives the number of bars it removed; at 0 no bar was open, and the tab's filter, the
    // active pane and the focus stay as they are.
    if (!tab || !ostrel.listing_filters.bars.erase(tab->id))
        return;
    // The field is gone and sends no last change, so the filter has to be emptied here; otherwise
    // the rows would stay filtered with no bar to show why.
    panels::listing_set_filter(*tab->listing_rows(), "");
    ostrel.activate_pane(side, cx);
    focus_pane(ostrel, side, window);
    cx.notify();
}

void step_listing_filter(Ostrel& ostrel, std::size_t side, bool backwards, gui::Window& window, gui::Context<Ostrel>& cx)
{
    state::PaneTab* tab = listing_tab(ostrel, side);
    if (!tab)
        return;
    // The cursor steps whether or not a bar is open; the bar only decides where the focus goes
    // afterwards.
    panels::listing_step_cursor(*tab->listing_rows(), backwards);
    if (auto found = ostrel.listing_filters.bars.find(tab->id); found != ostrel.listing_filters.bars.end())
        window.focus(found->second.input.read(cx.app()).focus_handle());
    cx.notify();
}

std::optional<gui::AnyElement> render_listing_filter(Ostrel& ostrel, std::size_t side, gui::Window& window,
                                                     gui::Context<Ostrel>& cx)
{
    state::PaneTab* tab = listing_tab(ostrel, side);
    if (!tab)
        return std::nullopt;
    auto found = ostrel.listing_filters.bars.find(tab->id);
    if (found == ostrel.listing_filters.bars.end())
        return std::nullopt;
    const panels::ListingState& listing = *tab->listing_rows();
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    gui::Hsla border = theme.color(ui_components::theme::ColorSlot::Border);
    auto weak = cx.weak_entity();
    // Wraps a function as a button handler. The weak handle is upgraded at each click, so a click
    // after the window object is gone does nothing. The side is kept and not the tab, so the
    // function acts on the tab that side shows when the click comes.
    auto run = [weak, side](auto fn) {
        return [weak, side, fn](gui::Window& w, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { fn(self, side, w, c); });
        };
    };
    auto button = [&](const char* id, const char* label, std::function<void(gui::Window&, gui::App&)> fn) {
        return panel_view::listing_bar_button(id, label, std::move(fn), border);
    };
    // all_rows, when it is there, holds the full set; without it the visible rows are the whole
    // listing. With 120 rows of which 7 match, the count reads "7 / 120"; without all_rows, 120
    // visible rows read "120 / 120".
    std::size_t all = listing.all_rows ? listing.all_rows->size() : listing.visible.size();
    return gui::AnyElement(
        gui::div()
            .id("listing-filter")
            .key_context("ListingFilter")
            .flex_row()
            .items_center()
            .gap(px(6))
            .padding_x(px(6))
            .padding_bottom(px(4))
            .flex_shrink_0()
            .text_size(px(12))
            .child(gui::div().flex_1().min_w(px(0)).child(
                ui_components::input::Input(found->second.input).id("listing-filter-input").placeholder("Filter all columns").render(window, cx.app())))
            .child(gui::AnyElement(gui::text(fmt::format("{} / {}", listing.visible.size(), all)).id("listing-filter-count")))
            .child(button("filter-previous", "Previous", run([](Ostrel& o, std::size_t s, gui::Window& w, gui::Context<Ostrel>& c) {
                step_listing_filter(o, s, true, w, c);
            })))
            .child(button("filter-next", "Next", run([](Ostrel& o, std::size_t s, gui::Window& w, gui::Context<Ostrel>& c) {
                step_listing_filter(o, s, false, w, c);
            })))
            .child(button("clear-filter", "Close", run([](Ostrel& o, std::size_t s, gui::Window& w, gui::Context<Ostrel>& c) {
                close_listing_filter(o, s, w, c);
            })))
            .on_action<commands::FilterAction>([weak, side](const commands::FilterAction& action, gui::Window& w, gui::App& app) {
                if (auto strong = weak.upgrade())
                    strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                        if (action.step == commands::FilterAction::Step::Close)
                            close_listing_filter(self, side, w, c);
                        else
                            step_listing_filter(self, side, action.step == commands::FilterAction::Step::Previous, w, c);
                    });
            }));
}

bool listing_filter_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::size_t side = ostrel.panes.layout.active_pane;
    state::PaneTab* tab = listing_tab(ostrel, side);
    if (!tab)
        return false;
    const gui::Modifiers& m = keystroke.modifiers;
    // Control and platform are left out of this test because Ctrl+F needs one of them; the Escape
    // case below rules them out itself.
    bool plain = !m.alt && !m.shift && !m.function;
    if (keystroke.key == "f" && (m.control || m.platform) && plain) {
        open_listing_filter(ostrel, side, window, cx);
        return true;
    }
    // Escape is taken only while this tab has a bar. Otherwise the function returns false and the
    // key is left for other handlers.
    if (keystroke.key == "escape" && !m.control && !m.platform && plain && ostrel.listing_filters.bars.contains(tab->id)) {
        close_listing_filter(ostrel, side, window, cx);
        return true;
    }
    return false;
}

} // namespace app::window
