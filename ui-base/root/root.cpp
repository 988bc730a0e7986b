#include "ui-base/root/root.hpp"

#include "ui-base/selection/selection_element.hpp"

namespace ui_base::root {

void PluginRegistry::register_factory(gui::App& app, std::type_index type, RootPluginFactory factory)
{
    auto shared = std::make_shared<const RootPluginFactory>(std::move(factory));
    auto& registry = app.get_or_default<PluginRegistry>();
    for (Entry& entry : registry.entries)
        if (entry.type == type) {
            entry.factory = std::move(shared);
            return;
        }
    registry.entries.push_back({ type, std::move(shared) });
}

gui::Entity<Root> Root::create(gui::AnyView content, gui::Window& window, gui::App& app)
{
    // A copy, so that a factory may itself register factories (for later windows).
    std::vector<PluginRegistry::Entry> snapshot;
    if (const auto* registry = app.try_get<PluginRegistry>())
        snapshot = registry->entries;
    auto reservation = app.reserve_entity<Root>();
    return app.insert_entity(std::move(reservation), [&](gui::Context<Root>& cx) {
        Root root;
        root.m_view = std::move(content);
        for (auto& entry : snapshot) {
            root.m_plugins.push_back((*entry.factory)(window, cx));
            entry.factory.reset();
        }
        return root;
    });
}

gui::AnyElement Root::render(gui::Window& window, gui::Context<Root>& cx)
{
    gui::App& app = cx.app();
    for (const RootPlugin& plugin : m_plugins)
        if (plugin.before_render)
            plugin.before_render(window, app);

    gui::Div overlays = gui::div().absolute().inset(gui::px(0));
    for (const RootPlugin& plugin : m_plugins)
        overlays.child(plugin.view);

    gui::Div element = gui::div().id("root");
    element.relative().w_full().h_full();
    // First, so that the window selection's listeners run before all others in the capture
    // phase and after them in the bubble phase.
    element.child(gui::AnyElement(text_selection::text_selection()));
    element.child(m_view);
    element.child(std::move(overlays));
    for (const RootPlugin& plugin : m_plugins)
        if (plugin.decorate_root)
            plugin.decorate_root(element, window, app);
    element.style().refine(m_style);

    gui::AnyElement result(std::move(element));
    for (const RootPlugin& plugin : m_plugins)
        if (plugin.after_render)
            plugin.after_render(result, window, app);
    return result;
}

} // namespace ui_base::root
