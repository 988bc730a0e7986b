#include "app/window/operations/frame_parts.hpp"

#include <filesystem>
#include <utility>
#include <vector>

#include "app/operations/jobs.hpp"
#include "app/window/core/frame_parts.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/notices/notices.hpp"
#include "app/operations/operation_results.hpp"
#include "app/panels/listing_cache.hpp"
#include "app/window/core/room_parts.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/operations/hooks.hpp"
#include "app/window/operations/archive_passwords.hpp"
#include "app/window/operations/operations.hpp"
#include "app/window/operations/prompts.hpp"
#include "app/window/operations/remote.hpp"
#include "app/window/operations/suggestions.hpp"
#include "gui/context.hpp"

namespace app::window {

namespace {

// Open editors follow their files, in every window of the profile: this one now, the others
// once this update is over; the servers, Temporary Panels and collections follow them too.
DutyEnd apply_moved_entries(FrameTurn& t)
{
    auto& o = t.o;
    auto& c = t.c;
    const auto& drained = t.drained;
    if (drained.moved.empty())
        return DutyEnd::Continue;
    std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;
    for (const core::RelocatedWithData& moved : drained.moved)
        moves.emplace_back(moved.from, moved.to);
    const OperationsHooks& above = room_hooks<OperationsHooks>();
    t.changed |= above.follow_moved_editors(o, moves, c);
    // The edits name the files as they were; they are carried to the new places once the
    // operation has ended.
    for (const core::RelocatedWithData& moved : drained.moved)
        above.hold_moved_file_edits(o, moved);
    above.tell_servers_of_moves(drained.moved, c.app());
    // Temporary Panels and collections follow them too.
    t.changed |= above.follow_moved_references(o, moves, c);
    return DutyEnd::Continue;
}

DutyEnd apply_operation_outcome(FrameTurn& t)
{
    auto& o = t.o;
    auto& w = t.w;
    auto& c = t.c;
    const auto& drained = t.drained;
    if (!drained.outcome || !o.operation)
        return DutyEnd::Continue;
    auto operation = std::move(*o.operation);
    o.operation.reset();
    auto report = operations::report_outcome(operation.kind, *drained.outcome, operation.cancel.is_set(), operation.skipped);
    if (report.notice)
        o.push_notice(*report.notice, drained.outcome->error ? drained.outcome->error->chain() : report.notice->text);
    // A copy or move into a folder sweeps what earlier runs left there; an old entry it
    // could not put back is the user's to recover.
    for (notices::Notice& kept : operations::take_kept_aside_notices()) {
        std::string log = kept.text;
        o.push_notice(std::move(kept), log);
    }
    if (report.status_text)
        o.notices.set_status_text(*report.status_text);
    if (report.reveal)
        reveal_operation_result(o, operation.kind, *report.reveal, w, c);
    else if (report.reveal_location)
        reveal_operation_result(o, operation.kind, *report.reveal_location, c);
    // What moved, moved: the imports follow whatever the outcome.
    room_hooks<OperationsHooks>().apply_held_file_edits(o, w, c);
    // Whatever the outcome, the listings and the trees' servers see what is on disk now.
    o.refresh_all_listings(c);
    room_parts().restart_language_servers(o, c.app());
    t.changed = true;
    if (o.session.close_after_operation) {
        if (o.notices.empty()) {
            o.close_window_session(w, c);
            return DutyEnd::EndFrame;
        }
        o.session.close_after_operation = false;
    }
    return DutyEnd::Continue;
}

} // namespace

void add_operations_frame_parts()
{
    add_frame_part(FrameDutyId::modal_follow_up, 20, [](FrameTurn& t) {
        t.changed = drain_path_suggestions(t.o) || t.changed;
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::modal_follow_up, 40, [](FrameTurn& t) {
        t.changed = show_remote_notices(t.o) || t.changed;
        t.changed = drop_remote_dialog_fields(t.o, t.w, t.c.app()) || t.changed;
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::drain_operation_events, 10, [](FrameTurn& t) {
        if (!t.o.operation)
            return DutyEnd::Continue;
        // Runs on every wake-up of the operation's channel (see start_file_operation), so
        // a question is answered when it arrives.
        t.drained = operations::pump_operation(*t.o.operation, room_hooks<OperationsHooks>().preparation_handlers(t.o, t.c.app()),
                                               operation_events_blocked(t.o));
        // Progress alone redraws only the operation's dialog; an end or a question more.
        const auto& drained = t.drained;
        if (drained.outcome || drained.question_opened || !drained.created_or_deleted.empty() || !drained.moved.empty())
            t.changed = true;
        else if (drained.changed)
            t.progress_changed = true;
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::apply_moved_entries, 10, apply_moved_entries);
    add_frame_part(FrameDutyId::focus_question_dialog, 10, [](FrameTurn& t) {
        if (t.drained.question_opened)
            show_operation_question(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::apply_operation_outcome, 10, apply_operation_outcome);
    add_frame_part(FrameDutyId::purge_archive_passwords, 10, [](FrameTurn& t) {
        apply_password_cache(t.o);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::close_cancelled_prompt, 10, [](FrameTurn& t) {
        t.changed = close_cancelled_unlock(t.o, t.w, t.c) || t.changed;
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::open_queued_prompts, 10, [](FrameTurn& t) {
        t.changed = open_waiting_unlock(t.o, t.w, t.c) || t.changed;
        return DutyEnd::Continue;
    });
}

} // namespace app::window
