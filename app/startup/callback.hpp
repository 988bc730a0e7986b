// Single-instance forwarding of `ostrel:` URLs.
//
// The primary instance listens on 127.0.0.1 and publishes its port and two tokens in
// `callback.endpoint`; a later process proves it can read that file, hands its URL over
// and ends. Accepted URLs wait in the process-wide queue that window frames poll
// (`app/window/forwarded_urls.hpp`).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <optional>
#include <string_view>

#include "app/window/core/forwarded_urls.hpp"

namespace app::startup {

using window::PendingUrl;
using window::PendingUrlQueue;
using window::lock_pending_urls;

using window::max_pending_urls;

inline constexpr std::size_t max_callback_url_bytes = 65536;

std::optional<PendingUrl> validate_callback_url(std::string_view text);

// Validates and appends; false when the URL is invalid or the queue is full.
bool queue_callback_url(std::string_view text);

enum class ForwardOutcome {
    Delivered,  // the running instance answered
    NoInstance, // no instance proved that it wrote the endpoint file, and none holds it
    NotTaken,   // the instance proved itself, or holds its endpoint file, and did not take the URL
};

// The client side of the hand-over. The connect and every step wait at most 2 seconds.
ForwardOutcome forward_callback_url(std::string_view url, const std::filesystem::path& endpoint_file);

// What one connection of the listener may take.
struct CallbackLimits {
    int connections { 128 };                          // served at once; further ones are refused as busy
    std::chrono::milliseconds exchange { 2000 };      // for the whole exchange of one connection
};

// Makes this process the primary instance: the endpoint file stays locked by this process
// while it runs. Failures leave it without an endpoint. The file is written beside the
// caller's work; the result says, once it is in place or the step failed, which it was.
std::shared_future<bool> start_callback_endpoint(const std::filesystem::path& config_folder, CallbackLimits limits = {});

// The answer byte of the last protocol step.
inline constexpr unsigned char callback_delivered = 0x01;
// The one byte a full listener answers at once, before it closes the connection.
inline constexpr unsigned char callback_busy = 0x02;

} // namespace app::startup
