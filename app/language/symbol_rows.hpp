// The rows of the symbol lists ("Go to Symbol in File", "Go to Symbol in Workspace"): the
// program's own reply record, read from a language host's answer, and made from a standard
// server's document and workspace symbols by the session, so that the window reads one
// shape whoever answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/records.hpp"

namespace app::language {

struct SymbolRow {
    std::string name;
    // The enclosing symbol, or the dotted path of the parents.
    std::optional<std::string> container;
    std::string uri;
    std::optional<ProtocolPosition> position;
    // The location is asked for with "ostrel/resolveWorkspaceSymbol".
    std::optional<std::uint64_t> resolve;
    bool operator==(const SymbolRow&) const = default;
};

// An object, or the five values in field order; the URI must be absolute.
base::Result<void> decode(const base::json::Node& node, SymbolRow& out);
Json to_json(const SymbolRow& row);

// A reply must be an array of rows; one row that does not read fails it all.
base::Result<std::vector<SymbolRow>> read_symbol_rows(const Json& reply);

// A standard "textDocument/documentSymbol" answer as rows: nested symbols in document order,
// each at its selection range's start, its container the dotted path of its parents (or the
// declared container name of a flat list).
base::Result<Json> document_symbol_rows(const Json& result, std::string_view uri);
// A standard "workspace/symbol" answer as rows; a symbol whose location has no range has no
// position.
base::Result<Json> workspace_symbol_rows(const Json& result);

} // namespace app::language
