#include "app/window/core/keys.hpp"
#include "app/packages/desktop_update_state.hpp"
#include "app/window/core/command_facts.hpp"
#include "app/window/core/room_parts.hpp"

#include <algorithm>
#include <cstdio>
#include <span>

#include "app/archives/opened.hpp"
#include "app/commands/actions.hpp"
#include "app/commands/close_guard.hpp"
#include "app/commands/file_commands.hpp"
#include "app/commands/setting_writes.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/editor/documents.hpp"
#include "app/panels/selection_inspector.hpp"
#include "app/panels/temporary.hpp"
#include "app/prompts/process_stop.hpp"
#include "app/settings/machine_policy.hpp"
#include "app/settings/model.hpp"
#include "app/settings/policy_store.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/opening.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/toolbar.hpp"
#include "app/window/core/window_assembly.hpp"
#include "app/window/core/notification_content.hpp"
#include "base/utf8.hpp"
#include "gui/app.hpp"
#include "gui/dispatch.hpp"
#include "gui/platform.hpp"
#include "gui/platform_services.hpp"
#include "gui/presses_wait.hpp"
#include "ui-base/root/root.hpp"

namespace app::window {

bool Ostrel::has_pending_operations() const
{
    if (operation)
        return true;
    if (const auto& state = modal.surface.state) {
        auto kind = dialogs::kind_of(*state);
        return kind == dialogs::ModalKind::Conflict || kind == dialogs::ModalKind::UnlockArchive;
    }
    return false;
}

bool Ostrel::has_unrestorable_changes(const gui::App& app) const
{
    commands::CloseFacts facts;
    if (auto describe = room_parts().describe_editors_for_close)
        describe(*this, facts, app);
    const auto& configuration = settings.settings.vscode.configuration;
    auto it = configuration.find("files.hotExit");
    bool hot_exit_off = state::hot_exit_mode(it == configuration.end() ? nullptr : &*it) == state::HotExitMode::Off;
    return facts.other_unsaved_changes || (hot_exit_off && facts.dirty_text_drafts);
}

namespace {

// The quit routine, run once the key's update is over so that every window can be read and
// saved; `asking` is the window the command came from, which shows the refusal or question.
void quit_all_windows(gui::App& app, gui::EntityId asking, bool discard,
                      const std::function<base::Result<void>()>& install = {})
{
    std::vector<OstrelWindow> windows = ostrel_windows(app);
    // The asking window first: its session is saved first, and it answers.
    std::stable_partition(windows.begin(), windows.end(), [&](const OstrelWindow& w) { return w.ostrel.id() == asking; });
    if (windows.empty())
        return app.quit();
    bool busy = false;
    bool unrestorable = false;
    for (const OstrelWindow& w : windows) {
        const Ostrel& o = w.ostrel.read(app);
        busy = busy || o.has_pending_operations();
        unrestorable = unrestorable || o.has_unrestorable_changes(app);
    }
    auto in_asking_window = [&](auto fn) {
        (void)windows.front().handle.update(app, [&](gui::Window& window, gui::App& a) {
            windows.front().ostrel.update(a, [&](Ostrel& o, gui::Context<Ostrel>& c) { fn(o, window, c); });
        });
    };
    if (busy)
        return in_asking_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            o.show_error_string(std::string(quit_refused_while_busy));
            c.notify();
        });
    if (unrestorable && install)
        return in_asking_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            o.show_error_string(std::string(packages::unrestorable_before_update));
            c.notify();
        });
    if (unrestorable && !discard)
        return in_asking_window([](Ostrel& o, gui::Window& window, gui::Context<Ostrel>& c) {
            if (auto open = room_parts().open_window_prompt)
                open(o, prompts::PromptAction::of(prompts::PromptKind::Quit), std::string(quit_title),
                    std::string(quit_question), {}, window, c);
        });
    // Every window's session first, so that the next start finds them all as they were.
    base::Result<void> saved;
    for (OstrelWindow& w : windows) {
        saved = w.ostrel.update(app, [](Ostrel& o, gui::Context<Ostrel>&) { return o.save_window_session(); });
        if (!saved)
            break;
    }
    if (!saved)
        return in_asking_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            o.show_error(std::string(quit_save_failed_title), saved.error());
            c.notify();
        });
    // The installer starts last, once every session is saved; it waits for this process to end.
    if (install)
        if (auto started = install(); !started)
            return in_asking_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
                o.show_error(std::string(packages::install_failed_title), started.error());
                c.notify();
            });
    app.quit();
}

} // namespace

void Ostrel::quit(gui::Window&, gui::Context<Ostrel>& cx, bool discard)
{
    auto asking = cx.weak_entity().id();
    cx.app().defer([asking, discard](gui::App& app) { quit_all_windows(app, asking, discard); });
}

void quit_to_update(Ostrel&, gui::Context<Ostrel>& cx, std::function<base::Result<void>()> install)
{
    auto asking = cx.weak_entity().id();
    cx.app().defer([asking, install = std::move(install)](gui::App& app) { quit_all_windows(app, asking, false, install); });
}

namespace {

commands::TabKind tab_kind(const Ostrel& ostrel, const state::PaneTab* tab)
{
    using commands::TabKind;
    if (!tab)
        return TabKind::None;
    if (tab->editor_id())
        return TabKind::Editor;
    if (tab->folder_list())
        return TabKind::Folder;
    if (tab->settings_content())
        return TabKind::Other;
    if (tab->shows_source_control())
        return TabKind::SourceControl;
    if (tab->shows_results())
        return TabKind::SearchResults;
    if (tab->text_document())
        return TabKind::TextDocument;
    if (std::holds_alternative<state::ViewerContent>(tab->content))
        return room_parts().viewer_tab_kind ? room_parts().viewer_tab_kind(ostrel, *tab) : TabKind::Other;
    if (tab->listing_rows())
        return panels::is_temporary_panel(*tab->listing_rows()) ? TabKind::TemporaryPanel
            : tab->listing_rows()->is_processes()                ? TabKind::Processes
            : panels::is_selection_inspector(*tab->listing_rows()) ? TabKind::SelectionInspector
                                                          : TabKind::ExtensionListing;
    return std::visit(
        [](const auto& t) -> TabKind {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, state::DirectoryTab>)
                return TabKind::Folder;
            else if constexpr (std::is_same_v<T, state::ProcessesTab>)
                return TabKind::Processes;
            else if constexpr (std::is_same_v<T, state::TextDraft> || std::is_same_v<T, state::FileTab>)
                return TabKind::Editor;
            else
                return TabKind::Other;
        },
        tab->saved);
}

