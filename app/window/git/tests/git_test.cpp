// The window's Git upkeep on the test platform over a real repository made with the system
// git: the status of the folder on screen reaches the bottom bar's Git item, and the item's
// refresh reads again at once.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <thread>

#include "app/window/git/git.hpp"
#include "app/window/git/git_diff.hpp"
#include "app/window/core/opening.hpp"
#include "app/window/git/source_control.hpp"
#include "app/window/core/window_records.hpp"
#include "app/state/workspace.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/init.hpp"

namespace {

using namespace app::window;
namespace state = app::state;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs one git command in `repo` and records its error text when the exit code is not 0. ASSERT_EQ
// returns from this helper alone, so after a failed command the calling test goes on with its next
// statement.
void git(const fs::path& repo, const std::vector<std::string>& args)
{
    base::testing::ProcessOptions options;
    options.cwd = repo;
    // Skipping the system configuration and pointing HOME at the folder above keeps the machine's
    // own git settings, such as hooks or signing, out of the test. The names and addresses below
    // are needed because git refuses to commit without an identity.
    options.env["GIT_CONFIG_NOSYSTEM"] = "1";
    options.env["HOME"] = repo.parent_path().string();
    options.env["GIT_AUTHOR_NAME"] = options.env["GIT_COMMITTER_NAME"] = "Test";
    options.env["GIT_AUTHOR_EMAIL"] = options.env["GIT_COMMITTER_EMAIL"] = "test@example.com";
    fs::path program = fs::exists("/usr/bin/git") ? "/usr/bin/git" : "/bin/git";
    auto result = base::testing::run_process(program, args, options);
    ASSERT_EQ(result.exit_code, 0) << result.err;
}

// Replaces the whole content and does not create missing folders, so callers make those first. The
// temporary stream closes at the end of the statement, so the text is on disk before the next git
// command reads it.
void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// The repository "repo" in `dir` on branch main, whose first commit holds a.txt ("one").
fs::path first_commit(const base::testing::TempDir& dir)
{
    // Resolves symbolic links in the temporary path, so that paths built from it can be compared
    // as text with the ones git reports.
    fs::path repo = fs::canonical(dir.path()) / "repo";
    fs::create_directories(repo);
    git(repo, { "init", "-q", "-b", "main" });
    write(repo / "a.txt", "one\n");
    git(repo, { "add", "." });
    git(repo, { "commit", "-q", "-m", "first" });
    return repo;
}

// Returns git's output as it comes, trailing newline included, so compare the result with another
// rev_parse result and not with a bare hash. The exit code is not looked at.
std::string rev_parse(const fs::path& repo, const std::string& revision)
{
    base::testing::ProcessOptions options;
    options.cwd = repo;
    fs::path program = fs::exists("/usr/bin/git") ? "/usr/bin/git" : "/bin/git";
    return base::testing::run_process(program, { "rev-parse", revision }, options).out;
}

// One application with one two-pane window, driven by hand. Members are destroyed in reverse
// order, so `cx` must stay first: the window, its handle and the workspace go while the
// application context still exists.
struct GitWindow {
    gui::TestAppContext cx;
    std::optional<state::WorkspaceHandle> workspace;
    std::optional<gui::WindowHandle> handle;
    std::optional<gui::TestWindow> window;

