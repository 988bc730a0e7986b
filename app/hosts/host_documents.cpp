/*
 * Keeps the window's records about extension hosts and turns host requests into checked values.
 * Leases and callback routes refer to hosts by weak handles matched with `same_host`, so a dead
 * host's records go when `prune` or the next `route_for` sweeps them, not at the moment it dies.
 * Editor options take three steps: `apply_host_option_values` stores overrides,
 * `effective_editor_options` layers them over the settings, and `editor_options_value` writes the
 * outcome as JSON. Transcoding, folder checks, path prompts, comparisons and reveal positions are
 * free functions that keep nothing between calls.
 */
#include "app/hosts/host_documents.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include "app/settings/model.hpp"
#include "base/base64.hpp"
#include "base/utf8.hpp"
#include "text/line_diff.hpp"

namespace app::hosts {

namespace fs = std::filesystem;
using base::json::Value;

// Compares the ownership behind the handles instead of locking them, so the answer stays the same
// after the host has gone.
bool same_host(const HostHandle& a, const HostHandle& b) { return !a.owner_before(b) && !b.owner_before(a); }

std::optional<std::uint64_t> HostLeases::grant(std::uint64_t editor, const HostHandle& host, std::uint64_t request)
{
    auto entry = m_entries.find(editor);
    if (entry == m_entries.end())
        return std::nullopt;
    // Dropping the host's older lease first keeps one per document: after requests 5 and 9 only 9
    // is held, and a late release of 5 does nothing.
    std::erase_if(entry->second, [&](const auto& lease) { return same_host(lease.first, host); });
    entry->second.emplace_back(host, request);
    return request;
}

// May leave an entry with an empty list on purpose: `prune` removes it and reports that, which is
// how the window learns of it.
void HostLeases::release(const HostHandle& host, std::uint64_t lease)
{
    for (auto& [editor, list] : m_entries)
        std::erase_if(list, [&](const auto& held) { return held.second == lease && same_host(held.first, host); });
}

bool HostLeases::prune()
{
    bool removed = false;
    for (auto entry = m_entries.begin(); entry != m_entries.end();) {
        std::erase_if(entry->second, [](const auto& lease) { return lease.first.expired(); });
        // An entry that was added but never granted a lease is empty too, so `grant` has to come
        // before the next `prune`.
        if (entry->second.empty()) {
            entry = m_entries.erase(entry);
            removed = true;
        } else {
            ++entry;
        }
    }
    return removed;
}

bool HostLeases::held(std::uint64_t editor) const
{
    auto entry = m_entries.find(editor);
    // Expired leases are passed over here, while `leases` still counts them until `prune` runs.
    return entry != m_entries.end() && std::any_of(entry->second.begin(), entry->second.end(), [](const auto& l) { return !l.first.expired(); });
}

std::size_t HostLeases::leases(std::uint64_t editor) const
{
    auto entry = m_entries.find(editor);
    return entry == m_entries.end() ? 0 : entry->second.size();
}

std::string CallbackRoutes::route_for(const HostHandle& host, const std::string& extension, std::uint64_t session,
                                      const std::function<std::string()>& token)
{
    // Sweeping before the search bounds the map to living hosts plus the new route. `find` does
    // not sweep, so its result may name a host that has since expired.
    std::erase_if(m_routes, [](const auto& route) { return route.second.host.expired(); });
    for (const auto& [route, target] : m_routes)
        if (target.extension == extension && same_host(target.host, host))
            return route;
    std::string route = fmt::format("{}.{}", session, token());
    m_routes[route] = Route { extension, host };
    return route;
}

const CallbackRoutes::Route* CallbackRoutes::find(const std::string& route) const
{
    auto found = m_routes.find(route);
    return found == m_routes.end() ? nullptr : &found->second;
}

void apply_host_option_values(HostEditorOptions& options, const Value& values)
{
    if (!values.is_object())
        return;
    auto member = [&](const char* name) -> const Value* {
        auto found = values.find(name);
        return found == values.end() ? nullptr : &*found;
    };
    auto is_auto = [](const Value* value) { return value && value->is_string() && value->get<std::string>() == "auto"; };
    // A number outside 1 to 32, such as 0 or 40, leaves the earlier override in place; only "auto"
    // clears it and lets the setting show through again.
    if (const Value* tab = member("tabSize")) {
        if (tab->is_number_unsigned() && tab->get<std::uint64_t>() >= 1 && tab->get<std::uint64_t>() <= 32)
            options.tab_size = tab->get<std::uint64_t>();
        else if (is_auto(tab))
            options.tab_size.reset();
    }
    if (const Value* spaces = member("insertSpaces")) {
        if (spaces->is_boolean())
            options.insert_spaces = spaces->get<bool>();
        else if (is_auto(spaces))
            options.insert_spaces.reset();
    }
    if (const Value* numbers = member("lineNumbers"); numbers && numbers->is_number_integer()) {
        auto n = numbers->get<std::int64_t>();
        if (n == 0 || n == 1)
            options.line_numbers = n == 1;
    }
}

// For each option the host's override wins, then a setting of the right type, then the default in
// the struct. A tab size from the settings is clamped rather than refused, so 40 becomes 32 and 0
// becomes 1.
EffectiveEditorOptions effective_editor_options(const HostEditorOptions& options, const Value* tab_size, const Value* insert_spaces,
                                                const Value* line_numbers)
{
    EffectiveEditorOptions out;
    if (options.tab_size)
        out.tab_size = *options.tab_size;
    else if (tab_size && tab_size->is_number_unsigned())
        out.tab_size = std::clamp<std::uint64_t>(tab_size->get<std::uint64_t>(), 1, 32);
    if (options.insert_spaces)
        out.insert_spaces = *options.insert_spaces;
    else if (insert_spaces && insert_spaces->is_boolean())
        out.insert_spaces = insert_spaces->get<bool>();
    if (options.line_numbers)
        out.line_numbers = *options.line_numbers;
    else
        out.line_numbers = line_numbers && line_numbers->is_string() && line_numbers->get<std::string>() == "on";
    return out;
}

Value editor_options_value(const EffectiveEditorOptions& options)
{
    return Value { { "tabSize", options.tab_size }, { "indentSize", options.tab_size }, { "insertSpaces", options.insert_spaces },
        { "lineNumbers", options.line_numbers ? 1 : 0 }, { "cursorStyle", 1 } };
}

base::Result<std::string> transcode_for_host(bool encode, std::string_view content, const std::optional<std::string>& encoding,
                                             const std::string& fallback)
{
    // Starts as a failure so that a missing name and an unknown one both lead to the fallback; if
    // that fails too, its error is the one returned.
    base::Result<panels::TextEncoding> chosen = base::fail("no encoding");
    if (encoding)
        chosen = panels::parse_encoding_name(*encoding);
    if (!chosen)
        chosen = panels::parse_encoding_name(fallback);
    if (!chosen)
        return tl::unexpected(chosen.error());
    if (encode) {
        auto bytes = panels::encode_text_for_save(*chosen, content);
        if (!bytes)
            return tl::unexpected(bytes.error());
        return base::encode_base64(*bytes);
    }
    auto bytes = base::decode_base64(content);
    if (!bytes)
        return tl::unexpected(bytes.error());
    panels::SniffedEncoding sniffed = panels::sniff_bom(*bytes, chosen->encoding);
    // A byte-order mark found in the data overrules the requested encoding, so this has to be
    // settled before decoding.
    panels::TextEncoding used = sniffed.found ? panels::TextEncoding { sniffed.encoding, true } : *chosen;
    auto text = panels::decode_text(used, *bytes);
    if (!text)
        return tl::unexpected(text.error());
    // Tested on the decoded text because UTF-16 bytes hold zeros in ordinary text: "A" is 41 00 in
    // little-endian order.
    if (text->find('\0') != std::string::npos)
        return base::fail("Binary content");
    return text;
}

// All or nothing: one malformed item rejects the whole list, while an empty array is a valid,
// empty list.
std::optional<std::vector<HostFolder>> read_host_folder_list(const Value& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<HostFolder> out;
    for (const Value& item : value) {
        if (!item.is_object())
            return std::nullopt;
        auto path = item.find("path");
        auto name = item.find("name");
        if (path == item.end() || !path->is_string() || name == item.end() || !name->is_string())
            return std::nullopt;
        out.push_back({ path->get<std::string>(), name->get<std::string>() });
    }
    return out;
}

base::Result<std::vector<HostFolder>> check_host_folders(const Value& folders, bool trusted, std::span<const fs::path> trusted_folders)
{
    auto list = read_host_folder_list(folders);
    if (!list)
        return base::fail("Folder unavailable");
    std::vector<HostFolder> out;
    std::set<std::string> seen;
    for (const HostFolder& folder : *list) {
        std::error_code error;
        // Resolves links and ".." and fails for a path that does not exist. Two spellings of one
        // folder thus become the same string, which the duplicate test below relies on.
        fs::path canonical = fs::canonical(fs::path(folder.path), error);
        if (error)
            return base::fail("Folder unavailable");
        bool accepted = fs::is_directory(canonical, error) && seen.insert(canonical.string()).second
            && (!trusted || settings::path_in_folder_list(trusted_folders, canonical));
        if (!accepted)
            return base::fail("Duplicate or unavailable workspace folder");
        out.push_back({ canonical.string(), folder.name });
    }
    return out;
}

bool FolderOverrides::apply(const std::string& root, const std::optional<std::vector<HostFolder>>& previous, std::vector<HostFolder> folders)
{
    auto stored = m_folders.find(root);
    // Compare and swap: with both lists present they must match in paths, names and order;
    // otherwise both must be absent. A host that quotes a list where none is stored, or none where
    // one is, gets false and changes nothing.
    bool matches = previous && stored != m_folders.end() ? *previous == stored->second : !previous && stored == m_folders.end();
    if (!matches)
        return false;
    m_folders[root] = std::move(folders);
    return true;
}

const std::vector<HostFolder>* FolderOverrides::find(const std::string& root) const
{
    auto found = m_folders.find(root);
    return found == m_folders.end() ? nullptr : &found->second;
}

Value FolderOverrides::to_json(const std::vector<HostFolder>* folders)
{
    // Null means no override is stored, as distinct from an empty array, which is a stored list
    // without folders.
    if (!folders)
        return nullptr;
    Value out = Value::array();
    for (const HostFolder& folder : *folders)
        out.push_back(Value { { "path", folder.path }, { "name", folder.name } });
    return out;
}

HostPathPrompt read_path_prompt(const Value& request)
{
    HostPathPrompt prompt;
    // The type is tested before the value is read as a boolean, so a member such as 1 or "true"
    // counts as not set.
    auto flag = [&](const char* name) { return request.value(name, Value(false)).is_boolean() && request.value(name, false); };
    // "save" outranks "folders" when both are set, and a save prompt never allows multiple
    // choices.
    prompt.kind = flag("save") ? HostPathPrompt::Kind::Save : flag("folders") ? HostPathPrompt::Kind::Folders : HostPathPrompt::Kind::Files;
    prompt.multiple = prompt.kind != HostPathPrompt::Kind::Save && flag("multiple");
    if (auto title = request.find("title"); title != request.end() && title->is_string())
        prompt.title = title->get<std::string>();
    if (auto directory = request.find("directory"); directory != request.end() && directory->is_string()) {
        fs::path path(directory->get<std::string>());
        std::error_code error;
        if (fs::is_directory(path, error)) {
            prompt.folder = path;
        } else {
            // A path that is no existing folder is split: "/home/notes.txt" gives the folder
            // "/home" and the suggested name "notes.txt". With a trailing slash the file name is
            // empty and none is suggested.
            prompt.folder = path.parent_path();
            if (!path.filename().empty())
                prompt.suggested_name = base::utf8::lossy(path.filename().string());
        }
    }
    if (auto filters = request.find("filters"); filters != request.end() && filters->is_object())
        for (const auto& [name, extensions] : filters->items()) {
            std::vector<std::string> list;
            if (extensions.is_array())
                for (const Value& e : extensions)
                    if (e.is_string())
                        list.push_back(e.get<std::string>());
            // A filter whose value is no array is kept with an empty extension list, and entries
            // that are not strings are dropped.
            prompt.filters.emplace_back(name, std::move(list));
        }
    return prompt;
}

namespace {

// Turns a zero-based half-open range into one-based numbers: 4 to 6 becomes 5 to 7. An empty range
// stays empty, 4 to 4 becoming 5 to 5, and marks where an insertion or deletion sits.
Value comparison_range(std::size_t start, std::size_t end)
{
    return Value { { "startLineNumber", start + 1 }, { "endLineNumberExclusive", end + 1 } };
}

std::string without_crlf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Only a "\r" directly before "\n" is dropped; a lone one is kept and counts as a difference.
    // Line feeds all stay, so line numbers still fit the original text.
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out.push_back(text[i]);
    return out;
}

} // namespace

