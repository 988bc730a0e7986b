// Runs connections of the client against real child processes for the tests: events and
// log lines collected as they arrive, a clock the test moves, and bounded waits for what
// the server was sent (read back from the scripted server's own log).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/language/connection.hpp"
#include "base/channel.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::language::testing {

using namespace std::chrono_literals;

// A clock that runs with the steady clock plus whatever the test adds.
struct MovableClock {
    std::shared_ptr<std::atomic<std::int64_t>> offset = std::make_shared<std::atomic<std::int64_t>>(0);
    Clock clock() const
    {
        return [offset = offset] { return base::Instant::steady_now() + std::chrono::nanoseconds(offset->load()); };
    }
    void advance(std::chrono::nanoseconds by) const { *offset += by.count(); }
};

class ClientHarness {
public:
    ClientHarness()
    {
        auto [sender, receiver] = base::channel<LanguageEvent>();
        m_events.emplace(std::move(receiver));
        m_sink = [sender = std::move(sender)](LanguageEvent event) { sender.send(std::move(event)); };
    }

    base::testing::TempDir dir;
    MovableClock clock;

    std::filesystem::path server_log() const { return dir / "server.log"; }

    // The scripted server in `mode`, with extra environment.
    std::shared_ptr<LanguageConnection> start_fake(std::string mode, std::map<std::string, std::optional<std::string>> env = {})
    {
        env["FAKE_MODE"] = mode;
        env["FAKE_LOG"] = server_log().string();
        ServerCommand command { OSTREL_FAKE_LANGUAGE_SERVER, {}, env };
        return start(ServerLaunch { "Fake", [command] { return base::Result<ServerCommand>(command); }, Json::object(), false });
    }

    std::shared_ptr<LanguageConnection> start(ServerLaunch launch, std::filesystem::path folder = {})
    {
        WorkspaceScope scope { folder.empty() ? dir.path() : folder, std::nullopt };
        LogSink log = [lines = m_lines](const std::string&, const std::string& line, LogLevel level) {
            std::lock_guard lock(lines->mutex);
            lines->lines.push_back({ line, level });
        };
        return spawn_language_server(++m_generation, "test.server", std::move(launch), std::move(scope), log, m_sink, clock.clock());
    }

    // The next event of type T that `accept` takes, waiting at most `bound`.
    template <typename T>
    std::optional<T> next_event(std::function<bool(const T&)> accept = {}, std::chrono::milliseconds bound = 20s)
    {
        auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = m_events->recv_for(50ms);
            if (!event)
                continue;
            if (auto* wanted = std::get_if<T>(&*event); wanted && (!accept || accept(*wanted)))
                return std::move(*wanted);
        }
        return std::nullopt;
    }

    // Every message the server received so far.
    std::vector<Json> received() const
    {
        std::vector<Json> out;
        std::ifstream in(server_log());
        for (std::string line; std::getline(in, line);) {
            if (auto parsed = Json::parse(line, nullptr, false); !parsed.is_discarded())
                out.push_back(std::move(parsed));
        }
        return out;
    }

    // Waits until the server has received what `done` looks for.
    bool server_got(std::function<bool(const std::vector<Json>&)> done, std::chrono::milliseconds bound = 120s) const
    {
        auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            if (done(received()))
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    static std::function<bool(const std::vector<Json>&)> count_of(std::string method, std::size_t n)
    {
        return [method, n](const std::vector<Json>& messages) { return count(messages, method) >= n; };
    }
    static std::size_t count(const std::vector<Json>& messages, const std::string& method)
    {
        std::size_t n = 0;
        for (const auto& m : messages)
            n += m.value("method", "") == method;
        return n;
    }

    // The connection's log so far, for failure messages.
    std::string log_text() const
    {
        std::lock_guard lock(m_lines->mutex);
        std::string out;
        for (const auto& [line, level] : m_lines->lines)
            out += line + "\n";
        return out;
    }

    bool logged(const std::string& needle) const
    {
        std::lock_guard lock(m_lines->mutex);
        for (const auto& [line, level] : m_lines->lines) {
            if (line.find(needle) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    struct Lines {
        std::mutex mutex;
        std::vector<std::pair<std::string, LogLevel>> lines;
    };
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
    std::optional<base::Receiver<LanguageEvent>> m_events;
    EventSink m_sink;
    std::uint64_t m_generation { 0 };
};

// One line of /proc/<pid>/stat: the state letter, parent and process group.
struct ProcessStat {
    char state { 0 };
    long parent { 0 };
    long group { 0 };
};
inline std::optional<ProcessStat> process_stat(const std::filesystem::path& proc_entry)
{
    std::ifstream stat(proc_entry / "stat");
    std::string line;
    if (!std::getline(stat, line))
        return std::nullopt;
    auto close = line.rfind(')');
    ProcessStat out;
    if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %c %ld %ld", &out.state, &out.parent, &out.group) != 3)
        return std::nullopt;
    return out;
}

// The outcome of a reply slot, waiting (bounded) for it.
inline base::Result<Json> await_reply(PendingReply& reply, std::chrono::milliseconds bound = 60s)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto outcome = reply.take()) {
            if (auto* value = std::get_if<Json>(&*outcome))
                return *value;
            if (auto* error = std::get_if<base::Error>(&*outcome))
                return base::fail(*error);
            return base::fail("disconnected");
        }
        std::this_thread::sleep_for(2ms);
    }
    return base::fail("no reply in time");
}

// One request about document `key`, awaited.
inline base::Result<Json> ask(LanguageConnection& connection, std::uint64_t key, std::string method, Json params)
{
    auto [sender, reply] = reply_slot();
    TRY(connection.send(message::RequestForDocument { std::move(method), std::move(params), std::move(sender), key }));
    return await_reply(reply);
}

// Text-document-position parameters.
inline Json at(const std::string& uri, int line, int character)
{
    return Json { { "textDocument", { { "uri", uri } } }, { "position", { { "line", line }, { "character", character } } } };
}

// True once the process is gone (or a zombie its new parent must reap).
inline bool process_gone_within(pid_t pid, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        auto stat = process_stat("/proc/" + std::to_string(pid));
        if (!stat || stat->state == 'Z')
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

// True once no process of the group `group` is left alive.
inline bool group_gone_within(pid_t group, std::chrono::milliseconds bound)
{
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        bool alive = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            if (auto stat = process_stat(entry.path()); stat && stat->group == group && stat->state != 'Z')
                alive = true;
        }
        if (!alive)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace app::language::testing
