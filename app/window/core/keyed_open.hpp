// The end of an open that gives the keys to a new tab, tied to the scope of the update that
// shows its outcome: the presses held meanwhile go on however that update returns.
#pragma once

#include "app/window/core/keys.hpp"

namespace app::window {

struct KeyedOpenEnd {
    Ostrel& ostrel;
    gui::Window& window;
    gui::Context<Ostrel>& cx;
    bool keyed;
    ~KeyedOpenEnd()
    {
        if (keyed)
            end_keyed_open(ostrel, window, cx);
    }
};

} // namespace app::window
