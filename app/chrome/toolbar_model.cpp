/*
 * Turns layout lists of action ids into toolbar contents and handles the edits made while
 * customising them. toolbar_context names the situation the window is in, and
 * compose_toolbar_items merges that context's list into the "Everywhere" list at "@panel".
 * pack_toolbar then asks a ToolbarActionSource about each id and fills the row from left to right
 * by estimated widths, sending what does not fit to an overflow list. The label, icon and
 * alternative lookups are fixed tables keyed by the same ids, so an id has to be spelled alike in
 * all of them. ToolbarEditor changes one stored list at a time, and customiser_key drives it from
 * the keyboard with a cursor that is clamped again whenever the lists may have shrunk.
 */
#include "app/chrome/toolbar_model.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "app/panels/text_case.hpp"
#include "base/utf8.hpp"

namespace app::chrome {

namespace {

// Each value is a list of ids split at whitespace. "|" asks for a separator, "*" for a flexible
// space, and "@panel" in "Everywhere" marks where the context's own items go. Apart from
// "Everywhere", the keys must match the strings toolbar_context returns, since a key that matches
// nothing falls through to other_layout without any error.
constexpr std::pair<std::string_view, std::string_view> builtin_layouts[] = {
    { "Everywhere", "navigate-back navigate-forward | @panel * find-in-files palette extensions terminal settings" },
    { "Files", "parent | new-file view edit | copy move rename mkdir trash | create-archive refresh" },
    { "Archive", "parent | new-file view edit | copy move rename mkdir trash | refresh" },
    { "Remote", "parent | new-file view edit | copy move rename mkdir trash | refresh" },
    { "Processes", "view refresh trash" },
    { "Temporary", "view edit | copy move trash" },
    { "FileReferences", "view edit | copy move" },
    { "Editor", "save undo redo | editor-find toggle-line-wrap | format-document code-actions definition references rename-symbol" },
    { "Viewer", "editor-find toggle-line-wrap toggle-line-numbers presentation" },
    { "Bytes", "presentation" },
    { "Hex editor", "save" },
    { "Images", "imageViewer.navigatePrev imageViewer.navigateNext | zoom-out zoom-fit zoom-actual zoom-in | presentation media-refresh" },
    { "Video", "imageViewer.navigatePrev media-play-pause imageViewer.navigateNext | presentation media-refresh" },
    { "Source Control", "git-refresh git-stage-all git-commit | git-repository git-history" },
    { "Terminal", "terminal-new terminal-clear panels" },
};
// Used for every context without a row in the table above, which includes the "Other" that
// toolbar_context returns.
constexpr std::string_view other_layout = "close-tab";

// Runs of whitespace count as one break and no empty word is produced, so " a  b " gives "a" and
// "b". The words are copied into strings and do not depend on the lifetime of the text.
std::vector<std::string> split_words(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && base::utf8::is_ascii_space(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !base::utf8::is_ascii_space(text[i]))
            ++i;
        if (i > start)
            out.emplace_back(text.substr(start, i - start));
    }
    return out;
}

// Markers may occur many times in one list, so the duplicate checks below let them through.
// "@panel" is not a marker here and is held to a single occurrence like an action.
bool is_marker(std::string_view item) { return item == "|" || item == "*"; }

// Lookups return pointers and spans straight into this array. It has static storage, so they stay
// valid for the whole run.
constexpr ToolbarOnlyAction only_actions[] = {
    { "editor-find", "Find in Document", "Find", "search" },
    { "zoom-actual", "Actual Size", "Actual Size", "screen-normal" },
    { "code-actions", "Code Actions", "Code Actions", "lightbulb" },
    { "terminal-clear", "Clear Screen", "Clear Screen", "clear-all" },
    { "undo", "Undo", "Undo", "discard" },
    { "redo", "Redo", "Redo", "redo" },
    { "terminal-new", "New Terminal", "New Terminal", "add" },
    { "presentation", "Presentation", "Presentation", "layout" },
    { "as-media", "Media", "Media", "run" },
    { "as-text", "Text", "Text", "run" },
    { "as-hex", "Hex", "Hex", "run" },
    { "as-dump", "Dump", "Dump", "run" },
    { "as-auto", "Automatic", "Automatic", "run" },
    { "zoom-in", "Zoom In", "Zoom In", "zoom-in" },
    { "zoom-out", "Zoom Out", "Zoom Out", "zoom-out" },
    { "zoom-fit", "Fit", "Fit", "screen-full" },
    { "git-stage-all", "Stage All Saved Changes", "Stage All", "add" },
    { "git-refresh", "Refresh", "Refresh", "refresh" },
    { "git-repository", "Repository\u2026", "Repository\u2026", "source-control" },
    { "git-history", "History", "History", "history" },
    { "git-commit", "Commit Staged", "Commit Staged", "git-commit" },
    { "|", "Separator", "", "gripper" },
    { "*", "Flexible Space", "", "arrow-both" },
    { "@panel", "Panel Actions", "", "layout" },
};

// Ids missing here are labelled with their full title. "copy" and "trash" are absent because
// short_label picks their text from the title before it searches this table.
constexpr std::pair<std::string_view, std::string_view> short_labels[] = {
    { "git-stage-all", "Stage All" }, { "editor-find", "Find" }, { "navigate-back", "Back" },
    { "navigate-forward", "Forward" }, { "parent", "Up" }, { "new-file", "New" }, { "mkdir", "Folder" },
    { "rename", "Rename" }, { "view", "View" }, { "edit", "Edit" }, { "move", "Move" },
    { "create-archive", "Archive" }, { "find-in-files", "Search" }, { "palette", "Commands" },
    { "settings", "Settings" }, { "terminal", "Terminal" }, { "extensions", "Extensions" },
    { "format-document", "Format" }, { "toggle-line-wrap", "Wrap" }, { "toggle-line-numbers", "Lines" },
    { "imageViewer.navigatePrev", "Previous" }, { "imageViewer.navigateNext", "Next" },
    { "media-refresh", "Refresh" }, { "media-play-pause", "Play / Pause" }, { "definition", "Definition" },
    { "references", "References" }, { "save", "Save" },
};

// Searched from the top by toolbar_icon_name, with "run" as the result for an id that has no row,
// such as "as-media".
constexpr std::pair<std::string_view, std::string_view> icons[] = {
    { "navigate-back", "arrow-left" }, { "navigate-forward", "arrow-right" }, { "parent", "arrow-up" },
    { "desktop-restart", "arrow-up" }, { "new-file", "new-file" }, { "mkdir", "new-folder" }, { "view", "eye" },
    { "quick-view", "eye" }, { "edit", "edit" }, { "quick-edit", "edit" }, { "copy", "copy" },
    { "copy-cursor", "copy" }, { "move", "arrow-swap" }, { "rename-move", "arrow-swap" }, { "rename", "rename" },
    { "rename-symbol", "rename" }, { "trash", "trash" }, { "delete-permanently", "trash" },
    { "create-archive", "file-zip" }, { "refresh", "refresh" }, { "git-refresh", "refresh" },
    { "media-refresh", "refresh" }, { "find-in-files", "search" }, { "find", "search" }, { "editor-find", "search" },
    { "palette", "symbol-keyword" }, { "extensions", "extensions" }, { "terminal", "terminal" },
    { "settings", "settings-gear" }, { "save", "save" }, { "undo", "discard" }, { "redo", "redo" },
    { "toggle-line-wrap", "word-wrap" }, { "toggle-line-numbers", "list-ordered" }, { "format-document", "indent" },
    { "definition", "go-to-file" }, { "references", "references" }, { "presentation", "layout" },
    { "@panel", "layout" }, { "imageViewer.navigatePrev", "chevron-left" },
    { "imageViewer.navigateNext", "chevron-right" }, { "media-play-pause", "play" },
    { "zoom-actual", "screen-normal" }, { "code-actions", "lightbulb" }, { "terminal-clear", "clear-all" },
    { "zoom-in", "zoom-in" }, { "zoom-out", "zoom-out" }, { "zoom-fit", "screen-full" },
    { "git-repository", "source-control" }, { "source-control", "source-control" }, { "git-history", "history" },
    { "git-stage-all", "add" }, { "terminal-new", "add" }, { "new-tab", "add" }, { "git-commit", "git-commit" },
    { "panels", "layout-panel" }, { "close-tab", "close" }, { "copy-path", "link" }, { "|", "gripper" },
    { "*", "arrow-both" }, { "customize-toolbar", "settings" }, { "hidden", "eye-closed" },
    { "location", "folder-opened" }, { "home", "home" }, { "remote-connections", "remote" },
    { "select-color-theme", "color-mode" }, { "document-symbols", "symbol-class" }, { "sort-name", "sort-precedence" },
    { "keep-preview", "pin" },
};

// In this group and the five after it the first id is the toolbar button itself, and
// action_alternatives finds a group by that first id. Reordering a group therefore changes which
// button offers it.
constexpr std::array<std::string_view, 3> group_new { "new-file", "mkdir", "create-archive" };
constexpr std::array<std::string_view, 4> group_view { "view", "quick-view", "view-hex", "view-dump" };
constexpr std::array<std::string_view, 3> group_edit { "edit", "quick-edit", "edit-hex" };
constexpr std::array<std::string_view, 3> group_copy { "copy", "copy-cursor", "copy-path" };
constexpr std::array<std::string_view, 2> group_move { "move", "rename-move" };
constexpr std::array<std::string_view, 2> group_trash { "trash", "delete-permanently" };
// Differs from the groups above: its button, "presentation", is not one of the entries, so
// action_alternatives matches it by name.
constexpr std::array<std::string_view, 5> group_presentation { "as-auto", "as-media", "as-text", "as-hex", "as-dump" };

// The language actions are left out of the built-in layout while no server offers them.
bool is_language_action(std::string_view id)
{
    return id == "format-document" || id == "definition" || id == "references" || id == "rename-symbol";
}

} // namespace

