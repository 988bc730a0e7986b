#include "app/runtimes/downloads.hpp"

#include <chrono>
#include <mutex>

namespace app::runtimes {

base::Result<remote_api::RemoteRuntime*> downloads_runtime()
{
    static std::once_flag once;
    static remote_api::RemoteRuntime* runtime = nullptr;
    static base::Error failure { "" };
    std::call_once(once, [] {
        auto started = remote_api::start_runtime(1, "ostrel-downloads", "Starting downloads: ");
        if (started)
            runtime = *started;
        else
            failure = started.error();
    });
    if (!runtime)
        return tl::unexpected(failure);
    return runtime;
}

base::Result<void> run_download(std::shared_ptr<remote_api::CurlTransfer> transfer)
{
    // Nothing cancels a download and libcurl's own time-outs end it; the wait outlasts them
    // so that a transfer never runs on after its caller's buffers are gone.
    const core::CancelFlag never;
    constexpr std::chrono::milliseconds beyond_any_timeout = std::chrono::hours(24);
    return remote_api::run_curl_on(downloads_runtime(), std::move(transfer), never, beyond_any_timeout);
}

} // namespace app::runtimes
