/*
 * Draws the repository menu of a source control view, handles its keys and runs the Git actions
 * chosen in it. Actions go through run_repository_action, which checks them, marks the window busy
 * and starts a background job; finish_repository_action then clears the busy flag and stores the
 * overview that the next render builds its rows from. Drawing and key handling each build the row
 * list anew, and the stored cursor counts pressable rows, not all rows. An action of nullopt
 * stands for a plain refresh throughout.
 */
#include "app/window/git/git.hpp"
#include "app/window/git/git_diff.hpp"
#include "app/window/git/repository_menu.hpp"

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>

#include "app/chrome/bottom_bar.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/settings/model.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/git/hooks.hpp"
#include "app/window/git/source_control.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::window {

namespace fs = std::filesystem;
using gui::px;
using ui_components::theme::ColorSlot;
using TextInput = ui_base::input::state::TextInputState;

namespace {

// Looks the repository up in the settings on each call, so a changed folder list counts from the
// next check on.
bool trusted(const Ostrel& ostrel, const fs::path& repository)
{
    return settings::path_in_folder_list(ostrel.settings.settings.trusted_folders, repository);
}

// Strips spaces, tabs and line ends from both ends. For " fix\n", first is 1 and last is 3, so
// three characters from index 1 remain: "fix".
std::string trimmed(std::string_view text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    // Blank text has to leave here, because substr would throw for a start of npos.
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Compares whole path components, so /work/app holds /work/app/src but not /work/apple, which a
// plain string prefix would accept. A folder counts as inside itself. The test is purely lexical
// and does not resolve symbolic links.
bool inside(const fs::path& folder, const fs::path& path)
{
    auto f = folder.lexically_normal();
    auto p = path.lexically_normal();
    auto [end, _] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    return end == f.end();
}

bool unsaved_editor_inside(const Ostrel& ostrel, const fs::path& repository, const gui::App& app)
{
    for (const auto& [id, document] : room_hooks<GitHooks>().editor_documents(ostrel)) {
        // A document whose save is still running counts as unsaved, since its file may be written
        // while Git changes the tree.
        if (!editor::has_unsaved_changes(document, app) && !document.saving)
            continue;
        std::error_code ec;
        // The resolved path catches a document opened through a link outside the repository that
        // leads into it. With the error code nothing is thrown for a path that can't be resolved;
        // the path as opened then decides alone.
        fs::path canonical = fs::weakly_canonical(document.path, ec);
        if (inside(repository, document.path) || (!ec && inside(repository, canonical)))
            return true;
    }
    return false;
}

// Runs back in the window once the job has ended, for plain refreshes as well as actions. The tab
// may have been closed in the meantime, so whatever concerns the whole window is done outside the
// view lookup; otherwise closing the tab would leave git_busy set and block later actions.
void finish_repository_action(Ostrel& ostrel, std::uint64_t tab_id, const fs::path& repository,
                              const std::optional<git::RepositoryAction>& action,
                              const git::RepositoryActionOutcome& outcome, gui::Window& window,
                              gui::Context<Ostrel>& cx)
{
    ostrel.source_control.git_busy = false;
    ostrel.git.status.invalidate();
    // Depends on an action having been asked for, not on its success: one that failed may still
    // have changed files before it stopped.
    if (action) {
        reload_git_comparisons(ostrel, repository);
        ostrel.refresh_all_listings(cx);
    }
    // The result has two layers: the optional is empty when no action result is reported, and the
    // value inside holds either output text or an error. The reads of *action below rely on a
    // result being present only when an action was given.
    bool succeeded = outcome.action && *outcome.action;
    if (SourceControlView* view = find_source_control_view(ostrel, tab_id)) {
        view->menu.progress_label.reset();
        view->menu.cancel.reset();
        // Without a new overview the old one is dropped, so the menu shows the repository as
        // unavailable instead of outdated rows.
        if (outcome.overview)
            view->menu.overview = *outcome.overview;
        else
            view->menu.overview.reset();
        if (succeeded) {
            const std::string& text = **outcome.action;
            std::string shown = trimmed(text);
            view->menu.message_line = shown.empty() ? std::string("Git operation completed.") : shown;
            // The inputs are emptied only after success, so a failed branch or stash keeps the
            // typed text for another try.
            if (std::holds_alternative<git::CreateBranch>(*action))
                view->branch_name_input.update(cx.app(), [&](TextInput& input, auto& c) { input.set_value("", window, c); });
            if (std::holds_alternative<git::Stash>(*action))
                view->stash_message_input.update(cx.app(), [&](TextInput& input, auto& c) { input.set_value("", window, c); });
        }
    }
    // A successful network action of the user ends an automatic-fetch pause.
    if (succeeded && git::is_network_action(*action) && trusted(ostrel, repository))
        git::note_manual_network_success(fetch_records(), repository, cx.app().now());
    // Shows one error at most: the action's own failure takes precedence over a failed reading of
    // the repository.
    if (outcome.action && !*outcome.action)
        ostrel.show_error("Git", outcome.action->error());
    else if (!outcome.overview)
        ostrel.show_error("Git", outcome.overview.error());
    cx.notify();
}

// The pressable rows of the menu in order: what the cursor walks over.
std::vector<std::size_t> pressable(const std::vector<git::MenuRow>& rows)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == git::MenuRow::Kind::Button || rows[i].kind == git::MenuRow::Kind::BranchInput
            || rows[i].kind == git::MenuRow::Kind::StashInput)
            out.push_back(i);
    return out;
}

