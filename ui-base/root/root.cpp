/*
 * Assembles a window's root from its content view and the registered plug-in factories, and moves
 * keyboard focus on Tab. The factories sit in an application-wide registry; creating a root runs a
 * snapshot of them once, and each render then calls the hooks they returned, in registration
 * order. A factory registered later has no effect on roots that already exist. Tab reaches
 * focus_trap::move_focus by two routes: action handlers on the root element, and a keystroke
 * observer that steps in only while nothing is focused.
 */
#include "ui-base/root/root.hpp"

#include "gui/context.hpp"
#include "gui/elements/interactive.hpp"
#include "ui-base/overlay/focus_trap.hpp"
#include "ui-base/root/actions.hpp"
#include "ui-base/text_selection/scopes.hpp"
#include "ui-base/selection/selection_element.hpp"

namespace ui_base::root {

void PluginRegistry::register_factory(gui::App& app, std::type_index type, RootPluginFactory factory)
{
    auto shared = std::make_shared<const RootPluginFactory>(std::move(factory));
    auto& registry = app.get_or_default<PluginRegistry>();
    for (Entry& entry : registry.entries)
        if (entry.type == type) {
            // Swaps the pointer and leaves the old function object alone, so a create() that is
            // running from its snapshot can still call the factory it copied.
            entry.factory = std::move(shared);
            return;
        }
    registry.entries.push_back({ type, std::move(shared) });
}

gui::Entity<Root> Root::create(gui::AnyView content, gui::Window& window, gui::App& app)
{
    // A copy, so that a factory may itself register factories (for later windows).
    std::vector<PluginRegistry::Entry> snapshot;
    // With no registry yet, the snapshot stays empty and the root gets no plug-ins.
    if (const auto* registry = app.try_get<PluginRegistry>())
        snapshot = registry->entries;
    auto reservation = app.reserve_entity<Root>();
    return app.insert_entity(std::move(reservation), [&](gui::Context<Root>& cx) {
        // The root stays a local until the lambda returns it, so a factory receives a
        // Context<Root> whose Root is not in place yet and must not read it.
        Root root;
        root.m_view = std::move(content);
        for (auto& entry : snapshot) {
            root.m_plugins.push_back((*entry.factory)(window, cx));
            // Gives up the snapshot's share once the factory has run; if it was replaced in the
            // registry meanwhile, this may be the last one.
            entry.factory.reset();
        }
        gui::WindowId id = window.id();
        // The handle is kept in the root, tying the observation to the root's lifetime. The id
        // check skips keystrokes that belong to another window.
        root.m_keystrokes
            = window.input().observe_keystrokes([id](const gui::KeystrokeEvent& event, gui::Window& w, gui::App& a) {
                  if (w.id() == id)
                      tab_fallback(event, w, a);
                  return true;
              });
        return root;
    });
}

namespace {

// Only bindings of a single keystroke count: one typed key is compared, so a longer sequence that
// merely starts with it must not match.
bool bound_to(const gui::Keystroke& typed, const gui::Action& action, gui::Window& window, gui::App& app)
{
    auto path = window.input().context_stack();
    // With nothing focused the frame's stack stops above the root element; the root's own
    // context is where a binding of root::Tab is looked up then.
    if (path.empty())
        path.push_back(*gui::KeyContext::parse("Root"));
    for (const gui::KeyBinding* binding : app.keymap().bindings_for_action(action, path))
        if (binding->keystrokes.size() == 1 && binding->keystrokes.front().matches(typed))
            return true;
    return false;
}

} // namespace

bool Root::tab_fallback(const gui::KeystrokeEvent& event, gui::Window& window, gui::App& app)
{
    // A keystroke that already resolved to an action is left alone, otherwise one key press could
    // act twice. With something focused, the handlers on the root element do the work.
    if (event.action || !event.completed || window.input().focused())
        return false;
    // Tab is tried first, so a key bound to both actions moves forward.
    if (bound_to(event.keystroke, actions::Tab {}, window, app))
        focus_trap::move_focus(window, app, focus_trap::Direction::Next);
    else if (bound_to(event.keystroke, actions::TabPrev {}, window, app))
        focus_trap::move_focus(window, app, focus_trap::Direction::Previous);
    else
        return false;
    return true;
}

gui::AnyElement Root::render(gui::Window& window, gui::Context<Root>& cx)
{
    gui::App& app = cx.app();
    for (const RootPlugin& plugin : m_plugins)
        if (plugin.before_render)
            plugin.before_render(window, app);

    // Added after the content, this layer covers the whole root, and views of later plug-ins lie
    // above those of earlier ones.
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

    gui::WindowHandle handle = window.handle();
    // The inner lambda takes its action as const auto&, so one body serves both Tab and TabPrev.
    // It waits for the bubble phase, which lets elements deeper in the tree handle the action
    // first.
    auto on_tab = [handle](focus_trap::Direction direction) {
        return [handle, direction](const auto&, gui::DispatchContext& dcx) {
            if (dcx.phase() != gui::DispatchPhase::Bubble || !dcx.window() || !dcx.app())
                return;
            focus_trap::move_focus(*dcx.window(), *dcx.app(), direction);
        };
    };
    gui::AnyElement result(gui::interactive(gui::AnyElement(std::move(element)))
                               .key_context("Root")
                               .on_action<actions::Tab>(on_tab(focus_trap::Direction::Next))
                               .on_action<actions::TabPrev>(on_tab(focus_trap::Direction::Previous))
                               .on_action<input::Copy>([](const input::Copy&, gui::DispatchContext& dcx) {
                                   if (dcx.phase() != gui::DispatchPhase::Bubble || !dcx.window() || !dcx.app())
                                       return;
                                   std::string text = text_selection::selected_text(*dcx.window(), *dcx.app());
                                   if (text.empty()) {
                                       // Nothing selected in the window: an input's own copy may take it.
                                       dcx.propagate();
                                       return;
                                   }
                                   dcx.app()->platform().write_to_clipboard({ text });
                               }));
    // Each hook receives the element as the previous hook left it, so wrappers of later plug-ins
    // end up outermost.
    for (const RootPlugin& plugin : m_plugins)
        if (plugin.after_render)
            plugin.after_render(result, window, app);
    return result;
}

} // namespace ui_base::root