commands::LocationKind location_kind(const panels::PanelLocation& location)
{
    if (location.as_local())
        return commands::LocationKind::Local;
    if (location.as_archive())
        return commands::LocationKind::Archive;
    return commands::LocationKind::Provider;
}

commands::Presentation presentation_of(state::Presentation p)
{
    switch (p) {
    case state::Presentation::Brief:
        return commands::Presentation::Brief;
    case state::Presentation::Icons:
        return commands::Presentation::LargeIcons;
    case state::Presentation::Details:
        return commands::Presentation::Details;
    case state::Presentation::Columns:
        return commands::Presentation::Columns;
    }
    return commands::Presentation::Details;
}

// A listing tab's rows as the movement and marking commands see them.
class ListingCursor final : public commands::ListingPanelCursor {
public:
    explicit ListingCursor(panels::ListingState& state)
        : m_state(state)
    {
    }
    std::size_t row_count() const override { return m_state.visible.size(); }
    std::size_t cursor() const override { return m_state.cursor; }
    void move_to(std::size_t row, bool extend) override { panels::listing_select(m_state, row, false, extend); }
    void toggle_current() override { panels::listing_select(m_state, m_state.cursor, true, false); }
    void select_all() override
    {
        for (const panels::ListingEntry& row : m_state.visible)
            m_state.marked.insert(row.key);
    }
    bool is_processes() const override { return m_state.is_processes(); }

private:
    panels::ListingState& m_state;
};

// The window as the dispatcher sees it.
class OstrelHost final : public commands::CommandHost {
public:
    OstrelHost(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
        : m_ostrel(ostrel)
        , m_window(window)
        , m_cx(cx)
    {
    }

    std::size_t active() const { return m_ostrel.panes.layout.active_pane; }

    commands::OverlayState overlay() const override { return window_overlay(m_ostrel); }

    commands::ExtensionCommandFacts extension_facts() const override
    {
        commands::ExtensionCommandFacts facts;
        facts.runnable = [this](std::string_view command) {
            auto runnable = room_parts().extension_command_runnable;
            return runnable && runnable(m_ostrel, command);
        };
        return facts;
    }

    commands::CommandStateSnapshot snapshot() const override
    {
        commands::CommandStateSnapshot s;
        s.pane_focus = note_pane_focus(m_ostrel, m_window, overlay().has_overlay());
        const auto& layout = m_ostrel.panes.layout;
        const state::Pane& pane = m_ostrel.panes.panes[active()];
        const state::Pane& opposite = m_ostrel.panes.panes[1 - active()];
        s.panels_shown = layout.panels_visible;
        s.active_tab = tab_kind(m_ostrel, pane.active_tab());
        s.opposite_tab = tab_kind(m_ostrel, opposite.active_tab());
        s.opposite_folder_view = opposite.active_tab() && opposite.active_tab()->folder_list();
        s.active_pane_tabs = pane.tabs.size();
        for (const state::Pane& p : m_ostrel.panes.panes)
            for (const state::PaneTab& tab : p.tabs)
                s.preview_tab_exists = s.preview_tab_exists || tab.preview;
        s.operation_running = m_ostrel.operation.has_value();
        s.keystroke_overlay_on = m_ostrel.commands.keystrokes.on;
        static const bool can_create = std::ranges::any_of(archives::backend_table(),
                                                           [](const auto* backend) { return backend->create_descriptor(); });
        s.archive_format_can_create = can_create;
        const state::PaneTab* tab = pane.active_tab();
        if (tab && tab->folder_list()) {
            const panels::LocationList& list = *tab->folder_list();
            const panels::FolderView& view = panels::location_list_current(list);
            const auto& rows = *view.entries;
            s.location = location_kind(view.location);
            // A saved connection's folder takes the file commands (copy, move, create, delete).
            if (const auto* provider = view.location.as_provider()) {
                const RoomParts& parts = room_parts();
                s.provider_remote_connection = s.provider_writable = s.provider_can_create_folders
                    = parts.connection_location && parts.connection_location(provider->path);
                s.provider_extension = parts.extension_scheme_served && parts.extension_scheme_served(provider->path);
                s.provider_extension_writable
                    = parts.extension_scheme_writable && parts.extension_scheme_writable(provider->path);
            }
            s.archive_writable = view.location.as_archive() && archives::archive_is_writable(*view.location.as_archive()->source);
            s.active_tab_has_location = true;
            s.location_has_parent = view.location.parent().has_value();
            s.has_current_entry = view.cursor < rows.size();
            s.current_is_parent = s.has_current_entry && rows[view.cursor].parent;
            s.current_is_directory = s.has_current_entry && rows[view.cursor].directory;
            s.has_marked = !view.marked.empty();
            s.has_entries_besides_parent = std::any_of(rows.begin(), rows.end(), [](const auto& e) { return !e.parent; });
            s.columns_parent_column = m_ostrel.pane_presentation(active()) == state::Presentation::Columns && list.current > 0;
            s.back_history = !list.back.empty();
            s.forward_history = !list.forward.empty();
        } else if (tab && tab->listing_rows()) {
            const panels::ListingState& listing = *tab->listing_rows();
            s.has_current_row = listing.cursor < listing.visible.size();
            s.temporary_panel_saved = listing.collection.has_value();
            auto file = s.has_current_row ? panels::listing_cursor_file(listing) : std::nullopt;
            s.current_row_is_editable_file = file && reference_editable(*file);
            if (const auto* process = s.has_current_row ? std::get_if<panels::ProcessKey>(&listing.visible[listing.cursor].key) : nullptr)
                s.current_process_stoppable = prompts::process_may_be_stopped({ process->pid, process->value });
        } else if (auto location = state::pane_location(pane)) {
            s.active_tab_has_location = true;
            s.location = std::holds_alternative<state::SavedLocation::Local>(location->value) ? commands::LocationKind::Local
                : std::holds_alternative<state::SavedLocation::Provider>(location->value) ? commands::LocationKind::Provider
                                                                                           : commands::LocationKind::Archive;
        }
        for (auto describe : room_parts().describe_active)
            describe(m_ostrel, s, m_cx.app());
        describe_window_facts(m_ostrel, m_cx.app(), s);
        return s;
    }

    panels::FolderView* active_folder_view() override { return m_ostrel.pane_folder_view(active()); }
    commands::ListingPanelCursor* active_listing_panel() override
    {
        state::PaneTab* tab = m_ostrel.panes.panes[active()].active_tab();
        if (!tab || !tab->listing_rows())
            return nullptr;
        m_listing_cursor.emplace(*tab->listing_rows());
        return &*m_listing_cursor;
    }
    panels::LocationList* active_location_list() override { return m_ostrel.pane_location_list(active()); }
    commands::PageGeometry page_geometry() const override
    {
        auto g = m_ostrel.pane_page_geometry(active());
        return { g.rows, g.columns, presentation_of(g.presentation) };
    }
    commands::RangedMarking& ranged_marking() override { return m_ostrel.commands.marking; }
    void navigate_columns(panels::LocationList& list, const panels::PanelLocation& location) override
    {
        for (std::size_t pane = 0; pane < 2; ++pane)
            if (m_ostrel.pane_location_list(pane) == &list) {
                // The history step has moved the records itself; the navigation must not.
                auto back = list.back;
                auto forward = list.forward;
                m_ostrel.navigate_folder(pane, location, m_cx);
                if (panels::LocationList* now = m_ostrel.pane_location_list(pane)) {
                    now->back = std::move(back);
                    now->forward = std::move(forward);
                }
                return;
            }
    }
    void refresh_columns() override { m_ostrel.refresh_columns(active(), m_cx); }
    void columns_moved() override
    {
        m_ostrel.save_window_session_logged();
        m_ostrel.redraw_pane(active(), m_cx);
    }
    commands::KeystrokeOverlay& keystroke_overlay() override { return m_ostrel.commands.keystrokes; }
    void set_status(std::string text) override { m_ostrel.notices.set_status_text(std::move(text)); }
    void show_notice(std::string title, std::string message) override
    {
        std::string log = title + ": " + message;
        m_ostrel.push_notice(notices::Notice { std::move(title), std::move(message) }, log);
    }
    void redraw() override { m_cx.notify(); }
    void redraw_active_pane() override { m_ostrel.redraw_pane(active(), m_cx); }

    Ostrel& ostrel() { return m_ostrel; }
    gui::Window& window() { return m_window; }
    gui::Context<Ostrel>& cx() { return m_cx; }

private:
    Ostrel& m_ostrel;
    gui::Window& m_window;
    gui::Context<Ostrel>& m_cx;
    std::optional<ListingCursor> m_listing_cursor;
};

OstrelHost& host_of(commands::CommandHost& host) { return static_cast<OstrelHost&>(host); }

} // namespace

