// The Source Control pane's per-tab state, as far as its change rows need it: each tab that
// shows the pane keeps the change the user last picked from its list. The pane's view
// makes one row per change and binds the row's click to `select_change_row`. No UI here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/operations/shared_routines.hpp"

namespace app::git {

// One entry of the pane's change list.
struct ChangeRecord {
    std::string path;
    // The path before a rename.
    std::optional<std::string> original_path;
    operations::GitEntryStatus status { operations::GitEntryStatus::Modified };
    bool staged { false };
    bool operator==(const ChangeRecord&) const = default;
};

struct SourceControlTabState {
    // A copy: the list may be rescanned while the selection stays.
    std::optional<ChangeRecord> selected_change;
};

// The state of every tab that shows the Source Control pane, by tab id.
class SourceControlTabs {
public:
    // The tab starts showing the pane (a tab that shows it already keeps its state).
    SourceControlTabState& show(std::uint64_t tab_id) { return m_tabs[tab_id]; }
    // The tab closed or shows something else now.
    void forget(std::uint64_t tab_id) { m_tabs.erase(tab_id); }
    // None when the tab is gone or does not show the pane.
    SourceControlTabState* state_by_tab_id(std::uint64_t tab_id);

private:
    std::map<std::uint64_t, SourceControlTabState> m_tabs;
};

// A click on a change row: the row's change becomes its tab's selection (the earlier one is
// dropped). A tab that is gone or shows something else keeps nothing; `redraw` runs either way.
void select_change_row(
    SourceControlTabs& tabs, std::uint64_t tab_id, const ChangeRecord& change, const std::function<void()>& redraw);

} // namespace app::git
