// The 16×16 pictures of quick-input buttons, read and decoded off the UI thread (SVG through
// librsvg, other formats through GdkPixbuf) and kept per path; a picture that is not loaded
// yet, or cannot be, leaves its button with an empty picture area.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "gui/element.hpp"
#include "gui/image.hpp"

namespace app::dialogs {

using IconPicture = std::variant<std::shared_ptr<const gui::SvgImage>, std::shared_ptr<const gui::RasterImage>>;

class IconPictures {
public:
    // `loaded` runs on the loading thread when a picture is ready (the window posts a redraw).
    explicit IconPictures(std::function<void()> loaded = {});
    ~IconPictures();
    IconPictures(const IconPictures&) = delete;
    IconPictures& operator=(const IconPictures&) = delete;

    // The decoded picture, or none while it loads or when it failed; the first ask starts the load.
    std::optional<IconPicture> get(const std::filesystem::path& path);
    // An SVG document held in memory, asked for under `key` like a file (a glyph of an icon font).
    // A key keeps the first document given for it.
    void provide(const std::filesystem::path& key, std::string svg);
    // Waits until no load runs (tests).
    void wait_idle();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

// A picture `size` px square: the loaded one (an SVG in its own colours), or an empty area of
// that size while it loads or when it cannot, so that what stands beside it does not move.
gui::AnyElement icon_picture_element(const std::optional<IconPicture>& picture, gui::ElementId id, float size);

} // namespace app::dialogs
