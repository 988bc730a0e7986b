// Documents a server knows under other URIs than the editor uses (the files of an archive or
// provider tree, seen by the server in a folder of its own): the table of one connection,
// made once by its thread, and the rewrite that every message passes through on its way out
// (editor URIs to the server's) and in (the server's back to the editor's).
#pragma once

#include <cstdint>
#include <optional>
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
    // How many virtual URIs were handed out (`assign_virtual_uri`).
    std::uint64_t next { 0 };
    // From pairs of (editor URI, server URI).
    static UriTables from_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);
    bool empty() const { return to_server.empty(); }
};

// A TypeScript server started for no tree reads a document by its name: one the program would
// not itself call TypeScript or JavaScript (a.vue opened as "typescript") gets a name that says
// so. For a "textDocument/didOpen" of a local file whose languageId is "typescript",
// "typescriptreact", "javascript" or "javascriptreact" and differs from the id the program gives
// its path, "{uri}.ostrel-{pid}-{next}.{ext}" is recorded both ways (ext "ts", "tsx", "js" or
// "jsx") and returned; none otherwise.
std::optional<std::string> assign_virtual_uri(UriTables& tables, const Json& message, long pid);

// Replaces, in place, the strings of the URI members ("uri", "targetUri", "oldUri",
// "newUri", "documentUri", "scopeUri") that the table knows, and the member names of
// "changes" and "relatedDocuments" objects. Nothing is looked at with an empty table.
void rewrite_message_uris(Json& value, const UriTable& table);

// "typescript" as "ts", "typescriptreact" as "tsx", "javascript" as "js",
// "javascriptreact" as "jsx": how a server of a tree names the languages of "didOpen".
std::string short_language_id(const std::string& language_id);

} // namespace app::language
