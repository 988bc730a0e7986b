/*
 * Ties the Git work to the window's frame duties: each part calls one function with the turn's
 * state, adds its answer to `t.changed` and lets the duty go on with `DutyEnd::Continue`.
 */
#include "app/window/git/frame_parts.hpp"

#include "app/window/core/frame_parts.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/git/git.hpp"
#include "app/window/git/git_diff.hpp"
#include "app/window/git/review_threads.hpp"
#include "app/window/git/timeline.hpp"
#include "gui/context.hpp"

namespace app::window {

void add_git_frame_parts()
{
    add_frame_part(FrameDutyId::prune_comment_threads, 10, [](FrameTurn& t) {
        // The call stands left of `||` so that pruning runs even when an earlier part has set
        // `t.changed`; the other way round it would be skipped.
        t.changed = prune_review_threads(t.o) || t.changed;
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::refresh_git_status, 10, [](FrameTurn& t) {
        t.changed |= refresh_git_status(t.o, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::git_autofetch, 10, [](FrameTurn& t) {
        t.changed |= run_git_autofetch(t.o, t.w, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::git_comparisons, 10, [](FrameTurn& t) {
        t.changed |= run_git_comparisons(t.o, t.c);
        return DutyEnd::Continue;
    });
    // Last of the modal surface's follow-ups: the Timeline dialog's rows.
    add_frame_part(FrameDutyId::modal_follow_up, 50, [](FrameTurn& t) {
        // Called before `||` as well, so the rows are synced on a turn that has already changed.
        t.changed = sync_timeline_view(t.o) || t.changed;
        return DutyEnd::Continue;
    });
}

} // namespace app::window
