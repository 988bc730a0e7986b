// A pane on a saved connection, on a real FTP server, follows a change of that connection in
// the settings: it lists its folder again through the connection as it is now.
#include <gtest/gtest.h>

#include "app/remote/connections.hpp"
#include "app/remote/profiles.hpp"
#include "app/settings/settings_json.hpp"
#include "app/window/operations/tests/prompt_fixture.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace {

using app::window::Ostrel;
using app::window::fixtures::PromptWindow;

TEST(RemotePanes, AChangedConnectionListsThePaneOnItAgain)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("first.txt", "1");
    server.put("moved/second.txt", "2");
    PromptWindow f;
    auto save = [&](app::settings::remote::Profile profile) {
        f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>&) {
            auto saved = app::settings::mutate_profile_settings(o.workspace.borrow_mut()->settings(), app::settings::unix_now(),
                                                               [&](app::settings::Settings& s) { s.remote_connections = { profile }; });
            ASSERT_TRUE(saved) << saved.error().chain();
        });
    };
    auto profile = app::window::fixtures::ftp_profile(server, "Files");
    save(profile);
    ASSERT_TRUE(f.wait_for([&] { return f.o().settings.settings.remote_connections.size() == 1; }));
    f.in_window([&](Ostrel& o, gui::Window&, gui::Context<Ostrel>& c) {
        o.navigate_folder(0, app::panels::PanelLocation::provider(app::remote::connection_location(profile)), c);
    });
    ASSERT_TRUE(f.wait_for([&] { return f.listed("first.txt"); })) << testing::PrintToString(f.notice_texts());

    // The connection now starts one folder down: the same pane shows that folder's files
    // without being asked to read again.
    profile.root = profile.root + "/moved";
    save(profile);
    EXPECT_TRUE(f.wait_for([&] { return f.listed("second.txt"); })) << testing::PrintToString(f.notice_texts());
    EXPECT_FALSE(f.listed("first.txt"));
    app::remote::connections().update({}, "/config");
}

} // namespace
