/*
 * Opens one window for a saved session: it turns the saved placement into bounds that suit the
 * present displays, builds the Ostrel object as the view inside a Root, and then brings the
 * window's appearance in line with the theme. A window that cannot be opened comes back as the
 * failed result, before any theme work.
 */
#include "app/window/core/opening.hpp"

#include "app/window/core/window_records.hpp"
#include "gui/context.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/state/workspace.hpp"
#include "app/state/window_session.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/bounds.hpp"
#include "app/state/session_bookkeeping.hpp"
#include "app/themes/appearance.hpp"
#include "base/fatal.hpp"
#include "gui/context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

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
    // The closure captures this function's locals by reference, so it has to run before this call
    // returns; `built` records that it did.
    auto handle = ui_base::root::Root::open_window(app, options, [&](gui::Window& window, gui::App& a) {
        built = true;
        return a.new_entity<Ostrel>(
            [&](gui::Context<Ostrel>& cx) { return Ostrel(workspace, session, window, cx); });
    });
    if (!handle)
        return handle;
    if (!built)
        base::fatal("open_window ran its build closure");
    // The first window applies the profile's appearance; a later one only takes its mode.
    std::string theme;
    std::optional<std::string> ui_font;
    std::optional<themes::ThemeSource> color_theme;
    {
        // The values are copied in a block of their own, so the borrow of the workspace has ended
        // before the appearance code runs.
        auto ws = workspace.borrow_mut();
        theme = ws->settings().settings.theme;
        ui_font = ws->settings().settings.ui_font_family;
        color_theme = ws->settings().settings.color_theme;
    }
    // On false the window itself still has to be told light or dark; that comes from the global
    // theme now in force, not from the profile's setting.
    if (!themes::apply_profile_appearance(theme, ui_font, app, color_theme))
        (void)handle->update(app, [](gui::Window& window, gui::App& a) {
            window.platform_window().set_appearance(ui_components::theme::Theme::global(a).is_dark()
                                                        ? gui::Appearance::Dark
                                                        : gui::Appearance::Light);
        });
    (void)id; // the workspace recorded the window while the object was built
    return handle;
}

} // namespace app::window
