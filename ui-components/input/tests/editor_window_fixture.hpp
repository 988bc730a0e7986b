// A window as the program opens it (component library initialised, a Root) that shows one
// code editor filling it: the `Editor` component over a state set up for a language, with the
// text given and the focus. Options say the window's size, whether the caret starts at the
// text's start, how many draw passes settle a frame, and what the owner view renders the editor
// with (gutter style, disabled, whether it counts the Escape and Enter actions that reach it).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/input/editor.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"

namespace ui_components::input::testing {

using ui_base::input::state::EditorState;

// The view that owns the editor. The shared values are read every frame, so a test changes
// them and refreshes the window.
struct EditorHost {
    gui::Entity<EditorState> editor;
    std::shared_ptr<gutter_style::GutterStyle> gutter = std::make_shared<gutter_style::GutterStyle>();
    std::shared_ptr<bool> disabled = std::make_shared<bool>(false);
    std::shared_ptr<ComponentSize> size = std::make_shared<ComponentSize>(ComponentSize::medium());
    // Handles (and counts) the Escape and Enter actions the editor lets through.
    bool counts_actions { false };
    int escapes { 0 };
    int enters { 0 };

    gui::AnyElement render(gui::Window& window, gui::Context<EditorHost>& cx)
    {
        gui::Div view = gui::div().size_full().flex().flex_col();
        if (counts_actions)
            view = counting_actions(std::move(view), cx);
        return gui::AnyElement(std::move(view).child(Editor(editor).disabled(*disabled).size(*size).gutter_style(*gutter).render(window, cx.app())));
    }

private:
    static gui::Div counting_actions(gui::Div view, gui::Context<EditorHost>& cx)
    {
        auto weak = cx.weak_entity();
        return std::move(view)
            .on_action<ui_base::input::Escape>([weak](const auto&, gui::Window&, gui::App& app) {
                if (auto h = weak.upgrade())
                    h->update(app, [](EditorHost& host, auto&) { ++host.escapes; });
            })
            .on_action<ui_base::input::Enter>([weak](const auto&, gui::Window&, gui::App& app) {
                if (auto h = weak.upgrade())
                    h->update(app, [](EditorHost& host, auto&) { ++host.enters; });
            });
    }
};

struct EditorWindowOptions {
    std::optional<std::string> language = "rust";
    float width = 640;
    float height = 300;
    bool caret_at_start = true;
    int draw_passes = 3;
    bool counts_actions = false;
    std::shared_ptr<gutter_style::GutterStyle> gutter = std::make_shared<gutter_style::GutterStyle>();
    std::shared_ptr<bool> disabled = std::make_shared<bool>(false);
    std::shared_ptr<ComponentSize> size = std::make_shared<ComponentSize>(ComponentSize::medium());
};

class EditorTestWindow {
public:
    explicit EditorTestWindow(std::string_view text, std::optional<std::string> language = "rust", float width = 640, float height = 300)
        : EditorTestWindow(text, EditorWindowOptions { .language = std::move(language), .width = width, .height = height })
    {
    }

    EditorTestWindow(std::string_view text, EditorWindowOptions options)
        : m_options(std::move(options))
    {
        ui_components::testing::init_app(m_cx);
        gui::WindowOptions window_options;
        window_options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(m_options.width), gui::px(m_options.height) } };
        auto handle = ui_base::root::Root::open_window(m_cx.app(), window_options, [&](gui::Window& w, gui::App& app) {
            auto editor = app.new_entity<EditorState>([&](gui::Context<EditorState>& c) { return EditorState(w, c); });
            editor.update(app, [&](EditorState& s, gui::Context<EditorState>& c) {
                setup_editor(s, m_options.language, w, c);
                s.set_value(text, w, c);
                if (m_options.caret_at_start)
                    s.move_to(::text::ByteCount(0), false, c);
                s.focus(w, c);
            });
            m_editor = editor;
            m_host = app.new_entity<EditorHost>([&](auto&) {
                return EditorHost { .editor = editor, .gutter = m_options.gutter, .disabled = m_options.disabled, .size = m_options.size, .counts_actions = m_options.counts_actions };
            });
            return *m_host;
        });
        if (!handle)
            base::fatal("test window did not open", handle.error().chain());
        m_window.emplace(m_cx, *handle);
        draw();
    }

    gui::TestAppContext& cx() { return m_cx; }
    gui::App& app() { return m_cx.app(); }
    gui::TestWindow& window() { return *m_window; }
    const EditorState& state() { return m_editor->read(m_cx.app()); }
    const gui::Entity<EditorState>& entity() { return *m_editor; }
    const EditorHost& host() { return m_host->read(m_cx.app()); }
    const EditorWindowOptions& options() const { return m_options; }
    // `fn(state, window, context)` as one update of the editor, then the frames it asks for.
    template <typename F>
    void update(F&& fn)
    {
        m_window->update([&](gui::Window& w, gui::App& app) { m_editor->update(app, [&](EditorState& s, auto& c) { fn(s, w, c); }); });
        draw();
    }
    void draw()
    {
        for (int i = 0; i < m_options.draw_passes; ++i) {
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
    // A new frame of the whole window, after the owner's values changed.
    void refresh()
    {
        m_window->update([](gui::Window& w, gui::App&) { w.refresh(); });
        draw();
    }
    void keys(std::string_view k)
    {
        m_window->simulate_keystrokes(k);
        draw();
    }
    void wait(std::chrono::milliseconds d)
    {
        m_cx.advance_clock(d);
        draw();
    }

private:
    EditorWindowOptions m_options;
    gui::TestAppContext m_cx;
    std::optional<gui::TestWindow> m_window;
    std::optional<gui::Entity<EditorState>> m_editor;
    std::optional<gui::Entity<EditorHost>> m_host;
};

} // namespace ui_components::input::testing
