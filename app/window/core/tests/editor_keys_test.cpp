// Keys in a window whose editor tab has them. While something stands over the editor (every
// dialog the window opens, a notice) it holds the keys: nothing typed reaches the text behind it
// (by key or by the input method), only the window's own commands that an overlay lets through
// run, and the keys go back to the editor once it is gone. In the editor its own bindings win
// over the panels' (F8, Shift+F8, Escape). Presses typed while a file is still being read into
// its tab wait for it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/quick_input.hpp"
#include "app/editor/documents.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/modal.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/operations/prompts.hpp"
#include "base/fs.hpp"
#include "text/rope_ext.hpp"
#include "ui-components/input/editor.hpp"

namespace {

using namespace app::window;
using namespace app::window::fixtures;
namespace dialogs = app::dialogs;
namespace fs = std::filesystem;

// A window whose left pane shows a folder with notes.txt open in an editor tab (F4).
struct EditorBehindWindow : OpenWindow {
    fs::path file;
    std::uint64_t editor { 0 };

    EditorBehindWindow()
    {
        file = place.write("notes.txt", "saved\n");
        in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
            o.panes.layout.active_pane = 0;
            o.navigate_folder(0, app::panels::PanelLocation::local(place.path()), c);
        });
        settle([&] {
            const auto* view = const_cast<Ostrel&>(read()).pane_folder_view(0);
            return view && view->entries->size() == 2;
        });
        window.simulate_keystrokes("end f4");
        settle([&] { return document() != nullptr; });
        if (const auto* shown = document())
            editor = shown->id;
        window.draw();
    }

    const Ostrel& read() { return view.read(cx.app()); }
    const app::editor::EditorDocument* document()
    {
        const auto* tab = read().panes.panes[0].active_tab();
        return tab && tab->editor_id() ? read().editors.documents.find(*tab->editor_id()) : nullptr;
    }
    std::string text() { return ::text::rope_to_string(document()->view.read(cx.app()).text()); }
    bool modified() { return app::editor::has_unsaved_changes(*document(), cx.app()); }
    bool editor_has_keys() { return window.window().input().is_focused(document()->view.read(cx.app()).focus_handle()); }
    void run(std::string_view id)
    {
        in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { run_command(o, id, w, c); });
    }
    // Takes whatever shows away without a key, so that the next case starts from the editor.
    void clear()
    {
        in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
            while (!o.notices.empty())
                o.dismiss_oldest_notice(c);
            o.url_prompt_open = false;
            o.modal.surface.close();
            focus_active_pane(o, w);
        });
        settle([&] { return editor_has_keys(); });
    }
};

using Opener = std::function<void(EditorBehindWindow&)>;

// Opens a state of the surface as its kind's own opener does: with the surface's field when
// the kind has one.
Opener built(std::function<dialogs::ModalState(EditorBehindWindow&)> make, bool with_field = false)
{
    return [make = std::move(make), with_field](EditorBehindWindow& f) {
        f.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
            if (with_field)
                open_modal_with_input(o, make(f), w, c);
            else {
                o.modal.surface.open(make(f));
                c.notify();
            }
        });
    };
}
template <typename M>
Opener state(M modal, bool with_field = false)
{
    return built([modal](EditorBehindWindow&) { return dialogs::ModalState(modal); }, with_field);
}
Opener command(std::string_view id)
{
    return [id = std::string(id)](EditorBehindWindow& f) { f.run(id); };
}
Opener keys(std::string_view typed)
{
    return [typed = std::string(typed)](EditorBehindWindow& f) { f.window.simulate_keystrokes(typed); };
}

struct Overlay {
    std::string name;
    Opener open;
};

