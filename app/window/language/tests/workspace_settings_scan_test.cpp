// A folder's workspace settings edited by another program while the window runs, in a real
// window on the test platform: the window reads them again and applies them, a file that does
// not read is reported, and an untrusted folder's file is not read at all.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/language/language.hpp"
#include "app/window/language/workspace_settings_scan.hpp"
#include "base/fs.hpp"

namespace {

using namespace app::window;
using namespace app::window::fixtures;
namespace fs = std::filesystem;

// Both folders hold the same settings file and the same text file and differ only in trust, so
// when the window treats them differently, trust is the cause.
struct ScanWindow : KeyedWindow {
    fs::path trusted = dir.path() / "trusted";
    fs::path untrusted = dir.path() / "untrusted";
    gui::WindowHandle handle;
    std::optional<gui::Entity<Ostrel>> view;

    ScanWindow()
    {
        for (const fs::path& folder : { trusted, untrusted }) {
            fs::create_directories(folder / ".vscode");
            write(folder, R"({ "editor.tabSize": 3 })");
            std::ofstream(folder / "a.txt") << "text\n";
        }
        // The trusted list has to be on disk before `open()` runs, so that the window starts with
        // it. The pieces join to `{ "trusted_folders": ["<path of trusted>"] }`.
        EXPECT_TRUE(base::write_file_atomic(settings_path(), R"({ "trusted_folders": [")" + trusted.string() + R"("] })"));
        handle = open();
        view = ostrel(handle);
        (void)handle.update(cx.app(), [&](gui::Window& w, gui::App& app) {
            view->update(app, [&](Ostrel& o, gui::Context<Ostrel>& c) {
                // An open document is what brings a folder into `workspace_settings_folders`. Both
                // folders get one, so the untrusted folder can be missing there only because of
                // its trust.
                open_editor_file(o, 0, trusted / "a.txt", false, w, c);
                open_editor_file(o, 1, untrusted / "a.txt", false, w, c);
            });
        });
    }
    // `ASSERT_TRUE` returns from the function it stands in, which must therefore return void. A
    // failed write ends this helper, not the test that called it.
    static void write(const fs::path& folder, const std::string& text)
    {
        ASSERT_TRUE(base::write_file_atomic(folder / ".vscode" / "settings.json", text));
    }
    // Frames go by, with real time for the scan's thread, until `done` holds.
    bool frames_until(const std::function<bool(const Ostrel&)>& done)
    {
        // At most 1000 rounds, which is about 5 s of sleep and 100 s on the test clock. The 450 ms
        // pause between scans thus passes within five rounds.
        for (int i = 0; i < 1000; ++i) {
            if (done(view->read(cx.app())))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            cx.advance_clock(std::chrono::milliseconds(100));
            cx.run_until_parked();
        }
        return done(view->read(cx.app()));
    }
    // Empty when no settings were ever applied for the folder. The key is normalized the way
    // `workspace_settings_folders` normalizes the folders it collects; without that the lookup
    // could miss.
    std::optional<app::language::Json> applied(const fs::path& folder) const
    {
        const auto& layers = view->read(cx.app()).language.folder_settings;
        auto found = layers.find(folder.lexically_normal());
        return found == layers.end() ? std::nullopt : std::optional(found->second);
    }
};

TEST(WorkspaceSettingsScan, EditsMadeOutsideAreAppliedAndAFileThatDoesNotReadIsReported)
{
    ScanWindow f;
    const auto tab_size = [](int size) { return app::language::Json { { "editor.tabSize", size } }; };
    ASSERT_TRUE(f.frames_until([&](const Ostrel&) { return f.applied(f.trusted) == tab_size(3); }));
    EXPECT_EQ(workspace_settings_folders(f.view->read(f.cx.app())), std::set<fs::path> { f.trusted.lexically_normal() })
        << "the untrusted folder is not read";

    // The object breaks off after the colon, so the file exists and has changed but does not
    // parse.
    ScanWindow::write(f.trusted, "{ \"editor.tabSize\": ");
    ASSERT_TRUE(f.frames_until([](const Ostrel& o) {
        for (const auto& notice : o.notices.queue())
            if (notice.title == invalid_workspace_settings_title)
                return true;
        return false;
    }));
    // The handler reports the error and goes on to the next change before it reaches
    // `apply_folder_configuration`, so the 3 from the first read is still there.
    EXPECT_EQ(f.applied(f.trusted), tab_size(3)) << "the settings last read stay";

    ScanWindow::write(f.trusted, R"({ "editor.tabSize": 5 })");
    ASSERT_TRUE(f.frames_until([&](const Ostrel&) { return f.applied(f.trusted) == tab_size(5); }));
    // Checked last, after several scans have had the chance to pick the untrusted folder up.
    EXPECT_FALSE(f.applied(f.untrusted));
}

} // namespace
