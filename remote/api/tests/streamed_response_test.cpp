#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "remote/api/streamed_response.hpp"
#include "remote/api/testing/canned_server.hpp"

namespace {

using namespace remote_api;

// An HTTP/1.1 server on 127.0.0.1 that keeps its connections: "/long" answers `long_size`
// bytes, of which those after the first `held_back_at` wait until a `release` of their own
// (the n-th long answer for the n-th); any other path answers "short". It counts the
// connections it took.
class KeptAliveServer {
public:
    static constexpr std::size_t long_size = 3u << 20;
    static constexpr std::size_t held_back_at = (1u << 20) + 100;

    KeptAliveServer()
    {
        m_fd = remote_testing::listen_on_loopback(m_port);
        for (std::size_t i = 0; i < long_size; ++i)
            m_long += char('a' + (i * 7 + i / 4093) % 26);
        m_accepting = std::thread([this] { accept_all(); });
    }
    ~KeptAliveServer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_releases = 1 << 30;
            m_changed.notify_all();
        }
        ::shutdown(m_fd, SHUT_RDWR);
        m_accepting.join();
        {
            std::lock_guard lock(m_mutex);
            for (int client : m_clients)
                ::shutdown(client, SHUT_RDWR);
        }
        for (auto& thread : m_serving)
            thread.join();
        for (int client : m_clients)
            ::close(client);
        ::close(m_fd);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    const std::string& long_body() const { return m_long; }
    int connections() const { return m_connections; }
    void release()
    {
        std::lock_guard lock(m_mutex);
        ++m_releases;
        m_changed.notify_all();
    }

private:
    void accept_all()
    {
        for (;;) {
            int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            ++m_connections;
            std::lock_guard lock(m_mutex);
            m_clients.push_back(client);
            m_serving.emplace_back([this, client] { serve(client); });
        }
    }
    static bool send_all(int client, const char* data, std::size_t size)
    {
        while (size > 0) {
            ssize_t sent = ::send(client, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= std::size_t(sent);
        }
        return true;
    }
    void serve(int client)
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0)
                    return;
                pending.append(buffer, std::size_t(got));
            }
            bool is_long = pending.starts_with("GET /long ");
            pending.erase(0, end + 4);
            const std::string& body = is_long ? m_long : m_short;
            std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
            if (!send_all(client, head.data(), head.size()))
                return;
            std::size_t first = is_long ? held_back_at : body.size();
            if (!send_all(client, body.data(), first))
                return;
            if (first < body.size()) {
                std::unique_lock lock(m_mutex);
                int mine = m_longs++;
                m_changed.wait(lock, [this, mine] { return m_releases > mine; });
            }
            if (!send_all(client, body.data() + first, body.size() - first))
                return;
        }
    }

    int m_fd { -1 };
    int m_port { 0 };
    std::string m_long;
    std::string m_short { "short" };
    std::atomic<int> m_connections { 0 };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_releases { 0 };
    int m_longs { 0 };
    std::vector<int> m_clients;
    std::vector<std::thread> m_serving;
    std::thread m_accepting;
};

base::Result<StreamedResponse> get(const KeptAliveServer& server, const std::string& path,
                                   std::size_t hold = StreamedResponse::default_hold)
{
    auto transfer = CurlTransfer::make();
    if (!transfer)
        return tl::unexpected(transfer.error());
    libcurl().curl_easy_setopt((*transfer)->easy(), CURLOPT_URL, server.url(path).c_str());
    return StreamedResponse::start(*transfer, remote_step_deadline, hold);
}

// Takes until `want` bytes came or the answer ended.
base::Result<std::string> take_up_to(StreamedResponse& response, std::size_t want, std::string got = {})
{
    core::CancelFlag cancel;
    while (got.size() < want) {
        auto taken = response.take(cancel);
        if (!taken)
            return tl::unexpected(taken.error());
        if (taken->empty())
            break;
        got += *taken;
    }
    return got;
}

// A long answer is read in batches as it comes; what a server sent before it paused is read
// all the same, and a kept connection serves a short answer after it, whether the long answer
// was read to its end or stopped midway.
TEST(StreamedResponse, WhatCameIsReadAndKeptConnectionsServeShortAnswersAfterALongOne)
{
    for (bool to_the_end : { true, false }) {
        SCOPED_TRACE(to_the_end ? "read to the end" : "stopped midway");
        KeptAliveServer server;
        // Each of the runtime's two loops keeps a connection of its own: a long answer on each,
        // then short ones on both.
        for (int loop = 0; loop < 2; ++loop) {
            auto response = get(server, "/long");
            ASSERT_TRUE(response) << response.error().message();
            auto first = take_up_to(*response, KeptAliveServer::held_back_at);
            ASSERT_TRUE(first) << first.error().message();
            EXPECT_EQ(first->size(), KeptAliveServer::held_back_at);
            EXPECT_TRUE(*first == server.long_body().substr(0, KeptAliveServer::held_back_at));
            if (!to_the_end)
                continue;
            server.release();
            auto rest = take_up_to(*response, std::string::npos, std::move(*first));
            ASSERT_TRUE(rest) << rest.error().message();
            EXPECT_EQ(response->status(), 200);
            EXPECT_TRUE(*rest == server.long_body());
        }
        for (int i = 0; i < 4; ++i) {
            auto response = get(server, "/short");
            ASSERT_TRUE(response) << response.error().message();
            auto got = take_up_to(*response, std::string::npos);
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(*got, "short");
        }
        if (to_the_end) {
            EXPECT_EQ(server.connections(), 2);
        }
    }
}

// With room for one byte the answer pauses at every piece it brings, whether the take that
// resumes it comes before or after the pause: every byte still comes, in order.
TEST(StreamedResponse, AnAnswerPausedAtEveryPieceComesWholeAsItIsTaken)
{
    KeptAliveServer server;
    server.release();
    auto response = get(server, "/long", 1);
    ASSERT_TRUE(response) << response.error().message();
    auto got = take_up_to(*response, std::string::npos);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(response->status(), 200);
    EXPECT_TRUE(*got == server.long_body());
}

} // namespace
