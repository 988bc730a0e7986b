// The actions the program's own key bindings carry live with the command layer; the
// start-up binds and registers them under the names it has always used.
#pragma once

#include "app/commands/actions.hpp"

namespace app::startup {

using commands::FilterAction;
using commands::RunCommand;

} // namespace app::startup
