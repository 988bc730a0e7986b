/*
 * Chooses the repositories Git is asked about and leaves the slow work to the background executor.
 * The folders on screen feed the window's status cache, whose snapshots then answer the bottom
 * bar, the entry marks and the search for repositories to fetch automatically. A finished fetch is
 * entered in records shared by the program's windows and invalidates the cache, so the next status
 * step reads again. The question about automatic fetching is opened here and its answer is taken
 * up by a separate call from the dialog's side.
 */
#include "app/window/git/git.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "app/git/auto_fetch.hpp"
#include "app/settings/project_settings.hpp"
#include "app/settings/settings_json.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/state/workspace.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/git/source_control.hpp"

namespace app::window {

namespace fs = std::filesystem;

namespace {

bool git_enabled(const Ostrel& ostrel)
{
    const auto& configuration = ostrel.settings.settings.vscode.configuration;
    auto it = configuration.find("ostrel.git.enabled");
    // Git is off only for a boolean false: a missing key or a value of another type, such as the
    // string "false", leaves it on.
    return it == configuration.end() || !it->is_boolean() || it->template get<bool>();
}

// The local folders the panes show: every column of a pane's location list.
std::vector<fs::path> folders_on_screen(Ostrel& ostrel)
{
    std::vector<fs::path> folders;
    // Returning here also leaves out the Source Control repositories, so with Git switched off the
    // status cache is given no folder.
    if (!git_enabled(ostrel))
        return folders;
    for (std::size_t pane = 0; pane < 2; ++pane) {
        panels::LocationList* list = ostrel.pane_location_list(pane);
        if (!list)
            continue;
        for (const panels::FolderView& column : list->columns) {
            if (auto path = column.location.local_path())
                folders.push_back(*path);
        }
    }
    // Source Control tabs show their repository whatever the panes show.
    for (const fs::path& root : source_control_repositories(ostrel))
        folders.push_back(root);
    return folders;
}


// Null when the key is not set. The pointer leads into the settings' own JSON, so use it at once
// and do not keep it across a change of the configuration.
const base::json::Value* configured(const Ostrel& ostrel, const char* key)
{
    const auto& configuration = ostrel.settings.settings.vscode.configuration;
    auto it = configuration.find(key);
    return it == configuration.end() ? nullptr : &*it;
}

// Marks the pick as this question: it is written into `purpose` when the dialog opens, and
// `accept_auto_fetch_answer` turns away picks with another purpose.
constexpr std::string_view auto_fetch_pick = "git-auto-fetch";

// Asked at most once per run of the program (and once per profile, by its database row).
bool auto_fetch_question_considered = false;

// The question whether to fetch trusted repositories automatically, the first time one with
// remotes is on screen while the user has not chosen.
void ask_about_auto_fetch(
    Ostrel& ostrel, const std::set<fs::path>& roots, gui::Window& window, gui::Context<Ostrel>& cx)
{
    // An open overlay merely puts the question off: the flag is still unset, so a later round
    // tries again.
    if (auto_fetch_question_considered || ostrel.modal.surface.has_overlay() || configured(ostrel, "git.autofetch"))
        return;
    // A repository whose workspace settings choose has been answered there; one that does not
    // read is not asked about either.
    bool undecided = std::any_of(roots.begin(), roots.end(), [](const fs::path& root) {
        auto workspace = settings::read_workspace_settings(root);
        return workspace && !(*workspace && (*workspace)->is_object() && (*workspace)->contains("git.autofetch"));
    });
    // One undecided repository is enough: if the first root's workspace settings hold
    // `git.autofetch` and the second's do not, the question goes ahead.
    if (!undecided)
        return;
    // Set before the database is touched, so a failing write shows its error once rather than on
    // every round.
    auto_fetch_question_considered = true;
    // The inner lambda ends the mutable borrow of the workspace before an error or the pick is
    // shown.
    auto inserted = [&] {
        auto workspace = ostrel.workspace.borrow_mut();
        return git::mark_auto_fetch_question_asked(workspace->state_db().db());
    }();
    if (!inserted) {
        ostrel.show_error("Git", inserted.error());
        return;
    }
    if (!*inserted)
        return;
    dialogs::OptionPickModal pick;
    pick.title = "Git";
    pick.hint = fmt::format("{} {}", git::auto_fetch_question, git::auto_fetch_question_detail);
    pick.purpose = std::string(auto_fetch_pick);
    // The order matters: `accept_auto_fetch_answer` tests the chosen index, 0 for "Yes" and 2 for
    // "Ask Me Later".
    for (const char* label : { "Yes", "No", "Ask Me Later" })
        pick.options.push_back({ label, std::nullopt, std::nullopt, false });
    open_modal_with_input(ostrel, std::move(pick), window, cx);
}

} // namespace

bool accept_auto_fetch_answer(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& state = ostrel.modal.surface.state;
    const auto* pick = state ? std::get_if<dialogs::OptionPickModal>(&*state) : nullptr;
    if (!pick || pick->purpose != auto_fetch_pick)
        return false;
    auto chosen = dialogs::accept_option_pick(*pick, ostrel.modal.surface.input_text, ostrel.modal.surface.selection);
    // With no option chosen the key still counts as handled, and the dialog stays open.
    if (!chosen)
        return true;
    // `pick` points into the modal surface's state, so the answer is held by value and `pick` is
    // not used after `dismiss`.
    std::size_t answer = *chosen;
    ostrel.modal.surface.dismiss();
    focus_active_pane(ostrel, window);
    base::Result<void> done {};
    {
        auto workspace = ostrel.workspace.borrow_mut();
        // "Yes" writes only while the key is still unset, so a value set in the meantime is kept.
        // "No" (index 1) matches neither branch: nothing is written, and the database row keeps
        // the question from coming back.
        if (answer == 0 && !configured(ostrel, "git.autofetch"))
            done = settings::mutate_profile_settings(workspace->settings(), settings::unix_now(), [](settings::Settings& s) {
                // A string key can only be set in an object, so a configuration of another type is
                // replaced by an empty one first.
                if (!s.vscode.configuration.is_object())
                    s.vscode.configuration = base::json::Value::object();
                s.vscode.configuration["git.autofetch"] = true;
            });
        else if (answer == 2)
            done = git::forget_auto_fetch_question(workspace->state_db().db());
    }
    if (!done)
        ostrel.show_error("Git", done.error());
    cx.notify();
    return true;
}

git::FetchRecords& fetch_records()
{
    // Built on the first call and kept until the program ends, so a fetch can still record its
    // outcome after its window has closed.
    static git::FetchRecords records;
    return records;
}

bool run_git_autofetch(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx)
{
    using namespace std::chrono_literals;
    gui::Instant now = cx.app().now();
    auto& due = ostrel.git.status.auto_fetch_at;
    if (due && now < *due)
        return false;
    // Moved on before the check for the active window, so an inactive window also gets past the
    // time test just once a second.
    due = now + 1s;
    if (!window.is_active())
        return false;
    const auto& trusted = ostrel.settings.settings.trusted_folders;
    std::set<fs::path> roots;
    // Several folders on screen can belong to one repository; the set keeps its root once, which
    // makes one candidate of them. A status without a snapshot is passed over.
    for (const auto& [folder, status] : ostrel.git.status.results()) {
        auto* snapshot = std::get_if<0>(&status.result);
        if (snapshot && (*snapshot)->has_remotes && settings::path_in_folder_list(trusted, status.root))
            roots.insert(status.root);
    }
    if (!roots.empty())
        ask_about_auto_fetch(ostrel, roots, window, cx);
    std::vector<git::AutoFetchCandidate> candidates;
    for (const fs::path& root : roots)
        candidates.push_back({ root,
            git::read_git_autofetch_settings(
                configured(ostrel, "git.autofetch"), configured(ostrel, "git.autofetchPeriod"), trusted, root) });
    static const git::SystemNetworkMeter meter;
    // An automatic fetch waits while this window's Source Control or repository menu works.
    git::auto_fetch_round(candidates, fetch_records(), now, ostrel.source_control.git_busy, meter, [&](const fs::path& root, bool all) {
        // `root` and `all` are copied because the fetch outlives this round and its `candidates`.
        cx.spawn([root, all](gui::WeakEntity<Ostrel> weak, gui::AsyncApp& async) -> gui::Task<void> {
              auto work = async.background_spawn([root, all] { return git::git_fetch_task(root, all); });
              base::Result<void> outcome = co_await work;
              // The record is the program's, whether or not the window is still there.
              auto log = git::finish_auto_fetch(fetch_records(), root, outcome, async.now());
              (void)async.update(weak, [&](Ostrel& self, gui::Context<Ostrel>& c) {
                  // Done after a failed fetch too; the `update` goes through the weak handle
                  // because the window may have closed meanwhile.
                  self.git.status.invalidate();
                  if (log)
                      self.notices.log_line(*log);
                  c.notify();
              });
          }).detach();
    });
    // Starting a fetch changes nothing on screen; its end asks for the repaint through
    // `c.notify()`.
    return false;
}

bool refresh_git_status(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    gui::App& app = cx.app();
    auto spawn = [&app](std::function<void()> task) { app.background_spawn(std::move(task)).detach(); };
    // The folders are passed as a function, not as a finished list, so `step` can ask for them
    // when it needs them.
    return ostrel.git.status.step(
        app.now(), [&] { return folders_on_screen(ostrel); }, spawn, [] { return base::Instant::steady_now(); });
}

std::optional<chrome::RepositoryStatus> active_git_status(Ostrel& ostrel)
{
    panels::LocationList* list = ostrel.pane_location_list(ostrel.panes.layout.active_pane);
    if (!list)
        return std::nullopt;
    auto path = panels::location_list_current(*list).location.local_path();
    if (!path)
        return std::nullopt;
    auto snapshot = ostrel.git.status.snapshot(*path);
    if (!snapshot)
        return std::nullopt;
    chrome::RepositoryStatus item;
    item.root = snapshot->root.string();
    item.changed = snapshot->changes.size();
    item.branch = snapshot->head_label;
    // Without this pair both counts keep their defaults; a pair of 2 and 1 gives two ahead and one
    // behind.
    if (snapshot->ahead_behind) {
        item.ahead = snapshot->ahead_behind->first;
        item.behind = snapshot->ahead_behind->second;
    }
    return item;
}

std::optional<operations::GitEntryStatus> git_badge_of(
    const Ostrel& ostrel, const panels::PanelLocation& folder, const panels::FolderEntry& entry)
{
    auto path = folder.local_path();
    if (!path)
        return std::nullopt;
    auto snapshot = ostrel.git.status.snapshot(*path);
    if (!snapshot)
        return std::nullopt;
    // The name's own bytes: the listing's display name is made lossy.
    auto entry_path = entry.location.local_path();
    // An entry without a local path is looked up by its listed name instead.
    std::string name = entry_path ? entry_path->filename().string() : entry.name;
    return git::decoration_of(*snapshot, *path, name);
}

void refresh_git_now(Ostrel& ostrel, gui::Context<Ostrel>& cx)
{
    ostrel.git.status.invalidate();
    cx.notify();
}

} // namespace app::window