std::vector<Overlay> every_overlay()
{
    auto quick_pick = [](EditorBehindWindow&) -> dialogs::ModalState {
        dialogs::QuickInputFields fields;
        fields.kind = "pick";
        return dialogs::QuickInputModal { std::make_shared<dialogs::QuickInput>(1, [](nlohmann::json) { }, fields) };
    };
    auto external_change = [](EditorBehindWindow& f) -> dialogs::ModalState {
        return dialogs::ExternalChangeModal { f.editor, f.file.string() };
    };
    auto unlock = [](EditorBehindWindow&) -> dialogs::ModalState {
        dialogs::UnlockArchiveModal modal;
        modal.archive = "a.zip";
        return modal;
    };
    auto conflict = [](EditorBehindWindow&) -> dialogs::ModalState {
        dialogs::ConflictModal modal;
        modal.source = "a.txt";
        modal.destination = "b.txt";
        return modal;
    };
    dialogs::OptionPickModal pick;
    for (const char* label : { "One", "Two" }) {
        dialogs::PickOption option;
        option.label = label;
        pick.options.push_back(option);
    }
    return {
        { "history", state(dialogs::HistoryModal { "notes.txt" }) },
        { "customize toolbar", command("customize-toolbar") },
        { "Node.js runtimes", command("manage-node-runtimes") },
        { "workspace trust", command("manage-workspace-trust") },
        { "quick pick", built(quick_pick, true) },
        { "external change", built(external_change) },
        { "question without a field", [](EditorBehindWindow& f) {
             f.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
                 open_window_prompt(o, app::prompts::PromptAction::of(app::prompts::PromptKind::Delete), "Delete", "notes.txt?", {}, w, c);
             });
         } },
        { "prompt with a field", command("location") },
        { "command palette", keys("f1") },
        { "create archive", state(dialogs::CreateArchiveModal {}) },
        { "unlock archive", built(unlock) },
        { "option pick", state(pick, true) },
        { "panel menu", keys("alt-f1") },
        { "remote connections", command("remote-connections") },
        { "Extensions dialog", keys("f11") },
        { "Extensions page", state(dialogs::MarketplacePageModal {}, true) },
        { "extension logs", state(dialogs::ExtensionLogsModal {}) },
        { "Find Files", keys("alt-f7") },
        { "file conflict", built(conflict) },
        { "colour theme picker", command("select-color-theme") },
        { "error notice", [](EditorBehindWindow& f) {
             f.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
                 o.push_notice({ "Error", "JSON Language Service: it went wrong" }, "notice");
                 c.notify();
             });
         } },
    };
}

// Every kind of dialog, the notice and the prompt: Tab, letters, Backspace and text from the
// input method never reach the editor under it, which stays unchanged and unmodified.
TEST(OverlayKeys, NoKeyReachesTheEditorBehindAnyDialogOrNotice)
{
    EditorBehindWindow f;
    ASSERT_NE(f.document(), nullptr);
    ASSERT_TRUE(f.editor_has_keys());
    auto overlays = every_overlay();
    std::vector<bool> seen(dialogs::modal_kind_count, false);
    for (const Overlay& overlay : overlays) {
        SCOPED_TRACE(overlay.name);
        overlay.open(f);
        const Ostrel& o = f.read();
        ASSERT_TRUE(o.modal.surface.state || !o.notices.empty()) << "nothing opened";
        if (o.modal.surface.state)
            seen[o.modal.surface.state->index()] = true;
        f.window.simulate_keystrokes("tab tab shift-tab q w backspace delete ctrl-v");
        f.window.simulate_input("typed");
        f.window.draw();
        EXPECT_EQ(f.text(), "saved\n");
        EXPECT_FALSE(f.modified());
        EXPECT_FALSE(f.editor_has_keys());
        f.clear();
        EXPECT_TRUE(f.editor_has_keys());
    }
    for (std::size_t kind = 0; kind < seen.size(); ++kind)
        EXPECT_TRUE(seen[kind]) << "no case opens the dialog of kind " << kind;
    EXPECT_EQ(*base::read_file(f.file), "saved\n");
}

