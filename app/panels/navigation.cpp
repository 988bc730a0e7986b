/*
 * Keeps two kinds of back and forward history. For editors, focus changes and jumps add entries to
 * a NavigationHistory, and a navigation step picks a target without moving the cursor, leaving a
 * PendingRestore behind. The cursor moves later, when the target editor reports its focus and
 * record_editor_focus matches that restore. Folder tabs keep two stacks in the LocationList
 * instead, and a step pops a record from one and pushes the current view onto the other.
 */
#include "app/panels/navigation.hpp"

#include <utility>

#include "base/fatal.hpp"

namespace app::panels {

bool same_navigation_target(const NavigationEntry& a, const NavigationEntry& b)
{
    return a.pane == b.pane && a.location == b.location;
}

void NavigationHistory::push(NavigationEntry entry)
{
    // A new visit replaces a step still waiting for focus, whose index could name a different
    // entry after the erasing below.
    pending_restore.reset();
    // With 5 entries and the cursor at 2, entries 3 and 4 go and the new one lands at index 3.
    if (!m_entries.empty() && m_cursor + 1 < m_entries.size())
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(m_cursor) + 1, m_entries.end());
    m_entries.push_back(std::move(entry));
    while (m_entries.size() > navigation_history_limit)
        m_entries.pop_front();
    m_cursor = m_entries.size() - 1;
}

const NavigationEntry& NavigationHistory::entry(std::size_t index) const
{
    if (index >= m_entries.size())
        base::fatal("out of bounds access");
    return m_entries[index];
}

NavigationEntry& NavigationHistory::entry(std::size_t index)
{
    if (index >= m_entries.size())
        base::fatal("out of bounds access");
    return m_entries[index];
}

void NavigationHistory::remove(std::size_t index)
{
    if (index >= m_entries.size())
        return;
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
    // Keeps the cursor on the same entry: at 4, removing index 1 makes it 3. Removing the cursor's
    // own entry leaves it on the following one, or on the new last.
    if (index < m_cursor)
        --m_cursor;
    if (m_cursor >= m_entries.size())
        m_cursor = m_entries.empty() ? 0 : m_entries.size() - 1;
}

bool NavigationHistory::can_go(NavigationDirection direction) const
{
    if (direction == NavigationDirection::Back)
        return m_cursor > 0 && !m_entries.empty();
    return m_cursor + 1 < m_entries.size();
}

FocusOutcome record_editor_focus(NavigationHistory& history, std::uint64_t editor, std::uint8_t pane,
                                 std::uint64_t pane_revision, const NavigationEntry& candidate)
{
    if (!history.pending_restore && history.bound_editor == editor && history.cursor() < history.size()) {
        history.entry(history.cursor()).pane = pane;
        return {};
    }
    // A copy, because the index is still read after the original is reset. A restore that does not
    // match stays set unless the push below clears it.
    if (auto pending = history.pending_restore) {
        if (pending->pane_revision == pane_revision && pending->index < history.size()
            && same_navigation_target(history.entry(pending->index), candidate)) {
            history.pending_restore.reset();
            history.set_cursor(pending->index);
            history.bound_editor = editor;
            return FocusOutcome { history.entry(pending->index).position };
        }
    }
    history.bound_editor = editor;
    if (history.cursor() < history.size() && same_navigation_target(history.entry(history.cursor()), candidate))
        return {};
    history.push(candidate);
    return {};
}

void record_jump_within_editor(NavigationHistory& saved, const CursorPosition& moved_to)
{
    if (saved.cursor() >= saved.size())
        return;
    const NavigationEntry& current = saved.entry(saved.cursor());
    // Scroll offsets are not compared, so scrolling alone adds no entry.
    if (current.position.line == moved_to.line && current.position.column == moved_to.column)
        return;
    NavigationEntry moved = current;
    moved.position = moved_to;
    saved.push(std::move(moved));
}

std::optional<EditorNavigationStep> editor_navigation_step(
    NavigationHistory& history, NavigationDirection direction,
    const std::function<TargetAvailability(const NavigationEntry&)>& availability,
    const std::function<std::uint64_t(std::uint8_t pane)>& pane_revision)
{
    while (true) {
        if (!history.can_go(direction))
            return std::nullopt;
        std::size_t index = direction == NavigationDirection::Back ? history.cursor() - 1 : history.cursor() + 1;
        const NavigationEntry& candidate = history.entry(index);
        TargetAvailability how = availability(candidate);
        if (how == TargetAvailability::Gone) {
            // Going Back, this also lowers the cursor: from 5 it drops entry 4, becomes 4, and the
            // next pass tries 3.
            history.remove(index);
            continue;
        }
        // Aimed at the pane's next revision: at 7 it stores 8, and a focus reported with another
        // number does not take it.
        history.pending_restore = PendingRestore { index, pane_revision(candidate.pane) + 1 };
        return EditorNavigationStep { index, candidate, how };
    }
}

bool folder_navigation_step(LocationList& list, NavigationDirection direction,
                            const std::function<void(LocationList&, const PanelLocation&)>& navigate)
{
    // Both stacks are taken out so that whatever navigate records in the list is overwritten when
    // they are put back.
    auto back = std::exchange(list.back, {});
    auto forward = std::exchange(list.forward, {});
    auto& from = direction == NavigationDirection::Back ? back : forward;
    auto& to = direction == NavigationDirection::Back ? forward : back;
    if (from.empty()) {
        list.back = std::move(back);
        list.forward = std::move(forward);
        return false;
    }
    FolderHistoryRecord record = std::move(from.back());
    from.pop_back();
    // Must come before navigate changes the current view. With A, B in back and C current, a Back
    // step leaves A in back and C on top of forward.
    to.push_back(history_record_of(location_list_current(list)));
    navigate(list, record.location);
    list.back = std::move(back);
    list.forward = std::move(forward);
    FolderView& view = location_list_current(list);
    if (view.loading) {
        if (record.cursor_name)
            view.cursor_name = record.cursor_name;
        view.top_name = record.top_name;
    }
    return true;
}

} // namespace app::panels
