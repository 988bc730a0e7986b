// The command table's shape, lookups, and the availability rules of its conditions.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/commands/availability.hpp"
#include "app/commands/command_table.hpp"

namespace {

using namespace app::commands;

// Pins positions and counts as well as ids, so adding, moving or removing a row of the table means
// updating the numbers here.
TEST(CommandTable, HasItsRowsInOrderWithUniqueIdsAndTheContextCounts)
{
    auto table = command_table();
    EXPECT_EQ(table.front().id, "customize-toolbar");
    // Indexes start at 0, so this is the 53rd row; it notices a shift in the middle that the first
    // and last rows would not show.
    EXPECT_EQ(table[52].id, "switch");
    EXPECT_EQ(table.back().id, "command-line");
    std::set<std::string_view> ids;
    std::map<std::string_view, int> contexts;
    std::set<CommandCondition> conditions;
    for (const CommandSpec& row : table) {
        // `insert` reports false in `second` when the id is already in the set, and the message
        // then names the duplicate.
        EXPECT_TRUE(ids.insert(row.id).second) << row.id;
        ++contexts[row.key_context];
        conditions.insert(row.condition);
    }
    // The six counts add up to 147 rows. `operator[]` gives 0 for a context that no row uses, so a
    // vanished context fails as a wrong count.
    EXPECT_EQ(contexts["Ostrel"], 65);
    EXPECT_EQ(contexts["FilePane"], 41);
    EXPECT_EQ(contexts["TextEditor"], 30);
    EXPECT_EQ(contexts["MediaViewer"], 4);
    EXPECT_EQ(contexts["Input"], 2);
    EXPECT_EQ(contexts[""], 5);
    EXPECT_EQ(conditions.size(), 53u); // every value 0 to 52 is used
    // The set is ordered, so `rbegin` is the largest value. Together with the size of 53 it shows
    // that no number in the range is skipped.
    EXPECT_EQ(*conditions.rbegin(), 52);
    EXPECT_EQ(toolbar_command_table()[21].id, "|");
}

// Looks up titles by exact id and gives no title for an id that neither table holds. The
// `find_command` results are dereferenced directly, so those two ids must stay in the command
// table.
TEST(CommandTable, TitleLookupFallsBackToTheToolbarTable)
{
    EXPECT_EQ(table_title("copy"), "Copy to Opposite Panel");
    EXPECT_EQ(table_title("undo"), "Undo");
    EXPECT_EQ(table_title("Copy"), std::nullopt); // byte comparison
    EXPECT_EQ(table_title("no-such-command"), std::nullopt);
    EXPECT_EQ(find_command("rename-symbol")->default_key, "shift-f6");
    // An empty context is a legitimate value: this is one of the five such rows counted in the
    // test above.
    EXPECT_EQ(find_command("file-history")->key_context, "");
}

// Tries each of the five offers against each of the five commands, 25 checks in all, so that a
// command tied to the wrong offer shows up twice: once as missing and once as extra.
TEST(CommandTable, TheCustomEditorCommandsRunOnlyWhatTheActiveTabOffers)
{
    const char* ids[] = { "custom-editor-show", "custom-editor-new-view", "custom-editor-save-copy", "custom-editor-revert",
        "custom-editor-backup" };
    using Offers = CommandStateSnapshot::CustomEditorOffers;
    // Runs parallel to `ids`: the offer at an index belongs to the command at the same index, so
    // both lists must keep their order. Each initializer sets one flag and leaves the others at
    // their defaults.
    Offers offers[] = { { .show = true }, { .another = true }, { .save_as = true }, { .revert = true }, { .backup = true } };
    for (std::size_t offered = 0; offered < std::size(offers); ++offered) {
        // A new snapshot per round drops the previous offer. In round 3 only `revert` is set, so
        // `custom-editor-revert` must be enabled and the other four must not.
        CommandStateSnapshot s;
        s.active_tab = TabKind::Other;
        s.custom_editor = offers[offered];
        for (std::size_t i = 0; i < std::size(ids); ++i)
            EXPECT_EQ(builtin_command_enabled(*find_command(ids[i]), s), i == offered) << ids[i] << " with offer " << offered;
    }
}

// The starting state of the availability cases: a local folder in the only tab, with a parent and
// a current entry that is neither marked nor the parent row. Fields not set here keep the
// snapshot's defaults. Changing a value shifts the meaning of every case that does not override
// it.
CommandStateSnapshot folder_with_file()
{
    CommandStateSnapshot s;
    s.active_tab = TabKind::Folder;
    s.active_pane_tabs = 1;
    s.location = LocationKind::Local;
    s.location_has_parent = true;
    s.has_current_entry = true;
    s.has_entries_besides_parent = true;
    return s;
}

// Each case names one command, changes the common starting state and states whether the command is
// then enabled. An empty change tests the starting state itself.
TEST(Availability, ConditionsFollowTheWindowState)
{
    struct Case {
        const char* what;
        std::string_view id;
        // A plain function pointer, which lambdas convert to only without captures; a case can
        // therefore work on nothing but the snapshot it is given.
        void (*change)(CommandStateSnapshot&);
        bool enabled;
    };
    // Many cases come in pairs that differ in one fact, which shows that this fact decides. `copy`
    // is refused on a provider, for example, and allowed once `provider_remote_connection` is set
    // as well; on the parent row it is refused until `has_marked` is set. When a rule changes,
    // look at both halves of its pair.
    const Case cases[] = {
        { "copy a local file", "copy", [](CommandStateSnapshot&) {}, true },
        { "copy while an operation runs", "copy", [](CommandStateSnapshot& s) { s.operation_running = true; }, false },
        { "copy on a non-remote provider", "copy", [](CommandStateSnapshot& s) { s.location = LocationKind::Provider; }, false },
        { "copy on a remote connection", "copy",
          [](CommandStateSnapshot& s) { s.location = LocationKind::Provider; s.provider_remote_connection = true; }, true },
        { "rename on a remote connection", "rename",
          [](CommandStateSnapshot& s) { s.location = LocationKind::Provider; s.provider_remote_connection = true; }, true },
        { "rename on a non-remote provider", "rename", [](CommandStateSnapshot& s) { s.location = LocationKind::Provider; }, false },
        { "copy the parent entry", "copy", [](CommandStateSnapshot& s) { s.current_is_parent = true; }, false },
        { "copy marked entries from the parent row", "copy",
          [](CommandStateSnapshot& s) { s.current_is_parent = true; s.has_marked = true; }, true },
        { "move inside a read-only archive", "move", [](CommandStateSnapshot& s) { s.location = LocationKind::Archive; }, false },
        { "move inside a writable archive", "move",
          [](CommandStateSnapshot& s) { s.location = LocationKind::Archive; s.archive_writable = true; }, true },
        { "view a folder", "view", [](CommandStateSnapshot& s) { s.current_is_directory = true; }, true },
        { "quick-view a folder", "quick-view", [](CommandStateSnapshot& s) { s.current_is_directory = true; }, false },
        { "edit-hex in an archive", "edit-hex", [](CommandStateSnapshot& s) { s.location = LocationKind::Archive; }, false },
        { "view-hex on a read-only hex view", "view-hex",
          [](CommandStateSnapshot& s) { s.active_tab = TabKind::HexView; s.hex_view_ready = s.hex_view_read_only = true; }, true },
        { "view-dump on a hex editor", "view-dump",
          [](CommandStateSnapshot& s) { s.active_tab = TabKind::HexView; s.hex_view_ready = true; }, false },
        { "edit-hex on a read-only hex view of a writable file", "edit-hex",
          [](CommandStateSnapshot& s) {
              // On a hex view, `edit-hex` needs a view that is read-only now and a file that can
              // be written. The two cases that follow take away one of these each and expect
              // false.
              s.active_tab = TabKind::HexView;
              s.hex_view_ready = s.hex_view_read_only = s.hex_view_writable = true;
          }, true },
        { "edit-hex on a read-only hex view of a file that cannot be written", "edit-hex",
          [](CommandStateSnapshot& s) { s.active_tab = TabKind::HexView; s.hex_view_ready = s.hex_view_read_only = true; }, false },
        { "edit-hex on a hex editor", "edit-hex",
          [](CommandStateSnapshot& s) { s.active_tab = TabKind::HexView; s.hex_view_ready = s.hex_view_writable = true; }, false },
        { "close-tab while the terminal has the keys", "close-tab", [](CommandStateSnapshot& s) { s.pane_focus = false; }, false },
        { "next-tab with two tabs while the terminal has the keys", "next-tab",
          [](CommandStateSnapshot& s) { s.active_pane_tabs = 2; s.pane_focus = false; }, false },
        { "terminal links without a shown terminal", "terminal-open-link", [](CommandStateSnapshot&) {}, false },
        { "terminal links with a shown terminal", "terminal-open-link", [](CommandStateSnapshot& s) { s.terminal_visible = true; }, true },
        { "parent at the root", "parent", [](CommandStateSnapshot& s) { s.location_has_parent = false; }, false },
        { "mkdir in an archive while busy", "mkdir",
          [](CommandStateSnapshot& s) { s.location = LocationKind::Archive; s.archive_writable = true; s.save_running = true; }, false },
        { "mkdir locally while busy", "mkdir", [](CommandStateSnapshot& s) { s.save_running = true; }, true },
        { "new-file while busy", "new-file", [](CommandStateSnapshot& s) { s.save_running = true; }, false },
        { "select-all with only the parent entry", "select-all",
          [](CommandStateSnapshot& s) { s.has_entries_besides_parent = false; }, false },
        { "next-tab with one tab", "next-tab", [](CommandStateSnapshot&) {}, false },
        { "next-tab with two tabs", "next-tab", [](CommandStateSnapshot& s) { s.active_pane_tabs = 2; }, true },
        { "switch with panels hidden", "switch", [](CommandStateSnapshot& s) { s.panels_shown = false; }, false },
        { "palette with panels hidden", "palette", [](CommandStateSnapshot& s) { s.panels_shown = false; }, true },
        { "navigate-back without history", "navigate-back", [](CommandStateSnapshot&) {}, false },
        { "rename without folder view saves", "rename",
          [](CommandStateSnapshot& s) { s.active_tab = TabKind::Editor; s.active_tab_savable = true; }, true },
        { "signature help on a read-only editor", "signature-help",
          [](CommandStateSnapshot& s) { s.editor_active = true; s.editor_read_only = true; s.language_capability[28] = true; }, false },
        { "references with the capability", "references",
          [](CommandStateSnapshot& s) { s.editor_active = true; s.language_capability[35] = true; }, true },
        { "format-selection without a selection", "format-selection",
          [](CommandStateSnapshot& s) { s.editor_active = true; s.language_capability[45] = true; }, false },
        { "left in columns with a parent column", "left",
          [](CommandStateSnapshot& s) { s.has_current_entry = false; s.columns_parent_column = true; }, true },
        { "media play with playable media", "media-play-pause",
          [](CommandStateSnapshot& s) { s.active_tab = TabKind::MediaViewer; s.media_playable = true; }, true },
        { "trash on the program's own process", "trash",
          [](CommandStateSnapshot& s) { s.active_tab = TabKind::Processes; s.has_current_row = true; }, false },
        { "trash on a stoppable process", "trash",
          [](CommandStateSnapshot& s) { s.active_tab = TabKind::Processes; s.has_current_row = true; s.current_process_stoppable = true; }, true },
        { "move toward a temporary panel", "move", [](CommandStateSnapshot& s) { s.opposite_tab = TabKind::TemporaryPanel; }, false },
        { "trash on an extension listing", "trash",
          [](CommandStateSnapshot& s) { s.active_tab = TabKind::ExtensionListing; s.has_current_row = true; }, false },
        { "temp-save without a temporary panel", "temp-save", [](CommandStateSnapshot&) {}, false },
    };
    // One loop runs all cases through the public entry point, and `what` tells them apart when one
    // fails.
    for (const Case& c : cases) {
        // The state is built anew for each case, so no change carries over and the order of the
        // cases does not matter.
        CommandStateSnapshot s = folder_with_file();
        c.change(s);
        // The empty facts are enough here because these ids are built-in commands, which are
        // decided from the snapshot.
        EXPECT_EQ(command_enabled(c.id, s, {}), c.enabled) << c.what;
    }
}

// Ids outside the built-in table are decided by the two callbacks, not by the snapshot, which
// stays at its defaults throughout.
TEST(Availability, ExtensionAndManifestIdsAskTheWindow)
{
    ExtensionCommandFacts facts;
    // The callback receives the command without its "vscode:" prefix: "vscode:git.commit" is
    // enabled below although this compares with "git.commit".
    facts.runnable = [](std::string_view command) { return command == "git.commit"; };
    // Manifest ids carry no prefix and arrive whole.
    facts.declared_unrestricted = [](std::string_view id) { return id == "my.panel"; };
    CommandStateSnapshot s;
    EXPECT_TRUE(command_enabled("vscode:git.commit", s, facts));
    EXPECT_FALSE(command_enabled("vscode:unknown", s, facts));
    EXPECT_TRUE(command_enabled("my.panel", s, facts));
    // This id has no prefix, is not built in and is not declared, so nothing enables it.
    EXPECT_FALSE(command_enabled("nothing", s, facts));
    // The same id that passed above is refused once the callbacks are absent: without facts the
    // answer is no.
    EXPECT_FALSE(command_enabled("vscode:git.commit", s, {}));
}

} // namespace
