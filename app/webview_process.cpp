/*
 * Returns an error in place of running an extension webview process.
 */
#include "app/webview_process.hpp"

namespace app {

base::Result<void> run_webview_process()
{
    return base::fail("Extension webviews are not available in this build of Ostrel");
}

} // namespace app
