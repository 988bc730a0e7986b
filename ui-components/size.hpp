// The size choice shared by icons, buttons, menus, lists, spinners and progress indicators;
// each control maps it to its own dimensions.
#pragma once

#include <cstdint>

namespace ui_components {

struct ComponentSize {
    enum class Kind : std::uint8_t { Custom = 0, XSmall = 1, Small = 2, Medium = 3, Large = 4 };

    Kind kind { Kind::Medium };
    float custom_px { 0 }; // logical pixels, read only for Custom

    static constexpr ComponentSize custom(float px) { return { Kind::Custom, px }; }
    static constexpr ComponentSize xsmall() { return { Kind::XSmall, 0 }; }
    static constexpr ComponentSize small() { return { Kind::Small, 0 }; }
    static constexpr ComponentSize medium() { return { Kind::Medium, 0 }; }
    static constexpr ComponentSize large() { return { Kind::Large, 0 }; }

    constexpr bool operator==(const ComponentSize&) const = default;
};

} // namespace ui_components
