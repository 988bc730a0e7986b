/*
 * Turns a ViewerMenu value into the list of offered presentations and draws it with its button.
 * render_viewer_menu gets its rows from viewer_menu_items, which takes each text from
 * presentation_label. Whether the list is open and which entry is chosen are kept by the caller,
 * who learns of clicks through `toggle` and `choose`. The name functions convert between a
 * presentation and its settings text through one table.
 */
#include "app/viewers/viewer_menu.hpp"

#include <array>

#include <fmt/format.h>

#include "app/panels/text_case.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"

namespace app::viewers {

namespace {

using gui::px;

// Indexed by the enumerator's value in both directions, so the order must follow the Presentation
// enum.
constexpr std::array<std::string_view, 7> names { "auto", "text", "hex", "dump", "media", "extension", "archive" };

} // namespace

std::string presentation_key(std::string_view name)
{
    // "Photo.JPG" gives ".jpg" and "a.tar.gz" gives ".gz", while "Makefile" and ".bashrc" keep
    // their whole name.
    auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0 || !base::utf8::is_valid(name.substr(dot + 1)))
        return panels::to_lower_full(name);
    return "." + panels::to_lower_full(name.substr(dot + 1));
}

std::string presentation_label(const ViewerMenu& menu, Presentation presentation)
{
    switch (presentation) {
    case Presentation::Auto: return "Automatic";
    case Presentation::Text: return "Text";
    case Presentation::Hex: return "Hex";
    case Presentation::Dump: return "Dump";
    case Presentation::Media: return menu.video ? "Video" : "Image";
    case Presentation::Extension: return menu.extension_label.value_or("");
    case Presentation::Archive: return "Archive";
    }
    return "";
}

std::vector<ViewerMenuItem> viewer_menu_items(const ViewerMenu& menu)
{
    std::vector<Presentation> offered { Presentation::Auto };
    if (menu.extension_label)
        offered.push_back(Presentation::Extension);
    if (presentation_key(menu.file_name) == ".iso")
        offered.push_back(Presentation::Archive);
    offered.insert(offered.end(), { Presentation::Text, Presentation::Hex, Presentation::Dump });
    // Media stays listed while it is on screen, even when `media_can_show` is false, so the shown
    // presentation has an entry.
    if (menu.shown == Presentation::Media || menu.media_can_show)
        offered.push_back(Presentation::Media);
    std::vector<ViewerMenuItem> items;
    for (Presentation p : offered)
        items.push_back({ p, presentation_label(menu, p), p == menu.chosen });
    return items;
}

std::string_view presentation_name(Presentation presentation) { return names[static_cast<std::size_t>(presentation)]; }

// The match is exact, so "Text" finds nothing.
std::optional<Presentation> presentation_from_name(std::string_view name)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<Presentation>(i);
    return std::nullopt;
}

gui::AnyElement render_viewer_menu(const ViewerMenu& menu, std::size_t pane, bool open, std::function<void(gui::Window&, gui::App&)> toggle,
                                   std::function<void(Presentation, gui::Window&, gui::App&)> choose)
{
    auto index = static_cast<std::int64_t>(pane);
    // The button names what is shown, the check mark what was chosen: with Automatic chosen and
    // text on screen it reads "Text" above no contradiction.
    std::string label = presentation_label(menu, menu.shown);
    gui::Div root = gui::div();
    root.id(gui::ElementId("viewer-menu", index)).flex_col().flex_shrink_0().padding_x(px(8)).padding_y(px(2)).text_size(px(12));
    if (open) {
        gui::Div list = gui::div();
        list.id("viewer-menu-state").flex_col().padding_y(px(2));
        for (const ViewerMenuItem& item : viewer_menu_items(menu)) {
            // Copied for the click handler, which runs after the loop's temporary items are gone.
            Presentation p = item.presentation;
            list.child(gui::AnyElement(gui::div()
                                           .id(gui::ElementId("viewer-menu-item", static_cast<std::int64_t>(p)))
                                           .padding_x(px(6))
                                           .child(fmt::format("{} {}", item.checked ? "✓" : " ", item.label))
                                           .on_click([choose, p](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) { choose(p, w, app); })));
        }
        root.child(gui::AnyElement(std::move(list)));
    }
    // The accessible label is formatted before `child` takes the label by move, so these calls
    // must keep their order.
    root.child(gui::AnyElement(gui::div()
                                   .id(gui::ElementId("viewer-presentation", index))
                                   .aria_label(fmt::format("Viewer presentation, {}", label))
                                   .padding_x(px(6))
                                   .child(std::move(label))
                                   .on_click([toggle](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) { toggle(w, app); })));
    return gui::AnyElement(std::move(root));
}

} // namespace app::viewers
