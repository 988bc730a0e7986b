// Icon images of file icon themes: one rasterised copy per image and pixel size for the whole
// application, made off the UI thread and shared by every icon of every window that asks for
// it. The pixel size is the logical size times the window's scale factor, rounded up, 1 to 512.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "gui/element.hpp"
#include "gui/executor.hpp"
#include "gui/image.hpp"

namespace app::dialogs {

// Where an icon image comes from: bytes the theme holds (an SVG document made from a glyph of
// its font), or a file with the modification time it was seen with.
struct IconImageSource {
    struct Bytes {
        std::shared_ptr<const std::string> bytes;
        std::uint32_t format { 0 }; // 0: SVG, 1: a bitmap format
        bool operator==(const Bytes& o) const { return format == o.format && (bytes == o.bytes || (bytes && o.bytes && *bytes == *o.bytes)); }
    };
    struct File {
        std::string path;
        std::int64_t modified_seconds { 0 };
        std::uint32_t modified_nanoseconds { 0 };
        bool operator==(const File&) const = default;
    };
    std::variant<Bytes, File> from;
    bool operator==(const IconImageSource&) const = default;
};

struct IconImageKey {
    IconImageSource source;
    std::uint32_t pixel_size { 1 };
    bool operator==(const IconImageKey&) const = default;
};

struct IconImageKeyHash {
    std::size_t operator()(const IconImageKey& key) const;
};

// The pixel size an icon of `logical` pixels needs at `scale`: rounded up, 1 to 512 (not a
// number: 1).
std::uint32_t icon_pixel_size(float logical, float scale);

// The image rasterised at the key's pixel size (square); none when the source cannot be read
// or drawn. Runs on any thread.
std::shared_ptr<const gui::RasterImage> rasterize_icon_image(const IconImageKey& key);

// The asset cache's loader of icon images: the work runs on the background executor.
struct IconImageLoader {
    using Source = IconImageKey;
    using Output = std::shared_ptr<const gui::RasterImage>;
    static gui::Task<Output> load(IconImageKey key, gui::App& app);
};

// The icon `logical` pixels square: the rasterised copy once it is there, an empty area of that
// size before. When it arrives the window draws again and `arrived` runs (for owners that keep
// what they drew).
gui::AnyElement icon_image_element(const IconImageSource& source, float logical, gui::Window& window, gui::App& app,
                                   std::function<void(gui::Window&, gui::App&)> arrived = {});

} // namespace app::dialogs

template <> struct std::hash<app::dialogs::IconImageKey> : app::dialogs::IconImageKeyHash { };
