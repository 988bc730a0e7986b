// The command palette's list: the enabled built-in commands in table order (without the
// navigation ids) under their contextual titles, then the script commands of extension
// manifests, then VS Code extension commands, filtered by the typed words. The contextual
// titles serve menus and the toolbar too. `PaletteCache` keeps the list until its inputs
// change, so that frames do not rebuild it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/availability.hpp"

namespace app::commands {

struct PaletteEntry {
    std::string id;
    std::string title;
    std::string source; // "", "Extension" or "VS Code"
    std::optional<std::string> category {};
    bool operator==(const PaletteEntry&) const = default;
};

// Facts the contextual titles read besides the command snapshot.
struct TitleFacts {
    bool opposite_archive_writable { false };
};

// The title a built-in command shows in this state (the table title otherwise).
std::string_view contextual_title(const CommandSpec& row, const CommandStateSnapshot& state, const TitleFacts& facts = {});

// The title of any id: contextual built-in title, toolbar-only title, else `extension_title`.
std::optional<std::string> command_title(std::string_view id, const CommandStateSnapshot& state,
                                         const std::optional<std::string>& extension_title = std::nullopt,
                                         const TitleFacts& facts = {});

// Every word of the lower-cased query occurs in the lower-cased title, id or category.
bool palette_entry_matches(const PaletteEntry& entry, std::string_view lower_query);

// Candidates of the two extension sources, already limited by the caller to commands that
// may run (manifest commands not hidden; VS Code commands active, enabled, allowed in the
// palette).
struct PaletteSources {
    std::vector<PaletteEntry> manifest_commands;
    std::vector<PaletteEntry> vscode_commands;
};

std::vector<PaletteEntry> palette_entries(std::string_view query, const CommandStateSnapshot& state,
                                          const PaletteSources& sources, const TitleFacts& facts = {});

// The palette list kept per change of its inputs.
class PaletteCache {
public:
    struct Key {
        std::uint64_t settings_revision { 0 };
        std::uint64_t extensions_revision { 0 };
        std::uint64_t state_revision { 0 }; // the window's snapshot inputs (tabs, focus, trust…)
        std::string query;
        bool operator==(const Key&) const = default;
    };
    template <typename Build>
    const std::vector<PaletteEntry>& get(const Key& key, Build&& build)
    {
        if (!m_key || !(*m_key == key)) {
            m_entries = build();
            m_key = key;
            ++m_builds;
        }
        return m_entries;
    }
    std::uint64_t builds() const { return m_builds; }

private:
    std::optional<Key> m_key;
    std::vector<PaletteEntry> m_entries;
    std::uint64_t m_builds { 0 };
};

} // namespace app::commands