// Shared by mouse clicks and the Enter key. The view is looked up by tab id because a click can
// arrive after the tab has gone, and nothing is pressed while a Git job runs.
void press_menu_row(Ostrel& ostrel, std::uint64_t tab_id, const git::MenuRow& row, gui::Window& window,
                    gui::Context<Ostrel>& cx)
{
    SourceControlView* view = find_source_control_view(ostrel, tab_id);
    if (!view || ostrel.source_control.git_busy)
        return;
    switch (row.kind) {
    case git::MenuRow::Kind::BranchInput:
        window.focus(view->branch_name_input.read(cx.app()).focus_handle());
        cx.notify();
        return;
    case git::MenuRow::Kind::StashInput:
        window.focus(view->stash_message_input.read(cx.app()).focus_handle());
        cx.notify();
        return;
    case git::MenuRow::Kind::Button: break;
    default: return;
    }
    switch (row.press) {
    case git::MenuPress::Run: run_repository_action(ostrel, tab_id, row.action, window, cx); return;
    // Only stores the action. The next render asks the question, and confirming it there starts
    // the job.
    case git::MenuPress::Confirm:
        view->menu.pending_confirmation = row.action;
        cx.notify();
        return;
    case git::MenuPress::CreateBranch:
        // The branch name is trimmed before use, while the stash message below is passed on as
        // typed.
        run_repository_action(ostrel, tab_id,
            git::CreateBranch { trimmed(view->branch_name_input.read(cx.app()).value()) }, window, cx);
        return;
    case git::MenuPress::Stash:
    case git::MenuPress::StashWithUntracked:
        run_repository_action(ostrel, tab_id,
            git::Stash { view->stash_message_input.read(cx.app()).value(), row.press == git::MenuPress::StashWithUntracked },
            window, cx);
        return;
    }
}

// Drops a pending question as well, so that reopening the menu does not land on it.
void back_to_changes(Ostrel& ostrel, std::uint64_t tab_id, gui::Context<Ostrel>& cx)
{
    if (SourceControlView* view = find_source_control_view(ostrel, tab_id)) {
        view->menu_open = false;
        view->menu.pending_confirmation.reset();
    }
    cx.notify();
}

} // namespace