commands::OverlayState window_overlay(const Ostrel& ostrel)
{
    commands::OverlayState state;
    state.modal_open = ostrel.url_prompt_open || ostrel.modal.surface.state.has_value();
    state.panel_menu_open = ostrel.modal.surface.state && std::holds_alternative<dialogs::PanelMenuModal>(*ostrel.modal.surface.state);
    // A notice waits for its OK like a queued prompt; a save holds the keys until its deadline.
    state.prompt_queued = !ostrel.notices.empty();
    state.operation_or_save_running
        = ostrel.operation.has_value() || (ostrel.modal.surface.save && ostrel.modal.surface.has_pending_prompt());
    return state;
}

HostWindow host_window(commands::CommandHost& host)
{
    OstrelHost& h = host_of(host);
    return { h.ostrel(), h.window(), h.cx() };
}

namespace {

void close_tab_asking(Ostrel& ostrel, std::size_t pane, std::uint64_t tab_id, gui::Context<Ostrel>& cx)
{
    if (auto request = room_parts().request_close_tab)
        request(ostrel, pane, tab_id, cx);
    else
        ostrel.close_tab_now(pane, tab_id, cx);
}

bool mnemonic_panel_showing(Ostrel& ostrel)
{
    auto showing = room_parts().mnemonic_panel_showing;
    return showing && showing(ostrel);
}

// The keys of the tab kinds and the rooms' popups by place, the settings page's among them.
bool tab_kind_key(Ostrel& ostrel, const gui::KeyDownEvent& event, gui::Window& window, gui::Context<Ostrel>& cx)
{
    for (const RoomKeyPart& part : room_parts().tab_keys)
        if (!(event.is_held && part.skips_held) && part.key(ostrel, event.keystroke, window, cx))
            return true;
    return false;
}

void focus_active_pane(OstrelHost& host) { focus_active_pane(host.ostrel(), host.window()); }

void set_sort(OstrelHost& host, panels::SortKey key)
{
    if (panels::FolderView* view = host.active_folder_view()) {
        view->sort = key;
        host.ostrel().load_folder_view(view->view_id, host.cx());
    }
}

// The commands the window carries out itself; the folders that bring the others set
// their rows in this table as they land.
// A message dialog of the desktop with one "OK"; its answer changes nothing.
void show_message_dialog(OstrelHost& host, std::string message, std::string detail)
{
    host.window()
        .input()
        .prompt(gui::PromptRequest { gui::PromptLevel::Info, std::move(message), std::move(detail), { "OK" } })
        .detach();
}

void fill_window_entry_points(commands::EntryPoints& entries)
{
    using H = commands::CommandHost;
    entries.set("switch", [](H& h) {
        OstrelHost& host = host_of(h);
        Ostrel& o = host.ostrel();
        std::size_t other = 1 - host.active();
        const state::PaneTab* tab = o.panes.panes[host.active()].active_tab();
        state::Pane& target = o.panes.panes[other];
        // Back to the tab this one previews or was opened from, when the other pane has it.
        for (auto id : { tab ? tab->preview_source : std::nullopt, tab ? tab->opener : std::nullopt })
            if (id)
                if (auto index = target.index_of(*id)) {
                    o.select_tab(other, *index, host.cx());
                    focus_active_pane(host);
                    return;
                }
        o.select_tab(other, target.active, host.cx());
        focus_active_pane(host);
    });
    entries.set("palette", [](H& h) {
        OstrelHost& host = host_of(h);
        open_command_palette(host.ostrel(), host.window(), host.cx());
    });
    entries.set("settings", [](H& h) {
        OstrelHost& host = host_of(h);
        host.ostrel().open_settings_page(std::nullopt, host.window(), host.cx());
    });
    entries.set("focus-notifications", [](H& h) {
        OstrelHost& host = host_of(h);
        if (focus_notifications(host.window(), host.cx().app()))
            host.cx().notify();
    });
    entries.set("next-tab", [](H& h) {
        OstrelHost& host = host_of(h);
        const state::Pane& pane = host.ostrel().panes.panes[host.active()];
        host.ostrel().select_tab(host.active(), (pane.active + 1) % pane.tabs.size(), host.cx());
    });
    entries.set("new-tab", [](H& h) {
        OstrelHost& host = host_of(h);
        panels::FolderView* view = host.active_folder_view();
        auto location = view ? view->location : panels::PanelLocation::local(settings::default_home_folder());
        host.ostrel().open_folder_tab(host.active(), std::move(location), host.cx());
    });
    entries.set("close-tab", [](H& h) {
        // Unsaved editors ask first once editors exist; folder tabs close at once.
        OstrelHost& host = host_of(h);
        if (const state::PaneTab* tab = host.ostrel().panes.panes[host.active()].active_tab())
            host.ostrel().close_tab_now(host.active(), tab->id, host.cx());
    });
    entries.set("duplicate-panel-tab", [](H& h) {
        OstrelHost& host = host_of(h);
        const state::Pane& pane = host.ostrel().panes.panes[host.active()];
        if (const state::PaneTab* tab = pane.active_tab())
            host.ostrel().duplicate_tab(tab->id, host.active(), pane.tabs.size(), host.cx());
    });
    entries.set("keep-preview", [](H& h) {
        OstrelHost& host = host_of(h);
        for (std::size_t pane : { host.active(), 1 - host.active() })
            if (state::PaneTab* tab = host.ostrel().panes.panes[pane].active_tab(); tab && tab->preview) {
                tab->preview = false;
                tab->preview_source.reset();
                host.ostrel().save_window_session_logged();
                host.redraw();
                return;
            }
    });
    entries.set("open", [](H& h) {
        OstrelHost& host = host_of(h);
        host.ostrel().activate_entry(host.active(), host.cx());
    });
    entries.set("parent", [](H& h) {
        OstrelHost& host = host_of(h);
        if (panels::FolderView* view = host.active_folder_view())
            if (auto parent = view->location.parent())
                host.ostrel().navigate_folder(host.active(), *parent, host.cx());
    });
    entries.set("home", [](H& h) {
        OstrelHost& host = host_of(h);
        host.ostrel().navigate_folder(host.active(), panels::PanelLocation::local(settings::default_home_folder()), host.cx());
    });
    entries.set("refresh", [](H& h) {
        OstrelHost& host = host_of(h);
        if (auto restart = room_parts().restart_language_servers)
            restart(host.ostrel(), host.cx().app());
        if (panels::FolderView* view = host.active_folder_view())
            host.ostrel().load_folder_view(view->view_id, host.cx());
    });
    entries.set("sync", [](H& h) {
        OstrelHost& host = host_of(h);
        if (panels::FolderView* view = host.active_folder_view()) {
            auto location = view->location;
            std::size_t from = host.active();
            host.ostrel().navigate_folder(1 - from, std::move(location), host.cx());
            host.ostrel().activate_pane(from, host.cx());
        }
    });
    entries.set("hidden", [](H& h) {
        OstrelHost& host = host_of(h);
        host.ostrel().panes.layout.show_hidden = !host.ostrel().panes.layout.show_hidden;
        host.ostrel().refresh_all_listings(host.cx(), ListingErrors::Report);
        host.ostrel().save_window_session_logged();
        host.ostrel().redraw_settings_pages(host.cx().app());
        host.redraw();
    });
    auto presentation = [&entries](const char* id, state::Presentation p) {
        entries.set(id, [p](H& h) {
            OstrelHost& host = host_of(h);
            host.ostrel().set_pane_presentation(host.active(), p, host.cx());
        });
    };
    presentation("view-brief", state::Presentation::Brief);
    presentation("view-icons", state::Presentation::Icons);
    presentation("view-details", state::Presentation::Details);
    presentation("view-columns", state::Presentation::Columns);
    entries.set("brief", [](H& h) {
        OstrelHost& host = host_of(h);
        bool brief = host.ostrel().pane_presentation(host.active()) == state::Presentation::Brief;
        host.ostrel().set_pane_presentation(host.active(), brief ? state::Presentation::Details : state::Presentation::Brief,
                                            host.cx());
    });
    entries.set("sort-name", [](H& h) { set_sort(host_of(h), panels::SortKey::Name); });
    entries.set("sort-size", [](H& h) { set_sort(host_of(h), panels::SortKey::Size); });
    entries.set("sort-date", [](H& h) { set_sort(host_of(h), panels::SortKey::Modified); });
    entries.set("sort-extension", [](H& h) { set_sort(host_of(h), panels::SortKey::Extension); });
    // The selection of the active pane's folder view (else the other pane's) in the
    // Selection Inspector: an open one shows it anew, else a tab opens in the other pane.
    entries.set("selection.inspect", [](H& h) {
        OstrelHost& host = host_of(h);
        Ostrel& o = host.ostrel();
        std::size_t from = o.pane_folder_view(host.active()) ? host.active() : 1 - host.active();
        const panels::FolderView* view = o.pane_folder_view(from);
        if (!view)
            return;
        auto selected = commands::collect_entries(*view, commands::WhichEntries::MarkedOrCurrent);
        std::string location = view->location.to_display_string();
        for (std::size_t pane = 0; pane < 2; ++pane)
            for (std::size_t i = 0; i < o.panes.panes[pane].tabs.size(); ++i)
                if (panels::ListingState* rows = o.panes.panes[pane].tabs[i].listing_rows(); rows && panels::is_selection_inspector(*rows)) {
                    rows->help_line = std::move(location);
                    panels::listing_apply_rows(*rows, panels::selection_inspector_rows(selected));
                    o.select_tab(pane, i, host.cx());
                    focus_active_pane(host);
                    host.redraw();
                    return;
                }
        state::PaneTab tab;
        tab.id = o.panes.take_tab_id();
        tab.content = state::ListingContent { panels::selection_inspector(std::move(location), selected) };
        tab.saved = state::ProcessesTab {}; // never saved
        state::Pane& target = o.panes.panes[1 - host.active()];
        target.tabs.push_back(std::move(tab));
        o.select_tab(1 - host.active(), target.tabs.size() - 1, host.cx());
        focus_active_pane(host);
        host.redraw();
    });
    entries.set("selection.summary", [](H& h) {
        OstrelHost& host = host_of(h);
        if (panels::FolderView* view = host.active_folder_view()) {
            auto entries = commands::collect_entries(*view, commands::WhichEntries::MarkedOrCurrent);
            h.set_status(commands::selection_summary(entries.size(), view->location.to_display_string()));
            h.redraw();
        }
    });
    entries.set("copy-path", [](H& h) {
        OstrelHost& host = host_of(h);
        std::vector<std::string> paths;
        if (panels::FolderView* view = host.active_folder_view()) {
            for (const auto& entry : commands::collect_entries(*view, commands::WhichEntries::MarkedOrCurrent))
                paths.push_back(entry.location.to_display_string());
        } else if (auto location = state::pane_location(host.ostrel().panes.panes[host.active()])) {
            if (auto* local = std::get_if<state::SavedLocation::Local>(&location->value))
                paths.push_back(local->path);
        }
        if (auto copied = commands::copy_paths(paths)) {
            host.cx().app().platform().write_to_clipboard(gui::ClipboardItem { copied->clipboard });
            h.set_status(copied->status);
            h.redraw();
        }
    });
    entries.set("quit", [](H& h) {
        OstrelHost& host = host_of(h);
        host.ostrel().confirm_window_close(host.window(), host.cx());
    });
    entries.set("quit-app", [](H& h) {
        OstrelHost& host = host_of(h);
        host.ostrel().quit(host.window(), host.cx(), false);
    });
    entries.set("escape", [](H& h) {
        OstrelHost& host = host_of(h);
        Ostrel& o = host.ostrel();
        const RoomParts& parts = room_parts();
        commands::EscapeFacts facts;
        facts.overlay_showing = h.overlay().has_overlay();
        facts.path_completion_open = parts.path_completion_open && parts.path_completion_open(o);
        const state::Pane& pane = o.panes.panes[host.active()];
        const state::PaneTab* tab = pane.active_tab();
        // The language popups and the hover of the editor the active tab shows.
        editor::EditorDocument* document
            = tab && tab->editor_id() && parts.editor_document ? parts.editor_document(o, *tab->editor_id()) : nullptr;
        if (document) {
            const auto& mode = document->view.read(host.cx().app()).mode_data();
            facts.language_popups_pending = mode.menu_open() || !mode.inline_completion.suggestions.empty();
            facts.hover_popup_shown = mode.hover || mode.diagnostic_popover || mode.definition_link;
        }
        const auto* saved_file = tab ? std::get_if<state::FileTab>(&tab->saved) : nullptr;
        facts.active_tab_is_editor_or_hex = document || (saved_file && saved_file->byte_mode);
        facts.active_tab_is_plain_text_document = tab && tab->text_document();
        facts.active_tab_has_opener = tab && tab->opener && o.panes.find_tab(*tab->opener);
        const state::PaneTab* other = o.panes.panes[1 - host.active()].active_tab();
        facts.opposite_preview_opened_from_active = tab && other && other->preview && other->opener == tab->id;
        if (const panels::FolderView* view = host.active_folder_view(); view && parts.sizing_folder)
            facts.current_entry_is_sizing_folder = view->cursor < view->entries->size()
                && parts.sizing_folder(o, (*view->entries)[view->cursor].location);
        auto step = commands::escape_step(facts);
        // With nothing of the editor's own to close, Escape takes a signature hint away first.
        if (!facts.overlay_showing && step != commands::EscapeStep::ResetPathCompletion
            && step != commands::EscapeStep::ClearLanguagePopups && step != commands::EscapeStep::CloseHoverPopup
            && parts.clear_signature_help && parts.clear_signature_help(o)) {
            host.cx().notify();
            return;
        }
        switch (step) {
        case commands::EscapeStep::ResetPathCompletion:
            if (parts.reset_path_completion)
                parts.reset_path_completion(o);
            break;
        case commands::EscapeStep::ClearLanguagePopups:
            document->view.update(host.cx().app(), [](editor::EditorState& state, gui::Context<editor::EditorState>& c) {
                state.hide_menus(c);
                state.clear_inline_completions(c);
            });
            break;
        case commands::EscapeStep::CloseHoverPopup:
            document->view.update(host.cx().app(), [](editor::EditorState& state, gui::Context<editor::EditorState>& c) { state.hide_hover(c); });
            break;
        case commands::EscapeStep::CloseTab:
            close_tab_asking(o, host.active(), tab->id, host.cx());
            break;
        case commands::EscapeStep::CancelFolderSize:
            if (parts.cancel_folder_size)
                parts.cancel_folder_size(o);
            break;
        case commands::EscapeStep::DismissOverlay:
            // The oldest notice is on top; with no dialog open, the running operation is what
            // Escape cancels.
            if (!o.notices.empty())
                o.dismiss_oldest_notice(host.cx());
            else if (o.operation && !o.url_prompt_open)
                o.operation->cancel.set();
            break;
        case commands::EscapeStep::CloseOpenedTab:
            close_tab_asking(o, host.active(), tab->id, host.cx());
            break;
        case commands::EscapeStep::CloseOppositePreview:
            close_tab_asking(o, 1 - host.active(), other->id, host.cx());
            break;
        case commands::EscapeStep::ClearSelection:
            if (panels::FolderView* view = host.active_folder_view())
                commands::clear_marks(*view);
            focus_active_pane(host);
            break;
        default:
            break;
        }
        h.redraw();
    });
    entries.set("toggle-inlay-hints", [](H& h) {
        // One member of settings.json changes; the window takes the new revision next frame.
        OstrelHost& host = host_of(h);
        const auto& configuration = host.ostrel().settings.settings.vscode.configuration;
        std::optional<base::json::Value> current;
        if (configuration.is_object() && configuration.contains(commands::inlay_hints_key))
            current = configuration[std::string(commands::inlay_hints_key)];
        auto written = [&] {
            auto workspace = host.ostrel().workspace.borrow_mut();
            return commands::write_inlay_hints(workspace->settings(), commands::toggled_inlay_hints(current));
        }();
        if (!written) {
            host.ostrel().show_error(std::string(commands::inlay_hint_error_title), written.error());
            h.redraw();
        }
    });
    entries.set("new-window", [](H& h) {
        // The same pane locations, 28 pixels right of and below this window.
        OstrelHost& host = host_of(h);
        Ostrel& o = host.ostrel();
        state::WindowSession session = o.session_snapshot();
        session.id = o.workspace.borrow_mut()->next_window_id();
        for (std::size_t p = 0; p < 2; ++p) {
            session.panes[p] = {};
            if (auto location = state::pane_location(o.panes.panes[p])) {
                state::DirectoryTab tab;
                tab.path = *location;
                session.panes[p].tabs.push_back(std::move(tab));
            }
        }
        if (session.placement) {
            session.placement->x += 28;
            session.placement->y += 28;
            session.placement->maximized = false;
        }
        // Opened once this update of the window object is over: the new window's start
        // reaches the other windows.
        host.cx().app().defer([workspace = o.workspace, session = std::move(session)](gui::App& app) mutable {
            auto opened = open_window(workspace, std::move(session), app);
            if (!opened)
                std::fprintf(stderr, "Could not open a new Ostrel window: %s\n", opened.error().chain().c_str());
        });
    });
    entries.set("about", [](H& h) {
        show_message_dialog(host_of(h), commands::about_message(commands::product_version), commands::about_detail());
    });
    entries.set("organization-policies", [](H& h) {
        // The snapshot the program works with, and how old the machine file's reading is.
        auto policy = settings::current_extension_policy();
        auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - settings::last_machine_policy_check());
        show_message_dialog(host_of(h), "Organization Policies",
            settings::organization_policies_detail(*policy, settings::machine_policy_file(), age.count(), {},
                settings::machine_extension_policy().get()));
    });
}

