/*
 * Holds the process's one queue of received links and lets each window take those meant for it.
 * Callers get at the queue through the guard of `lock_pending_urls`, then pass it to
 * `take_forwarded_url`, which drops expired links and hands out at most one per call.
 */
#include "app/window/core/forwarded_urls.hpp"

#include <charconv>

namespace app::window {

namespace {

std::mutex g_queue_mutex;
PendingUrlQueue g_queue;

} // namespace

PendingUrlGuard lock_pending_urls() { return PendingUrlGuard(g_queue_mutex, g_queue); }

std::optional<std::uint64_t> url_target_window(const PendingUrl& url, std::uint64_t last_active_window)
{
    if (!url.route)
        return last_active_window;
    auto dot = url.route->find('.');
    // The route "12.abc" names window 12; "abc", ".abc" and "1x.abc" name none.
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    std::uint64_t id = 0;
    const char* begin = url.route->data();
    auto [end, ec] = std::from_chars(begin, begin + dot, id);
    if (ec != std::errc() || end != begin + dot)
        return std::nullopt;
    return id;
}

std::optional<PendingUrl> take_forwarded_url(PendingUrlQueue& queue, std::uint64_t window_id,
                                             std::uint64_t last_active_window, std::chrono::steady_clock::time_point now)
{
    std::erase_if(queue.entries, [&](const PendingUrl& url) { return now - url.received >= forwarded_url_lifetime; });
    for (auto it = queue.entries.begin(); it != queue.entries.end(); ++it) {
        // A link without a valid target equals no window id, so it waits here until it expires.
        if (url_target_window(*it, last_active_window) == window_id) {
            // Moved out first, as erasing ends the entry.
            PendingUrl taken = std::move(*it);
            queue.entries.erase(it);
            return taken;
        }
    }
    return std::nullopt;
}

std::string url_prompt_message(const std::string& extension) { return "Open an external link in " + extension + "?"; }

} // namespace app::window
