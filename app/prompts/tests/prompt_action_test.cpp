/*
 * Runs prompt actions against a real profile in a temporary folder and compares the outcome or the
 * exact refusal message. The `Profile` fixture wires the database, the settings file and the home
 * and pane folders into a `PromptContext`; each test then sets only the callbacks and flags it
 * needs. `message_of` reduces a result to one string, so accepted and refused calls can be
 * compared alike. Process tests signal a real child, and file tests read back what is on disk.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "app/prompts/prompt_action.hpp"
#include "app/prompts/process_stop.hpp"
#include "app/settings/settings_json.hpp"
#include "app/state/collection_store.hpp"
#include "app/state/state_db.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::prompts;
using app::panels::PanelLocation;
namespace fs = std::filesystem;

namespace {

// A profile folder with its real state database and settings file.
struct Profile {
    // Declared first because the state is opened from a path inside it. Members are destroyed in
    // reverse order, so the database goes before its folder does.
    base::testing::TempDir dir;
    app::state::ProfileState state;
    app::settings::ProfileSettings settings;
    PromptContext context;

    Profile()
        : state(app::state::open_profile_state(dir / "settings.json", app::state::LogChannel {}))
    {
        settings.path = dir / "settings.json";
        // The context points into this object's own members, so a `Profile` has to stay where it
        // was built.
        context.db = &state.db.db();
        context.profile = &settings;
        // Home and pane folder are the same here, so tests that must tell them apart use a
        // subfolder as the location.
        context.home = dir.path();
        context.pane_folder = dir.path();
    }
};

// "(accepted)" stands for success, so an unexpected acceptance shows up as a readable mismatch.
std::string message_of(const base::Result<PromptOutcome>& result)
{
    return result ? std::string("(accepted)") : result.error().message();
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(PromptAction, KindsDecideInputPlaceholderLabelAndOutsideClick)
{
    struct Row {
        PromptKind kind;
        std::uint8_t flag;
        bool input;
        bool outside_closes;
        const char* placeholder;
        const char* label;
    };
    using K = PromptKind;
    // Kinds whose label depends on the flag appear once per value. Transfer takes text but has no
    // placeholder, and its label comes from the operation kind in the flag.
    const Row rows[] = {
        { K::SaveCollection, 0, true, true, "Collection name", "OK" },
        { K::ForgetCollection, 0, true, false, "Collection name", "OK" },
        { K::StopProcess, 0, false, false, "", "Terminate" },
        { K::StopProcess, 1, false, false, "", "Force Terminate" },
        { K::SaveAs, 0, true, true, "Filename", "OK" },
        { K::RenameSymbol, 0, true, true, "New name", "OK" },
        { K::LoadIconTheme, 0, true, true, "Theme path", "OK" },
        { K::LoadColorTheme, 0, true, true, "Theme path", "OK" },
        { K::ArchivePasswordCache, 0, true, true, "Minutes", "OK" },
        { K::GoToFolder, 0, true, true, "Location", "OK" },
        { K::NewFolder, 0, true, true, "Folder name", "OK" },
        { K::RenameListEntry, 0, true, true, "New name", "OK" },
        { K::OpenOrCreateFile, 0, true, true, "Filename", "OK" },
        { K::Transfer, static_cast<std::uint8_t>(core::OperationKind::Move), true, true, "", "Move" },
        { K::Transfer, static_cast<std::uint8_t>(core::OperationKind::ExtractArchive), true, true, "", "Extract Archive" },
        { K::Delete, 0, false, false, "", "Move to Trash" },
        { K::Delete, 1, false, false, "", "Delete Permanently" },
        { K::DeleteArchiveEntries, 0, false, false, "", "Delete Entries" },
        { K::DeleteRemoteEntries, 0, false, false, "", "Delete Entries" },
        { K::DiscardTab, 0, false, false, "", "Discard Changes" },
        { K::DiscardOtherTabs, 0, false, false, "", "Discard Changes" },
        { K::Quit, 0, false, false, "", "Quit Ostrel" },
        { K::CloseWindow, 0, false, false, "", "Close Without Saving" },
        { K::RunOrOpen, 1, false, false, "", "Open Anyway" },
    };
    for (const auto& row : rows) {
        auto action = PromptAction::of(row.kind, {}, row.flag);
        // Adds the kind's number to a failure, since the assertions below are the same for each
        // row.
        SCOPED_TRACE(static_cast<int>(row.kind));
        EXPECT_EQ(prompt_has_input(row.kind), row.input);
        EXPECT_EQ(prompt_closes_on_outside_click(row.kind), row.outside_closes);
        EXPECT_EQ(prompt_placeholder(row.kind), row.placeholder);
        EXPECT_EQ(prompt_confirm_label(action), row.label);
    }
    // The rename flag decides the label alone, whatever operation the action carries.
    EXPECT_EQ(prompt_confirm_label(PromptAction::of(PromptKind::Transfer, {}, 3), true), "Rename/Move");
}

TEST(PromptAction, RefusalsComeInTheFixedOrderWithTheirMessages)
{
    Profile profile;
    fs::create_directories(profile.dir / "docs");
    auto file = profile.dir.write("docs/a.txt", "a");
    auto other = profile.dir.write("docs/b.txt", "b");
    // Editor 1 has no language server and editor 2 has one, so one list serves both the
    // disconnected and the changed-document rows.
    profile.context.editors = { { 1, file, false }, { 2, other, true } };
    profile.context.sync_document = [](std::uint64_t) { return std::pair<std::string, std::int32_t> { "file:///b", 8 }; };

    auto folder = PanelLocation::local(profile.dir / "docs");
    // The archive file is never written: the member path rules look at the text alone and refuse
    // before anything would be opened.
    auto zip = PanelLocation::archive(
        app::panels::make_archive_source(PanelLocation::local(profile.dir / "a.zip"),
                                         *app::panels::archive_backend_by_id("ostrel.zip")),
        "");
    auto remote = PanelLocation::provider(app::locations::ProviderPath { "memfs", { "root" } });
    using K = PromptKind;
    struct Row {
        PromptAction action;
        const char* text;
        const char* message;
    };
    // Each row gets past the earlier checks of its kind and fails at the one named. For
    // `SymbolRef` 2 the identity matches and only version 7 differs from the 8 that the callback
    // reports. "nowhere/x.txt" fails on its missing parent folder, so that message is the system's
    // own.
    const Row rows[] = {
        { PromptAction::of(K::SaveCollection), "name", "Open a temporary panel first" },
        { PromptAction::of(K::SaveAs, EditorRef { 1 }), "   ", "Enter a destination filename" },
        { PromptAction::of(K::SaveAs, EditorRef { 9 }), "x.txt", "The editor was closed" },
        { PromptAction::of(K::SaveAs, EditorRef { 1 }), "b.txt", "The destination is already open in this window" },
        { PromptAction::of(K::SaveAs, EditorRef { 1 }), "nowhere/x.txt", "No such file or directory" },
        { PromptAction::of(K::RenameSymbol, SymbolRef { 2, "file:///b", 8 }), " ", "Enter a symbol name" },
        { PromptAction::of(K::RenameSymbol, SymbolRef { 9, "file:///b", 8 }), "n", "Editor closed" },
        { PromptAction::of(K::RenameSymbol, SymbolRef { 1, "file:///a", 1 }), "n", "Language server disconnected" },
        { PromptAction::of(K::RenameSymbol, SymbolRef { 2, "file:///b", 7 }), "n", "Document changed. Start Rename Symbol again." },
        { PromptAction::of(K::LoadColorTheme), "  ", "Enter a theme file or extension folder" },
        { PromptAction::of(K::ArchivePasswordCache), "-1", "Enter a whole number of minutes, or 0" },
        { PromptAction::of(K::ArchivePasswordCache), "5 min", "Enter a whole number of minutes, or 0" },
        { PromptAction::of(K::ArchivePasswordCache), "99999999999999999999999", "Enter a whole number of minutes, or 0" },
        { PromptAction::of(K::NewFolder, LocationRef { folder }), " ", "Enter a file or folder path" },
        { PromptAction::of(K::OpenOrCreateFile, LocationRef { zip }), "a/../b", "Invalid archive path: a/../b" },
        { PromptAction::of(K::OpenOrCreateFile, LocationRef { zip }), "x:y", "Invalid archive path: x:y" },
        { PromptAction::of(K::NewFolder, LocationRef { remote }), "../up", "Enter a relative path inside this folder" },
        { PromptAction::of(K::NewFolder, LocationRef { remote }), "/abs", "Enter a relative path inside this folder" },
        { PromptAction::of(K::RenameListEntry, PathRef { file }), "", "Enter one valid file name" },
        { PromptAction::of(K::RenameListEntry, PathRef { file }), "..", "Enter one valid file name" },
        { PromptAction::of(K::RenameListEntry, PathRef { file }), "a/b", "Enter one valid file name" },
        { PromptAction::of(K::RenameListEntry, PathRef { file }), "a\\b", "Enter one valid file name" },
    };
    for (const auto& row : rows)
        EXPECT_EQ(message_of(run_prompt_action(row.action, row.text, profile.context)), row.message) << row.text;
}

TEST(PromptAction, EveryJobStarterWaitsForTheRunningOperation)
{
    Profile profile;
    profile.context.operation_running = true;
    auto folder = PanelLocation::local(profile.dir.path());
    using K = PromptKind;
    // Delete appears with both flags, for trash and for permanent deletion. The text "name" used
    // below is a valid name for the kinds that read it, so only the running operation can cause
    // the refusal.
    const PromptAction starters[] = {
        PromptAction::of(K::NewFolder, LocationRef { folder }),
        PromptAction::of(K::OpenOrCreateFile, LocationRef { folder }),
        PromptAction::of(K::RenameListEntry, PathRef { profile.dir / "x" }),
        PromptAction::of(K::Delete, LocationList { { folder } }),
        PromptAction::of(K::Delete, LocationList { { folder } }, 1),
        PromptAction::of(K::DeleteArchiveEntries, LocationList {}),
        PromptAction::of(K::DeleteRemoteEntries, LocationList {}),
    };
    for (const auto& action : starters)
        EXPECT_EQ(message_of(run_prompt_action(action, "name", profile.context)), wait_for_operation)
            << static_cast<int>(action.kind);

    // Closing the window during a copy succeeds and asks the window to cancel first.
    auto closed = run_prompt_action(PromptAction::of(K::CloseWindow), "", profile.context);
    // `std::get` throws on another alternative, and reading an error as a value is no better, so
    // success is asserted first.
    ASSERT_TRUE(closed);
    EXPECT_TRUE(std::get<CloseWindowNow>(*closed).cancel_running_first);
}

TEST(PromptAction, CollectionsAreSavedOnceAndForgottenByExactName)
{
    Profile profile;
    // An empty JSON array is enough: a callback being present is what marks the active tab as a
    // temporary panel.
    profile.context.temporary_entries_json = []() -> base::Result<std::string> { return std::string("[]"); };
    auto save = PromptAction::of(PromptKind::SaveCollection);

    auto saved = run_prompt_action(save, "  Photos ", profile.context);
    ASSERT_TRUE(saved) << saved.error().message();
    auto bound = std::get<BindTemporaryPanel>(*saved);
    EXPECT_EQ(bound.name, "Photos");
    // The name is trimmed before it is compared with the stored ones, so trailing spaces don't
    // make a second "Photos".
    EXPECT_EQ(message_of(run_prompt_action(save, "Photos  ", profile.context)), "A collection with that name already exists");
    // A tab inside the name isn't trimmed away; it makes the whole name invalid.
    EXPECT_EQ(message_of(run_prompt_action(save, "Pho\ttos", profile.context)), "Enter a collection name");

    auto forget = PromptAction::of(PromptKind::ForgetCollection, CollectionRef { bound.id, "Photos" });
    EXPECT_EQ(message_of(run_prompt_action(forget, "photos", profile.context)), "Enter the collection name to confirm");
    // The refused attempt must have left the row in place, which the returned message alone
    // wouldn't show.
    ASSERT_EQ(app::state::list_collections(*profile.context.db)->size(), 1u);
    auto forgotten = run_prompt_action(forget, " Photos ", profile.context);
    ASSERT_TRUE(forgotten);
    // The outcome carries the id given at saving, so the window can tell which panels to unbind.
    EXPECT_EQ(std::get<UnbindCollection>(*forgotten).id, bound.id);
    EXPECT_TRUE(app::state::list_collections(*profile.context.db)->empty());
}

// The refusals come first while the child is alive, then the real stop, then a try on the pid
// after the child is gone. This order matters, as one child serves all the steps.
TEST(PromptAction, StopProcessChecksTheProcessTableBeforeSignalling)
{
    Profile profile;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // Only the child gets here. `_exit` ends it without running the test program's cleanup if
    // `execl` fails.
    if (child == 0) {
        execl("/bin/sleep", "sleep", "30", nullptr);
        _exit(127);
    }
    auto pid = static_cast<std::uint32_t>(child);
    std::optional<std::uint64_t> started;
    // The start time is read in a loop of at most 100 tries, and the assertion below stops the
    // test if it never appears.
    for (int i = 0; i < 100 && !started; ++i)
        started = process_start_time(pid);
    ASSERT_TRUE(started);

    // Takes the pid first and the start time second, the reverse of the fields in `ProcessRef`.
    auto stop = [&](std::uint32_t which, std::uint64_t start, std::uint8_t force) {
        return message_of(run_prompt_action(PromptAction::of(PromptKind::StopProcess, ProcessRef { start, which }, force),
                                            "", profile.context));
    };
    // Pid 1, a start time of 0 and this program's own pid are refused by the same rule and share
    // one message. The context's `own_pid` stays 0, which means the running process.
    EXPECT_EQ(stop(1, 5, 0), "This process cannot be stopped from Ostrel");
    EXPECT_EQ(stop(pid, 0, 0), "This process cannot be stopped from Ostrel");
    EXPECT_EQ(stop(static_cast<std::uint32_t>(getpid()), *process_start_time(getpid()), 0),
              "This process cannot be stopped from Ostrel");
    // A reused id: the same pid with another start time.
    EXPECT_EQ(stop(pid, *started + 1, 0), "The process has changed. Refresh the list and try again.");
    EXPECT_EQ(stop(pid, *started, 0), "(accepted)");
    int status = 0;
    // Besides giving the status, this reaps the child. Until then it would remain in the process
    // table as a zombie, and the last check needs it gone.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    // Flag 0 has to arrive as the polite signal, not as `SIGKILL`.
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(stop(pid, *started, 1), "The process has already exited");
}

TEST(PromptAction, PasswordCacheMinutesAreWrittenToTheSettingsFile)
{
    Profile profile;
    auto action = PromptAction::of(PromptKind::ArchivePasswordCache);
    // Zero is a valid number of minutes, unlike empty text.
    ASSERT_TRUE(run_prompt_action(action, "0", profile.context));
    EXPECT_EQ(profile.settings.settings.archive_password_cache_minutes, 0u);
    // Looks in the file itself, because the value in memory could be right without having been
    // saved.
    EXPECT_NE(read_file(profile.settings.path).find("\"archive_password_cache_minutes\": 0"), std::string::npos)
        << read_file(profile.settings.path);

    // A settings file that does not read as settings is not replaced; memory stays too.
    std::ofstream(profile.settings.path) << "not json";
    // The stream above is a temporary, closed at the end of its statement, so the bad content is
    // on disk before this call.
    auto refused = run_prompt_action(action, "30", profile.context);
    EXPECT_FALSE(refused);
    // Still the 0 from the first accept: the 30 must not reach memory when the file can't be
    // updated.
    EXPECT_EQ(profile.settings.settings.archive_password_cache_minutes, 0u);
    EXPECT_EQ(read_file(profile.settings.path), "not json");
}

TEST(PromptAction, CreationTargetsFollowTheLocationKind)
{
    Profile profile;
    // This folder is never created. Targets are worked out from text, and making them is the
    // window's job.
    auto folder = PanelLocation::local(profile.dir / "here");
    profile.context.process_multiple_names = true;
    // Five names give four targets: the quotes keep "b,c" whole, the second "a" is dropped, "~/d"
    // starts at the home folder and "/abs" ignores the prompt's folder.
    auto created = run_prompt_action(PromptAction::of(PromptKind::NewFolder, LocationRef { folder }),
                                     "a, \"b,c\"; a; ~/d; /abs", profile.context);
    ASSERT_TRUE(created) << created.error().message();
    const auto& targets = std::get<CreateEntries>(*created).targets;
    std::vector<PanelLocation> expected = { PanelLocation::local(profile.dir / "here/a"),
                                            PanelLocation::local(profile.dir / "here/b,c"),
                                            PanelLocation::local(profile.dir / "d"), PanelLocation::local("/abs") };
    // Compares the order as well, so the targets must follow the typing.
    EXPECT_EQ(targets, expected);
    EXPECT_EQ(std::get<CreateEntries>(*created).kind, core::OperationKind::CreateFolder);

    // One unclosed quote refuses the whole text; the valid "a" before it isn't created by itself.
    EXPECT_EQ(message_of(run_prompt_action(PromptAction::of(PromptKind::NewFolder, LocationRef { folder }), "a, \"b",
                                           profile.context)),
              "Close the quoted destination path");
    // Without the switch a comma is part of the one name.
    profile.context.process_multiple_names = false;
    // The outer spaces are trimmed and the inner one stays. This kind takes its text as one name
    // whichever way the switch is set.
    auto one = run_prompt_action(PromptAction::of(PromptKind::OpenOrCreateFile, LocationRef { folder }), " x, y ",
                                 profile.context);
    ASSERT_TRUE(one);
    EXPECT_EQ(std::get<CreateEntries>(*one).targets, std::vector { PanelLocation::local(profile.dir / "here/x, y") });
}

TEST(PromptAction, SaveAsResolvesBesideTheDocument)
{
    Profile profile;
    // "sub" has to exist, because the parent "docs/sub/.." is resolved on disk and would fail
    // without it.
    fs::create_directories(profile.dir / "docs/sub");
    auto file = profile.dir.write("docs/a.txt", "a");
    profile.context.editors = { { 1, file, false } };
    auto action = PromptAction::of(PromptKind::SaveAs, EditorRef { 1 });
    // The document lies in "docs" while the pane folder is the one above, so the result shows
    // which of the two was used as the base.
    auto saved = run_prompt_action(action, " sub/../copy.txt ", profile.context);
    ASSERT_TRUE(saved) << saved.error().message();
    // The expected folder is made canonical too, since the temporary folder may itself be reached
    // through a symlink. The file isn't there yet, so its name is appended afterwards.
    EXPECT_EQ(std::get<SaveEditorTo>(*saved).path, fs::canonical(profile.dir / "docs") / "copy.txt");
    // A missing parent folder is refused, not created.
    EXPECT_FALSE(run_prompt_action(action, "missing/x.txt", profile.context));
}
