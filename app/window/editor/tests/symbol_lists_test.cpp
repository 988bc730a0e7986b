// The editor's symbol lists against the scripted language server: Go to Symbol in File and in
// Workspace fill the modal pick from the server's symbols and jump to the chosen one, the
// location commands open a single answer at once and several in a list, Find All References
// opens a References tab in the other pane whose Enter opens a reference, and the context
// menu's entries are enabled as the editor allows.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/dialogs/lists.hpp"
#include "app/hosts/menu_contributions.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/panes/results.hpp"
#include "app/window/editor/symbol_lists.hpp"
#include "app/window/editor/tests/served_editor.hpp"
#include "base/file_uri.hpp"

namespace {

using namespace app::window;
using app::language::Json;
using app::window::fixtures::ServedEditor;

// Builds a language-server range that stays on one line. Lines and characters count from zero and
// the end is exclusive, so range(1, 16, 20) covers "abcd" in "export function abcd() {}" on the
// second line.
Json range(int line, int a, int b)
{
    return Json { { "start", { { "line", line }, { "character", a } } }, { "end", { { "line", line }, { "character", b } } } };
}

// Gives the open pick, or null both when no modal is open and when the open one is of another
// kind. The pointer reaches into the modal's own state, so callers fetch it again after each step
// instead of keeping it.
const app::dialogs::OptionPickModal* pick_of(const Ostrel& ostrel)
{
    const auto& state = ostrel.modal.surface.state;
    return state ? std::get_if<app::dialogs::OptionPickModal>(&*state) : nullptr;
}

// Runs the dialog's own filter over the options with the text typed so far, so the result is what
// the user would see, in list order. Empty means either no open pick or no matching row, which
// lets a wait poll it before the modal exists.
std::vector<std::string> shown_labels(const Ostrel& ostrel)
{
    std::vector<std::string> out;
    if (const auto* pick = pick_of(ostrel))
        for (std::size_t i : app::dialogs::visible_options(*pick, ostrel.modal.surface.input_text))
            out.push_back(pick->options[i].label);
    return out;
}

// Turns the cursor's byte offset into a zero-based row and byte column. The lookup is dereferenced
// unchecked, so the id must belong to an open document; the tests assert the id first.
text::Point caret(ServedEditor& served, std::uint64_t id)
{
    const auto& state = served.ostrel().editors.documents.find(id)->view.read(served.w.cx.app());
    return state.text().offset_to_point(state.cursor_offset());
}

TEST(SymbolPicker, TheFileListAsksOnceFiltersByNameAndContainerAndEnterGoesToTheSymbol)
{
    app::window::fixtures::OpenWindow w;
    // One class with two methods nested as children. The picker has to flatten the tree into three
    // rows, and the class name becomes the container of its methods.
    Json symbols = Json::array({ { { "name", "Store" }, { "kind", 5 }, { "range", range(0, 0, 60) }, { "selectionRange", range(0, 6, 11) },
        { "children", Json::array({ { { "name", "total" }, { "kind", 6 }, { "range", range(1, 2, 20) }, { "selectionRange", range(1, 2, 7) } },
                                    { { "name", "toString" }, { "kind", 6 }, { "range", range(2, 2, 20) }, { "selectionRange", range(2, 2, 10) } } }) } } });
    ServedEditor served(w, Json { { "textDocumentSync", 2 }, { "documentSymbolProvider", true } },
        Json { { "textDocument/documentSymbol", symbols } }, "class Store {\n  total() {}\n  toString() {}\n}\n");
    // An id of 0 means that no document opened. Stopping here keeps the later lookups by id from
    // dereferencing a missing entry.
    ASSERT_NE(served.id, 0u);
    w.in_window([&](Ostrel& o, gui::Window& win, gui::Context<Ostrel>& c) { run_command(o, "document-symbols", win, c); });
    // Three rows appear once the answer is in and its children are flattened, parent first.
    fixtures::settle_long(w, [&] { return shown_labels(served.ostrel()).size() == 3; });
    ASSERT_EQ(shown_labels(served.ostrel()), (std::vector<std::string> { "Store", "total", "toString" }));
    EXPECT_EQ(pick_of(served.ostrel())->title, "Go to Symbol in File");

    // "to Str" keeps the rows whose name or container holds both words, in any case.
    w.window.simulate_keystrokes("t o space S t r");
    // The condition never holds, so the wait does not end early: the old rows are already on
    // screen and could be mistaken for the filtered ones.
    w.settle([] { return false; });
    // "toString" holds both "to" and "str" when case is ignored. "Store" holds "to" but not "str",
    // and "total" finds "str" neither in its own name nor in its container "Store", so both drop
    // out.
    EXPECT_EQ(shown_labels(served.ostrel()), (std::vector<std::string> { "toString" }));
    EXPECT_EQ(served.requests("textDocument/documentSymbol").size(), 1u) << "typing only filters the file list";

    w.window.simulate_keystrokes("enter");
    fixtures::settle_long(w, [&] { return !served.ostrel().modal.surface.state; });
    EXPECT_FALSE(served.ostrel().modal.surface.state);
    // The third line is "  toString() {}", so the name starts at row 2, byte 2.
    EXPECT_EQ(caret(served, served.id), (text::Point { text::rows(2), text::bytes(2) }));
}

TEST(SymbolPicker, TheWorkspaceListSearchesOnceForFastTypingAndOpensTheChosenFile)
{
    app::window::fixtures::OpenWindow w;
    auto other = w.place.path() / "b.ts";
    std::ofstream(other) << "// b\nexport function abcd() {}\n";
    // The place lies in a file that is not open yet, so choosing this row has to open b.ts as well
    // as move the caret.
    Json found = Json::array({ { { "name", "abcd" }, { "kind", 12 }, { "containerName", "b" },
        { "location", { { "uri", *base::path_to_file_uri(other) }, { "range", range(1, 16, 20) } } } } });
    // A second row whose address is not a file address. It is listed like the first and matters
    // only when it is chosen, at the end of the test.
    found.push_back(Json { { "name", "gone" }, { "kind", 12 }, { "location", { { "uri", "mem://x/y.ts" }, { "range", range(0, 0, 1) } } } });
    // Through the installed client this search does not finish yet: served from the test table.
    ServedEditor served(w, Json { { "textDocumentSync", 2 }, { "workspaceSymbolProvider", true } },
        Json { { "workspace/symbol", found } }, "abcd();\n", "a.ts", fixtures::Through::TestTable);
    ASSERT_NE(served.id, 0u);
    w.in_window([&](Ostrel& o, gui::Window& win, gui::Context<Ostrel>& c) { run_command(o, "workspace-symbols", win, c); });
    // With nothing typed there are no rows, unlike the file list, which fills as soon as it opens.
    EXPECT_TRUE(shown_labels(served.ostrel()).empty());
    // The spaces separate keystrokes, so this types "abc"; a typed space is written as the word
    // "space".
    w.window.simulate_keystrokes("a b c");
    fixtures::settle_long(w, [&] { return !shown_labels(served.ostrel()).empty(); });
    // "gone" does not contain "abc" and is still shown: the rows are the server's answer, not
    // filtered again by the typed text.
    ASSERT_EQ(shown_labels(served.ostrel()), (std::vector<std::string> { "abcd", "gone" })) << "the server searched";
    auto asked = served.requests("workspace/symbol");
    ASSERT_EQ(asked.size(), 1u) << "three keys within the wait send one search";
    EXPECT_EQ(asked[0]["query"], "abc");
    EXPECT_EQ(pick_of(served.ostrel())->options[0].detail, other.string());

    w.window.simulate_keystrokes("enter");
    std::optional<std::uint64_t> opened;
    // The document can be listed before the jump has moved its caret, so the wait asks for both
    // the open file and row 1.
    fixtures::settle_long(w, [&] {
        for (const auto& [id, document] : served.ostrel().editors.documents)
            if (document.path == other)
                opened = id;
        return opened && caret(served, *opened).row.value == 1;
    });
    ASSERT_TRUE(opened);
    EXPECT_EQ(caret(served, *opened), (text::Point { text::rows(1), text::bytes(16) }));

    // A row whose place no file names, with no resolve id, is refused by name (b.ts has a
    // server of its own, asked the same).
    fixtures::settle_long(w, [&] {
        const auto& documents = served.ostrel().language.documents;
        return documents.contains(*opened) && documents.at(*opened)->features;
    });
    w.in_window([&](Ostrel& o, gui::Window& win, gui::Context<Ostrel>& c) { run_command(o, "workspace-symbols", win, c); });
    w.window.simulate_keystrokes("g");
    fixtures::settle_long(w, [&] { return !shown_labels(served.ostrel()).empty(); });
    // The scripted answer is the same for any query, so "g" brings back both rows and one "down"
    // reaches "gone".
    ASSERT_EQ(shown_labels(served.ostrel()).size(), 2u);
    w.window.simulate_keystrokes("down enter");
    w.settle([] { return false; });
    const auto& notices = served.ostrel().notices.queue();
    // Asserted rather than expected, because taking the last element of an empty queue is
    // undefined.
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), (app::notices::Notice { "Go to Symbol", "Unsupported symbol location: mem://x/y.ts" }));
}

