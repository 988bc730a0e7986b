// A window's id, apart from the platform's header so that the App and views can keep and
// compare ids without it.
#pragma once

#include <compare>
#include <cstdint>

namespace gui {

struct WindowId {
    std::uint64_t value { 0 };
    constexpr auto operator<=>(const WindowId&) const = default;
};

} // namespace gui
