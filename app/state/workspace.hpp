// The profile workspace: the one object per process that every window shares, with
// the state database, the log store, the saved window sessions, the open-window set,
// the next window id, the extension-update record and the Git fetch state. Built
// once at start-up by `open_state_db`; windows save and close their sessions
// through it on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/settings/settings_json.hpp"
#include "app/state/log_store.hpp"
#include "app/state/shared_cell.hpp"
#include "app/state/state_db.hpp"
#include "app/state/update_records.hpp"
#include "app/state/window_claims.hpp"
#include "app/state/window_session.hpp"

namespace app::state {

// What a default window session is made of, taken from the loaded and normalised
// settings.
struct SessionSettings {
    float font_size { 13.0f };
    float panel_split { 0.5f };
    float terminal_height { 240.0f };
    std::uint64_t active_pane { 0 };
    std::array<Presentation, 2> presentations { Presentation::Brief, Presentation::Brief };
    bool show_hidden { true };
    std::vector<SavedLocation> left;
    std::vector<SavedLocation> right;
    std::uint64_t left_active { 0 };
    std::uint64_t right_active { 0 };
};

SessionSettings session_settings(const settings::Settings& settings);

// The one window session made when none was saved.
WindowSession default_window_session(const SessionSettings& settings);

// The map and flag that automatic Git fetch keeps per profile.
struct GitFetchState {
    std::map<std::string, std::int64_t> repositories;
    bool asked { false };
};

struct WorkspaceOptions {
    // The effective extension policy says the stored update record is not to be read.
    bool update_cache_disabled_by_policy { false };
};

inline constexpr std::string_view drafts_unavailable_message
    = "The profile database is unavailable. Save your changes before closing.";

class ProfileWorkspace {
public:
    ProfileWorkspace(
        settings::ProfileSettings settings, std::shared_ptr<ExtensionLogs> logs, ProfileState state, Cache update_cache);

    const std::filesystem::path& settings_path() const { return m_settings.path; }
    // The profile's settings with their revision; changed only through the profile
    // mutation rule of the settings code.
    settings::ProfileSettings& settings() { return m_settings; }
    StateDb& state_db() { return m_state.db; }
    const std::shared_ptr<ExtensionLogs>& logs() const { return m_logs; }
    LogChannel log_channel() const { return ostrel_log_channel(m_logs); }

    const SavedSessions& saved_sessions() const { return m_state.sessions; }

    // A new window's id, taken in the state database so that another instance on this
    // profile never gets the same one; the counter of the run when the database fails.
    // Ids are not reused in a run. The window is claimed for this process.
    std::uint64_t next_window_id();

    // The saved sessions this process restores at start-up: each saved window that no other
    // process on the profile has open, claimed for this one. When another process has every
    // saved window open, one new window with the default session and a fresh id instead.
    std::vector<WindowSession> claim_saved_sessions();

    void window_opened(std::uint64_t id) { m_open_windows.insert(id); }
    // The window's object went away, by its closing save or otherwise: it is no longer open.
    void window_released(std::uint64_t id) { m_open_windows.erase(id); }
    const std::set<std::uint64_t>& open_windows() const { return m_open_windows; }

    // The data side of a window's session save: refuses drafts on the in-memory
    // database, writes the snapshot with its drafts and the cursors of the open
    // editors (the active one last) in one transaction, and on success keeps the
    // snapshot as the window's saved session. A window another process has open is not
    // written.
    base::Result<void> save_window_session(WindowSession snapshot, std::span<const EditorCursor> editors);

    // The data side of closing a window after its final save: deletes its rows unless
    // it is the last window or hot exit keeps it with a draft, then forgets it as
    // open and gives up its claim. On failure the window stays open and nothing changes.
    base::Result<void> close_window_session(std::uint64_t window, bool hot_exit_keeps);

    std::shared_ptr<Cache> update_state() const { return m_update_state; }
    std::shared_ptr<GitFetchState> git_fetch_state() const { return m_git_fetch_state; }

    // Advanced by the theme and extension code (the settings revision is the
    // settings record's own).
    std::uint64_t appearance_revision { 0 };
    std::uint64_t extensions_revision { 0 };
    std::uint64_t color_theme_generation { 0 };
    std::uint64_t icon_theme_generation { 0 };

private:
    settings::ProfileSettings m_settings;
    std::shared_ptr<ExtensionLogs> m_logs;
    ProfileState m_state;
    std::set<std::uint64_t> m_open_windows;
    std::uint64_t m_next_window_id { 1 };
    std::shared_ptr<Cache> m_update_state;
    std::shared_ptr<GitFetchState> m_git_fetch_state;
    WindowClaims m_claims;
};

// Start-up of the profile: attaches `ostrel.log` (mode 0600; memory-only with a
// "Could not open …" line when it cannot be opened), loads and normalises
// `settings.json` (defaults when it is missing or does not read; trust records
// settled), opens the profile state, establishes the application identity for the
// extension hosts, makes the default session when none was read, sets the next
// window id and reads the update record. Never fails.
// Every window keeps a copy of the handle and borrows the workspace for one
// operation at a time.
using WorkspaceHandle = SharedCell<ProfileWorkspace>;

WorkspaceHandle open_state_db(const std::filesystem::path& settings_path, const WorkspaceOptions& options = {});

} // namespace app::state