// What the keys may still do over the editor: the window's own commands an overlay lets through,
// the dialog's own keys, and, once it is gone, typing into the editor again.
TEST(OverlayKeys, TheWindowsOwnCommandsStillRunAndTheKeysComeBackToTheEditor)
{
    EditorBehindWindow f;
    ASSERT_NE(f.document(), nullptr);
    auto kind = [&]() -> std::optional<dialogs::ModalKind> {
        const auto& state = f.read().modal.surface.state;
        return state ? std::optional(dialogs::kind_of(*state)) : std::nullopt;
    };
    // F1 over the Extensions dialog opens the palette; Escape closes it, and the text takes
    // keys again.
    f.window.simulate_keystrokes("f11");
    ASSERT_EQ(kind(), dialogs::ModalKind::Extensions);
    f.window.simulate_keystrokes("tab f1");
    EXPECT_EQ(kind(), dialogs::ModalKind::CommandPalette);
    f.window.simulate_keystrokes("escape");
    f.settle([&] { return f.editor_has_keys(); });
    EXPECT_EQ(kind(), std::nullopt);
    ASSERT_TRUE(f.editor_has_keys());
    f.window.simulate_input("x");
    EXPECT_EQ(f.text(), "xsaved\n");
    f.window.simulate_keystrokes("ctrl-z");
    EXPECT_EQ(f.text(), "saved\n");

    // Under a notice Ctrl+W and F4 do nothing, Enter is its OK, and the keys are the editor's.
    f.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.push_notice({ "Error", "it went wrong" }, "notice");
        c.notify();
    });
    const std::size_t tabs = f.read().panes.panes[0].tabs.size();
    f.window.simulate_keystrokes("ctrl-w f4 a");
    f.window.simulate_input("b");
    EXPECT_EQ(f.read().panes.panes[0].tabs.size(), tabs);
    EXPECT_EQ(f.text(), "saved\n");
    f.window.simulate_keystrokes("enter");
    f.settle([&] { return f.editor_has_keys(); });
    EXPECT_TRUE(f.read().notices.empty());
    EXPECT_TRUE(f.editor_has_keys());
    EXPECT_EQ(f.text(), "saved\n") << "the OK's Enter reached the text";
    EXPECT_FALSE(f.modified());

    // A notice over the palette takes the keys from its field and gives them back with its OK.
    f.window.simulate_keystrokes("f1");
    ASSERT_EQ(kind(), dialogs::ModalKind::CommandPalette);
    f.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.push_notice({ "Error", "it went wrong" }, "notice");
        c.notify();
    });
    f.window.simulate_input("lost");
    f.window.simulate_keystrokes("enter");
    f.window.simulate_input("sett");
    EXPECT_EQ(kind(), dialogs::ModalKind::CommandPalette);
    EXPECT_EQ(f.read().modal.surface.input_text, "sett");
    f.window.simulate_keystrokes("escape");
    EXPECT_EQ(f.text(), "saved\n");
}

// The palette's Enter gives the keys to the pane, whose editor takes them at the next frame;
// an extension's answer that makes the other pane active before that frame left them with
// no drawn element, and every press after it (F1, Alt and a panel's letter, Tab) was lost.
// The first press now gives them to the active pane and goes there once it is drawn.
TEST(OverlayKeys, KeysThatNoDrawnElementHoldsGoToTheActivePane)
{
    EditorBehindWindow f;
    ASSERT_NE(f.document(), nullptr);
    f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
        focus_active_pane(o, w);
        o.select_tab(1, o.panes.panes[1].active, c);
    });
    ASSERT_EQ(f.read().panes.layout.active_pane, 1u);
    ASSERT_FALSE(f.window.window().input().focused()) << "the frame kept a focus: the case shows nothing";

    f.window.simulate_keystrokes("f1");
    f.settle([&] { return f.read().modal.surface.state.has_value(); });
    ASSERT_TRUE(f.read().modal.surface.state.has_value()) << "F1 opened no palette";
    EXPECT_TRUE(std::holds_alternative<dialogs::CommandPaletteModal>(*f.read().modal.surface.state));
    f.window.simulate_keystrokes("escape");
    f.settle([&] { return !f.read().modal.surface.state.has_value(); });
    // The keys stay with the active pane: Tab switches back to the editor's.
    f.window.simulate_keystrokes("tab");
    f.settle([&] { return f.editor_has_keys(); });
    EXPECT_EQ(f.read().panes.layout.active_pane, 0u);
    EXPECT_TRUE(f.editor_has_keys());
}

