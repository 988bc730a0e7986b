// A test window as the program opens them: the component library initialised, a Root around a
// plain content view, the library's own assets.
#pragma once

#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "gui/assets.hpp"
#include "ui-components/icon.hpp"
#include "ui-components/init.hpp"
#include "ui-components/notification/notification_list.hpp"
#include "ui-components/notification/window_notifications.hpp"

namespace ui_components::testing {

// One empty div that fills the window, so nothing in the view itself gets in the way of what a
// test puts on top.
struct Content {
    gui::AnyElement render(gui::Window&, gui::Context<Content>&) { return gui::AnyElement(gui::div().id("content").size_full()); }
};

inline void init_app(gui::TestAppContext& cx)
{
    cx.update([](gui::App& app) {
        app.set_asset_source(std::make_shared<gui::EmbeddedAssets>(icon_assets()));
        init(app);
    });
}

inline gui::TestWindow open_root_window(gui::TestAppContext& cx, gui::Size<gui::Pixels> size = { gui::px(800), gui::px(500) })
{
    gui::WindowOptions options;
    options.bounds = gui::Bounds<gui::Pixels> { {}, size };
    auto handle = ui_base::root::Root::open_window(cx.app(), options, [](gui::Window&, gui::App& app) {
        return app.new_entity<Content>([](auto&) { return Content {}; });
    });
    // A failure stops here with the error chain, so callers receive a window they need not check.
    if (!handle)
        base::fatal("test window did not open", handle.error().chain());
    // Work queued by opening the window runs first, so a test starts from a settled window.
    cx.run_until_parked();
    return gui::TestWindow(cx, *handle);
}

inline gui::Entity<notification::NotificationList> notifications_of(const gui::TestWindow& window, gui::App&)
{
    // Two layers come back: the outer one from the window update, the inner one from
    // window_notifications, which is none without component window state. Both are checked before
    // the double dereference.
    auto list = window.update([&](gui::Window& w, gui::App& a) { return notification::window_notifications(w, a); });
    if (!list || !*list)
        base::fatal("the test window has no notification list");
    return **list;
}

} // namespace ui_components::testing
