// A host's file-system request for a scheme it does not provide itself, answered on the
// calling thread (the window starts one thread a request): a rename of local files, a call
// to the host that provides the scheme (reads capped at 16 MiB), or the reading methods of
// the program's own providers, whose entries hosts may not change. Exactly one "result" goes
// back through `from`, or through `reply` for a host that has no provider bridge (a language
// host answers over its own connection).
#pragma once

#include <functional>
#include <memory>

#include "base/json.hpp"

namespace app::hosts {
class FilesystemProviderBridge;
}

namespace app::window {

void serve_host_filesystem_request(std::shared_ptr<hosts::FilesystemProviderBridge> from, base::json::Value message);
void serve_host_filesystem_request(const std::function<void(base::json::Value)>& reply, base::json::Value message);

} // namespace app::window
