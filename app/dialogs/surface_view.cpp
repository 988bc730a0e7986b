/*
 * Draws the open modal surface as a tree of elements and applies the simpler answers that come
 * back from it. render_modal_surface chooses between the panel menu and a framed dialog; for a
 * dialog, dialog_body switches on the modal's kind, a body builder fills the content and footer
 * lists, and dialog_frame wraps them in header, scroll area and backdrop. The builders only read
 * the surface, and their handlers send a SurfaceAction through the caller's callback.
 * apply_surface_action carries out the actions that need nothing but the surface and returns false
 * for those the caller must finish. The elements are a snapshot, so a changed field shows only
 * once the surface is drawn again.
 */
#include "app/dialogs/surface_view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/dialogs/quick_input.hpp"
#include "app/panels/display.hpp"
#include "app/prompts/path_input.hpp"
#include "gui/app.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/keystroke.hpp"
#include "gui/window.hpp"
#include "ui-components/codicons.hpp"
#include "ui-components/mnemonic/mnemonic_label.hpp"
#include "ui-components/theme/theme.hpp"
#include "ui-components/tooltip/tooltip.hpp"

namespace app::dialogs {

using gui::AnyElement;
using gui::px;
using prompts::PromptKind;
using ui_components::theme::ColorSlot;
using ui_components::theme::Theme;

// Background for the row that is selected or highlighted inside a popover. Every list in the
// dialogs and the panel menu takes it through Ui::highlight, so a change here reaches all of them.
gui::Hsla popover_highlight(const Theme& theme)
{
    gui::Hsla selection = theme.color(ColorSlot::SelectionBackground);
    gui::Hsla surface = theme.color(ColorSlot::PopoverBackground);
    // A theme may give the selection the same colour as the popover itself. The selected row would
    // then look like its neighbours, so that case goes on to mix a colour of its own.
    if (selection != surface)
        return selection;
    // The popover's text colour at 0.12 alpha is laid over its background. Text contrasts with the
    // background in light and dark themes alike, so the tint stands out in both without a colour
    // chosen per theme.
    gui::Hsla lift = theme.color(ColorSlot::PopoverForeground);
    lift.a = 0.12f;
    return gui::blend(surface, lift);
}

namespace {

// What the builders share during one render. It holds references to the theme and the callback, so
// it must not outlive the call that made it; event handlers copy `act` instead of keeping a Ui.
struct Ui {
    const Theme& theme;
    const SurfaceActions& act;
    ui_components::MnemonicRegistry* mnemonics { nullptr };
    // Window and app are null when the Ui is made from the theme and callback alone, as
    // render_file_icon_theme_row does. Code that needs them has to test both first, as
    // close_button does.
    gui::Window* window { nullptr };
    gui::App* app { nullptr };
    gui::Hsla color(ColorSlot slot) const { return theme.color(slot); }
    gui::Hsla highlight() const { return popover_highlight(theme); }
};

AnyElement label_text(std::string_view text) { return AnyElement(gui::div().truncate().child(text)); }

AnyElement muted(const Ui& ui, std::string_view text, float size = 12)
{
    return AnyElement(gui::div().text_size(px(size)).text_color(ui.color(ColorSlot::MutedForeground)).child(text));
}

// A button whose label is also a mnemonic: the click handler and the mnemonic handler send the
// same action, so mouse and keyboard cannot drift apart. `accent` marks the main choice by its
// fill, `focused` the keyboard's choice by its border; the two are independent.
AnyElement button(const Ui& ui, gui::ElementId id, std::string label, bool accent, bool focused, SurfaceAction action)
{
    // The handlers run long after this function and its Ui are gone. They therefore capture copies
    // of the callback and the action; capturing `ui` by reference would leave them dangling.
    auto act = ui.act;
    auto b = gui::div()
                 .id(std::move(id))
                 .role(gui::AccessibleRole::Button)
                 .aria_label(label)
                 .padding_x(px(12))
                 .padding_y(px(5))
                 .rounded(px(4))
                 .border(px(1))
                 .border_color(focused ? ui.color(ColorSlot::Ring) : ui.color(ColorSlot::Border))
                 .bg(accent ? ui.color(ColorSlot::PrimaryBackground) : ui.color(ColorSlot::SecondaryBackground))
                 .text_color(accent ? ui.color(ColorSlot::PrimaryForeground) : ui.color(ColorSlot::Foreground))
                 .cursor_pointer()
                 .child(ui_components::mnemonic_label(ui.mnemonics, label, [act, action](gui::Window&, gui::App&) { act(action); }))
                 .on_click([act, action](const gui::MouseUpEvent&, gui::Window&, gui::App&) { act(action); });
    // Replaces the 1 px border set in the chain above. Together with the Ring colour this makes
    // the focused button stand out even where the theme's Ring and Border colours are close.
    if (focused)
        b.border(px(2));
    // An accented button keeps its own colour at 0.86 opacity under the pointer, while a plain one
    // switches to the theme's hover slot for secondary buttons.
    gui::StyleRefinement hover;
    hover.background = gui::Fill(accent ? ui.color(ColorSlot::PrimaryBackground).opacity(0.86f)
                                        : ui.color(ColorSlot::SecondaryHoverBackground));
    return AnyElement(std::move(b).hover(std::move(hover)));
}

// The close button of the modal surface: the "close" glyph in a 42 px wide box that keeps
// to the frame's top-right corner.
AnyElement close_button(const Ui& ui)
{
    auto act = ui.act;
    gui::Div box = gui::h_flex();
    box.id("close-modal")
        .w(px(42))
        .min_h(px(38))
        .flex_shrink_0()
        .items_center()
        .justify_center()
        .rounded_top_right(px(6))
        .cursor_pointer()
        .text_color(ui.color(ColorSlot::Foreground))
        .hover(gui::div().bg(ui.color(ColorSlot::SelectionBackground)).style());
    // The icon can only be built with a window and an app. Without them a plain multiplication
    // sign stands in, so the button still has something to show and to click.
    if (ui.window && ui.app)
        box.child(ui_components::codicon_icon("close", *ui.window, *ui.app, 16, 16, 16));
    else
        box.child(std::string_view("\u00D7"));
    gui::Div labelled = std::move(box).role(gui::AccessibleRole::Button).aria_label("Close");
    return AnyElement(
        std::move(labelled).on_click([act](const gui::MouseUpEvent&, gui::Window&, gui::App&) { act(action::Close {}); }));
}

// Draws the state it is given and keeps none of its own. A click only sends the action; the box
// changes when the action has flipped the stored value and the surface is drawn again. The label
// works as a mnemonic for the same action.
AnyElement checkbox(const Ui& ui, const char* id, std::string_view label, bool checked, SurfaceAction action)
{
    auto act = ui.act;
    return AnyElement(gui::h_flex()
                          .id(id)
                          .role(gui::AccessibleRole::Checkbox)
                          .aria_label(std::string(label))
                          .gap(px(6))
                          .items_center()
                          .cursor_pointer()
                          .child(std::string_view(checked ? "☑" : "☐"))
                          .child(ui_components::mnemonic_label(ui.mnemonics, std::string(label),
                                                               [act, action](gui::Window&, gui::App&) { act(action); }))
                          .on_click([act, action](const gui::MouseUpEvent&, gui::Window&, gui::App&) { act(action); }));
}

// The surface's input as the window gives it, or its text drawn in a field.
AnyElement input_field(const Ui& ui, const SurfaceViewData& data, const char* id, std::string_view text,
                       std::string_view placeholder, bool masked)
{
    // When the window provides a real input, it alone decides what is shown; `id` and `text` serve
    // only the drawn field below. Callers that need a second, separate field pass an empty
    // SurfaceViewData to get past this branch.
    if (data.input)
        return data.input(placeholder, masked);
    // The empty test comes first, so an empty password field shows its placeholder rather than
    // nothing. Otherwise a masked text becomes one asterisk per byte: a five-byte text is drawn as
    // *****.
    std::string shown = text.empty() ? std::string(placeholder) : masked ? std::string(text.size(), '*') : std::string(text);
    return AnyElement(gui::div()
                          .id(id)
                          .w_full()
                          .h(px(28))
                          .padding_x(px(8))
                          .items_center()
                          .flex()
                          .rounded(px(4))
                          .border(px(1))
                          .border_color(ui.color(ColorSlot::InputBorder))
                          .text_color(text.empty() ? ui.color(ColorSlot::MutedForeground) : ui.color(ColorSlot::Foreground))
                          .child(label_text(panels::safe_display_name(shown).view())));
}

// The buttons stand at the right end in the order in which they were pushed, so the first one
// pushed is the leftmost. The bodies push Cancel before the confirming button for that reason.
AnyElement footer_row(std::vector<AnyElement> buttons)
{
    return AnyElement(gui::h_flex().id("modal-footer-row").w_full().gap(px(8)).justify_end().children(std::move(buttons)));
}

// ---- bodies

struct Body {
    // Elements from top to bottom. dialog_frame puts the modal's subtitle, if it has one, above
    // them and moves the whole list into the scroll area.
    std::vector<AnyElement> content;
    // Left empty by bodies without closing buttons; dialog_frame then draws no footer strip and no
    // line above it.
    std::vector<AnyElement> footer;
};

// Draws the search field and then only a slice of the commands, at most palette_rows of them, so a
// long palette costs no more to build than a short one.
void palette_body(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data, Body& body)
{
    body.content.push_back(input_field(ui, data, "modal-input", surface.input_text, "Search", false));
    std::size_t n = data.palette.size();
    // This return also protects the code below: with no entries, `n - 1` would wrap round to the
    // largest size_t and the clamp would let any selection through.
    if (n == 0) {
        body.content.push_back(muted(ui, "No available commands", 14));
        return;
    }
    // The selection may be left over from a longer list, since typing narrows the palette. With 3
    // entries left, a selection of 7 is drawn as row 2. Only the drawing is clamped; the stored
    // selection stays as it is.
    std::size_t selection = std::min(surface.selection, n - 1);
    std::size_t first = palette_first_row(selection, n);
    auto rows = gui::v_flex().id("command-rows");
    // `i` is the position in the whole palette, not in the drawn slice. It goes into the element
    // id and into RunCommand, so whoever handles the action must look it up in the same list that
    // was drawn.
    for (std::size_t i = first; i < std::min(n, first + palette_rows); ++i) {
        const auto& entry = data.palette[i];
        bool selected = i == selection;
        auto row = gui::h_flex()
                       .id(gui::ElementId("command", static_cast<std::int64_t>(i)))
                       .role(gui::AccessibleRole::Button)
                       .aria_label(entry.title)
                       .h(px(32))
                       .padding_x(px(8))
                       .rounded(px(3))
                       .items_center()
                       .gap(px(8))
                       .child(gui::div().flex_1().truncate().child(std::string_view(entry.title)));
        if (selected)
            row.bg(ui.highlight());
        // The space at the right end shows the shortcut if there is one, and the detail text only
        // when there is none; a command with both shows just its keys.
        if (!entry.keys.empty()) {
            auto caps = gui::h_flex().gap(px(8));
            // A shortcut is a list of strokes and each stroke a list of key parts. Parts sit 2 px
            // apart and strokes 8 px apart, so a shortcut of two strokes with two parts each reads
            // as two pairs of key caps.
            for (const auto& stroke : entry.keys) {
                auto group = gui::h_flex().gap(px(2));
                for (const auto& part : stroke)
                    group.child(gui::div()
                                    .h(px(20))
                                    .min_w(px(20))
                                    .padding_x(px(4))
                                    .rounded(px(3))
                                    .text_size(px(11))
                                    .border(px(1))
                                    .border_color(ui.color(ColorSlot::Border))
                                    .bg(ui.color(ColorSlot::MutedBackground))
                                    .child(std::string_view(part)));
                caps.child(std::move(group));
            }
            row.child(std::move(caps));
        } else if (!entry.detail.empty()) {
            row.child(gui::div().text_size(px(11)).text_color(ui.color(ColorSlot::MutedForeground)).child(std::string_view(entry.detail)));
        }
        auto act = ui.act;
        rows.child(std::move(row).on_click([act, i](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
            act(action::RunCommand { i });
        }));
    }
    body.content.push_back(AnyElement(std::move(rows)));
}

// Draws a searchable list of options, for the plain pick and the appearance picker alike. Two
// numberings meet here: `k` counts the options that pass the search, while `index` is the place in
// pick.options. With visible options {2, 5}, selection 1 highlights option 5 and a click on it
// sends AcceptOption with 5.
void option_pick_body(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data, const OptionPickModal& pick,
                      Body& body)
{
    body.content.push_back(input_field(ui, data, "modal-input", surface.input_text, "Search", false));
    auto visible = visible_options(pick, surface.input_text);
    // Nothing matches the search, so the pick's own text is shown. Leaving here also keeps
    // `visible.size() - 1` below from wrapping round.
    if (visible.empty()) {
        body.content.push_back(muted(ui, option_pick_empty_text(pick), 14));
        return;
    }
    std::size_t selection = std::min(surface.selection, visible.size() - 1);
    std::size_t first = option_pick_first_row(selection, visible.size());
    auto rows = gui::v_flex().id("quick-pick-rows");
    // The option drawn just before the current one, from which header_before tells whether a
    // heading is due. It starts out empty at the first drawn row, not at the first option, so a
    // scrolled list begins its headings afresh.
    std::optional<std::size_t> previous;
    for (std::size_t k = first; k < std::min(visible.size(), first + option_pick_rows); ++k) {
        std::size_t index = visible[k];
        const auto& option = pick.options[index];
        // The heading is itself an entry of pick.options, and header_before returns its index. It
        // is drawn without an id or a click handler, so it cannot be chosen.
        if (auto header = header_before(pick, previous, index))
            rows.child(gui::div().padding_x(px(8)).text_size(px(11)).text_color(ui.color(ColorSlot::MutedForeground))
                           .child(std::string_view(pick.options[*header].label)));
        previous = index;
        auto line = gui::h_flex().gap(px(8)).child(label_text(panels::safe_display_name(option.label).view()));
        if (option.description)
            line.child(gui::div().text_color(ui.color(ColorSlot::MutedForeground)).child(std::string_view(*option.description)));
        auto row = gui::v_flex()
                       .id(gui::ElementId("quick-pick", static_cast<std::int64_t>(index)))
                       .role(gui::AccessibleRole::Button)
                       .aria_label(option.label)
                       .padding_x(px(8))
                       .padding_y(px(6))
                       .rounded(px(3))
                       .child(std::move(line));
        if (option.detail)
            row.child(gui::div().text_size(px(11)).text_color(ui.color(ColorSlot::MutedForeground)).child(std::string_view(*option.detail)));
        // The selection counts visible rows, hence the comparison with `k`. Comparing with `index`
        // would highlight the wrong row as soon as the search hides an option.
        if (k == selection)
            row.bg(ui.highlight());
        auto act = ui.act;
        rows.child(std::move(row).on_click([act, index](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
            act(action::AcceptOption { index });
        }));
    }
    body.content.push_back(AnyElement(std::move(rows)));
}

// The switch has no default case, so a compiler that checks enum switches can point here when a
// policy is added. The return after it serves values that match no enumerator.
const char* policy_label(core::ConflictPolicy policy)
{
    switch (policy) {
    case core::ConflictPolicy::Ask:
        return "Ask";
    case core::ConflictPolicy::Overwrite:
        return "Overwrite";
    case core::ConflictPolicy::Skip:
        return "Skip";
    case core::ConflictPolicy::Rename:
        return "Rename";
    case core::ConflictPolicy::Append:
        return "Append";
    case core::ConflictPolicy::Resume:
        return "Resume";
    case core::ConflictPolicy::OnlyNewer:
        return "Only newer files";
    }
    return "Ask";
}

// The default case stands for AlwaysCopyLink and for any value not named above it, so a newly
// added policy would carry that label until it gets a case of its own.
const char* symlink_label(core::SymlinkPolicy policy)
{
    switch (policy) {
    case core::SymlinkPolicy::Smart:
        return "Smart";
    case core::SymlinkPolicy::AlwaysCopyTarget:
        return "Always copy target";
    default:
        return "Always copy link";
    }
}

// What the transfer prompt amounts to at this moment. It is worked out anew for each drawing and
// again when the policy button is pressed, so both judge the available policies from the text as
// it then stands.
struct TransferView {
    core::OperationKind kind;
    std::vector<panels::PanelLocation> sources;
    std::optional<panels::PanelLocation> destination; // none when it does not resolve
    // Stays true until a destination resolves to something that is not local. A path still being
    // typed, or one that does not resolve, therefore leaves the local copy options in view instead
    // of making them flicker.
    bool destination_local { true };
};

// Reads the operation from the prompt action and tries to resolve the typed destination. The
// action's `flag` is a bare number that for a transfer holds an OperationKind, so calling this for
// another kind of prompt gives a `kind` without meaning.
TransferView transfer_view(const ModalSurface& surface, const prompts::PromptAction& action)
{
    TransferView view { static_cast<core::OperationKind>(action.flag), {}, std::nullopt, true };
    // If the payload holds no list of locations, the sources stay empty. The "all sources are
    // local" test in transfer_body is then true, as it is for any empty list.
    if (const auto* list = std::get_if<prompts::LocationList>(&action.payload))
        view.sources = list->locations;
    // With several destinations the field holds a separated list, not one path, so no attempt is
    // made to resolve it and `destination` stays empty.
    if (surface.transfer && !surface.multiple_destinations) {
        std::string_view text = surface.input_text;
        // Only spaces are cut from the two ends, and those inside the text are kept: "  /tmp/my
        // file " becomes "/tmp/my file". The view merely moves its ends, so surface.input_text is
        // unchanged.
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        auto expanded = prompts::expand_path_input(text);
        // The text is judged against the transfer's candidates, its source folder and the home
        // folder, so the same typed words can resolve differently for another transfer.
        prompts::ResolutionContext context { surface.transfer->candidates, surface.transfer->source_folder, prompts::home_folder() };
        if (auto resolved = prompts::resolve_destination_text(context, expanded.text()); resolved) {
            // Locality has to be read before the next line moves the location out of `resolved`;
            // in the other order it would be asked of a moved-from value.
            view.destination_local = resolved->as_local() != nullptr;
            view.destination = std::move(*resolved);
        }
    }
    return view;
}

// Walks the policies by their raw values 0 to 6, so the result is in numeric order, and that is
// the order in which the policy button steps through them. A policy with a value above 6 would not
// be offered until the bound is raised.
std::vector<core::ConflictPolicy> offered_policies(const TransferView& view)
{
    std::vector<core::ConflictPolicy> out;
    for (std::uint8_t p = 0; p <= 6; ++p) {
        auto policy = static_cast<core::ConflictPolicy>(p);
        if (prompts::conflict_policy_available(policy, view.kind, view.sources, view.destination))
            out.push_back(policy);
    }
    return out;
}

// The path field's suggestions: history rows under "History", then the entry rows.
void suggestion_list(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data, Body& body)
{
    if (!data.suggestions.empty()) {
        auto list = gui::v_flex().id("path-suggestions").max_h(px(180)).flex_shrink_0().overflow_y_scroll();
        list.track_scroll(data.suggestion_scroll);
        bool rename = surface.transfer && surface.transfer->rename_mode;
        // The heading above the rows that are not history: the window's own if it gave one, else
        // by mode, since a rename can land on a file while other transfers aim at a folder.
        std::string_view heading = !data.suggestion_heading.empty() ? std::string_view(data.suggestion_heading)
            : rename                                               ? std::string_view("Files and folders")
                                                                   : std::string_view("Folders");
        for (std::size_t i = 0; i < data.suggestions.size(); ++i) {
            const auto& row = data.suggestions[i];
            // The headings follow from the change between neighbouring rows, which relies on
            // history rows coming first. For history, history, entry, entry, "History" goes above
            // row 0 and the other heading above row 2; without history rows that heading goes
            // above row 0.
            if (i == 0 && row.history)
                list.child(muted(ui, "History", 11));
            if (!row.history && (i == 0 || data.suggestions[i - 1].history))
                list.child(muted(ui, heading, 11));
            auto item = gui::h_flex()
                            .id(gui::ElementId("destination-suggestion", static_cast<std::int64_t>(i)))
                            .gap(px(6))
                            .padding_x(px(6))
                            .h(px(24))
                            .items_center()
                            .child(std::string_view(row.folder ? "▸" : "·"))
                            .child(label_text(panels::safe_display_name(row.text).view()));
            // The highlight belongs to the window's view data, not to the surface. When it matches
            // no row, none is marked.
            if (data.highlighted_suggestion == i)
                item.bg(ui.highlight());
            auto act = ui.act;
            list.child(std::move(item).on_click([act, i](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
                act(action::ApplySuggestion { i });
            }));
        }
        body.content.push_back(AnyElement(std::move(list)));
    }
}

// Builds the copy, move or rename prompt: destination, suggestions, conflict policy, and then, for
// transfers between local places only, the detailed options. Each block depends on the one fresh
// TransferView, so the options come and go while the path is typed.
void transfer_body(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data,
                   const prompts::PromptAction& action, Body& body)
{
    auto view = transfer_view(surface, action);
    // Copying and moving keep separate options. This choice must match current_transfer_options,
    // which the toggles write to; otherwise the boxes would show one set while clicks changed the
    // other.
    const core::CopyOptions& options = view.kind == core::OperationKind::Move ? surface.move_options : surface.copy_options;
    body.content.push_back(AnyElement(gui::div().child(std::string_view("Destination"))));
    body.content.push_back(input_field(ui, data, "destination-completion-input", surface.input_text, "", false));
    suggestion_list(ui, surface, data, body);
    if (surface.multiple_destinations)
        body.content.push_back(muted(ui, "Separate paths with commas or semicolons. Quote names containing either separator."));

    auto policies = offered_policies(view);
    // The stored policy may not be on offer for the present destination. The first one offered is
    // then shown in its place, but the stored one is not overwritten here, so it shows again if
    // the destination changes to one that allows it.
    core::ConflictPolicy shown = std::find(policies.begin(), policies.end(), options.conflict) != policies.end()
        ? options.conflict
        : policies.front();
    body.content.push_back(AnyElement(gui::h_flex()
                                          .gap(px(8))
                                          .items_center()
                                          .child(std::string_view("Existing files"))
                                          .child(button(ui, "transfer-policy", policy_label(shown), false, false,
                                                        action::NextConflictPolicy {}))));

    bool all_local = std::all_of(view.sources.begin(), view.sources.end(), [](const auto& s) { return s.as_local() != nullptr; });
    // The options below are shown only for a copy or a move whose sources are all local and whose
    // destination is not known to be elsewhere. A single remote source is enough to hide them.
    bool options_shown = (view.kind == core::OperationKind::Copy || view.kind == core::OperationKind::Move)
        && view.destination_local && all_local;
    if (!options_shown)
        return;
    bool move = view.kind == core::OperationKind::Move;
    // A move shows a note in place of the symbolic link policy and the multiple destinations box,
    // which are offered for copies only. The rows further down appear for both.
    if (move) {
        body.content.push_back(muted(ui, "Copy options apply when moving between volumes."));
    } else {
        auto policy = surface.copy_options.symlinks;
        body.content.push_back(AnyElement(gui::h_flex()
                                              .gap(px(8))
                                              .items_center()
                                              .child(std::string_view("Symbolic links"))
                                              .child(button(ui, "copy-symlinks", symlink_label(policy), false, false,
                                                            action::NextSymlinkPolicy {}))));
        if (policy == core::SymlinkPolicy::Smart)
            body.content.push_back(muted(ui, "Keep links within the selection and copy the contents of external targets. "
                                             "Check that no link points at private files."));
        body.content.push_back(checkbox(ui, "copy-multiple", "Multiple destinations", surface.multiple_destinations,
                                        action::ToggleCopyFlag { action::CopyFlag::MultipleDestinations }));
    }
    using action::CopyFlag;
    // One checkbox row: the value it displays and the flag its click sends. The two must name the
    // same setting, because apply_surface_action flips whatever the flag stands for and the box
    // only redraws its value.
    struct Box {
        const char* id;
        const char* label;
        bool value;
        CopyFlag flag;
    };
    const Box boxes[] = {
        { "copy-read-only", "Also ask about read-only files", options.ask_read_only, CopyFlag::ReadOnly },
        { "copy-permissions", "Copy permissions", options.copy_permissions, CopyFlag::Permissions },
        { "copy-xattrs", "Copy extended attributes", options.copy_xattrs, CopyFlag::Xattrs },
        { "copy-sparse", "Produce sparse files", options.sparse, CopyFlag::Sparse },
        { "copy-cow", "Use copy-on-write if possible", options.copy_on_write, CopyFlag::CopyOnWrite },
        { "copy-filter-enabled", "Use file filter", surface.file_filter_enabled, CopyFlag::FileFilter },
    };
    for (const auto& box : boxes)
        body.content.push_back(checkbox(ui, box.id, box.label, box.value, action::ToggleCopyFlag { box.flag }));
    if (surface.file_filter_enabled) {
        body.content.push_back(AnyElement(gui::div().child(std::string_view("File filter"))));
        // The empty view data makes input_field draw the filter text itself. With `data` it would
        // return the window's input, which already serves the destination field above.
        body.content.push_back(input_field(ui, {}, "file-filter", surface.file_filter, "", false));
    }
}

// Builds every prompt that is a TextPromptModal: first the field that suits the kind, then extras
// for single kinds, then the two buttons. Kinds without an input skip the field and may be nothing
// but buttons.
void text_prompt_body(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data, const TextPromptModal& prompt,
                      Body& body)
{
    const auto& action = prompt.action;
    if (action.kind == PromptKind::Transfer) {
        transfer_body(ui, surface, data, action, body);
    } else if (prompts::prompt_has_input(action.kind)) {
        body.content.push_back(input_field(ui, data, "modal-input", surface.input_text,
                                           prompts::prompt_placeholder(action.kind), false));
        // Only these two kinds take a path that can be completed here. The transfer prompt places
        // its own suggestions directly under its destination field.
        if (action.kind == PromptKind::NewFolder || action.kind == PromptKind::OpenOrCreateFile)
            suggestion_list(ui, surface, data, body);
    }
    if (action.kind == PromptKind::NewFolder) {
        body.content.push_back(checkbox(ui, "mkdir-multiple", "Process multiple names", surface.process_multiple_names,
                                        action::ToggleMultipleNames {}));
        if (surface.process_multiple_names)
            body.content.push_back(muted(ui, "Separate names with commas or semicolons. Quote names containing either separator."));
    }
    // The action's `flag` has a meaning of its own for each kind, so it is read only after the
    // kind has been checked. Here 1 brings up the box that turns off the confirmation.
    if (action.kind == PromptKind::RunOrOpen && action.flag == 1)
        body.content.push_back(checkbox(ui, "skip-run-confirmation", "Don't ask again before running programs",
                                        surface.skip_run_confirmation, action::ToggleSkipRunConfirmation {}));
    bool rename = surface.transfer && surface.transfer->rename_mode;
    // If confirming would throw work away, the confirm button loses its accent and the keyboard's
    // choice is outlined instead. In the other prompts it is accented and neither button is
    // outlined.
    bool keeps_focus = prompts::prompt_confirm_discards_work(action);
    // An even selection stands for Cancel and an odd one for the confirm button, so an
    // ever-growing counter just alternates: 0 is Cancel, 1 confirm, 2 Cancel again. A selection of
    // 0 thus rests on Cancel, the choice that loses nothing.
    bool on_confirm = surface.selection % 2 == 1;
    body.footer.push_back(button(ui, "cancel", "Cancel", false, keeps_focus && !on_confirm, action::Dismiss {}));
    body.footer.push_back(button(ui, "confirm", prompts::prompt_confirm_label(action, rename), !keeps_focus, keeps_focus && on_confirm,
                                 action::Accept {}));
}

// Fills the footer with one button per label. An answer is nothing but the label's position, so
// the order of the labels in dialog_body is part of the contract: in the conflict dialog, "Skip"
// stands second and is sent as AnswerConflict with 1. Moving a label changes what its button does.
void choice_buttons(const Ui& ui, const ModalSurface& surface, const char* id, std::initializer_list<const char*> labels,
                    bool conflict, Body& body)
{
    std::size_t i = 0;
    for (const char* label : labels) {
        SurfaceAction answer = conflict ? SurfaceAction(action::AnswerConflict { i }) : SurfaceAction(action::AnswerExternalChange { i });
        // The button at the surface's selection gets the focus border and none gets an accent, so
        // no answer is suggested. A selection beyond the last label outlines nothing.
        body.footer.push_back(button(ui, gui::ElementId(id, static_cast<std::int64_t>(i)), label, false,
                                     surface.selection == i, answer));
        ++i;
    }
}

// Builds the search dialog: two fields, the Find and Stop buttons, and the status with a window
// onto the results once there is a search.
void find_files_body(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data, Body& body)
{
    body.content.push_back(input_field(ui, data, "modal-input", surface.input_text, "Filename pattern", false));
    // The second field needs an input of its own, because `data.input` already serves the first.
    // Without one, an empty field is drawn from empty view data.
    body.content.push_back(data.second_input ? data.second_input("Containing text")
                                             : input_field(ui, {}, "modal-second-input", "", "Containing text", false));
    body.footer.push_back(button(ui, "search", "Find", true, false, action::FindSearch {}));
    body.footer.push_back(button(ui, "stop-search", "Stop", false, false, action::FindStop {}));
    // Before the first search there is no status and no list. The footer was filled above on
    // purpose, so Find is there to start one.
    if (!data.find_files)
        return;
    const auto& search = *data.find_files;
    body.content.push_back(muted(ui, find_files_status(search)));
    // A virtual list: 24 px rows in at most 300 px, built only around the selected result.
    constexpr float row_height = 24;
    // Twelve rows of 24 px make 288 px, which stays within the list's 300 px. Raising either
    // number without the list's height would cut off rows, since the list does not scroll.
    constexpr std::size_t shown_rows = 12;
    std::size_t total = find_files_drawn_rows(search);
    // An empty result list is handled apart because `total - 1` would wrap round. Otherwise a
    // selection past the end is drawn on the last row: 40 among 30 rows becomes 29.
    std::size_t selected = total ? std::min(search.selected, total - 1) : 0;
    // Passes half the visible rows, 6 of 12, as the last argument for placing the selected row.
    // The loop then indexes search.results with these positions, so find_files_drawn_rows must not
    // report more rows than there are results.
    std::size_t first = first_drawn_row(selected, total, shown_rows, shown_rows / 2);
    auto list = gui::v_flex().id("search-results").max_h(px(300)).overflow_y_hidden();
    for (std::size_t i = first; i < std::min(total, first + shown_rows); ++i) {
        auto row = gui::div()
                       .id(gui::ElementId("result", static_cast<std::int64_t>(i)))
                       .h(px(row_height))
                       .padding_x(px(6))
                       .truncate()
                       .child(panels::safe_display_name(search.results[i]).view());
        if (i == selected)
            row.bg(ui.highlight());
        auto act = ui.act;
        list.child(std::move(row).on_click([act, i](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
            act(action::OpenResult { i });
        }));
    }
    body.content.push_back(AnyElement(std::move(list)));
}

// Builds the form for a new archive: the format buttons, the output file, and one control per
// option of the form. The form holds the chosen ids, and a button is accented when its id equals
// the stored one.
void create_archive_body(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data,
                         const CreateArchiveModal& form, Body& body)
{
    body.content.push_back(AnyElement(gui::div().child(std::string_view("Format"))));
    auto formats = gui::h_flex().flex_wrap().gap(px(6));
    for (const auto& backend : data.archive_backends)
        formats.child(button(ui, gui::ElementId(backend.id), backend.label, backend.id == form.backend, false,
                             action::ChooseBackend { backend.id }));
    body.content.push_back(AnyElement(std::move(formats)));
    body.content.push_back(input_field(ui, data, "modal-input", surface.input_text, "Output file", false));
    // `options` and `values` run in parallel: values[i] is the choice for options[i]. Taking the
    // shorter length keeps the loop within both if they ever differ in size.
    std::size_t count = std::min(form.options.size(), form.values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& option = form.options[i];
        if (option.kind == ArchiveOption::Kind::Text) {
            body.content.push_back(data.option_input ? data.option_input(i, option.label, option.secret)
                                                     : input_field(ui, {}, "archive-text-option", form.values[i],
                                                                   option.label, option.secret));
            continue;
        }
        body.content.push_back(AnyElement(gui::div().child(std::string_view(option.label))));
        auto values = gui::h_flex().flex_wrap().gap(px(6));
        // Both the option's and the value's id go into the element id, since different options may
        // share value ids: option "level" with value "9" becomes "archive-level-9". The action
        // carries the option's index but the value's id.
        for (const auto& value : option.values)
            values.child(button(ui, gui::ElementId("archive-" + option.id + "-" + value.id), value.label,
                                value.id == form.values[i], false, action::SetArchiveOption { i, value.id }));
        body.content.push_back(AnyElement(std::move(values)));
    }
    body.footer.push_back(button(ui, "cancel", "Cancel", false, false, action::Dismiss {}));
    body.footer.push_back(button(ui, "create", "Create Archive", true, false, action::Accept {}));
}

// A row button without a mnemonic: only the highlighted row's buttons take Alt keys, so
// that the letters stay with the row the arrows chose.
AnyElement row_button(const Ui& ui, gui::ElementId id, std::string label, SurfaceAction action)
{
    auto act = ui.act;
    return AnyElement(gui::div()
                          .id(std::move(id))
                          .role(gui::AccessibleRole::Button)
                          .aria_label(label)
                          .padding_x(px(12))
                          .padding_y(px(5))
                          .rounded(px(4))
                          .border(px(1))
                          .border_color(ui.color(ColorSlot::Border))
                          .bg(ui.color(ColorSlot::SecondaryBackground))
                          .cursor_pointer()
                          .child(label_text(label))
                          .on_click([act, action](const gui::MouseUpEvent&, gui::Window&, gui::App&) { act(action); }));
}

// Shows one of two pages: the list of saved connections, or the editor. The editor in turn has two
// forms, one for a new connection with a choice of protocol and one for an existing connection,
// whose place is fixed and which can be removed.
void remote_connections_body(const Ui& ui, const SurfaceViewData& data, const RemoteConnectionsModal& remote, Body& body)
{
    using Button = action::RemoteConnectionButton;
    using Kind = Button::Kind;
    const RemoteConnectionsView& view = data.remote;
    if (!remote.editor_open) {
        auto list = gui::v_flex().id("remote-rows").gap(px(4));
        for (std::size_t i = 0; i < view.rows.size(); ++i) {
            // The highlight is clamped to the last row for drawing. The subtraction cannot wrap,
            // because the loop body runs only when there is at least one row.
            bool highlighted = i == std::min(view.highlighted, view.rows.size() - 1);
            auto row = gui::h_flex()
                           .id(gui::ElementId("remote-row", static_cast<std::int64_t>(i)))
                           .gap(px(8))
                           .items_center()
                           .padding_x(px(6))
                           .padding_y(px(3))
                           .rounded(px(4))
                           .child(gui::div().flex_1().child(label_text(panels::safe_display_name(view.rows[i]).view())));
            // Both branches give the two buttons the same ids and actions. They differ in taking
            // mnemonics or not, and only the highlighted row's Connect button is accented.
            if (highlighted) {
                row.bg(ui.highlight());
                row.child(button(ui, gui::ElementId("connect-remote", static_cast<std::int64_t>(i)), "Connect", true,
                                 false, Button { Kind::Connect, i }));
                row.child(button(ui, gui::ElementId("edit-remote", static_cast<std::int64_t>(i)), "Edit…", false, false,
                                 Button { Kind::Edit, i }));
            } else {
                row.child(row_button(ui, gui::ElementId("connect-remote", static_cast<std::int64_t>(i)), "Connect",
                                     Button { Kind::Connect, i }));
                row.child(row_button(ui, gui::ElementId("edit-remote", static_cast<std::int64_t>(i)), "Edit…",
                                     Button { Kind::Edit, i }));
            }
            list.child(std::move(row));
        }
        if (view.rows.empty())
            body.content.push_back(muted(ui, "No saved connections", 13));
        else
            body.content.push_back(AnyElement(std::move(list)));
        // The action type always carries an index. For New, as for Back, Save, Remove and
        // AllowCleartext further down, there is none to give and 0 fills the place.
        body.content.push_back(AnyElement(gui::h_flex().child(
            button(ui, "new-remote", "New Connection…", false, false, Button { Kind::New, 0 }))));
        // The list page leaves the footer empty, so the frame draws none; the rows and the New
        // Connection button are all there is to press.
        return;
    }
    if (!remote.edited) {
        auto protocols = gui::h_flex().id("remote-protocols").flex_wrap().gap(px(6));
        // The numbers 0 to 3 are cast to Protocol and also compared with the stored choice. The
        // bound is written out, so a further protocol needs it raised before it can be picked.
        for (std::size_t p = 0; p < 4; ++p)
            protocols.child(button(ui, gui::ElementId("remote-protocol", static_cast<std::int64_t>(p)),
                                   settings::remote::protocol_title(static_cast<settings::remote::Protocol>(p)),
                                   p == remote.protocol, false, Button { Kind::Protocol, p }));
        body.content.push_back(AnyElement(std::move(protocols)));
    } else {
        body.content.push_back(AnyElement(gui::div().id("remote-location").child(
            label_text(panels::safe_display_name(view.location_text).view()))));
    }
    for (const auto& field : view.fields) {
        auto act = ui.act;
        // The index in this action is the field's own number, not its place in the list. The
        // label's mnemonic sends it so that the window can move the focus to that input.
        Button focus { Kind::FocusField, field.field };
        body.content.push_back(AnyElement(gui::div().text_size(px(12)).child(ui_components::mnemonic_label(
            ui.mnemonics, field.label, [act, focus](gui::Window&, gui::App&) { act(focus); }))));
        // Inputs are requested by the same field number that FocusField sends, which ties a
        // label's mnemonic to the input under it.
        body.content.push_back(view.input ? view.input(field.field, field.label, field.masked)
                                          : input_field(ui, {}, "remote-field", "", field.label, field.masked));
        // The warning sits under the server field, where the address that causes it is typed.
        if (view.cleartext && field.server) {
            body.content.push_back(AnyElement(gui::div()
                                                  .id("cleartext-warning")
                                                  .text_size(px(12))
                                                  .text_color(ui.color(ColorSlot::DangerBackground))
                                                  .child(std::string_view(
                                                      "Not encrypted: anyone on the network can read the password and files."))));
            body.content.push_back(checkbox(ui, "allow-cleartext", "Send the password without encryption",
                                            remote.allow_cleartext, Button { Kind::AllowCleartext, 0 }));
        }
    }
    if (remote.edited)
        body.content.push_back(AnyElement(gui::h_flex().child(
            button(ui, "remove-remote", "Remove Connection", false, false, Button { Kind::Remove, 0 }))));
    // While saving, a note takes the place of Back and Save, so the footer offers no way to start
    // a second save or to leave halfway.
    if (remote.saving) {
        body.footer.push_back(muted(ui, "Saving…", 13));
        return;
    }
    body.footer.push_back(button(ui, "back-remote", "Back", false, false, Button { Kind::Back, 0 }));
    body.footer.push_back(button(ui, "save-remote", "Save and Connect", true, false, Button { Kind::Save, 0 }));
}

// Shows whether the folder is trusted, what that allows, and the list of earlier grants. All of
// the state comes from `data.trust` and the modal; the only distinction made here is whether a
// trusted root is known, and it picks the heading, the outlined card and the controls below.
void trust_body(const Ui& ui, const SurfaceViewData& data, const WorkspaceTrustModal& trust, Body& body)
{
    bool trusted = data.trust.trusted_root.has_value();
    body.content.push_back(AnyElement(gui::div().text_size(px(16)).font_weight(gui::FontWeight { 600 })
                                          .child(std::string_view(trusted ? "You trust this folder" : "You are in Restricted Mode"))));
    if (trust.folder)
        body.content.push_back(muted(ui, panels::safe_display_name(*trust.folder).view()));
    // The two cards stand side by side from 700 px of window width and are stacked below that,
    // where the longer sentences would be squeezed into narrow columns.
    bool wide = data.window_width >= 700;
    auto cards = wide ? gui::h_flex() : gui::v_flex();
    // Captures by reference, which is fine because it is called only within this function and
    // stores no handler. The card for the present state gets a thicker border in the Ring colour.
    auto card = [&](const char* id, const char* title, const char* a, const char* b, bool current) {
        return AnyElement(gui::v_flex()
                              .id(id)
                              .flex_1()
                              .padding(px(10))
                              .gap(px(4))
                              .rounded(px(6))
                              .border(px(current ? 2 : 1))
                              .border_color(current ? ui.color(ColorSlot::Ring) : ui.color(ColorSlot::Border))
                              .child(gui::div().font_weight(gui::FontWeight { 600 }).child(std::string_view(title)))
                              .child(std::string_view(a))
                              .child(std::string_view(b)));
    };
    cards.id("trust-cards").gap(px(10));
    cards.child(card("restricted-card", "Restricted Mode", "Browse, edit, and save files.",
                     "Extensions run only when they declare support. Some features and workspace settings are restricted.",
                     !trusted));
    cards.child(card("trusted-card", "Trusted Folder", "Enabled language servers and extension commands can run.",
                     "Project tools and build scripts can execute code with your permissions.", trusted));
    body.content.push_back(AnyElement(std::move(cards)));
    if (trusted) {
        std::string root(panels::safe_display_name(*data.trust.trusted_root).view());
        // The root that grants the trust may lie above the open folder. With a root of /work and
        // an open folder /work/app, the line says that trust comes from /work; when the two are
        // equal it is left out.
        if (trust.folder && *data.trust.trusted_root != *trust.folder)
            body.content.push_back(AnyElement(gui::div().child(fmt::format("Trust is inherited from {}", root))));
        body.content.push_back(checkbox(ui, "trust-definitions",
                                        "Automatically trust external workspaces reached by Go to Definition",
                                        data.trust.follow_definitions, action::ToggleDefinitionTrust {}));
        body.content.push_back(muted(ui, fmt::format("Applies to {} and its subfolders. A definition can point to another "
                                                     "project. Its extensions and project tools may run without another "
                                                     "prompt. New grants leave this option off.",
                                                     root)));
    } else {
        // This box changes more than itself: while it is ticked, the confirming button below reads
        // "Trust Parent Folder", so the wording always names the folder the grant would cover.
        body.content.push_back(checkbox(ui, "trust-parent", "Trust the parent folder and all its subfolders", trust.trust_parent,
                                        action::ToggleTrustParent {}));
        body.content.push_back(AnyElement(gui::h_flex()
                                              .gap(px(8))
                                              .child(button(ui, "keep-restricted", "Continue in Restricted Mode", false, false,
                                                            action::KeepRestricted {}))
                                              .child(button(ui, "trust-reviewed", trust.trust_parent ? "Trust Parent Folder" : "Trust Folder",
                                                            true, false, action::TrustReviewed {}))));
    }
    auto act = ui.act;
    body.content.push_back(AnyElement(gui::h_flex()
                                          .id("restricted-extensions")
                                          .gap(px(6))
                                          .cursor_pointer()
                                          .font_weight(gui::FontWeight { 600 })
                                          .child(std::string_view(trust.extensions_expanded ? "▾" : "▸"))
                                          .child(std::string_view("Extensions in Restricted Mode"))
                                          .on_click([act](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
                                              act(action::ToggleRestrictedExtensions {});
                                          })));
    if (trust.extensions_expanded) {
        // The rows are worked out only while the section is open. An empty result gets its own
        // sentence, so an opened section does not look as if it failed to load.
        auto rows = restricted_mode_rows(data.trust.extensions);
        if (rows.empty())
            body.content.push_back(muted(ui, "No enabled extensions are limited or disabled by Restricted Mode.", 13));
        for (const auto& row : rows) {
            auto column = gui::v_flex().gap(px(2)).child(
                gui::h_flex().gap(px(8)).child(panels::safe_display_name(row.name).view()).child(muted(ui, row.word)));
            for (const auto& reason : row.reasons)
                column.child(muted(ui, panels::safe_display_text(reason).view()));
            body.content.push_back(AnyElement(std::move(column)));
        }
    }
    body.content.push_back(AnyElement(gui::div().font_weight(gui::FontWeight { 600 }).child(std::string_view("Trusted folders"))));
    body.content.push_back(muted(ui, "Trust expires after 180 days of inactivity. Ostrel keeps up to 500 recently used folders."));
    if (data.trust.trusted_folders.empty())
        body.content.push_back(muted(ui, "No trusted folders.", 13));
    for (std::size_t i = 0; i < data.trust.trusted_folders.size(); ++i) {
        // The Remove button sends the row's position in trusted_folders, so the receiver must
        // still hold the list in the order that was drawn.
        body.content.push_back(AnyElement(gui::h_flex()
                                              .gap(px(8))
                                              .items_center()
                                              .child(gui::div().flex_1().truncate().child(
                                                  panels::safe_display_name(data.trust.trusted_folders[i]).view()))
                                              .child(button(ui, gui::ElementId("remove-trust", static_cast<std::int64_t>(i)),
                                                            "Remove", false, false, action::RemoveTrust { i }))));
        // `origins` runs parallel to trusted_folders but may be shorter, and single entries may be
        // empty. The length test must come first; only a grant that has an origin gets the extra
        // line.
        if (i < data.trust.origins.size() && data.trust.origins[i])
            body.content.push_back(muted(ui, fmt::format("Added from {}. Removing this grant also turns off automatic trust there.",
                                                         panels::safe_display_name(*data.trust.origins[i]).view())));
    }
}

// A button's 16×16 picture: the loaded image, or an empty area while it loads or when it cannot.
std::optional<AnyElement> button_picture(const QuickInputButton& button, const SurfaceViewData& data)
{
    // The icon follows the appearance strictly: a button with only a light icon has no picture in
    // a dark window, not the light one.
    const auto& path = data.dark_appearance ? button.icon_dark : button.icon_light;
    if (!path)
        return std::nullopt;
    // Without an icon store, or before the picture has arrived, the optional is empty but an
    // element is still returned. Its place beside the label is thus taken from the start, unlike
    // for a button that names no icon at all.
    std::optional<IconPicture> picture = data.icons ? data.icons->get(*path) : std::nullopt;
    return icon_picture_element(picture, "prompt-button-picture", 16);
}

// Draws the buttons of one location: dialog_frame asks for 1 in the header, quick_input_body for 3
// beside the text and 2 after the input.
AnyElement quick_input_button_row(const Ui& ui, const QuickInput& input, std::uint8_t location, const SurfaceViewData& data)
{
    auto row = gui::h_flex().gap(px(4)).items_center();
    const auto& buttons = input.state().buttons;
    // `i` is the position among all buttons of the input, not within this row. That keeps the
    // element ids distinct across the three rows and lets apply_surface_action find the button by
    // the same index.
    for (std::size_t i : quick_input_buttons_at(buttons, location)) {
        std::string label = quick_input_button_label(buttons[i]);
        auto act = ui.act;
        auto picture = button_picture(buttons[i], data);
        auto element = gui::h_flex().gap(px(4));
        if (picture)
            element.child(std::move(*picture));
        row.child(std::move(element)
                      .id(gui::ElementId("prompt-button", static_cast<std::int64_t>(i)))
                      .role(gui::AccessibleRole::Button)
                      .aria_label(label)
                      .items_center()
                      .padding(gui::rems(0.25f))
                      .rounded(px(3))
                      .cursor_pointer()
                      .child(std::string_view(label))
                      .on_click([act, i](const gui::MouseUpEvent&, gui::Window&, gui::App&) {
                          act(action::QuickInputButtonClick { i });
                      }));
    }
    return AnyElement(std::move(row));
}

// Builds the prompt from the shared QuickInput, which holds the text, the rows and the selection.
// Input, prompt line, validation and busy mark come first; the list of rows follows only when the
// input is a pick.
void quick_input_body(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data, const QuickInput& input,
                      Body& body)
{
    const auto& state = input.state();
    auto input_row = gui::h_flex().id("quick-input-row").gap(px(6)).items_center().child(
        gui::h_flex()
            .flex_1()
            .items_center()
            .child(input_field(ui, data, "modal-input", input.value(), input.placeholder_text(), state.password))
            .child(quick_input_button_row(ui, input, 3, data)));
    // The outer row has a gap of 6 px between its children, so an empty button row would still
    // shift the input. It is added only when location 2 has buttons.
    if (!quick_input_buttons_at(state.buttons, 2).empty())
        input_row.child(quick_input_button_row(ui, input, 2, data));
    body.content.push_back(AnyElement(std::move(input_row)));
    if (state.prompt)
        body.content.push_back(AnyElement(gui::div().child(panels::safe_display_text(*state.prompt).view())));
    // The first half of the pair is the severity: 3 takes the danger colour, 2 the warning colour,
    // and any other value the information colour. The second half is the message.
    if (state.validation) {
        auto slot = state.validation->first == 3 ? ColorSlot::DangerBackground
            : state.validation->first == 2       ? ColorSlot::WarningBackground
                                                 : ColorSlot::InfoBackground;
        body.content.push_back(AnyElement(gui::div().id("prompt-validation").text_color(ui.color(slot))
                                              .child(std::string_view(state.validation->second))));
    }
    if (state.busy)
        body.content.push_back(AnyElement(gui::div().id("prompt-busy").child(std::string_view("…"))));
    if (input.is_pick()) {
        // "No matching options" waits until the input is no longer busy, because rows may still be
        // on their way. Until then an empty list keeps its place.
        if (input.rows().empty() && !state.busy) {
            body.content.push_back(muted(ui, "No matching options", 14));
        } else {
            // The height comes from the input and overflow is hidden, so the input itself decides
            // which rows are in view: the loop draws just the indices it names, and those index
            // the full row list.
            auto list = gui::v_flex().id("quick-input-list").h(px(input.list_height())).overflow_y_hidden();
            for (std::size_t i : input.visible()) {
                const auto& row = input.rows()[i];
                // A separator is a plain label. Skipping the rest leaves it without an id, a check
                // mark or a click handler, though it still takes up a row index.
                if (row.separator) {
                    list.child(gui::div().padding_x(px(8)).text_size(px(11)).text_color(ui.color(ColorSlot::MutedForeground))
                                   .child(panels::safe_display_name(row.label).view()));
                    continue;
                }
                // Selected and active are different things: several rows can be selected, which
                // the check marks show, while the active row gets the highlight. Both are matched
                // by row id, so they hold when filtering moves rows about.
                bool selected = std::find(input.selection().begin(), input.selection().end(), row.id) != input.selection().end();
                auto line = gui::h_flex().gap(px(8));
                if (state.can_select_many)
                    line.child(std::string_view(selected ? "☑" : "☐"));
                line.child(label_text(panels::safe_display_name(row.label).view()));
                if (row.description)
                    line.child(gui::div().text_color(ui.color(ColorSlot::MutedForeground)).child(panels::safe_display_name(*row.description).view()));
                auto item = gui::v_flex().id(gui::ElementId("extension-option", static_cast<std::int64_t>(i))).padding_x(px(8)).child(std::move(line));
                bool active = input.active() == row.id;
                auto act = ui.act;
                std::move(item).on_click([act, i](const gui::MouseUpEvent&, gui::Window&, gui::App&) { act(action::QuickInputRowClick { i }); });
                // Actions for a row, if the window has any, are placed beside the clickable item
                // and not inside it. Pressing one is therefore not also a click on the row.
                std::optional<AnyElement> actions = data.row_actions ? data.row_actions(i) : std::nullopt;
                AnyElement shown;
                if (actions) {
                    // The item grows to push the actions to the right end, and the highlight goes
                    // on the outer box so that it runs under the actions too. Without actions the
                    // item itself takes it.
                    auto outer = gui::h_flex().items_center().child(std::move(item).flex_1()).child(std::move(*actions));
                    if (active)
                        outer.bg(ui.highlight());
                    shown = AnyElement(std::move(outer));
                } else {
                    if (active)
                        item.bg(ui.highlight());
                    shown = AnyElement(std::move(item));
                }
                // The finished row, highlight and actions included, is handed to the window to be
                // wrapped in its menu; without such a hook it goes in as it is.
                list.child(data.row_menu ? data.row_menu(i, std::move(shown)) : std::move(shown));
            }
            body.content.push_back(AnyElement(std::move(list)));
        }
    }
    (void)surface;
    // Cancel sends Close here, where most bodies send Dismiss, so it ends in ModalSurface::close
    // rather than ModalSurface::dismiss.
    body.footer.push_back(button(ui, "prompt-cancel", "Cancel", false, false, action::Close {}));
    body.footer.push_back(button(ui, "prompt-ok", "OK", true, false, action::Accept {}));
}

// Chooses the builder by the modal's kind. The surface must have a state, which
// render_modal_surface checks, and each case must ask for the variant alternative that kind_of
// reports: std::get throws std::bad_variant_access on a mismatch.
Body dialog_body(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data)
{
    Body body;
    const ModalState& state = *surface.state;
    switch (kind_of(state)) {
    case ModalKind::CommandPalette:
        palette_body(ui, surface, data, body);
        break;
    case ModalKind::OptionPick:
        option_pick_body(ui, surface, data, std::get<OptionPickModal>(state), body);
        break;
    case ModalKind::AppearancePicker:
        // The appearance picker wraps an ordinary option pick, so the same builder draws it and a
        // click sends the same AcceptOption.
        option_pick_body(ui, surface, data, std::get<AppearancePickerModal>(state).pick, body);
        break;
    case ModalKind::TextPrompt:
        text_prompt_body(ui, surface, data, std::get<TextPromptModal>(state), body);
        break;
    case ModalKind::Conflict:
        choice_buttons(ui, surface, "conflict", { "Overwrite", "Skip", "Overwrite All", "Skip All", "Cancel" }, true, body);
        break;
    case ModalKind::ExternalChange:
        choice_buttons(ui, surface, "external-change", { "Yes", "Save as…", "Cancel" }, false, body);
        break;
    case ModalKind::UnlockArchive: {
        const auto& unlock = std::get<UnlockArchiveModal>(state);
        if (unlock.wrong_password)
            body.content.push_back(AnyElement(gui::div().id("wrong-password").text_color(ui.color(ColorSlot::DangerBackground))
                                                  .child(std::string_view("Incorrect password. Try again."))));
        // The empty view data keeps the window's shared input out of it: the field is drawn from
        // the modal's own password, masked.
        body.content.push_back(input_field(ui, {}, "archive-password", unlock.password.view(), "Archive password", true));
        body.footer.push_back(button(ui, "password-cancel", "Cancel", false, false, action::Dismiss {}));
        body.footer.push_back(button(ui, "password-unlock", "Unlock", true, false, action::Accept {}));
        break;
    }
    case ModalKind::FindFiles:
        find_files_body(ui, surface, data, body);
        break;
    case ModalKind::CustomizeToolbar:
        // The window builds this content itself and is handed the finished search field to place
        // where it likes. The result replaces the content list as a whole, so anything pushed
        // before this line would be lost.
        if (data.custom_body)
            body.content = data.custom_body(input_field(ui, data, "modal-input", surface.input_text, surface.placeholder, false));
        body.footer.push_back(button(ui, "cancel-toolbar", "Cancel", false, false, action::Dismiss {}));
        body.footer.push_back(button(ui, "save-toolbar", "Done", true, false, action::Accept {}));
        break;
    case ModalKind::MarketplacePage:
        if (data.custom_body)
            body.content = data.custom_body(input_field(ui, data, "modal-input", surface.input_text, surface.placeholder, false));
        break;
    // These four kinds leave both content and footer to the window. Without a hook the respective
    // part stays empty, and an empty footer is not drawn.
    case ModalKind::History:
    case ModalKind::Extensions:
    case ModalKind::ExtensionLogs:
    case ModalKind::NodeRuntimes:
        if (data.custom_body)
            body.content = data.custom_body(input_field(ui, data, "modal-input", surface.input_text, surface.placeholder, false));
        if (data.custom_footer)
            body.footer = data.custom_footer();
        break;
    case ModalKind::CreateArchive:
        create_archive_body(ui, surface, data, std::get<CreateArchiveModal>(state), body);
        break;
    case ModalKind::WorkspaceTrust:
        trust_body(ui, data, std::get<WorkspaceTrustModal>(state), body);
        break;
    case ModalKind::RemoteConnections:
        remote_connections_body(ui, data, std::get<RemoteConnectionsModal>(state), body);
        break;
    case ModalKind::QuickInput:
        // The shared input may be gone. The dialog is then drawn with its frame only, without
        // content or footer, and not even the OK and Cancel buttons appear.
        if (const auto& input = std::get<QuickInputModal>(state).input)
            quick_input_body(ui, surface, data, *input, body);
        break;
    default:
        break;
    }
    return body;
}

// Puts the common frame round a body: header with title and close button, scrolling content,
// optional footer, and behind it all a backdrop covering the window. The body lists are moved out
// as they are used, so each can be placed only once.
AnyElement dialog_frame(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data)
{
    const ModalState& state = *surface.state;
    ModalKind kind = kind_of(state);
    std::string title = modal_title(state);
    Body body = dialog_body(ui, surface, data);

    auto header = gui::h_flex()
                      .id("modal-header")
                      .flex_shrink_0()
                      .items_center()
                      .padding_x(px(20))
                      .border_bottom(px(1))
                      .border_color(ui.color(ColorSlot::Border))
                      .child(gui::div()
                                 .id("modal-title")
                                 .flex_1()
                                 .padding_y(px(9))
                                 .text_size(px(16))
                                 .font_weight(gui::FontWeight { 600 })
                                 .truncate()
                                 .child(panels::safe_display_name(title).view()));
    if (const auto* quick = std::get_if<QuickInputModal>(&state); quick && quick->input)
        header.child(quick_input_button_row(ui, *quick->input, 1, data));
    // The header fills from left to right: the title takes the spare width, then come the quick
    // input's own buttons, then the window's actions, and the close button last so that it meets
    // the corner.
    if (data.title_actions)
        header.child(data.title_actions());
    header.child(close_button(ui));

    // Being allowed to shrink down to a height of zero is what makes the content give way when the
    // frame reaches its greatest height. Header and footer do not shrink, so they stay in view and
    // only the middle scrolls.
    auto content = gui::v_flex().id("modal-content").flex_shrink().min_h(px(0)).padding_x(px(20)).padding_y(px(16)).gap(px(12));
    // The marketplace page is not scrolled by the frame and content_scroll is not attached to it;
    // whatever scrolling it needs has to come from its custom body.
    if (kind == ModalKind::MarketplacePage)
        content.overflow_y_hidden();
    else
        content.overflow_y_scroll().track_scroll(data.content_scroll);
    if (kind == ModalKind::CustomizeToolbar || kind == ModalKind::MarketplacePage)
        content.flex_1();
    std::string subtitle = modal_subtitle(state, data.find_files_root);
    if (!subtitle.empty())
        content.child(gui::div().id("modal-subtitle").text_size(px(12)).text_color(ui.color(ColorSlot::MutedForeground))
                          .child(panels::safe_display_text(subtitle).view()));
    content.children(std::move(body.content));

    float width = modal_width(kind, data.window_width);
    // The frame grows with its content up to 0.82 of the window's height, so at most 820 px in a
    // window of 1000 px. It also occludes what lies behind it: without that, a press inside the
    // dialog would reach the backdrop and could close it.
    auto frame = gui::v_flex()
                     .id("modal-frame")
                     .key_context("Modal")
                     .role(gui::AccessibleRole::Dialog)
                     .aria_label(title)
                     .w(px(width))
                     .max_h(px(0.82f * data.window_height))
                     .rounded(px(7))
                     .bg(ui.color(ColorSlot::PopoverBackground))
                     .text_color(ui.color(ColorSlot::PopoverForeground))
                     .border(px(1))
                     .border_color(ui.color(ColorSlot::Border))
                     .shadow({ gui::BoxShadow { gui::hsla(0, 0, 0, 0.25f), { px(0), px(8) }, px(24), px(0), false } })
                     .text_size(px(14))
                     .occlude()
                     .child(std::move(header))
                     .child(std::move(content));
    // A fixed height, so that the dialog does not change size as its search narrows the list; the
    // content, told to grow above, fills what header and footer leave.
    if (kind == ModalKind::CustomizeToolbar)
        frame.h(px(570));
    if (!body.footer.empty())
        frame.child(gui::div()
                        .id("modal-footer")
                        .flex_shrink_0()
                        .border_top(px(1))
                        .border_color(ui.color(ColorSlot::Border))
                        .padding_x(px(20))
                        .padding_y(px(12))
                        .child(footer_row(std::move(body.footer))));

    auto act = ui.act;
    // Asked once while drawing and copied into the handler. If the answer can change while the
    // dialog is open, the new one takes effect only with the next drawing.
    bool closes = surface.closes_on_outside_click();
    // The backdrop comes first and the frame after it, so the frame lies on top. The distance from
    // the top is 0.12 of the window's height but at most 80 px: 60 px in a window of 500 px, 80 px
    // in one of 1000 px.
    return AnyElement(gui::div()
                          .id("modal-surface")
                          .absolute()
                          .inset(px(0))
                          .child(gui::div()
                                     .id("modal-backdrop")
                                     .absolute()
                                     .inset(px(0))
                                     .bg(ui.color(ColorSlot::Overlay))
                                     .on_mouse_down(gui::MouseButton::Left,
                                                    [act, closes](const gui::MouseDownEvent&, gui::Window&, gui::App&) {
                                                        if (closes)
                                                            act(action::Close {});
                                                    }))
                          .child(gui::v_flex()
                                     .absolute()
                                     .inset(px(0))
                                     .items_center()
                                     .padding_top(px(std::min(0.12f * data.window_height, 80.0f)))
                                     .child(std::move(frame))));
}

// Draws the small surface that hangs from a file panel: a jump field when the mode is 1, otherwise
// the list of places to go to. Width and right offset follow from the panel's side and the panel
// widths, so it sits over the panel it belongs to.
AnyElement panel_menu_surface(const Ui& ui, const ModalSurface& surface, const SurfaceViewData& data, const PanelMenuModal& menu)
{
    bool jump = menu.mode == 1;
    float panel_width = menu.side == 0 ? data.left_panel_width : data.right_panel_width;
    auto box = gui::v_flex()
                   .id("panel-menu-surface")
                   .key_context("Modal")
                   .role(jump ? gui::AccessibleRole::Dialog : gui::AccessibleRole::Menu)
                   .aria_label(jump ? "Jump To" : "Go To")
                   .absolute()
                   .top(px(29))
                   .right(px(panel_menu_right_offset(menu.side, data.right_panel_width)))
                   .w(px(panel_menu_width(jump, panel_width)))
                   .bg(ui.color(ColorSlot::PopoverBackground))
                   .text_color(ui.color(ColorSlot::PopoverForeground))
                   .border(px(1))
                   .border_color(ui.color(ColorSlot::Border))
                   .rounded(px(4))
                   .padding(px(4))
                   .text_size(px(14))
                   .shadow({ gui::BoxShadow { gui::hsla(0, 0, 0, 0.2f), { px(0), px(4) }, px(12), px(0), false } })
                   .occlude();
    if (jump) {
        // The up button sends JumpStep with 2 and the down button with 1, and the receiver depends
        // on that pairing. The pattern button is accented while pattern matching is on, so it
        // doubles as the indicator.
        box.child(gui::h_flex()
                      .items_center()
                      .gap(px(4))
                      .padding(px(2))
                      .child(gui::div().flex_1().child(input_field(ui, data, "jump-input", surface.input_text, "Jump to", false)))
                      .child(button(ui, "jump-up", "↑", false, false, action::JumpStep { 2 }))
                      .child(button(ui, "jump-down", "↓", false, false, action::JumpStep { 1 }))
                      .child(button(ui, "jump-regexp", ".*", menu.pattern, false, action::ToggleJumpPattern {})));
    } else {
        auto rows = gui::v_flex().id("panel-menu-rows").max_h(px(0.65f * data.window_height)).overflow_y_hidden();
        for (std::size_t i = 0; i < data.menu.size(); ++i) {
            const auto& item = data.menu[i];
            // An item that carries a section name opens that section, so the name is drawn as a
            // heading above it. Headings have no index of their own and do not shift the numbers
            // sent by the rows.
            if (item.section)
                rows.child(gui::div().padding_x(px(8)).padding_top(px(8)).padding_bottom(px(3)).text_size(px(11))
                               .text_color(ui.color(ColorSlot::MutedForeground)).child(*item.section));
            auto row = gui::h_flex()
                           .id(gui::ElementId("panel-menu-item", static_cast<std::int64_t>(i)))
                           .role(gui::AccessibleRole::ListItem)
                           .h(px(27))
                           .items_center()
                           .gap(px(8))
                           .padding_x(px(8))
                           .rounded(px(3))
                           .child(label_text(panels::safe_display_name(item.label).view()));
            // An unavailable item stays in the list, dimmed and with a tooltip giving the reason.
            // Leaving the loop here means it gets no highlight and no handlers, yet it keeps its
            // index, so the rows after it still match data.menu.
            if (!item.available()) {
                rows.child(std::move(row).text_color(ui.color(ColorSlot::MutedForeground)).tooltip([](gui::Window&, gui::App& a) {
                    return ui_components::tooltip::Tooltip("Unavailable for this tab").build_view(a);
                }));
                continue;
            }
            if (i == menu.highlighted)
                row.bg(ui.highlight());
            auto act = ui.act;
            // Only a location or a bookmark answers the middle button. The handler copies this
            // answer, as `item` belongs to the view data and may be gone by the time of a click.
            bool in_tab = std::holds_alternative<ShowLocation>(item.target) || std::holds_alternative<OpenBookmark>(item.target);
            rows.child(std::move(row)
                           .on_hover([act, i](bool hovered, gui::Window&, gui::App&) {
                               // The pointer moves the one stored highlight instead of adding a
                               // hover colour, so there are never two marked rows. Leaving a row
                               // sends nothing and the last one stays marked.
                               if (hovered)
                                   act(action::HoverMenuRow { i });
                           })
                           .on_mouse_down(gui::MouseButton::Middle,
                                          [act, i, in_tab](const gui::MouseDownEvent&, gui::Window&, gui::App&) {
                                              if (in_tab)
                                                  act(action::AcceptMenuRow { i, true });
                                          })
                           .on_click([act, i](const gui::MouseUpEvent& up, gui::Window&, gui::App&) {
                               // A click with the platform modifier held sends the same `true`
                               // that the middle button sends, so both gestures ask for the same
                               // variant of accepting the row.
                               act(action::AcceptMenuRow { i, up.modifiers.platform });
                           }));
        }
        box.child(std::move(rows));
    }
    auto act = ui.act;
    return AnyElement(gui::div()
                          .id("panel-menu-layer")
                          .absolute()
                          .inset(px(0))
                          .child(gui::div().id("panel-menu-backdrop").absolute().inset(px(0))
                                     .on_mouse_down(gui::MouseButton::Left,
                                                    [act](const gui::MouseDownEvent&, gui::Window&, gui::App&) {
                                                        // Any left press outside the menu dismisses it,
                                                        // without the condition the dialogs have. The layer
                                                        // covers the whole window, and the menu box occludes
                                                        // it, so presses on rows do not end here.
                                                        act(action::Dismiss {});
                                                    }))
                          .child(std::move(box)));
}

} // namespace

gui::AnyElement render_file_icon_theme_row(const std::optional<std::string>& theme_name, std::string_view id_prefix,
                                          const SurfaceActions& act, gui::App& app)
{
    // Only the theme and the callback are given, so the row has no mnemonics and no window or app.
    // That suffices because `button` uses neither of the last two.
    Ui ui { Theme::global(app), act };
    std::string line = fmt::format("File icons: {}", theme_name ? *theme_name : std::string("Built-in"));
    // The caller's prefix with 0 and 1 forms the button ids, so the row can be drawn in more than
    // one place without the ids clashing, as long as the prefixes differ.
    return AnyElement(gui::v_flex()
                          .gap(px(6))
                          .child(gui::div().child(panels::safe_display_name(line).view()))
                          .child(gui::h_flex()
                                     .gap(px(8))
                                     .child(button(ui, gui::ElementId(id_prefix, 0), "Load icon theme…", false, false,
                                                   action::LoadIconTheme {}))
                                     .child(button(ui, gui::ElementId(id_prefix, 1), "Use built-in icons", false, false,
                                                   action::UseBuiltinIcons {}))));
}

// Draws whatever surface is open from the state and the view data of this moment. It changes
// neither of them; answers arrive later through `act`, which the handlers copy.
gui::AnyElement render_modal_surface(const ModalSurface& surface, const SurfaceViewData& data, const SurfaceActions& act,
                                     gui::Window& window, gui::App& app)
{
    // With nothing open the caller still gets an element, an empty one, and need not treat this
    // case apart. Everything below relies on the state being present.
    if (!surface.state)
        return AnyElement(gui::div().id("modal-none"));
    Ui ui { Theme::global(app), act, data.mnemonics, &window, &app };
    // The panel menu has to be picked out before dialog_frame: it brings its own backdrop and box,
    // and dialog_body has no case for it.
    if (const auto* menu = std::get_if<PanelMenuModal>(&*surface.state))
        return panel_menu_surface(ui, surface, data, *menu);
    return dialog_frame(ui, surface, data);
}

// Translates a keystroke into the key names the modals work with. A key outside the table gives
// nothing, so letters and digits are left for the text inputs to handle.
std::optional<KeyPress> modal_key_press(const gui::Keystroke& keystroke)
{
    static const std::pair<const char*, ModalKey> names[] = {
        { "escape", ModalKey::Escape }, { "enter", ModalKey::Enter },     { "up", ModalKey::Up },
        { "down", ModalKey::Down },     { "home", ModalKey::Home },       { "end", ModalKey::End },
        { "pageup", ModalKey::PageUp }, { "pagedown", ModalKey::PageDown }, { "left", ModalKey::Left },
        { "right", ModalKey::Right },   { "tab", ModalKey::Tab },         { "space", ModalKey::Space },
    };
    for (const auto& [name, key] : names) {
        if (keystroke.key != name)
            continue;
        const auto& m = keystroke.modifiers;
        KeyPress press { key, m.control, m.shift, m.alt, m.platform };
        // Shift with Tab and no other modifier becomes a key of its own, with the modifier fields
        // left at their defaults. Control, Shift and Tab together stay an ordinary Tab that
        // carries both flags, so the two can be told apart.
        if (key == ModalKey::Tab && m.shift && !m.control && !m.alt && !m.platform)
            press = KeyPress { ModalKey::ShiftTab };
        return press;
    }
    return std::nullopt;
}

// The options that the open prompt edits, as a reference into the surface, to be written through
// at once and not kept. Only a transfer prompt whose flag says Move gives the move options; every
// other state, including none at all, falls back to the copy options.
core::CopyOptions& current_transfer_options(ModalSurface& surface)
{
    if (surface.state)
        if (const auto* prompt = std::get_if<TextPromptModal>(&*surface.state);
            prompt && prompt->action.kind == PromptKind::Transfer
            && static_cast<core::OperationKind>(prompt->action.flag) == core::OperationKind::Move)
            return surface.move_options;
    return surface.copy_options;
}

// Applies an action that concerns only the surface. True means it has been dealt with, even if
// nothing changed; false means the caller has work left to do. At most one branch runs, since the
// variant holds one action.
bool apply_surface_action(ModalSurface& surface, const SurfaceAction& what)
{
    // The usual ending of a branch that changed a plain field: it queues the event that gets the
    // surface drawn again and reports the action as handled.
    auto redraw = [&] {
        surface.events.push_back(SurfaceEvent::Redraw);
        return true;
    };
    if (std::holds_alternative<action::Close>(what)) {
        surface.close();
        return true;
    }
    if (std::holds_alternative<action::Dismiss>(what)) {
        surface.dismiss();
        return true;
    }
    if (const auto* answer = std::get_if<action::AnswerConflict>(&what)) {
        surface.answer_conflict(answer->index);
        return true;
    }
    if (std::holds_alternative<action::ToggleMultipleNames>(what)) {
        surface.process_multiple_names = !surface.process_multiple_names;
        return redraw();
    }
    if (std::holds_alternative<action::ToggleSkipRunConfirmation>(what)) {
        surface.skip_run_confirmation = !surface.skip_run_confirmation;
        return redraw();
    }
    // Only a real change of row queues a redraw, so repeated reports for the same row cost
    // nothing. The action counts as handled even when no panel menu is open any more, as a late
    // report may arrive after it closed.
    if (const auto* hover = std::get_if<action::HoverMenuRow>(&what)) {
        if (surface.state)
            if (auto* menu = std::get_if<PanelMenuModal>(&*surface.state); menu && menu->highlighted != hover->row) {
                menu->highlighted = hover->row;
                return redraw();
            }
        return true;
    }
    if (std::holds_alternative<action::ToggleJumpPattern>(what)) {
        if (surface.state)
            if (auto* menu = std::get_if<PanelMenuModal>(&*surface.state)) {
                menu->pattern = !menu->pattern;
                // The old match number belongs to the results of the other search mode, so it goes
                // back to the first match. The switch itself is already done here although false
                // is returned; the caller must not flip it again.
                menu->match_index = 0;
            }
        return false; // the window searches again from the first match
    }
    if (std::holds_alternative<action::ToggleTrustParent>(what)) {
        if (surface.state)
            if (auto* trust = std::get_if<WorkspaceTrustModal>(&*surface.state))
                surface.set_trust_parent(!trust->trust_parent);
        return redraw();
    }
    if (std::holds_alternative<action::ToggleRestrictedExtensions>(what)) {
        if (surface.state)
            if (auto* trust = std::get_if<WorkspaceTrustModal>(&*surface.state))
                trust->extensions_expanded = !trust->extensions_expanded;
        return redraw();
    }
    // Staying restricted changes no grant and simply closes the surface, just as Close does.
    if (std::holds_alternative<action::KeepRestricted>(what)) {
        surface.close();
        return true;
    }
    // The index comes from an earlier drawing, so it is checked against the present form: one that
    // no longer fits is ignored. The value is stored as given, without being compared with the
    // option's own list.
    if (const auto* choose = std::get_if<action::SetArchiveOption>(&what)) {
        if (surface.state)
            if (auto* form = std::get_if<CreateArchiveModal>(&*surface.state); form && choose->option < form->values.size())
                form->values[choose->option] = choose->value;
        return redraw();
    }
    // Writes to the copy options directly, because the button for it is drawn only for a copy,
    // never for a move.
    if (std::holds_alternative<action::NextSymlinkPolicy>(what)) {
        // The drop-down's order: Always copy link, Smart, Always copy target.
        auto& policy = surface.copy_options.symlinks;
        policy = policy == core::SymlinkPolicy::AlwaysCopyLink ? core::SymlinkPolicy::Smart
            : policy == core::SymlinkPolicy::Smart             ? core::SymlinkPolicy::AlwaysCopyTarget
                                                               : core::SymlinkPolicy::AlwaysCopyLink;
        return redraw();
    }
    if (std::holds_alternative<action::NextConflictPolicy>(what)) {
        if (!surface.state)
            return true;
        const auto* prompt = std::get_if<TextPromptModal>(&*surface.state);
        if (!prompt)
            return true;
        // The policies on offer are worked out again from the text as it is now, with the same
        // function the drawing uses, so the button steps through just the policies that fit the
        // typed destination.
        auto offered = offered_policies(transfer_view(surface, prompt->action));
        auto& options = current_transfer_options(surface);
        auto at = std::find(offered.begin(), offered.end(), options.conflict);
        // Steps to the next policy and wraps round. With Ask, Overwrite and Skip on offer, Skip is
        // followed by Ask. A stored policy that is not on offer also leads to the first one.
        options.conflict = at == offered.end() || std::next(at) == offered.end() ? offered.front() : *std::next(at);
        return redraw();
    }
    if (const auto* toggle = std::get_if<action::ToggleCopyFlag>(&what)) {
        // Copy and move prompts each flip their own set of options. The filter and multiple
        // destinations cases below ignore this reference, because those settings lie on the
        // surface and are shared by both.
        auto& options = current_transfer_options(surface);
        switch (toggle->flag) {
        case action::CopyFlag::ReadOnly:
            options.ask_read_only = !options.ask_read_only;
            break;
        case action::CopyFlag::Permissions:
            options.copy_permissions = !options.copy_permissions;
            break;
        case action::CopyFlag::Xattrs:
            options.copy_xattrs = !options.copy_xattrs;
            break;
        case action::CopyFlag::Sparse:
            options.sparse = !options.sparse;
            break;
        case action::CopyFlag::CopyOnWrite:
            options.copy_on_write = !options.copy_on_write;
            break;
        case action::CopyFlag::FileFilter:
            surface.file_filter_enabled = !surface.file_filter_enabled;
            break;
        case action::CopyFlag::MultipleDestinations:
            // Uses the setter and not a plain flip of the field, since this switch also changes
            // how the destination text is read: as a list of paths instead of one.
            surface.set_multiple_destinations(!surface.multiple_destinations);
            break;
        }
        return redraw();
    }
    // The index is checked against the buttons the input has now, as they may have changed since
    // the drawing. The click is passed on by the button's id, and no redraw is queued here.
    if (const auto* press = std::get_if<action::QuickInputButtonClick>(&what)) {
        if (surface.state)
            if (auto* quick = std::get_if<QuickInputModal>(&*surface.state); quick && quick->input
                && press->button < quick->input->state().buttons.size())
                quick->input->click_button(quick->input->state().buttons[press->button].id, std::nullopt);
        return true;
    }
    // The row index goes to the input as drawn, without a check here. A redraw follows each time,
    // even if the input has meanwhile gone.
    if (const auto* click = std::get_if<action::QuickInputRowClick>(&what)) {
        if (surface.state)
            if (auto* quick = std::get_if<QuickInputModal>(&*surface.state); quick && quick->input)
                quick->input->click_row(click->row);
        return redraw();
    }
    // Everything not matched above ends here untouched, among them Accept, RunCommand,
    // AcceptOption, the search buttons and the remote connection buttons. These need more than the
    // surface, so the caller has to carry them out.
    return false;
}

} // namespace app::dialogs