TEST(LocationCommands, OneLocationOpensAtOnceSeveralOpenAListAndReferencesOpenATabInTheOtherPane)
{
    app::window::fixtures::OpenWindow w;
    auto other = w.place.path() / "b.ts";
    std::ofstream(other) << "import { run } from './a';\n  run(); run();\n";
    std::string b = *base::path_to_file_uri(other);
    // In "  run(); run();" the first call covers characters 2 to 5 and the second 9 to 12. These
    // two places are used throughout the test.
    Json there { { "uri", b }, { "range", range(1, 2, 5) } };
    // Two servers' worth of one place, then two places.
    Json implementations = Json::array({ there, there });
    Json declarations = Json::array({ there, Json { { "uri", b }, { "range", range(1, 9, 12) } } });
    // Out of order and with a repeat on purpose: the second call comes first, then the first call
    // twice. The References tab has to sort and drop the repeat.
    Json references = Json::array({ Json { { "uri", b }, { "range", range(1, 9, 12) } }, there, there });
    ServedEditor served(w,
        Json { { "textDocumentSync", 2 }, { "implementationProvider", true }, { "declarationProvider", true }, { "referencesProvider", true } },
        Json { { "textDocument/implementation", implementations }, { "textDocument/declaration", declarations },
            { "textDocument/references", references } },
        "export function run() {}\n");
    ASSERT_NE(served.id, 0u);
    // Looks b.ts up by path at each call, since its id is unknown until a command opens it.
    // Callers dereference the result only after the file has been seen open.
    auto editor_of_b = [&]() -> std::optional<std::uint64_t> {
        for (const auto& [id, document] : served.ostrel().editors.documents)
            if (document.path == other)
                return id;
        return std::nullopt;
    };

    w.in_window([&](Ostrel& o, gui::Window& win, gui::Context<Ostrel>& c) { run_command(o, "implementation", win, c); });
    fixtures::settle_long(w, [&] { auto id = editor_of_b(); return id && caret(served, *id).row.value == 1; });
    ASSERT_TRUE(editor_of_b()) << "one place after the repeat went opens without a list";
    EXPECT_EQ(caret(served, *editor_of_b()), (text::Point { text::rows(1), text::bytes(2) }));
    EXPECT_FALSE(served.ostrel().modal.surface.state);
    auto asked = served.requests("textDocument/implementation");
    ASSERT_EQ(asked.size(), 1u);
    // The caret of the freshly opened a.ts is still at its start, and that is the position sent to
    // the server.
    EXPECT_EQ(asked[0]["position"], (Json { { "line", 0 }, { "character", 0 } }));

    // Back to a.ts: the declaration command lists its two places.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        // Opening b.ts took over the pane, and the command acts on the active editor, so the tab
        // of a.ts is found by its editor id and selected again.
        for (std::size_t i = 0; i < o.panes.panes[0].tabs.size(); ++i)
            if (o.panes.panes[0].tabs[i].editor_id() == served.id)
                o.select_tab(0, i, c);
    });
    w.in_window([&](Ostrel& o, gui::Window& win, gui::Context<Ostrel>& c) { run_command(o, "declaration", win, c); });
    fixtures::settle_long(w, [&] { return pick_of(served.ostrel()) != nullptr; });
    ASSERT_TRUE(pick_of(served.ostrel()));
    EXPECT_EQ(pick_of(served.ostrel())->title, "Declarations (2)");
    EXPECT_EQ(served.ostrel().modal.surface.placeholder, "Filter declarations");
    EXPECT_EQ(shown_labels(served.ostrel()), (std::vector<std::string> { "b.ts:2:3", "b.ts:2:10" }));
    w.window.simulate_keystrokes("down enter");
    // b.ts is already open with its caret at column 2 from the step before, so waiting for the
    // file to be open would pass at once. Column 9 proves the second row was followed.
    fixtures::settle_long(w, [&] { return caret(served, *editor_of_b()).column.value == 9; });
    EXPECT_EQ(caret(served, *editor_of_b()), (text::Point { text::rows(1), text::bytes(9) }));

    // References: a tab in the other pane, grouped by file, the repeat shown once; Enter opens
    // the first reference in the pane the command came from.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        for (std::size_t i = 0; i < o.panes.panes[0].tabs.size(); ++i)
            if (o.panes.panes[0].tabs[i].editor_id() == served.id)
                o.select_tab(0, i, c);
    });
    w.in_window([&](Ostrel& o, gui::Window& win, gui::Context<Ostrel>& c) { run_command(o, "references", win, c); });
    const ResultsTab* tab = nullptr;
    fixtures::settle_long(w, [&] {
        // The fixture hands out a const view of the state while the lookup takes a mutable one.
        // The cast is used for reading only.
        auto& o = const_cast<Ostrel&>(served.ostrel());
        tab = shown_results_tab(o, 1);
        // The tab can be there before its results are, so the wait needs the file list to be set
        // too.
        return tab && tab->files;
    });
    ASSERT_TRUE(tab && tab->files);
    EXPECT_EQ(tab->kind, app::panels::ResultsKind::References);
    // The tab is named after the word at the caret, which is at the start of "export function
    // run() {}", and not after the symbol the server's answer is about.
    EXPECT_EQ(tab->query, "export");
    ASSERT_EQ(tab->files->size(), 1u);
    // Three answers become two matches, since two of them name the same place.
    ASSERT_EQ((*tab->files)[0].matches.size(), 2u);
    EXPECT_EQ((*tab->files)[0].matches[0].preview, "run(); run();");
    // The preview drops the line's two leading spaces, and the match offsets shift with it:
    // characters 2 to 5 become 0 to 3. This being the first match also shows the sorting, as the
    // server sent character 9 first.
    EXPECT_EQ(std::pair((*tab->files)[0].matches[0].match_start, (*tab->files)[0].matches[0].match_end), std::pair(std::uint64_t(0), std::uint64_t(3)));
    EXPECT_EQ(served.requests("textDocument/references")[0]["context"], (Json { { "includeDeclaration", true } }));
    EXPECT_EQ(served.ostrel().panes.layout.active_pane, 1u) << "the keys go to the references";
    EXPECT_TRUE(served.ostrel().notices.empty());
    ASSERT_TRUE(tab->filter);
    EXPECT_TRUE(w.window.window().input().is_focused(tab->filter->read(w.cx.app()).focus_handle()));
    w.window.simulate_keystrokes("enter");
    // The caret stood at column 9 after the declaration step, so column 2 together with pane 0
    // shows that Enter opened the first reference.
    fixtures::settle_long(w, [&] { return served.ostrel().panes.layout.active_pane == 0 && caret(served, *editor_of_b()).column.value == 2; });
    EXPECT_EQ(served.ostrel().panes.layout.active_pane, 0u);
    EXPECT_EQ(caret(served, *editor_of_b()), (text::Point { text::rows(1), text::bytes(2) }));
    // Compares the window's real keyboard focus with the editor's focus handle. An active pane
    // alone does not prove that the editor receives the keys. The id must be that of an open
    // document.
    auto editor_has_keys = [&](std::uint64_t id) {
        return w.window.window().input().is_focused(served.ostrel().editors.documents.find(id)->view.read(w.cx.app()).focus_handle());
    };
    fixtures::settle_long(w, [&] { return editor_has_keys(*editor_of_b()); });
    EXPECT_TRUE(editor_has_keys(*editor_of_b())) << "the opened reference's editor takes the keys";

    // Asked again from a.ts, Escape in the view gives the keys back to a.ts, the view staying.
    w.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        for (std::size_t i = 0; i < o.panes.panes[0].tabs.size(); ++i)
            if (o.panes.panes[0].tabs[i].editor_id() == served.id)
                o.select_tab(0, i, c);
    });
    w.in_window([&](Ostrel& o, gui::Window& win, gui::Context<Ostrel>& c) { run_command(o, "references", win, c); });
    fixtures::settle_long(w, [&] {
        auto& o = const_cast<Ostrel&>(served.ostrel());
        tab = shown_results_tab(o, 1);
        // The tab and its files may be left over from the first request, so the wait also asks for
        // the filter field to have the focus again; Escape has to be typed there.
        return tab && tab->files && tab->filter && w.window.window().input().is_focused(tab->filter->read(w.cx.app()).focus_handle());
    });
    ASSERT_TRUE(tab && tab->files);
    w.window.simulate_keystrokes("escape");
    fixtures::settle_long(w, [&] { return editor_has_keys(served.id); });
    EXPECT_EQ(served.ostrel().panes.layout.active_pane, 0u);
    EXPECT_TRUE(editor_has_keys(served.id)) << "Escape gives the keys back to the editor the references came from";
    EXPECT_TRUE(shown_results_tab(const_cast<Ostrel&>(served.ostrel()), 1)) << "the view stays open";
}

