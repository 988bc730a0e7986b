/*
 * Registers the panes' share of the work done in a frame: stored listing layouts, folder watches,
 * references to removed entries and quick view previews. Each part returns Continue, and the parts
 * that can alter what is shown fold their answer into the turn's changed flag.
 */
#include "app/window/panes/frame_parts.hpp"

#include "app/window/core/frame_parts.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/panes/folder_watches.hpp"
#include "app/window/panes/listing_layouts.hpp"
#include "app/window/panes/quick_view.hpp"
#include "app/window/panes/temporary_panels.hpp"
#include "gui/context.hpp"

namespace app::window {

void add_panes_frame_parts()
{
    // Listing panels with columns come with the panel views.
    add_frame_part(FrameDutyId::load_panel_layouts, 10, [](FrameTurn& t) {
        t.changed |= sync_listing_layouts(t.o);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::reload_folders, 10, [](FrameTurn& t) {
        sync_folder_watches(t.o);
        return DutyEnd::Continue;
    });
    // Temporary Panels and collections forget what was removed.
    add_frame_part(FrameDutyId::apply_removed_entries, 10, [](FrameTurn& t) {
        std::vector<std::filesystem::path> removed;
        for (const core::Removed& entry : t.drained.created_or_deleted)
            if (entry.removed)
                removed.push_back(entry.path);
        if (!removed.empty())
            t.changed |= drop_removed_references(t.o, removed, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::update_quick_view, 10, [](FrameTurn& t) {
        // The call stands before the `||` so that it runs even when changed is already true; with
        // the operands swapped it would be skipped then.
        t.changed = expire_retained_previews(t.o, t.now, t.c) || t.changed;
        t.changed = sync_preview_tabs(t.o, t.w, t.c) || t.changed;
        return DutyEnd::Continue;
    });
}

} // namespace app::window