bool is_escape_or_enter(const gui::Keystroke& k) { return k.key == "escape" || k.key == "enter"; }


// A press the overlay holds back from the view behind it: the window's own command bound to it
// in the window root's context (the palette, quitting, the panel menus) runs through the
// dispatcher, whose overlay gate lets only those through.
void run_window_binding(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!ostrel.commands.root_focus)
        return;
    auto path = window.input().context_stack_of(*ostrel.commands.root_focus);
    for (const gui::Action& action : cx.app().keymap().actions_for(std::span(&keystroke, 1), path))
        if (const auto* run = action.get_if<commands::RunCommand>()) {
            run_command(ostrel, run->id, window, cx);
            return;
        }
}

} // namespace

// Whether one press alone is a binding of the command `id` (the user's or the default one).
bool is_bound_to(const gui::Keymap& keymap, const gui::Keystroke& typed, std::string_view id)
{
    for (const gui::KeyBinding* binding : keymap.bindings_for_action(commands::RunCommand { std::string(id) }))
        if (binding->keystrokes.size() == 1 && binding->keystrokes.front().matches(typed))
            return true;
    return false;
}

commands::CommandStateSnapshot command_snapshot(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    OstrelHost host(ostrel, window, cx);
    return host.snapshot();
}

void run_command(Ostrel& ostrel, std::string_view id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Whatever the command does, the pointer's hover belongs to what was there before it.
    if (auto dismiss = room_parts().dismiss_hover)
        dismiss(ostrel, cx);
    OstrelHost host(ostrel, window, cx);
    commands::dispatch_command(host, ostrel.commands.entry_points, id);
}

