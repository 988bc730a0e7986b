// Single-instance forwarding of `ostrel:` URLs.
//
// The primary instance listens on 127.0.0.1 and publishes its port and two tokens in
// `callback.endpoint`; a later process proves it can read that file, hands its URL over
// and ends. Accepted URLs wait in a small process-wide queue that window frames poll.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace app::startup {

inline constexpr std::size_t max_callback_url_bytes = 65536;
inline constexpr std::size_t max_pending_urls = 32;

struct PendingUrl {
    std::string extension; // the host, ASCII-lowercased: publisher.name
    std::string url;       // the text without its `_ostrelRoute=` pair
    std::optional<std::string> route;
    std::chrono::steady_clock::time_point received;
};

struct PendingUrlQueue {
    std::deque<PendingUrl> entries;
};

// A held lock on the process-wide queue.
class PendingUrlGuard {
public:
    PendingUrlQueue& operator*() { return *m_queue; }
    PendingUrlQueue* operator->() { return m_queue; }

private:
    friend PendingUrlGuard lock_pending_urls();
    PendingUrlGuard(std::mutex& mutex, PendingUrlQueue& queue)
        : m_lock(mutex)
        , m_queue(&queue)
    {
    }
    std::unique_lock<std::mutex> m_lock;
    PendingUrlQueue* m_queue;
};

PendingUrlGuard lock_pending_urls();

std::optional<PendingUrl> validate_callback_url(std::string_view text);

// Validates and appends; false when the URL is invalid or the queue is full.
bool queue_callback_url(std::string_view text);

// The client side: true when the running instance took the URL.
bool forward_callback_url(std::string_view url, const std::filesystem::path& endpoint_file);

// Makes this process the primary instance. Failures leave it without an endpoint.
void start_callback_endpoint(const std::filesystem::path& config_folder);

// Answer bytes of the last protocol step.
inline constexpr unsigned char callback_delivered = 0x01;
inline constexpr unsigned char callback_dropped = 0x00;

} // namespace app::startup
