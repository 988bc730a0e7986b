// The view toggles of an open editor and the automatic-fetch settings, reached by their
// commands and keys in a real window.
#include <gtest/gtest.h>

#include "app/window/editor/editor.hpp"
#include "app/window/core/keys.hpp"
#include "app/window/core/tests/window_fixture.hpp"

namespace {

using app::window::Ostrel;
using EditorState = ui_base::input::state::EditorState;

// Each test gets a real window on a two-line a.txt, and the constructor settles until editor()
// finds that file's state. Tests then act through run() or simulated keys and read the result back
// through editor() and line_numbers(), so a toggle counts only if it reached the live editor.
struct EditorWindow : app::window::fixtures::OpenWindow {
    EditorWindow()
    {
        place.write("a.txt", "one\ntwo\n");
        in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) {
            app::window::open_editor_file(o, 0, place.path() / "a.txt", false, w, c);
        });
        settle([&] { return editor() != nullptr; });
    }
    // Null while no editor is active or its document is not found. The lookup is repeated on each
    // call.
    const EditorState* editor()
    {
        const Ostrel& o = view.read(cx.app());
        auto id = app::window::active_editor(o);
        const auto* document = id ? o.editors.documents.find(*id) : nullptr;
        return document ? &document->view.read(cx.app()) : nullptr;
    }
    // Needs an open editor in code mode: editor() is dereferenced unchecked, and std::get throws
    // for another mode.
    bool line_numbers()
    {
        return std::get<ui_base::input::mode::CodeEditorSetting>(editor()->mode()).line_number;
    }
    void run(const char* command)
    {
        in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { app::window::run_command(o, command, w, c); });
    }
};

TEST(EditorToggles, LineWrapAndLineNumbersFlipBackAndForthByCommandAndKey)
{
    EditorWindow t;
    ASSERT_TRUE(t.editor());
    // Read rather than assumed, so either default passes.
    bool wrap = t.editor()->soft_wrap();
    t.run("toggle-line-wrap");
    EXPECT_EQ(t.editor()->soft_wrap(), !wrap);
    t.run("toggle-line-wrap");
    EXPECT_EQ(t.editor()->soft_wrap(), wrap);

    // Numbers must start on, since the key is expected to turn them off and the command to bring
    // them back.
    ASSERT_TRUE(t.line_numbers());
    t.window.simulate_keystrokes("ctrl-f3");
    t.cx.run_until_parked();
    EXPECT_FALSE(t.line_numbers());
    t.run("toggle-line-numbers");
    EXPECT_TRUE(t.line_numbers());
    EXPECT_TRUE(t.view.read(t.cx.app()).notices.empty());
}

TEST(EditorToggles, ConfigureAutoFetchOpensTheSettingsAtItsKey)
{
    app::window::fixtures::OpenWindow t;
    t.in_window([&](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { app::window::run_command(o, "git-auto-fetch", w, c); });
    const Ostrel& o = t.view.read(t.cx.app());
    // The active tab's id is also the key of its settings page below.
    const auto* tab = o.panes.panes[o.panes.layout.active_pane].active_tab();
    ASSERT_TRUE(tab && tab->settings_content());
    EXPECT_EQ(o.settings_pages.at(tab->id).read(t.cx.app()).search_text(t.cx.app()), "@id:git.autofetch");
    EXPECT_TRUE(o.notices.empty());
}

} // namespace
