// One libcurl transfer run as a remote step: the runtime loop's descriptor watches and timers
// drive a multi handle of that loop's own, so no worker blocks on the network. Shared by the
// backends that speak HTTP or FTP through libcurl.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"
#include "core/cancel_flag.hpp"
#include "remote/api/curl_library.hpp"
#include "remote/api/runtime.hpp"

namespace remote_api {

class CurlTransfer {
public:
    // A transfer with no signals (libcurl's name lookups may run on other threads) and the
    // received body kept in `body`; its options are set through `easy()` before it runs.
    static base::Result<std::shared_ptr<CurlTransfer>> make();
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* easy() const { return m_easy; }
    // The response code of the last response (HTTP status, FTP reply); 0 before any.
    long response_code() const;

    // Adds a request header ("Name: value"); the list lives as long as the transfer.
    void add_header(const std::string& line);

    std::string body;
    char error[CURL_ERROR_SIZE] {};
    // State the transfer's callbacks use, kept as long as the transfer.
    std::shared_ptr<void> keep;

private:
    explicit CurlTransfer(CURL* easy)
        : m_easy(easy)
    {
    }
    CURL* m_easy;
    curl_slist* m_headers { nullptr };
};

// Starts `transfer` on `loop`; call it on that loop's thread. `done` is called there once when
// the transfer ends (libcurl's own message when it failed), unless `stop_curl` stopped it first.
void start_curl(RemoteLoop& loop, std::shared_ptr<CurlTransfer> transfer,
                std::function<void(base::Result<void>)> done);
// Stops a transfer `start_curl` began on `loop` (on that loop's thread) without calling its
// `done`; false when it had already ended.
bool stop_curl(RemoteLoop& loop, CurlTransfer& transfer);
// The socket libcurl watches for `easy`, a transfer running on `loop` (asked on that loop's
// thread), or CURL_SOCKET_BAD while it watches none: libcurl closes no socket it watches.
curl_socket_t running_socket(RemoteLoop& loop, CURL* easy);

// Runs `transfer` to its end as one step; libcurl's own message when it fails, the messages of
// `run_remote` when the deadline passes or the flag is set (the transfer is then stopped).
base::Result<void> run_curl(std::shared_ptr<CurlTransfer> transfer, const core::CancelFlag& cancel,
                            std::chrono::milliseconds deadline = remote_step_deadline);
// The same on another runtime than the remote one (or its start error).
base::Result<void> run_curl_on(base::Result<RemoteRuntime*> runtime, std::shared_ptr<CurlTransfer> transfer,
                               const core::CancelFlag& cancel, std::chrono::milliseconds deadline);

} // namespace remote_api
