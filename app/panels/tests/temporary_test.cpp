// The Temporary Panel's references: held once, kinds from the disk for local paths only,
// the filter kept while adding, removal that touches nothing on disk, and the saved form.
#include <gtest/gtest.h>

#include <fstream>

#include "app/panels/temporary.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using namespace app::panels;
namespace fs = std::filesystem;

// Joins a row's first two cells, name and kind, with a colon, as in "a.txt:File". One expected
// list then checks order, name and kind together.
std::vector<std::string> names(const std::vector<ListingEntry>& rows)
{
    std::vector<std::string> out;
    for (const auto& r : rows)
        out.push_back(r.cells[0].text + ":" + r.cells[1].text);
    return out;
}

struct Files {
    base::testing::TempDir dir;
    PanelLocation at(const std::string& name) { return PanelLocation::local(dir.path() / name); }
    Files()
    {
        fs::create_directories(dir.path() / "docs");
        std::ofstream(dir.path() / "a.txt") << "a";
        std::ofstream(dir.path() / "b.txt") << "b";
    }
};

TEST(TemporaryPanel, ReferencesAreHeldOnceWithTheirKinds)
{
    Files f;
    ListingState panel = temporary_panel_header();
    EXPECT_EQ(panel.title, "Temporary Panel");
    EXPECT_EQ(panel.help_line, "temp://  ·  F5 adds references. Delete removes references only.");
    EXPECT_TRUE(panel.visible.empty());
    ProviderPath remote { "sftp", { "host", "nowhere.txt" } };
    // Five references go in and four rows come out, because the second a.txt is dropped. The
    // result is true as soon as something was added, even if part of the list was a duplicate.
    EXPECT_TRUE(add_references(panel, { { f.at("a.txt"), false }, { f.at("docs"), true }, { f.at("gone.txt"), false },
                                  { f.at("a.txt"), false }, { PanelLocation::provider(remote), false } }));
    // The same file again, spelled with a "." component, is the same reference.
    EXPECT_FALSE(add_references(panel, { { PanelLocation::local(f.dir.path() / "." / "a.txt"), false } }));
    // gone.txt was passed as a plain file, yet its row says Missing because the disk overrides the
    // flag. The sftp file gets its kind from the flag alone.
    EXPECT_EQ(names(panel.visible),
        (std::vector<std::string> { "a.txt:File", "docs:Folder", "gone.txt:Missing", "nowhere.txt:File" }));
    EXPECT_EQ(panel.visible[0].cells[2].text, (f.dir.path() / "a.txt").string());
    EXPECT_EQ(panel.visible[3].cells[2].text, "sftp://host/nowhere.txt");
}

TEST(TemporaryPanel, AddingUnderAFilterKeepsHiddenRowsAndRemovingTouchesNoFile)
{
    Files f;
    ListingState panel = temporary_panel_header();
    add_references(panel, { { f.at("a.txt"), false }, { f.at("docs"), true } });
    // The filter hides docs but does not remove it, which the next add depends on.
    listing_set_filter(panel, "txt");
    EXPECT_EQ(names(panel.visible), (std::vector<std::string> { "a.txt:File" }));
    // Duplicates are sought among hidden rows too. docs is out of sight here, and adding it again
    // must not create a second reference, so the total below is 3 and not 4.
    add_references(panel, { { f.at("b.txt"), false }, { f.at("docs"), true } });
    EXPECT_EQ(names(panel.visible), (std::vector<std::string> { "a.txt:File", "b.txt:File" }));
    EXPECT_EQ(temporary_references(panel).size(), 3u);

    // Marked visible rows are the selection; with none, the cursor row.
    panel.cursor = 1;
    // The cursor is an index into the visible rows. With docs filtered out, index 1 is b.txt.
    EXPECT_EQ(selected_references(panel).size(), 1u);
    EXPECT_EQ(selected_references(panel)[0].location, f.at("b.txt"));
    // Marks are keyed by location, not by row number, so a hidden entry can be marked as well. One
    // visible mark is enough to push the cursor row, b.txt, out of the selection.
    panel.marked.insert(LocationKey { f.at("a.txt") });
    panel.marked.insert(LocationKey { f.at("docs") }); // hidden by the filter: not selected
    auto selected = selected_references(panel);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].location, f.at("a.txt"));

    std::vector<PanelLocation> gone;
    for (const auto& r : selected)
        gone.push_back(r.location);
    EXPECT_TRUE(remove_references(panel, gone));
    // The result says whether a row went away, so repeating the same removal gives false.
    EXPECT_FALSE(remove_references(panel, gone));
    EXPECT_TRUE(fs::exists(f.dir.path() / "a.txt"));
    listing_set_filter(panel, "");
    // Clearing the filter brings docs back ahead of b.txt: rows added under a filter go after the
    // hidden ones, and the order of adding is kept.
    EXPECT_EQ(names(panel.visible), (std::vector<std::string> { "docs:Folder", "b.txt:File" }));
}

