// A request whose body the caller hands over chunk by chunk while libcurl sends it on one of
// the runtime's loops: each chunk is one step with its own deadline, and at most two chunks
// wait in memory. The WebDAV upload's PUT and S3's single-request upload both send through it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "core/cancel_flag.hpp"
#include "remote/api/curl_transfer.hpp"

namespace remote_api {

struct StreamedBodyState;

class StreamedBody {
public:
    // What a finished request's answer says against it (an HTTP status the server refused
    // with), or none when it was taken.
    using Refusal = std::function<std::optional<base::Error>(const CurlTransfer&)>;
    // Starts `transfer` (its method, URL and headers already set) with a body of `size` bytes
    // on a runtime loop. Each of its steps may take up to `deadline`.
    static base::Result<StreamedBody> start(std::shared_ptr<CurlTransfer> transfer, std::uint64_t size,
                                            std::chrono::milliseconds deadline, Refusal refusal);
    StreamedBody(StreamedBody&&) noexcept = default;
    StreamedBody& operator=(StreamedBody&&) noexcept = default;
    // Stops a transfer that has not ended, without waiting for it.
    ~StreamedBody();

    // A chunk of `size` bytes to read the body's next bytes into, whatever it holds: one that
    // was already sent when there is one.
    std::string chunk(std::size_t size);
    // Queues one chunk: a step that waits while two chunks are queued. Fails when the request
    // has already ended: with the server's refusal when it answered early, else with "Remote
    // upload stopped".
    base::Result<void> send(std::string chunk, const core::CancelFlag& cancel);
    // Ends the body and waits for the request's end as one step: libcurl's error when it
    // failed. With `Completeness::Short` (a read failed midway) the body stays short of its
    // announced length, the server would wait for the rest, and nothing is waited for.
    enum class Completeness { Complete, Short };
    base::Result<void> finish(Completeness completeness, const core::CancelFlag& cancel);
    // Stops the request if it still runs, under a flag nobody sets; returns once it stopped.
    void stop();

private:
    explicit StreamedBody(std::shared_ptr<StreamedBodyState> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<StreamedBodyState> m_state;
};

} // namespace remote_api
