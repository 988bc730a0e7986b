// Back and forward: the folder walk over a tab's location list, and the navigation
// history of editor positions that every other pane tab carries (documents and caret
// positions visited, across documents and panes). The window supplies what only it knows
// (navigating a pane, which editors and tabs exist) through small callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

#include "app/panels/location_list.hpp"
#include "app/panels/model.hpp"

namespace app::panels {

inline constexpr std::size_t navigation_history_limit = 256;

enum class NavigationDirection { Back, Forward };

struct CursorPosition {
    std::uint32_t line { 0 };
    std::uint32_t column { 0 };
    float scroll_x { 0 };
    float scroll_y { 0 };
    bool operator==(const CursorPosition&) const = default;
};

struct NavigationEntry {
    SavedLocation location;
    std::uint8_t pane { 0 };
    bool read_only { false };
    CursorPosition position {};
};

// Same pane and same saved location; positions and read-only flags do not count.
bool same_navigation_target(const NavigationEntry& a, const NavigationEntry& b);

struct PendingRestore {
    std::size_t index { 0 };
    std::uint64_t pane_revision { 0 };
};

class NavigationHistory {
public:
    // Records a visit: drops the entries after the cursor, appends, keeps at most 256.
    void push(NavigationEntry entry);
    // Stops the program for an index at or past the end: a caller's bug.
    const NavigationEntry& entry(std::size_t index) const;
    NavigationEntry& entry(std::size_t index);
    std::size_t size() const { return m_entries.size(); }
    std::size_t cursor() const { return m_cursor; }
    void set_cursor(std::size_t cursor) { m_cursor = cursor; }
    void remove(std::size_t index);

    std::optional<std::uint64_t> bound_editor;
    std::optional<PendingRestore> pending_restore;

    bool can_go(NavigationDirection direction) const;

private:
    std::deque<NavigationEntry> m_entries;
    std::size_t m_cursor { 0 };
};

// What the focus step asks the window to do with the focused editor.
struct FocusOutcome {
    // Set the editor's caret and scroll offsets to this position.
    std::optional<CursorPosition> restore;
};

// Focusing editor `editor` shown in pane `pane` (whose revision counter is
// `pane_revision`); `candidate` describes its current document, pane and position.
FocusOutcome record_editor_focus(NavigationHistory& history, std::uint64_t editor, std::uint8_t pane,
                                 std::uint64_t pane_revision, const NavigationEntry& candidate);

// A jump inside the document already shown; adds an entry only when the caret moved.
// `saved` is the history with the current entry refreshed from the editor.
void record_jump_within_editor(NavigationHistory& saved, const CursorPosition& moved_to);

// How the window can reach an entry's document.
enum class TargetAvailability { ShownInTab, CanOpen, Gone };

struct EditorNavigationStep {
    std::size_t index;
    NavigationEntry entry;
    TargetAvailability how;
};

// One back or forward step of an editor tab: picks the next reachable entry (dropping
// those whose documents are gone) and sets the pending restore that the focus step of
// the target editor consumes. None when no entry remains in that direction.
std::optional<EditorNavigationStep> editor_navigation_step(
    NavigationHistory& history, NavigationDirection direction,
    const std::function<TargetAvailability(const NavigationEntry&)>& availability,
    const std::function<std::uint64_t(std::uint8_t pane)>& pane_revision);

// One back or forward step of a folder tab. `navigate` moves the pane to a location (what
// it records is discarded); a column still waiting for its listing remembers the record's
// cursor and top names. Returns false when that history was empty.
bool folder_navigation_step(LocationList& list, NavigationDirection direction,
                            const std::function<void(LocationList&, const PanelLocation&)>& navigate);

inline bool can_navigate_folder(const LocationList& list, NavigationDirection direction)
{
    return direction == NavigationDirection::Back ? !list.back.empty() : !list.forward.empty();
}

} // namespace app::panels
