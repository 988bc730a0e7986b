// A window of the program on the test platform, with its own profile in a temporary
// folder; `KeyedWindow` also binds the program's keys as start-up does.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <tuple>

#include "app/commands/actions.hpp"
#include "app/commands/keybindings.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/opening.hpp"
#include "app/state/workspace.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/init.hpp"

namespace app::window::fixtures {

struct WindowFixture {
    base::testing::TempDir dir;
    gui::TestAppContext cx;
    std::optional<app::state::WorkspaceHandle> workspace;

    WindowFixture() { cx.update([](gui::App& app) { ui_components::init(app); }); }

    std::filesystem::path settings_path() const { return dir.path() / "settings.json"; }

    gui::WindowHandle open(std::optional<app::state::WindowSession> session = {})
    {
        workspace = app::state::open_state_db(settings_path());
        if (!session)
            session = workspace->borrow()->saved_sessions().begin()->second;
        auto handle = cx.update([&](gui::App& app) { return open_window(*workspace, *session, app); });
        EXPECT_TRUE(handle) << (handle ? "" : handle.error().chain());
        cx.run_until_parked();
        return *handle;
    }

    gui::Entity<Ostrel> ostrel(gui::WindowHandle handle)
    {
        auto root = handle.root<ui_base::root::Root>(cx.app());
        return *root->read(cx.app()).view().downcast<Ostrel>();
    }
};

struct KeyedWindow : WindowFixture {
    KeyedWindow()
    {
        cx.update([&](gui::App& app) {
            for (auto& call : app::commands::key_binding_calls(dir.path() / "keybindings.json", stderr))
                app.bind_keys(std::move(call));
            app::commands::register_command_actions(app.action_registry());
        });
    }
};

// A keyed window open on the test platform, with a temporary folder for it to show.
struct OpenWindow : KeyedWindow {
    gui::WindowHandle handle { open() };
    gui::Entity<Ostrel> view { ostrel(handle) };
    gui::TestWindow window { cx, handle };
    base::testing::TempDir place;

    std::tuple<gui::WindowHandle&, gui::Entity<Ostrel>&, gui::TestWindow&, base::testing::TempDir&> parts()
    {
        return { handle, view, window, place };
    }
    // Runs `fn` inside an update of the window object, then lets the window settle and draw.
    template <typename F>
    void in_window(F fn)
    {
        (void)handle.update(cx.app(), [&](gui::Window& w, gui::App& app) {
            view.update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { fn(o, w, c); });
        });
        cx.run_until_parked();
        window.draw();
    }
    // Frames go by (with real time for the worker threads) until `done` holds.
    template <typename D>
    void settle(D done)
    {
        for (int i = 0; i < 400 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cx.run_until_parked();
            cx.advance_clock(std::chrono::milliseconds(33));
        }
        window.draw();
    }
};

} // namespace app::window::fixtures
