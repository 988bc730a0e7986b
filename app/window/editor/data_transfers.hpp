// What extension hosts announce for the editors: the paste and drop providers (each host's
// "transferProviders" event replaces that host's list of {uri, modes}; the editors' paste and
// drop code asks which live hosts listed a mode for a document), and the comment tokens of
// their language configurations ("commentRule", one per host and registration; the one
// received last for a language wins while its host lives).
#pragma once

#include <memory>
#include <optional>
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

struct HostCommentRule {
    std::weak_ptr<hosts::HostSink> host;
    hosts::CommentRule rule;
};

// Replaces or removes the rule of (host, handle), and drops the rules of hosts that went.
base::Result<void> apply_comment_rule(
    std::vector<HostCommentRule>& rules, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event);

// The comment tokens the live hosts give `language`: the rule received last, or none.
std::optional<base::json::Value> host_comment_tokens(
    const std::vector<HostCommentRule>& rules, std::string_view language);

} // namespace app::window
