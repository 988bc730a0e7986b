/*
 * Checks that plug-in factories registered on an application run when a window's `Root` is
 * created, and that their hooks and views are layered in registry order. `factory` builds plug-ins
 * that write each creation and hook call to a log, and `open` makes a window with a `Root` around
 * plain content. The tests then read call order from the log, and nesting and paint order from the
 * rendered elements. A factory has to be registered before `open` for that window to get its
 * plug-in.
 */
#include "ui-base/root/root.hpp"

#include <gtest/gtest.h>

#include "gui/context.hpp"
#include "gui/platform/test/test_app_context.hpp"

using namespace ui_base::root;

namespace {

struct Content {
    gui::AnyElement render(gui::Window&, gui::Context<Content>&)
    {
        return gui::AnyElement(gui::div().id("content").size_full());
    }
};

// Each `N` gives a distinct C++ type, so one template yields as many registry keys as a test
// needs. The number in the id lets a test find the view after rendering.
template <int N> struct PluginState {
    gui::AnyElement render(gui::Window&, gui::Context<PluginState>&)
    {
        return gui::AnyElement(gui::div().id("plugin-" + std::to_string(N)));
    }
};

template <int N> RootPluginFactory factory(std::vector<std::string>& log, std::string tag)
{
    // The log is captured by reference and the tag by copy, here and in both hooks, so the log has
    // to outlive every call of them.
    return [&log, tag](gui::Window&, gui::Context<Root>& cx) {
        log.push_back("create " + tag);
        RootPlugin plugin;
        plugin.view = gui::AnyView(cx.app().new_entity<PluginState<N>>([](auto&) { return PluginState<N> {}; }));
        plugin.before_render = [&log, tag](gui::Window&, gui::App&) { log.push_back("before " + tag); };
        plugin.after_render = [&log, tag](gui::AnyElement& element, gui::Window&, gui::App&) {
            log.push_back("after " + tag);
            // Moves the finished element into a new wrapper and puts the wrapper in its place. The
            // next plug-in's hook receives that wrapper, so the last plug-in ends up outermost.
            element = gui::AnyElement(gui::div().id("wrapped-" + tag).size_full().child(std::move(element)));
        };
        return plugin;
    };
}

gui::TestWindow open(gui::TestAppContext& cx)
{
    return cx.open_window([](gui::Window& window, gui::App& app) {
        return Root::create(gui::AnyView(app.new_entity<Content>([](auto&) { return Content {}; })), window, app);
    });
}

} // namespace

TEST(PluginRegistry, SecondRegistrationReplacesTheFactoryInPlace)
{
    gui::TestAppContext cx;
    std::vector<std::string> log;
    cx.update([&](gui::App& app) {
        PluginRegistry::register_factory<PluginState<1>>(app, factory<1>(log, "a"));
        PluginRegistry::register_factory<PluginState<2>>(app, factory<2>(log, "b"));
        // Same type as the first call but another tag: the entry count stays 2 and `a2` takes over
        // the first slot, so its creation is logged before that of `b`.
        PluginRegistry::register_factory<PluginState<1>>(app, factory<1>(log, "a2"));
    });
    const auto& entries = cx.app().get<PluginRegistry>().entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, std::type_index(typeid(PluginState<1>)));

    auto window = open(cx);
    EXPECT_EQ(log[0], "create a2");
    EXPECT_EQ(log[1], "create b");
    // Renders: before in order, after in order, each after_render wraps the previous result.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 2, log.begin() + 6),
        (std::vector<std::string> { "before a2", "before b", "after a2", "after b" }));
    const auto& outer = window.find("wrapped-b");
    EXPECT_EQ(outer.global_id, "wrapped-b");
    EXPECT_EQ(window.find("wrapped-a2").global_id, "wrapped-b/wrapped-a2");
    EXPECT_EQ(window.find("root").global_id, "wrapped-b/wrapped-a2/root");
    // The plug-in views paint above the content, in registry order.
    EXPECT_LT(window.find("content").paint_order, window.find("plugin-1").paint_order);
    EXPECT_LT(window.find("plugin-1").paint_order, window.find("plugin-2").paint_order);

    auto found = window.update(
        [](gui::Window& w, gui::App& app) { return Root::find_plugin<PluginState<2>>(w, app).has_value(); });
    EXPECT_TRUE(*found);
}

TEST(PluginRegistry, FactoriesRegisteredLaterOnlyAffectLaterWindows)
{
    gui::TestAppContext cx;
    std::vector<std::string> log;
    auto first = open(cx);
    cx.update([&](gui::App& app) { PluginRegistry::register_factory<PluginState<1>>(app, factory<1>(log, "a")); });
    auto second = open(cx);
    auto in_first = first.update(
        [](gui::Window& w, gui::App& app) { return Root::find_plugin<PluginState<1>>(w, app).has_value(); });
    auto in_second = second.update(
        [](gui::Window& w, gui::App& app) { return Root::find_plugin<PluginState<1>>(w, app).has_value(); });
    EXPECT_FALSE(*in_first);
    EXPECT_TRUE(*in_second);
}

TEST(Root, UpdateAndLookupOnAWindowWithoutRoot)
{
    gui::TestAppContext cx;
    // The window's root view is `Content` itself, so there is no `Root` to find.
    auto window = cx.open_window(
        [](gui::Window&, gui::App& app) { return app.new_entity<Content>([](auto&) { return Content {}; }); });
    auto result = window.update([](gui::Window& w, gui::App& app) {
        bool ran = false;
        bool updated = Root::update(w, app, [&](Root&, gui::Window&, gui::Context<Root>&) { ran = true; });
        // The two flags are joined so that the first value is false only if `update` returned
        // false and the callback did not run either.
        return std::make_pair(updated || ran, Root::find_plugin<PluginState<1>>(w, app).has_value());
    });
    EXPECT_FALSE(result->first);
    EXPECT_FALSE(result->second);
}
