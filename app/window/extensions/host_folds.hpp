// Folding ranges extension hosts computed for open editors ("folds"): the latest list of each
// host for each editor, computed for the editor's current revision, pairs outside the text
// dropped; the editor folds the union of its hosts' ranges beside its own.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class HostSink;
}

namespace app::window {

class Ostrel;

struct HostFolds {
    std::weak_ptr<hosts::HostSink> host;
    std::uint64_t editor { 0 };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges; // [start line, end line]
};

// A malformed event, one for a document no editor has open, or one computed for another
// revision is dropped.
void apply_host_folds(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const base::json::Value& event,
                      gui::Context<Ostrel>& cx);

} // namespace app::window
