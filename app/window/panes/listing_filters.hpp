// The filter bar of a listing tab (Processes, Temporary Panel): Ctrl+F opens it (once per
// tab) and puts the keys in its field, every change filters the rows across all columns,
// Enter, Down and Up step through what is left, and Escape or its Close button closes it,
// bringing all rows back. The columns strip's toggle lives here too.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "gui/context.hpp"
#include "gui/keystroke.hpp"
#include "gui/subscription.hpp"
#include "ui-base/input/state.hpp"

namespace app::window {

class Ostrel;

struct ListingFilterBar {
    gui::Entity<ui_base::input::state::TextInputState> input;
    gui::Subscription changes;
};

// The open filter bars, by the id of their tab.
struct ListingFilters {
    std::map<std::uint64_t, ListingFilterBar> bars;
};

void open_listing_filter(Ostrel& ostrel, std::size_t side, gui::Window& window, gui::Context<Ostrel>& cx);
void close_listing_filter(Ostrel& ostrel, std::size_t side, gui::Window& window, gui::Context<Ostrel>& cx);
// Previous or next row; the field keeps the keys.
void step_listing_filter(Ostrel& ostrel, std::size_t side, bool backwards, gui::Window& window, gui::Context<Ostrel>& cx);
// The bar of `side`'s active listing tab, drawn; none while it has none.
std::optional<gui::AnyElement> render_listing_filter(Ostrel& ostrel, std::size_t side, gui::Window& window,
                                                     gui::Context<Ostrel>& cx);
// Ctrl+F on a listing tab, Escape while its bar is open: true when the key was taken.
bool listing_filter_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