TEST(LocationCommands, GoToDefinitionFromThePaletteFollowsAnAnswerThatComesBeforeThePaneIsDrawn)
{
    app::window::fixtures::OpenWindow w;
    auto other = w.place.path() / "b.ts";
    std::ofstream(other) << "export function run() {}\n";
    // Characters 16 to 19 are "run" in "export function run() {}".
    Json there { { "uri", *base::path_to_file_uri(other) }, { "range", range(0, 16, 19) } };
    ServedEditor served(w, Json { { "textDocumentSync", 2 }, { "definitionProvider", true } },
        Json { { "textDocument/definition", Json::array({ there }) } }, "import { run } from './b';\nrun();\n");
    ASSERT_NE(served.id, 0u);
    auto editor_of_b = [&]() -> std::optional<std::uint64_t> {
        for (const auto& [id, document] : served.ostrel().editors.documents)
            if (document.path == other)
                return id;
        return std::nullopt;
    };
    // The palette gives the keys back to the pane and runs its command; the pane hands them on
    // to its editor when it is drawn, and nothing is drawn here until the answer is in.
    (void)w.handle.update(w.cx.app(), [&](gui::Window& window, gui::App& app) {
        w.view.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) {
            focus_active_pane(o, window);
            run_command(o, "definition", window, c);
        });
    });
    // Runs tasks and timers by hand so that no drawing comes before the answer. The short sleep
    // gives the server process real time, up to about 10 seconds over 2000 rounds, while the test
    // clock moves on 33 ms a round for the editor's own timers.
    for (int i = 0; i < 2000 && !editor_of_b(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        w.cx.run_until_parked();
        w.cx.advance_clock(std::chrono::milliseconds(33));
    }
    ASSERT_TRUE(editor_of_b()) << "the answer was dropped";
    // The document exists before its caret is known to have moved, so the jump to column 16 is
    // waited for separately.
    w.settle([&] { return caret(served, *editor_of_b()).column.value == 16; });
    EXPECT_EQ(caret(served, *editor_of_b()), (text::Point { text::rows(0), text::bytes(16) }));
    EXPECT_EQ(served.requests("textDocument/definition").size(), 1u);
}

