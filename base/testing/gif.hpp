// Animated GIF files for tests, written byte by byte: every frame is one colour of a fixed
// palette (red, green, blue, white), stored as LZW codes that never grow past three bits,
// so any size and any number of frames can be made without an encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace base::testing {

struct GifFrame {
    std::uint8_t colour { 0 };  // 0 red, 1 green, 2 blue, 3 white
    std::uint16_t delay { 10 }; // hundredths of a second
    // The frame's rectangle on the screen; a width or height of 0 covers the whole screen.
    std::uint16_t x { 0 }, y { 0 }, width { 0 }, height { 0 };
};

// A GIF89a of `width` × `height` that loops forever.
std::string animated_gif(std::uint16_t width, std::uint16_t height, const std::vector<GifFrame>& frames);

} // namespace base::testing