std::vector<std::string> builtin_toolbar_layout(std::string_view context)
{
    for (const auto& [word, text] : builtin_layouts)
        if (word == context)
            return split_words(text);
    return split_words(other_layout);
}

// A stored list replaces the built-in one completely, with no merging. A stored empty list counts
// too and yields an empty layout, not the default.
std::vector<std::string> layout_for_context(const ToolbarLayouts& layouts, std::string_view context)
{
    if (auto it = layouts.find(std::string(context)); it != layouts.end())
        return it->second;
    return builtin_toolbar_layout(context);
}

// With the built-in lists and "Temporary", "@panel" stands at position 3 of "Everywhere", so the
// result starts navigate-back, navigate-forward, "|", view, edit, "|", copy, move, trash, "*" and
// goes on with find-in-files.
std::vector<std::string> compose_toolbar_items(const ToolbarLayouts& layouts, std::string_view context)
{
    std::vector<std::string> global = layout_for_context(layouts, "Everywhere");
    auto marker = std::find(global.begin(), global.end(), "@panel");
    // Measured before the erase and still right after it, because nothing is erased ahead of the
    // first "@panel". Without an "@panel", the position equals the list size and the panel items
    // are appended at the end.
    std::size_t pos = static_cast<std::size_t>(marker - global.begin());
    std::erase(global, "@panel");
    std::vector<std::string> panel;
    // An action already in the global list is dropped from the panel part, so it keeps its global
    // place even when that place comes after the panel items.
    for (std::string& item : layout_for_context(layouts, context))
        if (is_marker(item) || std::find(global.begin(), global.end(), item) == global.end())
            panel.push_back(std::move(item));
    global.insert(global.begin() + static_cast<std::ptrdiff_t>(pos), panel.begin(), panel.end());
    // A second pass removes repeats inside either list and keeps the first occurrence. Markers are
    // all kept, and pack_toolbar later collapses separators that have nothing between them.
    std::vector<std::string> out;
    for (std::string& item : global)
        if (is_marker(item) || std::find(out.begin(), out.end(), item) == out.end())
            out.push_back(std::move(item));
    return out;
}

