/*
 * Draws and drives the pane tab that lists one repository's changes, and runs the Git work asked
 * for there. Each tab owns a `SourceControlView`, found by tab id: opening creates it, closing
 * erases it, and callbacks look it up again because the tab may be gone by then. Clicks, keys and
 * commands meet in `run_source_control_request`, which runs the job in the background and passes
 * its result to `finish_source_control_request`. The `git_busy` flag is shared by all these tabs,
 * so a request made while another runs is dropped. Drawing and key handling both rebuild the rows
 * from the status snapshot, so a cursor is kept as a number and clamped again before use.
 */
#include "app/window/git/git.hpp"
#include "app/window/git/source_control.hpp"

#include <sys/stat.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/chrome/bottom_bar.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/git/comparison.hpp"
#include "app/settings/model.hpp"
#include "app/window/core/room_parts.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/git/hooks.hpp"
#include "app/window/git/git_diff.hpp"
#include "app/window/git/repository_menu.hpp"
#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "gui/window.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace app::window {

namespace fs = std::filesystem;
using gui::px;
using ui_components::theme::ColorSlot;
using Textarea = ui_base::input::state::TextareaState;

namespace {

constexpr std::string_view no_repository
    = "No Git repository is available for this tab. Check Bundled Git Status in Settings.";
// Headers and file rows share this height, because both are drawn in one `uniform_list`.
constexpr float change_row_height = 36;
// The Page Up and Page Down step, counted in file rows without headers and whatever the pane's
// height.
constexpr std::size_t page_rows = 10;

// What a row's key does; the letters are the first of the buttons' labels.
std::optional<git::RowButton> button_of_key(std::string_view key)
{
    // This only names a button. `source_control_key` still checks that the row under the cursor
    // offers it, so U on a row without an Unstage button does nothing.
    if (key == "o")
        return git::RowButton::Open;
    if (key == "h")
        return git::RowButton::Hunks;
    if (key == "d")
        return git::RowButton::Discard;
    if (key == "s")
        return git::RowButton::Stage;
    if (key == "u")
        return git::RowButton::Unstage;
    return std::nullopt;
}

// Null when no status is held for the repository, so callers test it first. The shared pointer
// keeps the changes they read alive even if the status is refreshed meanwhile.
std::shared_ptr<const git::RepositoryStatus> snapshot_of(const Ostrel& ostrel, const SourceControlView& view)
{
    return ostrel.git.status.snapshot(view.repository);
}

// Looked up in the settings on each call, so a change to the folder list counts from the next
// frame or request.
bool trusted(const Ostrel& ostrel, const fs::path& repository)
{
    return settings::path_in_folder_list(ostrel.settings.settings.trusted_folders, repository);
}

// Null when the key is not set. The pointer reaches into the live settings, so it is meant to be
// used at once and not stored.
const base::json::Value* configured(const Ostrel& ostrel, const char* key)
{
    const auto& configuration = ostrel.settings.settings.vscode.configuration;
    auto it = configuration.find(key);
    return it == configuration.end() ? nullptr : &*it;
}

// "Auto Fetch · Restricted", "Auto Fetch · Off" or "Auto Fetch · all, every 300s".
std::string auto_fetch_badge(const Ostrel& ostrel, const fs::path& repository, bool is_trusted)
{
    // Tested before the fetch settings, so a repository outside the trusted folders reads
    // "Restricted" even when auto fetch is turned on.
    if (!is_trusted)
        return "Auto Fetch \u00b7 Restricted";
    auto fetch = git::read_git_autofetch_settings(configured(ostrel, "git.autofetch"),
        configured(ostrel, "git.autofetchPeriod"), ostrel.settings.settings.trusted_folders, repository);
    if (!fetch)
        return "Auto Fetch \u00b7 Off";
    // Whole seconds are printed without a fraction: 300.0 cast to an integer and back is still
    // 300.0, so it prints "300", while 1.5 becomes 1.0, differs, and prints "1.5".
    double seconds = std::chrono::duration<double>(fetch->period).count();
    std::string period = seconds == static_cast<double>(static_cast<long long>(seconds))
        ? fmt::format("{}", static_cast<long long>(seconds))
        : fmt::format("{}", seconds);
    return fmt::format("Auto Fetch \u00b7 {}every {}s", fetch->all_remotes ? "all, " : "", period);
}

// There are two panes, 0 and 1, so `1 - pane` is the opposite one: a tab in pane 1 gives 0. For a
// tab that is no longer found, the active pane is used as the starting point.
std::size_t other_pane(const Ostrel& ostrel, std::uint64_t tab_id)
{
    auto found = ostrel.panes.find_tab(tab_id);
    std::size_t pane = found ? found->first : ostrel.panes.layout.active_pane;
    return 1 - pane;
}

// The file rows' cursor of each tab, by tab id: kept beside the views so that rebuilding the
// rows from a new snapshot keeps the cursor on the same row number.
std::map<std::uint64_t, std::size_t>& cursors()
{
    // `operator[]` on this map creates a missing entry as 0, so a new tab starts at its first
    // file. While a hunk view is open the same number counts hunks instead.
    // `release_source_control_tab` erases the entry.
    static std::map<std::uint64_t, std::size_t> rows;
    return rows;
}

// Turns a cursor, which counts files only, into a row number, which counts headers too. With the
// rows header, a, b, header, c the result is {1, 2, 4}, so cursor 2 stands for row 4.
std::vector<std::size_t> file_rows(const std::vector<git::ChangeListRow>& rows)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].change)
            out.push_back(i);
    return out;
}

