// Palette entries, the query filter and the contextual titles.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/commands/palette.hpp"

namespace {

using namespace app::commands;

// Checks how the command palette builds, filters, orders and titles its entries. The tests
// describe the window with a CommandStateSnapshot, pass it to palette_entries or command_title
// together with a query or extension sources, and look at the ids and titles that come back. This
// helper gives the usual starting state, a local folder tab with a current entry, and tests change
// single fields of their own copy. PaletteCache is tested by counting how often it calls the
// builder.
CommandStateSnapshot folder()
{
    CommandStateSnapshot s;
    s.active_tab = TabKind::Folder;
    s.active_pane_tabs = 1;
    s.location = LocationKind::Local;
    s.has_current_entry = true;
    s.has_entries_besides_parent = true;
    return s;
}

bool lists(const std::vector<PaletteEntry>& entries, std::string_view id)
{
    return std::any_of(entries.begin(), entries.end(), [&](const PaletteEntry& e) { return e.id == id; });
}

TEST(Palette, ListsEnabledCommandsWithoutNavigationInTableOrder)
{
    // An empty query filters nothing, so an id missing here was left out by the palette's own
    // rules.
    auto entries = palette_entries("", folder(), {});
    EXPECT_FALSE(lists(entries, "up"));
    EXPECT_FALSE(lists(entries, "escape"));
    EXPECT_FALSE(lists(entries, "next-tab")); // one tab: not enabled
    EXPECT_TRUE(lists(entries, "copy"));
    EXPECT_EQ(entries.front().id, "customize-toolbar");
    auto copy = std::find_if(entries.begin(), entries.end(), [](const PaletteEntry& e) { return e.id == "copy"; });
    auto palette = std::find_if(entries.begin(), entries.end(), [](const PaletteEntry& e) { return e.id == "palette"; });
    // Compares positions in the list. find_if returns the end for a missing entry, so a missing
    // palette command would fail here, and copy was already shown to be listed.
    EXPECT_LT(palette, copy);
}

TEST(Palette, EveryQueryWordMustOccurInTitleIdOrCategory)
{
    // Neither word order nor case matters: both queries find the same single command, whose title
    // has "Folder" between the two words.
    for (const char* query : { "new tab", "TAB NEW" }) {
        auto entries = palette_entries(query, folder(), {});
        ASSERT_EQ(entries.size(), 1u) << query;
        EXPECT_EQ(entries[0].title, "New Folder Tab");
    }
    EXPECT_TRUE(palette_entries("zzzz", folder(), {}).empty());
    // Extension commands come from two lists, and the list a command comes from decides its source
    // label: Extension or VS Code.
    PaletteSources sources;
    sources.manifest_commands = { { "my.report", "Show Report", "", std::nullopt } };
    sources.vscode_commands = { { "vscode:git.commit", "Commit", "", "Git" } };
    // The words may match in different fields: "commit" is in the title, "git" in the id and the
    // category.
    auto git = palette_entries("git commit", folder(), sources);
    ASSERT_EQ(git.size(), 1u);
    EXPECT_EQ(git[0].source, "VS Code");
    auto report = palette_entries("report", folder(), sources);
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].source, "Extension");
    // Extension commands follow the built-in ones, with the VS Code list at the end.
    EXPECT_EQ(palette_entries("", folder(), sources).back().id, "vscode:git.commit");
}

