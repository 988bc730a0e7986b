// A host as the window's records see it: a sink that keeps every window event posted to it.
#pragma once

#include <memory>
#include <vector>

#include "app/hosts/command_host.hpp"
#include "app/hosts/command_routes.hpp"

namespace app::hosts::testing {

struct RecordingHost {
    std::vector<base::json::Value> received;
    std::shared_ptr<HostSink> sink = std::make_shared<HostSink>([this](base::json::Value event) { received.push_back(std::move(event)); });
    CommandRoutes::Handle handle() const { return sink; }
    base::json::Value last() const { return received.empty() ? base::json::Value() : received.back(); }
};

} // namespace app::hosts::testing
