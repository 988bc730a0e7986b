// A window of the test platform whose content is one chrome element built by the test,
// at the bottom of a column, for the chrome's window tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/fatal.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"

namespace app::chrome::testing {

using Build = std::function<gui::AnyElement(gui::Window&, gui::App&)>;

// Holds the build function through a shared pointer and calls it on every render, so a test's
// captured variables are read afresh each time.
struct Content {
    std::shared_ptr<Build> build;
    gui::AnyElement render(gui::Window& window, gui::Context<Content>& cx)
    {
        return gui::AnyElement(gui::div().id("content").size_full().flex_col().justify_end().child((*build)(window, cx.app())));
    }
};

// Members are destroyed in reverse order, so the window goes before the context it was made from.
// It is optional because it needs a handle that exists only once the constructor body has opened
// the root.
struct ChromeWindow {
    gui::TestAppContext cx;
    std::shared_ptr<Build> build;
    std::optional<gui::TestWindow> window;

    explicit ChromeWindow(Build b, gui::Size<gui::Pixels> size = { gui::px(1000), gui::px(600) })
        : build(std::make_shared<Build>(std::move(b)))
    {
        ui_components::testing::init_app(cx);
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, size };
        auto handle = ui_base::root::Root::open_window(cx.app(), options, [&](gui::Window&, gui::App& app) {
            return app.new_entity<Content>([&](auto&) { return Content { build }; });
        });
        if (!handle)
            base::fatal("test window did not open", handle.error().chain());
        // Settling and drawing here means that a test can look up elements right after
        // construction.
        window.emplace(cx, *handle);
        cx.run_until_parked();
        window->draw();
    }
    // Joins the text elements below the given id in element order, with nothing between them; an
    // id that is not found gives an empty string.
    std::string text_in(std::string_view id)
    {
        std::string out;
        // The slashes make the id match a whole path segment, so "terminal-tab:1" does not match
        // "terminal-tab:11"; the slash added to the global id lets its last segment match too.
        std::string part = "/" + std::string(id) + "/";
        for (const auto& e : window->elements())
            if (e.kind == "text" && (e.global_id + "/").find(part) != std::string::npos)
                out += e.text;
        return out;
    }
    void click(std::string_view id)
    {
        window->simulate_click(window->find(id).bounds.center());
        // Handlers and the tasks they queue finish before the redraw, so the caller sees the
        // result of the click.
        cx.run_until_parked();
        window->draw();
    }
    // Renders again after the state the build reads has changed.
    void redraw()
    {
        // Plain captured variables notify nobody when they change, so the window has to be told to
        // render again.
        window->update([](gui::Window& w, gui::App&) { w.refresh(); });
        cx.run_until_parked();
        window->draw();
    }
};

} // namespace app::chrome::testing
