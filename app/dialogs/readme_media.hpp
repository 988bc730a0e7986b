// Pictures of the Extensions page from fetched or installed bytes: README still images
// (PNG, JPEG, WebP) and SVG documents, and the icons of installed extensions. Every decoder
// knows the picture's size before it allocates its pixels and refuses what is too large;
// large pictures are fitted into their box. Blocking; run off the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gui/image.hpp"

namespace app::dialogs {

inline constexpr std::uint64_t media_decoder_allocation_limit = 50'331'648; // 48 MiB
inline constexpr std::uint64_t readme_media_limit = 16'777'216;
inline constexpr std::uint64_t readme_svg_source_limit = 1'048'576;
inline constexpr std::uint64_t installed_icon_limit = 2'097'152;

struct RasterLimits {
    int largest_side { 8192 };   // refused above
    int fit_width { 1600 };      // scaled down into this box
    int fit_height { 2400 };
    bool scale_up { false };     // icons are scaled up into their box too
};
inline constexpr RasterLimits readme_raster_limits {};
inline constexpr RasterLimits icon_raster_limits { 4096, 128, 128, true };

// A still PNG, JPEG or WebP picture; animated WebP is refused.
base::Result<std::shared_ptr<const gui::RasterImage>> decode_raster_image(std::span<const std::byte> bytes,
                                                                          const RasterLimits& limits = readme_raster_limits);
// At most 1 MiB of uncompressed SVG, drawn at its size fitted into the box.
base::Result<std::shared_ptr<const gui::RasterImage>> decode_svg_image(std::span<const std::byte> bytes, double largest_width,
                                                                       double largest_height);
// The icon file of an installed extension: inside its folder, a regular file of at most 2 MiB,
// fitted into 128 × 128.
base::Result<std::shared_ptr<const gui::RasterImage>> load_installed_icon(const std::filesystem::path& folder,
                                                                          const std::filesystem::path& relative);

// A fetched README picture: SVG when the address's path ends in ".svg" (fitted into
// 1600 × 2400), else a still raster picture.
base::Result<std::shared_ptr<const gui::RasterImage>> decode_readme_media(std::span<const std::byte> bytes,
                                                                          std::string_view address);
// The picture as PNG bytes, for views that decode what they are handed.
std::vector<std::byte> png_bytes(const gui::RasterImage& image);

} // namespace app::dialogs
