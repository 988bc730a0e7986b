// The hosts' records check their URIs with the program's one URI syntax check.
#pragma once

#include "base/uri_syntax.hpp"

namespace app::hosts {

using base::is_uri;

} // namespace app::hosts
