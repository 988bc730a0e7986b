// The in-process host of the program's own script extensions. One worker thread,
// "ostrel-quickjs", owns every engine runtime and context; the window only sends requests and
// reads replies, each on a channel of its own, so no engine value and no wait for a script
// ever reaches the UI thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/json.hpp"
#include "base/result.hpp"
#include "quickjs-host/records.hpp"

namespace quickjs_host {

using Clock = std::chrono::steady_clock;

// The time limits of loading and of callbacks. The defaults are the program's; tests shorten
// them.
struct HostLimits {
    // Script time a load may run.
    Clock::duration load_deadline { std::chrono::seconds(2) };
    // Worker time a callback may use over all its steps.
    Clock::duration call_budget { std::chrono::milliseconds(250) };
    // Time from a callback's first step until it must have settled, waits included.
    Clock::duration call_deadline { std::chrono::seconds(10) };
    // The longest single wait for a timer before a waiting callback is stepped again.
    Clock::duration longest_wait { std::chrono::seconds(10) };
};

struct LoadedExtension {
    Manifest manifest;
    std::vector<Contribution> contributions;
    bool from_cache { false };
};

using LoadReply = base::Result<LoadedExtension>;
using CallReply = base::Result<ExtensionReply>;

struct LoadRequest {
    std::filesystem::path folder;
    base::Sender<LoadReply> reply;
};

struct InvokeRequest {
    base::Sender<CallReply> reply;
    std::string extension_id;
    std::string command_id;
    base::json::Value context;
    base::json::Value event;
};

using HostRequest = std::variant<LoadRequest, InvokeRequest>;

class QuickJsHost {
public:
    // Starts the worker; `cache_folder` holds the compiled modules. A thread that cannot be
    // started ends the program.
    static QuickJsHost start(std::filesystem::path cache_folder, HostLimits limits = {});

    QuickJsHost(QuickJsHost&&) noexcept = default;
    QuickJsHost& operator=(QuickJsHost&&) noexcept;
    // Ends the worker: calls still queued or waiting are dropped without a reply.
    ~QuickJsHost();

    // One reply each, in request order; the receiver sees the channel close instead when the
    // worker is gone.
    base::Receiver<LoadReply> request_load(std::filesystem::path folder) const;
    base::Receiver<CallReply> request_call(std::string extension_id, std::string command_id,
                                           base::json::Value context, base::json::Value event) const;

    // The worker thread serving this host: one for as long as the host lives.
    std::thread::id worker_id() const { return m_worker.get_id(); }

private:
    QuickJsHost() = default;
    void stop();

    std::optional<base::Sender<HostRequest>> m_requests;
    std::thread m_worker;
};

// The name of the compiled-module file for an extension's entry source: the digest of the
// cache format, the engine build, the program version, the target, the id and the source.
std::string cache_file_name(std::string_view extension_id, std::string_view source);

} // namespace quickjs_host
