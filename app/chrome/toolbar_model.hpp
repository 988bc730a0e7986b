// What the context toolbar shows, apart from drawing it: the built-in layout of every
// context word and the merge of the global layout with the context's, the window's
// context word, the customiser's edits, the catalogue of toolbar-only actions with their
// short labels, icons and alternatives, the packing of items into the row with the
// overflow list, and the customiser's list of choices. The toolbar view and the
// customiser view call these; titles and enabled states come from the command table
// through `ToolbarActionSource`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/model.hpp"

namespace app::chrome {

using ToolbarLayouts = std::map<std::string, std::vector<std::string>>;
using settings::toolbar::Display;

// The built-in layout of a context word, split on white space.
std::vector<std::string> builtin_toolbar_layout(std::string_view context);
// The user's list when the map has exactly that key (an empty list too), else the built-in one.
std::vector<std::string> layout_for_context(const ToolbarLayouts& layouts, std::string_view context);
// The global layout with the context's group at its first "@panel", duplicates dropped.
std::vector<std::string> compose_toolbar_items(const ToolbarLayouts& layouts, std::string_view context);

// What decides the window's context word.
struct ToolbarFacts {
    enum class Tab { None, Folder, Editor, Hex, Media, SourceControl, Listing, Other };
    enum class Place { Local, Archive, Provider };
    enum class Listing { Processes, Temporary, FileLike, Other };
    bool panels_hidden { false };
    bool terminal_focused { false };
    Tab tab { Tab::None };
    Place place { Place::Local };
    bool read_only { false }; // editor and hex tabs
    bool video { false };     // media tabs
    Listing listing { Listing::Other };
};
std::string toolbar_context(const ToolbarFacts& facts);

// A chip of the customiser's strip being moved, or an entry of its choices being added.
struct ToolbarDrag {
    std::optional<std::size_t> strip_index; // none: from the choices
    std::string id;
};

// The customiser's working copy; every edit stores the whole list under the edit key.
struct ToolbarEditor {
    ToolbarLayouts layouts;
    std::string context;
    bool everywhere { false };
    Display display { Display::Icons };

    std::string edit_key() const { return everywhere ? "Everywhere" : context; }
    std::vector<std::string> items() const { return layout_for_context(layouts, edit_key()); }
    void remove(std::size_t index);
    void insert(const ToolbarDrag& drag, std::size_t index);
    // "Restore Defaults": the edit key shows its built-in layout again.
    void restore_defaults() { layouts.erase(edit_key()); }
};

// ---- the catalogue ----

struct ToolbarOnlyAction {
    std::string_view id;
    std::string_view title;
    std::string_view label;
    std::string_view icon;
};
// The toolbar-only actions, the layout markers last.
std::span<const ToolbarOnlyAction> toolbar_only_actions();
const ToolbarOnlyAction* find_toolbar_only_action(std::string_view id);

std::string short_label(std::string_view id, std::string_view title);
// The codicon name an item is drawn with ("run" for ids not listed).
std::string_view toolbar_icon_name(std::string_view id);
// The drop-down group whose first entry is `id`, in menu order; empty when it has none.
std::span<const std::string_view> action_alternatives(std::string_view id);
// Whether `id` carries its group in `context` (not in the Temporary Panel or file
// references, and only "trash" among the processes).
bool uses_alternatives(std::string_view context, std::string_view id);
// The title, then four spaces and the binding when there is one.
std::string toolbar_tooltip(std::string_view title, std::string_view binding);

// ---- the row ----

struct ToolbarMetrics {
    float row_height;
    float button_height;
    float separator_height;
    float badge_offset;
    float switch_width;
    float switch_height;
};
ToolbarMetrics toolbar_metrics(Display display);
// 0 when hidden; the title-bar row holds the toolbar when the window draws its own.
float toolbar_height(Display display, bool client_decorations);
float estimated_button_width(Display display, std::string_view label);
bool shows_presentation_switch(std::string_view context);
// The width the items may take: the room for the window controls, the update button
// and, with the presentation switch, the switch and its margin are kept free.
float toolbar_available_width(float content_width, bool client_decorations, bool update_button,
                              std::string_view context, Display display);

// One item's title, label and state as the command table gives it.
struct ToolbarActionInfo {
    std::string title;
    std::string binding;
    bool enabled { false };
};
struct ToolbarActionSource {
    // None when no source knows the id: the item is not shown.
    std::function<std::optional<ToolbarActionInfo>(std::string_view id)> action;
    // The enabled state of commands outside the toolbar-only set, for the language actions.
    std::function<bool(std::string_view id)> command_enabled;
};

struct ToolbarEntry {
    std::string id;
    std::string tooltip;
    bool enabled { false };
    bool separator { false }; // overflow menus only
    std::string binding {};   // the binding text of the tooltip, for the badge
    bool operator==(const ToolbarEntry&) const = default;
};
struct PlacedItem {
    enum class Kind { Button, Separator, FlexibleSpace };
    Kind kind { Kind::Button };
    std::size_t index { 0 }; // the item's place in the composed list
    ToolbarEntry action;
    std::string label;
    float width { 0 };
    std::vector<ToolbarEntry> alternatives;
    bool operator==(const PlacedItem&) const = default;
};
struct PackedToolbar {
    std::vector<PlacedItem> row;
    std::vector<ToolbarEntry> overflow;
};
PackedToolbar pack_toolbar(const std::vector<std::string>& items, std::string_view context, bool context_has_layout,
                           Display display, float available_width, const ToolbarActionSource& source);

// ---- the customiser's choices ----

struct ToolbarChoice {
    std::string id;
    std::string title;
    // Present for a choice that is never offered, whatever the filter.
    std::optional<std::string> hidden {};
};
// Every word of the filter (lower-cased) occurs in the lower-cased id or title, and the
// choice is not hidden; "|" and "*" first, then by lower-cased title, stable.
std::vector<ToolbarChoice> filter_toolbar_choices(std::vector<ToolbarChoice> choices, std::string_view filter);

// ---- the customiser by keys ----

// Which part of the customiser has the keys, and the highlighted chip and choice. The
// filter field sits between the strip (above it) and the choices (below it).
struct CustomiserCursor {
    enum class Area : std::uint8_t { Filter, Strip, Choices };
    Area area { Area::Filter };
    std::size_t chip { 0 };
    std::size_t choice { 0 };
};

enum class CustomiserKey : std::uint8_t {
    Up, Down, Left, Right, Home, End, PageUp, PageDown,
    Activate,  // Enter or Space: a choice is added, a chip removed (what a click does)
    Remove,    // Delete or Backspace on a chip
    MoveLeft,  // Ctrl+Left: the chip swaps places with the one before it
    MoveRight, // Ctrl+Right: with the one after it
    Next,      // Tab: strip, filter, choices and round again, so the keys stay in the dialog
};

// Rows one PageUp or PageDown moves in the choices.
inline constexpr std::size_t customiser_page_rows = 8;

// One key in the area of `cursor`; true when the key was the customiser's (the caller then
// gives the focus to `cursor.area`). Keys the filter field edits with stay the field's.
bool customiser_key(ToolbarEditor& editor, CustomiserCursor& cursor, CustomiserKey key,
                    const std::vector<ToolbarChoice>& listed);

} // namespace app::chrome
