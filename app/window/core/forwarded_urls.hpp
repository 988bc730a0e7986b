// Forwarded `ostrel:` URLs: the process-wide queue the callback endpoint fills, and how one
// window's frame takes them from it: expiry after 120 s, the target window of a route, and the prompt texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace app::window {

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


inline constexpr std::chrono::seconds forwarded_url_lifetime { 120 };
inline constexpr std::string_view url_prompt_detail = "Continue only if you expected this request.";

// The window a URL is for: the route's number before its first "." (none for any other
// route), or the last active window when there is no route.
std::optional<std::uint64_t> url_target_window(const PendingUrl& url, std::uint64_t last_active_window);

// Drops expired entries, then removes and returns the first entry for `window_id`.
std::optional<PendingUrl> take_forwarded_url(PendingUrlQueue& queue, std::uint64_t window_id,
                                             std::uint64_t last_active_window, std::chrono::steady_clock::time_point now);

std::string url_prompt_message(const std::string& extension);

} // namespace app::window
