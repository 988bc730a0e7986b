// The file panel view: one folder tab of a pane in its presentation (brief, icons, details
// or columns) with the details header, the entries of the visible page only, and the two
// status bars. It reads the tab's `LocationList` and hands every change to the window
// through `FilePanelHandlers`, so that clicks, the wheel and the keyboard commands all go
// through the same `FolderView` state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/operations/shared_routines.hpp"
#include "app/panels/location_list.hpp"
#include "app/state/pane_model.hpp"
#include "gui/color.hpp"
#include "gui/element.hpp"
#include "gui/entity.hpp"
#include "gui/forward.hpp"
#include "gui/keystroke.hpp"
#include "gui/window_input.hpp"

namespace app::panel_view {

using state::PageGeometry;
using state::Presentation;

// A press on an entry, with what the view saw when it drew it: the click is dropped when
// the column no longer shows that view id and listing generation.
struct EntryPress {
    std::size_t pane { 0 };
    std::size_t column { 0 };
    std::uint64_t view_id { 0 };
    std::uint64_t generation { 0 };
    std::size_t index { 0 };
    gui::Modifiers modifiers {};
    std::uint64_t click_count { 1 };
};

// A drag of file panel entries, started on one row: the dragged entries are that row's, or
// all marked entries when the row is marked; the window resolves them when they are dropped,
// against the same view id and listing generation.
struct FileDrag {
    std::size_t pane { 0 };
    std::uint64_t view_id { 0 };
    std::uint64_t generation { 0 };
    std::size_t index { 0 };
};

// Where a drop lands: a row (into its own folder when it is one) or a column's background,
// as the view drew it.
struct FileDropTarget {
    std::size_t pane { 0 };
    std::uint64_t view_id { 0 };
    std::uint64_t generation { 0 };
    std::optional<std::size_t> row {};
    bool into_folder { false };
};

struct FilePanelHandlers {
    std::function<void(const EntryPress&, gui::Window&, gui::App&)> press_entry;
    // A vertical wheel movement in pixels over a column's entries.
    std::function<void(std::size_t pane, std::size_t column, float delta_y, gui::Window&, gui::App&)> wheel;
    // A press on a column's entry area outside any entry.
    std::function<void(std::size_t pane, std::size_t column, gui::Window&, gui::App&)> press_column;
    // Commands run from the view: "sort-name", "sort-size", "sort-extension", "sort-date",
    // "manage-workspace-trust"; the pane becomes active first.
    std::function<void(std::size_t pane, std::string_view command, gui::Window&, gui::App&)> command;
    // The columns strip scrolled by one column: -1 left, +1 right.
    std::function<void(std::size_t pane, int direction, gui::Window&, gui::App&)> scroll_columns;
    // A horizontal wheel amount in pixels over the columns of the listing `list_id`, drawn with
    // `columns` columns in a viewport `viewport_width` wide; true when the listing took it
    // (the event then goes no further).
    std::function<bool(std::size_t pane, std::uint64_t list_id, std::uint64_t columns, float amount,
                       float viewport_width, gui::Window&, gui::App&)>
        columns_wheel;
    // Entries of a panel, or files of another program, dropped on a target.
    std::function<void(const FileDropTarget&, const FileDrag&, const gui::DropEvent&, gui::Window&, gui::App&)> drop_files;
    std::function<void(const FileDropTarget&, const gui::ExternalPaths&, const gui::DropEvent&, gui::Window&, gui::App&)>
        drop_paths;
    // A right press on an entry: the window prepares that entry's context menu.
    std::function<void(const EntryPress&, gui::Window&, gui::App&)> entry_menu;
};

// The colours of the panel, taken from the theme once per render.
// What extensions' file decorations put beside an entry's name: the first badge, the
// tooltips of them all, and which of the panel's colours the badge takes.
enum class BadgeTone { Muted, Accent, Warning, Text };
struct FileBadge {
    std::string text;
    std::string tooltip;
    BadgeTone tone { BadgeTone::Muted };
    bool operator==(const FileBadge&) const = default;
};

struct PanelColors {
    gui::Hsla text, muted, border, cursor, cursor_inactive, marked, warning, folder, header;
    // The cursor on a marked row, and its text.
    gui::Hsla cursor_marked, cursor_marked_text;
    bool operator==(const PanelColors&) const = default;
};

// The cursor's fill on a marked row: the cursor colour when it stands apart from the marked
// fill by 3:1, else the first of the others that does; and the text drawn on it.
struct CursorOnMarked {
    gui::Hsla fill, text;
};
CursorOnMarked cursor_on_marked(gui::Hsla marked, gui::Hsla cursor, gui::Hsla text, gui::Hsla primary,
    gui::Hsla primary_text);

// The file icon theme's picture of an entry (open: an open folder) at `size` pixels, or none for
// the built-in icon. Rows compare by `revision`, which the owner bumps whenever a picture could
// have changed (another theme, a picture decoded), so kept rows draw again only then.
struct EntryIconSource {
    std::function<std::optional<gui::AnyElement>(const panels::FolderEntry&, bool open, float size)> picture {};
    std::uint64_t revision { 0 };
    bool operator==(const EntryIconSource& other) const
    {
        return revision == other.revision && static_cast<bool>(picture) == static_cast<bool>(other.picture);
    }
};

// Everything one entry's element shows: an entry is drawn again only when this changes.
// The listing is held, so the entry cannot go away while its row is kept.
struct EntryRowProps {
    std::size_t pane { 0 };
    std::size_t column { 0 };
    std::uint64_t view_id { 0 };
    std::uint64_t generation { 0 };
    panels::SharedListing entries {};
    std::size_t index { 0 };
    Presentation presentation { Presentation::Brief };
    bool active_pane { false };
    bool cursor { false };
    bool marked { false };
    // A run of marked rows is rounded where it starts and ends.
    bool round_top { false };
    bool round_bottom { false };
    // In the icon grid, a run of marked items in one grid row is one highlight, rounded on
    // the sides whose neighbour in that row is not marked.
    bool round_left { false };
    bool round_right { false };
    // Columns: the folder the next column shows.
    bool open { false };
    // Icons: how many entries a drag from a marked cell carries (a list's rows leave their
    // drags to the entry area, so a mark elsewhere does not draw them again).
    std::size_t marked_count { 0 };
    PanelColors colors {};
    EntryIconSource icon {};
    // The entry's Git mark, none outside a work tree or without a change.
    std::optional<operations::GitEntryStatus> git_badge {};
    std::optional<FileBadge> file_badge {};
    bool operator==(const EntryRowProps&) const = default;
};

// One entry of the panel as a view of its own, so that a cursor step draws the rows it
// changed and every other row keeps its last frame's output.
class EntryRowView {
public:
    EntryRowView(EntryRowProps props, std::shared_ptr<const FilePanelHandlers> handlers)
        : m_props(std::move(props))
        , m_handlers(std::move(handlers))
    {
    }
    gui::AnyElement render(gui::Window& window, gui::Context<EntryRowView>& cx);
    const EntryRowProps& props() const { return m_props; }
    void set_props(EntryRowProps props) { m_props = std::move(props); }

private:
    EntryRowProps m_props;
    std::shared_ptr<const FilePanelHandlers> m_handlers;
};

// The entry views of one pane, by column view and entry index, kept from one render of the
// panel to the next: an entry whose props are unchanged is not drawn again. The window
// object keeps one per pane.
class EntryRows {
public:
    EntryRows();
    // Starts a render of the panel with its current handlers: the rows asked for until the
    // next start are kept, the others released.
    void begin(const FilePanelHandlers& handlers);
    // The entry's view; marked for this frame when its props changed.
    gui::AnyElement row(EntryRowProps props, gui::Window& window, gui::App& app);
    // The view drawing an entry, for tests.
    std::optional<gui::EntityId> view_of(std::uint64_t view_id, std::size_t index) const;
    const std::shared_ptr<FilePanelHandlers>& handlers() const { return m_handlers; }

private:
    struct Key {
        std::uint64_t view_id;
        std::size_t index;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const { return std::hash<std::uint64_t>()(k.view_id * 1000003u ^ k.index); }
    };
    std::unordered_map<Key, gui::Entity<EntryRowView>, KeyHash> m_rows, m_previous;
    std::shared_ptr<FilePanelHandlers> m_handlers;
};

struct FilePanelProps {
    std::size_t pane { 0 };
    bool active { false };
    const panels::LocationList* list { nullptr };
    PageGeometry geometry {};
    base::Instant now {};
    // The local folder lies outside every trusted folder.
    bool restricted { false };
    // Columns: the strip's scroll offset in pixels.
    float columns_scroll { 0 };
    // Folder sizes computed on request, by folder name of the current column.
    std::function<std::optional<std::string>(const panels::FolderEntry&)> folder_size_text {};
    // The pane's kept entry views; without them every entry is drawn inline each render.
    EntryRows* rows { nullptr };
    // The file icon theme's pictures; none keeps the built-in icons.
    EntryIconSource themed_icon {};
    // The Git mark of an entry of the folder a column shows.
    std::function<std::optional<operations::GitEntryStatus>(const panels::PanelLocation&, const panels::FolderEntry&)>
        git_badge {};
    // The extensions' decorations of an entry of the folder a column shows.
    std::function<std::optional<FileBadge>(const panels::PanelLocation&, const panels::FolderEntry&)> file_badge {};
};

// Element widths of the details presentation.
inline constexpr float details_size_width = 64;
inline constexpr float details_kind_width = 60;
inline constexpr float details_modified_width = 126;
inline constexpr float entry_row_height = 26;
inline constexpr float columns_column_width = 240;

// The largest distance the columns strip scrolls to the left: the width of `column_count`
// columns past the viewport, never negative. The scroll buttons and the wheel share it.
float columns_max_scroll(float viewport_width, std::uint64_t column_count);
// The horizontal amount in pixels a wheel event over the columns scrolls them (a line counts
// one entry row): with Shift the horizontal movement, or the vertical one when there is no
// horizontal one; without Shift the horizontal movement only when it is the larger one.
// None leaves the event to the other handlers.
std::optional<float> columns_wheel_amount(const gui::ScrollDelta& delta, const gui::Modifiers& modifiers);

// A tooltip whose text passes through the display sanitiser first, so that a name inside
// it cannot reorder or hide what is shown next to it.
gui::TooltipBuilder safe_tooltip(std::string text);

// The panel for a folder tab; `breadcrumbs` is drawn on top.
gui::AnyElement render_file_panel(const FilePanelProps& props, const FilePanelHandlers& handlers,
                                  gui::AnyElement breadcrumbs, gui::Window& window, gui::App& app);

// The text of the cursor entry's status bar size: "Up", a file's size, a folder's computed
// size or "<DIR>".
std::string focused_size_text(const panels::FolderEntry& entry, const std::optional<std::string>& folder_size);
// "Loading…", "{n} marked · {size}" or "{n} files, {size}".
std::string summary_text(const panels::FolderView& view);
// A Details column's header text: its label, marked when the folder is sorted by it.
std::string details_header_label(std::string_view label, panels::SortKey key, panels::SortKey sorted_by);
// The status bar's name: the safe name, with "⚠ {name} — {warning}" for a name with a warning.
std::string status_name_text(const panels::FolderEntry& entry);
// The accessible description "{kind}; {size} bytes; {date}; mode {octal}".
std::string entry_description(const panels::FolderEntry& entry);
// The shown name: " ↗" after links, made safe for display.
std::string entry_display_name(const panels::FolderEntry& entry);

} // namespace app::panel_view
