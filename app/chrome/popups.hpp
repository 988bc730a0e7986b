// The floating layers of the window root that belong to no pane: the language hover popup
// with its diagnostic rows and sections, and the keystroke overlay. The editor and the
// language client own what the hover says; this module frames it, sizes it and places it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.hpp"
#include "gui/forward.hpp"
#include "gui/geometry.hpp"

namespace app::chrome {

// A message's lines: a line feed ends a line, a carriage return before it is dropped,
// a final line feed starts no empty line, an empty message has none.
std::vector<std::string> text_line_blocks(std::string_view message);

enum class DiagnosticSeverity : std::uint8_t { Hint = 0, Error = 1, Warning = 2, Information = 3 };
std::string_view severity_label(DiagnosticSeverity severity);

struct HoverDiagnostic {
    std::string message;
    DiagnosticSeverity severity { DiagnosticSeverity::Error };
};
struct HoverSection {
    std::string text;
    bool markdown { false };
};
struct HoverContent {
    std::vector<HoverDiagnostic> diagnostics;
    std::vector<HoverSection> sections;
    bool framed { false };
    gui::Point<gui::Pixels> anchor {};
    // Where the popup was painted, written on every paint (the pointer tests read it).
    std::shared_ptr<std::optional<gui::Bounds<gui::Pixels>>> painted {};
};

// min(window − 16, 500) by min(window − 16, 320).
gui::Size<gui::Pixels> hover_size_limits(gui::Size<gui::Pixels> window);

gui::AnyElement render_hover_diagnostic(const HoverDiagnostic& diagnostic, std::size_t index, gui::App& app);
// The hover popup as a deferred layer (priority 100) anchored near the hover's position.
gui::AnyElement render_hover_popup(const HoverContent& hover, gui::Window& window, gui::App& app);

// The last keystroke, shown 72 px above the bottom as the topmost layer (priority 101).
gui::AnyElement render_keystroke_overlay(const std::string& keystroke, gui::App& app);

// "Brief view", "Large icons view", ...
std::string presentation_tooltip(std::size_t presentation);

} // namespace app::chrome