TEST(TemporaryPanel, SavedEntriesFollowPanelOrderAndComeBackWithoutWhatIsGone)
{
    Files f;
    ListingState panel = temporary_panel_header();
    EXPECT_TRUE(temporary_panel_entries(panel).empty());
    add_references(panel, { { f.at("docs"), true }, { f.at("a.txt"), false }, { f.at("gone.txt"), false } });
    listing_set_filter(panel, "docs");
    // The saved form is taken from the whole panel, not from the visible rows. The filter shows
    // docs alone, yet three entries come back, gone.txt included.
    auto entries = temporary_panel_entries(panel);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], std::make_pair(to_saved(f.at("docs")), true));
    EXPECT_EQ(entries[1], std::make_pair(to_saved(f.at("a.txt")), false));

    // Restoring looks at the disk again and leaves out what is not there, so three entries give
    // two rows. This differs from adding by hand, where an absent file stays as a Missing row.
    ListingState back = temporary_panel_from_saved(entries, 7, "work");
    EXPECT_EQ(back.title, "work");
    EXPECT_EQ(back.collection, 7);
    EXPECT_EQ(names(back.visible), (std::vector<std::string> { "docs:Folder", "a.txt:File" }));
    // Without a collection id the given name is not used and the title falls back to the default.
    // The rows are untouched.
    link_temporary_panel(back, std::nullopt, "ignored");
    EXPECT_EQ(back.title, "Temporary Panel");
    EXPECT_EQ(back.visible.size(), 2u);
}

// What a file operation removed or moved reaches every kind of reference: local paths at or
// under it, the members of an archive file there (nested ones too); provider paths and
// other places stay as they are.
TEST(TemporaryPanel, RemovedAndMovedPathsReachLocalFilesAndArchiveMembers)
{
    // The test creates nothing under this path. Dropping and following work on the paths alone,
    // without needing the entries on disk.
    const fs::path root = "/work/t";
    const ArchiveBackend& zip = *archive_backend_by_id("ostrel.zip");
    auto archive = make_archive_source(PanelLocation::local(root / "docs/pack.zip"), zip);
    // The file of this archive is itself a member of the outer one, so its place on disk is found
    // by going up through both sources to docs/pack.zip.
    auto nested = make_archive_source(PanelLocation::archive(archive, "inner.zip"), zip);
    ProviderPath remote { "sftp", { "host", "docs", "far.txt" } };
    // Dropping changes the panel, so every case starts from a fresh one with the same six
    // references.
    auto panel_of_all = [&] {
        ListingState panel = temporary_panel_header();
        EXPECT_TRUE(add_references(panel, { { PanelLocation::local(root / "docs"), true },
                                              { PanelLocation::local(root / "docs/a.txt"), false },
                                              { PanelLocation::archive(archive, "m.txt"), false },
                                              { PanelLocation::archive(nested, "deep.txt"), false },
                                              { PanelLocation::local(root / "docs2/b.txt"), false },
                                              { PanelLocation::provider(remote), false } }));
        return panel;
    };
    auto shown = [](const ListingState& panel) {
        std::vector<std::string> out;
        for (const auto& row : temporary_all_rows(panel))
            out.push_back(row.cells[2].text);
        return out;
    };
    const std::string far = "sftp://host/docs/far.txt";
    struct Case {
        const char* what;
        std::vector<fs::path> removed;
        std::vector<std::string> kept;
    };
    // docs2/b.txt survives in all three cases because paths are compared by whole components, not
    // by leading characters. The sftp path also has a docs component, but it is not a local path.
    for (const Case& c : std::vector<Case> {
             { "the folder", { root / "docs" }, { "/work/t/docs2/b.txt", far } },
             { "the archive file", { root / "docs/pack.zip" },
               { "/work/t/docs", "/work/t/docs/a.txt", "/work/t/docs2/b.txt", far } },
             { "one file", { root / "docs/a.txt" },
               { "/work/t/docs", "/work/t/docs/pack.zip!/m.txt", "/work/t/docs/pack.zip!/inner.zip!/deep.txt",
                 "/work/t/docs2/b.txt", far } },
         }) {
        SCOPED_TRACE(c.what);
        ListingState panel = panel_of_all();
        EXPECT_TRUE(drop_removed_paths(panel, c.removed));
        EXPECT_EQ(shown(panel), c.kept);
    }
    ListingState panel = panel_of_all();
    EXPECT_FALSE(drop_removed_paths(panel, { root / "doc" })) << "a name that only starts the same is another entry";

    EXPECT_TRUE(follow_moved_path(panel, root / "docs", root / "moved"));
    // Four of the six locations are rewritten in place, so the order holds. For archive members
    // the path of the outer archive file changes and the part after "!/" stays.
    EXPECT_EQ(shown(panel), (std::vector<std::string> { "/work/t/moved", "/work/t/moved/a.txt", "/work/t/moved/pack.zip!/m.txt",
                                                         "/work/t/moved/pack.zip!/inner.zip!/deep.txt",
                                                         "/work/t/docs2/b.txt", far }));
    // The row is built anew after the move: the name follows the new path, and the kind is Missing
    // because /work/t/moved is not on disk.
    EXPECT_EQ(names(panel.visible)[0], "moved:Missing");
    // A move onto a place already listed leaves one reference there.
    EXPECT_TRUE(follow_moved_path(panel, root / "docs2/b.txt", root / "moved/a.txt"));
    // docs2/b.txt turns into moved/a.txt, which the first move already produced, so six references
    // shrink to five.
    EXPECT_EQ(shown(panel).size(), 5u);
    EXPECT_FALSE(follow_moved_path(panel, root / "elsewhere", root / "x"));
}

} // namespace
