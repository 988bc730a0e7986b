/*
 * Turns key presses and command actions into changes of the window's state.
 * `install_command_handling` fills the command table, creates and focuses the root focus handle
 * and registers the keystroke observer; `attach_command_handling` puts the action and key handlers
 * on the root element, and tracks focus only if that handle already exists. Both routes to a
 * command build a short-lived `OstrelHost` and pass it to `dispatch_command` with an id, and the
 * table's lambdas cast the host back to reach the window object. The registered handlers hold that
 * object weakly and do nothing once it is gone.
 */
#include "app/startup/key_handling.hpp"

#include "app/commands/actions.hpp"
#include "app/commands/close_guard.hpp"
#include "app/startup/ostrel.hpp"
#include "gui/app.hpp"
#include "gui/dispatch.hpp"
#include "gui/platform.hpp"
#include "base/utf8.hpp"

namespace app::startup {

namespace {

// The kind follows the type held in `tab->saved`; a null tab, as from a pane with no active one,
// gives None. Drafts and file tabs both count as editors, and a type not named here falls to Other
// instead of failing to compile.
commands::TabKind tab_kind(const state::PaneTab* tab)
{
    using commands::TabKind;
    if (!tab)
        return TabKind::None;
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

// The window as the dispatcher sees it. The folder listings arrive with the live panel
// views; until then the panes offer their tabs and layout only.
class OstrelHost final : public commands::CommandHost {
public:
    OstrelHost(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
        : m_ostrel(ostrel)
        , m_window(window)
        , m_cx(cx)
    {
    }

    commands::OverlayState overlay() const override
    {
        // Fields not set here keep their defaults. The key handler asks this state whether to look
        // for a mnemonic and whether to swallow the press.
        commands::OverlayState state;
        state.modal_open = m_ostrel.url_prompt_open;
        state.operation_or_save_running = m_ostrel.operation.has_value();
        return state;
    }

    commands::CommandStateSnapshot snapshot() const override
    {
        commands::CommandStateSnapshot s;
        const auto& layout = m_ostrel.panes.layout;
        const state::Pane& active = m_ostrel.panes.panes[layout.active_pane];
        // Panes are numbered 0 and 1, so `1 - active_pane` is the other one: 1 - 0 = 1 and 1 - 1 =
        // 0. The arithmetic holds for no other index.
        const state::Pane& opposite = m_ostrel.panes.panes[1 - layout.active_pane];
        s.panels_shown = layout.panels_visible;
        s.active_tab = tab_kind(active.active_tab());
        s.opposite_tab = tab_kind(opposite.active_tab());
        s.active_pane_tabs = active.tabs.size();
        s.active_tab_has_location = state::pane_location(active).has_value();
        // Without a location the kind keeps its default, and `active_tab_has_location` is what
        // tells that from a real one. A location neither local nor from a provider counts as an
        // archive.
        if (auto location = state::pane_location(active))
            s.location = std::holds_alternative<state::SavedLocation::Local>(location->value) ? commands::LocationKind::Local
                : std::holds_alternative<state::SavedLocation::Provider>(location->value) ? commands::LocationKind::Provider
                                                                                           : commands::LocationKind::Archive;
        // One preview tab in either pane is enough, active or not.
        for (const state::Pane& pane : m_ostrel.panes.panes)
            for (const state::PaneTab& tab : pane.tabs)
                s.preview_tab_exists = s.preview_tab_exists || tab.preview;
        s.operation_running = m_ostrel.operation.has_value();
        s.keystroke_overlay_on = m_ostrel.commands.keystrokes.on;
        return s;
    }

    panels::FolderView* active_folder_view() override { return nullptr; }
    panels::LocationList* active_location_list() override { return nullptr; }
    commands::PageGeometry page_geometry() const override { return {}; }
    commands::RangedMarking& ranged_marking() override { return m_ostrel.commands.marking; }
    void navigate_columns(panels::LocationList&, const panels::PanelLocation&) override { }
    commands::KeystrokeOverlay& keystroke_overlay() override { return m_ostrel.commands.keystrokes; }
    void set_status(std::string text) override { m_ostrel.notices.set_status_text(std::move(text)); }
    void show_notice(std::string title, std::string message) override
    {
        // The log line is built first, because the next statement moves both strings into the
        // notice.
        std::string log = title + ": " + message;
        m_ostrel.push_notice(notices::Notice { std::move(title), std::move(message) }, log);
    }
    void redraw() override { m_cx.notify(); }

    Ostrel& ostrel() { return m_ostrel; }
    gui::Window& window() { return m_window; }
    gui::Context<Ostrel>& cx() { return m_cx; }

private:
    // The host owns none of these. It lives on the stack for one command or key press, so an entry
    // point must not keep it for later.
    Ostrel& m_ostrel;
    gui::Window& m_window;
    gui::Context<Ostrel>& m_cx;
};

// The cast is unchecked and relies on the host being an `OstrelHost`, which is what `run_command`
// and the key handler build.
OstrelHost& host_of(commands::CommandHost& host) { return static_cast<OstrelHost&>(host); }

// The pointer to member selects the flag to flip, so hidden files and panel visibility share one
// toggle and one redraw.
void toggle_layout_flag(OstrelHost& host, bool state::PaneLayout::*flag)
{
    auto& layout = host.ostrel().panes.layout;
    layout.*flag = !(layout.*flag);
    host.redraw();
}

// The commands the window carries out itself today; the folders that bring the others
// set their rows in this table as they land.
void fill_window_entry_points(commands::EntryPoints& entries)
{
    entries.set("switch", [](commands::CommandHost& h) {
        OstrelHost& host = host_of(h);
        auto& layout = host.ostrel().panes.layout;
        layout.active_pane = 1 - layout.active_pane;
        host.redraw();
    });
    entries.set("next-tab", [](commands::CommandHost& h) {
        OstrelHost& host = host_of(h);
        auto& pane = host.ostrel().panes.panes[host.ostrel().panes.layout.active_pane];
        // The modulo wraps from the last tab to the first: with three tabs, active 2 becomes (2 +
        // 1) % 3 = 0. The check also keeps an empty pane from taking a remainder by zero.
        if (!pane.tabs.empty())
            pane.active = (pane.active + 1) % pane.tabs.size();
        host.redraw();
    });
    entries.set("hidden", [](commands::CommandHost& h) { toggle_layout_flag(host_of(h), &state::PaneLayout::show_hidden); });
    entries.set("panels", [](commands::CommandHost& h) {
        OstrelHost& host = host_of(h);
        toggle_layout_flag(host, &state::PaneLayout::panels_visible);
        // Tested after the flip, so it sees the new value. Hiding the panels turns the terminal
        // on, so that the window still has something to show; bringing them back leaves the
        // terminal as it is.
        if (!host.ostrel().panes.layout.panels_visible)
            host.ostrel().panes.layout.terminal_visible = true;
    });
    entries.set("quit", [](commands::CommandHost& h) {
        OstrelHost& host = host_of(h);
        // Goes through the window's close confirmation, whereas `quit-app` below calls the
        // application's quit directly.
        host.ostrel().confirm_window_close(host.window(), host.cx());
    });
    entries.set("quit-app", [](commands::CommandHost& h) { host_of(h).cx().app().quit(); });
    entries.set("escape", [](commands::CommandHost& h) {
        OstrelHost& host = host_of(h);
        // With no dialog open, Escape cancels the running operation.
        if (host.ostrel().operation && !host.ostrel().url_prompt_open) {
            // This sets a flag and leaves `operation` in place, so the window still counts it as
            // running after this command.
            host.ostrel().operation->cancel.set();
            host.redraw();
        }
    });
    entries.set("about", [](commands::CommandHost& h) {
        h.set_status(commands::about_message(commands::product_version) + " — " + commands::about_detail());
        h.redraw();
    });
}

bool is_escape_or_enter(const gui::Keystroke& k) { return k.key == "escape" || k.key == "enter"; }

} // namespace

void run_command(Ostrel& ostrel, std::string_view id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    OstrelHost host(ostrel, window, cx);
    commands::dispatch_command(host, ostrel.commands.entry_points, id);
}

void install_command_handling(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    fill_window_entry_points(ostrel.commands.entry_points);
    ostrel.commands.root_focus = cx.app().focus_handle();
    window.focus(*ostrel.commands.root_focus);
    ostrel.commands.keystroke_observer = window.input().observe_keystrokes(
        [weak = cx.weak_entity()](const gui::KeystrokeEvent& event, gui::Window& w, gui::App& app) {
            auto strong = weak.upgrade();
            // False is returned once the window object is gone, true otherwise, whether or not the
            // keystroke was shown.
            if (!strong)
                return false;
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                // The dialogs with secret fields arrive with the dialog layer; until then
                // none can be open.
                if (self.commands.keystrokes.on && commands::secret_input({}) == commands::SecretInput::No)
                    if (auto shown = commands::overlay_keystroke(event.keystroke, event.completed))
                        self.show_keystroke(shown->to_string(), w, c);
            });
            return true;
        });
}

// The key handler is registered for the capture phase, so it sees a press before the elements
// inside the root do and can keep it from them.
gui::Div attach_command_handling(gui::Div root, Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    auto weak = cx.weak_entity();
    root.key_context("Ostrel");
    if (ostrel.commands.root_focus)
        root.track_focus(*ostrel.commands.root_focus);
    return std::move(root)
        .on_action<commands::RunCommand>([weak](const commands::RunCommand& action, gui::Window& window, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { run_command(self, action.id, window, c); });
        })
        .on_key_down(
            [weak](const gui::KeyDownEvent& event, gui::DispatchContext& dispatch) {
                auto strong = weak.upgrade();
                // The update needs the app and the command host needs the window; a press that
                // comes without either is left untouched.
                if (!strong || !dispatch.app() || !dispatch.window())
                    return;
                gui::App& app = *dispatch.app();
                gui::Window& window = *dispatch.window();
                strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                    // Recorded ahead of the mnemonic and prompt checks, so held repeats and
                    // presses swallowed there count too.
                    self.commands.last_key_press = app.now();
                    OstrelHost host(self, window, c);
                    commands::OverlayState overlay = host.overlay();
                    // Mnemonics: Alt and one character while an overlay shows.
                    const gui::Modifiers& m = event.keystroke.modifiers;
                    // Another of these modifiers held with Alt rules out a mnemonic, and the press
                    // goes on to the prompt check below.
                    if (overlay.has_overlay() && m.alt && !m.control && !m.shift && !m.platform && !m.function) {
                        auto decoded = base::utf8::decode(event.keystroke.key, 0);
                        // The first code point must fill the whole key text. "é" has two bytes and
                        // decodes to length 2, so it is looked up; "enter" has five bytes but
                        // decodes to length 1, so it is not.
                        if (decoded && decoded->length == event.keystroke.key.size()) {
                            if (const auto* entry = self.commands.mnemonics.find(decoded->code_point, self.commands.layout.map)) {
                                dispatch.stop_propagation();
                                // A held repeat, or an entry without a handler, is still consumed
                                // and still asks for a redraw; only the handler call is skipped.
                                if (!event.is_held && entry->handler)
                                    entry->handler();
                                c.notify();
                                return;
                            }
                        }
                    }
                    // Queued prompts and running work take every press; Escape goes to the top-most thing.
                    if (overlay.has_pending_prompt()) {
                        // Propagation stops before the key is examined, so the press is taken
                        // whichever key it is. A fresh Escape is then dispatched; Enter stands in
                        // for it only while `prompt_queued` is set and is otherwise just
                        // swallowed.
                        dispatch.stop_propagation();
                        if (!event.is_held && is_escape_or_enter(event.keystroke)
                            && (event.keystroke.key == "escape" || overlay.prompt_queued))
                            commands::dispatch_command(host, self.commands.entry_points, "escape");
                    }
                });
            },
            gui::DispatchPhase::Capture);
}

} // namespace app::startup
