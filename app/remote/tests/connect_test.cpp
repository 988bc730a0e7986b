#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <thread>

#include "app/remote/connect.hpp"
#include "app/remote/connections.hpp"
#include "remote/api/testing/servers.hpp"
#include "remote/api/testing/vsftpd_server.hpp"

namespace {

using app::remote::SavedConnection;
using app::settings::remote::Profile;
using app::settings::remote::Protocol;

Profile ftp_profile(std::string endpoint, std::string root)
{
    Profile profile;
    profile.protocol = Protocol::Ftp;
    profile.name = "Files";
    profile.endpoint = std::move(endpoint);
    profile.root = std::move(root);
    return profile;
}

TEST(SavedConnection, ConnectsOnceAndEveryUserSharesTheBackend)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("hello.txt", "hi");
    SavedConnection saved(ftp_profile(server.endpoint(), server.profile_root()));
    core::CancelFlag cancel;
    std::shared_ptr<remote_api::RemoteBackend> first;
    std::shared_ptr<remote_api::RemoteBackend> second;
    std::thread other([&] { first = *saved.connect("/config", cancel); });
    auto mine = saved.connect("/config", cancel);
    other.join();
    ASSERT_TRUE(mine);
    second = *mine;
    EXPECT_EQ(first, second);
    auto listed = second->list("", cancel);
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "hello.txt");
}

TEST(SavedConnection, AnInvalidProfileOrAnUnreachableServerIsToldWhereItShows)
{
    SavedConnection invalid(ftp_profile("sftp://127.0.0.1", ""));
    auto refused = invalid.connect("/config", core::CancelFlag {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Expected a ftps or ftp server URL");

    // Nothing listens there: connecting sends nothing, the first listing fails.
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    std::string endpoint = server.endpoint();
    server.kill();
    SavedConnection gone(ftp_profile(endpoint, ""));
    auto backend = gone.connect("/config", core::CancelFlag {});
    ASSERT_TRUE(backend) << backend.error().message();
    EXPECT_FALSE((*backend)->list("", core::CancelFlag {}));
}

} // namespace

namespace {

TEST(Connections, AConnectionsLocationListsItsServerFolder)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    server.put("docs/a.txt", "abc");
    server.make_folder("docs/sub");
    auto& registry = app::remote::connections();
    registry.update({ ftp_profile(server.endpoint(), server.profile_root()) }, "/config");
    auto first = registry.find({ "ftp", { "Files" } });
    ASSERT_TRUE(first);

    auto listed = app::remote::list_connection_folder({ "ftp", { "Files", "docs" } }, core::CancelFlag {});
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 2u);
    std::sort(listed->begin(), listed->end(), [](auto& a, auto& b) { return a.name < b.name; });
    EXPECT_EQ((*listed)[0].name, "a.txt");
    EXPECT_EQ((*listed)[0].size, 3u);
    EXPECT_FALSE((*listed)[0].directory);
    EXPECT_TRUE((*listed)[1].directory);

    // Unchanged profiles keep their connection; another scheme or name is no connection.
    registry.update({ ftp_profile(server.endpoint(), server.profile_root()) }, "/config");
    EXPECT_EQ(registry.find({ "ftp", { "Files" } }), first);
    EXPECT_EQ(registry.find({ "smb", { "Files" } }), nullptr);
    auto unknown = app::remote::list_connection_folder({ "ftp", { "Other" } }, core::CancelFlag {});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().message(), "Remote connection not found: ftp://Other");
    // Extensions' URIs carry the name lower-cased; it still reaches the server.
    auto lowered = app::remote::list_connection_folder({ "ftp", { "files", "docs" } }, core::CancelFlag {});
    ASSERT_TRUE(lowered) << lowered.error().message();
    EXPECT_EQ(lowered->size(), 2u);
    registry.update({}, "/config");
}

TEST(Connections, ANameMatchesWithoutCaseTheExactNameFirstAndNeverOneOfTwoThatDifferOnlyInCase)
{
    struct Case {
        std::vector<std::string> saved;
        std::string asked;
        std::optional<std::size_t> found; // index into `saved`
    };
    const std::vector<Case> cases {
        { { "Files" }, "Files", 0 },
        { { "Files" }, "files", 0 },
        { { "Files" }, "FILES", 0 },
        { { "Öffentlich" }, "öffentlich", 0 }, // lower-cased beyond ASCII, as JavaScript does
        { { "Files", "files" }, "files", 1 },
        { { "Files", "files" }, "Files", 0 },
        { { "Files", "files" }, "FILES", std::nullopt }, // which server is meant cannot be told
        { { "Files" }, "Filesx", std::nullopt },
        { { "Other", "Files" }, "files", 1 },
    };
    auto& registry = app::remote::connections();
    for (const Case& c : cases) {
        std::vector<Profile> profiles;
        for (const auto& name : c.saved) {
            profiles.push_back(ftp_profile("ftp://127.0.0.1:1", ""));
            profiles.back().name = name;
        }
        registry.update(profiles, "/config");
        auto found = registry.find({ "ftp", { c.asked, "docs" } });
        std::string expected = c.found ? c.saved[*c.found] : "(none)";
        EXPECT_EQ(found ? found->profile().name : "(none)", expected) << c.asked;
    }
    // Another scheme is another connection, whatever its case.
    EXPECT_EQ(registry.find({ "smb", { "other" } }), nullptr);
    registry.update({}, "/config");
}

} // namespace

namespace {

TEST(SavedConnection, AWebDavProfileConnectsWithItsRootUserAndSecret)
{
    remote_testing::WebDavTestServer server;
    if (!server.skip_reason().empty())
        GTEST_SKIP() << server.skip_reason();
    ASSERT_EQ(server.error(), "");
    std::filesystem::create_directories(server.files());
    std::ofstream(server.files() / "note.txt") << "hi";
    Profile profile;
    profile.protocol = Protocol::Webdav;
    profile.name = "Dav";
    profile.endpoint = server.endpoint();
    profile.root = "top";
    profile.user = "alice";
    auto backend = app::remote::connect_profile(profile, remote_testing::WebDavTestServer::password(), core::CancelFlag {});
    ASSERT_TRUE(backend) << backend.error().message();
    auto listed = (*backend)->list("", core::CancelFlag {});
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "note.txt");
}

} // namespace