// Starts an action, or a refresh when none is given. The busy flag belongs to the window, so one
// job at a time runs across its source control tabs. The checks come before any change to the
// view: a refused action leaves the menu, including a pending confirmation, as it was. A refresh
// skips the trust and unsaved-editor checks.
void run_repository_action(Ostrel& ostrel, std::uint64_t tab_id, std::optional<git::RepositoryAction> action,
                           gui::Window&, gui::Context<Ostrel>& cx)
{
    if (ostrel.source_control.git_busy)
        return;
    SourceControlView* view = find_source_control_view(ostrel, tab_id);
    if (!view)
        return;
    // Copied because the job outlasts this call, and the view may be gone before it ends.
    fs::path repository = view->repository;
    std::optional<std::string> current_branch = view->menu.overview ? view->menu.overview->current_branch : std::nullopt;
    if (action) {
        // Opens the trust dialog instead of running. The action is not queued, so it has to be
        // pressed again afterwards.
        if (!trusted(ostrel, repository)) {
            dialogs::WorkspaceTrustModal trust;
            trust.folder = base::utf8::lossy(repository.native());
            ostrel.modal.surface.open(std::move(trust));
            cx.notify();
            return;
        }
        if (git::changes_working_tree(*action) && unsaved_editor_inside(ostrel, repository, cx.app())) {
            ostrel.show_error_string("Save or close unsaved editors in this repository before changing the working tree.");
            cx.notify();
            return;
        }
    }
    // From here on the job is certain to start, so leftovers of the earlier screen are cleared.
    // Opening the menu makes the progress visible even when the action was started from outside
    // it.
    view->menu.pending_confirmation.reset();
    view->pending_discard.reset();
    view->hunk_view.reset();
    view->menu_open = true;
    view->menu.message_line.clear();
    view->menu.progress_label = std::string(git::repository_progress_label(action));
    // The flag goes both to the menu, where the Cancel button and Escape set it, and to the job.
    core::CancelFlag cancel;
    view->menu.cancel = cancel;
    ostrel.source_control.git_busy = true;
    cx.notify();
    // The job captures values and no reference to the window, as it runs on the background
    // executor. The coroutine waits for it and then reaches the window through the weak handle,
    // where the finish step may change state.
    cx.spawn([tab_id, repository, action, current_branch, cancel](gui::WeakEntity<Ostrel> weak,
                                                                 gui::AsyncApp& async) -> gui::Task<void> {
          auto work = async.background_spawn([repository, action, current_branch, cancel] {
              return git::repository_action_job(repository, action, current_branch, &cancel);
          });
          auto outcome = co_await work;
          (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
              finish_repository_action(self, tab_id, repository, action, outcome, w, c);
          });
      }).detach();
}

