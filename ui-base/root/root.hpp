// The root view of every window and the application-wide plug-in registry. The window-opening
// path builds a Root around the program's content view; each registered factory then attaches
// one per-window record (a state entity drawn above the content, plus hooks that run around
// every render of the root). The component library registers its window state this way.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <typeindex>
#include <vector>

#include "gui/context.hpp"
#include "gui/dispatch.hpp"
#include "gui/elements/div.hpp"
#include "gui/subscription.hpp"
#include "gui/window.hpp"

namespace ui_base::root {

class Root;

// What one plug-in attaches to one window. The entity type of `view` names the plug-in.
struct RootPlugin {
    gui::AnyView view;
    // At the start of every render of the root.
    std::function<void(gui::Window&, gui::App&)> before_render;
    // May style the root element while it is being built.
    std::function<void(gui::Div&, gui::Window&, gui::App&)> decorate_root;
    // May replace the finished root element (wrap it, for instance).
    std::function<void(gui::AnyElement&, gui::Window&, gui::App&)> after_render;
};

using RootPluginFactory = std::function<RootPlugin(gui::Window&, gui::Context<Root>&)>;

// Factories in the order of their first registration, at most one per plug-in type.
struct PluginRegistry {
    struct Entry {
        std::type_index type;
        std::shared_ptr<const RootPluginFactory> factory;
    };
    std::vector<Entry> entries;

    // Replaces the factory of an already registered type in place; appends otherwise.
    static void register_factory(gui::App& app, std::type_index type, RootPluginFactory factory);
    template <typename State> static void register_factory(gui::App& app, RootPluginFactory factory)
    {
        register_factory(app, std::type_index(typeid(State)), std::move(factory));
    }
};

class Root {
public:
    // Builds the root of `window` around `content`, running every registered factory once.
    static gui::Entity<Root> create(gui::AnyView content, gui::Window& window, gui::App& app);

    // Opens a window whose root is a Root around the view `build(Window&, App&)` returns.
    template <typename F>
    static base::Result<gui::WindowHandle> open_window(gui::App& app, gui::WindowOptions options, F&& build)
    {
        return app.open_window(std::move(options),
            [&](gui::Window& window, gui::App& app) { return create(gui::AnyView(build(window, app)), window, app); });
    }

    // Runs `fn(Root&, Window&, Context<Root>&)` when the window's root is a Root; false otherwise.
    template <typename F> static bool update(gui::Window& window, gui::App& app, F&& fn)
    {
        auto root = window.root<Root>();
        if (!root)
            return false;
        root->update(app, [&](Root& r, gui::Context<Root>& cx) { fn(r, window, cx); });
        return true;
    }

    // The state entity of the first plug-in of type `State` in the window's root, if any.
    template <typename State>
    static std::optional<gui::Entity<State>> find_plugin(const gui::Window& window, const gui::App& app)
    {
        auto root = window.root<Root>();
        if (!root)
            return std::nullopt;
        for (const RootPlugin& plugin : root->read(app).m_plugins)
            if (auto state = plugin.view.downcast<State>())
                return state;
        return std::nullopt;
    }

    const std::vector<RootPlugin>& plugins() const { return m_plugins; }
    const gui::AnyView& view() const { return m_view; }
    // Merged into the root element after the plug-ins have decorated it.
    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::Context<Root>& cx);

private:
    // Tab with nothing focused: no element can dispatch root::Tab then.
    static bool tab_fallback(const gui::KeystrokeEvent& event, gui::Window& window, gui::App& app);

    gui::StyleRefinement m_style;
    std::vector<RootPlugin> m_plugins;
    gui::AnyView m_view;
    gui::Subscription m_keystrokes;
};

} // namespace ui_base::root
