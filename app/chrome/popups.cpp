/*
 * Builds the window's small floating surfaces: the hover popup with diagnostics and text sections,
 * and the keystroke shown during a presentation. Both are deferred elements with a priority, which
 * places the keystroke (101) above the hover (100). The plain helpers for line splitting, labels
 * and size limits need no window; the hover code draws on them. No state is kept here, except that
 * the hover popup reports its painted bounds through a cell supplied by the caller.
 */
#include "app/chrome/popups.hpp"

#include <algorithm>

#include "gui/elements/anchored.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-components/input/editor_popovers.hpp"
#include "ui-components/popover.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::chrome {

using gui::px;
using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;

// Empty lines inside the text are kept, but a final newline adds no extra one: "a\r\n\nb\n" gives
// "a", "" and "b". An empty message gives no lines at all.
std::vector<std::string> text_line_blocks(std::string_view message)
{
    std::vector<std::string> lines;
    while (!message.empty()) {
        auto end = message.find('\n');
        // When no newline is left, end is npos and substr takes the whole rest.
        std::string_view line = message.substr(0, end);
        // A carriage return is dropped only as part of a line ending; one at the very end of the
        // text, with no newline after it, stays.
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos)
            break;
        message.remove_prefix(end + 1);
    }
    return lines;
}

// The views point at string literals, so they stay valid without an owner. A value outside the
// enumeration reads as "Error".
std::string_view severity_label(DiagnosticSeverity severity)
{
    switch (severity) {
    case DiagnosticSeverity::Hint:
        return "Hint";
    case DiagnosticSeverity::Error:
        return "Error";
    case DiagnosticSeverity::Warning:
        return "Warning";
    case DiagnosticSeverity::Information:
        return "Information";
    }
    return "Error";
}

gui::Size<gui::Pixels> hover_size_limits(gui::Size<gui::Pixels> window)
{
    // The 16 px are the 8 px margin of snap_to_window on both sides. A 1000 by 300 window gives
    // limits of 500 by 284: the width is capped, and the height follows the window.
    return { px(std::min(window.width.value - 16, 500.0f)), px(std::min(window.height.value - 16, 320.0f)) };
}

gui::AnyElement render_hover_diagnostic(const HoverDiagnostic& diagnostic, std::size_t index, gui::App& app)
{
    const Theme& theme = Theme::global(app);
    // Chained by severity, with the muted colour left for hints.
    ColorSlot slot = diagnostic.severity == DiagnosticSeverity::Error     ? ColorSlot::DangerBackground
        : diagnostic.severity == DiagnosticSeverity::Warning               ? ColorSlot::ButtonWarningBackground
        : diagnostic.severity == DiagnosticSeverity::Information           ? ColorSlot::InfoBackground
                                                                            : ColorSlot::MutedForeground;
    gui::Div row = gui::div()
                       .id(gui::ElementId("hover-diagnostic", static_cast<std::int64_t>(index)))
                       .flex_col()
                       .whitespace_normal()
                       .text_color(theme.color(slot));
    // Each line becomes a block of its own, so breaks in the message survive while long lines
    // still wrap. The strings belong to this loop's temporary list and can be moved out.
    for (std::string& line : text_line_blocks(diagnostic.message))
        row.child(gui::AnyElement(gui::div().child(std::move(line))));
    // On screen the severity shows only as colour, so the accessible name puts it into words:
    // "Warning", a dash and the message.
    std::string label = std::string(severity_label(diagnostic.severity)) + " \u2014 " + diagnostic.message;
    return gui::AnyElement(gui::interactive(gui::AnyElement(std::move(row)))
                               .accessible(gui::AccessibleRole::Label,
                                           [label](gui::AccessibilityNode& node) { node.name = label; }));
}

