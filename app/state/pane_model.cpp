#include "app/state/pane_model.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/panels/model.hpp"
#include "app/settings/model.hpp"
#include "app/state/collection_store.hpp"
#include "app/state/recovery.hpp"

namespace app::state {

PaneLayout clamp_layout(const WindowSession& session)
{
    PaneLayout layout;
    layout.active_pane = session.active != 0 ? 1 : 0;
    layout.presentations = session.presentations;
    // NaN is not clamped by comparisons: it takes the default.
    layout.split = std::isnan(session.split) ? 0.5f : std::clamp(session.split, 0.0f, 1.0f);
    layout.font_size = std::isnan(session.font_size) ? 13.0f : std::clamp(session.font_size, 10.0f, 24.0f);
    layout.terminal_height
        = std::isnan(session.terminal_height) ? 240.0f : std::clamp(session.terminal_height, 100.0f, 700.0f);
    layout.show_hidden = session.show_hidden;
    layout.terminal_visible = session.terminal_visible;
    layout.panels_visible = session.panels_visible;
    return layout;
}

RestoreEnvironment restore_environment(Database& db, std::function<void(std::string_view)> log)
{
    RestoreEnvironment env;
    env.folder_exists = [](const SavedLocation& saved) { return panels::from_saved_folder(saved).has_value(); };
    env.file_exists = [](const SavedLocation& saved) { return panels::from_saved_top(saved).has_value(); };
    env.open_collection = [&db](std::int64_t id) -> base::Result<void> {
        TRY(load_collection(db, id));
        return {};
    };
    env.log = std::move(log);
    env.home = app::settings::default_home_folder().string();
    return env;
}

namespace {

// A folder tab's columns: each must still exist and lie in the column before it.
std::optional<DirectoryTab> restore_directory(const DirectoryTab& saved, const RestoreEnvironment& env,
                                              std::size_t& restored_columns)
{
    DirectoryTab tab = saved;
    tab.columns.clear();
    std::optional<panels::PanelLocation> previous;
    for (const SavedColumn& column : saved.columns) {
        auto location = panels::from_saved_folder(column.path);
        if (!location || !env.folder_exists(column.path))
            break;
        if (previous) {
            auto parent = location->parent();
            if (!parent || !(*parent == *previous))
                break;
        }
        tab.columns.push_back(column);
        previous = std::move(location);
    }
    restored_columns = tab.columns.size();
    if (!tab.columns.empty()) {
        // The current column: the last restored one equal to the tab's own location.
        bool found = false;
        for (const SavedColumn& column : tab.columns)
            found = found || column.path == saved.path;
        if (!found)
            tab.path = tab.columns.back().path;
        return tab;
    }
    if (!env.folder_exists(saved.path))
        return std::nullopt;
    return tab;
}

std::optional<SavedTab> restore_tab(const SavedTab& saved, const RestoreEnvironment& env, std::size_t& columns)
{
    columns = 0;
    return std::visit(
        [&](const auto& tab) -> std::optional<SavedTab> {
            using T = std::decay_t<decltype(tab)>;
            if constexpr (std::is_same_v<T, WebviewTab>) {
                if (!env.folder_exists(tab.path) && !env.file_exists(tab.path))
                    return std::nullopt;
                return tab;
            } else if constexpr (std::is_same_v<T, NamedCollectionTab>) {
                if (auto opened = env.open_collection(tab.id); !opened) {
                    if (env.log)
                        env.log("Panel storage: " + opened.error().chain());
                    return std::nullopt;
                }
                return tab;
            } else if constexpr (std::is_same_v<T, DirectoryTab>) {
                auto restored = restore_directory(tab, env, columns);
                if (!restored)
                    return std::nullopt;
                return *restored;
            } else if constexpr (std::is_same_v<T, FileTab>) {
                if (!env.file_exists(tab.path))
                    return std::nullopt;
                return tab;
            } else {
                // Drafts keep their unsaved text; processes and temporary tabs need nothing.
                return tab;
            }
        },
        saved);
}

} // namespace

PaneModel PaneModel::restore(const WindowSession& session, const RestoreEnvironment& env)
{
    PaneModel model;
    model.layout = clamp_layout(session);
    for (std::size_t p = 0; p < 2; ++p) {
        const SavedPane& saved = session.panes[p];
        Pane& pane = model.panes[p];
        std::optional<std::size_t> active;
        for (std::size_t i = 0; i < saved.tabs.size(); ++i) {
            std::size_t columns = 0;
            auto restored = restore_tab(saved.tabs[i], env, columns);
            if (!restored)
                continue;
            PaneTab tab { model.take_tab_id(), std::move(*restored), {}, false };
            for (std::size_t c = 0; c < columns; ++c)
                tab.column_ids.push_back(model.take_tab_id());
            if (i <= saved.active)
                active = pane.tabs.size();
            pane.tabs.push_back(std::move(tab));
        }
        if (pane.tabs.empty()) {
            DirectoryTab home;
            home.path = SavedLocation::local_path(env.home.empty() ? "/" : env.home);
            pane.tabs.push_back({ model.take_tab_id(), home, {}, false });
            active = 0;
        }
        pane.active = active.value_or(0);
    }
    return model;
}

std::optional<SavedLocation> pane_location(const Pane& pane)
{
    const PaneTab* tab = pane.active_tab();
    if (!tab)
        return std::nullopt;
    if (auto* dir = std::get_if<DirectoryTab>(&tab->saved))
        return dir->path;
    if (auto* file = std::get_if<FileTab>(&tab->saved))
        return file->path;
    return std::nullopt;
}

WindowSession PaneModel::snapshot(std::uint64_t window_id, std::optional<WindowPlacement> placement) const
{
    WindowSession session;
    session.id = window_id;
    for (std::size_t p = 0; p < 2; ++p) {
        std::vector<LiveTab> live;
        for (const PaneTab& tab : panes[p].tabs)
            live.push_back({ tab.saved, tab.preview });
        SavedLocation fallback = pane_location(panes[p]).value_or(
            SavedLocation::local_path(app::settings::default_home_folder().string()));
        session.panes[p] = snapshot_pane(live, panes[p].active, fallback);
    }
    session.active = layout.active_pane;
    session.presentations = layout.presentations;
    session.split = layout.split;
    session.show_hidden = layout.show_hidden;
    session.font_size = layout.font_size;
    session.terminal_height = layout.terminal_height;
    session.terminal_visible = layout.terminal_visible;
    session.panels_visible = layout.panels_visible;
    session.placement = placement;
    return session;
}

} // namespace app::state
