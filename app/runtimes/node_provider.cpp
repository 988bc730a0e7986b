#include "app/runtimes/node_provider.hpp"

#include <fmt/format.h>

#include "base/spawn.hpp"
#include "base/utf8.hpp"

extern const std::string_view node_fs_helper_mjs;

namespace app::runtimes {

std::string_view node_provider_script() { return node_fs_helper_mjs; }

base::Result<std::string> run_node_provider(const NodeProviderRequest& request)
{
    base::SpawnOptions options;
    options.program = request.node;
    options.args = { "--input-type=module", "--eval", std::string(node_provider_script()), "--",
                     request.entry.string(), request.operation, request.request_json, std::to_string(request.limit) };
    options.env = request.env;
    options.env["OSTREL_VSCODE_LANGUAGE"] = std::nullopt;
    options.cwd = request.folder;
    auto ran = TRY(base::run_captured(options, "", request.timeout));
    if (ran.timed_out || ran.out.empty())
        return base::fail("Filesystem provider returned no response");
    const char status = ran.out.front();
    std::string body = ran.out.substr(1);
    if (status == 0) {
        // One status byte more than the limit allows is the only slack: the script checked it.
        if (body.size() > request.limit)
            return base::fail("Invalid filesystem provider response");
        return body;
    }
    if (status == 1)
        return base::fail(base::utf8::lossy(body));
    return base::fail("Invalid filesystem provider response");
}

} // namespace app::runtimes
