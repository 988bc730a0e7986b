// Extension secrets in the desktop's credential store: a host's "secret" request (get, store,
// delete) becomes a job on one process-wide worker thread, which answers the host that asked
// with a "documentResponse". A request for an extension the host's catalog does not list is
// refused, and the secret itself is never logged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

inline constexpr std::string_view extension_secret_service = "io.ostrel.native.extension";
inline constexpr std::string_view secret_storage_refused = "Extension credential storage is unavailable or access was denied";

struct SecretJob {
    std::uint64_t id { 0 };
    std::string extension;
    std::string key;
    std::string action;
    std::optional<std::string> value;
    std::weak_ptr<hosts::HostSink> host;
    bool permitted { false };
    // Held until the job is answered; for a language host it keeps the host's requests from
    // timing out meanwhile (the store may wait for the user to unlock it).
    std::shared_ptr<void> busy {};
};

// The store's account name of a secret: SHA-256 of the extension id's length (8 bytes, big
// endian), the id and the key, so that no two (id, key) pairs share an entry.
std::string extension_secret_account(std::string_view extension, std::string_view key);

// Runs one job against the store and answers its host (nothing when the host is gone).
void handle_secret_request(SecretJob job);

// Queues the job for the worker thread, started on first use; jobs run in arrival order.
void queue_secret_request(SecretJob job);

// A host's "secret" window event.
void apply_secret_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event);

} // namespace app::window
