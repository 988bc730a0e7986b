// Documents a server knows under other URIs than the editor uses (the files of an archive or
// provider tree, seen by the server in a folder of its own): the table of one connection,
// made once by its thread, and the rewrite that every message passes through on its way out
// (editor URIs to the server's) and in (the server's back to the editor's).
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/language/framing.hpp"

namespace app::language {

// Exact, case-sensitive keys; no normalisation.
using UriTable = std::unordered_map<std::string, std::string>;

struct UriTables {
    UriTable to_server;
    UriTable from_server;
    // From pairs of (editor URI, server URI).
    static UriTables from_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);
    bool empty() const { return to_server.empty(); }
};

// Replaces, in place, the strings of the URI members ("uri", "targetUri", "oldUri",
// "newUri", "documentUri", "scopeUri") that the table knows, and the member names of
// "changes" and "relatedDocuments" objects. Nothing is looked at with an empty table.
void rewrite_message_uris(Json& value, const UriTable& table);

// "typescript" as "ts", "typescriptreact" as "tsx", "javascript" as "js",
// "javascriptreact" as "jsx": how a server of a tree names the languages of "didOpen".
std::string short_language_id(const std::string& language_id);

} // namespace app::language