// The returned strings are keys into the layout tables and are also compared literally by
// uses_alternatives and shows_presentation_switch, so renaming one means changing all of these
// places.
std::string toolbar_context(const ToolbarFacts& f)
{
    using Tab = ToolbarFacts::Tab;
    // Tested before the tab, so a focused terminal gets the terminal tools whatever tab is open.
    if (f.panels_hidden || f.terminal_focused)
        return "Terminal";
    switch (f.tab) {
    case Tab::None:
    case Tab::Other:
        return "Other";
    case Tab::Folder:
        // Any place other than Local or Archive counts as "Remote".
        return f.place == ToolbarFacts::Place::Local ? "Files" : f.place == ToolbarFacts::Place::Archive ? "Archive" : "Remote";
    case Tab::Editor:
        return f.read_only ? "Viewer" : "Editor";
    case Tab::Hex:
        return f.read_only ? "Bytes" : "Hex editor";
    case Tab::Media:
        return f.video ? "Video" : "Images";
    case Tab::SourceControl:
        return "Source Control";
    case Tab::Listing:
        switch (f.listing) {
        case ToolbarFacts::Listing::Processes:
            return "Processes";
        case ToolbarFacts::Listing::Temporary:
            return "Temporary";
        case ToolbarFacts::Listing::FileLike:
            return "FileReferences";
        case ToolbarFacts::Listing::Other:
            return "Other";
        }
    }
    return "Other";
}

