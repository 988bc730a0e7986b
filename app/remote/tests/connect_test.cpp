#include <gtest/gtest.h>

#include <thread>

#include "app/remote/connect.hpp"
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
