#include "app/startup/webview_process.hpp"

namespace app::startup {

base::Result<void> run_webview_process()
{
    return base::fail("Extension webviews are not available in this build of Ostrel");
}

} // namespace app::startup
