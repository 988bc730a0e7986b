// Pictures of the Extensions page from fetched or installed bytes: README still images
// (PNG, JPEG, WebP) and SVG documents, and the icons of installed extensions. Every decoder
// knows the picture's size before it allocates its pixels and refuses what is too large;
// large pictures are fitted into their box. Blocking; run off the UI thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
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

// A still PNG, JPEG or WebP picture (of a GIF, its first frame); animated WebP is refused.
base::Result<std::shared_ptr<const gui::RasterImage>> decode_raster_image(std::span<const std::byte> bytes,
                                                                          const RasterLimits& limits = readme_raster_limits);
// How an animation of `width` × `height` (its logical screen) is decoded: frames fitted into
// 760 × 540, at most `keep_max` kept (300 at most, 48 MiB of pixels) of at most `decode_max`
// read (1400 at most). A side over 8192 is refused.
struct AnimationPlan {
    int frame_width { 0 };
    int frame_height { 0 };
    bool scaled { false };
    std::size_t keep_max { 0 };
    std::size_t decode_max { 0 };
};
base::Result<AnimationPlan> plan_animation(std::int64_t width, std::int64_t height);

// The frames of an animation kept as they are read, every one while there is room. When the
// list is full, every second kept frame goes (its delay to the frame before it) and from then
// on only every second frame of those that would have been kept is; a frame that is not kept
// adds its delay to the last kept one. So a long animation keeps its length in time.
template <typename Frame> class FrameThinning {
public:
    explicit FrameThinning(std::size_t keep_max)
        : m_keep_max(std::max<std::size_t>(keep_max, 1))
    { }
    // Whether frame `index` (each index once, from 0 in order) is kept: then the caller adds
    // it with `keep`, else passes its delay to `skip`.
    bool keeps(std::size_t index)
    {
        if (m_kept.size() >= m_keep_max && index % m_stride == 0) {
            std::vector<std::pair<Frame, gui::Duration>> halved;
            for (std::size_t i = 0; i < m_kept.size(); ++i)
                if (i % 2 == 0)
                    halved.push_back(std::move(m_kept[i]));
                else
                    halved.back().second += m_kept[i].second;
            m_kept = std::move(halved);
            m_stride *= 2;
        }
        return index % m_stride == 0;
    }
    void keep(Frame frame, gui::Duration delay) { m_kept.emplace_back(std::move(frame), delay); }
    void skip(gui::Duration delay)
    {
        if (!m_kept.empty())
            m_kept.back().second += delay;
    }
    std::vector<std::pair<Frame, gui::Duration>> take() { return std::move(m_kept); }

private:
    std::size_t m_keep_max;
    std::size_t m_stride { 1 };
    std::vector<std::pair<Frame, gui::Duration>> m_kept;
};

// A GIF or animated WebP README picture: its frames fitted and thinned by its plan, each with
// its delay ("The animation has no frames" when none decodes).
base::Result<std::shared_ptr<const gui::RasterImage>> decode_animation(std::span<const std::byte> bytes);

// At most 1 MiB of uncompressed SVG, drawn at its size fitted into the box.
base::Result<std::shared_ptr<const gui::RasterImage>> decode_svg_image(std::span<const std::byte> bytes, double largest_width,
                                                                       double largest_height);
// The icon file of an installed extension: inside its folder, a regular file of at most 2 MiB,
// fitted into 128 × 128.
base::Result<std::shared_ptr<const gui::RasterImage>> load_installed_icon(const std::filesystem::path& folder,
                                                                          const std::filesystem::path& relative);

// A fetched README picture: SVG when the address's path ends in ".svg" (fitted into
// 1600 × 2400), an animation for a GIF or an animated WebP, else a still raster picture.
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
