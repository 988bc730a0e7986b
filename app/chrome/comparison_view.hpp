// The view of a Comparison tab (a Git comparison: working-tree changes, staged changes or
// the history between two revisions): its header controls, the change counter and the
// body states, and the comparison's navigation state (the current change, which wraps,
// and the back stack of earlier revision pairs). The diff, its rows and the actions behind
// the buttons are the Git subsystem's.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/element.hpp"

namespace gui {
class App;
class Window;
} // namespace gui

namespace app::chrome {

enum class ComparisonMode : std::uint8_t { WorkingTree, Staged, History };

struct RevisionPair {
    std::string from;
    std::string to;
    bool operator==(const RevisionPair&) const = default;
};

struct ComparisonState {
    ComparisonMode mode { ComparisonMode::WorkingTree };
    RevisionPair pair; // history mode
    std::vector<RevisionPair> back;
    enum class Load : std::uint8_t { Loading, Failed, Loaded };
    Load load { Load::Loading };
    std::string error;
    std::size_t changes { 0 };
    std::size_t current { 0 };
    std::optional<std::string> parent_of_to; // known once loaded

    // A history comparison of `next` ("Compare" with the trimmed inputs, or "Parent
    // commit"): the current pair goes on the back stack when the tab showed a history
    // comparison and `next` keeps one of its revisions. Resets to the first change, loading.
    void compare(RevisionPair next);
    // "Back": the last pair, compared without pushing; false when there is none.
    bool go_back();
    // "Refresh".
    void reload();
    void loaded(std::size_t change_count, std::optional<std::string> parent);
    void failed(std::string text);
    // "Next" and "Previous" wrap around; nothing while not loaded or without changes.
    void next_change();
    void previous_change();
};

struct ComparisonHandlers {
    std::function<void(gui::Window&, gui::App&)> compare, reload, back, parent, previous, next;
    // The rows of the change list (drawn by the Git subsystem), the current one given.
    std::function<std::vector<gui::AnyElement>(std::size_t first, std::size_t last, gui::Window&, gui::App&)> rows;
};

// `from_input` and `to_input` are the tab's two revision inputs (history mode only).
gui::AnyElement render_comparison_view(const ComparisonState& state, std::optional<gui::AnyElement> from_input,
                                       std::optional<gui::AnyElement> to_input, const ComparisonHandlers& handlers,
                                       gui::Window& window, gui::App& app);

} // namespace app::chrome
