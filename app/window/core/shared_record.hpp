// A record the window shares with what may outlive a frame (a job, a callback, another view):
// the window holds it in a box (held.hpp) as a shared pointer, so that its header needs no
// <memory>. A module that reads or hands on such a record includes this.
#pragma once

#include <memory>

#include "app/window/core/held.hpp"

namespace app::window {

template <class T> struct SharedRecord : std::shared_ptr<T> {
    using std::shared_ptr<T>::shared_ptr;
    using std::shared_ptr<T>::operator=;
};

} // namespace app::window
