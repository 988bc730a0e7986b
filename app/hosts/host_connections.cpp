/*
 * Formats the request once and offers the same text to the hosts in ascending id order.
 */
#include "app/hosts/host_connections.hpp"

#include <fmt/format.h>

namespace app::hosts {

std::size_t HostConnections::send_user_configuration(const std::string& configuration_json,
                                                     const std::function<void(std::string_view)>& log) const
{
    // `configuration_json` goes in verbatim, so it must already be valid JSON; doubled braces are
    // fmt's escape for single ones.
    std::string request = fmt::format(R"({{"kind":"request","method":"user_configuration","overrides":{}}})",
                                      configuration_json);
    std::size_t taken = 0;
    for (const auto& [id, sender] : m_hosts) {
        if (sender.send(request)) {
            ++taken;
            continue;
        }
        if (log)
            log(host_disconnected);
    }
    return taken;
}

} // namespace app::hosts
