#include "app/window/core/command_facts.hpp"

#include <algorithm>

#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/window/core/keys.hpp"
#include "app/chrome/root_layout.hpp"
#include "app/window/core/room_parts.hpp"

namespace app::window {

namespace {

bool is_connection_location(const locations::ProviderPath& path)
{
    auto below_connection = room_parts().connection_location;
    return below_connection && below_connection(path);
}

} // namespace

bool note_pane_focus(Ostrel& ostrel, gui::Window& window, bool overlay_open)
{
    WindowCommands& records = ostrel.commands;
    if (overlay_open)
        return records.panes_focused;
    const gui::WindowInput& input = window.input();
    auto holds = [&](const std::optional<gui::FocusHandle>& focus) {
        return focus && (input.is_focused(*focus) || input.contains_focused(*focus));
    };
    // The terminal and the output panel lie below the panes; anything else is a pane's content
    // or the window root, whose keys act on the active pane.
    records.panes_focused = true;
    for (auto focus : room_parts().below_pane_focus)
        records.panes_focused = records.panes_focused && !holds(focus(ostrel));
    return records.panes_focused;
}

void describe_window_facts(const Ostrel& ostrel, const gui::App& app, commands::CommandStateSnapshot& s)
{
    const state::Pane& pane = ostrel.panes.panes[ostrel.panes.layout.active_pane];
    const state::Pane& other = ostrel.panes.panes[1 - ostrel.panes.layout.active_pane];
    const state::PaneTab* tab = pane.active_tab();
    // An editor takes edits unless it is read-only; a hex view told the snapshot itself.
    s.accepts_edits = s.accepts_edits || (s.pane_focus && s.editor_active && !s.editor_read_only);
    const RoomParts& parts = room_parts();
    s.terminal_visible = parts.terminal_visible && parts.terminal_visible(ostrel);
    // A quick view follows a folder tab of the other pane: either end of that link counts.
    if (tab) {
        s.tab_linked = tab->preview_source && other.index_of(*tab->preview_source).has_value();
        for (const state::PaneTab& candidate : other.tabs)
            s.tab_linked = s.tab_linked || candidate.preview_source == tab->id;
    }
    for (const state::Pane& p : ostrel.panes.panes)
        if (const state::PaneTab* shown = p.active_tab();
            shown && parts.tab_filter_shown && parts.tab_filter_shown(ostrel, shown->id))
            s.no_inline_input = false;
    if (bool wraps = false; parts.active_editor_wrap && parts.active_editor_wrap(ostrel, app, wraps)) {
        s.editor_wraps_lines = wraps;
        s.editor_option = s.editor_wraps_lines ? 1 : 0;
    }
}

bool provider_item_location(const locations::ProviderPath& path)
{
    if (is_connection_location(path))
        return path.components.size() >= (path.scheme == "s3" ? 2u : 1u);
    auto writable = room_parts().extension_scheme_writable;
    return !path.components.empty() && writable && writable(path);
}

bool reference_editable(const panels::Reference& reference)
{
    if (reference.folder)
        return false;
    const panels::PanelLocation& location = reference.location;
    if (location.as_local())
        return true;
    if (location.as_archive())
        return location.root_local_path().has_value();
    if (const auto* provider = location.as_provider())
        return provider_item_location(provider->path);
    return false;
}

} // namespace app::window
