// Forwarded `ostrel:` URLs as one window's frame takes them from the process-wide queue:
// expiry after 120 s, the target window of a route, and the prompt texts.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/startup/callback.hpp"

namespace app::startup {

inline constexpr std::chrono::seconds forwarded_url_lifetime { 120 };
inline constexpr std::string_view url_prompt_detail = "Continue only if you expected this request.";

// The window a URL is for: the route's number before its first "." (none for any other
// route), or the last active window when there is no route.
std::optional<std::uint64_t> url_target_window(const PendingUrl& url, std::uint64_t last_active_window);

// Drops expired entries, then removes and returns the first entry for `window_id`.
std::optional<PendingUrl> take_forwarded_url(PendingUrlQueue& queue, std::uint64_t window_id,
                                             std::uint64_t last_active_window, std::chrono::steady_clock::time_point now);

std::string url_prompt_message(const std::string& extension);

} // namespace app::startup
