/*
 * Two halves meet in BlockingState: the choosing functions are plain logic over it and touch no
 * window, while the render functions build the element for the dialog that was chosen. Each render
 * function prepares a title, a body and an optional footer and passes them to dialog_frame, which
 * adds the header, the scrolling area and the backdrop. Nothing is kept between calls, so a dialog
 * disappears when the caller's state no longer asks for it.
 */
#include "app/chrome/operation_progress.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/progress.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::chrome {

namespace {

using gui::px;
using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;

struct Palette {
    gui::Hsla border;
    gui::Hsla background;
    gui::Hsla text;
    gui::Hsla muted;
};

// The initialisers follow the field order of Palette. All four share one type, so a swapped pair
// would still compile and show up only as wrong colours.
Palette palette(gui::App& app)
{
    const Theme& theme = Theme::global(app);
    return { theme.color(ColorSlot::Border), theme.color(ColorSlot::PopoverBackground),
             theme.color(ColorSlot::PopoverForeground), theme.color(ColorSlot::MutedForeground) };
}

// The parts that differ between the dialogs. Without a footer the bottom row is left out together
// with its border line.
struct Frame {
    std::string title;
    gui::AnyElement body;
    std::optional<gui::AnyElement> footer;
};

// Consumes the frame and the action. The backdrop covers the parent and occludes what lies beneath
// it even when backdrop_click is empty; an empty action just makes a click there do nothing.
gui::AnyElement dialog_frame(Frame frame, DialogAction backdrop_click, gui::Window& window, gui::App& app)
{
    Palette colors = palette(app);
    auto header = gui::h_flex()
                      .flex_shrink_0()
                      .items_center()
                      .padding_x(px(20))
                      .border_bottom()
                      .border_color(colors.border)
                      .child(gui::div()
                                 .flex_1()
                                 .padding_y(px(9))
                                 .text_size(px(16))
                                 .font_weight(gui::FontWeight::semibold())
                                 .child(std::string_view(frame.title)));
    // The width is 480 px until 90 percent of the parent is less: in a parent 400 px wide the
    // dialog gets 360. The height limit makes a long body scroll, while header and footer keep
    // their size through flex_shrink_0.
    auto dialog = gui::v_flex()
                      .id("blocking-dialog")
                      .key_context("Modal")
                      .aria_label(frame.title)
                      .w(px(480))
                      .max_w(gui::percent(90))
                      .max_h(gui::percent(86))
                      .rounded(px(7))
                      .border()
                      .border_color(colors.border)
                      .bg(colors.background)
                      .text_color(colors.text)
                      .shadow({ gui::BoxShadow { gui::hsla(0, 0, 0, 0.35f), { px(0), px(8) }, px(24), px(0) } })
                      // A press inside the dialog is its own, never the backdrop's.
                      .occlude()
                      .child(std::move(header))
                      .child(gui::div()
                                 .id("blocking-body")
                                 .overflow_y_scroll()
                                 .w_full()
                                 .padding(px(20))
                                 .child(std::move(frame.body)));
    // Added after the scrolling body and not inside it, so the buttons stay in view however long
    // the body is.
    if (frame.footer)
        dialog.child(gui::h_flex()
                         .flex_shrink_0()
                         .justify_end()
                         .border_top()
                         .border_color(colors.border)
                         .padding_x(px(20))
                         .padding_y(px(12))
                         .child(std::move(*frame.footer)));
    auto backdrop = gui::div()
                        .id("modal-backdrop")
                        .absolute()
                        .inset(px(0))
                        .occlude()
                        .flex()
                        .items_center()
                        .justify_center()
                        .bg(gui::hsla(0, 0, 0, 112.0f / 255.0f))
                        .child(std::move(dialog));
    (void)window;
    // The test must come before the action is moved into the click listener. Calling an empty
    // std::function throws std::bad_function_call, so no listener is attached in that case.
    if (!backdrop_click)
        return gui::AnyElement(std::move(backdrop));
    return gui::AnyElement(std::move(backdrop).on_click(
        [click = std::move(backdrop_click)](const gui::MouseUpEvent&, gui::Window& w, gui::App& a) { click(w, a); }));
}

} // namespace

// A notice counts even while a modal is open, but an operation or a save has to wait until the
// modal closes. Saving is tested for presence, so a file with an empty display name still counts.
bool has_pending_prompt(const BlockingState& state)
{
    return state.notice_queued || (!state.modal_open && (state.operation_running || state.saving));
}

