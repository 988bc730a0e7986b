/*
 * Builds the profile's workspace at start-up and then runs the saving and closing of window
 * sessions against the state database. Loaded settings are reduced to session settings, from which
 * a default session is made when none is stored or when none can be claimed. Three records are
 * kept in step: the database rows, the in-memory map of saved sessions and the window claims
 * shared with other processes. A window is claimed before its rows are written, and the map
 * follows only after the database has succeeded.
 */
#include "app/state/workspace.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/state/recovery.hpp"
#include "app/state/schema.hpp"
#include "app/state/session_store.hpp"

namespace app::state {

SessionSettings session_settings(const settings::Settings& settings)
{
    SessionSettings out;
    out.font_size = settings.font_size;
    out.panel_split = settings.panel_split;
    out.terminal_height = settings.terminal_height;
    out.active_pane = settings.active_pane;
    for (std::size_t pane = 0; pane < 2; ++pane) {
        // The presentation is resolved per pane from both the stored presentations and the `brief`
        // setting, so later code needs only the result.
        out.presentations[pane] = settings::pane_presentation(settings.presentations, settings.brief, pane);
    }
    out.show_hidden = settings.show_hidden;
    out.left = settings.left;
    out.right = settings.right;
    out.left_active = settings.left_active;
    out.right_active = settings.right_active;
    return out;
}

// The id 1 is a starting value: a caller that needs another id must overwrite it. The terminal
// starts hidden although its height is carried over, so opening it later has a size to use.
WindowSession default_window_session(const SessionSettings& settings)
{
    WindowSession session;
    session.id = 1;
    // Makes one tab per saved location, in order; an empty list gives a pane without tabs.
    // `active` is copied as it is, not checked against the number of tabs.
    auto pane = [](const std::vector<SavedLocation>& locations, std::uint64_t active) {
        SavedPane out;
        for (const SavedLocation& location : locations)
            out.tabs.push_back(DirectoryTab { location, {}, 0.0f });
        out.active = active;
        return out;
    };
    session.panes = { pane(settings.left, settings.left_active), pane(settings.right, settings.right_active) };
    session.layout.active_pane = settings.active_pane;
    session.layout.presentations = settings.presentations;
    session.layout.split = settings.panel_split;
    session.layout.font_size = settings.font_size;
    session.layout.terminal_height = settings.terminal_height;
    session.layout.show_hidden = settings.show_hidden;
    session.placement.reset();
    session.layout.terminal_visible = false;
    session.layout.panels_visible = true;
    return session;
}

// The claims path is read from `m_settings`, not from the parameter, which has been moved from by
// then. This needs `m_settings` to stay declared before `m_claims`.
ProfileWorkspace::ProfileWorkspace(
    settings::ProfileSettings settings, std::shared_ptr<ExtensionLogs> logs, ProfileState state, Cache update_cache)
    : m_settings(std::move(settings))
    , m_logs(std::move(logs))
    , m_state(std::move(state))
    , m_update_state(std::make_shared<Cache>(std::move(update_cache)))
    , m_git_fetch_state(std::make_shared<GitFetchState>())
    , m_claims(window_claims_path(m_settings.path))
{
    if (!m_state.sessions.empty())
        m_next_window_id = m_state.sessions.rbegin()->first + 1;
    // The counter must pass both the loaded sessions and the highest id the database reports. With
    // sessions 1 and 4 and a highest stored id of 6, it goes from 5 to 7.
    m_next_window_id = std::max(m_next_window_id, m_state.highest_stored_window_id + 1);
}

std::uint64_t ProfileWorkspace::next_window_id()
{
    auto taken = allocate_window_id(m_state.db.db(), m_next_window_id);
    std::uint64_t id = taken ? *taken : m_next_window_id;
    m_next_window_id = id + 1;
    m_claims.claim(id);
    return id;
}

std::vector<WindowSession> ProfileWorkspace::claim_saved_sessions()
{
    std::vector<WindowSession> restored;
    for (const auto& [id, session] : m_state.sessions)
        if (m_claims.claim(id))
            restored.push_back(session);
    // Reached only when every claim was refused; an empty map returns an empty list instead.
    if (restored.empty() && !m_state.sessions.empty()) {
        WindowSession fresh = default_window_session(session_settings(m_settings.settings));
        // Replaces the default id 1, which another process may hold, and claims the new one. The
        // session enters the saved map only at its first save.
        fresh.id = next_window_id();
        restored.push_back(std::move(fresh));
    }
    return restored;
}

base::Result<void> ProfileWorkspace::save_window_session(WindowSession snapshot, std::span<const EditorCursor> editors)
{
    if (session_has_drafts(snapshot) && m_state.db.is_in_memory())
        return base::fail(std::string(drafts_unavailable_message));
    // Saving a window another process has open would replace its session and drafts.
    if (!m_claims.claim(snapshot.id))
        return base::fail(fmt::format("Window {} is open in another Ostrel process", snapshot.id));
    auto json = TRY(window_session_json(snapshot));
    std::vector<DraftRow> drafts = session_draft_rows(snapshot);
    // Taken from the last successful save, so it must be read before the map entry is replaced
    // below.
    std::vector<DraftRow> previous;
    if (auto it = m_state.sessions.find(snapshot.id); it != m_state.sessions.end())
        previous = session_draft_rows(it->second);
    TRY(write_session_rows(m_state.db.db(), snapshot.id, json, drafts, previous, editors));
    // Copied out so that the map key does not refer into the snapshot being moved.
    std::uint64_t id = snapshot.id;
    m_state.sessions.insert_or_assign(id, std::move(snapshot));
    return {};
}

base::Result<void> ProfileWorkspace::close_window_session(std::uint64_t window, bool hot_exit_keeps)
{
    auto saved = m_state.sessions.find(window);
    bool holds_draft = saved != m_state.sessions.end() && session_has_drafts(saved->second);
    // The closing window is still in the open set here, so a size of 1 means it is the last. The
    // draft check looks at the last saved snapshot, not at the live window.
    if (!close_keeps_rows(m_open_windows.size(), hot_exit_keeps, holds_draft)) {
        TRY(delete_window_rows(m_state.db.db(), window));
        m_state.sessions.erase(window);
    }
    m_open_windows.erase(window);
    // Released after the rows are dealt with, so no other process can claim the window while they
    // are being deleted.
    m_claims.release(window);
    return {};
}

WorkspaceHandle open_state_db(const std::filesystem::path& settings_path, const WorkspaceOptions& options)
{
    // The log comes first, so that the settings load can report a failed trust write.
    auto logs = std::make_shared<ExtensionLogs>();
    auto log_path = settings_path.parent_path() / "ostrel.log";
    if (auto attached = logs->attach_file(log_path); !attached)
        logs->report("ostrel", fmt::format("Could not open {}: {}", log_path.string(), attached.error().chain()));

    settings::LoadedSettings loaded = settings::load_settings_file(
        settings_path, [&](std::string_view channel, std::string_view text) { logs->line("ostrel", channel, text); });
    settings::ProfileSettings settings { settings_path, std::move(loaded.settings), 0, std::move(loaded.problem) };

    ProfileState state = open_profile_state(settings_path, ostrel_log_channel(logs));

    // Without an identity the extension hosts make their own; nothing to report.
    if (auto identity = establish_app_identity(state.db.db()))
        set_host_identity(app_identity_json(*identity));

    // The key must match the id inside the default session. Adding it before the workspace is
    // built makes the constructor start new ids at 2 or higher.
    if (state.sessions.empty())
        state.sessions.emplace(1, default_window_session(session_settings(settings.settings)));

    Cache cache;
    if (!options.update_cache_disabled_by_policy)
        cache = load_extension_update_cache(state.db.db());

    // The moves come last because the steps above still read the settings and the database.
    return WorkspaceHandle::make(std::move(settings), std::move(logs), std::move(state), std::move(cache));
}

} // namespace app::state