bool run_toolbar_action(Ostrel& ostrel, std::string_view id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const commands::CommandHandler* handler = ostrel.commands.entry_points.find(id);
    if (!handler)
        return false;
    OstrelHost host(ostrel, window, cx);
    (*handler)(host);
    return true;
}

namespace {

void schedule_held_presses(HeldPresses& held, gui::Window& window, gui::WeakEntity<Ostrel> weak);

// Tells the platform whether presses wait: while they do, its input method (which would hand a
// typed letter straight to a drawn text field) gets none, and every press comes here in order.
void tell_presses_wait(const HeldPresses& held, gui::Window& window)
{
    gui::set_presses_wait(window, held.opening > 0 || !held.presses.empty() || held.scheduled);
}

// Hands the oldest waiting press to the window as if it came now, from a task of its own so
// that no update is running and the frame before it has laid out what has the keys.
void replay_held_press(const gui::WeakEntity<Ostrel>& weak, gui::Window& window, gui::App& app)
{
    auto strong = weak.upgrade();
    if (!strong)
        return;
    std::optional<gui::KeyDownEvent> press = strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) -> std::optional<gui::KeyDownEvent> {
        HeldPresses& held = self.commands.held;
        held.scheduled = false;
        // Another open began meanwhile: its end goes on.
        if (held.opening > 0 || held.presses.empty()) {
            tell_presses_wait(held, window);
            return std::nullopt;
        }
        gui::KeyDownEvent next = held.presses.front();
        held.presses.pop_front();
        held.replaying = true;
        return next;
    });
    if (!press)
        return;
    window.input().handle_input(gui::PlatformInput(*press));
    strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) {
        self.commands.held.replaying = false;
        schedule_held_presses(self.commands.held, window, weak);
    });
}

