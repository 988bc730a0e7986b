// The status items that extensions place in the bottom bar: their order, which of them a
// side shows for the active folder and document, how each is drawn, and which links of a
// Markdown tooltip may be followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/element.hpp"
#include "gui/forward.hpp"

namespace app::chrome {

struct StatusItem {
    std::uint64_t host { 0 };
    std::uint64_t handle { 0 };
    std::string text;
    std::string tooltip;
    bool markdown { false };
    bool icons { false };
    nlohmann::json commands; // true, or the command ids the tooltip's links may run
    std::uint64_t revision { 0 };
    int alignment { 1 }; // 1 left, any other value right (2 as hosts send it)
    double priority { 0 };
    std::optional<nlohmann::json> selector;
    std::optional<std::filesystem::path> repository_root;
    int severity { 0 }; // 0 information, 1 warning, 2 error
    bool busy { false };
    bool clickable { false };
};

// The list's order: higher priority first (IEEE total order), then the lower handle.
bool status_item_before(const StatusItem& a, const StatusItem& b);

// The indexes of the items `side` shows, in list order: of the items with a repository root,
// only those of the deepest root containing `current_folder` (a later one winning a tie);
// items of the side's alignment (side 1 the items of alignment 1, any other side the rest); items without a selector, or whose selector
// `selector_matches` (which answers false while no document is active).
std::vector<std::size_t> shown_status_items(const std::vector<StatusItem>& items, int side,
                                            const std::filesystem::path& current_folder,
                                            const std::function<bool(const nlohmann::json&)>& selector_matches);

// The active document as a status item's document selector sees it.
struct SelectedDocument {
    std::string language;
    std::string scheme { "file" };
    std::string path;
};

// Whether a document selector matches: a language id or "*"; an object whose "language" and
// "scheme" (each the document's or "*") and "pattern" (a glob of the path, anywhere below
// the root for a relative one, or {"base", "pattern"} under that folder) all hold, at least
// one of them given; or a list of these, any one matching.
bool document_selector_matches(const nlohmann::json& selector, const SelectedDocument& document);

// Whether a tooltip link of an item runs: a "command:" link whose id (up to "?") is made of
// ASCII letters, digits, "-", "." and "_" and which `commands` allows (true, or an array
// holding the id).
bool status_command_link_allowed(std::string_view link, const nlohmann::json& commands);

// Runs a "command:" link that a tooltip allowed.
using StatusLinkRun = std::function<void(const std::string& link, gui::Window&, gui::App&)>;

// A Markdown tooltip's content: the text (glyphs already in it) as rich text, at most 360 px
// wide, scrolling above 55 % of the window's height. Allowed "command:" links go to `run`, web
// and mail links to the desktop's handler, every other link does nothing.
gui::AnyElement render_status_tooltip(const std::string& markdown, const nlohmann::json& commands, const StatusLinkRun& run,
                                      gui::Window& window, gui::App& app);

struct StatusItemHandlers {
    // A click on a clickable item, with the item's index in the list.
    std::function<void(std::size_t item, gui::Window&, gui::App&)> click;
    // A "command:" link of a Markdown tooltip that the item allows, clicked.
    std::function<void(std::size_t item, const std::string& link, gui::Window&, gui::App&)> link;
};

// The elements of one side ("left-status" / "right-status" with the shown item's number):
// 11 px text at most 220 px wide, coloured by severity, "◌ " while busy, the text with its
// icons, the tooltip (Markdown ones with their icons) and the click.
std::vector<gui::AnyElement> render_status_items(const std::vector<StatusItem>& items, int side,
                                                 const std::filesystem::path& current_folder,
                                                 const std::function<bool(const nlohmann::json&)>& selector_matches,
                                                 const StatusItemHandlers& handlers, gui::Window& window,
                                                 gui::App& app);

} // namespace app::chrome