void finish_source_control_request(Ostrel& ostrel, const base::Result<std::vector<git::GitHunk>>& result,
                                   const git::SourceControlRequest& request, std::uint64_t tab_id,
                                   const gui::Entity<Textarea>& commit_input, gui::Window& window,
                                   gui::Context<Ostrel>& cx)
{
    // Cleared before the failure check below, or a failed job would leave every later request
    // refused. The cached status is dropped on failure as well, since a job may have changed
    // something before it failed.
    ostrel.source_control.git_busy = false;
    ostrel.git.status.invalidate();
    // The tab may have been closed while the job ran, in which case there is no view and its
    // comparisons are not reloaded.
    if (SourceControlView* view = find_source_control_view(ostrel, tab_id))
        reload_git_comparisons(ostrel, view->repository);
    if (!result) {
        ostrel.show_error("Git", result.error());
        cx.notify();
        return;
    }
    // The commit box is reached through the entity taken when the request began, not through the
    // view, so this works after the tab has closed. If "fix" was committed and the box now reads
    // "fix more", the texts differ and the box is left alone.
    if (const auto* commit = std::get_if<git::CommitRequest>(&request)) {
        // Text typed while the commit ran stays.
        if (commit_input.read(cx.app()).value() == commit->message)
            commit_input.update(cx.app(), [&](Textarea& input, auto& c) { input.set_value("", window, c); });
        ostrel.notices.set_status_text("Committed staged changes");
        ostrel.refresh_all_listings(cx);
    } else if (const auto* file = std::get_if<git::FileRequest>(&request)) {
        // A discard changes files on disk, so the folder listings are read again. Staging does not
        // touch the working files and needs only the status refresh above.
        if (std::holds_alternative<git::DiscardFile>(file->action)) {
            ostrel.refresh_all_listings(cx);
        } else if (std::holds_alternative<git::ListHunks>(file->action)) {
            if (SourceControlView* view = find_source_control_view(ostrel, tab_id)) {
                // The job's hunk list is used for this request alone. The cursor goes back to 0
                // because until now it counted files, and that number means nothing among the
                // hunks.
                view->hunk_view = HunkView { file->change, *result };
                cursors()[tab_id] = 0;
            }
        }
    }
    cx.notify();
}

void press_row_button(Ostrel& ostrel, std::uint64_t tab_id, const git::GitChange& change, git::RowButton button,
                      gui::Window& window, gui::Context<Ostrel>& cx)
{
    SourceControlView* view = find_source_control_view(ostrel, tab_id);
    // Every button is refused while a request runs, even Open and Discard, which start no job
    // themselves. The rows hide their buttons then too, but a click can still come from a row
    // drawn just before.
    if (!view || ostrel.source_control.git_busy)
        return;
    switch (button) {
    case git::RowButton::Open:
        // Change paths are relative to the repository, so the root is put in front. The file opens
        // in the opposite pane, which leaves this tab in view.
        room_parts().open_editor_file(ostrel, other_pane(ostrel, tab_id), view->repository / change.path, false, window, cx);
        return;
    case git::RowButton::Discard:
        // Nothing is discarded yet. This stores the change to ask about, and the next frame shows
        // the question; the confirm button, Enter or Y then sends the actual `DiscardFile`
        // request.
        view->pending_discard = change;
        cx.notify();
        return;
    case git::RowButton::Hunks:
        run_source_control_request(ostrel, tab_id, git::FileRequest { change, git::ListHunks {} }, window, cx);
        return;
    case git::RowButton::Stage:
        run_source_control_request(ostrel, tab_id, git::FileRequest { change, git::StageFile {} }, window, cx);
        return;
    case git::RowButton::Unstage:
        run_source_control_request(ostrel, tab_id, git::FileRequest { change, git::UnstageFile {} }, window, cx);
        return;
    }
}

// The change's own view: a conflict opens the file in the other pane, a staged change its
// HEAD → Index comparison (following a rename), any other its saved changes.
void open_change(Ostrel& ostrel, std::uint64_t tab_id, const git::GitChange& change, gui::Window& window,
                 gui::Context<Ostrel>& cx)
{
    // Unlike the row buttons, this is not held back by `git_busy`: looking at a change is possible
    // while a request runs.
    SourceControlView* view = find_source_control_view(ostrel, tab_id);
    if (!view)
        return;
    if (change.group == git::ChangeGroup::Merge)
        room_parts().open_editor_file(ostrel, other_pane(ostrel, tab_id), view->repository / change.path, false, window, cx);
    else if (change.group == git::ChangeGroup::Index)
        open_git_comparison(ostrel, tab_id, git::StagedChanges { change.path, change.old_path }, window, cx);
    else
        open_git_comparison(ostrel, tab_id, git::SavedChanges { change.path }, window, cx);
}

void commit_from_box(Ostrel& ostrel, std::uint64_t tab_id, gui::Window& window, gui::Context<Ostrel>& cx)
{
    SourceControlView* view = find_source_control_view(ostrel, tab_id);
    if (!view)
        return;
    // The box is not emptied here. The text travels inside the request, and
    // `finish_source_control_request` compares it with the box once the commit has succeeded, so a
    // failed commit keeps its message.
    std::string message = view->commit_message.read(cx.app()).value();
    run_source_control_request(ostrel, tab_id, git::CommitRequest { std::move(message) }, window, cx);
}

// What the rows' renderer reads, taken when the tab renders.
struct RowsSnapshot {
    // Kept together with `rows`, whose `change` members are positions in this status's `changes`.
    // Rows from one snapshot must not be used with the changes of another.
    std::shared_ptr<const git::RepositoryStatus> status;
    std::vector<git::ChangeListRow> rows;
    fs::path repository;
    // Full paths of the open documents that have unsaved changes, compared with the repository
    // root joined to each change's path.
    std::vector<fs::path> unsaved;
    // A position in `rows`, headers included, already converted from the tab's file cursor. Empty
    // when there are no files.
    std::optional<std::size_t> cursor;
    bool busy { false };
};

