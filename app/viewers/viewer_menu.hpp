// The viewer tab's presentation menu: which ways of showing the file it offers (automatic,
// an extension's viewer, archive for ISO images, text, hex, dump, image or video), their
// labels, and the button and list that switch between them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/viewers/hex_file.hpp"
#include "gui/element.hpp"

namespace app::viewers {

struct ViewerMenu {
    std::string file_name;
    Presentation shown { Presentation::Auto };
    Presentation chosen { Presentation::Auto };
    bool video { false };
    std::optional<std::string> extension_label {}; // an extension's viewer for the file
    bool media_can_show { false };
};

struct ViewerMenuItem {
    Presentation presentation { Presentation::Auto };
    std::string label;
    bool checked { false };
    bool operator==(const ViewerMenuItem&) const = default;
};

// "Automatic", "Text", "Hex", "Dump", "Image" or "Video", "Archive", or the extension's label.
std::string presentation_label(const ViewerMenu& menu, Presentation presentation);
// The items in their fixed order, the chosen one checked.
std::vector<ViewerMenuItem> viewer_menu_items(const ViewerMenu& menu);
// The key a file's remembered presentation has in `viewer_presentations`: "." and the
// extension in lower case, or the whole name in lower case when it has no extension (a
// leading dot does not start one, nor does a dot followed by bytes that are not UTF-8).
std::string presentation_key(std::string_view name);
// The lower-case names the setting `viewer_presentations` holds: "auto", "text", "hex", …
std::string_view presentation_name(Presentation presentation);
std::optional<Presentation> presentation_from_name(std::string_view name);

// The menu at the end of a viewer: the button "viewer-presentation" (indexed by the pane) with
// the shown presentation, and while `open` the items under it; `choose` gets the picked one.
gui::AnyElement render_viewer_menu(const ViewerMenu& menu, std::size_t pane, bool open, std::function<void(gui::Window&, gui::App&)> toggle,
                                   std::function<void(Presentation, gui::Window&, gui::App&)> choose);

} // namespace app::viewers
