// The two panes of a window as the window holds them between saves: the live tabs with
// their ids, the active tab of each pane and the layout values, rebuilt from a saved
// `WindowSession` and turned back into one for the session save. Until the panel views
// exist a live tab carries its restored saved form, so nothing a session held is lost.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/window_session.hpp"
#include "base/result.hpp"

namespace app::state {

struct PaneTab {
    std::uint64_t id { 0 };
    SavedTab saved;
    // Ids of a folder tab's restored columns, one each.
    std::vector<std::uint64_t> column_ids;
    bool preview { false };
};

struct Pane {
    std::vector<PaneTab> tabs;
    std::size_t active { 0 };
    const PaneTab* active_tab() const { return active < tabs.size() ? &tabs[active] : nullptr; }
};

// The layout values of a session, clamped as a window takes them.
struct PaneLayout {
    std::size_t active_pane { 0 };
    std::array<Presentation, 2> presentations { Presentation::Brief, Presentation::Brief };
    float split { 0.5f };
    bool show_hidden { false };
    float font_size { 13.0f };
    float terminal_height { 240.0f };
    bool terminal_visible { false };
    bool panels_visible { true };
};

PaneLayout clamp_layout(const WindowSession& session);

// What restoring needs from outside: whether a saved location still exists, whether a
// saved collection still reads, where the log goes, and the home folder.
struct RestoreEnvironment {
    std::function<bool(const SavedLocation&)> folder_exists;
    std::function<bool(const SavedLocation&)> file_exists;
    std::function<base::Result<void>(std::int64_t)> open_collection;
    std::function<void(std::string_view)> log;
    std::string home; // "/" when unknown
};

// The real environment: locations through the panel model, collections in `db`.
RestoreEnvironment restore_environment(Database& db, std::function<void(std::string_view)> log);

class PaneModel {
public:
    // Rebuilds both panes (pane 0 first); tabs that cannot be restored are dropped, the
    // active tab falls back to the nearest restored tab before it, then to the first, and
    // an empty pane gets one folder tab at the home folder.
    static PaneModel restore(const WindowSession& session, const RestoreEnvironment& env);

    // The session as it is to be saved now.
    WindowSession snapshot(std::uint64_t window_id, std::optional<WindowPlacement> placement) const;

    std::uint64_t take_tab_id() { return m_next_tab_id++; }
    std::array<Pane, 2> panes;
    PaneLayout layout;

private:
    std::uint64_t m_next_tab_id { 1 };
};

// The location a pane shows: the active tab's location when it has one.
std::optional<SavedLocation> pane_location(const Pane& pane);

} // namespace app::state
