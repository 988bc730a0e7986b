/*
 * Helpers that command handlers of several rooms share. Handlers are layered by wrapping an
 * earlier one. A location is shown on the opposite side by navigating there first and then placing
 * the cursor, either directly or by leaving a name for the listing to match. The cursor lookups
 * narrow in steps: one finds the entry, and the local and archive variants filter its result by
 * the kind of location.
 */
#include "app/window/core/shared_commands.hpp"

#include "app/panels/location_list.hpp"
#include "app/window/core/ostrel.hpp"
#include "base/utf8.hpp"

namespace app::window {

using H = commands::CommandHost;

commands::CommandHandler chain_command(const commands::EntryPoints& entries, std::string_view id,
                               std::function<bool(H&)> mine)
{
    // An `id` with no handler yet gives an empty `earlier`, which the lambda tests before it calls
    // it.
    const commands::CommandHandler* found = entries.find(id);
    commands::CommandHandler earlier = found ? *found : commands::CommandHandler {};
    // The lambda keeps its own copy of the earlier handler, so it does not depend on the entry
    // `found` points to once the caller stores a new one under `id`.
    return [earlier, mine = std::move(mine)](H& h) {
        if (mine(h) || !earlier)
            return;
        earlier(h);
    };
}

void reveal_in_other_side(Ostrel& o, std::size_t side, const panels::PanelLocation& location, gui::Context<Ostrel>& cx)
{
    auto parent = location.parent();
    if (!parent)
        return;
    // `side` has to be 0 or 1, since `1 - side` on an unsigned value wraps for anything larger.
    o.navigate_folder(1 - side, *parent, cx);
    panels::FolderView* view = o.pane_folder_view(1 - side);
    if (!view)
        return;
    // At once when the folder is listed already; otherwise the cursor lands on the name when
    // the listing arrives.
    const auto& entries = *view->entries;
    // While the view is loading no entry counts as a match, so the name below takes over.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!view->loading && entries[i].location == location) {
            view->cursor = i;
            view->cursor_name.reset();
            cx.notify();
            return;
        }
    if (auto name = location.file_name())
        view->cursor_name = base::utf8::lossy(*name);
    cx.notify();
}

namespace fs = std::filesystem;

void report_open_failure(Ostrel& ostrel, const base::Error& error)
{
    // The choice rests on the exact opening words of the message; any other wording ends up as a
    // plain notice.
    if (error.message().starts_with("File exceeds the 16 MiB text editor limit."))
        ostrel.show_error_card(std::string(could_not_open_title), error);
    else
        ostrel.show_error(std::string(could_not_open_title), error);
}

// The file entry under the cursor of the folder view `pane` shows; none for a folder, ".." or
// a pane without a folder view.
const panels::FolderEntry* cursor_file_entry(Ostrel& ostrel, std::size_t pane)
{
    const panels::FolderView* view = ostrel.pane_folder_view(pane);
    // An empty listing is covered too: cursor 0 is not below size 0. The returned pointer refers
    // into the view's own entries, so use it before the listing changes.
    if (!view || view->cursor >= view->entries->size())
        return nullptr;
    const panels::FolderEntry& entry = (*view->entries)[view->cursor];
    return entry.parent || entry.directory ? nullptr : &entry;
}

std::optional<fs::path> cursor_local_file(Ostrel& ostrel, std::size_t pane)
{
    if (const panels::FolderEntry* entry = cursor_file_entry(ostrel, pane))
        if (const auto* local = entry->location.as_local())
            return local->path;
    return std::nullopt;
}

std::optional<panels::PanelLocation> cursor_archive_member(Ostrel& ostrel, std::size_t pane)
{
    if (const panels::FolderEntry* entry = cursor_file_entry(ostrel, pane))
        if (entry->location.as_archive())
            return entry->location;
    return std::nullopt;
}

} // namespace app::window
