/*
 * Translates the colour ids that decorations carry into colours of the window's current theme,
 * through a fixed table from id to theme slot.
 */
#include "app/chrome/decoration_colors.hpp"

#include <utility>

#include "ui-components/theme/theme.hpp"

namespace app::chrome {

using ui_components::theme::ColorSlot;

// The match is exact and case-sensitive, and several ids may share a slot: "testing.iconPassed"
// and "gitDecoration.addedResourceForeground" both give the success colour.
std::optional<gui::Hsla> decoration_palette_color(std::string_view color_id, const gui::App& app)
{
    // Added and untracked read as success, modified and renamed as warnings, deleted and
    // conflicting as danger: the window's theme has no colours of its own for them.
    static constexpr std::pair<std::string_view, ColorSlot> table[] = {
        { "gitDecoration.addedResourceForeground", ColorSlot::SuccessForeground },
        { "testing.iconPassed", ColorSlot::SuccessForeground },
        { "gitDecoration.untrackedResourceForeground", ColorSlot::SuccessForeground },
        { "gitDecoration.modifiedResourceForeground", ColorSlot::WarningForeground },
        { "editorWarning.foreground", ColorSlot::WarningForeground },
        { "gitDecoration.renamedResourceForeground", ColorSlot::WarningForeground },
        { "gitDecoration.deletedResourceForeground", ColorSlot::DangerForeground },
        { "gitDecoration.conflictingResourceForeground", ColorSlot::DangerForeground },
        { "foreground", ColorSlot::Foreground },
        { "editor.foreground", ColorSlot::Foreground },
        { "descriptionForeground", ColorSlot::MutedForeground },
        { "disabledForeground", ColorSlot::MutedForeground },
        { "focusBorder", ColorSlot::Link },
        { "textLink.foreground", ColorSlot::Link },
        { "errorForeground", ColorSlot::DangerForeground },
        { "editorError.foreground", ColorSlot::DangerForeground },
    };
    // The table holds slots, not colours, and the theme is read on each match, so a call after a
    // theme change gives the new colour.
    for (const auto& [id, slot] : table)
        if (id == color_id)
            return ui_components::theme::Theme::global(app).color(slot);
    // An id outside the table, such as "gitDecoration.ignoredResourceForeground", gives no colour,
    // and the caller must choose what to draw instead.
    return std::nullopt;
}

} // namespace app::chrome
