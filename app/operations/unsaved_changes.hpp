// Closing tabs without losing edits: what closing one tab, or all other tabs of a pane,
// comes to given the save state of every tab of the window (close at once, refuse while a
// save runs, ask "Unsaved changes", or hand the close to an extension's view). Two tabs
// can show one editor or one hex buffer: only the last tab showing unsaved text asks, and
// a tab whose record is missing never blocks a close. `EditorTabCounts` keeps how many
// tabs show each editor, so the record goes only with its last tab. No UI here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app::operations {

enum class TabKind : std::uint8_t { Other, Editor, HexView, CustomView };

// One tab of either pane, as the close requests see it.
struct TabSaveInfo {
    std::size_t pane { 0 };
    std::uint64_t tab_id { 0 };
    TabKind kind { TabKind::Other };
    // The editor id or the hex buffer id the tab shows.
    std::optional<std::uint64_t> content;
    bool hex_editable { false };
    // The save state; none when the tab's record is missing (it then never blocks).
    struct SaveState {
        std::string location; // display text
        bool saving { false };
        bool unsaved { false };
    };
    std::optional<SaveState> save;
};

inline constexpr std::string_view unsaved_changes_title = "Unsaved changes";
inline constexpr std::string_view wait_for_save = "Wait for the save to finish";
inline constexpr std::string_view wait_for_pending_saves = "Wait for pending saves before closing tabs";
inline constexpr std::string_view discard_other_tabs_message = "Discard unsaved changes in the other tabs?";

struct CloseDecision {
    enum class Kind : std::uint8_t { Nothing, CloseNow, SendCloseToView, Refuse, Ask };
    Kind kind { Kind::Nothing };
    std::string text; // Refuse: the error; Ask: the prompt's message
    std::vector<std::uint64_t> closing; // the tabs that close (now, or once the prompt is accepted)
};

CloseDecision decide_close_tab(const std::vector<TabSaveInfo>& tabs, std::size_t pane, std::uint64_t tab_id);
CloseDecision decide_close_other_tabs(const std::vector<TabSaveInfo>& tabs, std::size_t pane, std::uint64_t kept_tab_id);

// How many tabs show each editor.
class EditorTabCounts {
public:
    void add(std::uint64_t editor_id) { ++m_counts[editor_id]; }
    // True when this was the editor's last tab (its record can go); an editor that was
    // never counted, or is gone already, answers false and changes nothing.
    bool release(std::uint64_t editor_id);
    std::size_t count(std::uint64_t editor_id) const;

private:
    std::map<std::uint64_t, std::size_t> m_counts;
};

} // namespace app::operations
