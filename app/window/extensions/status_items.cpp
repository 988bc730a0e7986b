/*
 * Status events arrive as JSON and are decoded in full before the window's list is touched; the
 * item then replaces its predecessor, found by host and handle together. The drawing code hands
 * the sorted list to the bar once for each side, with handlers that name an item by its position
 * in that list. A click goes the other way: the position gives the item, the item's host number
 * gives the function that posts to that host. Items, posting functions and sinks share the host
 * number as their key and are forgotten together.
 */
#include "app/window/extensions/status_items.hpp"

#include <algorithm>

#include "app/editor/documents.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/pane_model.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/core/keys.hpp"

namespace app::window {

namespace {

using Json = nlohmann::json;

// A whole number of at least 0, however the JSON reader typed it.
std::optional<std::uint64_t> counter(const Json& value)
{
    // The JSON type tells signed from unsigned numbers, so 7 may be held either way and gives 7 in
    // both cases. A value of -1 or 2.0 gives none.
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    return std::nullopt;
}

// The first field that fails ends the decoding. A missing field and one of the wrong type give the
// same "lacks" message.
base::Result<chrome::StatusItem> decode_status(std::uint64_t host, std::uint64_t handle, const Json& value)
{
    if (!value.is_object())
        return base::fail("Status item is not an object");
    auto missing = [](const char* key) { return base::fail(std::string("Status item lacks \"") + key + "\""); };
    chrome::StatusItem item;
    item.host = host;
    item.handle = handle;
    auto text = [&](const char* key, std::string& out) -> base::Result<void> {
        auto found = value.find(key);
        if (found == value.end() || !found->is_string())
            return missing(key);
        out = found->get<std::string>();
        return {};
    };
    // Null counts as absent. A present value that is not a boolean fails even where the flag is
    // optional.
    auto flag = [&](const char* key, bool& out, bool required) -> base::Result<void> {
        auto found = value.find(key);
        if (found == value.end() || found->is_null()) {
            if (required)
                return missing(key);
            return {};
        }
        if (!found->is_boolean())
            return missing(key);
        out = found->get<bool>();
        return {};
    };
    auto number = [&](const char* key) -> base::Result<double> {
        auto found = value.find(key);
        if (found == value.end() || !found->is_number())
            return missing(key);
        return found->get<double>();
    };
    TRY(text("text", item.text));
    TRY(text("tooltip", item.tooltip));
    TRY(flag("markdown", item.markdown, false));
    TRY(flag("icons", item.icons, false));
    TRY(flag("busy", item.busy, true));
    TRY(flag("clickable", item.clickable, true));
    item.alignment = static_cast<int>(TRY(number("alignment")));
    item.priority = TRY(number("priority"));
    item.severity = static_cast<int>(TRY(number("severity")));
    if (auto found = value.find("commands"); found != value.end())
        item.commands = *found;
    // A revision that is absent or not a counter becomes 0, and that number is what a click sends
    // back.
    if (auto found = value.find("revision"); found != value.end())
        item.revision = counter(*found).value_or(0);
    if (auto found = value.find("selector"); found != value.end() && !found->is_null())
        item.selector = *found;
    if (auto found = value.find("repositoryRoot"); found != value.end() && found->is_string())
        item.repository_root = std::filesystem::path(found->get<std::string>());
    return item;
}

} // namespace

base::Result<void> apply_status_event(WindowStatusItems& status, std::uint64_t host, const Json& event)
{
    // An event that is not an object takes the end iterator here and so fails below like one
    // without a handle.
    auto handle = event.is_object() ? event.find("handle") : event.end();
    auto number = handle != event.end() ? counter(*handle) : std::nullopt;
    if (!number)
        return base::fail("Status event lacks \"handle\"");
    std::uint64_t id = *number;
    std::optional<chrome::StatusItem> item;
    // Decoding comes before the erase: a failure returns here while the old item is still in the
    // list.
    if (auto value = event.find("value"); value != event.end() && !value->is_null())
        item = TRY(decode_status(host, id, *value));
    std::erase_if(status.items, [&](const chrome::StatusItem& i) { return i.host == host && i.handle == id; });
    if (item)
        status.items.push_back(std::move(*item));
    // The new item was appended, so among items that compare equal it lands behind the others.
    std::stable_sort(status.items.begin(), status.items.end(), chrome::status_item_before);
    return {};
}

void forget_status_host(WindowStatusItems& status, std::uint64_t host)
{
    std::erase_if(status.items, [&](const chrome::StatusItem& i) { return i.host == host; });
    status.hosts.erase(host);
    status.sinks.erase(host);
}

bool drop_status_items_of_ended_hosts(WindowStatusItems& status)
{
    // The ended hosts are gathered first because forgetting one erases from the map this loop
    // walks.
    std::vector<std::uint64_t> ended;
    for (const auto& [host, sink] : status.sinks)
        if (sink.expired())
            ended.push_back(host);
    const std::size_t before = status.items.size();
    for (std::uint64_t host : ended)
        forget_status_host(status, host);
    // A host that ended without items is forgotten too, but the result stays false as the bar
    // looks the same.
    return status.items.size() != before;
}

void send_status_click(const WindowStatusItems& status, std::size_t index, std::optional<std::string> link)
{
    if (index >= status.items.size())
        return;
    const chrome::StatusItem& item = status.items[index];
    auto host = status.hosts.find(item.host);
    if (host == status.hosts.end() || !host->second)
        return; // its host has gone: nothing to tell
    // A plain click sends a null link, as in {"kind": "statusClick", "handle": 3, "link": null,
    // "revision": 5}.
    host->second(Json { { "kind", "statusClick" }, { "handle", item.handle }, { "link", link ? Json(*link) : Json(nullptr) },
                        { "revision", item.revision } });
}

void fill_status_items(Ostrel& ostrel, chrome::BottomBarInput& bar, gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (ostrel.status_items.items.empty())
        return;
    // Stays empty unless the active pane shows a folder view with a local path.
    std::filesystem::path folder;
    if (const panels::FolderView* view = ostrel.pane_folder_view(ostrel.panes.layout.active_pane))
        if (auto local = view->location.local_path())
            folder = *local;
    // The handlers hold the window's entity weakly, so a click that outlives it does nothing.
    auto weak = cx.weak_entity();
    chrome::StatusItemHandlers handlers;
    handlers.click = [weak](std::size_t index, gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) { send_status_click(self.status_items, index, std::nullopt); });
    };
    handlers.link = [weak](std::size_t index, const std::string& link, gui::Window&, gui::App& app) {
        if (auto strong = weak.upgrade())
            strong->update(app, [&](Ostrel& self, gui::Context<Ostrel>&) { send_status_click(self.status_items, index, link); });
    };
    // Items with a document selector show while the active editor's document matches it.
    std::optional<chrome::SelectedDocument> document;
    if (auto editor = active_editor(ostrel))
        if (const editor::EditorDocument* open = ostrel.editors.documents.find(*editor))
            document = chrome::SelectedDocument { open->language.empty() ? std::string("plaintext") : open->language,
                open->member ? std::string() : std::string("file"), open->path.string() };
    // Without an active editor whose document is found, no selector matches.
    auto matches = [document](const Json& selector) { return document && chrome::document_selector_matches(selector, *document); };
    // Both calls get the whole list, since send_status_click looks the index up in the whole list.
    bar.left_items = chrome::render_status_items(ostrel.status_items.items, 1, folder, matches, handlers, window, cx.app());
    bar.right_items = chrome::render_status_items(ostrel.status_items.items, 2, folder, matches, handlers, window, cx.app());
}

} // namespace app::window
