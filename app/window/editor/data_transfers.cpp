/*
 * Keeps what extension hosts announced in two lists, whose entries hold their host weakly, and
 * answers the editors' lookups from them. An event is parsed before its list is touched; then the
 * entry it replaces and those of dead hosts are erased and the new one is appended, so the list
 * runs in order of the latest announcements. The lookups only skip dead hosts.
 */
#include "app/window/editor/data_transfers.hpp"

#include <algorithm>

#include "app/hosts/command_host.hpp"

namespace app::window {

base::Result<void> apply_transfer_providers(std::vector<HostTransferProviders>& providers,
    const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event)
{
    auto docs = event.find("docs");
    if (docs == event.end())
        return base::fail("Transfer providers lack \"docs\"");
    auto read = TRY(hosts::read_host_record<std::vector<hosts::TransferRegistration>>(*docs));
    std::erase_if(providers, [&](const HostTransferProviders& entry) {
        auto live = entry.host.lock();
        return !live || live == host;
    });
    providers.push_back({ host, std::move(read) });
    return {};
}

std::vector<std::shared_ptr<hosts::HostSink>> transfer_hosts_for(
    const std::vector<HostTransferProviders>& providers, std::string_view uri, std::string_view mode)
{
    std::vector<std::shared_ptr<hosts::HostSink>> out;
    for (const auto& entry : providers) {
        auto live = entry.host.lock();
        if (!live)
            continue;
        bool listed = std::any_of(entry.docs.begin(), entry.docs.end(), [&](const hosts::TransferRegistration& doc) {
            return doc.uri == uri && std::find(doc.modes.begin(), doc.modes.end(), mode) != doc.modes.end();
        });
        if (listed && std::find(out.begin(), out.end(), live) == out.end())
            out.push_back(std::move(live));
    }
    return out;
}

base::Result<void> apply_comment_rule(
    std::vector<HostCommentRule>& rules, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event)
{
    auto rule = TRY(hosts::read_host_record<hosts::CommentRule>(event));
    std::erase_if(rules, [&](const HostCommentRule& entry) {
        auto live = entry.host.lock();
        // Handles count within one host only: two hosts may both use handle 3 and each keeps its
        // rule.
        return !live || (live == host && entry.rule.handle == rule.handle);
    });
    // A rule without comments, or with null, works as a removal: the old entry is already erased
    // and nothing takes its place.
    if (rule.comments && !rule.comments->is_null())
        rules.push_back({ host, std::move(rule) });
    return {};
}

std::optional<base::json::Value> host_comment_tokens(
    const std::vector<HostCommentRule>& rules, std::string_view language)
{
    std::optional<base::json::Value> out;
    // The scan does not stop at a match, because a later entry overrides an earlier one.
    for (const auto& entry : rules)
        if (entry.rule.language == language && !entry.host.expired() && entry.rule.comments
            && entry.rule.comments->is_object())
            out = *entry.rule.comments;
    return out;
}

} // namespace app::window
