// A request whose answer comes in piece by piece while libcurl receives it on a runtime loop:
// each take is one step that waits for the next bytes, and libcurl pauses the answer while
// 4 MiB (or what the caller chose) wait to be taken. A large file's download is then one request however long it is.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "core/cancel_flag.hpp"
#include "remote/api/curl_transfer.hpp"

namespace remote_api {

struct StreamedResponseState;

class StreamedResponse {
public:
    static constexpr std::size_t default_hold = 4u << 20;

    // Starts `transfer` (its method, URL and headers already set) on a runtime loop; each of
    // its steps may take up to `deadline`, and the answer pauses while `hold` bytes wait.
    static base::Result<StreamedResponse> start(std::shared_ptr<CurlTransfer> transfer, std::chrono::milliseconds deadline,
                                                std::size_t hold = default_hold);
    StreamedResponse(StreamedResponse&&) noexcept = default;
    StreamedResponse& operator=(StreamedResponse&&) noexcept = default;
    // Stops a transfer that has not ended, without waiting for it.
    ~StreamedResponse();

    // The bytes that came since the last take, waiting for some as one step; empty once the
    // answer ended, libcurl's error when it failed. `spare` (the bytes of an earlier take the
    // caller is done with) lends its memory to the bytes that come next.
    base::Result<std::string> take(const core::CancelFlag& cancel, std::string spare = {});
    // The answer's status, known once a take returned.
    long status() const;

private:
    explicit StreamedResponse(std::shared_ptr<StreamedResponseState> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<StreamedResponseState> m_state;
};

} // namespace remote_api
