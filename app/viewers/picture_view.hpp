// The media viewer's pictures on screen: a file decoded off the UI thread (`decode_image`,
// bounded in pixels and bytes), drawn fitted into the media surface with its aspect kept,
// zoomed by the viewer's zoom actions, animated frame by frame, with the status bar and
// "Open externally" for a local file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/viewers/media.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"
#include "gui/focus.hpp"
#include "gui/image.hpp"
#include "gui/input.hpp"
#include "gui/scroll.hpp"

namespace app::viewers {

// A decoded frame as a Cairo image, unconverted: both are premultiplied native-endian ARGB32.
std::shared_ptr<const gui::RasterImage> raster_of(const ImageFrame& frame, int width, int height);

// The zoom steps: in and out by 1.25 between 0.125 and 8; 0 is the picture's own size.
float zoom_in(float zoom);
float zoom_out(float zoom);

class PictureView {
public:
    // `bytes`: the file's content when it was read already (an archive member); else the
    // local file at `path` is read on the background executor.
    PictureView(std::filesystem::path path, std::optional<std::string> bytes, bool local, gui::Context<PictureView>& cx);

    gui::AnyElement render(gui::Window& window, gui::Context<PictureView>& cx);

    gui::FocusHandle& focus_handle() { return m_focus; }
    const std::string& status() const { return m_status; }
    const std::optional<std::string>& failure() const { return m_failure; }
    bool settled() const { return m_failure || !m_frames.empty(); }
    float zoom() const { return m_zoom; }
    // "zoom-in", "zoom-out", "zoom-fit", "zoom-actual", "media-refresh" and
    // "media-play-pause" (nothing to play in a picture); false for other names.
    bool action(std::string_view name, gui::Context<PictureView>& cx);
    // A picture larger than the surface scrolls by Up, Down, the page keys, Home, End and
    // Shift with Left or Right; false when the key is not for scrolling or nothing scrolls.
    bool scroll_key(const gui::Keystroke& key, gui::Context<PictureView>& cx);
    const gui::ScrollHandle& scroll() const { return m_scroll; }

private:
    void load(gui::Context<PictureView>& cx);
    void show(base::Result<DecodedImage> decoded);

    std::filesystem::path m_path;
    std::optional<std::string> m_bytes;
    bool m_local;
    gui::FocusHandle m_focus;
    std::uint64_t m_generation { 0 };
    std::string m_status;
    std::optional<std::string> m_failure;
    int m_width { 0 };
    int m_height { 0 };
    std::vector<std::shared_ptr<const gui::RasterImage>> m_frames;
    std::vector<int> m_delays;
    std::size_t m_frame { 0 };
    bool m_animating { false };
    float m_zoom { 1.0f };
    gui::ScrollHandle m_scroll;
};

} // namespace app::viewers
