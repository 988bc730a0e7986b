// The extension hosts a window talks to, as far as the window's own duties need them: each
// host's request channel, in host-id order. The hosts themselves come with the extension
// host bridge; until then a window has none. No UI here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/channel.hpp"

namespace app::hosts {

inline constexpr std::string_view host_disconnected = "VS Code extension host disconnected";

class HostConnections {
public:
    // One JSON request text per message.
    void add(std::uint64_t host_id, base::Sender<std::string> requests) { m_hosts.insert_or_assign(host_id, std::move(requests)); }
    void remove(std::uint64_t host_id) { m_hosts.erase(host_id); }
    bool empty() const { return m_hosts.empty(); }

    // Sends the "user_configuration" request with the configuration as its overrides to
    // every host. A host whose request channel is closed is logged and skipped; the others
    // still get the change. Returns how many hosts took it.
    std::size_t send_user_configuration(const std::string& configuration_json,
                                        const std::function<void(std::string_view)>& log) const;

private:
    std::map<std::uint64_t, base::Sender<std::string>> m_hosts;
};

} // namespace app::hosts