// Draws one of four screens below a shared header, and the first that applies wins: running job,
// missing overview, pending confirmation, menu rows. The early returns keep the later screens from
// reading an overview that is not there.
gui::AnyElement render_repository_menu(Ostrel& ostrel, SourceControlView& view, gui::Window& window,
                                       gui::Context<Ostrel>& cx)
{
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    auto muted = theme.color(ColorSlot::MutedForeground);
    // Handlers keep this weak handle and the tab id instead of a reference to the view, and look
    // the view up again when pressed.
    auto weak = cx.weak_entity();
    std::uint64_t id = view.tab_id;
    auto column = gui::v_flex().flex_1().min_h(px(0)).gap(px(6));
    column.child(gui::h_flex()
            .items_center()
            .gap(px(8))
            .child(pane_button("changes", std::nullopt, "Back to changes",
                on_window(weak, [id](Ostrel& o, gui::Window&, auto& c) { back_to_changes(o, id, c); }), window, cx.app()))
            .child(gui::div().flex_1().min_w(px(0)).truncate().text_color(muted).child(
                git::display_path_text(view.repository.string())))
            .child(pane_button("refresh-repository", std::nullopt, "Refresh",
                on_window(weak, [id](Ostrel& o, gui::Window& w, auto& c) { run_repository_action(o, id, std::nullopt, w, c); }),
                window, cx.app())));
    if (view.menu.progress_label) {
        column.child(gui::h_flex().items_center().gap(px(8))
                .child("\u231b")
                .child(*view.menu.progress_label)
                .child(pane_button("cancel-git", std::nullopt, "Cancel", on_window(weak, [id](Ostrel& o, gui::Window&, auto&) {
                    // Only asks the job to stop. The progress screen stays until
                    // finish_repository_action clears the label.
                    if (SourceControlView* v = find_source_control_view(o, id); v && v->menu.cancel)
                        v->menu.cancel->set();
                }), window, cx.app())));
        column.child(gui::div().text_color(muted).child("Esc cancel"));
        return gui::AnyElement(std::move(column));
    }
    if (!view.menu.overview) {
        column.child("Repository unavailable. Try Refresh.");
        return gui::AnyElement(std::move(column));
    }
    if (view.menu.pending_confirmation) {
        // The confirm button keeps this copy, so it runs the very action its question named.
        git::RepositoryAction pending = *view.menu.pending_confirmation;
        column.child(git::confirmation_question(pending, view.menu.overview->current_branch));
        column.child(gui::h_flex().gap(px(8))
                .child(pane_button("cancel-operation", std::nullopt, "Cancel", on_window(weak, [id](Ostrel& o, gui::Window&, auto& c) {
                    if (SourceControlView* v = find_source_control_view(o, id))
                        v->menu.pending_confirmation.reset();
                    c.notify();
                }), window, cx.app()))
                .child(pane_button("confirm-operation", std::nullopt, std::string(git::confirmation_label(pending)),
                    on_window(weak, [id, pending](Ostrel& o, gui::Window& w, auto& c) {
                        run_repository_action(o, id, pending, w, c);
                    }), window, cx.app(), true)));
        column.child(gui::div().text_color(muted).child("Enter confirm \u00b7 Esc cancel"));
        return gui::AnyElement(std::move(column));
    }
    auto rows = git::repository_menu_rows(*view.menu.overview, trusted(ostrel, view.repository));
    auto keys = pressable(rows);
    // A refresh can shorten the list, so the cursor is pulled back: 7 with five pressable rows
    // becomes 4. The empty case is separate because size() - 1 would wrap around.
    view.menu.cursor = keys.empty() ? 0 : std::min(view.menu.cursor, keys.size() - 1);
    // Turns the cursor into an index of the full list: with pressable rows 1, 3 and 4, cursor 1
    // marks row 3.
    std::optional<std::size_t> cursor_row = keys.empty() ? std::nullopt : std::optional<std::size_t>(keys[view.menu.cursor]);
    auto body = gui::v_flex().id("repository").flex_1().min_h(px(0)).overflow_y_scroll().gap(px(4));
    if (!view.menu.message_line.empty())
        body.child(gui::div().whitespace_normal().child(view.menu.message_line));
    std::optional<gui::Div> line;
    // A value meant to differ from the first row's line number, so that the loop opens a line
    // before anything is added to it.
    std::size_t line_no = SIZE_MAX;
    auto flush = [&] {
        if (line)
            body.child(std::move(*line));
        line.reset();
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const git::MenuRow& row = rows[i];
        // Neighbouring rows with the same line number share one horizontal strip: numbers 0, 0, 1
        // give two strips, the first with two items.
        if (row.line != line_no) {
            flush();
            line.emplace(gui::h_flex());
            line->items_center().gap(px(8)).min_h(px(28));
            line_no = row.line;
        }
        // With nothing pressable cursor_row is empty and equals no index, so no row is
        // highlighted.
        bool at_cursor = cursor_row == i;
        switch (row.kind) {
        // The weight and padding are set on the whole strip, so they also affect other items that
        // share the heading's line.
        case git::MenuRow::Kind::Heading: line->font_weight(gui::FontWeight(600)).padding_top(px(6)).child(row.text); break;
        case git::MenuRow::Kind::Text: line->child(gui::div().text_color(muted).child(row.text)); break;
        case git::MenuRow::Kind::Label: line->child(gui::div().min_w(px(0)).truncate().child(row.text)); break;
        case git::MenuRow::Kind::BranchInput:
        case git::MenuRow::Kind::StashInput: {
            bool branch = row.kind == git::MenuRow::Kind::BranchInput;
            auto field = gui::div().w(px(240)).rounded(px(3)).border(px(1));
            // The border is there in either case and only changes colour, so the field keeps its
            // size as the cursor moves.
            field.border_color(at_cursor ? theme.color(ColorSlot::ListActiveBorder) : gui::transparent_black());
            field.child(ui_components::input::Input(branch ? view.branch_name_input : view.stash_message_input)
                            .id(branch ? "branch-name" : "stash-message")
                            .placeholder(row.text)
                            .render(window, cx.app()));
            line->child(std::move(field));
            break;
        }
        case git::MenuRow::Kind::Button:
            // The handler takes a copy of the row, because the list ends with this function and
            // the click comes later.
            line->child(pane_button(row.id, row.index, row.text,
                on_window(weak, [id, row](Ostrel& o, gui::Window& w, auto& c) { press_menu_row(o, id, row, w, c); }), window,
                cx.app(), at_cursor));
            break;
        }
    }
    // The loop closes a strip only when the next begins, so the last one is added here.
    flush();
    column.child(std::move(body));
    column.child(gui::div().text_color(muted).child("\u2191\u2193 choose \u00b7 Enter press \u00b7 Esc back"));
    return gui::AnyElement(std::move(column));
}

