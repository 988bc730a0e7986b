// The Remote Connections dialog in a real window: a new connection typed into the form is
// saved to the settings and opened in the active pane; a refused save leaves the form open
// under its notice, which takes the click above the dialog; an edited connection is removed.
#include <gtest/gtest.h>

#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/settings/settings_json.hpp"
#include "base/fs.hpp"

namespace {

using namespace app::window;
using namespace app::window::fixtures;

struct RemoteDialog : testing::Test, OpenWindow {
    const Ostrel& o() { return view.read(cx.app()); }
    void command(const char* id)
    {
        in_window([&](Ostrel& ostrel, gui::Window& w, gui::Context<Ostrel>& c) { run_command(ostrel, id, w, c); });
    }
    void click(std::string_view id)
    {
        window.simulate_click(window.find(id).bounds.center());
        cx.run_until_parked();
        window.draw();
    }
    void type(std::string_view text)
    {
        window.simulate_input(text);
        window.draw();
    }
    void key(std::string_view keys)
    {
        window.simulate_keystrokes(keys);
        window.draw();
    }
    const app::dialogs::RemoteConnectionsModal* dialog()
    {
        const auto& state = o().modal.surface.state;
        return state ? std::get_if<app::dialogs::RemoteConnectionsModal>(&*state) : nullptr;
    }
    std::string settings_text() { return base::read_file(settings_path()).value_or(""); }
};

TEST_F(RemoteDialog, SaveAndConnectWritesTheConnectionAndOpensItInTheActivePane)
{
    command("remote-connections");
    ASSERT_NE(dialog(), nullptr);
    click("new-remote");
    ASSERT_TRUE(dialog() && dialog()->editor_open);
    // The name field has the focus; Tab goes to the server, then the root.
    type("Work");
    key("tab");
    type("ftp://127.0.0.1:2121");
    key("tab");
    type("pub");
    key("enter");
    settle([&] { return settings_text().find("\"Work\"") != std::string::npos && !dialog(); });
    EXPECT_NE(settings_text().find("ftp://127.0.0.1:2121"), std::string::npos) << settings_text();
    EXPECT_NE(settings_text().find("\"pub\""), std::string::npos) << settings_text();
    EXPECT_EQ(dialog(), nullptr);
    std::string shown;
    in_window([&](Ostrel& ostrel, gui::Window&, gui::Context<Ostrel>&) {
        if (const auto* folder = ostrel.pane_folder_view(ostrel.panes.layout.active_pane))
            shown = folder->location.to_display_string();
    });
    EXPECT_EQ(shown, "ftp://Work");
}

TEST_F(RemoteDialog, ARefusedSaveLeavesTheFormOpenUnderItsNotice)
{
    command("remote-connections");
    click("new-remote");
    type("Work");
    key("tab");
    type("sftp://127.0.0.1");
    key("enter");
    ASSERT_FALSE(o().notices.queue().empty());
    EXPECT_EQ(o().notices.queue().back().title, "Remote Connection");
    EXPECT_EQ(o().notices.queue().back().text, "Expected a ftps or ftp server URL");
    EXPECT_EQ(settings_text().find("\"Work\""), std::string::npos);
    // The notice stands above the dialog: its button takes the click, and the form stays.
    click("dismiss-error");
    EXPECT_TRUE(o().notices.queue().empty());
    ASSERT_NE(dialog(), nullptr);
    EXPECT_TRUE(dialog()->editor_open);
    // Escape closes it; its fields, the password's among them, go with it.
    EXPECT_FALSE(o().modal.remote_inputs.empty());
    key("escape");
    settle([&] { return o().modal.remote_inputs.empty(); });
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(o().modal.remote_inputs.empty());
}

TEST_F(RemoteDialog, RemoveConnectionTakesTheEditedConnectionOutOfTheSettings)
{
    in_window([](Ostrel& ostrel, gui::Window& w, gui::Context<Ostrel>&) {
        auto saved = app::settings::mutate_profile_settings(
            ostrel.workspace.borrow_mut()->settings(), app::settings::unix_now(), [](app::settings::Settings& s) {
                app::settings::remote::Profile work;
                work.name = "Work";
                work.endpoint = "ftp://127.0.0.1:2121";
                app::settings::remote::Profile files;
                files.protocol = app::settings::remote::Protocol::Webdav;
                files.name = "Files";
                files.endpoint = "https://files.example.org";
                s.remote_connections = { work, files };
            });
        ASSERT_TRUE(saved);
        ostrel.apply_settings(w);
    });
    command("remote-connections");
    // Down moves to the second row; its Edit… opens the form on it.
    key("down");
    click("edit-remote:1");
    ASSERT_TRUE(dialog() && dialog()->edited);
    EXPECT_EQ(dialog()->edited->name, "Files");
    click("remove-remote");
    settle([&] { return settings_text().find("\"Files\"") == std::string::npos; });
    EXPECT_EQ(settings_text().find("\"Files\""), std::string::npos) << settings_text();
    EXPECT_NE(settings_text().find("\"Work\""), std::string::npos);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_FALSE(dialog()->editor_open);
}

} // namespace
