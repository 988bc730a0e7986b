/*
 * Holds the built-in commands and the extra toolbar items in two constant arrays and finds their
 * rows by id. The arrays are fixed at compile time and never change, so spans, row pointers and
 * titles handed out from here stay valid while the program runs and need no locking. find_command
 * also draws the line between built-in and other commands: command_enabled treats an id as built
 * in exactly when it returns a row. table_title joins both arrays for callers that need only a
 * label.
 */
#include "app/commands/command_table.hpp"

namespace app::commands {

namespace {

// Each row gives the id, the title, a key, the context in which the key applies, and the condition
// number that condition_holds evaluates. An empty key means the table assigns none. A key may
// repeat when the contexts differ: "shift-f6" is "rename-move" in FilePane and "rename-symbol" in
// TextEditor. For conditions, compare "view" with 8, which holds on a folder, and "edit" with 12,
// which needs a file. The row count is tied to command_count: an extra row fails to compile, while
// a missing one leaves a value-initialised row at the end.
constexpr std::array<CommandSpec, command_count> commands { {
    { "customize-toolbar", "Customize Toolbar…", "", "Ostrel", 0 },
    { "keep-preview", "Keep Preview Tab", "ctrl-shift-enter", "Ostrel", 48 },
    { "palette", "Show All Commands", "f1", "Ostrel", 0 },
    { "toggle-keystrokes", "Show Keystrokes", "", "Ostrel", 0 },
    { "duplicate-panel-tab", "Duplicate Tab", "", "Ostrel", 46 },
    { "jump-to", "Jump To…", "", "FilePane", 2 },
    { "left-panel-menu", "Open Left Panel Menu", "alt-f1", "Ostrel", 1 },
    { "right-panel-menu", "Open Right Panel Menu", "alt-f2", "Ostrel", 1 },
    { "rename", "Rename / Save File", "f2", "Ostrel", 22 },
    { "view", "View File", "f3", "Ostrel", 8 },
    { "edit", "Edit File", "f4", "FilePane", 12 },
    { "view-hex", "View as Hex", "", "FilePane || PreviewPane", 10 },
    { "view-dump", "View as Dump", "", "FilePane || PreviewPane", 10 },
    { "edit-hex", "Edit as Hex", "", "FilePane", 11 },
    { "copy", "Copy to Opposite Panel", "f5", "FilePane", 14 },
    { "copy-path", "Copy Path", "ctrl-shift-c", "Ostrel", 15 },
    { "remote-connections", "Remote Connections", "", "Ostrel", 18 },
    { "copy-cursor", "Copy Item Under Cursor", "shift-f5", "FilePane", 16 },
    { "rename-move", "Rename/Move", "shift-f6", "FilePane", 17 },
    { "move", "Move to Opposite Panel", "f6", "FilePane", 19 },
    { "mkdir", "New Folder", "f7", "FilePane", 3 },
    { "trash", "Move to Trash", "f8", "FilePane", 19 },
    { "delete-permanently", "Delete Permanently", "shift-f8", "FilePane", 19 },
    { "select-color-theme", "Preferences: Color Theme…", "", "Ostrel", 0 },
    { "select-file-icon-theme", "Preferences: File Icon Theme…", "", "Ostrel", 0 },
    { "git-auto-fetch", "Git: Configure Auto Fetch", "", "Ostrel", 0 },
    { "source-control", "Git: Open Source Control", "", "Ostrel", 0 },
    { "manage-workspace-trust", "Workspaces: Manage Workspace Trust", "", "Ostrel", 0 },
    { "organization-policies", "Ostrel: Show Organization Policies", "", "Ostrel", 0 },
    { "about", "Ostrel: About", "", "Ostrel", 0 },
    { "desktop-check", "Ostrel: Check for Updates", "", "Ostrel", 0 },
    { "desktop-download", "Ostrel: Download Update", "", "Ostrel", 0 },
    { "desktop-restart", "Ostrel: Restart to Update", "", "Ostrel", 0 },
    { "desktop-notes", "Ostrel: Show Release Notes", "", "Ostrel", 0 },
    { "check-extension-updates", "Extensions: Check for Updates", "", "Ostrel", 0 },
    { "update-all-extensions", "Extensions: Update All Extensions", "", "Ostrel", 0 },
    { "manage-node-runtimes", "Developer: Manage Node.js Runtimes", "", "Ostrel", 0 },
    { "settings", "Settings", "f9", "Ostrel", 0 },
    { "new-window", "New Window", "ctrl-n", "Ostrel", 0 },
    { "quit-app", "Quit Ostrel", "ctrl-q", "Ostrel", 0 },
    { "quit", "Close Window", "f10", "Ostrel", 0 },
    { "extensions", "Extensions", "f11", "Ostrel", 0 },
    { "processes", "Processes", "", "Ostrel", 0 },
    { "process-tree", "Processes: Toggle Process Tree", "", "Ostrel", 0 },
    { "temp-open", "Open Saved Collection", "", "Ostrel", 0 },
    { "temp-save", "Save Temporary Collection As", "", "Ostrel", 0 },
    { "temp-new", "New Temporary Panel", "", "Ostrel", 0 },
    { "temp-send", "Send to Temporary Panel", "", "Ostrel", 0 },
    { "temp-reveal", "Reveal Original in Opposite Panel", "", "Ostrel", 0 },
    { "selection.inspect", "Selection Inspector", "", "Ostrel", 0 },
    { "selection.summary", "Selection: Show Summary", "", "Ostrel", 0 },
    { "terminal", "Toggle Terminal", "f12", "Ostrel", 0 },
    { "switch", "Switch Panel", "tab", "FilePane || MediaViewer || PreviewPane || PreviewTab || (PreviewTab > Input)", 1 },
    { "up", "Cursor Up", "up", "FilePane", 6 },
    { "down", "Cursor Down", "down", "FilePane", 6 },
    { "left", "Previous Column", "left", "FilePane", 7 },
    { "right", "Next Column", "right", "FilePane", 6 },
    { "first", "First Entry", "home", "FilePane", 6 },
    { "last", "Last Entry", "end", "FilePane", 6 },
    { "page-up", "Previous Page", "pageup", "FilePane", 6 },
    { "page-down", "Next Page", "pagedown", "FilePane", 6 },
    { "open", "Open Entry", "enter", "FilePane", 6 },
    { "parent", "Go to Parent Folder", "backspace", "FilePane", 21 },
    { "home", "Go to Home Folder", "ctrl-home", "FilePane", 2 },
    { "refresh", "Refresh Folder", "ctrl-r", "FilePane", 2 },
    { "hidden", "Toggle Hidden Files", "ctrl-.", "Ostrel", 0 },
    { "new-tab", "New Folder Tab", "ctrl-t", "Ostrel", 0 },
    { "close-tab", "Close Tab", "ctrl-w", "Ostrel", 46 },
    { "next-tab", "Next Tab", "ctrl-pagedown", "Ostrel", 47 },
    { "mark", "Mark / Unmark Entry", "space", "FilePane", 8 },
    { "mark-next", "Mark Entry and Move Down", "insert", "FilePane", 6 },
    { "select-all", "Mark All Entries", "ctrl-a", "FilePane", 13 },
    { "mark-down", "Select Down", "shift-down", "FilePane", 6 },
    { "mark-up", "Select Up", "shift-up", "FilePane", 6 },
    { "mark-left", "Select to Previous Column", "shift-left", "FilePane", 6 },
    { "mark-right", "Select to Next Column", "shift-right", "FilePane", 6 },
    { "mark-first", "Select to First Entry", "shift-home", "FilePane", 6 },
    { "mark-last", "Select to Last Entry", "shift-end", "FilePane", 6 },
    { "mark-page-up", "Select to Previous Page", "shift-pageup", "FilePane", 6 },
    { "mark-page-down", "Select to Next Page", "shift-pagedown", "FilePane", 6 },
    { "location", "Go to Folder", "alt-d", "Ostrel", 0 },
    { "find-in-files", "Find in Files", "ctrl-shift-f", "Ostrel", 5 },
    { "find", "Find Files", "alt-f7", "Ostrel", 5 },
    { "new-file", "Open / Create File", "shift-f4", "Ostrel", 4 },
    { "create-archive", "Create Archive…", "", "FilePane", 20 },
    { "save", "Save File", "ctrl-s", "Ostrel", 23 },
    { "custom-editor-show", "Custom Editor: Show Editor", "ctrl-shift-e", "Ostrel", 0 },
    { "custom-editor-new-view", "Custom Editor: New View", "ctrl-\\", "Ostrel", 0 },
    { "custom-editor-save-copy", "Custom Editor: Save a Copy…", "ctrl-shift-s", "Ostrel", 0 },
    { "custom-editor-revert", "Custom Editor: Revert", "ctrl-shift-r", "Ostrel", 0 },
    { "custom-editor-backup", "Custom Editor: Back Up", "ctrl-shift-b", "Ostrel", 0 },
    { "navigate-back", "Navigate Back", "alt-left", "FilePane || (NavigationBack > Input)", 24 },
    { "navigate-forward", "Navigate Forward", "alt-right", "FilePane || (NavigationForward > Input)", 25 },
    { "toggle-line-wrap", "Toggle Line Wrap", "", "Ostrel", 26 },
    { "toggle-line-numbers", "Toggle Line Numbers", "cmd-f3", "TextEditor", 26 },
    { "typescript.projectStatus", "TypeScript: Show Project Status", "", "TextEditor", 40 },
    { "typescript.restart", "TypeScript: Restart Bundled Server", "", "TextEditor", 40 },
    { "source.organizeImports", "TypeScript: Organize Imports", "", "TextEditor", 41 },
    { "source.sortImports", "TypeScript: Sort Imports", "", "TextEditor", 42 },
    { "source.removeUnusedImports", "TypeScript: Remove Unused Imports", "", "TextEditor", 43 },
    { "expand-selection", "Expand Selection", "alt-shift-right", "TextEditor", 26 },
    { "editor-context-menu", "Show Editor Context Menu", "shift-f10", "TextEditor", 26 },
    { "shrink-selection", "Shrink Selection", "alt-shift-left", "TextEditor", 26 },
    { "file-history", "Timeline: Show File History", "", "", 1 },
    { "workspace-history", "Timeline: Show Workspace History", "", "", 1 },
    { "editor.action.commentLine", "Toggle Line Comment", "ctrl-/", "TextEditor", 26 },
    { "editor.action.blockComment", "Toggle Block Comment", "alt-shift-a", "TextEditor", 26 },
    { "format-document", "Language: Format Document", "alt-shift-f", "TextEditor", 44 },
    { "format-selection", "Language: Format Selection", "", "TextEditor", 45 },
    { "toggle-inlay-hints", "Language: Toggle Inlay Hints", "", "TextEditor", 29 },
    { "signature-help", "Language: Signature Help", "ctrl-shift-space", "TextEditor", 28 },
    { "document-symbols", "Language: Go to Symbol in File", "ctrl-shift-o", "TextEditor", 30 },
    { "workspace-symbols", "Language: Go to Symbol in Workspace", "ctrl-alt-o", "TextEditor", 31 },
    { "implementation", "Language: Go to Implementation", "ctrl-f12", "TextEditor", 36 },
    { "declaration", "Language: Go to Declaration", "", "TextEditor", 37 },
    { "type-definition", "Language: Go to Type Definition", "", "TextEditor", 38 },
    { "color-presentation", "Language: Change Color Format", "", "TextEditor", 32 },
    { "incoming-calls", "Language: Show Incoming Calls", "", "TextEditor", 33 },
    { "outgoing-calls", "Language: Show Outgoing Calls", "", "TextEditor", 33 },
    { "supertypes", "Language: Show Supertypes", "", "TextEditor", 34 },
    { "subtypes", "Language: Show Subtypes", "", "TextEditor", 34 },
    { "references", "Language: Find All References", "shift-f12", "TextEditor", 35 },
    { "rename-symbol", "Language: Rename Symbol", "shift-f6", "TextEditor", 39 },
    { "definition", "Language: Go to Definition", "ctrl-alt-down", "Input", 27 },
    { "inline-trigger", "Language: Trigger Inline Suggestion", "", "TextEditor", 27 },
    { "inline-next", "Language: Next Inline Suggestion", "alt-]", "TextEditor", 27 },
    { "inline-previous", "Language: Previous Inline Suggestion", "alt-[", "TextEditor", 27 },
    { "completions", "Language: Show Completions", "ctrl-space", "Input", 27 },
    { "escape", "Cancel / Close", "escape", "Ostrel", 0 },
    { "imageViewer.navigatePrev", "Image Viewer: Previous", "left", "MediaViewer", 50 },
    { "imageViewer.navigateNext", "Image Viewer: Next", "right", "MediaViewer", 51 },
    { "media-play-pause", "Media: Play / Pause", "space", "MediaViewer", 52 },
    { "media-refresh", "Media: Reload", "ctrl-r", "MediaViewer", 49 },
    { "sync", "Open Current Folder in Opposite Panel", "ctrl-equal", "FilePane", 2 },
    { "brief", "Toggle Brief / Details View", "ctrl-1", "FilePane", 2 },
    { "view-icons", "Large Icons View", "ctrl-2", "Ostrel", 2 },
    { "view-details", "Details View", "ctrl-3", "Ostrel", 2 },
    { "view-columns", "Finder Columns View", "ctrl-4", "Ostrel", 2 },
    { "view-brief", "Brief View", "ctrl-shift-1", "Ostrel", 2 },
    { "sort-name", "Sort by Name", "ctrl-f3", "FilePane", 2 },
    { "sort-size", "Sort by Size", "ctrl-f6", "FilePane", 2 },
    { "sort-date", "Sort by Modified Date", "ctrl-f5", "FilePane", 2 },
    { "sort-extension", "Sort by Extension", "ctrl-f4", "FilePane", 2 },
    { "quick-view", "Preview in Opposite Panel", "cmd-f3", "Ostrel", 9 },
    { "quick-edit", "Edit in Opposite Panel", "cmd-f4", "FilePane", 12 },
    { "panels", "Toggle File Panels", "ctrl-o", "Ostrel", 0 },
    { "temp-forget", "Forget Saved Collection", "", "Ostrel", 0 },
    { "new-terminal", "Terminal: New Terminal", "", "", 0 },
    { "terminal-open-link", "Terminal: Open Detected Link…", "", "", 0 },
    { "comment-threads", "Comments: Show Comment Threads", "", "", 0 },
    { "focus-notifications", "Focus Notifications", "ctrl-shift-n", "Ostrel", 0 },
    { "command-line", "Focus Command Line", "ctrl-l", "Ostrel", 0 },
} };

// Items that a toolbar can show beyond the commands above. They carry an id and a title but no
// key, context or condition, so find_command does not know them: command_enabled given "undo"
// finds no built-in row and goes on to ask the extension callbacks. The last three ids, "|", "*"
// and "@panel", name a separator, a flexible space and the panel actions rather than single
// commands. As above, the number of rows must be kept in step with toolbar_command_count, or the
// array fails to compile or ends in value-initialised rows.
constexpr std::array<ToolbarCommandSpec, toolbar_command_count> toolbar_commands { {
    { "editor-find", "Find in Document" },
    { "zoom-actual", "Actual Size" },
    { "code-actions", "Code Actions" },
    { "terminal-clear", "Clear Screen" },
    { "undo", "Undo" },
    { "redo", "Redo" },
    { "terminal-new", "New Terminal" },
    { "presentation", "Presentation" },
    { "as-media", "Media" },
    { "as-text", "Text" },
    { "as-hex", "Hex" },
    { "as-dump", "Dump" },
    { "as-auto", "Automatic" },
    { "zoom-in", "Zoom In" },
    { "zoom-out", "Zoom Out" },
    { "zoom-fit", "Fit" },
    { "git-stage-all", "Stage All Saved Changes" },
    { "git-refresh", "Refresh" },
    { "git-repository", "Repository…" },
    { "git-history", "History" },
    { "git-commit", "Commit Staged" },
    { "|", "Separator" },
    { "*", "Flexible Space" },
    { "@panel", "Panel Actions" },
} };

} // namespace

// Returns a view of the array, not a copy, in the order the rows are written. The length is part
// of the span's type, so a caller's loop bounds are known at compile time, and the const element
// type keeps callers from altering rows that the lookups below also read.
std::span<const CommandSpec, command_count> command_table() { return commands; }

// Works as command_table does, for the toolbar items alone; a caller that wants everything a
// toolbar can hold has to walk both spans.
std::span<const ToolbarCommandSpec, toolbar_command_count> toolbar_command_table() { return toolbar_commands; }

// Scans the rows from the top and compares whole ids, case included, so "Copy" does not find
// "copy", and "copy" does not stop at "copy-path". The cost grows with the table, since there is
// no index to keep in step when rows are added. Some ids are also spelled out in
// builtin_command_enabled and unavailable_reason, so renaming one here without changing it there
// silently drops its special rule: a renamed "temp-save" would fall back to condition 0 and be
// enabled everywhere.
const CommandSpec* find_command(std::string_view id)
{
    // The loop variable has to be a reference: the address of a by-value copy would dangle as soon
    // as the function returned, whereas this one points into the static array.
    for (const CommandSpec& row : commands)
        if (row.id == id)
            return &row;
    // Null is an ordinary answer here, for an extension's id, a toolbar item or an empty string,
    // so callers must test the pointer before they use it.
    return nullptr;
}

// Same scan over the toolbar items. It does not look at the command table, so "copy" gives null
// here although a toolbar may well show that command; table_title is the function that tries both.
const ToolbarCommandSpec* find_toolbar_command(std::string_view id)
{
    // Bound by reference for the same reason as in find_command: the returned address must be that
    // of the stored row.
    for (const ToolbarCommandSpec& row : toolbar_commands)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Finds a label for an id from either array. The returned view refers to the title's own
// characters in static storage, so it can be kept without copying and the caller frees nothing.
std::optional<std::string_view> table_title(std::string_view id)
{
    // Commands are tried first, so if an id were ever added to both arrays, the command's title
    // would win and the toolbar's would no longer be reachable from here.
    if (const CommandSpec* row = find_command(id))
        return row->title;
    // Reached only for ids that are not commands: "zoom-fit" misses above and yields "Fit" here.
    if (const ToolbarCommandSpec* row = find_toolbar_command(id))
        return row->title;
    // An id in neither array, such as one with the "vscode:" prefix, has no title here. The empty
    // optional keeps that apart from a row whose title is an empty string, and the caller has to
    // supply its own label.
    return std::nullopt;
}

} // namespace app::commands