// Works on a copy and stores the whole list under edit_key() at the end, so a refused index leaves
// layouts untouched. "@panel" is refused because without it the context's items would lose their
// position in the global list.
void ToolbarEditor::remove(std::size_t index)
{
    std::vector<std::string> list = items();
    if (index >= list.size() || list[index] == "@panel")
        return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    layouts[edit_key()] = std::move(list);
}

// Serves two cases: with a strip_index the drag moves an item already in the list, without one it
// adds a new item. The index names a gap in the list as it was before the move.
void ToolbarEditor::insert(const ToolbarDrag& drag, std::size_t index)
{
    std::vector<std::string> list = items();
    if (drag.strip_index) {
        std::size_t from = *drag.strip_index;
        // The id must still stand at the remembered position. If the list changed after the drag
        // began, nothing is moved, so a different item is never taken out by mistake.
        if (from >= list.size() || list[from] != drag.id)
            return;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
        // Taking the item out shifts later gaps one to the left. Moving b from 1 to gap 3 in a b c
        // d leaves a c d, the gap becomes 2, and the result is a c b d.
        if (from < index)
            --index;
    } else if (!is_marker(drag.id) && std::find(list.begin(), list.end(), drag.id) != list.end()) {
        return;
    }
    // The cap lets a caller pass an index beyond the end to append.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(index, list.size())), drag.id);
    layouts[edit_key()] = std::move(list);
}

std::span<const ToolbarOnlyAction> toolbar_only_actions() { return only_actions; }

const ToolbarOnlyAction* find_toolbar_only_action(std::string_view id)
{
    for (const ToolbarOnlyAction& a : only_actions)
        if (a.id == id)
            return &a;
    return nullptr;
}

// For "copy" and "trash" the label follows the title, since the same id is shown under different
// wordings. The comparisons are against exact English text, so a title in other words gets the
// plain "Copy" or "Trash".
std::string short_label(std::string_view id, std::string_view title)
{
    if (id == "copy")
        return title == "Extract Archive" ? "Extract" : "Copy";
    if (id == "trash") {
        if (title == "Remove references")
            return "Remove";
        if (title.find("Terminate") != std::string_view::npos)
            return "Terminate";
        if (title.starts_with("Delete"))
            return "Delete";
        return "Trash";
    }
    for (const auto& [key, label] : short_labels)
        if (key == id)
            return std::string(label);
    return std::string(title);
}

std::string_view toolbar_icon_name(std::string_view id)
{
    for (const auto& [key, icon] : icons)
        if (key == id)
            return icon;
    return "run";
}

// The spans refer to the constant arrays above, not to the temporary list being looped over, so
// they may outlive the call. An id that leads no group gets an empty span.
std::span<const std::string_view> action_alternatives(std::string_view id)
{
    for (std::span<const std::string_view> group : { std::span<const std::string_view>(group_new),
                                                     std::span<const std::string_view>(group_view),
                                                     std::span<const std::string_view>(group_edit),
                                                     std::span<const std::string_view>(group_copy),
                                                     std::span<const std::string_view>(group_move),
                                                     std::span<const std::string_view>(group_trash) })
        if (group.front() == id)
            return group;
    if (id == "presentation")
        return group_presentation;
    return {};
}

// Temporary and file reference lists show plain buttons only, and in the process list just "trash"
// keeps its alternatives.
bool uses_alternatives(std::string_view context, std::string_view id)
{
    if (context == "Temporary" || context == "FileReferences")
        return false;
    if (context == "Processes")
        return id == "trash";
    return true;
}

std::string toolbar_tooltip(std::string_view title, std::string_view binding)
{
    std::string out(title);
    if (!binding.empty())
        out += "    " + std::string(binding);
    return out;
}

