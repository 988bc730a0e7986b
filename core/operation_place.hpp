// OperationPlace: what a file operation knows about a place.
//
// The workers act on local paths; archive and provider places reach them only for the
// non-local executors (remote deletions and cross-tree transfers), which interpret them.
// The panel model converts its `PanelLocation` into this value: `Local` gives its path;
// `Archive` and `Provider` give their kind, their display text and their saved form
// (the JSON text of `SavedLocation`), which core carries without reading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace core {

struct OperationPlace {
    enum class Kind : std::uint8_t { Local, Archive, Provider };

    Kind kind { Kind::Local };
    std::filesystem::path local_path; // Local only: an absolute path
    std::string display;              // the location's display text, for messages and progress
    std::string saved;                // Archive and Provider: the saved form, opaque here

    static OperationPlace local(std::filesystem::path path)
    {
        OperationPlace place;
        place.display = path.string();
        place.local_path = std::move(path);
        return place;
    }
    bool is_local() const { return kind == Kind::Local; }
};

} // namespace core
