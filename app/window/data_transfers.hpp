// The paste and drop providers extension hosts announce: each host's "transferProviders"
// event replaces that host's list of {uri, modes}, and the editors' paste and drop code asks
// which live hosts listed a mode for a document.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/hosts/host_events.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

struct HostTransferProviders {
    std::weak_ptr<hosts::HostSink> host;
    std::vector<hosts::TransferRegistration> docs;
};

// Replaces the list of `host` (and drops those of hosts that went); a malformed event changes
// nothing and says why.
base::Result<void> apply_transfer_providers(std::vector<HostTransferProviders>& providers,
    const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event);

// The live hosts that listed `mode` ("paste" or "drop") for the document `uri`, in arrival order.
std::vector<std::shared_ptr<hosts::HostSink>> transfer_hosts_for(
    const std::vector<HostTransferProviders>& providers, std::string_view uri, std::string_view mode);

} // namespace app::window
