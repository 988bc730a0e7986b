#include "app/git/source_control.hpp"

namespace app::git {

SourceControlTabState* SourceControlTabs::state_by_tab_id(std::uint64_t tab_id)
{
    auto it = m_tabs.find(tab_id);
    return it == m_tabs.end() ? nullptr : &it->second;
}

void select_change_row(
    SourceControlTabs& tabs, std::uint64_t tab_id, const ChangeRecord& change, const std::function<void()>& redraw)
{
    if (SourceControlTabState* state = tabs.state_by_tab_id(tab_id))
        state->selected_change = change;
    if (redraw)
        redraw();
}

} // namespace app::git