// One press per frame: what a press opens (the find bar) has the keys only once it is drawn.
// Also with none waiting: the tab an open just showed has the keys only once a frame has drawn
// it, and the presses that come before that wait too.
void schedule_held_presses(HeldPresses& held, gui::Window& window, gui::WeakEntity<Ostrel> weak)
{
    if (held.opening > 0 || held.scheduled) {
        tell_presses_wait(held, window);
        return;
    }
    held.scheduled = true;
    tell_presses_wait(held, window);
    window.after_frame([weak = std::move(weak)](gui::Window& w, gui::App&) {
        w.spawn([weak](gui::AsyncWindowContext& async) -> gui::Task<void> {
            (void)async.update([&](gui::Window& target, gui::App& app) { replay_held_press(weak, target, app); });
            co_return;
        }).detach();
    });
}

// The keys went to what a press just opened (the find bar, a prompt's field) and no frame has
// drawn it yet: a press now would go by the last frame, which does not have it, and be lost.
// Only while a frame is coming: focus left on something that frame does not draw holds nothing.
bool focus_awaits_frame(const gui::Window& window)
{
    std::optional<gui::FocusId> focused = window.input().focused();
    return focused && window.is_dirty()
        && !window.input().rendered_tree().focusable_node(*focused);
}

// No drawn element holds the keys: a press would go to the bare top of the tree, past every
// binding and the window's own key handling, and be lost. That happens when the focus went to a
// pane whose tab does not draw it and the pane stopped being active before a frame moved it on
// (an extension's answer brought its panel up in the other pane meanwhile).
bool keys_reach_nothing(const gui::Window& window)
{
    std::optional<gui::FocusId> focused = window.input().focused();
    return !focused || !window.input().rendered_tree().focusable_node(*focused);
}

} // namespace