// Builds the rows from `first` up to but not including `last`, the part of the list that is asked
// for. Everything comes from the `RowsSnapshot`, so the rows of one frame agree with each other.
std::vector<gui::AnyElement> render_change_rows(const RowsSnapshot& s, std::uint64_t tab_id, std::size_t first,
                                                std::size_t last, gui::WeakEntity<Ostrel> weak, gui::Window& window,
                                                gui::App& app)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    std::vector<gui::AnyElement> out;
    last = std::min(last, s.rows.size());
    for (std::size_t i = first; i < last; ++i) {
        const git::ChangeListRow& row = s.rows[i];
        auto element = gui::h_flex().h(px(change_row_height)).w_full().items_center().gap(px(6)).padding_x(px(8));
        // A row without a change is a group header: it has no buttons and no click handler, and
        // the cursor skips it.
        if (!row.change) {
            out.push_back(gui::AnyElement(std::move(element).font_weight(gui::FontWeight(600)).child(row.header)));
            continue;
        }
        const git::GitChange& change = s.status->changes[*row.change];
        // An empty optional equals no number, so without a cursor no row is highlighted.
        if (s.cursor == i)
            element.bg(theme.color(ColorSlot::ListActiveBackground));
        element.child(gui::div().w(px(14)).child(std::string(operations::git_status_letter(change.kind))));
        element.child(gui::div()
                          .id(gui::ElementId("git-file", static_cast<std::int64_t>(i)))
                          .flex_1()
                          .min_w(px(0))
                          .truncate()
                          .cursor_pointer()
                          .tooltip([tip = git::display_path_text(change.path)](gui::Window&, gui::App& a) {
                              return ui_components::tooltip::Tooltip(tip).build_view(a);
                          })
                          .child(git::change_row_label(change))
                          .on_click([weak, tab_id, change](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) {
                              on_window(weak, [tab_id, change](Ostrel& o, gui::Window& win, auto& c) {
                                  open_change(o, tab_id, change, win, c);
                              })(w, a);
                          }));
        // Git works on the file as it is on disk, so a file with unsaved edits is marked: staging
        // it would leave those edits out.
        fs::path full = s.repository / change.path;
        if (std::find(s.unsaved.begin(), s.unsaved.end(), full) != s.unsaved.end())
            element.child(gui::div().text_color(theme.color(ColorSlot::MutedForeground)).child("Unsaved \u00b7 disk only"));
        // The row number is passed as the button's index, since the same button name appears on
        // many rows.
        if (!s.busy)
            for (git::RowButton b : git::change_row_buttons(change))
                element.child(pane_button(std::string(git::row_button_id(b)), static_cast<std::int64_t>(i),
                    std::string(git::row_button_label(b)), on_window(weak, [tab_id, change, b](Ostrel& o, gui::Window& w, auto& c) {
                        press_row_button(o, tab_id, change, b, w, c);
                    }),
                    window, app));
        out.push_back(gui::AnyElement(std::move(element)));
    }
    return out;
}

gui::AnyElement render_hunk_line(std::string_view line, gui::App& app)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    auto element = gui::div().font_family("DejaVu Sans Mono").whitespace_nowrap().child(std::string(line));
    // Colours are chosen by the first character alone: '+' for added, '-' for removed, the default
    // colour for the rest. The empty test comes first because `front()` on an empty view is
    // undefined, and a hunk's text can contain a blank line.
    if (!line.empty() && line.front() == '+')
        element.text_color(theme.color(ColorSlot::SuccessForeground));
    else if (!line.empty() && line.front() == '-')
        element.text_color(theme.color(ColorSlot::DangerForeground));
    return gui::AnyElement(std::move(element));
}

} // namespace

// Wraps an action on the window's `Ostrel` as a plain click handler. It holds only a weak
// reference, so a handler does not keep the object alive, and a click after it has gone does
// nothing.
std::function<void(gui::Window&, gui::App&)> on_window(
    gui::WeakEntity<Ostrel> weak, std::function<void(Ostrel&, gui::Window&, gui::Context<Ostrel>&)> fn)
{
    return [weak, fn = std::move(fn)](gui::Window& w, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) { fn(self, w, c); });
    };
}

// `index` tells apart buttons that share an `id`, such as "apply-hunk" on each hunk. Buttons that
// appear once pass none.
gui::AnyElement pane_button(std::string id, std::optional<std::int64_t> index, std::string label,
                            std::function<void(gui::Window&, gui::App&)> press, gui::Window& window, gui::App& app,
                            bool emphasised)
{
    chrome::ChromeButton b;
    b.id = std::move(id);
    b.index = index;
    b.label = std::move(label);
    b.accent_border = emphasised;
    b.on_click = std::move(press);
    return chrome::render_chrome_button(std::move(b), nullptr, window, app);
}

// Needs both the tab, still showing source control, and its stored view; otherwise null. Call it
// again in each callback with the tab id and do not keep the pointer, which ends with the view.
SourceControlView* find_source_control_view(Ostrel& ostrel, std::uint64_t tab_id)
{
    auto found = ostrel.panes.find_tab(tab_id);
    if (!found || !ostrel.panes.panes[found->first].tabs[found->second].shows_source_control())
        return nullptr;
    auto it = ostrel.source_control.views.find(tab_id);
    return it == ostrel.source_control.views.end() ? nullptr : &it->second;
}

