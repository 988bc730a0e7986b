// Settings changes reach every live host even when one host's channel has closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/hosts/host_connections.hpp"

namespace {

TEST(HostConnections, AClosedHostIsLoggedAndSkippedAndTheOthersStillGetTheChange)
{
    // The three receivers stay in named variables because a channel counts as closed once its
    // receiver is gone.
    app::hosts::HostConnections hosts;
    auto [tx1, rx1] = base::channel<std::string>();
    auto [tx2, rx2] = base::channel<std::string>();
    auto [tx3, rx3] = base::channel<std::string>();
    hosts.add(1, tx1);
    hosts.add(2, tx2);
    hosts.add(3, tx3);
    { auto closed = std::move(rx2); }
    // By now `rx2` has been moved into a local that died at its closing brace, so the second
    // channel has no receiver when the send starts.
    std::vector<std::string> log;
    auto taken = hosts.send_user_configuration(R"({"ostrel.shell":"/bin/zsh"})", [&](std::string_view line) { log.emplace_back(line); });
    // The result counts the hosts that took the message, so three added hosts give 2.
    EXPECT_EQ(taken, 2u);
    EXPECT_EQ(log, std::vector<std::string> { "VS Code extension host disconnected" });
    auto first = rx1.try_recv();
    auto third = rx3.try_recv();
    ASSERT_TRUE(first && third);
    EXPECT_EQ(*first, *third);
    EXPECT_NE(first->find(R"("overrides":{"ostrel.shell":"/bin/zsh"})"), std::string::npos);
}

} // namespace
