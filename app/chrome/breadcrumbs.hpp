// The breadcrumb bar on top of a folder tab: the chain of folders from the top of a
// location's hierarchy down to the location, each crumb opening its folder in the pane.
// Archive members pass through the folder that holds the archive file.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/panels/model.hpp"
#include "gui/element.hpp"
#include "gui/forward.hpp"

namespace app::chrome {

struct Crumb {
    panels::PanelLocation location;
    std::string text; // made safe for display
    // What follows the crumb: "!/" after an archive root, "/" otherwise, nothing after the
    // top crumb when that is "/" itself, and nothing after the last one.
    std::string separator;
};

// From the top down.
std::vector<Crumb> breadcrumb_chain(const panels::PanelLocation& location);

enum class LastCrumb { Link, Plain };

using NavigatePane = std::function<void(std::size_t pane, const panels::PanelLocation&, gui::Window&, gui::App&)>;

gui::AnyElement render_breadcrumbs(std::size_t pane, const panels::PanelLocation& location, LastCrumb last,
                                   NavigatePane navigate, gui::App& app);

} // namespace app::chrome
