/*
 * Draws the panel trees of extensions as window elements and lets Alt with a key press their
 * buttons. Rendering finds the tree by tab id, empties the pane's mnemonic registry, passes it to
 * each button's label while the tree is built, and then assigns the letters. The key handler and
 * the inspection output read that same registry, so they depend on what the pane's last panel
 * render left there.
 */
#include "app/window/extensions/extension_panes.hpp"

#include <variant>

#include "app/panels/display.hpp"
#include "app/window/extensions/extensions.hpp"
#include "app/window/core/window_records.hpp"
#include "base/overloaded.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "ui-components/mnemonic/mnemonic_label.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace {

using gui::px;
using ui_components::theme::ColorSlot;

// Lives for one render and is passed down the recursion by reference. The registry and the theme
// are borrowed, so a handler that outlives the render must copy the ids and the weak entity out of
// it and not capture the struct.
struct PaneContext {
    ui_components::MnemonicRegistry& mnemonics;
    std::uint64_t tab_id;
    gui::WindowId window_id;
    gui::WeakEntity<Ostrel> weak;
    const ui_components::theme::Theme& theme;
};

// Text from the extension passes through `display_safe_name` before it is drawn, and a long one is
// cut off instead of wrapped.
gui::AnyElement one_line(const std::string& text)
{
    return gui::AnyElement(gui::div().truncate().child(panels::display_safe_name(text)));
}

gui::AnyElement render_table(const quickjs_host::PanelTable& table, const PaneContext& context)
{
    // Cells share the row's width equally, and the zero minimum lets them shrink below their text.
    // Columns therefore line up only between rows of equal cell count: under three headers, a row
    // of two cells is split in halves, not thirds.
    auto cell = [](const std::string& text) { return gui::AnyElement(gui::div().flex_1().min_w(px(0)).padding(px(8)).child(one_line(text))); };
    gui::Div box = gui::div().flex_col().border(px(1)).border_color(context.theme.color(ColorSlot::Border));
    gui::Div header = gui::div().flex_row().font_weight(gui::FontWeight::semibold());
    for (const auto& column : table.columns)
        header.child(cell(column));
    box.child(gui::AnyElement(std::move(header)));
    // Rows are drawn as given, whatever their number of cells.
    for (const auto& row : table.rows) {
        gui::Div line = gui::div().flex_row();
        for (const auto& text : row)
            line.child(cell(text));
        box.child(gui::AnyElement(std::move(line)));
    }
    return gui::AnyElement(std::move(box));
}

gui::AnyElement render_button(const quickjs_host::PanelButton& button, const PaneContext& context)
{
    // Shared by the mnemonic and the mouse click, so both send the same event. It holds the window
    // object weakly and does nothing once that object or the window is gone.
    auto press = [weak = context.weak, window_id = context.window_id, tab = context.tab_id, id = button.id](gui::App& app) {
        auto strong = weak.upgrade();
        if (!strong || !app.window(window_id))
            return;
        strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            // The tab is the one the button was drawn for, which need not be the active one when
            // the press arrives.
            send_panel_button_event(self, tab, id);
            c.notify();
        });
    };
    // Only the shown and spoken label is the cleaned text; the event carries the button's id
    // unchanged.
    std::string label = panels::display_safe_name(button.text);
    gui::Div b = gui::div();
    b.id(gui::ElementId("ext-" + button.id))
        .padding_x(px(12))
        .padding_y(px(3))
        .rounded(px(3))
        .border(px(1))
        .border_color(context.theme.color(ColorSlot::Border))
        .hover(gui::refinement().bg(context.theme.color(ColorSlot::ButtonHoverBackground)))
        .cursor_pointer()
        .flex_shrink_0()
        .whitespace_nowrap()
        .child(ui_components::mnemonic_label(&context.mnemonics, label,
                                             [press](gui::Window&, gui::App& app) { press(app); }));
    return gui::AnyElement(std::move(b).role(gui::AccessibleRole::Button).aria_label(label).on_click(
        [press](const gui::MouseUpEvent&, gui::Window&, gui::App& app) { press(app); }));
}

