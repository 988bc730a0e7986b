// Closing tabs: one tab, or the other tabs of a pane, against the save state of every tab.
#include <gtest/gtest.h>

#include "app/operations/unsaved_changes.hpp"

namespace {

using namespace app::operations;
using Kind = CloseDecision::Kind;
using Save = TabSaveInfo::SaveState;

// Checks what closing tabs would do, as pure decisions over a list of TabSaveInfo records covering
// every pane. Small builders make the records, three shared save states fill them, and
// decide_close_tab or decide_close_other_tabs returns a kind, a text and, for the latter, the tabs
// to close. Tabs showing the same document share its id, so unsaved work counts as lost only when
// no tab outside the closing ones still shows it. EditorTabCounts keeps the matching count of tabs
// per editor.
TabSaveInfo editor(std::size_t pane, std::uint64_t id, std::uint64_t editor_id, std::optional<Save> save)
{
    return { pane, id, TabKind::Editor, editor_id, false, std::move(save) };
}
// Two hex tabs share their changes when the buffer number is equal, just as two editor tabs do
// through the editor id.
TabSaveInfo hex(std::size_t pane, std::uint64_t id, std::uint64_t buffer, bool editable, Save save)
{
    return { pane, id, TabKind::HexView, buffer, editable, std::move(save) };
}
TabSaveInfo folder(std::size_t pane, std::uint64_t id) { return { pane, id, TabKind::Other, {}, false, {} }; }

// After the path come the saving flag and the dirty flag. The third state sets both, so the tables
// can show that a running save outranks unsaved changes.
const Save clean { "/w/a.txt", false, false };
const Save dirty { "/w/a.txt", false, true };
const Save saving { "/w/a.txt", true, true };

TEST(CloseTab, WhatClosingOneTabComesTo)
{
    struct Case {
        const char* what;
        std::vector<TabSaveInfo> tabs;
        std::uint64_t closing;
        Kind kind;
        std::string text;
    };
    // Each row closes a tab seen from pane 0, so a tab with the right id in pane 1 is not found
    // and nothing happens. Sharing does look across panes: tab 2 in pane 1 keeps editor 10 alive,
    // and tab 1 closes without a question. A read-only hex tab closes even when its state is
    // dirty, and a custom view is sent the close request instead of being judged here.
    const std::vector<Case> cases {
        { "a clean editor", { editor(0, 1, 10, clean) }, 1, Kind::CloseNow, "" },
        { "a dirty editor", { editor(0, 1, 10, dirty) }, 1, Kind::Ask, "Discard changes to /w/a.txt?" },
        { "an editor being saved", { editor(0, 1, 10, saving) }, 1, Kind::Refuse, "Wait for the save to finish" },
        // Two tabs show one editor: only the last one asks.
        { "a dirty editor shown by another tab", { editor(0, 1, 10, dirty), editor(1, 2, 10, dirty) }, 1,
          Kind::CloseNow, "" },
        { "a dirty editor whose record is missing", { editor(0, 1, 10, std::nullopt) }, 1, Kind::CloseNow, "" },
        { "a shared dirty hex buffer", { hex(0, 1, 5, true, dirty), hex(1, 2, 5, true, dirty) }, 1, Kind::CloseNow,
          "" },
        { "a read-only hex tab", { hex(0, 1, 5, false, dirty) }, 1, Kind::CloseNow, "" },
        { "an editable dirty hex tab", { hex(0, 1, 5, true, dirty) }, 1, Kind::Ask, "Discard changes to /w/a.txt?" },
        { "a custom view", { { 0, 1, TabKind::CustomView, {}, false, dirty } }, 1, Kind::SendCloseToView, "" },
        { "a folder", { folder(0, 1) }, 1, Kind::CloseNow, "" },
        { "an unknown tab", { folder(0, 1) }, 9, Kind::Nothing, "" },
        { "a tab of the other pane", { folder(1, 1) }, 1, Kind::Nothing, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto decision = decide_close_tab(c.tabs, 0, c.closing);
        EXPECT_EQ(decision.kind, c.kind);
        EXPECT_EQ(decision.text, c.text);
    }
}

TEST(CloseOtherTabs, WhatClosingTheOtherTabsComesTo)
{
    struct Case {
        const char* what;
        std::vector<TabSaveInfo> tabs;
        Kind kind;
        std::string text;
        // Ids in tab order, without the kept tab 1 and without tabs of other panes. Ask fills the
        // list too, so the caller has it ready once the user agrees; Refuse leaves it empty.
        std::vector<std::uint64_t> closing;
    };
    // Tabs that close together cannot keep a document alive for each other: tabs 2 and 3 both show
    // dirty editor 20, both go, and the question is asked. The same editor in pane 1 stays open,
    // so that row closes at once. One pending save refuses the whole request, including tabs that
    // could have closed.
    const std::vector<Case> cases {
        { "clean tabs", { folder(0, 1), editor(0, 2, 20, clean), folder(0, 3) }, Kind::CloseNow, "", { 2, 3 } },
        { "one dirty editor", { folder(0, 1), editor(0, 2, 20, dirty), folder(0, 3) }, Kind::Ask,
          "Discard unsaved changes in the other tabs?", { 2, 3 } },
        { "a dirty and a saving editor", { folder(0, 1), editor(0, 2, 20, dirty), editor(0, 3, 30, saving) },
          Kind::Refuse, "Wait for pending saves before closing tabs", {} },
        { "the dirty editor stays shown in the other pane",
          { folder(0, 1), editor(0, 2, 20, dirty), editor(1, 7, 20, dirty) }, Kind::CloseNow, "", { 2 } },
        { "two dirty tabs of one editor both closing", { folder(0, 1), editor(0, 2, 20, dirty), editor(0, 3, 20, dirty) },
          Kind::Ask, "Discard unsaved changes in the other tabs?", { 2, 3 } },
        { "a missing record", { folder(0, 1), editor(0, 2, 20, std::nullopt) }, Kind::CloseNow, "", { 2 } },
        { "nothing else open", { folder(0, 1), folder(1, 2) }, Kind::Nothing, "", {} },
        // A dirty custom view closes through its extension, which asks about its own changes.
        { "a dirty custom view", { folder(0, 1), { 0, 2, TabKind::CustomView, {}, false, dirty }, folder(0, 3) },
          Kind::CloseNow, "", { 2, 3 } },
        { "a dirty custom view beside a dirty editor",
          { folder(0, 1), { 0, 2, TabKind::CustomView, {}, false, dirty }, editor(0, 3, 30, dirty) }, Kind::Ask,
          "Discard unsaved changes in the other tabs?", { 2, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto decision = decide_close_other_tabs(c.tabs, 0, 1);
        EXPECT_EQ(decision.kind, c.kind);
        EXPECT_EQ(decision.text, c.text);
        EXPECT_EQ(decision.closing, c.closing);
    }
    // The tab to keep must exist in the pane; with an unknown id nothing closes, rather than every
    // tab.
    EXPECT_EQ(decide_close_other_tabs({ folder(0, 1) }, 0, 5).kind, Kind::Nothing);
}

// release() returns true exactly when the count falls from 1 to 0, which tells the caller to drop
// the editor's record. Two adds give false, then true; a further release at 0, or one for an id
// that was never added, gives false again, so the record is not dropped twice.
TEST(EditorTabCounts, TheRecordGoesWithItsLastTabAndAMissingOneIsNoError)
{
    EditorTabCounts counts;
    counts.add(4);
    counts.add(4);
    EXPECT_EQ(counts.count(4), 2u);
    EXPECT_FALSE(counts.release(4));
    EXPECT_TRUE(counts.release(4));
    EXPECT_EQ(counts.count(4), 0u);
    EXPECT_FALSE(counts.release(4));
    EXPECT_FALSE(counts.release(99));
}

} // namespace