void begin_keyed_open(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    HeldPresses& held = ostrel.commands.held;
    ++held.opening;
    std::optional<gui::WindowId> id = cx.app().entity_window(cx.entity_id());
    if (gui::Window* window = id ? cx.app().window(*id) : cx.app().current_window())
        tell_presses_wait(held, *window);
}

void end_keyed_open(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    HeldPresses& held = ostrel.commands.held;
    if (held.opening > 0)
        --held.opening;
    schedule_held_presses(held, window, cx.weak_entity());
}

namespace {

std::vector<std::pair<int, EntryPointFill>>& entry_point_table()
{
    static std::vector<std::pair<int, EntryPointFill>> fills;
    return fills;
}

// The fills by place; the first call has the core and every room add theirs.
const std::vector<std::pair<int, EntryPointFill>>& entry_point_fills()
{
    static bool added = [] {
        add_entry_points(0, fill_window_entry_points);
        add_entry_points(20, fill_toolbar_entry_points);
        add_entry_points(30, fill_menu_entry_points);
        add_entry_points(250, fill_appearance_entry_points);
        window_assembly().add_entry_points();
        std::stable_sort(entry_point_table().begin(), entry_point_table().end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
        return true;
    }();
    (void)added;
    return entry_point_table();
}

} // namespace

const RoomParts& room_parts()
{
    static const RoomParts parts = [] {
        RoomParts added;
        // The settings page's Tab keys sit among the tab kinds' keys.
        added.tab_keys.push_back({ 70, settings_page_tab_key, false });
        window_assembly().add_room_parts(added);
        std::stable_sort(added.tab_keys.begin(), added.tab_keys.end(),
            [](const RoomKeyPart& a, const RoomKeyPart& b) { return a.place < b.place; });
        return added;
    }();
    return parts;
}

void add_entry_points(int place, EntryPointFill fill) { entry_point_table().emplace_back(place, fill); }

void install_command_handling(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    for (const auto& [place, fill] : entry_point_fills())
        fill(ostrel.commands.entry_points);
    ostrel.commands.root_focus = cx.app().focus_handle();
    ostrel.modal.focus = cx.app().focus_handle();
    for (auto& focus : ostrel.commands.pane_focus)
        focus = cx.app().focus_handle();
    window.focus(*ostrel.commands.pane_focus[ostrel.panes.layout.active_pane]);
    // Before any binding or text input sees a press: while an open that will take the keys
    // is pending, older presses still wait, or the keys are on what no frame has drawn yet
    // (the find bar the press before opened), the press waits too.
    window.input().intercept_keystrokes([weak = cx.weak_entity()](const gui::KeyDownEvent& event, gui::Window& w, gui::App& app) {
        auto strong = weak.upgrade();
        if (!strong || gui::is_modifier_key_name(event.keystroke.key))
            return false;
        return strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            HeldPresses& held = self.commands.held;
            if (held.replaying)
                return false;
            bool waiting = held.opening > 0 || !held.presses.empty() || held.scheduled;
            if (!waiting && !focus_awaits_frame(w)) {
                const auto& pane_focus = self.commands.pane_focus[self.panes.layout.active_pane];
                if (!pane_focus || !keys_reach_nothing(w))
                    return false;
                // The active pane takes the keys, and the press waits for the frame that
                // hands them on to what the pane shows (its editor, its panel).
                w.focus(*pane_focus);
                c.notify();
            }
            held.presses.push_back(event);
            schedule_held_presses(held, w, c.weak_entity());
            return true;
        });
    });
    // The notification stack has no keys of the window's: what it does not take gives the keys
    // back to what had them and goes there, so the window's own keys always work.
    window.input().intercept_keystrokes([weak = cx.weak_entity()](const gui::KeyDownEvent& event, gui::Window& w, gui::App& app) {
        auto strong = weak.upgrade();
        if (!strong || gui::is_modifier_key_name(event.keystroke.key) || !notifications_hold_keys(w, app))
            return false;
        bool handed_on = strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            if (event.is_held || prompt_notification_key(self, event.keystroke, w, c))
                return false;
            return_notification_focus(self, w, app);
            c.notify();
            return true;
        });
        if (handed_on)
            app.defer([handle = w.handle(), press = event](gui::App& a) {
                (void)handle.update(a, [&](gui::Window& target, gui::App&) { target.input().handle_input(gui::PlatformInput(press)); });
            });
        return true;
    });
    ostrel.commands.keystroke_observer = window.input().observe_keystrokes(
        [weak = cx.weak_entity()](const gui::KeystrokeEvent& event, gui::Window& w, gui::App& app) {
            auto strong = weak.upgrade();
            if (!strong)
                return false;
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                // A press that waited for an open showed when it was typed.
                if (self.commands.held.replaying)
                    return;
                // No press shows while a password can be typed.
                commands::SecretInputFacts secret { .unlock_archive_open
                    = room_parts().secret_question_open && room_parts().secret_question_open(self) };
                if (self.commands.keystrokes.on && commands::secret_input(secret) == commands::SecretInput::No)
                    if (auto shown = commands::overlay_keystroke(event.keystroke, event.completed))
                        self.show_keystroke(shown->to_string(), w, c);
            });
            return true;
        });
}

gui::AnyElement attach_file_pane(gui::AnyElement body, std::size_t pane, Ostrel& ostrel)
{
    gui::Div wrapper = gui::div();
    wrapper.flex_1().min_h(gui::px(0)).flex_col().key_context("FilePane");
    if (ostrel.commands.pane_focus[pane])
        wrapper.track_focus(*ostrel.commands.pane_focus[pane]);
    return gui::AnyElement(std::move(wrapper).child(std::move(body)));
}