void open_source_control(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::size_t active = ostrel.panes.layout.active_pane;
    std::optional<fs::path> folder;
    // The repository is taken from the folder shown in the active pane. A pane without a folder
    // view, or whose location has no local path, ends with the message below.
    if (const panels::FolderView* view = ostrel.pane_folder_view(active))
        folder = view->location.local_path();
    if (!folder) {
        ostrel.notices.show_error_string(std::string(no_repository));
        cx.notify();
        return;
    }
    // Asked before the snapshot, so a status that failed to read shows its own error and not the
    // message that there is no repository.
    if (auto error = ostrel.git.status.error(*folder)) {
        ostrel.show_error_string(fmt::format("Could not read Git status. {}", *error));
        cx.notify();
        return;
    }
    auto snapshot = ostrel.git.status.snapshot(*folder);
    if (!snapshot) {
        ostrel.show_error_string(std::string(no_repository));
        cx.notify();
        return;
    }
    // At most one tab per repository is opened from here: an existing one, in either pane, is
    // selected and focused. The comparison uses the snapshot's root, not the folder, so two
    // folders whose snapshots have the same root lead to the same tab.
    for (std::size_t pane = 0; pane < 2; ++pane) {
        const auto& tabs = ostrel.panes.panes[pane].tabs;
        for (std::size_t i = 0; i < tabs.size(); ++i) {
            auto it = ostrel.source_control.views.find(tabs[i].id);
            if (tabs[i].shows_source_control() && it != ostrel.source_control.views.end()
                && it->second.repository == snapshot->root) {
                ostrel.select_tab(pane, i, cx);
                if (ostrel.commands.pane_focus[pane])
                    window.focus(*ostrel.commands.pane_focus[pane]);
                cx.notify();
                return;
            }
        }
    }
    // The new tab goes to the opposite pane, so the folder it was opened from stays visible.
    std::size_t target = 1 - active;
    state::PaneTab tab;
    tab.id = ostrel.panes.take_tab_id();
    tab.content = state::SourceControlContent {};
    // Never saved with the session; the kind only keeps the tab's own bookkeeping apart.
    tab.saved = state::ProcessesTab {};
    using TextInput = ui_base::input::state::TextInputState;
    // The values are given by position, so they must follow the order in which `SourceControlView`
    // declares its fields. The first text entity is the commit message box, the one of the three
    // that takes several lines.
    SourceControlView view { snapshot->root, tab.id,
        cx.app().new_entity<Textarea>([&](auto& c) { return Textarea(window, c); }),
        cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); }),
        cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c); }), false, {}, {}, {}, {} };
    // Kept apart because `tab` is moved into the pane below. The view is stored before the tab is
    // inserted and selected, so a lookup by this id succeeds as soon as the tab is shown.
    std::uint64_t id = tab.id;
    ostrel.source_control.views.insert_or_assign(id, std::move(view));
    std::size_t index = ostrel.panes.panes[target].insert_after_active(std::move(tab));
    ostrel.select_tab(target, index, cx);
    if (ostrel.commands.pane_focus[target])
        window.focus(*ostrel.commands.pane_focus[target]);
    cx.notify();
}

void run_source_control_request(Ostrel& ostrel, std::uint64_t tab_id, git::SourceControlRequest request,
                                gui::Window&, gui::Context<Ostrel>& cx)
{
    // A second request is dropped, not queued, and this comes before any change to the view: a
    // question or hunk list on screen stays as it is.
    if (ostrel.source_control.git_busy)
        return;
    SourceControlView* view = find_source_control_view(ostrel, tab_id);
    if (!view)
        return;
    fs::path repository = view->repository;
    gui::Entity<Textarea> commit_input = view->commit_message;
    // Taken out whatever the request is, so starting anything else also withdraws an open discard
    // question. The hunk list is closed too, because its hunks may no longer match once the
    // request has run.
    std::optional<git::GitChange> pending = std::exchange(view->pending_discard, std::nullopt);
    view->hunk_view.reset();
    if (const auto* file = std::get_if<git::FileRequest>(&request);
        file && std::holds_alternative<git::DiscardFile>(file->action)) {
        // A discard runs only if it matches the question the user was shown. With no question
        // open, or one about another change, it ends here without touching the file.
        if (!pending || !git::same_pending_change(*pending, file->change)) {
            cx.notify();
            return;
        }
        fs::path full = repository / file->change.path;
        // Device and inode are compared as well as the path, so a document opened through a
        // symbolic or hard link counts as the same file. If the target cannot be read, for
        // instance because it was deleted, only equal paths match.
        struct stat target {};
        bool target_known = ::stat(full.c_str(), &target) == 0;
        for (const auto& [id, document] : room_hooks<GitHooks>().editor_documents(ostrel)) {
            // A document still being saved counts like an unsaved one, since its write could land
            // after the discard and bring the old text back.
            if (!editor::has_unsaved_changes(document, cx.app()) && !document.saving)
                continue;
            struct stat open {};
            bool same = document.path == full
                || (target_known && ::stat(document.path.c_str(), &open) == 0 && open.st_dev == target.st_dev
                    && open.st_ino == target.st_ino);
            if (same) {
                ostrel.show_error_string("Save or close the unsaved editor before discarding this file.");
                cx.notify();
                return;
            }
        }
    }
    // Committing can run the repository's hooks, so it needs a trusted folder. Otherwise the trust
    // dialog opens and this request is dropped; the message stays in the box. Staging and
    // discarding do not ask.
    if (std::holds_alternative<git::CommitRequest>(request) && !trusted(ostrel, repository)) {
        dialogs::WorkspaceTrustModal trust;
        trust.folder = base::utf8::lossy(repository.native());
        ostrel.modal.surface.open(std::move(trust));
        cx.notify();
        return;
    }
    // Set after the last early return, because only the finishing step clears it for this request.
    // Setting it earlier would leave it on after a refused discard or commit.
    ostrel.source_control.git_busy = true;
    cx.notify();
    cx.spawn([repository, request = std::move(request), tab_id, commit_input](gui::WeakEntity<Ostrel> weak,
                                                                             gui::AsyncApp& async) -> gui::Task<void> {
          // The job gets its own copies of the path and the request: it runs on a background
          // thread, and the request is needed again afterwards to decide what the result means.
          auto work = async.background_spawn([repository, request] { return git::source_control_job(repository, request); });
          auto result = co_await work;
          (void)async.update_in_window(weak, [&](Ostrel& self, gui::Window& w, gui::Context<Ostrel>& c) {
              finish_source_control_request(self, result, request, tab_id, commit_input, w, c);
          });
      }).detach();
}

