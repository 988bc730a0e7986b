#include "base/testing/gif.hpp"

namespace base::testing {

namespace {

void put16(std::string& out, unsigned value)
{
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

// Pixels of one colour as LZW codes of three bits (minimum code size 2): a clear code before
// every two pixels keeps the code table from reaching eight entries, so the width never grows.
std::string lzw_codes(std::uint8_t colour, std::uint64_t pixels)
{
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    auto emit = [&](unsigned code) {
        bits |= code << count;
        count += 3;
        while (count >= 8) {
            bytes += static_cast<char>(bits & 0xff);
            bits >>= 8;
            count -= 8;
        }
    };
    for (std::uint64_t i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            emit(4); // clear
        emit(colour & 3);
    }
    emit(5); // end of information
    if (count > 0)
        bytes += static_cast<char>(bits & 0xff);
    return bytes;
}

} // namespace

std::string animated_gif(std::uint16_t width, std::uint16_t height, const std::vector<GifFrame>& frames)
{
    std::string out = "GIF89a";
    put16(out, width);
    put16(out, height);
    out += static_cast<char>(0x81); // a global palette of 4 colours
    out += '\0';
    out += '\0';
    out += std::string("\xff\x00\x00\x00\xff\x00\x00\x00\xff\xff\xff\xff", 12);
    out += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loop forever
    for (const auto& frame : frames) {
        const unsigned w = frame.width ? frame.width : width;
        const unsigned h = frame.height ? frame.height : height;
        out += std::string("\x21\xf9\x04\x04", 4); // graphic control: leave the frame in place
        put16(out, frame.delay);
        out += '\0';
        out += '\0';
        out += '\x2c';
        put16(out, frame.x);
        put16(out, frame.y);
        put16(out, w);
        put16(out, h);
        out += '\0';
        out += '\x02'; // minimum code size
        const std::string codes = lzw_codes(frame.colour, static_cast<std::uint64_t>(w) * h);
        for (std::size_t at = 0; at < codes.size(); at += 255) {
            const std::string block = codes.substr(at, 255);
            out += static_cast<char>(block.size());
            out += block;
        }
        out += '\0';
    }
    out += '\x3b';
    return out;
}

} // namespace base::testing
