// The standalone extension webview process (`ostrel --extension-webview`): the page of one
// panel in a window of its own, for hosts whose panel cannot be embedded. The first line of
// standard input is the panel's configuration, each further line a command ("html", "post",
// "title", "reveal", "close"); page and window events go to standard output as JSON lines.
// The process ends with code 0 on "close", at the end of its input, or when the window of a
// panel that is not a custom editor is closed.
#pragma once

#include "base/result.hpp"

namespace app::startup {

// Runs the webview process; returns only with an error from before the window runs.
base::Result<void> run_webview_process();

} // namespace app::startup