std::optional<gui::AnyElement> render_source_control(Ostrel& ostrel, const state::PaneTab& tab, gui::Window& window,
                                                     gui::Context<Ostrel>& cx)
{
    SourceControlView* view = find_source_control_view(ostrel, tab.id);
    if (!view)
        return std::nullopt;
    const auto& theme = ui_components::theme::Theme::global(cx.app());
    auto weak = cx.weak_entity();
    std::uint64_t id = tab.id;
    auto column = gui::v_flex().id("source-control").size_full().min_h(px(0)).flex_1().gap(px(4)).padding(px(6));
    auto found = ostrel.panes.find_tab(id);
    if (found && ostrel.commands.pane_focus[found->first])
        column.track_focus(*ostrel.commands.pane_focus[found->first]);
    column.key_context("SourceControl");
    // While the repository menu is open it takes the whole tab, and `source_control_key` sends it
    // the keys in the same way.
    if (view->menu_open)
        return gui::AnyElement(std::move(column).child(render_repository_menu(ostrel, *view, window, cx)));
    auto snapshot = snapshot_of(ostrel, *view);
    // The header, commit box and rows all read the snapshot, so without one the tab shows just a
    // line of text: the read error if there is one, otherwise a general hint.
    if (!snapshot) {
        auto error = ostrel.git.status.error(view->repository);
        return gui::AnyElement(std::move(column).child(error
                ? fmt::format("Could not read Git status. {}", *error)
                : std::string("Repository status unavailable. Check the folder and Bundled Git Status in Settings.")));
    }
    bool busy = ostrel.source_control.git_busy;
    bool is_trusted = trusted(ostrel, view->repository);
    auto muted = theme.color(ColorSlot::MutedForeground);

    if (snapshot->has_remotes) {
        column.child(gui::h_flex().gap(px(8)).items_center()
                .child(pane_button("auto-fetch", std::nullopt, auto_fetch_badge(ostrel, view->repository, is_trusted),
                    on_window(weak, [](Ostrel& o, gui::Window& w, auto& c) {
                        o.open_settings_page(std::string("git.autofetch"), w, c);
                    }), window, cx.app()))
                .child(gui::div().text_color(muted).child("Incoming counts use the last fetched upstream.")));
    }
    column.child(gui::h_flex()
            .items_center()
            .gap(px(8))
            .child("\u2387")
            .child(gui::div().font_weight(gui::FontWeight(600)).min_w(px(0)).truncate().child(snapshot->head_label))
            .child(gui::div().flex_1().min_w(px(0)).truncate().text_color(muted).child(
                git::display_path_text(view->repository.string())))
            .child(pane_button("git-actions", std::nullopt, "Repository\u2026", on_window(weak, [id](Ostrel& o, gui::Window& w, auto& c) {
                run_repository_action(o, id, std::nullopt, w, c);
            }), window, cx.app()))
            .child(pane_button("git-history", std::nullopt, "History\u2026", on_window(weak, [id](Ostrel& o, gui::Window& w, auto& c) {
                open_git_comparison(o, id, git::RevisionTarget { "", "HEAD" }, w, c);
            }), window, cx.app()))
            .child(pane_button("refresh-git", std::nullopt, "Refresh", on_window(weak, [](Ostrel& o, gui::Window&, auto& c) {
                o.git.status.invalidate();
                c.notify();
            }), window, cx.app())));

    // A reference into the shared map, so the clamping below is stored and the next key starts
    // from a valid number. References into a `std::map` survive the insertion of other tabs.
    std::size_t& cursor = cursors()[id];

    if (view->hunk_view) {
        const HunkView& hunks = *view->hunk_view;
        column.child(gui::h_flex().items_center().gap(px(8))
                .child(pane_button("back-git", std::nullopt, "Back", on_window(weak, [id](Ostrel& o, gui::Window&, auto& c) {
                    if (SourceControlView* v = find_source_control_view(o, id))
                        v->hunk_view.reset();
                    c.notify();
                }), window, cx.app()))
                .child(git::display_path_text(hunks.change.path)));
        auto list = gui::v_flex().id("git-hunks").flex_1().min_h(px(0)).overflow_y_scroll().gap(px(6));
        // Hunks of the index group are already staged, so the one action offered on them is to
        // unstage; for other groups it is to stage.
        bool unstage = hunks.change.group == git::ChangeGroup::Index;
        // The empty case is handled apart because `size() - 1` on an empty list would wrap round
        // to a huge number.
        cursor = hunks.hunks.empty() ? 0 : std::min(cursor, hunks.hunks.size() - 1);
        for (std::size_t h = 0; h < hunks.hunks.size(); ++h) {
            const git::GitHunk& hunk = hunks.hunks[h];
            auto block = gui::v_flex().padding(px(4));
            if (h == cursor)
                block.bg(theme.color(ColorSlot::ListActiveBackground));
            block.child(pane_button("apply-hunk", static_cast<std::int64_t>(h), unstage ? "Unstage hunk" : "Stage hunk",
                on_window(weak, [id, change = hunks.change, hunk](Ostrel& o, gui::Window& w, auto& c) {
                    run_source_control_request(o, id, git::FileRequest { change, git::ApplyHunk { hunk } }, w, c);
                }), window, cx.app()));
            // Cuts the text at each newline. "a\nb\n" gives "a" and "b" with no empty line after
            // them, because the loop stops once nothing is left; a last line without a newline is
            // taken whole.
            std::string_view text = hunk.text;
            while (!text.empty()) {
                auto end = text.find('\n');
                std::string_view line = text.substr(0, end);
                block.child(render_hunk_line(line, cx.app()));
                text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
            }
            list.child(std::move(block));
        }
        column.child(std::move(list));
        column.child(gui::div().text_color(muted).child(
            fmt::format("\u2191\u2193 hunk \u00b7 {} \u00b7 Esc back", unstage ? "U unstage" : "S stage")));
        // The hunk view replaces the commit box and the file list, so neither is drawn under it.
        return gui::AnyElement(std::move(column));
    }

    column.child(ui_components::input::Input(view->commit_message)
                     .id("commit-message")
                     .placeholder("Commit message")
                     .render(window, cx.app()));
    auto commit_row = gui::h_flex().items_center().gap(px(8));
    // The C key asks the same function, so it commits exactly when this row shows the button.
    switch (git::commit_row_state(snapshot->changes, busy)) {
    case git::CommitRow::Working: commit_row.child("Working\u2026"); break;
    case git::CommitRow::ResolveConflicts: commit_row.child("Resolve and stage conflicts before committing."); break;
    case git::CommitRow::CommitButton:
        commit_row.child(pane_button("git-commit", std::nullopt,
            fmt::format("Commit staged ({})", git::staged_count(snapshot->changes)),
            on_window(weak, [id](Ostrel& o, gui::Window& w, auto& c) { commit_from_box(o, id, w, c); }), window,
            cx.app(), true));
        // The button is shown even when the folder is not trusted; pressing it then opens the
        // trust dialog instead of committing.
        if (!is_trusted)
            commit_row.child(gui::div().text_color(muted).child("Commit requires trust because Git may run hooks."));
        break;
    case git::CommitRow::StageFirst: commit_row.child("Stage saved changes to commit them."); break;
    case git::CommitRow::Clean: commit_row.child("Working tree is clean."); break;
    }
    column.child(std::move(commit_row));

    if (view->pending_discard) {
        const git::GitChange pending = *view->pending_discard;
        column.child(gui::div().child(git::discard_question(pending)));
        column.child(gui::h_flex().gap(px(8))
                .child(pane_button("cancel-discard", std::nullopt, "Cancel", on_window(weak, [id](Ostrel& o, gui::Window&, auto& c) {
                    if (SourceControlView* v = find_source_control_view(o, id))
                        v->pending_discard.reset();
                    c.notify();
                }), window, cx.app()))
                .child(pane_button("confirm-discard", std::nullopt, std::string(git::discard_confirm_label(pending)),
                    on_window(weak, [id, pending](Ostrel& o, gui::Window& w, auto& c) {
                        // The change is captured with the question. If another question has taken
                        // its place before the click arrives, the comparison in
                        // `run_source_control_request` turns this one down.
                        run_source_control_request(o, id, git::FileRequest { pending, git::DiscardFile {} }, w, c);
                    }), window, cx.app())));
    }

    // Shared with the list's callback below, which can run after this function has returned. It
    // keeps the status and the rows alive for as long as the list needs them.
    auto rows_snapshot = std::make_shared<RowsSnapshot>();
    rows_snapshot->status = snapshot;
    rows_snapshot->rows = git::change_list_rows(snapshot->changes);
    rows_snapshot->repository = view->repository;
    rows_snapshot->busy = busy;
    for (const auto& [doc_id, document] : room_hooks<GitHooks>().editor_documents(ostrel))
        if (editor::has_unsaved_changes(document, cx.app()))
            rows_snapshot->unsaved.push_back(document.path);
    auto files = file_rows(rows_snapshot->rows);
    if (!files.empty()) {
        // The list may have shrunk since the last frame: cursor 7 with three files left becomes 2.
        // The row number to highlight is then looked up, since headers push files further down.
        cursor = std::min(cursor, files.size() - 1);
        rows_snapshot->cursor = files[cursor];
    }
    std::size_t count = rows_snapshot->rows.size();
    // The count includes the headers, and so do the range passed to the callback and the positions
    // given to `scroll_to_item`.
    column.child(gui::uniform_list("source-files", count,
        [rows_snapshot, id, weak](std::pair<std::size_t, std::size_t> range, gui::Window& w, gui::App& app) {
            return render_change_rows(*rows_snapshot, id, range.first, range.second, weak, w, app);
        })
            .track_scroll(view->scroll)
            .flex_1()
            .min_h(px(0)));
    column.child(gui::div().text_color(muted).child(
        "\u2191\u2193 file \u00b7 Enter changes \u00b7 Y history \u00b7 R repository \u00b7 S stage \u00b7 Shift+S stage all \u00b7 U unstage \u00b7 H hunks \u00b7 D discard \u00b7 O open \u00b7 C commit "
        "\u00b7 M message \u00b7 Esc list"));
    return gui::AnyElement(std::move(column));
}

