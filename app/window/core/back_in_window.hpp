// Where background work of the window lands: back on the UI thread with the window object
// (and its window), when they still stand.
#pragma once

#include "gui/async_context.hpp"
#include "gui/context.hpp"

namespace app::window {

class Ostrel;

// `done(self, window, cx)` when both the window object and its window are still there.
template <typename Done>
void back_in_window(gui::AsyncApp& async, const gui::WeakEntity<Ostrel>& weak, gui::WindowId window_id, Done&& done)
{
    (void)async.update([&](gui::App& a) {
        auto strong = weak.upgrade();
        gui::Window* w = a.window(window_id);
        if (!strong || !w)
            return;
        strong->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) { done(self, *w, c); });
    });
}

// `done(self, cx)` when the window object is still there (work that needs no window).
template <typename Done>
void back_in_window_object(gui::AsyncApp& async, const gui::WeakEntity<Ostrel>& weak, Done&& done)
{
    (void)async.update([&](gui::App& a) {
        if (auto strong = weak.upgrade())
            strong->update(a, [&](Ostrel& self, gui::Context<Ostrel>& c) { done(self, c); });
    });
}

} // namespace app::window
