// An HTTPS server on 127.0.0.1 for tests of the program's downloads: a certificate authority
// made when the server starts (its certificate in a file the client is told to trust), a route
// table of answers (status, headers, body, a pause before the body, chunked bodies, redirects)
// and a log of the requests it saw. One connection at a time; every answer closes it.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace base::testing {

struct Route {
    int status { 200 };
    std::string reason { "OK" };
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Sent in chunks of this size with Transfer-Encoding: chunked; 0 sends Content-Length.
    std::size_t chunk_size { 0 };
    // Waits this long after the headers, before the body.
    std::chrono::milliseconds pause { 0 };
    // The Content-Length to announce instead of the body's own.
    std::optional<std::size_t> announced_length;

    static Route with_body(std::string body)
    {
        Route route;
        route.body = std::move(body);
        return route;
    }
};

class TlsServer {
public:
    // Writes its authority's certificate into `folder` (which must exist).
    explicit TlsServer(const std::filesystem::path& folder);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    // "https://127.0.0.1:PORT".
    std::string base_url() const;
    const std::filesystem::path& ca_file() const { return m_ca_file; }

    void route(const std::string& path, Route route);
    // Answers every request of `path` whatever its query string, when no exact route does.
    void route_any_query(const std::string& path, Route route);
    // A 302 to `target` (a full URL or a path of this server).
    void redirect(const std::string& path, const std::string& target);

    // The paths requested so far, in order.
    std::vector<std::string> requests() const;

private:
    void serve();
    void answer(void* ssl);

    std::filesystem::path m_ca_file;
    void* m_context { nullptr };
    int m_listener { -1 };
    int m_port { 0 };
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    std::map<std::string, Route> m_routes;
    std::map<std::string, Route> m_query_routes;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

} // namespace base::testing