// Keys that the panels bind too (Move to Trash, Delete Permanently, Open, Parent Folder, Switch
// Panel, Cancel / Close) do the editor's job while the editor has the keys: no panel command
// runs, no question opens and the tab stays; Escape closes what the editor has open first. The
// panel keys the editor does not bind (Copy, Move, New Folder, Mark, Refresh) change nothing.
TEST(EditorKeys, TheEditorsBindingsWinOverThePanelsWhileItHasTheKeys)
{
    struct Case {
        const char* keys;
        std::function<bool(const std::string&)> text;
        const char* expected;
    };
    auto is = [](std::string want) { return [want](const std::string& text) { return text == want; }; };
    const std::vector<Case> cases {
        { "f8", is("saved\n"), "next problem: nothing to go to" },
        { "shift-f8", is("saved\n"), "previous problem: nothing to go to" },
        { "delete", is("aved\n"), "the character after the caret goes" },
        { "shift-delete", is("aved\n"), "the character after the caret goes" },
        { "end backspace", is("save\n"), "the character before the caret goes" },
        { "enter", is("\nsaved\n"), "a new line" },
        { "tab", [](const std::string& text) { return text != "saved\n" && text.ends_with("saved\n"); }, "an indent" },
        { "shift-alt-down escape", is("saved\n"), "the second caret goes" },
        { "ctrl-f escape", is("saved\n"), "the find bar closes" },
        { "f5 f6 f7 shift-f5 insert ctrl-r alt-pageup", is("saved\n"), "no panel command" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        EditorBehindWindow f;
        ASSERT_NE(f.document(), nullptr);
        const std::size_t tabs = f.read().panes.panes[0].tabs.size();
        const std::size_t right_tabs = f.read().panes.panes[1].tabs.size();
        f.window.simulate_keystrokes(c.keys);
        f.cx.run_until_parked();
        f.window.draw();
        const Ostrel& o = f.read();
        EXPECT_FALSE(o.modal.surface.state) << "a panel command asked";
        EXPECT_TRUE(o.notices.empty());
        EXPECT_EQ(o.panes.layout.active_pane, 0u);
        EXPECT_EQ(o.panes.panes[0].tabs.size(), tabs);
        EXPECT_EQ(o.panes.panes[1].tabs.size(), right_tabs);
        ASSERT_NE(f.document(), nullptr) << "the editor tab is no longer the active one";
        EXPECT_EQ(f.document()->id, f.editor);
        EXPECT_TRUE(f.editor_has_keys());
        EXPECT_TRUE(c.text(f.text())) << c.expected << ", not " << f.text();
        const auto& selections = f.document()->view.read(f.cx.app()).selections();
        EXPECT_EQ(selections.size(), 1u);
        EXPECT_EQ(selections.primary().range().start, selections.primary().range().end) << "a selection is left";
        EXPECT_TRUE(fs::exists(f.file));
    }
}

// A completion that goes in as a snippet leaves its first placeholder selected. Escape then
// leaves the tab stops and nothing else: the tab stays open with the inserted text, no question
// opens. The next Escape is the window's again and asks about the unsaved tab.
TEST(EditorKeys, EscapeInALiveSnippetLeavesItsTabStopsAndKeepsTheTab)
{
    EditorBehindWindow f;
    ASSERT_NE(f.document(), nullptr);
    f.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& cx) {
        o.editors.documents.find(f.editor)->view.update(cx.app(),
            [&](app::editor::EditorState& s, gui::Context<app::editor::EditorState>& c) {
                using ui_base::input::state::SnippetEdit;
                ASSERT_TRUE(s.insert_snippets({ SnippetEdit { { ::text::ByteCount(0), ::text::ByteCount(0) }, "greet(${1:int times})$0 " } },
                    {}, ui_base::input::state::UndoGroupStart::New, ui_base::input::state::UndoGroupEnd::Close, w, c));
            });
    });
    f.cx.run_until_parked();
    f.window.draw();
    ASSERT_TRUE(f.document()->view.read(f.cx.app()).tab_stops().has_value());

    f.window.simulate_keystrokes("escape");
    f.cx.run_until_parked();
    f.window.draw();
    ASSERT_NE(f.document(), nullptr) << "Escape closed the tab";
    EXPECT_EQ(f.document()->id, f.editor);
    EXPECT_FALSE(f.read().modal.surface.state) << "Escape asked about the tab";
    EXPECT_FALSE(f.document()->view.read(f.cx.app()).tab_stops().has_value()) << "the snippet is still live";
    EXPECT_EQ(f.text(), "greet(int times) saved\n");
    EXPECT_TRUE(f.editor_has_keys());

    f.window.simulate_keystrokes("escape");
    f.cx.run_until_parked();
    f.window.draw();
    EXPECT_TRUE(f.read().modal.surface.state) << "the second Escape did not ask about the unsaved tab";
    EXPECT_EQ(f.text(), "greet(int times) saved\n");
}

