// The decoding of the media viewer's pictures off the UI thread into Cairo-ready frames, bounded in pixels and bytes so a
// huge or hostile file gives an error instead of exhausting memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/operations/opening.hpp"
#include "base/result.hpp"

namespace app::viewers {

struct ImageLimits {
    std::uint32_t max_side { 16384 };
    std::uint64_t max_decoded_bytes { 256ull << 20 }; // all frames together
    std::size_t max_frames { 1000 };
};

// An allocator that leaves new elements uninitialised: a frame's pixels are all written by
// the conversion, in bands on several threads, which then also take the page faults.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
    {
    }
    template <typename U>
    void construct(U* at) noexcept
    {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args)
    {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

// One frame in Cairo's ARGB32 (premultiplied, native-endian 32-bit words).
struct ImageFrame {
    std::vector<std::uint32_t, UninitialisedAllocator<std::uint32_t>> pixels;
    int delay_ms { 0 }; // how long an animation shows it; 0 for a still picture
};

struct DecodedImage {
    int width { 0 };
    int height { 0 };
    std::vector<ImageFrame> frames;
};

// "This image could not be decoded." for bytes the decoder refuses, a picture over the
// limits or one that decodes to nothing.
inline constexpr std::string_view undecodable_image = "This image could not be decoded.";
base::Result<DecodedImage> decode_image(std::string_view bytes, operations::ImageFormat format, const ImageLimits& limits = {});

// The JPEG path of decode_image: libjpeg-turbo straight into the frame, a large single-scan
// picture in horizontal bands on as many threads (`bands` of them, or as many as its size
// calls for). None when GdkPixbuf should decode the bytes instead (not a JPEG stream, or
// colours such as CMYK that need its conversion).
std::optional<base::Result<DecodedImage>> decode_jpeg(std::string_view bytes, const ImageLimits& limits,
                                                      std::optional<unsigned> bands = std::nullopt);

} // namespace app::viewers
