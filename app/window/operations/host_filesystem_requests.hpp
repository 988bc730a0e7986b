// A host's file-system request for a scheme it does not provide itself, answered on the
// calling thread (the window starts one thread a request): a rename of local files, a call
// to the host that provides the scheme (reads capped at 16 MiB), the reading methods of the
// program's own providers, and writes into the entries of saved remote connections (never
// their roots or the built-in providers). Exactly one "result" goes back through `from`, or
// through `reply` for a host that has no provider bridge (a language host answers over its
// own connection); `trusted` says whether the host's workspace is trusted.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app::hosts {
class FilesystemProviderBridge;
}
namespace app::locations {
struct ProviderPath;
}

namespace app::window {

void serve_host_filesystem_request(std::shared_ptr<hosts::FilesystemProviderBridge> from, base::json::Value message);
void serve_host_filesystem_request(const std::function<void(base::json::Value)>& reply, base::json::Value message, bool trusted);

// The replies: {"op": "result", "id", "value"}, or "error" (the whole chain) with the code
// the host's FileSystemError takes: an error whose top-level text is a code keeps it, a
// system error its kind's code, anything else "Unavailable".
base::json::Value filesystem_value_reply(const base::json::Value& id, base::json::Value value);
base::json::Value filesystem_error_reply(const base::json::Value& id, const base::Error& error);
base::json::Value filesystem_system_error_reply(const base::json::Value& id, int errnum, std::string text);

bool is_filesystem_write(std::string_view method);

// "createDirectory", "writeFile", "delete", "rename" and "copy" on a provider path: only
// below the root of a saved connection, for a host of a trusted workspace ("NoPermissions"
// otherwise). Uploads go through the backend's staged upload with the entry found as the
// version that must still be there, as the panels' copies do.
base::json::Value serve_remote_write(const base::json::Value& id, const base::json::Value& params,
                                     const locations::ProviderPath& path, bool trusted);

} // namespace app::window
