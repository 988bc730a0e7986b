// Pictures of the Extensions page from fetched or installed bytes: README still images
// (PNG, JPEG, WebP) and SVG documents, and the icons of installed extensions. Every decoder
// knows the picture's size before it allocates its pixels and refuses what is too large;
// large pictures are fitted into their box. Blocking; run off the UI thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "gui/image.hpp"

namespace app::dialogs {

inline constexpr std::uint64_t media_decoder_allocation_limit = 50'331'648; // 48 MiB
inline constexpr std::uint64_t readme_media_limit = 16'777'216;
inline constexpr std::uint64_t readme_svg_source_limit = 1'048'576;
inline constexpr std::uint64_t installed_icon_limit = 2'097'152;
inline constexpr std::uint64_t registry_icon_limit = 2'097'152;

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
// A README picture or poster from the first of its addresses that answers (the last error
// when none does): the registry's own files through the registry client, anything else
// through the media client and its address rules; SVG by its media type or its path.
base::Result<std::shared_ptr<const gui::RasterImage>> load_readme_image(const std::vector<std::string>& candidates);
// An icon the registry names, fitted into 128 × 128: the registry's files through the registry
// client, another host's through the media client's rules; 2 MiB at most; SVG when the path
// ends in ".svg" (any case).
base::Result<std::shared_ptr<const gui::RasterImage>> load_registry_icon(const std::string& address);

inline constexpr std::uint64_t readme_video_limit = 67'108'864;
// A README video for the in-app player, fetched as its pictures are (64 MiB at most) into a
// new private file in the temporary folder; the caller removes the file once it is open.
base::Result<std::filesystem::path> load_readme_video(const std::string& address);

// The picture as PNG bytes, for views that decode what they are handed.
std::vector<std::byte> png_bytes(const gui::RasterImage& image);

} // namespace app::dialogs
