// One libcurl transfer run as a remote step: the runtime loop's descriptor watches and timers
// drive a multi handle of that loop's own, so no worker blocks on the network. Shared by the
// backends that speak HTTP or FTP through libcurl.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <curl/curl.h>

#include "base/result.hpp"
#include "core/cancel_flag.hpp"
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

    std::string body;
    char error[CURL_ERROR_SIZE] {};

private:
    explicit CurlTransfer(CURL* easy)
        : m_easy(easy)
    {
    }
    CURL* m_easy;
};

// Runs `transfer` to its end as one step; libcurl's own message when it fails, the messages of
// `run_remote` when the deadline passes or the flag is set (the transfer is then stopped).
base::Result<void> run_curl(std::shared_ptr<CurlTransfer> transfer, const core::CancelFlag& cancel,
                            std::chrono::milliseconds deadline = remote_step_deadline);

} // namespace remote_api
