/*
 * Checks a host's request for an extension secret against that host's catalog and has a background
 * thread carry it out and post the answer. apply_secret_event builds a SecretJob on the window's
 * side, queue_secret_request appends it under the worker's mutex, and the worker passes it to
 * handle_secret_request. The job owns all that the thread needs, so the thread never reaches into
 * the window. A refused request takes the same path, so it is answered in turn with the others.
 */
#include "app/window/extensions/extension_secrets.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "app/hosts/command_host.hpp"
#include "app/remote/credentials.hpp"
#include "app/window/extensions/extensions.hpp"
#include "app/window/language/host_messages.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/json_members.hpp"
#include "base/sha256.hpp"
#include "base/wipe.hpp"
#include "app/window/language/language.hpp"

namespace app::window {

using base::json::Value;

// Without the length in front, the pairs ("ab", "c") and ("a", "bc") would both hash "abc". With
// it the first starts with seven zero bytes and a 2, the second with seven zero bytes and a 1.
std::string extension_secret_account(std::string_view extension, std::string_view key)
{
    std::string bytes;
    std::uint64_t length = extension.size();
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
    bytes.append(extension);
    bytes.append(key);
    return base::sha256_hex(bytes);
}

void handle_secret_request(SecretJob job)
{
    std::shared_ptr<hosts::HostSink> host = job.host.lock();
    if (!host)
        return;
    // No value means refusal and sends `error`; a null Value is a successful answer, so the two
    // must not be mixed up.
    auto answer = [&](std::optional<Value> value) {
        Value event { { "kind", "documentResponse" }, { "id", job.id } };
        if (value)
            event["value"] = std::move(*value);
        else
            event["error"] = std::string(secret_storage_refused);
        host->post(std::move(event));
    };
    if (!job.permitted)
        return answer(std::nullopt);
    remote::CredentialEntry entry { std::string(extension_secret_service), extension_secret_account(job.extension, job.key) };
    if (job.action == "get") {
        auto found = remote::find_secret(entry);
        if (!found)
            return answer(std::nullopt);
        // The outer result tells whether the store could be asked, the inner one whether the
        // secret exists. A secret that was never stored is answered with null, not with an error.
        Value value = *found ? Value(**found) : Value(nullptr);
        // The answer holds its own copy by now, so the buffer read from the store is overwritten
        // before it is freed.
        if (*found)
            base::wipe(**found);
        return answer(std::move(value));
    }
    if (job.action == "store") {
        if (!job.value)
            return answer(std::nullopt);
        auto stored = remote::store_secret(entry, "Ostrel extension " + job.extension, std::exchange(*job.value, {}));
        return answer(stored ? std::optional<Value>(Value(nullptr)) : std::nullopt);
    }
    if (job.action == "delete") {
        auto cleared = remote::clear_secret(entry);
        return answer(cleared ? std::optional<Value>(Value(*cleared)) : std::nullopt);
    }
    answer(std::nullopt);
}

namespace {

// One worker for the whole process: the store's calls may block, and jobs keep their order.
struct SecretWorker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<SecretJob> jobs;
    bool started { false };
};

SecretWorker& secret_worker()
{
    static SecretWorker* worker = new SecretWorker; // lives as long as the detached thread
    return *worker;
}

} // namespace

void queue_secret_request(SecretJob job)
{
    SecretWorker& worker = secret_worker();
    std::lock_guard lock(worker.mutex);
    worker.jobs.push_back(std::move(job));
    // Read and set under the mutex, so two callers cannot both start a thread.
    if (!worker.started) {
        worker.started = true;
        std::thread([&worker] {
            for (;;) {
                SecretJob next;
                {
                    std::unique_lock wait(worker.mutex);
                    worker.wake.wait(wait, [&] { return !worker.jobs.empty(); });
                    // The job is taken out under the lock but run after its release; a store call
                    // that blocks would otherwise also block whoever queues the next job.
                    next = std::move(worker.jobs.front());
                    worker.jobs.pop_front();
                }
                handle_secret_request(std::move(next));
            }
        }).detach();
    }
    worker.wake.notify_one();
}

void apply_secret_event(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& event)
{
    auto text = [&](const char* key) { return base::json::string_member(event, key); };
    SecretJob job;
    auto id = base::json::unsigned_member(event, "id");
    // Without an id the host could not match an answer to its request, so none is sent.
    if (!id)
        return;
    job.id = *id;
    job.extension = text("extension").value_or("");
    job.key = text("key").value_or("");
    job.action = text("action").value_or("");
    job.value = text("value");
    job.host = host;
    // Only for an extension this host runs: one host cannot read another extension's secrets.
    bool listed = false;
    if (ostrel.vscode)
        for (const auto& entry : ostrel.vscode->routes.entries())
            if (!entry.host.owner_before(host) && !host.owner_before(entry.host))
                listed = entry.catalog.extensions.contains(job.extension);
    // `value` is not required here because only "store" needs it, and that branch checks for it.
    job.permitted = listed && text("extension") && text("key") && text("action");
    for (const auto& [generation, sink] : ostrel.language.host_window.routing)
        if (sink == host)
            if (auto state = language_host_state(ostrel, generation)) {
                state->busy.fetch_add(1);
                // A shared_ptr runs its deleter even for a null pointer, so the count drops again
                // when the job is destroyed, whichever way handle_secret_request returns.
                job.busy = std::shared_ptr<void>(nullptr, [state](void*) { state->busy.fetch_sub(1); });
            }
    queue_secret_request(std::move(job));
}

} // namespace app::window
