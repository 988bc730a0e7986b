/*
 * Draws the Extensions dialog and its log view, answers their keys and takes a VSIX file from the
 * file chooser to the installer. The body and footer functions hand out closures that build the
 * controls from the current state when called; the buttons' handlers and the key handler change
 * that state. The dialog on show is the variant held by `modal.surface`, while `marketplace` keeps
 * the install activity, the typed-path mode, the focus and the log scroll. An install sets its
 * activity first, then asks for a path, and `on_vsix_file_chosen` either starts it, drops it or
 * falls back to the dialog's text field.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/extensions.hpp"
#include "app/window/extensions/extensions_overview.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/archives/opened.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/panels/display.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "app/window/core/appearance.hpp"
#include "app/window/core/back_in_window.hpp"
#include "app/window/core/dialog_controls.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/extensions/installed_extensions.hpp"
#include "app/window/extensions/marketplace.hpp"
#include "base/channel.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "gui/keystroke.hpp"
#include "gui/platform.hpp"
#include "gui/platform_services.hpp"
#include "ui-base/overlay/focus_trap.hpp"

namespace app::window {

namespace {

using gui::AnyElement;
using gui::px;
using ui_components::theme::ColorSlot;

bool logs_open(const Ostrel& o)
{
    return o.modal.surface.state && std::holds_alternative<dialogs::ExtensionLogsModal>(*o.modal.surface.state);
}

// The body and footer serve both dialogs and hand this test to their DialogControls, so a third
// dialog drawn here has to be added to it.
bool either_open(const Ostrel& o) { return extensions_overview_open(o) || logs_open(o); }

// The whole log as one string, empty while the workspace has no log store. The log view and Copy
// Logs both read it here, so they agree on what the log is.
std::string log_text(const Ostrel& o)
{
    const auto& logs = o.workspace.borrow()->logs();
    return logs ? logs->all_text() : std::string();
}

// Closes the dialog and gives the keys back to the pane before what the button does.
void close_first(Ostrel& o, gui::Window& window)
{
    o.modal.surface.close();
    focus_active_pane(o, window);
}

// Elements are moved, never copied: no initializer lists of them.
template <typename... Elements>
std::vector<AnyElement> elements(Elements&&... e)
{
    // The fold below pushes from left to right, so rows keep the order they were passed in. The
    // arguments themselves are evaluated in no fixed order, so none may rely on another having
    // been built first.
    std::vector<AnyElement> out;
    (out.push_back(std::forward<Elements>(e)), ...);
    return out;
}

// Takes the children by value because each one is moved into the column; a caller has to give up
// its vector with std::move, as AnyElement is not copied.
AnyElement block(const DialogControls& p, std::vector<AnyElement> children)
{
    gui::Div d = gui::v_flex();
    d.gap(px(8)).padding(px(12));
    for (auto& child : children)
        d.child(std::move(child));
    return p.row(std::move(d));
}

// Builds the list from top to bottom on each call. `field` is used in the typed-path mode alone
// and is dropped otherwise, so the list proper has no text input.
std::vector<AnyElement> overview(const DialogControls& p, AnyElement field)
{
    Ostrel& o = p.o;
    const gui::Hsla muted = p.color(ColorSlot::MutedForeground);
    const auto& page = o.marketplace.page;
    std::vector<AnyElement> out;

    // The typed path replaces the whole list, so no button of the list is on show while
    // `extensions_overview_key_down` takes Enter and Escape for the field.
    if (o.marketplace.choosing_vsix) {
        out.push_back(p.text("Select a .vsix file", {}, 14, true));
        out.push_back(p.text("Enter the file's path, then press Enter. Escape goes back.", muted, 12));
        out.push_back(std::move(field));
        return out;
    }
    // 1. The install row.
    if (!page.activity)
        out.push_back(p.button("install-vsix", "Install from VSIX…",
                               [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { install_from_vsix_file(self, w, c); }));
    else
        out.push_back(p.text(std::holds_alternative<packages::InstallingFile>(*page.activity) ? "Installing VSIX…"
                                                                                             : "Another installation is running",
                             muted, 13));
    // 2. The ways on.
    gui::Div links = gui::h_flex();
    links.flex_wrap().gap(px(8))
        .child(p.button("browse-open-vsx", "Browse extensions…",
                        [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { open_extensions_page(self, w, c); }))
        .child(p.button("browse-ostrel", "Ostrel extensions…",
                        [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { open_maker_extensions(self, w, c); }))
        .child(p.button("extension-logs", "Extension Logs",
                        [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { open_extension_logs(self, w, c); }))
        .child(p.button("browse-logs", "Browse Logs", [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            // The dialog goes first, so the pane that is about to show the logs already has the
            // keys when it navigates. The empty path is the top of the `ext-logs` provider.
            close_first(self, w);
            self.navigate_folder(self.panes.layout.active_pane,
                                 panels::PanelLocation::provider(locations::ProviderPath { "ext-logs", {} }), c);
        }))
        .child(p.button("open-ostrel-log", "Open Ostrel Log", [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
            close_first(self, w);
            // The log is looked for beside the settings file: with settings at
            // /home/u/app/settings.json this gives /home/u/app/ostrel.log.
            std::filesystem::path log = self.workspace.borrow()->settings_path().parent_path() / "ostrel.log";
            open_editor_file(self, self.panes.layout.active_pane, std::move(log), true, w, c);
        }));
    out.push_back(AnyElement(std::move(links)));
    // 3. The status of the last VSIX install.
    if (page.install_notice)
        out.push_back(AnyElement(gui::div().id("extensions-status")
                                     .text_color(page.install_notice->succeeded ? p.color(ColorSlot::Foreground)
                                                                               : p.color(ColorSlot::DangerBackground))
                                     .child(panels::safe_display_name(page.install_notice->text).view())));
    // 4. The file icon theme: its name, another from a folder, or the built-in icons.
    std::optional<std::string> icons = o.file_icons.committed ? std::optional(o.file_icons.committed->label)
                                                              : o.settings.settings.icon_theme_id;
    // `icons` now holds the label of the committed theme, else the theme id from the settings;
    // with neither, the line reads "File icons: Built-in".
    gui::Div chooser = gui::v_flex();
    chooser.id("extension-icons").gap(px(6))
        .child(p.text(fmt::format("File icons: {}", icons.value_or("Built-in"))))
        .child(gui::h_flex().gap(px(8))
                   .child(p.button(gui::ElementId("extension-icons", 0), "Load icon theme…",
                                   [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                                       // The prompt has to open before the input does, because the
                                       // next line starts the input with the surface's
                                       // `input_text`.
                                       self.modal.surface.open_load_icon_theme_prompt(self.settings.settings.icon_theme);
                                       open_modal_input(self, w, c, self.modal.surface.input_text);
                                   }))
                   .child(p.button(gui::ElementId("extension-icons", 1), "Use built-in icons",
                                   [](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) { use_builtin_file_icons(self, c); })));
    out.push_back(AnyElement(std::move(chooser)));
    // 5. The built-in archive backends.
    for (const auto* backend : archives::backend_table()) {
        const auto& d = backend->read_descriptor();
        std::string extensions;
        // The first extension gets a bare dot and later ones a separator too: "zip" and "jar"
        // become ".zip, .jar".
        for (const auto& e : d.extensions)
            extensions += (extensions.empty() ? "." : ", .") + e;
        out.push_back(block(p,
            elements(p.text(fmt::format("{}  {}", d.label, d.version), {}, 14, true),
                p.text("Bundled archive extension · " + extensions, muted, 12))));
    }
    // 6. The built-in features.
    for (const auto& feature : bundled_features()) {
        std::vector<AnyElement> rows = elements(p.text(std::string(feature.name), {}, 14, true), p.text("Bundled extension", muted, 12));
        gui::Div buttons = gui::h_flex();
        buttons.flex_wrap().gap(px(8));
        // Each handler keeps its own string of the command id, since it runs long after this loop
        // has ended.
        for (const auto& [title, id] : feature.commands)
            buttons.child(p.rows().button(gui::ElementId("bundled-" + std::string(id)), std::string(title),
                                   [command = std::string(id)](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                                       // Close before running: a command may open a dialog on the
                                       // same surface, and closing afterwards would shut that one
                                       // instead.
                                       close_first(self, w);
                                       run_command(self, command, w, c);
                                   }));
        rows.push_back(AnyElement(std::move(buttons)));
        out.push_back(block(p, std::move(rows)));
    }
    // 7. The program's own extensions.
    std::map<std::string, std::vector<const ExtensionCommand*>> own;
    // Grouping in a std::map sorts the extensions by id, while the commands of one extension stay
    // in load order. The pointers lead into `o.extensions.commands`, so they hold only as long as
    // that vector is unchanged and must not be captured by a handler.
    for (const auto& command : o.extensions.commands)
        own[command.extension_id].push_back(&command);
    for (const auto& [extension, contributions] : own) {
        std::vector<AnyElement> rows = elements(p.text(extension, {}, 14, true));
        for (const auto* c : contributions) {
            // A viewer has no command of its own to send: its button runs the general "view"
            // command on the selected file, and the line above it tells how many file patterns it
            // covers.
            if (c->contribution.viewer) {
                rows.push_back(p.text(fmt::format("{} · {} file patterns", c->contribution.title,
                                                  c->contribution.viewer->patterns.size()), muted, 12));
                rows.push_back(p.rows().button(gui::ElementId("viewer-" + c->contribution.id), "View selected file",
                                        [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& cx) {
                                            close_first(self, w);
                                            run_command(self, "view", w, cx);
                                        }));
            } else {
                // The id is copied into the handler; `c` points into the command vector, which a
                // new scan may change before the button is pressed.
                rows.push_back(p.rows().button(gui::ElementId("extension-" + c->contribution.id), c->contribution.title,
                                        [id = c->contribution.id](Ostrel& self, gui::Window& w, gui::Context<Ostrel>&) {
                                            close_first(self, w);
                                            run_extension_command(self, id);
                                        }));
            }
        }
        out.push_back(block(p, std::move(rows)));
    }
    // 8. The installed VS Code extensions with their switch. The built-in TypeScript package
    // is switched by its own marker, whatever the enabled list says.
    for (const auto& [id, record] : o.installed_extensions.map) {
        // The display name is optional in a manifest, so the plain name stands in for it.
        const std::string name = record.entry.display_name.value_or(record.entry.name);
        // Compared in lower case, so an id recorded with capitals still counts as the built-in
        // package.
        const bool typescript = base::utf8::to_ascii_lower(id) == builtin_typescript_id;
        const bool enabled = typescript ? !builtin_typescript_disabled(o) : enabled_in_profile(o, id);
        out.push_back(block(p,
            elements(p.text(fmt::format("{}  {}", name, record.entry.version), {}, 14, true),
                p.text("VS Code · " + id, muted, 12),
                p.rows().button(gui::ElementId("vscode-extension-" + id), enabled ? "Disable" : "Enable",
                    [id, typescript, enabled](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
                        if (typescript)
                            set_builtin_typescript_enabled(self, !enabled);
                        else
                            toggle_extension_enabled(self, id, w);
                        c.notify();
                    }))));
    }
    // 9. What the latest extension scan could not load.
    for (const std::string& problem : o.extensions.problems)
        out.push_back(AnyElement(gui::div().text_color(p.color(ColorSlot::DangerBackground))
                                     .child(panels::safe_display_name(problem).view())));
    return out;
}

std::vector<AnyElement> logs(const DialogControls& p)
{
    // The text is fetched anew for each build, so a redraw is all it takes to show new output.
    std::string text = log_text(p.o);
    gui::Div output = gui::div();
    // `log_scroll` is the handle that `follow_extension_logs` moves, so both must keep using the
    // same one. The height limit follows the window: a viewport 1000 px high allows 550 px.
    output.id("extension-log-output").overflow_y_scroll().track_scroll(p.o.marketplace.log_scroll).min_h(px(400))
        .max_h(px(0.55f * p.window.viewport_size().height.value)).padding(px(10)).font_family("Menlo").text_size(px(11))
        .whitespace_normal();
    if (text.empty())
        output.text_color(p.color(ColorSlot::MutedForeground)).child(std::string_view("No extension output yet"));
    else
        output.child(std::move(text));
    std::vector<AnyElement> out;
    out.push_back(AnyElement(std::move(output)));
    return out;
}

// The dialog's keys while it lists: Tab and Shift+Tab go round its controls and bring the
// focused one's row into view, Enter and Space press the focused control, and Page Up, Page
// Down, Home and End scroll the list, wherever the focus is in the dialog.
bool overview_key(Ostrel& o, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& m = keystroke.modifiers;
    // Keys with these modifiers are left alone, which keeps Alt and a button's letter as well as
    // the shortcuts working. Shift passes, as Shift+Tab needs it.
    if (m.control || m.alt || m.platform || m.function)
        return false;
    const std::string& key = keystroke.key;
    gui::ScrollHandle content = o.modal.data.content_scroll;
    if (key == "tab") {
        // From a control that went with the last frame Tab starts again inside the dialog,
        // never at a view behind it.
        if (o.modal.focus && !window.input().contains_focused(*o.modal.focus))
            window.focus(*o.modal.focus);
        ui_base::focus_trap::move_focus(window, cx.app(),
            m.shift ? ui_base::focus_trap::Direction::Previous : ui_base::focus_trap::Direction::Next);
        // Has to come after the move, since it scrolls to whichever control is focused now.
        o.marketplace.dialog_focus.reveal_focused(window, content);
        cx.notify();
        return true;
    }
    // Tab was the one key here that takes Shift; Shift+Enter, Shift+Home and the like go on
    // unhandled.
    if (m.shift)
        return false;
    // The result of the press decides whether the key counts as handled, so it is passed on as it
    // is.
    if (key == "enter" || key == "space")
        return o.marketplace.dialog_focus.press_focused(o, window, cx);
    // A page keeps a little of the last one in view.
    const float page
        = std::max(content.bounds().size.height.value - 2 * window.line_height().value, window.line_height().value);
    // Offsets shrink on the way down, hence the minus. With 20 px lines a list 400 px high moves
    // by 360 px, and one 50 px high still by a full line of 20 px instead of 10.
    if (key == "pagedown")
        content.set_offset_y(content.offset_y() - page);
    else if (key == "pageup")
        content.set_offset_y(content.offset_y() + page);
    else if (key == "home")
        content.scroll_to_top();
    else if (key == "end")
        content.scroll_to_bottom();
    else
        return false;
    cx.notify();
    return true;
}

} // namespace

// Each feature pairs button titles with command ids; the overview hands the ids to `run_command`,
// so they must match the ids of existing commands letter for letter.
const std::vector<BundledFeature>& bundled_features()
{
    // Built once at the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<BundledFeature> features {
        { "Temporary Panel",
          { { "New Temporary Panel", "temp-new" }, { "Open Saved Collection", "temp-open" }, { "Send to Temporary Panel", "temp-send" } } },
        { "Processes", { { "Processes", "processes" } } },
        { "Image & Video Viewer", { { "View selected file", "view" } } },
        { "Selection Inspector", { { "Selection Inspector", "selection.inspect" }, { "Selection: Show Summary", "selection.summary" } } },
    };
    return features;
}

// The state is empty while no dialog is open, so it is tested before the variant is read. The log
// view is a different modal and gives false here.
bool extensions_overview_open(const Ostrel& ostrel)
{
    return ostrel.modal.surface.state && std::holds_alternative<dialogs::ExtensionsModal>(*ostrel.modal.surface.state);
}

// Also the way back from the log view, whose dialog it replaces on the surface. Each opening
// begins with the list, freshly read installed extensions and no remembered control focus.
void open_extensions_overview(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    reload_installed_extensions(ostrel);
    ostrel.marketplace.choosing_vsix = false;
    ostrel.marketplace.dialog_focus.clear();
    ostrel.modal.surface.open(dialogs::ExtensionsModal {});
    // No field shows: the keys stay with the pane, and the buttons answer Alt and their letter.
    focus_active_pane(ostrel, window);
    cx.notify();
}

void open_extension_logs(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    ostrel.modal.surface.open(dialogs::ExtensionLogsModal {});
    focus_active_pane(ostrel, window);
    cx.notify();
}

// Meant to be called repeatedly; true means the log has grown or changed since the last call and
// the view needs a redraw. Changes are told by revision: with 7 stored and 8 in the store it keeps
// 8 and returns true, and the next call returns false until 9.
bool follow_extension_logs(Ostrel& ostrel)
{
    if (!logs_open(ostrel))
        return false;
    const auto& logs = ostrel.workspace.borrow()->logs();
    if (!logs)
        return false;
    std::uint64_t revision = logs->revision();
    if (revision == ostrel.marketplace.log_revision)
        return false;
    ostrel.marketplace.log_revision = revision;
    // The new text is not drawn yet, so this asks whether the reader was at the end of the old
    // one, give or take 4 px. Someone who has scrolled up to read keeps their place.
    if (ostrel.marketplace.log_scroll.is_at_bottom(px(4)))
        ostrel.marketplace.log_scroll.scroll_to_bottom();
    return true;
}

// One installation at a time: a set activity, whatever its kind, makes this do nothing. The file
// chooser answers later, through `on_vsix_file_chosen`.
void install_from_vsix_file(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (ostrel.marketplace.page.activity)
        return;
    auto policy = settings::current_extension_policy();
    // The policy is asked before any state changes, so a refusal leaves neither an activity nor a
    // cleared notice behind.
    if (auto allowed = settings::check_local_vsix_allowed(policy->distribution.allow_local_vsix); !allowed) {
        ostrel.notices.show_error("Installation blocked", allowed.error());
        return;
    }
    // Set before the chooser opens: it turns away a second press while the chooser is up, and
    // `on_vsix_file_chosen` accepts an answer only while it stands. Every way out of the choice
    // must clear it or pass it on to the install.
    ostrel.marketplace.page.activity = packages::InstallingFile {};
    ostrel.marketplace.page.install_notice.reset();
    gui::PathPromptRequest prompt;
    prompt.kind = gui::PathPromptRequest::Kind::OpenFiles;
    prompt.title = "Select a .vsix file";
    using Answer = base::Result<std::optional<std::vector<std::filesystem::path>>>;
    // The platform's callback does nothing but send; the task below receives the answer and goes
    // back to the window to act on it.
    auto [tx, rx] = base::channel<Answer>();
    window.platform_window().prompt_for_paths(prompt, [tx](Answer answer) { tx.send(std::move(answer)); });
    // The chooser can stay open longer than the window, so the task holds a weak entity and the
    // window's id instead of references.
    cx.spawn([rx = std::move(rx), window_id = window.id()](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) mutable -> gui::Task<void> {
          auto answer = co_await gui::recv(rx);
          back_in_window(async, weak, window_id, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
              // If the channel ends without an answer, a failed one is made up, so this case also
              // leads to typing the path.
              on_vsix_file_chosen(self, answer ? std::move(*answer) : Answer(base::fail("File dialogs are unavailable")), w, c);
          });
      }).detach();
}

// The answer has three layers: a failure means no chooser could be used, an empty optional or list
// means the user cancelled, and a list with entries means a choice.
void on_vsix_file_chosen(Ostrel& ostrel, base::Result<std::optional<std::vector<std::filesystem::path>>> answer,
                         gui::Window& window, gui::Context<Ostrel>& cx)
{
    // An answer that comes when no file install is waiting any more is dropped, so a late one
    // cannot disturb another kind of installation.
    const auto& activity = ostrel.marketplace.page.activity;
    if (!activity || !std::holds_alternative<packages::InstallingFile>(*activity))
        return;
    if (!answer) {
        // Where the desktop has no file dialog (no portal, no chooser), the dialog's field takes
        // the file's path instead.
        if (!extensions_overview_open(ostrel)) {
            // With the dialog gone there is no field to type in; clearing the activity lets the
            // user start again.
            ostrel.marketplace.page.activity.reset();
        } else {
            // The activity stays set while the path is typed, so Enter can go straight to the
            // install, and Escape or an empty path has to clear it.
            ostrel.marketplace.choosing_vsix = true;
            open_modal_input(ostrel, window, cx, {});
        }
    } else if (!*answer || (*answer)->empty()) {
        // Cancelled: no activity and no notice.
        ostrel.marketplace.page.activity.reset();
    } else {
        // One file per install: further entries of the list are ignored. The activity is still set
        // when the install takes over.
        install_local_vsix(ostrel, (*answer)->front(), cx);
    }
    cx.notify();
}

// Returns an empty function when neither dialog is open, so the caller must test it before
// calling. The closure keeps references to all three arguments and may not be stored beyond their
// lifetime.
std::function<std::vector<AnyElement>(AnyElement field)> extensions_overview_body(Ostrel& ostrel, gui::Window& window,
                                                                                  gui::Context<Ostrel>& cx)
{
    if (!either_open(ostrel))
        return {};
    return [&ostrel, &window, &cx](AnyElement field) {
        DialogControls p { ostrel, window, cx, ui_components::theme::Theme::global(cx.app()), either_open };
        if (logs_open(ostrel))
            return logs(p);
        // Set for the list alone: the log view returned above without the dialog's focus or its
        // content scroll, as it scrolls through `log_scroll`.
        p.focus = ostrel.marketplace.dialog_focus;
        p.content = ostrel.modal.data.content_scroll;
        return overview(p, std::move(field));
    };
}

// Same terms as the body: empty when neither dialog is open, and bound to the lifetime of its
// arguments. The typed-path mode gets a footer without buttons.
std::function<std::vector<AnyElement>()> extensions_overview_footer(Ostrel& ostrel, gui::Window& window,
                                                                    gui::Context<Ostrel>& cx)
{
    if (!either_open(ostrel))
        return {};
    return [&ostrel, &window, &cx]() {
        DialogControls p { ostrel, window, cx, ui_components::theme::Theme::global(cx.app()), either_open };
        std::vector<AnyElement> out;
        if (logs_open(ostrel)) {
            out.push_back(p.button("extension-log-back", "Back to Extensions",
                                   [](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) { open_extensions_overview(self, w, c); }));
            out.push_back(p.button("copy-extension-log", "Copy Logs", [](Ostrel& self, gui::Window&, gui::Context<Ostrel>& c) {
                // Reads the log at the moment of the press, so the copy can hold lines newer than
                // those last drawn.
                c.app().platform().write_to_clipboard(gui::ClipboardItem { log_text(self) });
            }));
        } else if (!ostrel.marketplace.choosing_vsix) {
            p.focus = ostrel.marketplace.dialog_focus;
            out.push_back(p.button("reload-extensions", "Reload Extensions", [](Ostrel& self, gui::Window&, gui::Context<Ostrel>&) {
                reload_installed_extensions(self);
                // The counter belongs to the workspace; a window that sees it newer than its last
                // scan scans the program's own extensions again. The call above covers just the
                // installed list.
                ++self.workspace.borrow_mut()->extensions_revision;
            }));
        }
        return out;
    };
}

// Returns true when the key was used up. It serves the list and the typed-path mode; with the log
// view open it leaves each key alone.
bool extensions_overview_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window,
                                  gui::Context<Ostrel>& cx)
{
    if (!extensions_overview_open(ostrel))
        return false;
    if (!ostrel.marketplace.choosing_vsix)
        return overview_key(ostrel, keystroke, window, cx);
    const auto& m = keystroke.modifiers;
    if (m.control || m.alt || m.platform || m.function)
        return false;
    if (keystroke.key == "escape") {
        // Like a cancelled file chooser: no activity and no notice.
        ostrel.marketplace.choosing_vsix = false;
        // The activity was kept for the typed path; left set, it would block the next install from
        // a file.
        ostrel.marketplace.page.activity.reset();
        set_modal_input(ostrel, window, cx, {});
        focus_active_pane(ostrel, window);
        cx.notify();
        return true;
    }
    // Other keys are left unhandled so that they can reach the text field.
    if (keystroke.key != "enter")
        return false;
    // Copied out before `set_modal_input` empties the field. Blanks around the path go: "
    // /tmp/a.vsix " becomes "/tmp/a.vsix".
    std::string chosen(base::utf8::trim_ascii_space(ostrel.modal.surface.input_text));
    ostrel.marketplace.choosing_vsix = false;
    set_modal_input(ostrel, window, cx, {});
    focus_active_pane(ostrel, window);
    // A path of nothing but blanks counts as a cancel, with no notice.
    if (chosen.empty())
        ostrel.marketplace.page.activity.reset();
    else
        install_local_vsix(ostrel, chosen, cx);
    cx.notify();
    return true;
}

} // namespace app::window