bool has_overlay(const BlockingState& state) { return state.modal_open || has_pending_prompt(state); }

BlockingDialog choose_blocking_dialog(const BlockingState& state)
{
    // With a modal open and a save running but no notice, this is false and the result below is
    // PanelMenu. Once the modal closes, the same save gives Save.
    if (has_pending_prompt(state)) {
        if (state.notice_queued)
            return BlockingDialog::Error;
        if (!state.operation_running && state.saving)
            return BlockingDialog::Save;
        if (state.operation_running)
            return BlockingDialog::Operation;
        return BlockingDialog::None;
    }
    return state.modal_open ? BlockingDialog::PanelMenu : BlockingDialog::None;
}

// The finite test has to come first, because std::clamp would let NaN through. Infinity also gives
// 0, not 100; finite values outside the range are clamped, so 1.2 gives 100 and -0.1 gives 0.
float progress_percent(bool determinate, double fraction)
{
    if (!determinate || !std::isfinite(fraction))
        return 0;
    return float(std::clamp(fraction * 100.0, 0.0, 100.0));
}

// Uses the same clamping as the bar, so the two cannot disagree by more than the rounding. A
// fraction of 0.996 already reads "100%".
std::string percent_text(double fraction) { return fmt::format("{:.0f}%", progress_percent(true, fraction)); }

// Dismissal by the button and by the backdrop are separate actions, so "OK" keeps working when the
// caller passes an empty backdrop_click.
gui::AnyElement render_error_dialog(const ErrorDialog& dialog, DialogAction backdrop_click, gui::Window& window,
                                    gui::App& app)
{
    auto ok = ui_components::Button("dismiss-error").primary().label("OK").on_click(dialog.dismiss).render(window, app);
    return dialog_frame({ dialog.title, gui::AnyElement(gui::div().child(std::string_view(dialog.message))), std::move(ok) },
                        std::move(backdrop_click), window, app);
}

// Has neither footer nor backdrop action, so the user cannot close it; it stays up for as long as
// the caller renders it.
gui::AnyElement render_save_dialog(const SaveDialog& dialog, gui::Window& window, gui::App& app)
{
    Palette colors = palette(app);
    auto body = gui::v_flex()
                    .gap(px(10))
                    .w_full()
                    .child(ui_components::Progress("file-save-progress").loading().label("Saving File").w_full().render(window, app))
                    .child(gui::div().text_color(colors.muted).child(std::string_view(dialog.name)));
    return dialog_frame({ "Saving File", gui::AnyElement(std::move(body)), std::nullopt }, {}, window, app);
}

// The operation pointer is dereferenced at once, so it must be set; its null default is no valid
// input here.
gui::AnyElement render_operation_dialog(const OperationDialog& dialog, gui::Window& window, gui::App& app)
{
    const operations::RunningOperation& op = *dialog.operation;
    Palette colors = palette(app);
    // Used as the bar's label and again as the dialog's title. It is moved in the return
    // statement, after the last other use.
    std::string title = core::operation_kind_title(op.kind);
    auto bar = ui_components::Progress("file-operation-progress")
                   .label(title)
                   .value(progress_percent(op.determinate, op.fraction))
                   .loading(!op.determinate)
                   .w_full();
    // A flex item does not normally shrink below its text. The zero minimum width lets a long
    // detail be truncated and leaves room for the percentage.
    auto row = gui::h_flex().gap(px(8)).child(
        gui::div().id("operation-item").flex_1().min_w(px(0)).truncate().text_color(colors.muted).child(
            std::string_view(op.detail)));
    // Left out while indeterminate, when progress_percent has no fraction to go by and a figure
    // would mislead.
    if (op.determinate)
        row.child(gui::div().id("operation-percent").flex_shrink_0().child(percent_text(op.fraction)));
    auto body = gui::v_flex().w_full().gap(px(10)).child(std::move(bar).render(window, app)).child(std::move(row));
    // Once the cancel flag is set, text replaces the button, so a second press is impossible while
    // the operation winds down.
    gui::AnyElement footer = op.cancel.is_set()
        ? gui::AnyElement(gui::div().id("operation-cancelling").text_color(colors.muted).child("Cancelling…"))
        : ui_components::Button("cancel-operation").label("Cancel").on_click(dialog.cancel).render(window, app);
    // While an operation runs a click on the backdrop does nothing.
    return dialog_frame({ std::move(title), gui::AnyElement(std::move(body)), std::move(footer) }, {}, window, app);
}

} // namespace app::chrome
