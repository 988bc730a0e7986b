/*
 * Registers one callback for each frame duty in which the language code takes part. A callback
 * receives the frame's turn, passes what its helper needs from it, and returns Continue, so none
 * of them ends a duty itself. Where a helper reports a change, the result is folded into the
 * turn's shared changed flag, which these callbacks raise but never clear.
 */
#include "app/window/language/frame_parts.hpp"

#include <utility>
#include <vector>

#include "app/window/core/frame_parts.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/language/file_operation_servers.hpp"
#include "app/window/language/file_preparations.hpp"
#include "app/window/language/host_messages.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/language_host_window.hpp"
#include "app/window/language/language_services.hpp"
#include "app/window/language/workspace_settings_scan.hpp"
#include "gui/context.hpp"

namespace app::window {

void add_language_frame_parts()
{
    // The editors' language-server documents: started, synced, closed with their editors.
    add_frame_part(FrameDutyId::prune_host_documents, 10, [](FrameTurn& t) {
        t.changed |= sync_language_documents(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
    // The pump handed the preparation questions to the connections as they came; what they
    // prepared comes back with each entry.
    add_frame_part(FrameDutyId::apply_created_or_deleted, 10, [](FrameTurn& t) {
        // The entries are const here, so their items are copied into the held record; the loop
        // below reads the same entries again.
        for (const core::Removed& entry : t.drained.created_or_deleted)
            hold_prepared_file_edits(t.o, { entry.items, entry.path, entry.path }, could_not_apply_file_edits);
        // A removed a.ts becomes { Delete, a.ts, a.ts }; an entry not marked as removed counts as
        // created.
        std::vector<FileOperation> told;
        for (const core::Removed& entry : t.drained.created_or_deleted)
            told.push_back({ entry.removed ? language::FileOperationKind::Delete : language::FileOperationKind::Create,
                             entry.path, entry.path });
        tell_language_servers_later(std::move(told), t.c.app());
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::schedule_workspace_settings_scan, 10, [](FrameTurn& t) {
        schedule_workspace_settings_scan(t.o, t.now);
        return DutyEnd::Continue;
    });
    // Before the other follow-ups of the modal surface: the trust question a refused service
    // left behind.
    add_frame_part(FrameDutyId::modal_follow_up, 5, [](FrameTurn& t) {
        // The call stands left of ||, so it runs even on a frame that has already changed; the
        // other way round, the short circuit would skip it.
        t.changed = take_queued_trust_question(t.o) || t.changed;
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::close_cancelled_prompt, 20, [](FrameTurn& t) {
        // Each of the three steps runs whatever the one before it returned.
        t.changed = close_gone_host_message(t.o, t.w, t.c) || t.changed;
        t.changed = close_gone_host_prompt(t.o, t.w, t.c) || t.changed;
        t.changed = follow_host_progress(t.o) || t.changed;
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::open_queued_prompts, 20, [](FrameTurn& t) {
        t.changed = open_queued_host_message(t.o, t.w, t.c) || t.changed;
        t.changed = prune_language_host_window(t.o) || t.changed;
        return DutyEnd::Continue;
    });
}

} // namespace app::window
