// The code of a host script kept in the host folder under a name of its content.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace app::hosts {

// Node.js finds compiled code in its compile cache by the file's path, and keeps an entry for
// every path it runs without ever removing one: a script written under a new name at every start
// is compiled whole at every start, and leaves its code behind each time. The script therefore
// lives in "host-<SHA-256 of the text>.mjs" in `folder` (a private folder), written once and
// rewritten whenever its bytes are not exactly `text`; every start runs that file. Its path.
base::Result<std::filesystem::path> keep_host_module(const std::filesystem::path& folder, std::string_view text);

// The same for a classic script (one function expression, strict, no imports), kept as
// "host-<SHA-256>.js". Node's compile cache holds only the code compiled before a module runs,
// so every function a start calls would be compiled again at every start; the returned
// CommonJS script (to run from a ".cjs" file in `folder`) compiles it through `vm.Script`
// instead, with V8's code from "host-<SHA-256>.js.<Node.js version>-<arch>.cache" beside it.
// When there is none it can use, it offers
// `globalThis[Symbol.for("ostrel.host.keepCode")]`, which the host calls once the functions of
// its start have run: it writes their code for the next start (a temporary file, renamed).
base::Result<std::string> host_script_loader(const std::filesystem::path& folder, std::string_view text);

// `host_script_loader`'s script kept the same way, as "host-<SHA-256 of the loader>.cjs" in
// `folder`: its path, for Node.js to run. Node's compile cache keeps an entry for every path it
// runs and never removes one, so each start runs that one file rather than a file of its own.
base::Result<std::filesystem::path> keep_host_script(const std::filesystem::path& folder, std::string_view text);

// Whether `name` is one of the files above or their code: what an earlier version left, or
// what nothing has used for a while, may be removed.
bool is_host_module_name(std::string_view name);

} // namespace app::hosts
