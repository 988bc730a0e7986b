// Small routines of the application operations that other parts call: the label of a
// Git status, the interface font choices, the layering of semantic token colour rules (theme files, then the user
// setting and its per-theme block), and the document snapshot sent to extension hosts
// with its UTF-16 positions. None keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/configuration.hpp"
#include "base/json.hpp"

namespace app::operations {

enum class GitEntryStatus : std::uint8_t { Untracked, Added, Modified, Deleted, Renamed, Conflict, Mixed };

std::string_view git_status_label(GitEntryStatus status);
// The tooltip of the one-character mark a panel shows: "Git · {label}".
std::string git_status_tooltip(GitEntryStatus status);
// That mark, the letter of the Source Control rows too: "U", "A", "M", "D", "R", "!", "•".
std::string_view git_status_letter(GitEntryStatus status);

// The interface font choices of the settings page: the system's families without empty
// names, names starting with ".", "DejaVu Sans Mono" and "codicon" (any ASCII case),
// sorted by their lower-case names.
bool offered_font_family(std::string_view family);
std::vector<std::string> interface_font_choices(std::vector<std::string> families);

struct SemanticTokenRule {
    settings::SemanticTokenSelector selector;
    base::json::Value style;
};

// The semantic colouring being assembled for the active colour theme.
struct SemanticTokenRules {
    std::vector<SemanticTokenRule> rules;
    std::optional<bool> enabled; // none: nobody said

    // A given `enabled` replaces the switch; each member of `rule_object` is appended as
    // one rule, in member order (earlier rules with an equal selector stay in front).
    void merge(std::optional<bool> enabled, const base::json::Value* rule_object);

    // The user setting "editor.semanticTokenColorCustomizations": its "enabled" and
    // "rules", then those of its "[{theme}]" member. A member of the wrong type counts
    // as not given.
    void merge_customizations(const base::json::Value& setting, std::string_view theme_name);
};

struct TextPosition {
    std::uint32_t line { 0 };
    std::uint32_t character { 0 }; // UTF-16 code units from the line's start
    bool operator==(const TextPosition&) const = default;
};

// The line of a byte offset and its UTF-16 column (an offset past the end counts as
// the end).
TextPosition utf16_position(std::string_view text, std::size_t byte_offset);

// One open document as extension hosts receive it.
struct DocumentSnapshot {
    std::string file_name;
    std::string language_id;
    std::uint64_t version { 0 };
    std::string text;
    TextPosition anchor;
    TextPosition active;

    // With `reversed` the selection runs from `end` back to `start`.
    static DocumentSnapshot make(std::string file_name, std::string language_id, std::uint64_t version,
                                 std::string text, std::size_t start, std::size_t end, bool reversed);
    // {"fileName", "languageId", "version", "text", "anchor", "active"} in this order.
    base::json::Value to_json() const;
};

} // namespace app::operations
