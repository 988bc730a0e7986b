// What the window object asks of the panes room: the panes room draws the window and its panes,
// closes and copies tabs (with what the rooms above the core keep of them), opens the entry
// under a cursor and lists folders. The core's members of those names reach the panes room's
// members behind them through these hooks, which the window's assembly fills (room_hooks.hpp).
#pragma once

#include "app/window/core/ostrel.hpp"

namespace app::window {

struct PaneHooks {
    gui::AnyElement (Ostrel::*render)(gui::Window&, gui::Context<Ostrel>&) { nullptr };
    gui::AnyElement (Ostrel::*render_pane)(std::size_t, gui::Window&, gui::Context<Ostrel>&) { nullptr };
    gui::AnyElement (Ostrel::*render_bottom_bar)(gui::Window&, gui::Context<Ostrel>&) { nullptr };
    gui::AnyElement (Ostrel::*render_operation_dialog)(gui::Window&, gui::Context<Ostrel>&) { nullptr };
    state::PageGeometry (Ostrel::*page_geometry)(std::size_t) const { nullptr };
    void (Ostrel::*close_tab_now)(std::size_t, std::uint64_t, gui::Context<Ostrel>&) { nullptr };
    void (Ostrel::*duplicate_tab)(std::uint64_t, std::size_t, std::size_t, gui::Context<Ostrel>&) { nullptr };
    void (Ostrel::*activate_entry)(std::size_t, gui::Context<Ostrel>&) { nullptr };
    void (Ostrel::*load_folder_view)(std::uint64_t, gui::Context<Ostrel>&, ListingErrors) { nullptr };
};

} // namespace app::window