// Returns true when the key is used up, even if it had nothing to do, and false to leave it to
// others. The order matters: the menu, the message box, the hunk list and the discard question
// each get the key before the file list, and some letters mean different things in them.
bool source_control_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx)
{
    std::size_t pane = ostrel.panes.layout.active_pane;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    if (!tab || !tab->shows_source_control())
        return false;
    SourceControlView* view = find_source_control_view(ostrel, tab->id);
    if (!view || !ostrel.commands.pane_focus[pane])
        return false;
    std::uint64_t id = tab->id;
    if (view->menu_open)
        return repository_menu_key(ostrel, *view, keystroke, window, cx);
    const gui::Modifiers& m = keystroke.modifiers;
    const std::string& key = keystroke.key;
    const gui::FocusHandle& box = view->commit_message.read(cx.app()).focus_handle();
    if (window.input().is_focused(box)) {
        // The message box keeps every key but the one that gives the list its keys back.
        if (key == "escape" && !m.control && !m.alt && !m.shift) {
            window.focus(*ostrel.commands.pane_focus[pane]);
            cx.notify();
            return true;
        }
        return false;
    }
    // The single-letter keys work only while the pane itself has the focus, so text typed in
    // another input of the window is not taken for commands.
    if (!window.input().is_focused(*ostrel.commands.pane_focus[pane]) || m.control || m.alt || m.platform || m.function)
        return false;
    std::size_t& cursor = cursors()[id];
    auto snapshot = snapshot_of(ostrel, *view);
    // Shift+S: Stage All Saved Changes, against the snapshot on screen.
    if (m.shift && key == "s" && !view->hunk_view && !view->pending_discard) {
        if (scm_action_available(ostrel, "git-stage-all"))
            if (auto shown = snapshot_of(ostrel, *view))
                run_source_control_request(ostrel, id, git::StageAllRequest { shown->changes }, window, cx);
        return true;
    }
    // Every key below is meant without Shift, so Shift+D cannot start a discard.
    if (m.shift)
        return false;
    // Left out in the hunk view, where the message box is not drawn and would take the focus
    // unseen.
    if (key == "m" && !view->hunk_view) {
        window.focus(box);
        cx.notify();
        return true;
    }
    if (view->hunk_view) {
        std::size_t n = view->hunk_view->hunks.size();
        if (key == "escape" || key == "backspace") {
            view->hunk_view.reset();
        } else if (key == "up" || key == "down") {
            // With no hunks `n - 1` would wrap, so the cursor stays put. Otherwise it stops at
            // both ends: Up at 0 stays 0, and Down at the last hunk stays there.
            if (n > 0)
                cursor = key == "up" ? (cursor > 0 ? cursor - 1 : 0) : std::min(n - 1, cursor + 1);
        } else if ((key == "s" || key == "u") && cursor < n) {
            bool unstage = view->hunk_view->change.group == git::ChangeGroup::Index;
            // S acts on unstaged hunks and U on staged ones. For S on a staged hunk, false is
            // compared with true, so the key is used up and nothing runs.
            if ((key == "u") != unstage)
                return true;
            // Copied first because the request clears `view->hunk_view`, which would take the hunk
            // away while it is being used.
            HunkView hunks = *view->hunk_view;
            run_source_control_request(
                ostrel, id, git::FileRequest { hunks.change, git::ApplyHunk { hunks.hunks[cursor] } }, window, cx);
        } else {
            // Other keys stop here and do not reach the file list, so D or O cannot act on a file
            // hidden behind the hunks.
            return false;
        }
        cx.notify();
        return true;
    }
    // While the question is open, Enter and Y confirm it instead of opening a change or the
    // history. Other keys fall through to the list, and one that starts a request withdraws the
    // question.
    if (view->pending_discard) {
        if (key == "escape") {
            view->pending_discard.reset();
            cx.notify();
            return true;
        }
        if (key == "enter" || key == "y") {
            // A copy, because the request empties `pending_discard` before it compares the two.
            git::GitChange pending = *view->pending_discard;
            run_source_control_request(ostrel, id, git::FileRequest { pending, git::DiscardFile {} }, window, cx);
            return true;
        }
    }
    // The keys above need no status; those below do, even R and Y, and are refused until there is
    // one.
    if (!snapshot)
        return false;
    // Built the same way as in `render_source_control`, so the cursor means the same file here as
    // on screen.
    auto rows = git::change_list_rows(snapshot->changes);
    auto files = file_rows(rows);
    if (key == "up" || key == "down" || key == "pageup" || key == "pagedown" || key == "home" || key == "end") {
        if (files.empty())
            return true;
        // Moves are cut off at both ends without going below zero, which would wrap: Page Up from
        // 12 gives 2, and from 4 gives 0. Page Down from 4 among nine files gives 8, the last one.
        std::size_t step = key == "up" || key == "down" ? 1 : page_rows;
        if (key == "home")
            cursor = 0;
        else if (key == "end")
            cursor = files.size() - 1;
        else if (key == "up" || key == "pageup")
            cursor = cursor > step ? cursor - step : 0;
        else
            cursor = std::min(files.size() - 1, cursor + step);
        view->scroll.scroll_to_item(files[cursor]);
        cx.notify();
        return true;
    }
    if (key == "r") {
        run_repository_action(ostrel, id, std::nullopt, window, cx);
        return true;
    }
    // Matches the auto fetch badge, which is drawn only for a repository with remotes. Without
    // them the key is left to others.
    if (key == "a" && snapshot->has_remotes) {
        ostrel.open_settings_page(std::string("git.autofetch"), window, cx);
        return true;
    }
    if (key == "y") {
        open_git_comparison(ostrel, id, git::RevisionTarget { "", "HEAD" }, window, cx);
        return true;
    }
    if (key == "enter") {
        if (!files.empty()) {
            // Clamped again because the status may have changed since the last frame, and the
            // cursor is about to be used as a position.
            cursor = std::min(cursor, files.size() - 1);
            open_change(ostrel, id, snapshot->changes[*rows[files[cursor]].change], window, cx);
        }
        return true;
    }
    if (key == "c") {
        if (git::commit_row_state(snapshot->changes, ostrel.source_control.git_busy) == git::CommitRow::CommitButton)
            commit_from_box(ostrel, id, window, cx);
        return true;
    }
    if (auto button = button_of_key(key)) {
        if (files.empty() || ostrel.source_control.git_busy)
            return true;
        cursor = std::min(cursor, files.size() - 1);
        const git::GitChange change = snapshot->changes[*rows[files[cursor]].change];
        auto offered = git::change_row_buttons(change);
        // The letter works only if the row shows that button. Otherwise the key is used up without
        // effect, as it is while a request runs or the list is empty.
        if (std::find(offered.begin(), offered.end(), *button) != offered.end())
            press_row_button(ostrel, id, change, *button, window, cx);
        return true;
    }
    return false;
}