    // The tests pass the folder above the repository as `profile`, so settings.json lies outside
    // the work tree and never counts as a change in the status under test.
    GitWindow(const fs::path& profile, const fs::path& left, const fs::path& right)
    {
        cx.update([&](gui::App& app) { ui_components::init(app); });
        workspace = state::open_state_db(profile / "settings.json");
        // Starts from a copy of the first saved session, so the state must hold at least one even
        // in a new profile. The loop below then replaces both panes with a single directory tab
        // each.
        state::WindowSession session = workspace->borrow()->saved_sessions().begin()->second;
        for (std::size_t p = 0; p < 2; ++p) {
            state::DirectoryTab tab;
            tab.path = state::SavedLocation::local_path((p == 0 ? left : right).string());
            session.panes[p] = { { tab }, 0 };
        }
        handle = *cx.update([&](gui::App& app) { return open_window(*workspace, session, app); });
        window.emplace(cx, *handle);
        // A fixed size makes the layout repeatable. The comparison title test depends on it, since
        // its title has to be too long for a pane of this window.
        window->simulate_resize({ gui::px(1200), gui::px(800) });
        cx.run_until_parked();
    }
    Ostrel& o()
    {
        auto root = handle->root<ui_base::root::Root>(cx.app());
        // read() gives a const view, and the cast lets tests set fields such as the settings
        // directly. A change made this way does not go through update(), so calls that need a
        // Context use handle->update instead.
        return const_cast<Ostrel&>(root->read(cx.app()).view().downcast<Ostrel>()->read(cx.app()));
    }
    void open_source_control()
    {
        // The status has to be known first, because the tab is opened for the repository of the
        // active pane's folder. Afterwards the active pane is the one with the Source Control tab,
        // which the comparison tests rely on.
        ASSERT_TRUE(wait_for([&] { return active_git_status(o()).has_value(); }));
        (void)handle->update(cx.app(), [&](gui::Window& w, gui::App& app) {
            auto root = handle->root<ui_base::root::Root>(app);
            root->read(app).view().downcast<Ostrel>()->update(
                app, [&](Ostrel& self, gui::Context<Ostrel>& c) { app::window::open_source_control(self, w, c); });
        });
    }
    template <typename F>
    bool wait_for(F done)
    {
        // Each round sleeps 5 ms of real time, so that git processes and background threads can
        // progress, and moves the window's clock by 33 ms, so that its timers fire. 400 rounds
        // give at least 2 s real and 13.2 s simulated time. `done` runs once per round and once
        // more at the end, so it must bear repeated calls.
        for (int i = 0; i < 400; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(5ms);
            cx.advance_clock(33ms);
            cx.run_until_parked();
        }
        return done();
    }
};

TEST(WindowGit, TheBottomBarShowsTheActiveFoldersRepositoryAndItsRefreshReadsAgain)
{
    base::testing::TempDir dir;
    fs::path repo = fs::canonical(dir.path()) / "repo";
    fs::create_directories(repo / "src");
    git(repo, { "init", "-q", "-b", "main" });
    write(repo / "a.txt", "one\n");
    write(repo / "src/b.txt", "two\n");
    git(repo, { "add", "." });
    git(repo, { "commit", "-q", "-m", "first" });
    // After the commit one tracked file differs and one untracked file exists, which makes the
    // count of 2 expected below; src/b.txt stays as committed.
    write(repo / "a.txt", "changed\n");
    write(repo / "new.txt", "new\n");

    GitWindow f(dir.path(), repo, repo / "src");
    ASSERT_TRUE(f.wait_for([&] { return active_git_status(f.o()).has_value(); }));
    auto item = *active_git_status(f.o());
    EXPECT_EQ(item.root, repo.string());
    EXPECT_EQ(item.branch, "main");
    EXPECT_EQ(item.changed, 2u);
    EXPECT_EQ(f.o().git.status.folders(), (std::vector<fs::path> { repo, repo / "src" }));
    // The right pane shows a subfolder of the left pane's repository, so both folders must lead to
    // the same snapshot.
    EXPECT_EQ(f.o().git.status.snapshot(repo), f.o().git.status.snapshot(repo / "src")) << "one read for both";

    // The panel rows carry their marks: the changed file "M", the new one "U", none for the rest.
    auto badge = [&](const std::string& name) -> std::string {
        // Badge ids hold the view id and the entry's position, for example "git-badge-0-7-2" for
        // the third entry of view 7, so the position is looked up by name on each call. "no entry"
        // tells a file the listing lacks from one that is listed without a mark.
        app::panels::FolderView* view = f.o().pane_folder_view(0);
        for (std::size_t i = 0; view && i < view->entries->size(); ++i) {
            if ((*view->entries)[i].name == name) {
                std::string id = fmt::format("git-badge-0-{}-{}", view->view_id, i);
                return f.window->try_find(id) ? f.window->text_in(id) : "none";
            }
        }
        return "no entry";
    };
    f.window->draw();
    EXPECT_TRUE(f.wait_for([&] { return badge("a.txt") == "M"; })) << badge("a.txt");
    EXPECT_EQ(badge("new.txt"), "U");
    EXPECT_EQ(badge("src"), "none");

    // The third change, after a.txt and new.txt. The refresh is requested right after the write,
    // and the count must then go from 2 to 3.
    write(repo / "third.txt", "more\n");
    (void)f.handle->update(f.cx.app(), [&](gui::Window&, gui::App& app) {
        auto root = f.handle->root<ui_base::root::Root>(app);
        root->read(app).view().downcast<Ostrel>()->update(
            app, [&](Ostrel& self, gui::Context<Ostrel>& c) { refresh_git_now(self, c); });
    });
    EXPECT_TRUE(f.wait_for([&] { return active_git_status(f.o())->changed == 3; }));
}

TEST(WindowGit, TheActiveWindowFetchesTrustedRepositoriesWhenAutomaticFetchIsOn)
{
    base::testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    fs::path remote = root / "remote.git";
    // The bare remote is filled from "pusher". "repo" is cloned between the two pushes, so its
    // origin/main stays at the first commit until something fetches.
    git(root, { "init", "-q", "--bare", "-b", "main", remote.string() });
    git(root, { "clone", "-q", remote.string(), (root / "pusher").string() });
    write(root / "pusher/a.txt", "one\n");
    git(root / "pusher", { "add", "." });
    git(root / "pusher", { "commit", "-q", "-m", "one" });
    git(root / "pusher", { "push", "-q", "origin", "main" });
    git(root, { "clone", "-q", remote.string(), (root / "repo").string() });
    write(root / "pusher/a.txt", "two\n");
    git(root / "pusher", { "commit", "-q", "-am", "two" });
    git(root / "pusher", { "push", "-q", "origin", "main" });
    // The hash of the second commit, which "repo" does not have yet. Its origin/main can become
    // equal to this only through a fetch by the window, as the test runs none itself.
    std::string pushed = rev_parse(root / "pusher", "HEAD");

    GitWindow f(root, root / "repo", root);
    f.window->simulate_activation(true);
    ASSERT_TRUE(f.wait_for([&] { return active_git_status(f.o()).has_value(); }));
    // Off until it is switched on, and never outside the trusted folders.
    f.wait_for([] { return false; }); // thirteen seconds of the window's clock
    // The wait above has a condition that never holds, so it uses its full time. Without that,
    // this check could pass merely because a fetch had not come round yet.
    EXPECT_NE(rev_parse(root / "repo", "origin/main"), pushed);
    f.o().settings.settings.vscode.configuration["git.autofetch"] = true;
    f.o().settings.settings.trusted_folders.push_back(root);
    EXPECT_TRUE(f.wait_for([&] { return rev_parse(root / "repo", "origin/main") == pushed; }));
    // The local main is still at "one" while origin/main has moved to "two", so the branch is one
    // commit behind. The fetch alone does not show this; the status must be read after it.
    EXPECT_TRUE(f.wait_for([&] { return active_git_status(f.o())->behind == 1u; })) << "the counts are read again";
}

// The Source Control tab brings its own toolbar strip, and its buttons act on the tab's repository.
TEST(WindowGit, TheSourceControlTabsToolbarStripStagesAllChanges)
{
    base::testing::TempDir dir;
    fs::path repo = first_commit(dir);
    write(repo / "a.txt", "changed\n");
    write(repo / "new.txt", "new\n");

    GitWindow f(dir.path(), repo, repo);
    f.open_source_control();
    // Draws first so that the packed row reflects the current state, then collects the ids of the
    // "git-" buttons in row order. Other toolbar items are left out, and an unpacked toolbar gives
    // an empty list.
    auto strip = [&] {
        std::vector<std::string> ids;
        f.window->draw();
        if (f.o().toolbar.packed)
            for (const auto& item : f.o().toolbar.packed->row)
                if (item.kind == app::chrome::PlacedItem::Kind::Button && item.action.id.starts_with("git-"))
                    ids.push_back(item.action.id);
        return ids;
    };
    const std::vector<std::string> expected { "git-refresh", "git-stage-all", "git-commit", "git-repository", "git-history" };
    ASSERT_TRUE(f.wait_for([&] { return strip() == expected; })) << fmt::format("{}", fmt::join(strip(), " "));
    // The button can be in the row before it is enabled, so this waits separately; a click on a
    // disabled button would stage nothing. The row may be read without a check here because the
    // assertion above has already found it packed.
    ASSERT_TRUE(f.wait_for([&] {
        for (const auto& item : f.o().toolbar.packed->row)
            if (item.action.id == "git-stage-all")
                return item.action.enabled;
        return false;
    }));
    // The element on screen is named by the item's index and not by its action id, so the id has
    // to be translated before the click. The wait above guarantees a match.
    std::size_t index = 0;
    for (const auto& item : f.o().toolbar.packed->row)
        if (item.action.id == "git-stage-all")
            index = item.index;
    auto bounds = f.window->find(fmt::format("toolbar-action:{}", index)).bounds;
    f.window->simulate_click(bounds.center());
    // Asks git itself what the index holds rather than trusting the window's status. The names
    // come sorted, one per line, and new.txt appears only if untracked files are staged too.
    auto staged = [&] {
        base::testing::ProcessOptions options;
        options.cwd = repo;
        return base::testing::run_process("/usr/bin/git", { "diff", "--cached", "--name-only" }, options).out;
    };
    EXPECT_TRUE(f.wait_for([&] { return staged() == "a.txt\nnew.txt\n"; })) << staged();
}

// The one-time question about automatic fetch waits while the repository's workspace
// settings choose for it, and comes once they no longer do.
TEST(WindowGit, TheAutoFetchQuestionIsNotAskedWhereTheWorkspaceSettingsChoose)
{
    base::testing::TempDir dir;
    fs::path root = fs::canonical(dir.path());
    fs::path remote = root / "remote.git";
    git(root, { "init", "-q", "--bare", "-b", "main", remote.string() });
    git(root, { "clone", "-q", remote.string(), (root / "repo").string() });
    fs::create_directories(root / "repo/.vscode");
    // The comment inside the JSON is deliberate input: the setting must be recognised in a file
    // with comments. The value false counts as a choice just as true would, so it also holds the
    // question back.
    write(root / "repo/.vscode/settings.json", "{ // chosen here\n  \"git.autofetch\": false\n}\n");

    GitWindow f(root, root / "repo", root / "repo");
    // Set before the first check and left alone, so the workspace settings file is the one thing
    // that differs between the two checks of the question.
    f.o().settings.settings.trusted_folders.push_back(root);
    f.window->simulate_activation(true);
    auto asked = [&] {
        // The modal's state is optional and holds one of several dialog types; another dialog, or
        // a pick with another purpose, does not count as the question.
        const auto& state = f.o().modal.surface.state;
        const auto* pick = state ? std::get_if<app::dialogs::OptionPickModal>(&*state) : nullptr;
        return pick && pick->purpose == "git-auto-fetch";
    };
    ASSERT_TRUE(f.wait_for([&] { return active_git_status(f.o()).has_value(); }));
    // Lets the whole 13.2 s of window time pass, so that the question has had its chance to appear
    // before its absence is checked.
    f.wait_for([] { return false; });
    EXPECT_FALSE(asked());
    // Nothing else is pressed or refreshed after this, so the window has to notice by itself that
    // the file is gone.
    fs::remove(root / "repo/.vscode/settings.json");
    EXPECT_TRUE(f.wait_for(asked));
}

// A change row shows the file name before its folder; its tooltip is the whole path.
TEST(WindowGit, AChangeRowsTooltipIsItsWholePath)
{
    base::testing::TempDir dir;
    fs::path repo = fs::canonical(dir.path()) / "repo";
    fs::create_directories(repo / "docs/guide");
    git(repo, { "init", "-q", "-b", "main" });
    // The whole docs folder is untracked, which git's short status would by default fold into
    // "docs/". The row expected below names the file itself.
    write(repo / "docs/guide/intro.md", "new\n");

    GitWindow f(dir.path(), repo, repo);
    f.open_source_control();
    // Compares the full text of each element, so the row's "intro.md   docs/guide" does not match
    // the joined path.
    auto painted = [&](const std::string& text) {
        f.window->draw();
        for (const auto& element : f.window->elements())
            if (element.text == text)
                return true;
        return false;
    };
    ASSERT_TRUE(f.wait_for([&] { return f.window->try_find("git-file:1") != nullptr; }));
    EXPECT_EQ(f.window->text_in("git-file:1"), "intro.md   docs/guide");
    // Checked before the mouse moves, so that the path found afterwards can only come from
    // hovering.
    EXPECT_FALSE(painted("docs/guide/intro.md"));
    f.window->simulate_mouse_move(f.window->find("git-file:1").bounds.center());
    EXPECT_TRUE(f.wait_for([&] { return painted("docs/guide/intro.md"); }));
}

} // namespace

