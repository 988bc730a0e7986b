// What the file commands collect and ask, Jump To matches and menu keys, and resource
// context-menu targets.
#include <gtest/gtest.h>

#include <memory>

#include "app/commands/file_commands.hpp"
#include "app/commands/resource_menus.hpp"

namespace {

using namespace app::commands;
using app::panels::FolderEntry;
using app::panels::FolderView;
using app::panels::PanelLocation;

// The size is the length of the name, which gives each entry a size that can be worked out from
// the test alone.
FolderEntry file(const std::string& folder, const std::string& name, bool directory = false)
{
    FolderEntry entry { name, PanelLocation::local(folder + "/" + name) };
    entry.directory = directory;
    entry.size = name.size();
    return entry;
}

// Rows 0 to 3 are "..", a.txt, b.txt and "c d.txt". The view id 7 and generation 3 are what the
// context-menu targets below have to match.
FolderView docs()
{
    FolderEntry parent { "..", PanelLocation::local("/home/u") };
    parent.parent = true;
    FolderView view { PanelLocation::local("/home/u/docs") };
    view.entries = std::make_shared<const std::vector<FolderEntry>>(std::vector<FolderEntry> {
        parent, file("/home/u/docs", "a.txt"), file("/home/u/docs", "b.txt"), file("/home/u/docs", "c d.txt") });
    view.view_id = 7;
    view.generation = 3;
    return view;
}

TEST(FileCommands, CollectMarkedOrCurrentAndAskAboutThem)
{
    FolderView view = docs();
    EXPECT_TRUE(collect_entries(view, WhichEntries::MarkedOrCurrent).empty()); // the cursor is on ".."
    view.cursor = 2;
    ASSERT_EQ(collect_entries(view, WhichEntries::MarkedOrCurrent).size(), 1u);
    // Marks take precedence over the cursor, which is still on b.txt: the two marked files are
    // returned and b.txt is not. CurrentOnly ignores the marks and returns b.txt.
    view.marked = { "c d.txt", "a.txt" };
    auto marked = collect_entries(view, WhichEntries::MarkedOrCurrent);
    ASSERT_EQ(marked.size(), 2u);
    EXPECT_EQ(marked[0].name, "a.txt"); // row order
    EXPECT_EQ(collect_entries(view, WhichEntries::CurrentOnly).front().name, "b.txt");

    view.marked = { "a.txt", "b.txt", "c d.txt" };
    auto three = collect_entries(view, WhichEntries::MarkedOrCurrent);
    // The last argument asks for permanent deletion. False gives the Trash wording for local
    // files. Several entries are counted together with their folder, while a single one is named
    // by its full path.
    auto trash = deletion_prompt(three, "/home/u/docs", DeletionPlace::Local, false);
    EXPECT_EQ(trash.title, "Move to Trash");
    EXPECT_EQ(trash.message, "3 item(s) from /home/u/docs");
    EXPECT_EQ(deletion_prompt({ three[0] }, "/home/u/docs", DeletionPlace::Local, false).message,
        "Move /home/u/docs/a.txt to the Trash?");
    auto one = deletion_prompt({ three[0] }, "/home/u/docs", DeletionPlace::Local, true);
    EXPECT_EQ(one.message,
              "Permanently delete /home/u/docs/a.txt? This bypasses the Trash. Selected folders and their contents will be removed.");
    // Archives and servers have no Trash wording: false still announces a permanent removal here,
    // and a single archive entry below gets the same sentence with true.
    EXPECT_EQ(deletion_prompt(three, "z.zip!/", DeletionPlace::Archive, false).message,
              "3 item(s) from z.zip!/\nSelected entries will be permanently removed from the archive.");
    EXPECT_EQ(deletion_prompt(three, "sftp://h/", DeletionPlace::RemoteConnection, false).title, "Delete Remote Entries");
    // One entry in an archive or on a server is named, as the local questions name it.
    const std::string one_name = three[0].location.to_display_string();
    EXPECT_EQ(deletion_prompt({ three[0] }, "ftp://Work", DeletionPlace::RemoteConnection, false).message,
              one_name + "\nSelected entries and their contents will be deleted from the server.");
    EXPECT_EQ(deletion_prompt({ three[0] }, "z.zip!/", DeletionPlace::Archive, true).message,
              one_name + "\nSelected entries will be permanently removed from the archive.");
    EXPECT_EQ(deletion_prompt(three, "ftp://Work", DeletionPlace::RemoteConnection, false).message,
              "3 item(s) from ftp://Work\nSelected entries and their contents will be deleted from the server.");
}

TEST(FileCommands, ArchiveNamesPathsSummariesAndInspectorRows)
{
    FolderView view = docs();
    auto entries = std::vector<FolderEntry> { file("/d", "a"), file("/d", "b") };
    // With several entries the suggested name is that of the folder; a single entry lends its own
    // name, as "photos" does next.
    EXPECT_EQ(archive_base_name(entries, "docs"), "docs");
    EXPECT_EQ(archive_base_name({ file("/d", "photos", true) }, "docs"), "photos");
    // An empty name, the two dot names and names with either kind of slash cannot serve as a file
    // name, so "Archive" replaces them.
    for (const char* bad : { "", ".", "..", "a/b", "a\\b" })
        EXPECT_EQ(archive_base_name(entries, bad), "Archive") << bad;
    // Paths are joined by line breaks with none after the last. The status has its own wording for
    // a single path, and an empty list gives no result, so there is nothing to put on the
    // clipboard.
    auto two = copy_paths({ "/d/a", "/d/b" });
    ASSERT_TRUE(two);
    EXPECT_EQ(two->clipboard, "/d/a\n/d/b");
    EXPECT_EQ(two->status, "2 paths copied");
    EXPECT_EQ(copy_paths({ "/d/a" })->status, "Path copied");
    EXPECT_FALSE(copy_paths({}));
    EXPECT_EQ(selection_summary(2, "/d"), "2 item(s) selected in /d");
    // A line break inside a name becomes a space so that the row stays on one line. The size still
    // counts it: 4 + 1 + 5 = 10.
    auto rows = inspector_rows({ file("/d", "line\nbreak"), file("/d", "sub", true) });
    EXPECT_EQ(rows[0].name, "line break");
    EXPECT_EQ(rows[0].kind, "File");
    EXPECT_EQ(rows[0].size, "10");
    EXPECT_EQ(rows[1].kind, "Folder");
}

TEST(FileCommands, OneFolderSizeJobAtATime)
{
    std::optional<FolderSizeJob> slot;
    auto a = PanelLocation::local("/a"), b = PanelLocation::local("/b");
    EXPECT_EQ(start_folder_size(slot, a, 1), SizeJobStart::Started);
    // Kept before the slot is reused, so that the first job's cancel flag can still be read after
    // the slot holds another job.
    auto first = slot->cancel;
    // Asking again for the same folder leaves the running job in place, so the id stays 1 and the
    // new id 2 is not used.
    EXPECT_EQ(start_folder_size(slot, a, 2), SizeJobStart::AlreadyRunning);
    EXPECT_EQ(slot->job_id, 1u);
    // Another folder takes over the slot. The old job is told to stop through its own flag, and
    // the new job must have a separate flag, or it would be cancelled from the start.
    EXPECT_EQ(start_folder_size(slot, b, 3), SizeJobStart::Replaced);
    EXPECT_TRUE(first->load());
    EXPECT_FALSE(slot->cancel->load());
}

TEST(ResourceMenus, TargetsResolveToLocalPathsOfTheSameLoad)
{
    auto list = app::panels::LocationList::single(PanelLocation::local("/home/u/docs"), 1, 7);
    list.columns[0] = docs();
    list.columns[0].marked = { "a.txt", "c d.txt", "b.txt" };
    // A target consists of view id, generation and row. Row 1 is a.txt, which is marked, so the
    // selection covers all three marked files while the menu's own URI remains that of the clicked
    // row.
    auto marked = resolve_explorer_target(list, { 7, 3, 1 });
    ASSERT_TRUE(marked);
    EXPECT_EQ(marked->selection.size(), 3u);
    auto args = menu_arguments(*marked).value();
    EXPECT_EQ(args["$ostrelMenuUri"], "file:///home/u/docs/a.txt");
    // The URI form encodes the space in the name as %20.
    EXPECT_EQ(args["selection"][2], "file:///home/u/docs/c%20d.txt");
    list.columns[0].marked = {};
    EXPECT_EQ(resolve_explorer_target(list, { 7, 3, 2 })->selection.size(), 1u);
    EXPECT_FALSE(resolve_explorer_target(list, { 7, 3, 0 })); // the parent entry
    // After a reload the same row number may stand for a different entry, so a target with another
    // generation is refused instead of being resolved by row. A different view id is refused
    // likewise.
    EXPECT_FALSE(resolve_explorer_target(list, { 7, 4, 1 })); // reloaded since
    EXPECT_FALSE(resolve_explorer_target(list, { 8, 3, 1 }));
    // The editor target resolves only when its number equals the first argument: 5 matches, 6
    // below does not. An editor has no list of selected files, so its "selection" argument is
    // null.
    auto editor = resolve_editor_target(5, std::filesystem::path("/w/a.ts"), { 5 });
    ASSERT_TRUE(editor);
    EXPECT_TRUE(menu_arguments(*editor).value()["selection"].is_null());
    EXPECT_FALSE(resolve_editor_target(6, std::filesystem::path("/w/a.ts"), { 5 }));
    // A relative path yields no file URI.
    EXPECT_FALSE(file_uri("relative/a"));
}

} // namespace
