// Opening one file-manager window for one saved session: bounds, options, the window
// object inside a Root view, and the record in the profile workspace.
#pragma once

#include "app/state/window_session.hpp"
#include "app/state/workspace.hpp"
#include "base/result.hpp"
#include "gui/window.hpp"

namespace gui {
class App;
}

namespace app::window {

inline constexpr std::string_view window_title = "Ostrel";

base::Result<gui::WindowHandle> open_window(const state::WorkspaceHandle& workspace, state::WindowSession session,
                                            gui::App& app);

} // namespace app::window
