// The standalone extension webview process (`ostrel --extension-webview`).
#pragma once

#include "base/result.hpp"

namespace app::startup {

// Runs the webview process; returns only with an error.
base::Result<void> run_webview_process();

} // namespace app::startup
