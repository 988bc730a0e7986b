// The code-action light bulb of the active editor: once its selection has rested for 250 ms,
// the frame asks its language servers for the actions of the selected range, once per
// selection; the editor shows the bulb beside the caret's row while an answer for exactly that
// range holds actions (a click or Ctrl+. opens the list, Enter performs the chosen one).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "gui/context.hpp"
#include "gui/executor.hpp"
#include "gui/time.hpp"
#include "text/units.hpp"

namespace app::language {
class SyncedDocument;
}

namespace app::window {

class Ostrel;

// What one server document of the editor was asked about: an answer belongs to it only while
// all of this holds. Diagnostics count: a quick fix is asked with the diagnostics it fixes.
struct QuickActionTarget {
    const language::SyncedDocument* document { nullptr };
    std::uint64_t generation { 0 };
    std::int32_t version { 0 };
    std::uint64_t diagnostics { 0 };
    ::text::ByteCount start;
    ::text::ByteCount end;
    bool operator==(const QuickActionTarget&) const = default;
};

struct QuickActions {
    static constexpr auto settle = std::chrono::milliseconds(250);

    std::optional<std::uint64_t> editor;
    std::vector<QuickActionTarget> snapshot;
    gui::Instant changed_at {};
    bool requested { false };
    bool has_actions { false };
    // Dropping it drops the answers of a selection that moved on.
    std::optional<gui::Task<void>> task;
    // Requests sent (for tests).
    std::uint64_t requests { 0 };
};

// Frame duty, for the active editor while it is editable, the panels show, no dialog is open
// and it holds the keyboard focus; otherwise everything is forgotten. True when the bulb
// appeared or went.
bool update_quick_actions(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);

} // namespace app::window