ToolbarMetrics toolbar_metrics(Display display)
{
    bool below = display == Display::LabelsBelow;
    float switch_width = below || display == Display::Text ? 216 : 140;
    return below ? ToolbarMetrics { 50, 44, 27, 40, switch_width, 44 } : ToolbarMetrics { 34, 26, 17, 23, switch_width, 28 };
}

// With client decorations 34 is taken off the row height, and the floor at zero keeps a low row
// from giving a negative height.
float toolbar_height(Display display, bool client_decorations)
{
    if (display == Display::Hidden)
        return 0;
    float height = toolbar_metrics(display).row_height;
    return std::max(0.0f, client_decorations ? height - 34 : height);
}

// An estimate from the character count, with no font measured. "Back" has 4 characters: 6 * 4 + 14
// = 38 is raised to 40 with labels below, 7.5 * 4 + 42 = 72 with icon and text, and 7.5 * 4 + 20 =
// 50 with text alone.
float estimated_button_width(Display display, std::string_view label)
{
    // Characters, not bytes: a label in another script is as wide as its letters.
    float chars = 0;
    for (char c : label)
        if (!base::utf8::is_continuation(c))
            chars += 1;
    switch (display) {
    case Display::Icons:
    case Display::Hidden:
        return 32;
    case Display::LabelsBelow:
        return std::clamp(6 * chars + 14, 40.0f, 132.0f);
    case Display::IconsAndText:
        return std::min(7.5f * chars + 42, 180.0f);
    case Display::Text:
        return std::min(7.5f * chars + 20, 180.0f);
    }
    return 32;
}

bool shows_presentation_switch(std::string_view context)
{
    return context == "Files" || context == "Archive" || context == "Remote";
}

// Subtracts what else shares the row. A width of 1000 in "Files" with icons, client decorations
// and the update button leaves 1000 - 156 - 36 - (112 + 140) = 556. The result may be negative in
// a narrow window, and pack_toolbar then sends every action to the overflow.
float toolbar_available_width(float content_width, bool client_decorations, bool update_button,
                              std::string_view context, Display display)
{
    float width = content_width;
    if (client_decorations)
        width -= 156;
    if (update_button)
        width -= 36;
    if (shows_presentation_switch(context))
        width -= 112 + toolbar_metrics(display).switch_width;
    return width;
}

PackedToolbar pack_toolbar(const std::vector<std::string>& items, std::string_view context, bool context_has_layout,
                           Display display, float available_width, const ToolbarActionSource& source)
{
    PackedToolbar out;
    // Stays true once any button has been placed, which is how a separator at the very start is
    // suppressed.
    bool placed = false;
    bool separator_pending = false;
    bool flexible = false;
    float remaining = available_width;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const std::string& id = items[index];
        if (id == "|") {
            // A separator is only remembered here and is drawn when a button after it fits.
            // Leading, trailing and repeated separators therefore leave no line in the row.
            separator_pending = placed;
            continue;
        }
        if (id == "*") {
            PlacedItem space;
            space.kind = PlacedItem::Kind::FlexibleSpace;
            space.index = index;
            // Takes nothing from the remaining width. It also cancels a pending separator, so no
            // line is drawn next to the space on account of a "|" before it.
            out.row.push_back(std::move(space));
            flexible = true;
            separator_pending = false;
            continue;
        }
        // A list stored for the context overrides this filter: the actions in it are then kept
        // even when the command is not enabled.
        if (is_language_action(id) && !context_has_layout && !(source.command_enabled && source.command_enabled(id)))
            continue;
        // An id the source does not know is skipped and takes no space. With no action callback at
        // all, only spaces end up in the row.
        auto info = source.action ? source.action(id) : std::nullopt;
        if (!info)
            continue;
        ToolbarEntry action { id, toolbar_tooltip(info->title, info->binding), info->enabled, false, info->binding };
        std::vector<ToolbarEntry> alternatives;
        if (uses_alternatives(context, id))
            for (std::string_view alt : action_alternatives(id))
                if (auto alt_info = source.action(alt))
                    alternatives.push_back({ std::string(alt), toolbar_tooltip(alt_info->title, alt_info->binding),
                                             alt_info->enabled, false, alt_info->binding });
        std::string label = short_label(id, info->title);
        float width = estimated_button_width(display, label);
        // Allows 2 beside each button, 19 more when it has alternatives and 13 for a separator. An
        // icon button of 32 with both needs 32 + 2 + 19 + 13 = 66.
        float needed = width + 2 + (alternatives.empty() ? 0 : 19) + (separator_pending ? 13 : 0);
        // Packing goes on after an item that does not fit and leaves the remaining width as it
        // was, so a narrower item further on can still get into the row.
        if (needed > remaining) {
            if (separator_pending && !out.overflow.empty())
                out.overflow.push_back({ "|", "", false, true });
            if (alternatives.empty()) {
                out.overflow.push_back(action);
            } else {
                // The alternatives take the button's place in the overflow as single entries. Each
                // is enabled only if the main action is enabled too.
                for (ToolbarEntry& alt : alternatives) {
                    alt.enabled = alt.enabled && action.enabled;
                    out.overflow.push_back(std::move(alt));
                }
            }
            continue;
        }
        if (separator_pending) {
            PlacedItem line;
            line.kind = PlacedItem::Kind::Separator;
            // The line carries the index of the button after it, not that of the "|" in the items.
            line.index = index;
            out.row.push_back(std::move(line));
        }
        PlacedItem button;
        button.index = index;
        button.action = std::move(action);
        button.label = std::move(label);
        button.width = width;
        button.alternatives = std::move(alternatives);
        out.row.push_back(std::move(button));
        remaining -= needed;
        placed = true;
        separator_pending = false;
    }
    // The row has at least one flexible space. One added here gets the index items.size(), just
    // past the last real item.
    if (!flexible) {
        PlacedItem space;
        space.kind = PlacedItem::Kind::FlexibleSpace;
        space.index = items.size();
        out.row.push_back(std::move(space));
    }
    return out;
}

