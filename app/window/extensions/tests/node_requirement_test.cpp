// An extension enabled from the extension views has its Node.js requirement checked against
// the runtimes found on the machine: a real discovery (a stand-in `node` that prints its
// version) in a window on the test platform.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/dialogs/modal_state.hpp"
#include "app/window/extensions/marketplace.hpp"
#include "app/window/extensions/node_requirement.hpp"
#include "app/window/extensions/node_ui.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "app/window/core/tests/window_fixture.hpp"

namespace {

using namespace app::window;
namespace fs = std::filesystem;
namespace dialogs = app::dialogs;

// Discovery looks only where the test says: an empty PATH and a HOME of its own.
class PrivateDiscovery {
public:
    // Each variable is saved before it is cleared, so the destructor can put back exactly what the
    // process had.
    explicit PrivateDiscovery(const fs::path& home)
    {
        for (const char* name : { "PATH", "HOME", "NVM_DIR", "NVM_HOME", "NVM_SYMLINK" }) {
            const char* value = std::getenv(name);
            // The value is copied into a string here because the pointer from getenv may not
            // outlive the unsetenv that follows. An empty optional means the variable was not set,
            // which differs from being set to an empty string.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        // PATH gets a directory that exists but holds nothing. The test's `node` goes to
        // "node-bin" instead, so it is reached through the settings and not through PATH.
        fs::create_directories(home / "bin");
        ::setenv("PATH", (home / "bin").c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
    }
    ~PrivateDiscovery()
    {
        // A variable that was unset before is unset again, not left empty. The casts to void give
        // both branches of the conditional the same type.
        for (const auto& [name, value] : m_saved)
            value ? (void)::setenv(name.c_str(), value->c_str(), 1) : (void)::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Member order matters: `discovery` comes after `home`, so it is destroyed first and the
// environment is restored before the temporary directory goes.
struct NodeCheckWindow : fixtures::KeyedWindow {
    base::testing::TempDir home;
    std::optional<PrivateDiscovery> discovery;
    std::optional<gui::WindowHandle> handle;
    std::optional<gui::Entity<Ostrel>> view;

    // One installed extension "acme.needy" asking `engines.node` = `range`, and a `node`
    // of `version` as the preferred executable.
    NodeCheckWindow(const std::string& range, const std::string& version)
    {
        // The environment, the extension folder and the settings must all be in place before
        // open(), since the window starts from them.
        discovery.emplace(home.path());
        fs::path folder = dir.path() / "extensions" / "acme.needy-1.0.0";
        fs::create_directories(folder);
        // `range` is pasted into the JSON unescaped, so it must not hold quotes or backslashes.
        std::ofstream(folder / "package.json") << R"({ "publisher": "acme", "name": "needy", "displayName": "Needy", "version": "1.0.0",
            "main": "./extension.js", "engines": { "vscode": "^1.80.0", "node": ")" + range + R"(" } })";
        std::ofstream(folder / "extension.js") << "exports.activate = () => {};\n";
        fs::path node = home.path() / "node-bin" / "node";
        fs::create_directories(node.parent_path());
        // The script ignores its arguments: for "22.20.0" it prints "v22.20.0". The temporary
        // stream closes at the end of the statement, so the file is complete before it can be run.
        std::ofstream(node) << "#!/bin/sh\necho v" << version << "\n";
        fs::permissions(node, fs::perms::owner_all);
        std::ofstream(settings_path()) << R"({ "vscode": { "node": ")" + node.string() + R"(" } })";
        handle = open();
        view = ostrel(*handle);
        in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { (void)poll_vscode_hosts(o, w, c); });
    }

    // Runs `fn` inside the window's and the view's update, then lets the queued tasks finish, so
    // callers can read the resulting state at once.
    template <typename F>
    void in_window(F fn)
    {
        (void)handle->update(cx.app(), [&](gui::Window& w, gui::App& app) {
            view->update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) { fn(o, w, c); });
        });
        cx.run_until_parked();
    }
    const Ostrel& o() { return view->read(cx.app()); }
    // Frames run (the discovery on its own thread) until the check has been taken.
    void settle()
    {
        // Two clocks have to move: the real sleep gives the discovery thread time, and the test
        // clock brings on the next frame. At 800 rounds it gives up after at least 4 seconds
        // without failing, so callers must check the state themselves.
        for (int i = 0; i < 800 && (o().node_runtimes.pending_check || o().node_runtimes.checking); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cx.run_until_parked();
            cx.advance_clock(std::chrono::milliseconds(33));
        }
    }
    // An empty state gives false before it is dereferenced, and so does another kind of dialog.
    bool runtimes_dialog_shown() { return o().modal.surface.state && std::holds_alternative<dialogs::NodeRuntimesModal>(*o().modal.surface.state); }
};