gui::AnyElement render_node(const quickjs_host::PanelNode& node, const PaneContext& context)
{
    // Columns and rows call `render_node` again, so the recursion goes as deep as the tree. A new
    // alternative in `content` needs its own overload here, or the visit will not compile.
    return std::visit(
        base::Overloaded {
            [&](const quickjs_host::PanelColumn& column) {
                gui::Div box = gui::div().flex_col().gap(px(12));
                for (const auto& child : column.children)
                    box.child(render_node(child, context));
                return gui::AnyElement(std::move(box));
            },
            [&](const quickjs_host::PanelRow& row) {
                gui::Div box = gui::div().flex_row().gap(px(12));
                for (const auto& child : row.children)
                    box.child(render_node(child, context));
                return gui::AnyElement(std::move(box));
            },
            [&](const quickjs_host::PanelText& text) {
                gui::Div line = gui::div().truncate().child(panels::display_safe_name(text.text));
                line.text_color(context.theme.color(text.muted ? ColorSlot::MutedForeground : ColorSlot::Foreground));
                return gui::AnyElement(std::move(line));
            },
            [&](const quickjs_host::PanelButton& button) { return render_button(button, context); },
            [&](const quickjs_host::PanelTable& table) { return render_table(table, context); },
        },
        node.content);
}

} // namespace

std::optional<gui::AnyElement> render_extension_pane(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, gui::Window& window,
                                                     gui::Context<Ostrel>& cx)
{
    // A tab without a tree leaves before the registry is touched, so the pane may still hold an
    // earlier panel's entries. That is why the key handler and the inspection check for the tab's
    // tree before they read the registry.
    auto tree = ostrel.extensions.panel_trees.find(tab_id);
    if (tree == ostrel.extensions.panel_trees.end())
        return std::nullopt;
    // The letters are handed out once the tree is built; the labels read them when laid out.
    ui_components::MnemonicRegistry& mnemonics = ostrel.extensions.pane_mnemonics[pane];
    // Without this, each render would add to the entries of the last one, and buttons no longer
    // drawn would keep their handlers.
    mnemonics = {};
    PaneContext context { mnemonics, tab_id, window.id(), cx.weak_entity(), ui_components::theme::Theme::global(cx.app()) };
    gui::AnyElement content = render_node(tree->second, context);
    // Has to follow `render_node`, during which the labels receive the registry. The key lookup
    // passes the same layout map.
    mnemonics.assign(ostrel.commands.layout.map);
    return gui::AnyElement(gui::div()
                               .id(gui::ElementId("extension-panel", static_cast<std::int64_t>(pane)))
                               .key_context("ExtensionPane")
                               .flex_1()
                               .size_full()
                               .min_h(px(0))
                               .overflow_hidden()
                               .padding(px(16))
                               .text_color(context.theme.color(ColorSlot::Foreground))
                               .child(std::move(content)));
}

bool extension_pane_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const gui::Modifiers& m = keystroke.modifiers;
    // Alt must be the only modifier: Alt+S goes on, Alt+Shift+S is left to others.
    if (!m.alt || m.control || m.shift || m.platform || m.function)
        return false;
    const std::size_t pane = ostrel.panes.layout.active_pane;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    if (!tab || !ostrel.extensions.panel_trees.contains(tab->id))
        return false;
    // Accepts a key that is exactly one code point. For `s` the decoded length and the size are
    // both 1, for `é` both 2; `enter` decodes to `e` with length 1 against size 5 and is refused.
    auto decoded = base::utf8::decode(keystroke.key, 0);
    if (!decoded || decoded->length != keystroke.key.size())
        return false;
    const auto* entry = ostrel.extensions.pane_mnemonics[pane].find(decoded->code_point, ostrel.commands.layout.map);
    if (!entry || !entry->handler)
        return false;
    // The handler updates the window object itself: it runs once this update is over.
    cx.app().defer([handler = entry->handler, window_id = window.id()](gui::App& app) {
        // The handler was copied because another render may empty the registry before this runs,
        // and the window is looked up by id because it may have closed.
        if (gui::Window* w = app.window(window_id))
            handler(*w, app);
    });
    // The key counts as handled once the press is queued, whether or not the window is still there
    // when it runs.
    return true;
}

// Leaves `out` untouched when the active tab has no panel; a panel without labelled buttons gives
// an empty `pane_buttons` array.
void inspect_extension_pane(const Ostrel& ostrel, base::json::Value& out)
{
    const std::size_t pane = ostrel.panes.layout.active_pane;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    if (!tab || !ostrel.extensions.panel_trees.contains(tab->id))
        return;
    base::json::Value buttons = base::json::Value::array();
    for (const auto& entry : ostrel.extensions.pane_mnemonics[pane].entries())
        if (entry.handler && entry.label)
            buttons.push_back(*entry.label);
    out["pane_buttons"] = std::move(buttons);
}

} // namespace app::window
