// The one runtime every download for extensions, Node.js runtimes and application updates
// runs on, and the blocking call a worker makes a request through.
#pragma once

#include <memory>

#include "base/result.hpp"
#include "remote/api/curl_transfer.hpp"
#include "remote/api/runtime.hpp"

namespace app::runtimes {

// One worker thread named "ostrel-downloads", started on first use and kept for the
// process's life; when it could not be started, "Starting downloads: {error}" for every
// later request.
base::Result<remote_api::RemoteRuntime*> downloads_runtime();

// Runs `transfer` to its end on that runtime while the calling worker waits; the transfer's
// own time-outs bound it. libcurl's message when it fails. Never call it from a runtime thread.
base::Result<void> run_download(std::shared_ptr<remote_api::CurlTransfer> transfer);

} // namespace app::runtimes