// Every word of the filter must occur in the id or the title, in any order and ignoring case. An
// empty filter has no words, so it lists every choice that is not hidden.
std::vector<ToolbarChoice> filter_toolbar_choices(std::vector<ToolbarChoice> choices, std::string_view filter)
{
    std::vector<std::string> words = split_words(panels::to_lower_full(filter));
    std::vector<std::pair<std::string, ToolbarChoice>> keyed;
    for (ToolbarChoice& choice : choices) {
        if (choice.hidden)
            continue;
        std::string id = panels::to_lower_full(choice.id);
        std::string title = panels::to_lower_full(choice.title);
        bool listed = std::all_of(words.begin(), words.end(), [&](const std::string& w) {
            return id.find(w) != std::string::npos || title.find(w) != std::string::npos;
        });
        // The lowercased title is kept as the sort key, so it is computed once per choice and not
        // in each comparison.
        if (listed)
            keyed.emplace_back(std::move(title), std::move(choice));
    }
    // Markers come first, then the rest by title. The sort is stable, so choices with equal titles
    // keep the order they came in.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        bool ma = is_marker(a.second.id);
        bool mb = is_marker(b.second.id);
        if (ma != mb)
            return ma;
        return a.first < b.first;
    });
    std::vector<ToolbarChoice> out;
    out.reserve(keyed.size());
    for (auto& [key, choice] : keyed)
        out.push_back(std::move(choice));
    return out;
}