// Returns true when the key is used up and false to leave it to others. The tests go from the
// narrowest state to the widest: focused input, running job, open question, then the row list.
// Keys with any modifier, Shift included, are left alone.
bool repository_menu_key(Ostrel& ostrel, SourceControlView& view, const gui::Keystroke& keystroke, gui::Window& window,
                         gui::Context<Ostrel>& cx)
{
    const gui::Modifiers& m = keystroke.modifiers;
    if (m.control || m.alt || m.platform || m.function || m.shift)
        return false;
    const std::string& key = keystroke.key;
    std::uint64_t id = view.tab_id;
    std::size_t pane = ostrel.panes.layout.active_pane;
    for (const auto* input : { &view.branch_name_input, &view.stash_message_input })
        if (window.input().is_focused(input->read(cx.app()).focus_handle())) {
            // Both keys only hand the focus back to the pane; Enter does not create the branch or
            // stash. Other keys return false so that they can still reach the input as typing.
            if (key == "escape" || key == "enter") {
                window.focus(*ostrel.commands.pane_focus[pane]);
                cx.notify();
                return true;
            }
            return false;
        }
    if (!window.input().is_focused(*ostrel.commands.pane_focus[pane]))
        return false;
    // While a job runs, the other plain keys are swallowed too, so they can't act on the menu
    // behind the progress screen.
    if (view.menu.progress_label) {
        if (key == "escape" && view.menu.cancel)
            view.menu.cancel->set();
        return true;
    }
    // Keys other than Escape and Enter are used up without effect, which keeps the cursor still
    // behind the question.
    if (view.menu.pending_confirmation) {
        if (key == "escape") {
            view.menu.pending_confirmation.reset();
            cx.notify();
        } else if (key == "enter") {
            git::RepositoryAction pending = *view.menu.pending_confirmation;
            run_repository_action(ostrel, id, pending, window, cx);
        }
        return true;
    }
    // Comes before the overview check, so the menu can be left even when the repository is
    // unavailable.
    if (key == "escape") {
        back_to_changes(ostrel, id, cx);
        return true;
    }
    if (!view.menu.overview)
        return false;
    auto rows = git::repository_menu_rows(*view.menu.overview, trusted(ostrel, view.repository));
    auto keys = pressable(rows);
    if (keys.empty())
        return false;
    if (key == "up" || key == "down" || key == "home" || key == "end") {
        // The cursor stops at both ends and does not wrap: with five pressable rows, Up at 0 stays
        // at 0 and Down at 4 stays at 4.
        std::size_t& cursor = view.menu.cursor;
        if (key == "home")
            cursor = 0;
        else if (key == "end")
            cursor = keys.size() - 1;
        else if (key == "up")
            cursor = cursor > 0 ? cursor - 1 : 0;
        else
            cursor = std::min(keys.size() - 1, cursor + 1);
        cx.notify();
        return true;
    }
    if (key == "enter") {
        // Clamped again because the rows were just rebuilt and the stored cursor may date from a
        // longer list.
        git::MenuRow row = rows[keys[std::min(view.menu.cursor, keys.size() - 1)]];
        press_menu_row(ostrel, id, row, window, cx);
        return true;
    }
    return false;
}

} // namespace app::window
