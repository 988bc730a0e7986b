// Key presses that wait. A window may hold its key presses back while what is to take them has
// not been drawn yet, and hand them on later in the order they were typed. A platform whose
// input method sees a press before the window does (GTK's input-method context commits a typed
// letter straight into the focused text field) must give that input method no press meanwhile:
// a letter committed at once would overtake the presses still held. Such a platform window
// implements `PressesWaitTarget` beside `PlatformWindow`; on the others the window's own hold is
// all there is.
#pragma once

namespace gui {

class Window;

class PressesWaitTarget {
public:
    // While `waiting`, every key press goes to the window's input callback and none to the
    // input method, so that a held press keeps its place.
    virtual void set_presses_wait(bool waiting) = 0;

protected:
    ~PressesWaitTarget() = default;
};

// Tells `window`'s platform window whether its key presses wait now.
void set_presses_wait(Window& window, bool waiting);

} // namespace gui
