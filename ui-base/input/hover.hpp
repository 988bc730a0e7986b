// Hover information in the code editor: the provider the language client installs (a fake in
// tests), the record it answers with, the text a popover shows for it, and the editor's
// shown hover. A hover waits before asking only while none is shown, so moving from word to
// word with a hover open updates it at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "gui/executor.hpp"
#include "text/rope.hpp"
#include "text/units.hpp"

namespace gui {
class App;
}

namespace ui_base::input::hover {

// One piece of hover content: markup, a plain string, or a code string with its language.
struct MarkedString {
    std::string value;
    std::optional<std::string> language {};
    bool operator==(const MarkedString&) const = default;
};

struct Hover {
    std::vector<MarkedString> contents;
    std::optional<::text::ByteRange> range {};
    bool operator==(const Hover&) const = default;
};

// The pieces' texts joined by a blank line; the languages are dropped.
std::string hover_text(const Hover& hover);

using HoverAnswer = base::Result<std::optional<Hover>>;

class HoverProvider {
public:
    virtual ~HoverProvider() = default;
    virtual gui::Task<HoverAnswer> hover(const ::text::Rope& text, ::text::ByteCount offset, gui::App& app) = 0;
};

// How long the pointer rests on a word before it is asked about: only when no hover is shown.
inline constexpr std::chrono::milliseconds hover_wait { 160 };
inline std::chrono::milliseconds request_delay(bool hover_shown) { return hover_shown ? std::chrono::milliseconds(0) : hover_wait; }

// A problem under the hovered text, as the hover lists it after what the language says.
struct HoverProblem {
    std::uint8_t severity { 0 }; // 1 error, 2 warning, 3 information, 4 hint
    std::string message;
    bool operator==(const HoverProblem&) const = default;
};

// The label a problem's severity goes by in the hover.
std::string_view severity_label(std::uint8_t severity);

// The hover the editor shows: its text, the byte range it describes, the problems there
// (errors first), and a marker counted up for every new result (the popover is rebuilt when
// it changes).
struct ShownHover {
    std::string text;
    ::text::ByteRange range;
    std::uint64_t marker { 0 };
    std::vector<HoverProblem> problems {};
};

} // namespace ui_base::input::hover
