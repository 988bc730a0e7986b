/*
 * Registers the editor's per-frame work with the window: transfer expiry, signature help and
 * linked editing, highlighting, inlay hints and quick actions. Each step is a callback that works
 * on the turn's window state, adds its result to the turn's shared changed flag and lets the duty
 * go on.
 */
#include "app/window/editor/frame_parts.hpp"

#include "app/window/core/frame_parts.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/editor/editor_colouring.hpp"
#include "app/window/editor/editor_transfers.hpp"
#include "app/window/editor/linked_editing.hpp"
#include "app/window/editor/quick_actions.hpp"
#include "app/window/editor/signature_help.hpp"
#include "app/window/editor/textmate.hpp"
#include "gui/context.hpp"

namespace app::window {

void add_editor_frame_parts()
{
    add_frame_part(FrameDutyId::expire_data_transfer, 10, [](FrameTurn& t) {
        // The |= calls its right side even when changed is already true, so an earlier change
        // doesn't keep this or a later step from running.
        t.changed |= expire_data_transfer(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
    // After the language room synced the editors' documents with their servers.
    add_frame_part(FrameDutyId::prune_host_documents, 20, [](FrameTurn& t) {
        t.changed |= trigger_signature_help(t.o, false, t.w, t.c);
        t.changed |= request_linked_editing(t.o, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::semantic_highlighting, 10, [](FrameTurn& t) {
        t.changed |= follow_highlighting_sources(t.o, t.c.app());
        t.changed |= refresh_semantic_tokens(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::inlay_hints_and_signature_help, 10, [](FrameTurn& t) {
        t.changed |= refresh_inlay_hints(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::quick_actions, 10, [](FrameTurn& t) {
        t.changed |= update_quick_actions(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
}

} // namespace app::window