TEST(Palette, WordsMatchTheTitleIdOrCategoryButNeverTheSourceLabel)
{
    const PaletteEntry push { "git-push", "Git: Push", "Extension", std::nullopt };
    const PaletteEntry fetch { "git-fetch", "Git: Fetch", "Extension", std::nullopt };
    const PaletteEntry shouting { "Tool.RUN", "RUN THE TOOL", "VS Code", "Build Tools" };
    // The query is given in lower case while the entry may have capitals, as "tool.run" against
    // Tool.RUN shows. Each word is looked up as a substring: "git pu" fits "Git: Push" but not
    // "Git: Fetch", which has no "pu". A query of blanks alone matches, and "extension" fails
    // because it occurs only in the source label.
    struct Case {
        const PaletteEntry& entry;
        const char* lower_query;
        bool matches;
    } cases[] = {
        { push, "", true },           { push, "  \t ", true },      { push, "git pu", true },
        { fetch, "git pu", false },   { push, "extension", false }, { shouting, "tool.run", true },
        { shouting, "run tool", true }, { shouting, "build", true }, { shouting, "vs code", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(palette_entry_matches(c.entry, c.lower_query), c.matches) << c.entry.id << " / " << c.lower_query;
}

TEST(ContextualTitles, DependOnTheWindowState)
{
    struct Case {
        const char* id;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(CommandStateSnapshot&);
        const char* title;
    };
    // One id can carry several titles. For trash the tab kind or the location picks the wording,
    // and the unchanged folder gives "Move to Trash"; for copy the tab in the opposite pane counts
    // as well.
    const Case cases[] = {
        { "trash", [](CommandStateSnapshot& s) { s.active_tab = TabKind::Processes; }, "Terminate Process…" },
        { "delete-permanently", [](CommandStateSnapshot& s) { s.active_tab = TabKind::Processes; }, "Force Terminate Process…" },
        { "trash", [](CommandStateSnapshot& s) { s.active_tab = TabKind::TemporaryPanel; }, "Remove references" },
        { "trash", [](CommandStateSnapshot& s) { s.location = LocationKind::Archive; }, "Delete Archive Entries" },
        { "trash", [](CommandStateSnapshot& s) { s.location = LocationKind::Provider; s.provider_remote_connection = true; },
          "Delete Remote Entries" },
        { "trash", [](CommandStateSnapshot&) {}, "Move to Trash" },
        { "view", [](CommandStateSnapshot& s) { s.current_is_directory = true; }, "Calculate Folder Size" },
        { "view", [](CommandStateSnapshot& s) { s.active_tab = TabKind::Processes; }, "View Process Information" },
        { "open", [](CommandStateSnapshot& s) { s.active_tab = TabKind::Processes; }, "Reveal Executable" },
        { "copy", [](CommandStateSnapshot& s) { s.opposite_tab = TabKind::TemporaryPanel; }, "Add to Temporary Panel" },
        { "copy", [](CommandStateSnapshot& s) { s.location = LocationKind::Archive; }, "Extract Archive" },
        { "toggle-line-wrap", [](CommandStateSnapshot& s) { s.editor_active = true; }, "Enable Line Wrap" },
        { "toggle-line-wrap", [](CommandStateSnapshot& s) { s.editor_active = true; s.editor_wraps_lines = true; }, "Disable Line Wrap" },
        { "toggle-keystrokes", [](CommandStateSnapshot& s) { s.keystroke_overlay_on = true; }, "Hide Keystrokes" },
        { "toggle-keystrokes", [](CommandStateSnapshot&) {}, "Show Keystrokes" },
    };
    for (const Case& c : cases) {
        // Every row starts from a new snapshot, so one row's change can't reach the next.
        CommandStateSnapshot s = folder();
        c.change(s);
        EXPECT_EQ(command_title(c.id, s), c.title) << c.id;
    }
    EXPECT_EQ(command_title("undo", folder()), "Undo");
    // For an id outside the built-in table the title handed in is used; without one there is no
    // title at all.
    EXPECT_EQ(command_title("ext.id", folder(), std::string("From Extension")), "From Extension");
    EXPECT_EQ(command_title("ext.id", folder()), std::nullopt);
    // The palette shows the contextual title too.
    CommandStateSnapshot processes = folder();
    // The palette lists enabled commands, so the snapshot also needs a current row whose process
    // may be stopped.
    processes.active_tab = TabKind::Processes;
    processes.has_current_row = true;
    processes.current_process_stoppable = true;
    auto entries = palette_entries("terminate", processes, {});
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].title, "Terminate Process…");
}

TEST(PaletteCache, KeepsTheListUntilAnInputChanges)
{
    PaletteCache cache;
    // The builder runs again when the key differs from the last one. Two calls with equal keys
    // count as one build, and changing just the query makes it two.
    PaletteCache::Key key { 1, 1, 1, "" };
    auto build = [] { return palette_entries("", folder(), {}); };
    cache.get(key, build);
    cache.get(key, build);
    EXPECT_EQ(cache.builds(), 1u);
    key.query = "copy";
    cache.get(key, build);
    EXPECT_EQ(cache.builds(), 2u);
}

} // namespace

// This test stands outside the unnamed namespace but still sees the names of app::commands,
// because the using-directive inside it carries over to the enclosing scope.
TEST(Palette, TheCommandTitledExactlyAsTypedComesFirst)
{
    CommandStateSnapshot editor;
    editor.active_tab = TabKind::Editor;
    editor.active_pane_tabs = 1;
    editor.location = LocationKind::Local;
    editor.editor_active = true;
    editor.language_sessions = 1;
    editor.language_capability[38] = true; // Go to Type Definition
    PaletteSources sources;
    // The first command has "Go to Definition" as its category, not its title. It matches that
    // query but must not be taken for the exact title.
    sources.vscode_commands = { { "vscode:a.peek", "Peek Definition", "", "Go to Definition" },
                                { "vscode:b.exact", "Definition", "", "Deploy" } };
    struct Case {
        const char* query;
        const char* first;
    } cases[] = {
        { "Go to Definition", "definition" },    // before "Go to Type Definition", listed earlier
        { "  go  to DEFINITION ", "definition" }, // spaces and case do not matter
        { "definition ", "vscode:b.exact" },      // an extension command, listed last
    };
    for (const auto& c : cases) {
        auto entries = palette_entries(c.query, editor, sources);
        ASSERT_FALSE(entries.empty()) << c.query;
        EXPECT_EQ(entries.front().id, c.first) << c.query;
    }
    // Without an exact title the list keeps its source order.
    auto partial = palette_entries("defin", editor, sources);
    // "defin" is part of both titles but equals neither, so nothing moves to the front and
    // type-definition stays ahead of definition.
    ASSERT_GE(partial.size(), 2u);
    auto type = std::find_if(partial.begin(), partial.end(), [](const PaletteEntry& e) { return e.id == "type-definition"; });
    auto plain = std::find_if(partial.begin(), partial.end(), [](const PaletteEntry& e) { return e.id == "definition"; });
    EXPECT_LT(type, plain);
}
