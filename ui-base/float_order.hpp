// Float comparison in IEEE total order, and the one clamp every control uses for scroll
// offsets, thumb positions and edge zones. Total order makes -0 < +0 and puts NaN at the
// ends, so a NaN that slips into a layout never makes a comparison lie or a sort misbehave.
#pragma once

#include <bit>
#include <compare>
#include <cstdint>

namespace ui_base {

// -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
constexpr std::strong_ordering total_cmp(float a, float b)
{
    auto key = [](float v) {
        auto bits = std::bit_cast<std::int32_t>(v);
        // Flip the magnitude bits of negative numbers so that integer order is float order.
        return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    };
    return key(a) <=> key(b);
}

constexpr std::strong_ordering total_cmp(double a, double b)
{
    auto key = [](double v) {
        auto bits = std::bit_cast<std::int64_t>(v);
        return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    };
    return key(a) <=> key(b);
}

template <typename F>
constexpr bool total_lt(F a, F b)
{
    return total_cmp(a, b) < 0;
}

template <typename F>
constexpr F total_min(F a, F b)
{
    return total_cmp(b, a) < 0 ? b : a;
}

template <typename F>
constexpr F total_max(F a, F b)
{
    return total_cmp(b, a) > 0 ? b : a;
}

// min(max(v, lo), hi) in total order. Unlike std::clamp, bounds that invert are allowed and
// give the lower of the two: clamping an offset into [viewport - content, 0] gives 0 when
// the content is shorter than the viewport.
template <typename F>
constexpr F clamp(F v, F lo, F hi)
{
    return total_min(total_max(v, lo), hi);
}

} // namespace ui_base
