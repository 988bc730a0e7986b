// A window as the program opens it (component library initialised, a Root) that shows one
// code editor filling it: the `Editor` component over a state set up for a language, with the
// text given, the caret at its start and the focus.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/input/editor.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"

namespace ui_components::input::testing {

using ui_base::input::state::EditorState;

struct EditorHost {
    gui::Entity<EditorState> editor;
    gui::AnyElement render(gui::Window& window, gui::Context<EditorHost>& cx)
    {
        return gui::AnyElement(gui::div().size_full().flex().flex_col().child(Editor(editor).render(window, cx.app())));
    }
};

class EditorTestWindow {
public:
    explicit EditorTestWindow(std::string_view text, std::optional<std::string> language = "rust", float width = 640, float height = 300)
    {
        ui_components::testing::init_app(m_cx);
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(width), gui::px(height) } };
        auto handle = ui_base::root::Root::open_window(m_cx.app(), options, [&](gui::Window& w, gui::App& app) {
            auto editor = app.new_entity<EditorState>([&](gui::Context<EditorState>& c) { return EditorState(w, c); });
            editor.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
                setup_editor(s, language, w, c);
                s.set_value(text, w, c);
                s.move_to(::text::ByteCount(0), false, c);
                s.focus(w, c);
            });
            m_editor = editor;
            return app.new_entity<EditorHost>([&](auto&) { return EditorHost { editor }; });
        });
        if (!handle)
            base::fatal("test window did not open", handle.error().chain());
        m_window.emplace(m_cx, *handle);
        draw();
    }

    gui::TestAppContext& cx() { return m_cx; }
    gui::TestWindow& window() { return *m_window; }
    const EditorState& state() { return m_editor->read(m_cx.app()); }
    const gui::Entity<EditorState>& entity() { return *m_editor; }
    // `fn(state, window, context)` as one update of the editor, then the frames it asks for.
    template <typename F>
    void update(F&& fn)
    {
        m_window->update([&](gui::Window& w, gui::App& app) { m_editor->update(app, [&](EditorState& s, auto& c) { fn(s, w, c); }); });
        draw();
    }
    void draw()
    {
        for (int i = 0; i < 3; ++i) {
            m_cx.run_until_parked();
            m_window->draw();
        }
    }
    // Exactly one frame of the editor, notified.
    void frame()
    {
        m_window->update([&](gui::Window&, gui::App& app) { m_editor->update(app, [](EditorState&, auto& c) { c.notify(); }); });
        m_window->draw();
    }
    void keys(std::string_view k)
    {
        m_window->simulate_keystrokes(k);
        draw();
    }

private:
    gui::TestAppContext m_cx;
    std::optional<gui::TestWindow> m_window;
    std::optional<gui::Entity<EditorState>> m_editor;
};

} // namespace ui_components::input::testing
