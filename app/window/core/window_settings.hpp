// The window's copy of the profile settings (`Ostrel::settings`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/settings/model.hpp"

namespace app::window {

// The window's copy of the profile settings and the revision it last applied.
struct WindowSettings {
    app::settings::Settings settings;
    std::uint64_t applied_revision { 0 };
    // The reason the profile file does not read, once shown in this window.
    std::optional<std::string> shown_problem;
    // The saved connections changed: the panes list their folders again on the next frame,
    // so a pane on a changed connection shows what the connection reaches now.
    bool relist_due { false };
};

} // namespace app::window