void open_mnemonic_pass(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    OstrelHost host(ostrel, window, cx);
    // The Node.js prompt's panel answers by its mnemonics too.
    bool active = host.overlay().has_overlay() || mnemonic_panel_showing(ostrel);
    WindowCommands& records = ostrel.commands;
    records.mnemonics.open_pass(active);
    // The layout matters only while letters are shown; asking the display server for it
    // costs round trips, which every frame of the window would otherwise pay.
    records.layout.update(active, active ? cx.app().platform().keyboard_layout() : std::string(), *records.probe);
}


gui::Div attach_command_handling(gui::Div root, Ostrel& ostrel, gui::Window&, gui::Context<Ostrel>& cx)
{
    auto weak = cx.weak_entity();
    // The pass closes once the tree is built: the letters are given out, and the labels
    // read them when they are laid out.
    {
        WindowCommands& records = ostrel.commands;
        records.mnemonics.close_pass(records.layout.map);
        records.shown_mnemonics = std::move(records.mnemonics);
        records.mnemonics = {};
        records.mnemonics.open_pass(false);
    }
    auto extension_context = room_parts().extension_key_context;
    root.key_context("Ostrel" + (extension_context ? extension_context(ostrel, cx.app()) : std::string()));
    if (ostrel.commands.root_focus)
        root.track_focus(*ostrel.commands.root_focus);
    return std::move(root)
        .on_action<commands::RunCommand>([weak](const commands::RunCommand& action, gui::Window& window, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { run_command(self, action.id, window, c); });
        })
        .on_action<commands::ExtensionShortcut>([weak](const commands::ExtensionShortcut& action, gui::Window& window, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    if (auto run = room_parts().run_extension_shortcut)
                        run(self, action, window, c);
                });
        })
        .on_action<commands::ResourceCommand>([weak](const commands::ResourceCommand& action, gui::Window& window, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    if (auto run = room_parts().run_resource_command)
                        run(self, action, window, c);
                });
        })
        .on_key_down(
            [weak](const gui::KeyDownEvent& event, gui::DispatchContext& dispatch) {
                auto strong = weak.upgrade();
                if (!strong || !dispatch.app() || !dispatch.window())
                    return;
                gui::App& app = *dispatch.app();
                gui::Window& window = *dispatch.window();
                // A mnemonic's handler runs once this update of the window object is over, so
                // that it may update the window object itself.
                ui_components::MnemonicHandler activate;
                bool again = false;
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    self.commands.last_key_press = app.now();
                    // The keys still sit with the layer of an overlay that went before a frame gave
                    // them back: they go back now, and the press goes again to what has them.
                    if (self.modal.focus && window.input().is_focused(*self.modal.focus) && !overlay_holds_keys(self)) {
                        dispatch.stop_propagation();
                        dispatch.prevent_default();
                        keep_keys_in_overlay(self, window, app);
                        again = !event.is_held && !window.input().is_focused(*self.modal.focus);
                        return;
                    }
                    // A notice stands over everything, an open dialog too, until its OK.
                    if (!self.notices.empty()) {
                        dispatch.stop_propagation();
                        if (event.is_held)
                            return;
                        if (is_escape_or_enter(event.keystroke))
                            self.dismiss_oldest_notice(c);
                        else if (is_bound_to(app.keymap(), event.keystroke, "quit-app"))
                            run_command(self, "quit-app", window, c);
                        return;
                    }
                    if (room_parts().snippet_escape_key && room_parts().snippet_escape_key(self, event.keystroke, window, app)) {
                        dispatch.stop_propagation();
                        c.notify();
                        return;
                    }
                    // An open dialog takes its keys first; an extension view's title menu before them.
                    const RoomParts& parts = room_parts();
                    if (parts.title_menu_holds_keys && parts.title_menu_holds_keys(self, window, app))
                        return;
                    if ((!event.is_held && parts.title_menu_key && parts.title_menu_key(self, event.keystroke, c))
                        || modal_key_down(self, event.keystroke, window, c)) {
                        dispatch.stop_propagation();
                        return;
                    }
                    OstrelHost host(self, window, c);
                    commands::OverlayState overlay = host.overlay();
                    if (!overlay.has_overlay() && tab_kind_key(self, event, window, c)) {
                        dispatch.stop_propagation();
                        return;
                    }
                    // Mnemonics: Alt and one character while an overlay (or the Node.js prompt) shows.
                    const gui::Modifiers& m = event.keystroke.modifiers;
                    if ((overlay.has_overlay() || mnemonic_panel_showing(self)) && m.alt && !m.control && !m.shift
                        && !m.platform && !m.function) {
                        auto decoded = base::utf8::decode(event.keystroke.key, 0);
                        if (decoded && decoded->length == event.keystroke.key.size()) {
                            if (const auto* entry = self.commands.shown_mnemonics.find(decoded->code_point, self.commands.layout.map)) {
                                dispatch.stop_propagation();
                                if (!event.is_held && entry->handler)
                                    activate = entry->handler;
                                c.notify();
                                return;
                            }
                        }
                    }
                    // Queued prompts and running work take every press; Escape goes to the top-most thing,
                    // and the quit key still reaches the quit routine, which refuses while work runs.
                    if (overlay.has_pending_prompt()) {
                        dispatch.stop_propagation();
                        if (event.is_held)
                            return;
                        if (is_escape_or_enter(event.keystroke) && (event.keystroke.key == "escape" || overlay.prompt_queued))
                            commands::dispatch_command(host, self.commands.entry_points, "escape");
                        else if (is_bound_to(app.keymap(), event.keystroke, "quit-app"))
                            commands::dispatch_command(host, self.commands.entry_points, "quit-app");
                        return;
                    }
                    // A dialog holds the keys: a press aimed at a view behind it (before the frame
                    // that takes the keys from it is drawn) reaches neither that view nor its
                    // bindings, and the keys move to the dialog now.
                    if (keys_behind_overlay(self, window)) {
                        dispatch.stop_propagation();
                        dispatch.prevent_default();
                        keep_keys_in_overlay(self, window, app);
                        if (!event.is_held)
                            run_window_binding(self, event.keystroke, window, c);
                        c.notify();
                    }
                });
                if (activate) {
                    activate(window, app);
                    window.refresh();
                }
                if (again)
                    app.defer([handle = window.handle(), press = event](gui::App& a) {
                        (void)handle.update(a, [&](gui::Window& w, gui::App&) { w.input().handle_input(gui::PlatformInput(press)); });
                    });
            },
            gui::DispatchPhase::Capture);
}

} // namespace app::window
