#include "app/runtimes/node_provider.hpp"

#include <algorithm>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "base/io.hpp"
#include "base/spawn.hpp"
#include "base/utf8.hpp"

extern const std::string_view node_fs_helper_mjs;

namespace app::runtimes {

namespace {

// What the helper script may send beyond the limit: its status byte, and room to tell a
// reply that is too long from one that just fits.
constexpr std::uint64_t reply_slack = 2;
constexpr std::uint64_t error_text_limit = 8192;

std::string exit_description(const base::ExitStatus& status)
{
    return status.code >= 0 ? fmt::format("exit status: {}", status.code) : fmt::format("signal: {}", status.signal);
}

} // namespace

std::string_view node_provider_script() { return node_fs_helper_mjs; }

base::Result<std::string> run_node_provider(const NodeProviderRequest& request)
{
    base::SpawnOptions options;
    options.program = request.node;
    options.args = { "--input-type=module", "--eval", std::string(node_provider_script()), "--",
                     request.entry.string(), request.operation, request.request_json, std::to_string(request.limit) };
    options.env = request.env;
    options.env["OSTREL_VSCODE_LANGUAGE"] = std::nullopt;
    options.env["NODE_OPTIONS"] = std::nullopt;
    options.cwd = request.folder;
    options.in = base::Stdio::null();
    options.err = request.take_stderr ? base::Stdio::pipe() : base::Stdio::null();
    // Its own group, so that a kill also reaches what the provider started and its pipes close.
    options.group = base::ProcessGroup::New;
    auto spawned = base::spawn(options);
    if (!spawned)
        return base::fail(std::move(spawned.error()).context(fmt::format("Starting filesystem extension {}", request.id)));
    base::Child child = std::move(*spawned);
    if (request.take_stderr)
        request.take_stderr(child.take_stderr().release());

    // The reply is read on its own thread, at most `cap` bytes, so a provider that never ends
    // its output is still timed out and one that writes without end cannot grow it.
    const std::uint64_t cap = std::max(request.limit, error_text_limit) + reply_slack;
    std::promise<base::Result<std::string>> reply;
    std::future<base::Result<std::string>> arrived = reply.get_future();
    std::thread reader([out = child.take_stdout(), cap, reply = std::move(reply)]() mutable {
        std::string bytes;
        base::Result<void> read = base::read_chunks(out.get(), [&](std::string_view chunk) -> base::Result<void> {
            bytes.append(chunk.substr(0, cap - bytes.size()));
            if (bytes.size() >= cap)
                return base::fail("cap");
            return {};
        });
        if (!read && bytes.size() < cap)
            reply.set_value(base::fail(read.error()));
        else
            reply.set_value(std::move(bytes));
    });

    const auto deadline = std::chrono::steady_clock::now() + request.timeout;
    auto outcome = [&]() -> base::Result<std::string> {
        if (arrived.wait_until(deadline) != std::future_status::ready)
            return base::fail("Filesystem provider request timed out");
        std::string bytes = TRY(arrived.get());
        if (bytes.size() >= cap)
            return base::fail("Provider result exceeds the size limit");
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        auto status = child.wait_for(std::max(left, std::chrono::milliseconds(0)));
        if (!status)
            return base::fail("Filesystem provider request timed out");
        if (!status->success())
            return base::fail(fmt::format("Filesystem provider exited with {}", exit_description(*status)));
        if (bytes.empty())
            return base::fail("Filesystem provider returned no response");
        const char code = bytes.front();
        std::string body = bytes.substr(1);
        if (code == 0 && body.size() <= request.limit)
            return body;
        if (code == 1)
            return base::fail(base::utf8::lossy(body));
        return base::fail("Invalid filesystem provider response");
    }();
    if (!outcome)
        (void)child.kill_and_reap();
    reader.join();
    if (!outcome && request.failed)
        request.failed(outcome.error());
    return outcome;
}

} // namespace app::runtimes
