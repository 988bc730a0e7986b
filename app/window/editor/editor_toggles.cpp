#include "app/window/editor/editor_toggles.hpp"

#include "app/window/editor/editor.hpp"
#include "app/window/editor/hover.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/keys.hpp"

namespace app::window {

namespace {

using ui_base::input::mode::CodeEditorSetting;
using EditorState = ui_base::input::state::EditorState;

// Runs `change` on the primary view of the active editor and on its second pane's copy.
template <typename F>
void toggle_active_editor(commands::CommandHost& h, F change)
{
    HostWindow host = host_window(h);
    Ostrel& o = host.ostrel;
    auto id = active_editor(o);
    editor::EditorDocument* document = id ? o.editors.documents.find(*id) : nullptr;
    if (!document)
        return;
    auto apply = [&](gui::Entity<EditorState>& view) {
        view.update(host.cx.app(), [&](EditorState& s, gui::Context<EditorState>& c) {
            change(s, c);
            c.notify();
        });
    };
    apply(document->view);
    if (document->secondary)
        apply(*document->secondary);
    // The popup would point into rows that have just moved.
    dismiss_hover(o, host.cx);
    host.cx.notify();
}

} // namespace

void fill_editor_toggle_entry_points(commands::EntryPoints& entries)
{
    entries.set("toggle-line-wrap", [](commands::CommandHost& h) {
        std::optional<bool> wrap;
        toggle_active_editor(h, [&](EditorState& s, gui::Context<EditorState>& c) {
            // The copy follows the primary view, so both end in the same mode.
            if (!wrap)
                wrap = !s.soft_wrap();
            s.set_soft_wrap(*wrap, c);
        });
    });
    entries.set("toggle-line-numbers", [](commands::CommandHost& h) {
        std::optional<bool> numbers;
        toggle_active_editor(h, [&](EditorState& s, gui::Context<EditorState>& c) {
            auto* setting = std::get_if<CodeEditorSetting>(&s.mode());
            if (!setting)
                return;
            if (!numbers)
                numbers = !setting->line_number;
            s.set_line_numbers(*numbers, c);
        });
    });
}

} // namespace app::window
