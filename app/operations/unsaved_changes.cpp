/*
 * Decides from a snapshot of the window's tabs what a close request comes to, and counts the tabs
 * of each editor. Both decisions first find the tab by pane and id, pass over tabs with nothing to
 * lose, and let a running save win over unsaved text. They change nothing themselves: the caller
 * acts on the answer, whose `closing` list is empty for Nothing and Refuse. The counts are state
 * of their own, which the decisions don't read.
 */
#include "app/operations/unsaved_changes.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace app::operations {

namespace {

// Another tab, not among `closing`, shows the same editor (or the same editable hex
// buffer): closing this one loses nothing.
bool shown_elsewhere(const std::vector<TabSaveInfo>& tabs, const TabSaveInfo& tab, const std::set<std::uint64_t>& closing,
                     bool other_hex_must_be_editable)
{
    if (!tab.content || (tab.kind != TabKind::Editor && tab.kind != TabKind::HexView))
        return false;
    return std::any_of(tabs.begin(), tabs.end(), [&](const TabSaveInfo& other) {
        // Tabs that close in the same request don't count: with one editor in tabs 1 and 2, both
        // closing, neither spares the other the question.
        if (closing.count(other.tab_id) || other.kind != tab.kind || other.content != tab.content)
            return false;
        return tab.kind == TabKind::Editor || other.hex_editable || !other_hex_must_be_editable;
    });
}

const TabSaveInfo* find_tab(const std::vector<TabSaveInfo>& tabs, std::size_t pane, std::uint64_t id)
{
    auto it = std::find_if(tabs.begin(), tabs.end(),
                           [&](const TabSaveInfo& t) { return t.pane == pane && t.tab_id == id; });
    return it == tabs.end() ? nullptr : &*it;
}

} // namespace

CloseDecision decide_close_tab(const std::vector<TabSaveInfo>& tabs, std::size_t pane, std::uint64_t tab_id)
{
    using Kind = CloseDecision::Kind;
    const TabSaveInfo* tab = find_tab(tabs, pane, tab_id);
    if (!tab)
        return { Kind::Nothing, {}, {} };
    if (tab->kind == TabKind::CustomView)
        return { Kind::SendCloseToView, {}, { tab_id } };
    bool checked = tab->kind == TabKind::Editor || (tab->kind == TabKind::HexView && tab->hex_editable);
    // Another tab in either pane is enough, so this one closes at once even during a save while
    // its editor is still shown there.
    if (!checked || !tab->save || shown_elsewhere(tabs, *tab, { tab_id }, false))
        return { Kind::CloseNow, {}, { tab_id } };
    if (tab->save->saving)
        return { Kind::Refuse, std::string(wait_for_save), {} };
    if (tab->save->unsaved)
        return { Kind::Ask, fmt::format("Discard changes to {}?", tab->save->location), { tab_id } };
    return { Kind::CloseNow, {}, { tab_id } };
}

CloseDecision decide_close_other_tabs(const std::vector<TabSaveInfo>& tabs, std::size_t pane, std::uint64_t kept_tab_id)
{
    using Kind = CloseDecision::Kind;
    if (!find_tab(tabs, pane, kept_tab_id))
        return { Kind::Nothing, {}, {} };
    std::vector<std::uint64_t> closing;
    for (const auto& tab : tabs)
        if (tab.pane == pane && tab.tab_id != kept_tab_id)
            closing.push_back(tab.tab_id);
    std::set<std::uint64_t> closing_set(closing.begin(), closing.end());
    bool ask = false;
    for (const auto& tab : tabs) {
        if (!closing_set.count(tab.tab_id) || tab.pane != pane || !tab.save)
            continue;
        // A custom editor's extension asks about its own changes when the tab is closed.
        if (tab.kind == TabKind::CustomView)
            continue;
        if (tab.kind == TabKind::HexView && !tab.hex_editable)
            continue;
        if (shown_elsewhere(tabs, tab, closing_set, true))
            continue;
        // Ends the search at once, while unsaved text is just noted: a save found in a later tab
        // still refuses the request after an earlier tab has set `ask`.
        if (tab.save->saving)
            return { Kind::Refuse, std::string(wait_for_pending_saves), {} };
        ask |= tab.save->unsaved;
    }
    if (ask)
        return { Kind::Ask, std::string(discard_other_tabs_message), std::move(closing) };
    if (closing.empty())
        return { Kind::Nothing, {}, {} };
    return { Kind::CloseNow, {}, std::move(closing) };
}

bool EditorTabCounts::release(std::uint64_t editor_id)
{
    auto it = m_counts.find(editor_id);
    if (it == m_counts.end())
        return false;
    // Stored counts are at least 1, so the decrement can't wrap. With two tabs, the first release
    // leaves 1 and answers false; the second reaches 0, erases the entry and answers true.
    if (--it->second > 0)
        return false;
    m_counts.erase(it);
    return true;
}

std::size_t EditorTabCounts::count(std::uint64_t editor_id) const
{
    auto it = m_counts.find(editor_id);
    return it == m_counts.end() ? 0 : it->second;
}

} // namespace app::operations