// Each press goes in as the platform hands it over; no frame comes between them, and with
// `run_tasks` the tasks each press started run before the next.
void press_as_typed(OpenWindow& f, const char* keys, bool run_tasks = false)
{
    auto sequence = gui::Keystroke::parse_sequence(keys, f.cx.platform().secondary_modifier());
    ASSERT_TRUE(sequence);
    for (const gui::Keystroke& k : *sequence) {
        gui::KeyDownEvent down { k };
        if (k.key.size() == 1 && !k.modifiers.any_command())
            down.keystroke.key_char = k.key;
        f.window.platform_window().simulate_input(down);
        f.window.platform_window().simulate_input(gui::KeyUpEvent { k });
        if (run_tasks)
            f.cx.dispatcher().run_until_parked();
    }
}

void press_between_frames(OpenWindow& f, const char* keys) { press_as_typed(f, keys, true); }

// A window showing a folder with one file of `text`, its cursor on it.
void show_one_file(OpenWindow& f, const std::string& name, const std::string& text)
{
    f.place.write(name, text);
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& cx) {
        o.panes.layout.active_pane = 0;
        o.navigate_folder(0, app::panels::PanelLocation::local(f.place.path()), cx);
    });
    auto folder = [&]() { return const_cast<Ostrel&>(f.view.read(f.cx.app())).pane_folder_view(0); };
    f.settle([&] { return folder() && folder()->entries->size() == 2; });
    ASSERT_TRUE(folder() && folder()->entries->size() == 2);
    f.window.simulate_keystrokes("end");
    ASSERT_EQ(folder()->entries->at(folder()->cursor).name, name);
}

// Presses typed before a big file's tab shows (the file is still being read: nothing has run
// since F4) wait for it and go in order to what has the keys by then: Ctrl+End moves the caret
// to the end before the letters after it, the find bar Ctrl+F opened takes the letters after
// it, and the panel sees none of them. When the file cannot be read they go where the keys
// are once the error shows: Escape takes the notice away, Up moves the panel's cursor.
TEST(KeysWhileOpening, PressesTypedWhileAFileOpensGoInOrderToWhatHasTheKeysOnceItShows)
{
    std::string big;
    for (int line = 0; line < 20000; ++line)
        big += "int value_" + std::to_string(line) + " = " + std::to_string(line) + ";\n";
    struct Case {
        const char* name;
        const char* keys;
        std::optional<std::string> text; // none: no editor opens
        std::optional<std::string> query; // none: no find bar shows
    };
    const std::vector<Case> cases {
        { "big.cpp", "f4 ctrl-end x y", big + "xy", std::nullopt },
        { "big.cpp", "f4 ctrl-f v a l", big, "val" },
        { "gone.cpp", "f4 escape up", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        OpenWindow f;
        f.place.write("big.cpp", big);
        fs::create_symlink(f.place.path() / "missing.cpp", f.place.path() / "gone.cpp");
        f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& cx) {
            o.panes.layout.active_pane = 0;
            o.navigate_folder(0, app::panels::PanelLocation::local(f.place.path()), cx);
        });
        auto folder = [&]() { return const_cast<Ostrel&>(f.view.read(f.cx.app())).pane_folder_view(0); };
        auto cursor_name = [&]() { return folder()->entries->at(folder()->cursor).name; };
        f.settle([&] { return folder() && folder()->entries->size() == 3; });
        ASSERT_TRUE(folder() && folder()->entries->size() == 3);
        f.window.simulate_keystrokes("home");
        while (cursor_name() != c.name)
            f.window.simulate_keystrokes("down");
        const std::size_t cursor = folder()->cursor;
        press_as_typed(f, c.keys);
        // One waiting press goes per frame: frames go by until none is left.
        f.settle([&] {
            const Ostrel& o = f.view.read(f.cx.app());
            return o.commands.held.opening == 0 && o.commands.held.presses.empty();
        });

        const Ostrel& o = f.view.read(f.cx.app());
        EXPECT_TRUE(o.commands.held.presses.empty());
        EXPECT_FALSE(o.modal.surface.state.has_value()) << "a dialog opened";
        EXPECT_TRUE(o.notices.empty());
        const auto* tab = o.panes.panes[0].active_tab();
        const auto* document = tab && tab->editor_id() ? o.editors.documents.find(*tab->editor_id()) : nullptr;
        if (!c.text) {
            EXPECT_EQ(document, nullptr);
            EXPECT_EQ(folder()->cursor + 1, cursor) << "Up did not reach the panel";
            continue;
        }
        ASSERT_NE(document, nullptr) << "the file did not open";
        const std::string shown = ::text::rope_to_string(document->view.read(f.cx.app()).text());
        EXPECT_TRUE(shown == *c.text) << shown.size() << " bytes, expected " << c.text->size() << "; starts "
                                      << shown.substr(0, 20) << "; ends " << shown.substr(shown.size() - 20);
        auto panel = f.cx.app().get_or_default<ui_components::input::InputOverlayRegistry>().find(document->view);
        EXPECT_EQ(panel && panel->read(f.cx.app()).is_open(), c.query.has_value());
        if (c.query && panel) {
            EXPECT_EQ(::text::rope_to_string(panel->read(f.cx.app()).query_field().read(f.cx.app()).text()), *c.query);
        }
    }
}

