// The view of an extension's panel that answered with a tree of boxes, texts, tables and
// buttons instead of rows: columns and rows of children 12 px apart, texts on one line,
// tables with a header, and buttons that tell the extension which one was pressed. The
// buttons take keyboard mnemonics (Alt and a letter) while the pane is active.
#pragma once

#include <cstddef>
#include <optional>

#include "base/json.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/keystroke.hpp"
#include "quickjs-host/records.hpp"

namespace app::window {

class Ostrel;

// The pane's view for the tree that the tab `tab_id` of `pane` shows; none when it shows rows.
std::optional<gui::AnyElement> render_extension_pane(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, gui::Window& window,
                                                     gui::Context<Ostrel>& cx);
// Alt and a button's letter while the active pane shows such a tree: presses that button;
// true when taken.
bool extension_pane_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
// The labels of the buttons the active pane's tree shows ("pane_buttons"), for the window's
// inspection record: a key waits for the button it presses.
void inspect_extension_pane(const Ostrel& ostrel, base::json::Value& out);

} // namespace app::window