// Answers for the active tab of the active pane only; a source control tab in the other pane does
// not count. The snapshot may be null here and is passed on as such.
bool scm_action_available(Ostrel& ostrel, std::string_view command)
{
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    if (!tab || !tab->shows_source_control())
        return false;
    SourceControlView* view = find_source_control_view(ostrel, tab->id);
    if (!view)
        return false;
    auto snapshot = snapshot_of(ostrel, *view);
    return git::scm_command_available(command, snapshot.get(), ostrel.source_control.git_busy);
}

bool source_control_shown(const Ostrel& ostrel)
{
    const state::PaneTab* tab = ostrel.panes.panes[ostrel.panes.layout.active_pane].active_tab();
    return tab && tab->shows_source_control();
}

// Takes in every open view, also those whose tab is in the background, in the order of the views
// map.
std::vector<fs::path> source_control_repositories(const Ostrel& ostrel)
{
    std::vector<fs::path> out;
    for (const auto& [id, view] : ostrel.source_control.views)
        out.push_back(view.repository);
    return out;
}

void follow_source_control_focus(Ostrel& ostrel, std::size_t pane, gui::Window& window, gui::App& app)
{
    if (ostrel.panes.layout.active_pane != pane || !ostrel.commands.pane_focus[pane])
        return;
    const state::PaneTab* tab = ostrel.panes.panes[pane].active_tab();
    // 0 stands for no source control tab shown, and then a focused message box of any tab in the
    // map loses the focus.
    std::uint64_t shown = tab && tab->shows_source_control() ? tab->id : 0;
    // A message box whose tab is no longer shown gives the keys back to the pane.
    for (const auto& [id, view] : ostrel.source_control.views)
        if (id != shown && window.input().is_focused(view.commit_message.read(app).focus_handle())) {
            // One focus exists per window, so the search can end at the first box that has it.
            window.focus(*ostrel.commands.pane_focus[pane]);
            return;
        }
}