Value compute_document_diff(std::string_view original, std::string_view modified, std::chrono::steady_clock::time_point deadline)
{
    std::string a = without_crlf(original), b = without_crlf(modified);
    Value records = Value::array();
    for (const text::LineDiffOp& op : text::diff_lines(text::split_diff_lines(a), text::split_diff_lines(b), deadline)) {
        if (op.kind == text::LineDiffKind::Equal)
            continue;
        int kind = op.kind == text::LineDiffKind::Insert ? 1 : op.kind == text::LineDiffKind::Delete ? 2 : 3;
        records.push_back(Value { { "kind", kind }, { "original", comparison_range(op.old_start, op.old_end) },
            { "modified", comparison_range(op.new_start, op.new_end) } });
    }
    return records;
}

std::optional<double> reveal_scroll_target(const RevealGeometry& g, std::int64_t alignment)
{
    bool visible = g.view_top <= g.top && g.view_top + g.view_height >= g.bottom;
    double to_bottom = g.bottom - g.view_height;
    // Puts the middle of the range at the middle of the view: rows 1000 to 1020 in a view of 400
    // give 810.
    double centred = (g.top + g.bottom - g.view_height) / 2;
    double target = 0;
    switch (alignment) {
    case 3:
        target = g.top;
        break;
    case 1:
        // For a range taller than the view, centring would hide its first row: 100 to 400 in a
        // view of 200 gives 150, so the top, 100, is used.
        target = std::min(centred, g.top);
        break;
    case 2:
        if (visible)
            return std::nullopt;
        target = std::min(centred, g.top);
        break;
    default:
        if (visible)
            return std::nullopt;
        // Scrolls the least distance: a range starting above the view goes to its top edge, one
        // below it to the bottom edge, so 1000 to 1020 in a view of 400 gives 620.
        target = g.top < g.view_top ? g.top : std::min(to_bottom, g.top);
        break;
    }
    // Near the start of the text the centred or bottom-aligned target can be negative, and the
    // view then goes to 0.
    return std::max(target, 0.0);
}

} // namespace app::hosts
