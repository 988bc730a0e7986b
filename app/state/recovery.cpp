/*
 * Holds the hot exit decisions: which editors become drafts, when a closing window keeps its saved
 * state, and which tabs a saved pane contains. The functions work only on the facts passed in; the
 * one state changed is the caller's text snapshot, which hot_exit_text refreshes.
 */
#include "app/state/recovery.hpp"

namespace app::state {

HotExitMode hot_exit_mode(const base::json::Value* configured)
{
    if (configured == nullptr || !configured->is_string())
        return HotExitMode::OnExit;
    const auto& text = configured->get_ref<const std::string&>();
    if (text == "off")
        return HotExitMode::Off;
    if (text == "onExitAndWindowClose")
        return HotExitMode::OnExitAndWindowClose;
    return HotExitMode::OnExit;
}

bool hot_exit_keeps_window(HotExitMode mode, bool other_windows_open)
{
    switch (mode) {
    case HotExitMode::Off:
        return false;
    case HotExitMode::OnExitAndWindowClose:
        return true;
    case HotExitMode::OnExit:
        return !other_windows_open;
    }
    return false;
}

bool editor_qualifies_for_draft(const EditorFacts& editor, HotExitMode mode)
{
    return editor.record_exists && !editor.read_only && editor.revision != editor.saved_revision
        && editor.document != DocumentKind::Other && mode != HotExitMode::Off;
}

SharedText hot_exit_text(HotExitText& snapshot, std::uint64_t revision, const std::function<std::string()>& copy_text)
{
    // Any differing revision causes a new copy, not only a higher one. The new text gets its own
    // string, so sessions holding the former pointer keep their text unchanged.
    if (!snapshot.text || snapshot.revision != revision) {
        snapshot.text = std::make_shared<const std::string>(copy_text());
        snapshot.revision = revision;
    }
    return snapshot.text;
}

SavedPane snapshot_pane(const std::vector<LiveTab>& tabs, std::size_t active, const SavedLocation& location)
{
    SavedPane pane;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const LiveTab& tab = tabs[i];
        // A draft is saved even from a preview tab, since it carries unsaved text.
        bool is_draft = tab.saved && std::holds_alternative<TextDraft>(*tab.saved);
        if (!is_draft && (tab.preview || !tab.saved))
            continue;
        // Set before the push, so it is the index this tab is about to get. With saved tabs A and
        // C around a preview B that is active, A sets 0, B is skipped and C lies past the active
        // tab, so A becomes active.
        if (i <= active)
            pane.active = pane.tabs.size();
        pane.tabs.push_back(*tab.saved);
    }
    if (pane.tabs.empty()) {
        pane.tabs.push_back(DirectoryTab { location, {}, 0.0f });
        pane.active = 0;
    }
    return pane;
}

bool close_keeps_rows(std::size_t open_windows, bool hot_exit_keeps, bool session_holds_draft)
{
    return open_windows < 2 || (hot_exit_keeps && session_holds_draft);
}

std::string draft_recovery_status(const base::Error& error) { return "Draft recovery unavailable: " + error.message(); }

} // namespace app::state
