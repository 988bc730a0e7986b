// The decorations extension hosts have placed in open editors, kept so that a host's can be
// taken back: per document, or per document and editor before a host's new decorations for
// that editor are added. Clearing a decoration from its editor is the caller's (the window
// owns the editors); the list keeps the order in which decorations were placed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace app::hosts {

struct DecorationRecord {
    std::string document; // as the host named it
    base::json::Value decoration; // its style and ranges, as received
    std::uint64_t host { 0 };
    std::uint64_t editor { 0 }; // the identity of the editor it was placed in
    std::uint64_t key { 0 };    // the key its editor stores it under
    std::string type;           // the host's decoration type
};

// Which records go: one host's for one document, in any editor or only in the one named,
// of every decoration type or only of the one named (new ranges of one type leave the
// host's other types in that editor alone).
struct DecorationFilter {
    std::uint64_t host { 0 };
    std::string document;
    std::optional<std::uint64_t> editor;
    std::optional<std::string> type;
};

// Clears one record's decoration from its editor.
using ClearDecoration = std::function<void(const DecorationRecord&)>;

// True to keep the record; false after `clear` has taken its decoration out of its editor.
bool decoration_stays(const DecorationFilter& filter, const DecorationRecord& record, const ClearDecoration& clear);

// Removes the records the filter matches, each tested once in list order and cleared before it
// goes; the kept records keep their order.
void retain_decorations(std::vector<DecorationRecord>& records, const DecorationFilter& filter, const ClearDecoration& clear);

} // namespace app::hosts
