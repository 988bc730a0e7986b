/*
 * Turns a JSON question about a path into a walk down from the root through cached folder
 * listings, then answers from the editor's open texts, those listings or a bounded read. The serve
 * loop passes its requests to answer, which gets folders through listing; forget drops cached data
 * so that the next question fetches it again. The open texts are guarded by a mutex because other
 * threads change them, while the folder and file caches and their counters have no lock, so calls
 * that touch them must not overlap.
 */
#include "app/remote/typescript_bridge.hpp"

#include <algorithm>

#include "app/remote/bounded.hpp"
#include "app/remote/connections.hpp"
#include "base/utf8.hpp"

namespace app::remote {

namespace {

// The added slash ends the prefix at a component boundary: folder "src" matches "src/a.ts" but not
// "src2/a.ts".
std::string folder_prefix(const locations::ProviderPath& folder)
{
    std::string uri = folder.to_uri();
    return folder.components.empty() ? uri : uri + "/";
}

} // namespace

base::Result<std::string> RemoteTreeAccess::read_default(const locations::ProviderPath& file, std::uint64_t limit,
    const core::CancelFlag& cancel)
{
    return read_remote_bounded(file, limit, cancel);
}

base::Result<std::vector<panels::ProviderEntry>> RemoteTreeAccess::list_default(const locations::ProviderPath& folder,
    const core::CancelFlag& cancel)
{
    return list_connection_folder(folder, cancel);
}

void OpenDocumentTexts::set(const locations::ProviderPath& path, std::string text)
{
    std::lock_guard lock(m_mutex);
    m_texts[path.to_uri()] = std::move(text);
}

void OpenDocumentTexts::remove(const locations::ProviderPath& path)
{
    std::lock_guard lock(m_mutex);
    m_texts.erase(path.to_uri());
}

std::optional<std::string> OpenDocumentTexts::text(const locations::ProviderPath& path) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_texts.find(path.to_uri());
    if (found == m_texts.end())
        return std::nullopt;
    // The text is copied while the lock is held, so the caller's copy stays intact when the editor
    // replaces or removes the document.
    return found->second;
}

bool OpenDocumentTexts::any_inside(const locations::ProviderPath& folder) const
{
    std::string prefix = folder_prefix(folder);
    std::lock_guard lock(m_mutex);
    // In the sorted map, keys sharing a prefix stand together from the first key not less than it,
    // so the whole map need not be scanned.
    auto from = m_texts.lower_bound(prefix);
    return from != m_texts.end() && from->first.starts_with(prefix) && from->first.size() > prefix.size();
}

RemoteTypeScriptBridge::RemoteTypeScriptBridge(locations::ProviderPath root, std::shared_ptr<const OpenDocumentTexts> open,
    RemoteTreeAccess access)
    : m_root(std::move(root))
    , m_open(std::move(open))
    , m_access(std::move(access))
{
}

// The pointer refers into m_folders. A std::map keeps its elements in place when others are added,
// so it stays usable until forget drops that folder.
base::Result<const RemoteTypeScriptBridge::Listing*> RemoteTypeScriptBridge::listing(const locations::ProviderPath& folder)
{
    if (auto cached = m_folders.find(folder.components); cached != m_folders.end())
        return &cached->second;
    // Tested after the cache look-up, so known folders still answer when the budget is used up;
    // only a new folder is refused.
    if (m_folders.size() >= remote_folder_budget)
        return base::fail("Remote directory budget reached");
    auto entries = TRY(m_access.list(folder, m_cancel));
    // With 32,000 entries held, a folder of 768 still fits; one of 769 fails and leaves the count
    // and the cache as they were.
    if (m_entries + entries.size() > remote_entry_budget)
        return base::fail("Remote listing too large");
    m_entries += entries.size();
    Listing listing;
    for (auto& entry : entries)
        listing[entry.name] = entry.directory;
    return &m_folders.emplace(folder.components, std::move(listing)).first->second;
}

