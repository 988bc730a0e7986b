// A window as the program opens it (component library initialised, a Root with its window
// state) whose content is a form of inputs over one single-line and one text-area state;
// the test says how each frame builds the inputs.
#pragma once

#include <functional>
#include <optional>

#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"

namespace ui_components::input::testing {

using Field = gui::Entity<TextInputState>;
using Area = gui::Entity<TextareaState>;
using Build = std::function<std::vector<gui::AnyElement>(const Field&, const Area&, gui::Window&, gui::App&)>;

// The window's content, rebuilt each time it renders. The two states live in the app as entities
// and the form holds handles to them, so text, selection and focus carry over from one frame to
// the next while the elements are made anew.
struct Form {
    Field field;
    Area area;
    std::shared_ptr<Build> build;
    gui::FocusHandle other;

    // Calls the test's builder again on every render, so a variable the builder captured by
    // reference or through a pointer takes effect with the next draw. The 20 px padding leaves 600
    // - 2 * 20 = 560 px of width for the inputs.
    gui::AnyElement render(gui::Window& window, gui::Context<Form>& cx)
    {
        return gui::AnyElement(gui::div()
                .id("form")
                .size_full()
                .flex_col()
                .items_start()
                .gap(gui::px(10))
                .padding(gui::px(20))
                .child(gui::AnyElement(gui::div().id("elsewhere").size(gui::px(10)).track_focus(other)))
                .children((*build)(field, area, window, cx)));
    }
};

class FormWindow {
public:
    // The root callback fills m_form while the window opens, and draw() dereferences both m_form
    // and m_window, so it has to come last. After construction the first frames are painted and
    // elements can be looked up at once.
    explicit FormWindow(Build build)
        : m_build(std::make_shared<Build>(std::move(build)))
    {
        ui_components::testing::init_app(m_cx);
        gui::WindowOptions options;
        options.bounds = gui::Bounds<gui::Pixels> { {}, { gui::px(600), gui::px(400) } };
        auto handle = ui_base::root::Root::open_window(m_cx.app(), options, [&](gui::Window& w, gui::App& app) {
            Field field = app.new_entity<TextInputState>([&](auto& c) { return TextInputState(w, c); });
            Area area = app.new_entity<TextareaState>([&](auto& c) { return TextareaState(w, c); });
            m_form = app.new_entity<Form>([&](auto&) { return Form { field, area, m_build, app.focus_handle() }; });
            return *m_form;
        });
        if (!handle)
            base::fatal("test window did not open", handle.error().chain());
        m_window.emplace(m_cx, *handle);
        m_cx.run_until_parked();
        draw();
    }

    gui::TestAppContext& cx() { return m_cx; }
    gui::TestWindow& window() { return *m_window; }
    Field field() { return m_form->read(m_cx.app()).field; }
    Area area() { return m_form->read(m_cx.app()).area; }
    const TextInputState& field_state() { return field().read(m_cx.app()); }

    // Two frames: chips and carets follow the layout of the frame before.
    void draw()
    {
        // Marks the form as changed, so a new frame calls the builder even when the test altered
        // nothing but a captured variable.
        m_form->update(m_cx.app(), [](Form&, gui::Context<Form>& c) { c.notify(); });
        m_cx.run_until_parked();
        m_window->draw();
        m_cx.run_until_parked();
        m_window->draw();
    }

    // Enters the window first and the field's entity inside it, which gives fn the state, the
    // window and the context together. It paints nothing: a test that looks at elements afterwards
    // calls draw() itself.
    template <typename F>
    auto with_field(F&& fn)
    {
        return m_window->update([&](gui::Window& w, gui::App& app) {
            return field().update(app, [&](TextInputState& s, gui::Context<TextInputState>& c) { return fn(s, w, c); });
        });
    }

    void focus_field()
    {
        with_field([](TextInputState& s, gui::Window& w, auto& c) { s.focus(w, c); });
        draw();
    }
    void focus_elsewhere()
    {
        auto other = m_form->read(m_cx.app()).other;
        m_window->update([&](gui::Window& w, gui::App&) { w.focus(other); });
        draw();
    }

    const gui::ElementRecord& find(std::string_view id) { return m_window->find(id); }
    const gui::ElementRecord* try_find(std::string_view id) { return m_window->try_find(id); }
    // The element `id` painted inside the element `parent`.
    const gui::ElementRecord* try_find_in(std::string_view parent, std::string_view id)
    {
        // The slashes make the parent match a whole step of the path: "frame" is found in
        // "form/frame/suffix" but not in "form/frames/suffix". The slash put before global_id lets
        // the first step match too.
        std::string inside = "/" + std::string(parent) + "/";
        for (const auto& r : m_window->elements())
            if (r.id == id && ("/" + r.global_id).find(inside) != std::string::npos)
                return &r;
        return nullptr;
    }

    // The move comes first so that the pointer is already over the target when the button goes
    // down. The draw at the end means the next lookup sees the result of the click.
    void click(gui::Point<gui::Pixels> at, gui::MouseButton button = gui::MouseButton::Left)
    {
        m_window->simulate_mouse_move(at);
        m_window->simulate_mouse_down(at, button);
        m_window->simulate_mouse_up(at, button);
        m_cx.run_until_parked();
        draw();
    }
    void click(std::string_view id, gui::MouseButton button = gui::MouseButton::Left) { click(find(id).bounds.center(), button); }

private:
    // Declared first and so destroyed last: the form handle and the window below go while the app
    // context still exists.
    gui::TestAppContext m_cx;
    std::shared_ptr<Build> m_build;
    std::optional<gui::Entity<Form>> m_form;
    std::optional<gui::TestWindow> m_window;
};

} // namespace ui_components::input::testing
