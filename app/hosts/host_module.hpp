// The code of a host script kept in the host folder under a name of its content.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace app::hosts {

// Node.js finds compiled code in its compile cache by the file's path, so a script written
// under a new name at every start is compiled whole at every start. The code therefore lives
// in "host-<SHA-256 of the text>.mjs" in `folder` (a private folder), written once and
// rewritten whenever its bytes are not exactly `text`; each start's own script imports it.
// Returns the text of that script.
base::Result<std::string> host_module_loader(const std::filesystem::path& folder, std::string_view text);

// Whether `name` is one of the files above: a module of an earlier version that nothing has
// used for a while may be removed.
bool is_host_module_name(std::string_view name);

} // namespace app::hosts