namespace {

// In a comparison tab Tab moves to the other panel as it does everywhere else, and text typed
// into its From field stays in the field instead of running the tab's one-letter commands.
TEST(WindowGit, TheComparisonTabsTabSwitchesPanelsAndItsFieldsTakeTypedLetters)
{
    base::testing::TempDir dir;
    fs::path repo = first_commit(dir);
    write(repo / "a.txt", "two\n");
    git(repo, { "commit", "-q", "-am", "second" });

    GitWindow f(dir.path(), repo, repo);
    f.open_source_control();
    // Taken before the comparison opens, while the Source Control tab is still the active one. The
    // comparison is opened from this tab's id and lands in the other pane.
    const std::size_t source_pane = f.o().panes.layout.active_pane;
    const std::uint64_t source_tab = f.o().panes.panes[source_pane].active_tab()->id;
    (void)f.handle->update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
        auto root = f.handle->root<ui_base::root::Root>(app);
        root->read(app).view().downcast<Ostrel>()->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            open_git_comparison(self, source_tab, app::git::RevisionTarget { "", "HEAD" }, w, c);
            // With two panes, 1 - source_pane is the other one: 0 gives 1 and 1 gives 0. The
            // keystrokes below go to the active pane, so the comparison has to be brought forward
            // first.
            self.activate_pane(1 - source_pane, c);
        });
    });
    const std::size_t diff_pane = 1 - source_pane;
    // Looks the tab up again on each call instead of keeping a pointer across updates, and gives
    // null while the pane shows some other tab.
    auto comparison = [&]() -> GitComparisonTab* {
        const state::PaneTab* tab = f.o().panes.panes[diff_pane].active_tab();
        return tab ? find_git_comparison_tab(f.o(), tab->id) : nullptr;
    };
    // Leaving the first alternative means only that the request has ended. The next assertion
    // tells a finished comparison from the other outcomes.
    ASSERT_TRUE(f.wait_for([&] { return comparison() && comparison()->result.index() != 0; }));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<const app::git::Comparison>>(comparison()->result));

    // F goes to its From field, where letters are text, "c" included; Escape gives the keys back.
    f.window->simulate_keystrokes("f");
    f.cx.run_until_parked();
    ASSERT_TRUE(f.window->window().input().is_focused(comparison()->base_input.read(f.cx.app()).focus_handle()));
    // The keys are separated by spaces, so this is five presses and the field receives "mainc".
    // The last letter is the one that would run Compare if the tab took it as a command.
    f.window->simulate_keystrokes("m a i n c");
    f.cx.run_until_parked();
    EXPECT_EQ(comparison()->base_input.read(f.cx.app()).value(), "mainc");
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const app::git::Comparison>>(comparison()->result))
        << "no letter ran Compare";
    // Typing changes the input field alone; the target that the comparison was made for stays as
    // it was opened.
    EXPECT_EQ(std::get<app::git::RevisionTarget>(comparison()->inputs.target).base, "");
    f.window->simulate_keystrokes("escape");
    f.cx.run_until_parked();

    // Tab then moves to the other panel, not into the field.
    f.window->simulate_keystrokes("tab");
    f.cx.run_until_parked();
    EXPECT_EQ(f.o().panes.layout.active_pane, source_pane) << "Tab switches to the other panel";
    EXPECT_FALSE(f.window->window().input().is_focused(comparison()->base_input.read(f.cx.app()).focus_handle()));
}

} // namespace