TEST(EditorContextMenu, EntriesAreEnabledOnlyWhereTheyCanWork)
{
    using app::window::EditorMenuFlags;
    // One combination of flags and the labels expected to be enabled, in menu order.
    struct Case {
        const char* name;
        EditorMenuFlags flags;
        std::vector<std::string> enabled;
    };
    // The last argument switches the four server-backed entries together. The offset is fixed at 7
    // so that the check of the references action below can recognise it.
    auto flags = [](bool selection, bool masked, bool read_only, bool servers) {
        EditorMenuFlags f;
        f.offset = text::ByteCount(7);
        f.has_selection = selection;
        f.masked = masked;
        f.read_only = read_only;
        f.definition = f.declaration = f.references = f.code_actions = servers;
        return f;
    };
    // Read-only turns off Cut, Paste and Show Code Actions even with servers present. Masked text
    // turns off Cut and Copy despite the selection but still accepts Paste. Without a selection
    // there is nothing to cut or copy.
    std::vector<Case> cases {
        { "read-only with a selection", flags(true, false, true, true),
            { "Go to Definition", "Go to Declaration", "Find All References", "Copy", "Select All" } },
        { "masked with a selection", flags(true, true, false, false), { "Paste", "Select All" } },
        { "editable with a selection and servers", flags(true, false, false, true),
            { "Go to Definition", "Go to Declaration", "Find All References", "Show Code Actions", "Cut", "Copy", "Paste", "Select All" } },
        { "no selection, no servers", flags(false, false, false, false), { "Paste", "Select All" } },
    };
    for (const auto& c : cases) {
        std::vector<std::string> enabled;
        // Items of another kind than a native action give null here and are skipped. The
        // comparison below is of whole lists, so the order of the entries counts too.
        for (const auto& item : editor_context_menu(c.flags).items)
            if (const auto* action = std::get_if<ui_components::menu::NativeAction>(&item); action && !action->disabled)
                enabled.push_back(action->label);
        EXPECT_EQ(enabled, c.enabled) << c.name;
    }
    // Declaration and references act where the menu was asked for.
    auto items = editor_context_menu(flags(false, false, false, true)).items;
    // The reference points into the local list above, which must outlive it. Index 2 is Find All
    // References, after the definition and declaration entries.
    const auto& references = std::get<ui_components::menu::NativeAction>(items[2]);
    ASSERT_TRUE(references.action);
    // The action carries the offset 7 from the flags, so it acts at the place the menu was opened
    // for and not at the caret.
    EXPECT_EQ(*references.action->get_if<app::commands::FindAt>(), (app::commands::FindAt { 7, false }));
    // Navigation entries come before modification ones, and an entry with no group comes after
    // both.
    EXPECT_EQ(app::hosts::menu_group_order("navigation"), 0);
    EXPECT_EQ(app::hosts::menu_group_order("1_modification"), 1);
    EXPECT_EQ(app::hosts::menu_group_order(""), 2);
}

} // namespace
