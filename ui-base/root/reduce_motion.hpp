// The desktop's reduced-motion setting: read once from the XDG desktop portal
// ("org.freedesktop.portal.Settings", namespace "org.freedesktop.appearance", key
// "reduced-motion"), followed through its "SettingChanged" signal, and mirrored into the
// application's reduced-motion flag for as long as nobody else changes that flag. Started
// once per process by ui_base::init; when no session bus or portal answers, motion stays on.
#pragma once

#include <optional>

#include "gui/executor.hpp"

typedef struct _GVariant GVariant;

namespace gui {
class App;
class AsyncApp;
} // namespace gui

namespace ui_base::reduce_motion {

struct ReducedMotionState {
    bool watcher_started { false };
    std::optional<bool> last_applied;
};

// A 32-bit unsigned value (possibly wrapped in variants): 1 reduces motion, any other number
// does not; another type is no answer.
std::optional<bool> map_value(GVariant* value);

// Runs inside an update of the application; none changes nothing.
void apply(std::optional<bool> value, gui::App& app);

// The watcher task; ends silently when the portal cannot be reached.
gui::Task<void> watch(gui::AsyncApp app);

} // namespace ui_base::reduce_motion
