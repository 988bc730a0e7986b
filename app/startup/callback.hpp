// Single-instance forwarding of `ostrel:` URLs.
//
// The primary instance listens on 127.0.0.1 and publishes its port and two tokens in
// `callback.endpoint`; a later process proves it can read that file, hands its URL over
// and ends. Accepted URLs wait in the process-wide queue that window frames poll
// (`app/window/forwarded_urls.hpp`).
#pragma once

#include <cstddef>
#include <filesystem>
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
    NoInstance, // no instance proved that it wrote the endpoint file
    NotTaken,   // the instance proved itself, then its answer did not come
};

// The client side of the hand-over.
ForwardOutcome forward_callback_url(std::string_view url, const std::filesystem::path& endpoint_file);

// Makes this process the primary instance. Failures leave it without an endpoint.
void start_callback_endpoint(const std::filesystem::path& config_folder);

// The answer byte of the last protocol step.
inline constexpr unsigned char callback_delivered = 0x01;

} // namespace app::startup