// Leaves `title` as it came for tabs of another kind or without a stored view.
void describe_source_control_tab(const Ostrel& ostrel, const state::PaneTab& tab, std::string& title)
{
    auto it = ostrel.source_control.views.find(tab.id);
    if (tab.shows_source_control() && it != ostrel.source_control.views.end())
        title = git::source_control_title(it->second.repository);
}

// Both records of the tab go together. A request still running for it finishes normally: it finds
// no view, but still clears `git_busy` and refreshes the status.
void release_source_control_tab(Ostrel& ostrel, std::uint64_t tab_id)
{
    ostrel.source_control.views.erase(tab_id);
    cursors().erase(tab_id);
}

void fill_source_control_entry_points(commands::EntryPoints& entries)
{
    // This entry and the next need no source control tab, so they skip the availability check that
    // `tab_command` adds to the others.
    entries.set("source-control", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        open_source_control(host.ostrel, host.window, host.cx);
    });
    entries.set("git-auto-fetch", [](commands::CommandHost& h) {
        HostWindow host = host_window(h);
        host.ostrel.open_settings_page(std::string("git.autofetch"), host.window, host.cx);
    });
    // Wraps an action so that it runs only when its command is available, and hands it the active
    // tab's id. The id given here must equal the name the entry is set under, because the check
    // goes by it.
    auto tab_command = [](std::string id, auto fn) {
        return [id, fn](commands::CommandHost& h) {
            HostWindow host = host_window(h);
            if (!scm_action_available(host.ostrel, id))
                return;
            // Not tested for null: `scm_action_available` has just returned true, which it does
            // only with an active source control tab.
            const state::PaneTab* tab = host.ostrel.panes.panes[host.ostrel.panes.layout.active_pane].active_tab();
            fn(host.ostrel, tab->id, host.window, host.cx);
        };
    };
    entries.set("git-refresh", tab_command("git-refresh", [](Ostrel& o, std::uint64_t, gui::Window&, gui::Context<Ostrel>& c) {
        o.git.status.invalidate();
        c.notify();
    }));
    entries.set("git-stage-all", tab_command("git-stage-all", [](Ostrel& o, std::uint64_t id, gui::Window& w, gui::Context<Ostrel>& c) {
        SourceControlView* view = find_source_control_view(o, id);
        // The view and the snapshot are looked up separately from the availability check, so
        // either may be missing and then nothing is staged. The request carries the changes listed
        // in this snapshot.
        auto snapshot = view ? snapshot_of(o, *view) : nullptr;
        if (snapshot)
            run_source_control_request(o, id, git::StageAllRequest { snapshot->changes }, w, c);
    }));
    entries.set("git-repository", tab_command("git-repository", [](Ostrel& o, std::uint64_t id, gui::Window& w, gui::Context<Ostrel>& c) {
        run_repository_action(o, id, std::nullopt, w, c);
    }));
    entries.set("git-history", tab_command("git-history", [](Ostrel& o, std::uint64_t id, gui::Window& w, gui::Context<Ostrel>& c) {
        open_git_comparison(o, id, git::RevisionTarget { "", "HEAD" }, w, c);
    }));
    entries.set("git-commit", tab_command("git-commit", [](Ostrel& o, std::uint64_t id, gui::Window& w, gui::Context<Ostrel>& c) {
        commit_from_box(o, id, w, c);
    }));
}

} // namespace app::window
