/*
 * Opens a top-level window for a stored session. The saved placement is sanitized first, then
 * fitted to the displays the platform reports, and the result fills the window options. The root
 * object is built inside the open call, so the workspace already knows the window when the handle
 * is returned.
 */
#include "app/startup/window_opening.hpp"

#include "app/startup/ostrel.hpp"
#include "app/startup/window_bounds.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "base/fatal.hpp"
#include "gui/context.hpp"
#include "ui-base/root/root.hpp"

namespace app::startup {

base::Result<gui::WindowHandle> open_window(const state::WorkspaceHandle& workspace, state::WindowSession session,
                                            gui::App& app)
{
    auto placement = state::sanitize_placement(session.placement);
    auto displays = app.platform().displays();
    auto choice = choose_window_bounds(displays, placement, [&]() -> std::optional<gui::PlatformDisplay> {
        for (const auto& d : app.platform().displays())
            if (d.primary)
                return d;
        return std::nullopt;
    });
    gui::WindowOptions options;
    options.bounds = choice.bounds;
    options.maximized = choice.maximized;
    options.minimum_size = choice.minimum_size;
    options.display = choice.display;
    options.titlebar.title = std::string(window_title);
    options.app_id = "ostrel";
    bool built = false;
    std::uint64_t id = session.id;
    // The closure holds the workspace, the session and the flag by reference, so it has to run
    // before open_window returns.
    auto handle = ui_base::root::Root::open_window(app, options, [&](gui::Window& window, gui::App& a) {
        built = true;
        return a.new_entity<Ostrel>(
            [&](gui::Context<Ostrel>& cx) { return Ostrel(workspace, session, window, cx); });
    });
    // A failed open is returned before the flag is checked, because the closure need not have run
    // in that case.
    if (!handle)
        return handle;
    if (!built)
        base::fatal("open_window ran its build closure");
    (void)id; // the workspace recorded the window while the object was built
    return handle;
}

} // namespace app::startup
