// The purge of the rich text view's inline layout cache: ui_base::init purges once and keeps
// a task that purges again whenever a message arrives on the purge channel (the rich text
// view sends one when layouts that own cache entries go away). The cache itself belongs to
// the rich text view, which installs its purge routine with `set_purge_routine`.
#pragma once

#include <functional>
#include <optional>

#include "base/channel.hpp"
#include "gui/executor.hpp"

namespace gui {
class App;
}

namespace ui_base::inline_layout {

struct InlineLayoutCachePurge {
    base::Sender<int> sender;
    gui::ForegroundExecutor executor;
    std::shared_ptr<gui::Task<void>> task;
};

// The rich text view's routine; none until it installs one.
void set_purge_routine(std::function<void()> routine);
void purge();

// Only when the purge global is absent.
void start_purge(gui::App& app);

} // namespace ui_base::inline_layout
