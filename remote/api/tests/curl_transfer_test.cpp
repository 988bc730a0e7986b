#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "remote/api/curl_transfer.hpp"
#include "remote/api/testing/canned_server.hpp"

namespace {

using namespace remote_api;
using namespace std::chrono_literals;

TEST(CurlTransfer, ARequestRunsOnTheRuntimeAndKeepsItsBodyAndStatus)
{
    remote_testing::CannedServer server("HTTP/1.1 207 Multi-Status\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
    core::CancelFlag cancel;
    for (int i = 0; i < 3; ++i) {
        auto transfer = CurlTransfer::make();
        ASSERT_TRUE(transfer);
        remote_api::libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, server.url("/a").c_str());
        auto ran = run_curl(*transfer, cancel);
        ASSERT_TRUE(ran) << ran.error().message();
        EXPECT_EQ((*transfer)->response_code(), 207);
        EXPECT_EQ((*transfer)->body, "hello");
    }
}

TEST(CurlTransfer, FailuresTheDeadlineAndTheFlagEachEndTheTransferWithTheirMessage)
{
    core::CancelFlag cancel;
    {
        // Nothing listens on a port taken and released again.
        std::string url;
        {
            remote_testing::CannedServer gone("x");
            url = gone.url("/");
        }
        auto transfer = CurlTransfer::make();
        remote_api::libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, url.c_str());
        auto ran = run_curl(*transfer, cancel);
        ASSERT_FALSE(ran);
        EXPECT_FALSE(ran.error().message().empty());
    }
    remote_testing::CannedServer silent;
    {
        auto transfer = CurlTransfer::make();
        remote_api::libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, silent.url("/slow").c_str());
        auto ran = run_curl(*transfer, cancel, 300ms);
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().message(), "Remote server timed out");
    }
    {
        auto transfer = CurlTransfer::make();
        remote_api::libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, silent.url("/slow").c_str());
        std::thread setter([cancel] {
            std::this_thread::sleep_for(100ms);
            cancel.set();
        });
        auto began = std::chrono::steady_clock::now();
        auto ran = run_curl(*transfer, cancel, 60s);
        setter.join();
        ASSERT_FALSE(ran);
        EXPECT_EQ(ran.error().message(), "Remote operation cancelled");
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    }
    // The runtime carries on after transfers it stopped.
    remote_testing::CannedServer after("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    auto transfer = CurlTransfer::make();
    remote_api::libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, after.url("/").c_str());
    core::CancelFlag fresh;
    auto ran = run_curl(*transfer, fresh);
    ASSERT_TRUE(ran) << ran.error().message();
    EXPECT_EQ((*transfer)->body, "ok");
}

} // namespace
