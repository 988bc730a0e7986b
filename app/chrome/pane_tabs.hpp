// The tab bar of a pane and the frame of its content: the strip of tabs (title, icon, close
// button, dividers between inactive neighbours, drop halves), the end drop zone, the pane
// menu button, and the content frame below that activates the pane on a press. The window
// owns the tab lists; the bar reads `TabInfo` values and reports through `PaneTabHandlers`,
// addressing tabs by id so that a handler still hits the right tab after others moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/chrome/tab_strip.hpp"
#include "gui/element.hpp"
#include "gui/elements/div.hpp"
#include "gui/forward.hpp"
#include "gui/scroll.hpp"
#include "ui-components/menu/popup_menu.hpp"

namespace app::chrome {

enum class TabGlyph { Folder, OpenFolder, File, Settings, Dashboard, Search, Eye };

struct TabInfo {
    std::uint64_t id { 0 };
    std::string title; // as the tab kind names it; made safe here
    TabGlyph glyph { TabGlyph::Folder };
    bool preview { false };
    bool unsaved { false };
};

// The payload of a dragged tab.
struct DraggedTab {
    std::uint64_t tab_id { 0 };
};

struct PaneTabHandlers {
    // A press on tab `index`, which had id `tab_id` when drawn; the press on its close
    // button is seen first, so a tab closed by it is no longer there to select.
    std::function<void(std::size_t pane, std::size_t index, std::uint64_t tab_id, std::uint64_t click_count,
                       gui::Window&, gui::App&)>
        select;
    std::function<void(std::size_t pane, std::uint64_t tab_id, gui::Window&, gui::App&)> close;
    // A dragged tab dropped at `index` of `pane`; `duplicate` while Alt is held.
    std::function<void(std::uint64_t tab_id, std::size_t pane, std::size_t index, bool duplicate, gui::Window&, gui::App&)>
        move;
    std::function<void(std::size_t pane, gui::Window&, gui::App&)> menu;
    // A left press in the content frame.
    std::function<void(std::size_t pane, gui::Window&, gui::App&)> activate;
    // A wheel scroll over the strip with a non-zero delta.
    std::function<void(std::size_t pane, gui::Window&, gui::App&)> strip_wheel;
    // The pointer entered or left the tab bar.
    std::function<void(std::size_t pane, bool hovered, gui::Window&, gui::App&)> bar_hover;
    // The items of a tab's context menu (a right click on the tab), filled as it opens.
    std::function<ui_components::menu::PopupMenu(ui_components::menu::PopupMenu menu, std::size_t pane,
                                                 std::uint64_t tab_id, gui::Window&, gui::App&)>
        tab_menu;
    // Files dragged onto the window: the window attaches its drop targets to each tab (by
    // the tab's id) and its drag-move listeners to the strip, for the payloads it knows.
    std::function<gui::Div(gui::Div tab, std::size_t pane, std::uint64_t tab_id)> file_drop_tab;
    std::function<gui::Div(gui::Div strip, std::size_t pane)> file_drag_strip;
};

// The divider after tab i: between two tabs of which neither is the active one.
bool divider_after(std::size_t index, std::size_t count, std::size_t active);

// "Unsaved changes", "Preview tab; double-click to keep" or "Permanent tab".
std::string tab_description(const TabInfo& tab);

struct PaneProps {
    std::size_t pane { 0 };
    float width { 0 };
    bool active_pane { false };
    std::size_t active_tab { 0 };
    // The pane's strip record and its scroll handle, kept by the window.
    TabStripState* strip { nullptr };
    gui::ScrollHandle strip_scroll {};
    base::Instant now {};
    // Asks for another frame while the strip glides.
    std::function<void()> request_frame {};
};

// The index of the tab under window point `at` in the strip that `strip` scrolls, as
// the last layout placed the tabs; none outside the strip.
std::optional<std::size_t> tab_under_pointer(const gui::ScrollHandle& strip, gui::Point<gui::Pixels> at);

// The pane: tab bar on top, `content` in the frame below.
gui::AnyElement render_pane(const PaneProps& props, const std::vector<TabInfo>& tabs, gui::AnyElement content,
                            const PaneTabHandlers& handlers, gui::App& app);

} // namespace app::chrome