TEST(NodeRequirementCheck, AnEnabledExtensionWithoutAFittingRuntimeOpensTheRuntimesDialogForIt)
{
    struct Case {
        const char* range;
        bool dialog;
    };
    // With 22.20.0 as the runtime, ">=22.0.0" is met, ">=24" is not, and a text that is no range
    // counts as not met. Each case builds a new window, so no enabled extension or open dialog
    // carries over.
    for (const Case& c : { Case { ">=22.0.0", false }, Case { ">=24", true }, Case { "not a range", true } }) {
        SCOPED_TRACE(c.range);
        NodeCheckWindow f(c.range, "22.20.0");
        f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>&) { ASSERT_TRUE(toggle_extension_enabled(o, "acme.needy", w)); });
        f.settle();
        EXPECT_FALSE(f.o().node_runtimes.pending_check) << "the check is taken once";
        ASSERT_EQ(f.runtimes_dialog_shown(), c.dialog);
        if (c.dialog) {
            // The dialog gets the manifest's "displayName", not the id "acme.needy".
            EXPECT_EQ(f.o().node_runtimes.dialog_name, "Needy");
            EXPECT_EQ(f.o().node_runtimes.dialog_requirements, std::vector<std::string> { c.range });
        }
    }
}

TEST(NodeRequirementCheck, WaitsForOtherDialogsAndIsNotAskedWhenAnExtensionIsDisabled)
{
    // 22.20.0 can't meet ">=30", so the dialog is due as soon as the check runs, and its absence
    // shows that the check is being held.
    NodeCheckWindow f(">=30", "22.20.0");
    // Another dialog holds the check until it closes; the extension list does not.
    f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>&) {
        o.modal.surface.open(dialogs::CommandPaletteModal {});
        ASSERT_TRUE(toggle_extension_enabled(o, "acme.needy", w));
    });
    // A fixed 40 rounds, at least 200 ms, instead of settle(), which would wait through all its
    // rounds for a flag that is meant to stay set.
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        f.cx.run_until_parked();
        f.cx.advance_clock(std::chrono::milliseconds(33));
    }
    EXPECT_TRUE(f.o().node_runtimes.pending_check) << "held while the palette shows";
    EXPECT_FALSE(f.runtimes_dialog_shown());
    // The extension is not toggled again here: the check that now runs is the one held since the
    // palette was open.
    f.in_window([](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) { o.modal.surface.open(dialogs::ExtensionsModal {}); });
    f.settle();
    ASSERT_TRUE(f.runtimes_dialog_shown()) << "the extension list lets the check run";
    EXPECT_EQ(f.o().node_runtimes.dialog_requirements, std::vector<std::string> { ">=30" });

    // Disabling asks nothing.
    f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>&) {
        o.modal.surface.close();
        ASSERT_TRUE(toggle_extension_enabled(o, "acme.needy", w));
    });
    // Read without settle(), which would wait for the flag to clear and so hide that it had been
    // set.
    EXPECT_FALSE(f.o().node_runtimes.pending_check);
}

// The runtimes dialog names on each runtime the enabled extensions it runs.
TEST(NodeRequirementCheck, TheRuntimesDialogListsTheExtensionsARuntimeRuns)
{
    // The runtime fits this range, so no dialog opens by itself and the test opens it with no
    // extension name and no requirements.
    NodeCheckWindow f(">=22.0.0", "22.20.0");
    f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>&) { ASSERT_TRUE(toggle_extension_enabled(o, "acme.needy", w)); });
    f.settle();
    f.in_window([](Ostrel& o, gui::Window& w, gui::Context<Ostrel>& c) { open_node_runtimes_dialog(o, "", {}, w, c); });
    f.settle();
    gui::TestWindow window(f.cx, *f.handle);
    window.draw();
    const std::string shown = window.text_in("ostrel");
    EXPECT_NE(shown.find("1 assigned  ·  Needy"), std::string::npos) << shown;
}

} // namespace
