// The records the window object holds for the core, whole: a module that reads the window's
// panes, settings, notices, commands or views includes this beside `ostrel.hpp`, which only
// names them.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chrome/root_layout.hpp"
#include "app/chrome/tab_strip.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/notices/notices.hpp"
#include "app/operations/file_decorations.hpp"
#include "app/operations/operation_results.hpp"
#include "app/panel-view/file_panel.hpp"
#include "app/panels/listing_cache.hpp"
#include "app/panels/type_to_find.hpp"
#include "app/settings-page/settings_page.hpp"
#include "app/settings/model.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/app_events.hpp"
#include "app/window/core/appearance.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/pane_views.hpp"
#include "app/window/core/redraw_deadline.hpp"
#include "app/window/core/shared_record.hpp"
#include "app/window/core/toolbar.hpp"
#include "app/window/core/trusted_usage.hpp"
#include "app/window/core/window_settings.hpp"
#include "gui/context.hpp"
#include "gui/scroll.hpp"
#include "app/state/window_session.hpp"
#include "base/result.hpp"

namespace app::window {

// The keystroke display and its 1.5 s expiry; a newer keystroke replaces the task.
struct KeystrokeDisplay {
    std::optional<std::string> shown;
    std::optional<gui::Task<void>> expiry;
};

// One pane tab bar's pending mark and its 2 s timer.
struct PaneSlot {
    bool pending { false };
    std::optional<gui::Task<void>> timer;
    std::optional<gui::Instant> last_change;
};

inline constexpr gui::Duration frame_interval = std::chrono::milliseconds(33);
inline constexpr gui::Duration keystroke_display_time = std::chrono::milliseconds(1500);
inline constexpr gui::Duration pane_slot_time = std::chrono::seconds(2);

// Columns presentation: a pane's glide of its strip to show the current column whenever that
// changes.
struct ColumnsGlide {
    std::uint64_t list_id { 0 };
    std::size_t current { 0 };
    float from { 0 };
    float to { 0 };
    std::optional<gui::Instant> since {};
    // The wheel left the strip past its end (columns went away): the strip stays there
    // until the current column changes.
    bool hold { false };
};

// The settings tabs' views, by tab id.
struct SettingsPages : std::map<std::uint64_t, gui::Entity<settings_page::SettingsPageView>> { };

// The same quit as `Ostrel::quit` for an application update: refused while changes cannot be
// restored; `install` starts the installer once every session is saved (its error keeps the
// program running).
void quit_to_update(Ostrel& ostrel, gui::Context<Ostrel>& cx, std::function<base::Result<void>()> install);

// The open windows of the program with their window objects, in the order the program keeps
// them. Read outside any update of a window (from a deferred call): none may be borrowed.
struct OstrelWindow {
    gui::WindowHandle handle;
    gui::Entity<Ostrel> ostrel;
};
std::vector<OstrelWindow> ostrel_windows(gui::App& app);

} // namespace app::window
