// One request to an extension's file-system provider: a Node.js process per request runs the
// helper script the program carries, which loads the provider module, calls one operation and
// answers with one frame (a status byte, then the result or the error text).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace app::runtimes {

// The helper script, as passed to Node.js with --eval.
std::string_view node_provider_script();

struct NodeProviderRequest {
    std::filesystem::path node;      // the executable
    std::filesystem::path folder;    // the extension's folder: the working folder
    std::filesystem::path entry;     // the provider module
    std::string operation;           // "readDirectory" or "readFile"
    std::string request_json;        // {"uri", "scheme", "segments"}
    std::uint64_t limit { 0 };       // bytes of the answer
    std::chrono::milliseconds timeout { 30'000 };
    std::map<std::string, std::optional<std::string>> env;
};

// The result bytes, the provider's own error text (read lossily: it may be cut inside a
// character), "Filesystem provider returned no response" or "Invalid filesystem provider response".
base::Result<std::string> run_node_provider(const NodeProviderRequest& request);

} // namespace app::runtimes
