// The hosts as the timeline and review-thread bridges of `app/git` reach them: one event sink
// per live host, posting to the host while it lives. A host that has gone loses its sink at
// the next prune, so the bridges' weak handles to it expire and it drops out of their views.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "app/git/host_bridges.hpp"
#include "app/hosts/command_host.hpp"

namespace app::window {

class HostBridgeSink : public git::WindowEventSink {
public:
    explicit HostBridgeSink(std::weak_ptr<hosts::HostSink> host) : m_host(std::move(host)) { }
    void send(const base::json::Value& message) override
    {
        if (auto host = m_host.lock())
            host->post(message);
    }

private:
    std::weak_ptr<hosts::HostSink> m_host;
};

struct HostBridgeSinks {
    std::vector<std::pair<std::weak_ptr<hosts::HostSink>, std::shared_ptr<HostBridgeSink>>> entries;

    std::shared_ptr<git::WindowEventSink> of(const std::shared_ptr<hosts::HostSink>& host)
    {
        for (const auto& [weak, sink] : entries)
            if (!weak.owner_before(host) && !host.owner_before(weak))
                return sink;
        entries.emplace_back(host, std::make_shared<HostBridgeSink>(host));
        return entries.back().second;
    }
    void prune()
    {
        std::erase_if(entries, [](const auto& entry) { return entry.first.expired(); });
    }
};

} // namespace app::window