gui::AnyElement render_hover_popup(const HoverContent& hover, gui::Window& window, gui::App& app)
{
    const Theme& theme = Theme::global(app);
    gui::Size<gui::Pixels> limits = hover_size_limits(window.viewport_size());
    gui::Div frame = gui::div().id("lsp-hover").occlude().flex_col().gap(gui::rems(0.5f)).text_size(gui::rems(0.75f));
    // Applied before the limits, border and padding, so that the settings below come last and
    // prevail over the shared popover style.
    ui_components::popover_style(frame.style(), theme);
    frame.max_w(limits.width).max_h(limits.height).overflow_y_scroll();
    if (hover.framed)
        frame.border(px(1)).border_color(theme.color(ColorSlot::Border)).padding_x(px(5)).padding_y(px(2));
    else
        frame.padding(gui::rems(0.5f));
    if (!hover.diagnostics.empty()) {
        // Like the sections below, the list must not shrink; otherwise a tall popup would squeeze
        // its parts instead of scrolling them.
        gui::Div list = gui::div().flex_col().gap(gui::rems(0.25f)).flex_shrink_0();
        for (std::size_t i = 0; i < hover.diagnostics.size(); ++i)
            list.child(render_hover_diagnostic(hover.diagnostics[i], i, app));
        frame.child(gui::AnyElement(std::move(list)));
    }
    for (std::size_t i = 0; i < hover.sections.size(); ++i) {
        gui::Div section = gui::div().flex_shrink_0().whitespace_normal();
        // The index sets the markdown sections apart, since popover_text is given the same name
        // for each of them.
        if (hover.sections[i].markdown)
            section.id(gui::ElementId("lsp-hover-markdown", static_cast<std::int64_t>(i)));
        // A line separates a section from the one before it. The first section gets none, even
        // when diagnostics stand above it.
        if (i > 0)
            section.border_top(px(1)).border_color(theme.color(ColorSlot::Border));
        if (hover.sections[i].markdown)
            section.child(ui_components::input::popover_text("markdown", hover.sections[i].text));
        else
            section.child(hover.sections[i].text);
        frame.child(gui::AnyElement(std::move(section)));
    }
    // Optional for the caller. An invisible canvas stretched over the frame writes the frame's
    // bounds into the cell whenever it is laid out; relative() makes the frame its reference box.
    // The cell is captured by value, as the callback runs after this function has returned.
    if (hover.painted) {
        frame.relative();
        frame.child(gui::AnyElement(gui::canvas([cell = hover.painted](gui::Bounds<gui::Pixels> bounds, gui::Window&, gui::App&) {
            *cell = bounds;
            // A placeholder: the canvas hands this result to its paint callback as int&, and that
            // callback draws nothing.
            return 0;
        }, [](gui::Bounds<gui::Pixels>, int&, gui::Window&, gui::App&) {}).absolute().top(px(0)).left(px(0)).size_full()));
    }
    // The popup sits 8 px right of and below the anchor, and snapping keeps it 8 px from the
    // window's edges.
    return gui::AnyElement(gui::deferred(gui::AnyElement(gui::anchored()
                                                             .position(hover.anchor)
                                                             .offset({ px(8), px(8) })
                                                             .snap_to_window(px(8))
                                                             .child(gui::AnyElement(std::move(frame)))))
                               .priority(100));
}

gui::AnyElement render_keystroke_overlay(const std::string& keystroke, gui::App& app)
{
    const Theme& theme = Theme::global(app);
    std::string label = "Keystroke " + keystroke;
    gui::Div inner = gui::div()
                         .id("presentation-keystroke")
                         .min_w(px(56))
                         .padding_x(px(18))
                         .padding_y(px(7))
                         .rounded(px(8))
                         .border(px(1))
                         .border_color(theme.color(ColorSlot::PrimaryBackground))
                         .bg(theme.color(ColorSlot::Background))
                         .shadow({ gui::BoxShadow { .color = gui::black().with_alpha(0.2f),
                                                    .offset = { px(0), px(4) },
                                                    .blur_radius = px(12),
                                                    .spread_radius = px(0) } })
                         .whitespace_nowrap()
                         .text_color(theme.color(ColorSlot::Foreground))
                         .text_size(px(22))
                         .font_weight(gui::FontWeight::semibold())
                         .flex_row()
                         .justify_center()
                         .child(keystroke);
    // The wrapper gives assistive technology the word "Keystroke" before the keys, which the
    // visible chip leaves out.
    gui::AnyElement described = gui::AnyElement(gui::interactive(gui::AnyElement(std::move(inner)))
                                                    .accessible(gui::AccessibleRole::Label,
                                                                [label](gui::AccessibilityNode& node) { node.name = label; }));
    // Pinned to both sides, the outer row spans the full width and centres the chip, whose own
    // width depends on the keystroke.
    return gui::AnyElement(gui::deferred(gui::AnyElement(gui::div()
                                                             .absolute()
                                                             .left(px(0))
                                                             .right(px(0))
                                                             .bottom(px(72))
                                                             .flex_row()
                                                             .justify_center()
                                                             .child(std::move(described))))
                               .priority(101));
}

std::string presentation_tooltip(std::size_t presentation)
{
    static constexpr const char* names[] = { "Brief", "Large icons", "Details", "Columns" };
    // An index past the table falls back to its last name, so 2 gives "Details view" while 3 and 7
    // both give "Columns view". The limit of 3 has to change along with the table.
    return std::string(names[std::min<std::size_t>(presentation, 3)]) + " view";
}

} // namespace app::chrome
