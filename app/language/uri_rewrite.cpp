#include "app/language/uri_rewrite.hpp"

#include <array>
#include <string_view>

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

void rewrite(Json& value, const UriTable& table)
{
    if (value.is_array()) {
        for (Json& element : value)
            rewrite(element, table);
        return;
    }
    if (!value.is_object())
        return;
    for (auto member = value.begin(); member != value.end(); ++member) {
        const std::string& name = member.key();
        Json& inner = member.value();
        if (is_uri_member(name)) {
            // Only a string is a URI; anything else under these names is left alone.
            if (inner.is_string())
                if (auto found = table.find(inner.get_ref<const std::string&>()); found != table.end())
                    inner = found->second;
            continue;
        }
        if ((name == "changes" || name == "relatedDocuments") && inner.is_object()) {
            for (const auto& [from, to] : table) {
                auto named = inner.find(from);
                if (named == inner.end())
                    continue;
                Json moved = std::move(*named);
                inner.erase(named);
                inner[to] = std::move(moved);
            }
        }
        rewrite(inner, table);
    }
}

} // namespace

UriTables UriTables::from_pairs(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    UriTables tables;
    for (const auto& [editor, server] : pairs) {
        tables.to_server[editor] = server;
        tables.from_server[server] = editor;
    }
    return tables;
}

void rewrite_message_uris(Json& value, const UriTable& table)
{
    if (!table.empty())
        rewrite(value, table);
}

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