// A file read so quickly that its open is over before the next press comes: the editor tab has
// the keys, but until a frame has drawn it nothing there takes a press. Presses typed in that
// gap wait for the frame and then reach the editor in order. The same holds for what a press
// opens: the letters typed right after Ctrl+F, before a frame drew the find bar, wait for it
// and reach its field, also when the tab was drawn long before.
TEST(KeysWhileOpening, PressesRightAfterTheOpenEndsWaitForTheFrameThatShowsTheTab)
{
    std::string text;
    for (int line = 0; line < 2000; ++line)
        text += "int value_" + std::to_string(line) + " = " + std::to_string(line) + ";\n";
    struct Case {
        bool tab_drawn; // a frame drew the tab before the keys come
        const char* keys;
        std::string shown;
        std::optional<std::string> query; // none: no find bar shows
    };
    const std::vector<Case> cases {
        { false, "ctrl-end x y", text + "xy", std::nullopt },
        { false, "ctrl-f v a l", text, "val" },
        { true, "ctrl-f v a l", text, "val" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.tab_drawn ? ", tab drawn" : ""));
        OpenWindow f;
        show_one_file(f, "quick.cpp", text);
        if (testing::Test::HasFatalFailure())
            return;

        auto document = [&]() -> const app::editor::EditorDocument* {
            const Ostrel& o = f.view.read(f.cx.app());
            const auto* tab = o.panes.panes[0].active_tab();
            return tab && tab->editor_id() ? o.editors.documents.find(*tab->editor_id()) : nullptr;
        };
        auto held = [&]() -> const HeldPresses& { return f.view.read(f.cx.app()).commands.held; };
        press_as_typed(f, "f4");
        // Only the tasks run, no frame: the read ends and its tab shows, not yet drawn.
        for (int i = 0; i < 400 && !(document() && held().opening == 0); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            f.cx.dispatcher().run_until_parked();
        }
        ASSERT_NE(document(), nullptr) << "the file did not open";
        ASSERT_EQ(held().opening, 0u);
        if (c.tab_drawn) {
            f.settle([&] { return held().presses.empty() && !held().scheduled; });
            ASSERT_FALSE(held().scheduled);
        }
        // Typed fast: the tasks of each press run, no frame comes between them.
        press_between_frames(f, c.keys);
        f.settle([&] { return held().presses.empty() && !held().scheduled; });

        ASSERT_NE(document(), nullptr);
        const auto& state = document()->view.read(f.cx.app());
        const std::string shown = ::text::rope_to_string(state.text());
        EXPECT_TRUE(shown == c.shown) << shown.size() << " bytes, expected " << c.shown.size() << "; starts "
                                      << shown.substr(0, 20) << "; ends " << shown.substr(shown.size() - 20);
        if (!c.query) {
            EXPECT_EQ(state.cursor_offset().value, text.size() + 2);
        }
        auto panel = f.cx.app().get_or_default<ui_components::input::InputOverlayRegistry>().find(document()->view);
        EXPECT_EQ(panel && panel->read(f.cx.app()).is_open(), c.query.has_value());
        if (c.query && panel) {
            EXPECT_EQ(::text::rope_to_string(panel->read(f.cx.app()).query_field().read(f.cx.app()).text()), *c.query);
        }
    }
}

