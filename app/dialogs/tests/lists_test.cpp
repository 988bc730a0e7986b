/*
 * Checks the logic behind the modal lists, the panel menu, jump-to matching, the transfer form's
 * labels and the restricted mode rows, without opening a window. Most cases fill a plain state
 * value, call one function and compare indexes or texts. The indexes mostly point into the
 * caller's full list rather than into the filtered rows. JumpMatcher and the label registry carry
 * state between calls, so in their tests the order of the calls is part of what is checked.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/dialogs/form_widgets.hpp"
#include "app/dialogs/lists.hpp"
#include "app/dialogs/panel_menu.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::dialogs;
using app::panels::PanelLocation;

TEST(ModalLists, WordFilterAndTheWindowOfDrawnRows)
{
    // The words of the query are looked up one by one and may be found in different texts: in the
    // second case "open" comes from "editor.open" and "fold" from "fold lines".
    EXPECT_TRUE(words_match("open fold", { "open folder…", "open-folder" }));
    EXPECT_TRUE(words_match("open fold", { "fold lines", "editor.open" }));
    EXPECT_FALSE(words_match("xyz", { "open folder…" }));
    EXPECT_TRUE(words_match("", { "" }));

    struct Row {
        std::size_t selection, count, first;
        bool palette;
    };
    // The palette keeps the selection at drawn row 10 while it scrolls: 15 gives first row 5 and
    // 11 gives 1. Near the end the window stops so that it stays full: 29 of 30 gives 18, which
    // leaves the last 12 rows. The option list does the same with drawn row 7 and 9 rows, so 12
    // gives 5 and 19 of 20 gives 11.
    const Row rows[] = {
        { 15, 30, 5, true }, { 29, 30, 18, true }, { 0, 5, 0, true }, { 11, 30, 1, true },
        { 3, 20, 0, false }, { 12, 20, 5, false }, { 19, 20, 11, false },
    };
    for (const auto& row : rows) {
        auto first = row.palette ? palette_first_row(row.selection, row.count) : option_pick_first_row(row.selection, row.count);
        EXPECT_EQ(first, row.first) << row.selection << "/" << row.count;
    }
    // Page moves stop at the ends instead of wrapping, and an empty list gives 0 even for a stale
    // selection of 7.
    EXPECT_EQ(move_list_selection(0, 5, ListKey::PageDown, palette_rows), 4u);
    EXPECT_EQ(move_list_selection(2, 20, ListKey::PageUp, option_pick_rows), 0u);
    EXPECT_EQ(move_list_selection(7, 0, ListKey::Down, 9), 0u);
}

TEST(ModalLists, OptionPickRowsHeadersAndEmptyTexts)
{
    OptionPickModal pick;
    // The last field marks a separator. Separators keep their index, so the selectable options are
    // 2, 3 and 5.
    pick.options = { { "Group A", {}, {}, true }, { "Group B", {}, {}, true }, { "alpha", "first", "d1", false },
                     { "beta", {}, {}, false }, { "Group C", {}, {}, true }, { "gamma", {}, {}, false } };
    auto all = visible_options(pick, "");
    EXPECT_EQ(all, (std::vector<std::size_t> { 2, 3, 5 }));
    // Two separators in a row: only the nearer one heads the row.
    EXPECT_EQ(header_before(pick, std::nullopt, 2), 1u);
    // The second argument is the option drawn before this one. Nothing lies between 2 and 3, so no
    // header is due, while separator 4 lies between 3 and 5.
    EXPECT_EQ(header_before(pick, 2u, 3), std::nullopt);
    EXPECT_EQ(header_before(pick, 3u, 5), 4u);

    // "first" is the description of alpha, not its label, so it counts only once the flag below is
    // set. Case is ignored.
    EXPECT_TRUE(visible_options(pick, "FIRST").empty());
    pick.match_on_description = true;
    EXPECT_EQ(visible_options(pick, "FIRST"), std::vector<std::size_t> { 2 });

    EXPECT_EQ(option_pick_empty_text(pick), "No matching options");
    pick.symbol_search = true;
    pick.request_number = 3;
    // A request text of blanks counts as no query, so the list asks for a name instead of
    // reporting that nothing matched.
    pick.request_text = " ";
    EXPECT_EQ(option_pick_empty_text(pick), "Enter a symbol name to search the workspace");
    pick.request_text = "Foo";
    EXPECT_EQ(option_pick_empty_text(pick), "No matching options");
    // A running request takes precedence over the text for an empty result, so the list does not
    // claim a miss before the answer is there.
    pick.pending = true;
    EXPECT_EQ(option_pick_empty_text(pick), "Searching for symbols…");
    // The server filtered a symbol list already: every option is a row.
    EXPECT_EQ(visible_options(pick, "zzz").size(), 3u);
}

TEST(ModalLists, FindFilesShowsAtMostTenThousandRowsAndItsStatus)
{
    FindFilesSearch search;
    // The status counts all 12000 matches although only 10000 of them are drawn.
    search.results.assign(12000, "/r");
    search.match_count = 12000;
    EXPECT_EQ(find_files_drawn_rows(search), 10000u);
    EXPECT_EQ(find_files_status(search), "12000 matches · searching…");
    search.finished = true;
    EXPECT_EQ(find_files_status(search), "12000 matches");
    // An error replaces the count even when the search has finished and has results.
    search.error = "Permission denied";
    EXPECT_EQ(find_files_status(search), "Permission denied");
}

TEST(PanelMenu, RowsSectionsAndHighlightMoves)
{
    auto bare = panel_menu_items({ PanelLocation::local("/other"), std::filesystem::path("/home/me"), {}, {} });
    ASSERT_EQ(bare.size(), 5u);
    for (const auto& item : bare)
        EXPECT_FALSE(item.section);
    EXPECT_EQ(bare[2].label, "Enter Path…");

    // Five fixed rows, two bookmarks and two drives make 9. The bookmark whose path is only blanks
    // gets no row.
    auto full = panel_menu_items({ std::nullopt, std::nullopt, { { "work", "/w" }, { "blank", "  " }, { "b2", "/b" } },
                                   { "/mnt/usb", "/media/cd" } });
    ASSERT_EQ(full.size(), 9u);
    // Without a location and a home folder the first two rows stay in the menu but cannot be
    // chosen, so the indexes of the later rows do not shift.
    EXPECT_FALSE(full[0].available());
    EXPECT_FALSE(full[1].available());
    // Only the first row of a group carries the section title, which is why row 6, the second
    // bookmark, has none.
    EXPECT_EQ(full[5].section, "Bookmarks");
    EXPECT_FALSE(full[6].section);
    EXPECT_EQ(full[7].section, "Mounted Drives");
    EXPECT_EQ(full[7].label, "/mnt/usb");
    // Rows 0 and 1 are unavailable, so the highlight treats row 2 as the first one and wraps
    // between 2 and 8.
    EXPECT_EQ(move_highlight(full, 2, MenuMove::Previous), 8u);
    EXPECT_EQ(move_highlight(full, 8, MenuMove::Next), 2u);
    EXPECT_EQ(move_highlight(full, 5, MenuMove::First), 2u);

    EXPECT_FLOAT_EQ(panel_menu_width(true, 500), 336);
    EXPECT_FLOAT_EQ(panel_menu_width(false, 200), 198);
    EXPECT_FLOAT_EQ(panel_menu_right_offset(0, 400), 414);
    EXPECT_FLOAT_EQ(panel_menu_right_offset(1, 400), 5);
}

TEST(JumpTo, MatchesLiterallyOrByPatternAndStepsThroughThem)
{
    std::vector<std::string> names = { "a.b", "axb", "README", "aXb.txt", "other" };
    JumpMatcher matcher;
    // The first argument numbers the listing. While it stays 1 the matcher may reuse the lowered
    // names, so a changed listing needs a new number.
    EXPECT_EQ(matcher.matches(1, names, "a.b", false), std::vector<std::size_t> { 0 });
    // As a pattern the dot stands for any character and case is ignored, which adds "axb" and
    // "aXb.txt".
    EXPECT_EQ(matcher.matches(1, names, "a.b", true), (std::vector<std::size_t> { 0, 1, 3 }));
    EXPECT_EQ(matcher.matches(1, names, " readme ", false), std::vector<std::size_t> { 2 });
    // A pattern that does not compile, as while the user is still typing it, matches nothing and
    // raises no error.
    EXPECT_TRUE(matcher.matches(1, names, "(", true).empty());
    EXPECT_TRUE(matcher.matches(1, names, "  ", false).empty());
    EXPECT_EQ(matcher.names_lowered(), 1u);
    // The same text again (the next frame) compiles nothing; a new listing lowers its names once.
    matcher.matches(1, names, "a.b", true);
    // The count is taken after the text was used once, so the repeated call below has to leave it
    // unchanged.
    auto compiled = matcher.patterns_compiled();
    matcher.matches(1, names, "a.b", true);
    EXPECT_EQ(matcher.patterns_compiled(), compiled);
    matcher.matches(2, names, "x", false);
    EXPECT_EQ(matcher.names_lowered(), 2u);

    EXPECT_EQ(step_match(0, 3, 2), 2u);
    EXPECT_EQ(step_match(2, 3, 1), 0u);
    EXPECT_EQ(step_match(1, 3, 0), 0u);
    // Without matches there is no position to step to, so the result is empty rather than 0.
    EXPECT_EQ(step_match(0, 0, 1), std::nullopt);
}

TEST(FormWidgets, LabelsReservedTwiceShareOneLetterSlot)
{
    ui_components::MnemonicRegistry registry;
    // Reserving comes first and fixes the order of the entries. The label registered next is
    // already among the 12, so both calls get the existing slot and the count does not grow.
    reserve_transfer_labels(registry);
    auto first = registry.register_label("Copy permissions");
    auto again = registry.register_label("Copy permissions");
    EXPECT_EQ(first, again);
    ASSERT_EQ(registry.entries().size(), 12u);
    EXPECT_EQ(*registry.entries()[0].label, "Symbolic links");
    EXPECT_EQ(*registry.entries()[11].label, "Remove quarantine from copies");
    // A button bound later takes the reserved entry, so its letter is the reserved one.
    auto bound = registry.bind_handler("Copy permissions", [](gui::Window&, gui::App&) { });
    EXPECT_EQ(bound, first);
    EXPECT_EQ(registry.entries().size(), 12u);
    registry.clear();
    EXPECT_TRUE(registry.entries().empty());
    // A tab is shown as the visible symbol U+2409, and a byte that is not valid UTF-8 as U+FFFD,
    // so such a path still gives text that can be drawn.
    EXPECT_EQ(path_display_text("/tmp/a\tb\xff"), "/tmp/a\u2409b\uFFFD");
}

TEST(PanelMenu, MountedDrivesAreTheMountPointsUnderTheMediaFolders)
{
    // A mount table writes a space in a path as the octal escape \040, which has to be decoded.
    // The table also holds a mount on /mnt itself, a folder whose name only begins like /mnt, a
    // repeated mount and a line without fields.
    const std::string table = "sysfs /sys sysfs rw 0 0\n"
                              "/dev/sdb1 /media/ann/USB\\040Stick vfat rw 0 0\n"
                              "/dev/sdc1 /run/media/ann/Backup ext4 rw 0 0\n"
                              "/dev/sda2 /mnt/data ext4 rw 0 0\n"
                              "tmpfs /mnt tmpfs rw 0 0\n"
                              "/dev/sda2 /mnt/data ext4 rw 0 0\n"
                              "/dev/sda3 /mntx/other ext4 rw 0 0\n"
                              "broken-line\n";
    // The result is sorted by path, not in table order, and /mnt/data appears once although it is
    // mounted twice.
    EXPECT_EQ(mounted_drives(table), (std::vector<std::filesystem::path> { "/media/ann/USB Stick", "/mnt/data",
                                                                          "/run/media/ann/Backup" }));
    EXPECT_TRUE(mounted_drives("").empty());
    // The menu lists them last, under their header.
    PanelMenuInputs inputs;
    inputs.drives = mounted_drives(table);
    // The default inputs still give the five fixed rows, so the three drives start at index 5.
    auto rows = panel_menu_items(inputs);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[5].section, "Mounted Drives");
    EXPECT_EQ(rows[5].label, "/media/ann/USB Stick");
}

TEST(PanelMenu, MountPointsAreTheRootAndTheFoldersInsideTheMountFolders)
{
    // The temporary folder stands in for the file system root, so the result does not depend on
    // the machine's own mounts.
    base::testing::TempDir root;
    namespace fs = std::filesystem;
    EXPECT_EQ(list_mount_points(root.path()), (std::vector<fs::path> { root.path() })) << "no mount folders";

    for (const char* folder : { "mnt/data", "mnt/b", "media/cdrom", "media/ann/Stick", "run/media/ann/USB Stick",
                                "run/media/ann/Backup", "elsewhere" })
        fs::create_directories(root / folder);
    root.write("mnt/file.img", "not a folder");
    // The link to a folder is listed under its own path. The broken link, the link to a file and
    // the plain file are left out.
    fs::create_directory_symlink(root / "elsewhere", root / "media/linked");
    fs::create_directory_symlink(root / "missing", root / "media/broken");
    fs::create_symlink(root / "mnt/file.img", root / "run/media/ann/file-link");

    EXPECT_EQ(list_mount_points(root.path()),
              (std::vector<fs::path> { root.path(), root / "media/ann", root / "media/cdrom", root / "media/linked",
                                       root / "mnt/b", root / "mnt/data", root / "run/media/ann",
                                       root / "run/media/ann/Backup", root / "run/media/ann/USB Stick" }))
        << "folders and links to folders, one level (two below run/media), sorted";
}

TEST(JumpTo, MatchesAListingInJumpOrderWithoutItsParentEntry)
{
    auto entry = [](std::string name, bool directory = false) {
        app::panels::FolderEntry e { name, PanelLocation::local("/d/" + name) };
        e.directory = directory;
        return e;
    };
    app::panels::FolderEntry parent { "..", PanelLocation::local("/") };
    parent.parent = true;
    // The results are indexes into this order: the parent is 0, the two text files are 1 and 2,
    // the folder is 3 and "[x]" is 4.
    auto listing = std::make_shared<const std::vector<app::panels::FolderEntry>>(std::vector {
        parent, entry("Zeta.txt"), entry("alpha.txt"), entry("beta", true), entry("[x]") });
    JumpMatcher matcher;
    struct Case {
        const char* text;
        bool pattern;
        std::vector<std::size_t> matches;
    };
    // A lone "[" is an invalid pattern and finds nothing, but as literal text it finds "[x]".
    const Case cases[] = {
        { "A", false, { 3, 2, 1 } }, // folders first, then the lower-cased name
        { "   ", false, {} },
        { "[", true, {} },
        { "[", false, { 4 } },
        { "^z.*t$", true, { 1 } },
        { ".", false, { 2, 1 } },
        { "..", false, {} }, // never the parent entry
    };
    for (const auto& c : cases)
        EXPECT_EQ(matcher.matches(listing, c.text, c.pattern), c.matches) << c.text;
    // The seven cases pass the same shared listing, so its names are lowered once without a
    // listing number.
    EXPECT_EQ(matcher.names_lowered(), 1u);

    // Many matches (most of a big listing) come in the same order as few do.
    std::vector<app::panels::FolderEntry> many;
    // Each name ends in "a", so the search finds all 40. The first letters run backwards from z
    // and every tenth entry is a folder, so listing order and jump order differ.
    for (int i = 0; i < 40; ++i)
        many.push_back(entry(std::string(1, char('z' - i % 26)) + std::to_string(i) + "a", i % 10 == 0));
    auto big = std::make_shared<const std::vector<app::panels::FolderEntry>>(many);
    auto all = matcher.matches(big, "a", false);
    ASSERT_EQ(all.size(), many.size());
    EXPECT_EQ(matcher.names_lowered(), 2u);
    // Checking neighbours is enough to prove the whole order. The comparison can be strict because
    // the number in each name makes the names distinct.
    for (std::size_t i = 1; i < all.size(); ++i) {
        const auto &a = many[all[i - 1]], &b = many[all[i]];
        EXPECT_TRUE(a.directory > b.directory || (a.directory == b.directory && a.name < b.name)) << a.name << " " << b.name;
    }
}

TEST(JumpTo, PatternsNeverMatchAcrossTwoNames)
{
    // One name contains a line break and one is empty. Neither may shift the indexes of the
    // others, so "xay" has to stay 3.
    std::vector<std::string> names = { "ab", "cd", "a\nb", "xay", "" };
    JumpMatcher matcher;
    // "b.c" and "[^z]+d" could join "ab" and "cd" through the separator; neither name holds them.
    EXPECT_TRUE(matcher.matches(1, names, "b.c", true).empty());
    EXPECT_EQ(matcher.matches(1, names, "b[^z]c", true), std::vector<std::size_t> {});
    EXPECT_EQ(matcher.matches(1, names, "^c", true), std::vector<std::size_t> { 1 });
    EXPECT_EQ(matcher.matches(1, names, "a", true), (std::vector<std::size_t> { 0, 2, 3 }));
    // A line break inside a name can still be matched, because it belongs to that one name.
    EXPECT_EQ(matcher.matches(1, names, "a\\nb", true), std::vector<std::size_t> { 2 });
    EXPECT_EQ(matcher.matches(1, names, "y$", true), std::vector<std::size_t> { 3 });
}

TEST(JumpTo, SubjectAnchorsAndNamesWithLineBreaksMatchPerName)
{
    std::vector<std::string> names = { "cd", "x\ncd", "dc" };
    JumpMatcher matcher;
    // Anchors mean the start and end of a whole name. In "x\ncd" the c after the line break is not
    // a start and the x before it is not an end, so that name matches none of the three anchored
    // patterns.
    EXPECT_EQ(matcher.matches(1, names, "\\Ac", true), std::vector<std::size_t> { 0 });
    EXPECT_EQ(matcher.matches(1, names, "^cd$", true), std::vector<std::size_t> { 0 });
    EXPECT_EQ(matcher.matches(1, names, "x$", true), std::vector<std::size_t> {});
    EXPECT_EQ(matcher.matches(1, names, "c", true), (std::vector<std::size_t> { 0, 1, 2 }));
}

TEST(ModalLists, FindFilesResultMovesAndOptionPickAccept)
{
    FindFilesSearch search;
    // Without results the move leaves the selection at 0.
    move_find_result(search, 1);
    EXPECT_EQ(search.selected, 0u);
    search.results = { "/a", "/b", "/c" };
    // The second argument is not a distance: 2 leaves the selection at row 0 of three.
    move_find_result(search, 2);
    EXPECT_EQ(search.selected, 0u);
    move_find_result(search, 1);
    move_find_result(search, 1);
    // The third move finds the selection already on the last row and stays there, since this list
    // does not wrap.
    move_find_result(search, 1);
    EXPECT_EQ(search.selected, 2u);

    OptionPickModal pick;
    pick.options = { { "Head", {}, {}, true }, { "alpha", {}, {}, false }, { "beta", {}, {}, false } };
    // The position counts visible rows while the result indexes all options. The header is not a
    // visible row, so row 1 is "beta", option 2.
    EXPECT_EQ(accept_option_pick(pick, "", 1), 2u);
    EXPECT_EQ(accept_option_pick(pick, "", 7), 2u); // clamped to the last visible row
    // Filtering comes before the position is used: "alp" leaves only "alpha", so row 0 is option
    // 1.
    EXPECT_EQ(accept_option_pick(pick, "alp", 0), 1u);
    EXPECT_EQ(accept_option_pick(pick, "zzz", 0), std::nullopt);
}

TEST(WorkspaceTrust, RestrictedModeRowsSayWhy)
{
    using S = RestrictedExtension::Support;
    std::vector<RestrictedExtension> extensions = {
        { S::Limited, "zeta tools", std::string("Python"), std::string("ignored"), {} },
        { S::Supported, "Plain", std::nullopt, std::nullopt, {} },
        { S::Supported, "alpha", std::nullopt, std::nullopt, { "alpha.path", "alpha.args" } },
        { S::Disabled, "Beta", std::nullopt, std::string("Runs project scripts."), {} },
    };
    auto rows = restricted_mode_rows(extensions);
    // "Plain" is supported and has no ignored settings, so it gets no row. "alpha" is supported
    // too, but its two ignored settings turn it into a "Limited" row. The rows are sorted by name
    // without regard to case.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "alpha");
    EXPECT_EQ(rows[0].word, "Limited");
    EXPECT_EQ(rows[0].reasons, std::vector<std::string> { "Workspace values ignored for alpha.path, alpha.args" });
    EXPECT_EQ(rows[1].name, "Beta");
    EXPECT_EQ(rows[1].word, "Disabled");
    EXPECT_EQ(rows[1].reasons, std::vector<std::string> { "Runs project scripts." });
    // This extension has both a disabled dependency and a text of its own; the dependency is the
    // reason shown.
    EXPECT_EQ(rows[2].reasons, std::vector<std::string> { "Requires Python, which is disabled in Restricted Mode." });
    EXPECT_TRUE(restricted_mode_rows({ extensions[1] }).empty());
}
