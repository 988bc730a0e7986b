// Hot exit: which editors become drafts, the editor's shared text snapshot, the
// "files.hotExit" modes, and how a pane's live tabs become saved tabs with the
// right active index. The window object feeds these from its live tabs and editors
// when it takes a session snapshot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/window_session.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

namespace app::state {

enum class HotExitMode { Off, OnExit, OnExitAndWindowClose };

// The value of "files.hotExit": its string, with "onExit" for an absent key, a value
// that is not a string, or any other string.
HotExitMode hot_exit_mode(const base::json::Value* configured);

// Whether a closing window keeps its drafts: never with "off", always with
// "onExitAndWindowClose", otherwise only when no other window is open.
bool hot_exit_keeps_window(HotExitMode mode, bool other_windows_open);

enum class DocumentKind { LocalFile, Untitled, Other };

// What the draft rule asks of one text editor.
struct EditorFacts {
    bool record_exists { false };
    bool read_only { false };
    std::uint64_t revision { 0 };
    std::uint64_t saved_revision { 0 }; // at the last load or save
    DocumentKind document { DocumentKind::Other };
};

bool editor_qualifies_for_draft(const EditorFacts& editor, HotExitMode mode);

// The text an editor keeps for hot exit: copied out once per revision and shared
// with every session that holds it.
struct HotExitText {
    std::optional<std::uint64_t> revision;
    SharedText text;
};

// The snapshot's text for `revision`, copying the editor's text with `copy_text`
// only when the snapshot is older.
SharedText hot_exit_text(HotExitText& snapshot, std::uint64_t revision, const std::function<std::string()>& copy_text);

// One live tab as the snapshot sees it: its saved form (none when the conversion
// leaves it out) and whether it is an unkept preview tab.
struct LiveTab {
    std::optional<SavedTab> saved;
    bool preview { false };
};

// The saved pane: drafts and converted tabs in order, previews left out, the active
// index on the active tab or the nearest saved tab before it; an empty pane gets one
// folder tab at `location`.
SavedPane snapshot_pane(const std::vector<LiveTab>& tabs, std::size_t active, const SavedLocation& location);

// Whether the rows of a closing window stay: always for the last window, and when hot
// exit keeps the window and its saved session holds a draft.
bool close_keeps_rows(std::size_t open_windows, bool hot_exit_keeps, bool session_holds_draft);

// When a window's session is saved next: a burst of typing saves about a second
// after its first change, a change of "files.hotExit" at once, and a failed save is
// retried 15 s later.
class SessionSaveDeadline {
public:
    void on_edit(base::Instant now)
    {
        if (!m_at)
            m_at = now + std::chrono::seconds(1);
    }
    void on_hot_exit_change(base::Instant now) { m_at = now; }
    void on_failed_save(base::Instant now) { m_at = now + std::chrono::seconds(15); }

    // True once the deadline has passed; it is cleared then.
    bool take_due(base::Instant now)
    {
        if (!m_at || now < *m_at)
            return false;
        m_at.reset();
        return true;
    }
    std::optional<base::Instant> at() const { return m_at; }

private:
    std::optional<base::Instant> m_at;
};

// The window's status message after a failed deadline save.
std::string draft_recovery_status(const base::Error& error);

} // namespace app::state