namespace {

// Gives 0 for an empty list, which is not a valid index there, so callers must check the count
// before using it.
std::size_t clamp_index(std::size_t index, std::size_t count) { return count == 0 ? 0 : std::min(index, count - 1); }

// Home, End, a page or one step back or forward in a list of `count`; none for other keys.
std::optional<std::size_t> stepped(std::size_t at, std::size_t count, CustomiserKey key, CustomiserKey back, CustomiserKey forward)
{
    if (key == back)
        return at > 0 ? at - 1 : 0;
    if (key == forward)
        return clamp_index(at + 1, count);
    switch (key) {
    case CustomiserKey::Home:
        return 0;
    case CustomiserKey::End:
        return clamp_index(count, count);
    case CustomiserKey::PageUp:
        // The indexes are unsigned, so the comparison comes before the subtraction to keep a page
        // up near the top from wrapping round to a huge number.
        return at > customiser_page_rows ? at - customiser_page_rows : 0;
    case CustomiserKey::PageDown:
        return clamp_index(at + customiser_page_rows, count);
    default:
        return std::nullopt;
    }
}

bool choices_key(ToolbarEditor& editor, CustomiserCursor& cursor, CustomiserKey key, const std::vector<ToolbarChoice>& listed)
{
    const std::size_t count = listed.size();
    std::size_t& at = cursor.choice;
    // The filter may have shortened the list since the last key, so the cursor is brought back
    // into range before anything reads it.
    at = clamp_index(at, count);
    // Must come before stepped, which would take Up at the top as a move to 0 and keep the cursor
    // in the list for good.
    if (key == CustomiserKey::Up && (at == 0 || count == 0)) {
        cursor.area = CustomiserCursor::Area::Filter;
        return true;
    }
    if (auto moved = stepped(at, count, key, CustomiserKey::Up, CustomiserKey::Down)) {
        at = *moved;
        return true;
    }
    if (key != CustomiserKey::Activate)
        return false;
    // Appends the choice at the end of the edited list. Insert ignores an action that is already
    // there, and the key counts as handled even when nothing was added.
    if (count > 0)
        editor.insert({ std::nullopt, listed[at].id }, editor.items().size());
    return true;
}

bool strip_key(ToolbarEditor& editor, CustomiserCursor& cursor, CustomiserKey key)
{
    // A copy, so items[at] still names the right chip while the editor replaces its list.
    const std::vector<std::string> items = editor.items();
    const std::size_t count = items.size();
    std::size_t& at = cursor.chip;
    at = clamp_index(at, count);
    if (auto moved = stepped(at, count, key, CustomiserKey::Left, CustomiserKey::Right)) {
        at = *moved;
        return true;
    }
    switch (key) {
    case CustomiserKey::Down:
        cursor.area = CustomiserCursor::Area::Filter;
        return true;
    case CustomiserKey::Up:
        return true;
    case CustomiserKey::Activate:
    case CustomiserKey::Remove:
        if (count > 0) {
            editor.remove(at);
            // The cursor stays at the same position and so lands on the chip after the removed
            // one, or on the new last chip when the end was removed.
            at = clamp_index(at, editor.items().size());
        }
        return true;
    case CustomiserKey::MoveLeft:
        if (count > 0 && at > 0) {
            // No shift is applied when moving left, since the chip comes from behind its target
            // gap. The cursor then follows the chip.
            editor.insert({ at, items[at] }, at - 1);
            --at;
        }
        return true;
    case CustomiserKey::MoveRight:
        // Past the next chip: the move takes its own place out first.
        if (at + 1 < count) {
            // For b at 1 in a b c the gap is 3, insert lowers it to 2 after taking b out, and the
            // list becomes a c b with the cursor on 2.
            editor.insert({ at, items[at] }, at + 2);
            ++at;
        }
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns true when the key was used up and false when it meant nothing in the current area. Next
// is handled first, so it works the same way in all three areas.
bool customiser_key(ToolbarEditor& editor, CustomiserCursor& cursor, CustomiserKey key, const std::vector<ToolbarChoice>& listed)
{
    if (key == CustomiserKey::Next) {
        using Area = CustomiserCursor::Area;
        static constexpr std::array<Area, 3> order { Area::Strip, Area::Filter, Area::Choices };
        std::size_t at = static_cast<std::size_t>(std::find(order.begin(), order.end(), cursor.area) - order.begin());
        // An empty list is passed over; the filter is always there.
        do
            at = (at + 1) % order.size();
        while ((order[at] == Area::Strip && editor.items().empty()) || (order[at] == Area::Choices && listed.empty()));
        cursor.area = order[at];
        return true;
    }
    switch (cursor.area) {
    case CustomiserCursor::Area::Filter:
        // Up and Down leave the filter only towards a list that has items. The position remembered
        // from the last visit is reused after clamping.
        if (key == CustomiserKey::Up && !editor.items().empty()) {
            cursor.area = CustomiserCursor::Area::Strip;
            cursor.chip = clamp_index(cursor.chip, editor.items().size());
            return true;
        }
        if (key == CustomiserKey::Down && !listed.empty()) {
            cursor.area = CustomiserCursor::Area::Choices;
            cursor.choice = clamp_index(cursor.choice, listed.size());
            return true;
        }
        return false;
    case CustomiserCursor::Area::Strip:
        return strip_key(editor, cursor, key);
    case CustomiserCursor::Area::Choices:
        return choices_key(editor, cursor, key, listed);
    }
    return false;
}

} // namespace app::chrome
