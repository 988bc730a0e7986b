/*
 * Swaps document URIs inside JSON messages by table lookup, and builds the tables for it. Outgoing
 * and incoming messages need opposite lookups, so a pair is entered in two maps: `from_pairs` does
 * this for a known list, `assign_virtual_uri` for one document as it is opened.
 * `rewrite_message_uris` walks a message with whichever map its caller passes and does not know
 * the direction.
 */
#include "app/language/uri_rewrite.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>

#include "app/language/extension_match.hpp"
#include "base/file_uri.hpp"

namespace app::language {

namespace {

constexpr std::array<std::string_view, 6> uri_members { "uri", "targetUri", "oldUri", "newUri", "documentUri", "scopeUri" };

bool is_uri_member(const std::string& name)
{
    for (std::string_view member : uri_members)
        if (name == member)
            return true;
    return false;
}

// Goes down through arrays and objects and edits in place. A string is replaced by virtue of its
// member name, so the same text in a plain array or under "name" stays.
void rewrite(Json& value, const UriTable& table)
{
    if (value.is_array()) {
        for (Json& element : value)
            rewrite(element, table);
        return;
    }
    if (!value.is_object())
        return;
    // The loop changes `inner` but adds or removes no member of `value`, which keeps the iterator
    // valid.
    for (auto member = value.begin(); member != value.end(); ++member) {
        const std::string& name = member.key();
        Json& inner = member.value();
        if (is_uri_member(name)) {
            // Only a string is a URI; anything else under these names is left alone.
            if (inner.is_string())
                if (auto found = table.find(inner.get_ref<const std::string&>()); found != table.end())
                    inner = found->second;
            // This also skips the descent: an array or object under a URI member is not searched.
            continue;
        }
        if ((name == "changes" || name == "relatedDocuments") && inner.is_object()) {
            // Here the URIs are member names. Walking the table instead of `inner` means no loop
            // iterator points into the object while members are erased and added.
            for (const auto& [from, to] : table) {
                auto named = inner.find(from);
                if (named == inner.end())
                    continue;
                // The value has to be moved out first, since erasing destroys the member and
                // invalidates `named`.
                Json moved = std::move(*named);
                inner.erase(named);
                inner[to] = std::move(moved);
            }
        }
        // Runs after the renaming, so URIs inside the moved values are reached too, as are those
        // in a "changes" that is an array.
        rewrite(inner, table);
    }
}

} // namespace

UriTables UriTables::from_pairs(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    UriTables tables;
    // On a repeated editor URI the last pair wins for `to_server`, while `from_server` still knows
    // the earlier server URIs.
    for (const auto& [editor, server] : pairs) {
        tables.to_server[editor] = server;
        tables.from_server[server] = editor;
    }
    return tables;
}

std::optional<std::string> assign_virtual_uri(UriTables& tables, const Json& message, long pid)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> extensions { {
        { "typescript", "ts" }, { "typescriptreact", "tsx" }, { "javascript", "js" }, { "javascriptreact", "jsx" } } };
    // The object check comes first because `value` needs an object; a missing method reads as null
    // and compares unequal.
    if (!message.is_object() || message.value("method", Json()) != Json("textDocument/didOpen"))
        return std::nullopt;
    auto params = message.find("params");
    if (params == message.end() || !params->is_object())
        return std::nullopt;
    auto document = params->find("textDocument");
    if (document == params->end() || !document->is_object())
        return std::nullopt;
    const Json uri = document->value("uri", Json());
    const Json language = document->value("languageId", Json());
    if (!uri.is_string() || !language.is_string())
        return std::nullopt;
    auto ext = std::find_if(extensions.begin(), extensions.end(), [&](const auto& entry) { return entry.first == language.get_ref<const std::string&>(); });
    if (ext == extensions.end())
        return std::nullopt;
    const std::string& real = uri.get_ref<const std::string&>();
    auto path = base::file_uri_to_path(real);
    if (!path)
        return std::nullopt;
    std::string own = language_id_for_path(*path, "text");
    if (own == language.get_ref<const std::string&>())
        return std::nullopt;
    std::string named = fmt::format("{}.ostrel-{}-{}.{}", real, pid, ++tables.next, ext->second);
    tables.from_server[named] = real;
    tables.to_server[real] = named;
    return named;
}

void rewrite_message_uris(Json& value, const UriTable& table)
{
    if (!table.empty())
        rewrite(value, table);
}

// The same four pairs as in `assign_virtual_uri`; any other id comes back unchanged.
std::string short_language_id(const std::string& language_id)
{
    if (language_id == "typescript")
        return "ts";
    if (language_id == "typescriptreact")
        return "tsx";
    if (language_id == "javascript")
        return "js";
    if (language_id == "javascriptreact")
        return "jsx";
    return language_id;
}

} // namespace app::language
