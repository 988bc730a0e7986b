// The window's output channels: what extension hosts write into named channels, kept per
// (host, handle) with its text capped at 4 MiB, and the one channel the output panel shows.
// The hosts send `output` window events; `read_output_event` reads one, `apply` keeps the
// list. No UI here: the window draws the shown channel and moves the focus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace app::hosts {

inline constexpr std::size_t output_text_limit = 4'194'304;

namespace output {
struct Create {
    std::string name;
    std::string owner;
};
struct Append {
    std::string text;
};
struct Replace {
    std::string text;
};
struct Show {
    bool preserve_focus { false };
};
struct Hide { };
struct Dispose { };
} // namespace output

using OutputAction = std::variant<output::Create, output::Append, output::Replace, output::Show, output::Hide, output::Dispose>;

struct OutputEvent {
    std::uint64_t handle { 0 };
    OutputAction action;
};

// An `output` event's fields (handle, action and the action's own); a missing or mistyped
// field or an unknown action fails the whole event.
base::Result<OutputEvent> read_output_event(const base::json::Value& event);

struct OutputChannel {
    std::string name;
    std::string owner;
    std::string text;
    std::uint64_t host { 0 };
    std::uint64_t handle { 0 };
    bool changed { false };
};

// What the window has to do after an event.
struct OutputOutcome {
    bool redraw { false };
    bool take_focus { false };    // a "show" without preserveFocus
    bool shown_closed { false };  // the shown channel went: the focus may go back to the pane
};

class OutputChannels {
public:
    OutputOutcome apply(std::uint64_t host, const OutputEvent& event);
    // The hosts that exited lose their channels; true when the shown one was among them.
    bool remove_host(std::uint64_t host);
    // Shows the channel at `index` of the list (its button in the panel).
    void show_index(std::size_t index);
    // The panel closes; true when a channel was shown.
    bool hide();

    const std::vector<OutputChannel>& channels() const { return m_channels; }
    // The shown channel's position in the list; none while the panel is hidden.
    std::optional<std::size_t> shown_index() const;
    const OutputChannel* shown() const;

private:
    OutputChannel* find(std::uint64_t host, std::uint64_t handle);
    std::vector<OutputChannel> m_channels;
    struct Key {
        std::uint64_t host;
        std::uint64_t handle;
    };
    std::optional<Key> m_shown;
};

// Keeps the last `limit` bytes of `text`, the cut moved forward onto a character boundary.
void keep_tail(std::string& text, std::size_t limit = output_text_limit);

} // namespace app::hosts