base::Result<base::json::Value> RemoteTypeScriptBridge::answer(const base::json::Value& params)
{
    using Value = base::json::Value;
    if (!params.is_object() || !params.contains("path") || !params["path"].is_string())
        return base::fail("Missing path");
    // A missing or non-text operation becomes empty, matches no case below and is answered with
    // null once the path has been walked.
    std::string operation = params.contains("operation") && params["operation"].is_string() ? params["operation"].get<std::string>() : "";

    // Resolve the path from the root, which always exists as a folder; below a missing part
    // or a file nothing is listed.
    locations::ProviderPath path = m_root;
    bool exists = true, folder = true;
    std::string_view text = params["path"].get_ref<const std::string&>();
    std::size_t start = 0;
    // Without another slash, end is the text's size and start moves one past it, which ends the
    // loop. Empty parts are skipped, so "a//b/" means "a/b" and an empty path means the root.
    while (start <= text.size()) {
        std::size_t end = std::min(text.find('/', start), text.size());
        std::string_view part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (!locations::is_valid_provider_component(part))
            return base::fail("Invalid filesystem path component");
        if (exists && folder) {
            // A failed listing ends the request with an error, so a connection problem is not
            // reported as a missing file.
            const Listing* parent = TRY(listing(path));
            auto found = parent->find(std::string(part));
            exists = found != parent->end();
            folder = exists && found->second;
        } else {
            exists = folder = false;
        }
        // Added even when the part is missing remotely, because the open texts are looked up by
        // the full path and may hold a document the connection does not list.
        path.components.emplace_back(part);
    }
    std::optional<std::string> open = m_open ? m_open->text(path) : std::nullopt;

    if (operation == "fileExists")
        return Value(open.has_value() || (exists && !folder));
    if (operation == "directoryExists")
        return Value(exists && folder);
    if (operation == "getAccessibleEntries") {
        // Null says there is no such folder; an empty folder gives an object with two empty lists
        // instead.
        if (!(exists && folder))
            return Value(nullptr);
        const Listing* entries = TRY(listing(path));
        std::vector<std::string> files, directories;
        for (const auto& [name, is_folder] : *entries) {
            if (!is_folder) {
                files.push_back(name);
                continue;
            }
            // Only folders that hold an open document: a server must not crawl the tree.
            locations::ProviderPath child = path;
            child.components.push_back(name);
            if (m_open && m_open->any_inside(child))
                directories.push_back(name);
        }
        std::sort(files.begin(), files.end());
        std::sort(directories.begin(), directories.end());
        Value out = Value::object();
        out["files"] = files;
        out["directories"] = directories;
        return out;
    }
    if (operation == "readFile") {
        // An open document is answered before the cache and the connection, and uses none of the
        // session's bytes.
        if (open)
            return Value(*open);
        if (auto cached = m_files.find(path.components); cached != m_files.end())
            return Value(cached->second);
        // After 30 MiB of reads only 2 MiB remain, so that becomes the limit instead of 4 MiB. The
        // subtraction relies on a read returning no more than its limit, or m_bytes could pass the
        // total and wrap around.
        std::uint64_t limit = std::min(remote_file_limit, remote_session_bytes - m_bytes);
        std::string bytes = TRY(m_access.read(path, limit, m_cancel));
        if (!base::utf8::is_valid(bytes))
            return base::fail("stream did not contain valid UTF-8");
        m_bytes += bytes.size();
        return Value(m_files.emplace(path.components, std::move(bytes)).first->second);
    }
    return Value(nullptr);
}

void RemoteTypeScriptBridge::forget(const locations::ProviderPath& file)
{
    // The length is compared first, so std::equal has enough components to read. The root itself
    // and files outside it are ignored.
    if (file.scheme != m_root.scheme || file.components.size() <= m_root.components.size()
        || !std::equal(m_root.components.begin(), m_root.components.end(), file.components.begin()))
        return;
    m_files.erase(file.components);
    std::vector<std::string> folder(file.components.begin(), file.components.end() - 1);
    if (auto listed = m_folders.find(folder); listed != m_folders.end()) {
        // The dropped listing's entries are given back to the budget; the minimum keeps the
        // unsigned count from wrapping below zero.
        m_entries -= std::min(m_entries, listed->second.size());
        m_folders.erase(listed);
    }
}

void RemoteTypeScriptBridge::serve(base::Receiver<base::json::Value> queue, const std::function<void(base::json::Value)>& reply)
{
    while (auto request = queue.recv()) {
        // A request without an id or params is still answered: the id becomes null and answer
        // reports the missing path.
        base::json::Value id = request->is_object() && request->contains("id") ? (*request)["id"] : base::json::Value(nullptr);
        auto result = answer(request->is_object() && request->contains("params") ? (*request)["params"] : base::json::Value(nullptr));
        base::json::Value message = { { "jsonrpc", "2.0" }, { "id", id } };
        if (result)
            message["result"] = std::move(*result);
        else
            message["error"] = { { "code", -32000 }, { "message", result.error().message() } };
        reply(std::move(message));
    }
}

} // namespace app::remote
