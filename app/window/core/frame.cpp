#include "app/window/core/frame.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "app/state/recovery.hpp"
#include "app/window/core/appearance.hpp"
#include "app/window/core/frame_parts.hpp"
#include "app/window/core/menus.hpp"
#include "app/window/core/notification_content.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/trusted_usage.hpp"
#include "app/window/core/window_assembly.hpp"
#include "gui/context.hpp"
#include "ui-base/root/root.hpp"

namespace app::window {

namespace {

#define OSTREL_FRAME_DUTY_COUNT(name, member) +1
inline constexpr std::size_t frame_duty_count = 0 OSTREL_FRAME_DUTIES(OSTREL_FRAME_DUTY_COUNT);
#undef OSTREL_FRAME_DUTY_COUNT

struct DutyParts {
    std::vector<std::pair<int, FramePart>> placed;
    std::vector<FramePart> ordered;
};

std::array<DutyParts, frame_duty_count>& all_parts()
{
    static std::array<DutyParts, frame_duty_count> parts;
    return parts;
}

std::string tab_key(const state::DirectoryTab& tab)
{
    if (auto* local = std::get_if<state::SavedLocation::Local>(&tab.path.value))
        return local->path;
    if (auto* provider = std::get_if<state::SavedLocation::Provider>(&tab.path.value))
        return provider->uri;
    return {};
}

// The duties the window object keeps itself: its session, its settings, its app events, the
// modal surface's follow-ups and the end of the frame.
void add_core_frame_parts()
{
    add_frame_part(FrameDutyId::session_save_retry, 10, [](FrameTurn& t) {
        if (!t.o.session.deadline.take_due(t.now))
            return DutyEnd::Continue;
        if (auto saved = t.o.save_window_session(); !saved) {
            t.o.session.deadline.on_failed_save(t.now);
            t.o.notices.set_status_text(state::draft_recovery_status(saved.error()));
            t.changed = true;
        }
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::apply_settings_and_policy, 10, [](FrameTurn& t) {
        t.changed |= t.o.apply_settings(t.w);
        if (std::exchange(t.o.settings.relist_due, false)) {
            t.o.refresh_all_listings(t.c);
            t.changed = true;
        }
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::refresh_processes_and_trusted_usage, 20, [](FrameTurn& t) {
        record_trusted_usage(t.o, t.w, t.now);
        return DutyEnd::Continue;
    });
    // Answered prompt notifications, the file search's events (its thread wakes the frame), the
    // profile request and the configured themes.
    add_frame_part(FrameDutyId::modal_follow_up, 10, [](FrameTurn& t) {
        t.changed = prune_prompt_notifications(t.o, t.w) || t.changed;
        t.changed = apply_pending_profile_request(t.o, t.w, t.c) || t.changed;
        t.changed = load_configured_color_theme(t.o, t.c) || t.changed;
        t.changed = load_configured_icon_theme(t.o, t.c) || t.changed;
        poll_icon_theme(t.o, t.c);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::modal_follow_up, 30, [](FrameTurn& t) {
        t.changed = drop_archive_inputs(t.o, t.w, t.c.app()) || t.changed;
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::compare_pane_snapshot, 10, [](FrameTurn& t) {
        std::array<state::PaneShown, 2> shown {};
        for (std::size_t p = 0; p < 2; ++p) {
            const state::PaneTab* tab = t.o.panes.panes[p].active_tab();
            auto* folder = tab ? std::get_if<state::DirectoryTab>(&tab->saved) : nullptr;
            if (!folder)
                continue;
            shown[p].present = true;
            // A live folder tab stands where its current column is.
            std::size_t columns = folder->columns.size();
            std::string key = tab_key(*folder);
            if (tab->folder_list()) {
                columns = tab->folder_list()->columns.size();
                key = panels::location_list_current(*tab->folder_list()).location.to_display_string();
            }
            shown[p].stamp = { tab->id, columns, std::hash<std::string> {}(key) };
            shown[p].index = t.o.panes.panes[p].active;
            shown[p].scroll = p < t.o.columns_scroll.size() ? t.o.columns_scroll[p] : folder->scroll_x;
        }
        t.o.session.observe_panes(shown, t.now);
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::debounced_session_save, 10, [](FrameTurn& t) {
        if (t.o.session.take_debounced_save(t.now))
            t.o.save_window_session_logged();
        if (t.o.session.take_split_save(t.w.input().pressed_button().has_value()))
            t.o.save_window_session_logged();
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::drain_app_events, 10, [](FrameTurn& t) {
        for (std::size_t received = 0; received < max_app_events_per_frame; ++received) {
            auto event = t.o.events.receiver->try_recv();
            if (!event)
                break;
            t.changed = true;
            t.o.handle_app_event(std::move(*event), t.w, t.c);
        }
        return DutyEnd::Continue;
    });
    // A folder that changed on disk is listed again in every view that shows it.
    add_frame_part(FrameDutyId::reload_folders, 20, [](FrameTurn& t) {
        for (std::uint64_t id : t.o.folder_reloads.take_due(t.now.since_origin)) {
            t.changed = true;
            t.o.reload_folder_tab(id, t.c);
        }
        return DutyEnd::Continue;
    });
    add_frame_part(FrameDutyId::end_of_frame, 10, [](FrameTurn& t) {
        t.changed |= t.o.show_queued_notices(t.w, t.c);
        // One redraw when anything changed; an unchanged frame paints nothing.
        if (t.changed)
            t.c.notify();
        else if (t.progress_changed)
            t.o.redraw_operation_dialog(t.c);
        return DutyEnd::Continue;
    });
}

// Duties without a part keep their place for what comes later, or do their work elsewhere:
// "gtk-event-pump" stays empty on purpose, since the frame runs inside our own GLib main loop
// and iterating that loop from here would re-enter it (and run other windows' frames inside
// this one); embedded webviews get their events from the same loop that runs us. The
// preparation questions of a file operation go to the connections inside the drain, as they
// come.

// The frame host: one frame of one window. Each duty runs the parts the core and the rooms
// added for it; a duty nobody added a part to does nothing (its subsystem is not part of the
// program yet, or does its work elsewhere).
class FrameBody {
public:
    explicit FrameBody(FrameTurn turn)
        : t(std::move(turn))
    {
    }

#define OSTREL_FRAME_DUTY_MEMBER(name, member)                                                                         \
    DutyEnd member() { return run(FrameDutyId::member); }
    OSTREL_FRAME_DUTIES(OSTREL_FRAME_DUTY_MEMBER)
#undef OSTREL_FRAME_DUTY_MEMBER

private:
    DutyEnd run(FrameDutyId duty)
    {
        for (FramePart part : frame_parts(duty))
            if (part(t) == DutyEnd::EndFrame)
                return DutyEnd::EndFrame;
        return DutyEnd::Continue;
    }

    FrameTurn t;
};

} // namespace

void add_frame_part(FrameDutyId duty, int place, FramePart part)
{
    DutyParts& parts = all_parts()[std::size_t(duty)];
    auto at = std::upper_bound(parts.placed.begin(), parts.placed.end(), place,
                               [](int p, const auto& placed) { return p < placed.first; });
    parts.ordered.insert(parts.ordered.begin() + (at - parts.placed.begin()), part);
    parts.placed.insert(at, { place, part });
}

const std::vector<FramePart>& frame_parts(FrameDutyId duty)
{
    static std::once_flag added;
    std::call_once(added, [] {
        add_core_frame_parts();
        window_assembly().add_frame_parts();
    });
    return all_parts()[std::size_t(duty)].ordered;
}

void frame_tick(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (ostrel.session.closed)
        return;
    ++ostrel.frames_run;
    FrameBody body { FrameTurn { ostrel, window, cx, window.app().now() } };
    run_frame_duties(body);
}

void start_frame_task(Ostrel&, gui::Window&, gui::Context<Ostrel>& cx)
{
    cx.spawn([](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
        for (;;) {
            // The wait starts after the body returns: frames never overlap.
            co_await async.timer(frame_interval);
            auto ran = async.update_in_window(
                weak, [](Ostrel& self, gui::Window& window, gui::Context<Ostrel>& c) { frame_tick(self, window, c); });
            if (!ran)
                co_return;
        }
    }).detach();
}

std::function<void()> frame_waker(gui::Window& window, const FrameWakeFlag& flag)
{
    // Only plain values cross threads: the poster, the window id and the flag.
    return [poster = window.app().poster(), id = window.id(), queued = flag.queued] {
        if (queued->exchange(true))
            return;
        poster.post([id, queued](gui::App& app) {
            queued->store(false);
            (void)app.update_window(id, [](gui::Window& w, gui::App& a) {
                auto root = w.root<ui_base::root::Root>();
                if (!root)
                    return;
                auto view = root->read(a).view().downcast<Ostrel>();
                if (view)
                    view->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) { frame_tick(self, w, c); });
            });
        });
    };
}

} // namespace app::window
