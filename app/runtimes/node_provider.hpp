// One request to an extension's file-system provider: a Node.js process per request runs the
// helper script the program carries, which loads the provider module, calls one operation and
// answers with one frame (a status byte, then the result or the error text).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace app::runtimes {

// The helper script, as passed to Node.js with --eval.
std::string_view node_provider_script();

struct NodeProviderRequest {
    std::string id;                  // the extension's id, named when its process does not start
    std::filesystem::path node;      // the executable
    std::filesystem::path folder;    // the extension's folder: the working folder
    std::filesystem::path entry;     // the provider module
    std::string operation;           // "readDirectory" or "readFile"
    std::string request_json;        // {"uri", "scheme", "segments"}
    std::uint64_t limit { 0 };       // bytes of the answer
    std::chrono::milliseconds timeout { 30'000 };
    std::map<std::string, std::optional<std::string>> env;
    // Takes the process's standard error (and closes it when done); unset, it goes nowhere.
    std::function<void(int fd)> take_stderr;
    // Told of every failure after the process started, before it is returned.
    std::function<void(const base::Error&)> failed;
};

// The result bytes, or the provider's own error text (read lossily: it may be cut inside a
// character), "Filesystem provider request timed out" (30 s by default), "Provider result
// exceeds the size limit", "Filesystem provider exited with {status}", "Filesystem provider
// returned no response" or "Invalid filesystem provider response". The process is killed on
// every failure.
base::Result<std::string> run_node_provider(const NodeProviderRequest& request);

} // namespace app::runtimes
