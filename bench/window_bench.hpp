// What the benchmarks of the program's window share: a generated folder listing to fill
// its panes, and the repaint of a frame's damage into the window's image, as GTK would.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/panels/listing.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"

namespace bench {

// `count` files "document-{n}.txt" with sizes growing with n.
inline std::shared_ptr<const std::vector<app::panels::FolderEntry>> folder_entries(const std::string& folder, std::size_t count)
{
    std::vector<app::panels::FolderEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = "document-" + std::to_string(i) + ".txt";
        app::panels::FolderEntry entry { name, app::panels::PanelLocation::local(folder + "/" + name) };
        entry.size = i * 37;
        entries.push_back(std::move(entry));
    }
    return std::make_shared<const std::vector<app::panels::FolderEntry>>(std::move(entries));
}

// Repaints what the window's last frame damaged into `screen`.
inline void repaint_damage(gui::TestWindow& window, gui::Bitmap& screen)
{
    (void)window.update([&](gui::Window& w, gui::App&) { w.repaint_damage(screen); });
}

} // namespace bench
