// The media viewer's gallery in the window: the pictures and videos beside the shown file,
// listed in the order of the panel that shows its folder, stepped through with ← and → or
// the "‹" and "›" buttons (the panel's cursor follows the shown file), the position badge,
// and the folder watched so that a changed gallery lists again and a rewritten file shows
// again, 120 ms after the last change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/viewers/gallery.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"

namespace app::window {

class Ostrel;

// A media tab's gallery and the watch of its folder (released with the tab).
struct MediaGalleryState {
    viewers::MediaGallery gallery;
    std::uint64_t generation { 0 };
    std::shared_ptr<void> watch;
    std::filesystem::path folder; // the watched one
    bool listed { false };
    bool shown_changed { false };
    bool settle_pending { false };
};

// Lists the gallery of the media tab `tab_id` again, and watches its folder from the first time on.
void refresh_media_gallery(Ostrel& ostrel, std::uint64_t tab_id, gui::Context<Ostrel>& cx);
// Shows the previous (-1) or next (+1) media file of the tab's gallery; false when there is none.
bool navigate_media(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, int delta, gui::Window& window,
                    gui::Context<Ostrel>& cx);
// The badge and the previous and next buttons over a media tab; none without a gallery yet.
std::optional<gui::AnyElement> render_media_gallery(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id,
                                                    gui::Context<Ostrel>& cx);

} // namespace app::window