// With an input method in front of the keys (GTK's commits a typed letter straight into the
// drawn text field that has the keys), a letter typed once a frame has drawn what takes the keys,
// while the presses before it still wait, does not overtake them: while presses wait the input
// method gets none, and once they are all out it has the letters again.
TEST(KeysWhileOpening, ALetterTheInputMethodWouldTakeWaitsBehindTheHeldPresses)
{
    std::string text;
    for (int line = 0; line < 200; ++line)
        text += "int value_" + std::to_string(line) + ";\n";
    struct Case {
        bool tab_drawn; // a frame drew the editor tab before the keys come
        const char* before_frame; // typed before the frame that draws what they opened
        const char* after_frame; // typed after it, while the presses before still wait
        std::string shown;
        std::optional<std::string> query; // none: no find bar shows
    };
    const std::vector<Case> cases {
        { false, "ctrl-end x", "y z", text + "xyz", std::nullopt },
        { true, "ctrl-f v", "a l", text, "val" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before_frame) + " | " + c.after_frame);
        OpenWindow f;
        show_one_file(f, "quick.cpp", text);
        if (testing::Test::HasFatalFailure())
            return;
        auto& platform_window = f.window.platform_window();
        auto document = [&]() -> const app::editor::EditorDocument* {
            const Ostrel& o = f.view.read(f.cx.app());
            const auto* tab = o.panes.panes[0].active_tab();
            return tab && tab->editor_id() ? o.editors.documents.find(*tab->editor_id()) : nullptr;
        };
        auto held = [&]() -> const HeldPresses& { return f.view.read(f.cx.app()).commands.held; };
        auto all_out = [&] { return held().opening == 0 && held().presses.empty() && !held().scheduled; };
        press_between_frames(f, "f4");
        for (int i = 0; i < 400 && !(document() && held().opening == 0); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            f.cx.dispatcher().run_until_parked();
        }
        ASSERT_NE(document(), nullptr) << "the file did not open";
        if (c.tab_drawn)
            f.settle(all_out);
        platform_window.simulate_input_method(true);

        press_between_frames(f, c.before_frame);
        EXPECT_TRUE(platform_window.presses_wait());
        // The frame draws what the keys are on; the held presses go out after it.
        platform_window.deliver_frame(true);
        ASSERT_NE(platform_window.input_handler(), nullptr) << "no text field was drawn with the keys";
        press_between_frames(f, c.after_frame);
        f.settle(all_out);
        ASSERT_TRUE(all_out());
        EXPECT_FALSE(platform_window.presses_wait()) << "the input method never has the keys again";

        const auto& state = document()->view.read(f.cx.app());
        auto panel = f.cx.app().get_or_default<ui_components::input::InputOverlayRegistry>().find(document()->view);
        EXPECT_EQ(panel && panel->read(f.cx.app()).is_open(), c.query.has_value());
        auto typed = [&]() {
            return c.query && panel ? ::text::rope_to_string(panel->read(f.cx.app()).query_field().read(f.cx.app()).text())
                                    : ::text::rope_to_string(state.text());
        };
        const std::string shown = typed();
        EXPECT_TRUE(shown == (c.query ? *c.query : c.shown)) << "ends " << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 20));
        if (c.query) {
            EXPECT_EQ(::text::rope_to_string(state.text()), text);
        }
        // Nothing waits now: a letter goes by the input method again.
        press_between_frames(f, "q");
        EXPECT_EQ(typed(), (c.query ? *c.query : c.shown) + "q");
    }
}

} // namespace