// A comparison's title beside its From and To fields ends in an ellipsis inside the pane
// rather than running past its edge.
TEST(WindowGit, TheComparisonTitleFitsThePane)
{
    base::testing::TempDir dir;
    fs::path repo = first_commit(dir);
    write(repo / "a.txt", "two\n");

    GitWindow f(dir.path(), repo, repo);
    f.open_source_control();
    const std::size_t pane = f.o().panes.layout.active_pane;
    const std::uint64_t source_tab = f.o().panes.panes[pane].active_tab()->id;
    (void)f.handle->update(f.cx.app(), [&](gui::Window& w, gui::App& app) {
        auto root = f.handle->root<ui_base::root::Root>(app);
        root->read(app).view().downcast<Ostrel>()->update(app, [&](Ostrel& self, gui::Context<Ostrel>& c) {
            open_git_comparison(self, source_tab, app::git::SavedChanges { "a.txt" }, w, c);
        });
    });
    std::size_t diff_pane = 0;
    // Searches both panes, so the test does not assume where the comparison opens. It also sets
    // `diff_pane` as a side effect, so it must have found the tab before that value is used for
    // the pane's bounds.
    auto comparison = [&]() -> GitComparisonTab* {
        for (std::size_t p = 0; p < 2; ++p)
            if (const state::PaneTab* tab = f.o().panes.panes[p].active_tab())
                if (auto* found = find_git_comparison_tab(f.o(), tab->id)) {
                    diff_pane = p;
                    return found;
                }
        return nullptr;
    };
    ASSERT_TRUE(f.wait_for([&] { return comparison() && comparison()->result.index() != 0; }));
    f.window->draw();
    std::string title = f.window->text_in("comparison-title");
    ASSERT_FALSE(title.empty());
    EXPECT_TRUE(title.starts_with("Index")) << title;
    // The ellipsis proves that the title was really cut at this window size; a title that fits
    // would make the edge checks below say nothing about shortening.
    EXPECT_TRUE(title.ends_with("\u2026")) << "the whole title does not fit here: " << title;
    auto header = f.window->find("comparison-header").bounds;
    auto body = f.window->find("pane-content:" + std::to_string(diff_pane)).bounds;
    gui::Bounds<gui::Pixels> shown {};
    // The title's text is a nested element, found by the end of its global id. Its own bounds are
    // checked as well as the header's, because text can run past the box that holds it.
    for (const auto& e : f.window->elements())
        if (e.kind == "text" && e.global_id.ends_with("/comparison-title"))
            shown = e.bounds;
    // Compares right edges, origin plus width, with half a pixel allowed for rounding: in a pane
    // that starts at 600 and is 600 wide, the header may end at 1200.5 at most.
    EXPECT_LE(header.origin.x.value + header.size.width.value, body.origin.x.value + body.size.width.value + 0.5f);
    EXPECT_LE(shown.origin.x.value + shown.size.width.value, body.origin.x.value + body.size.width.value + 0.5f);
}
