/*
 * Holds small independent helpers: texts for git states, filtering and sorting of font names,
 * layering of semantic token settings, and the conversion of a text with its selection to JSON.
 * The token rules gather state over successive merges, so the order of those calls matters. A
 * DocumentSnapshot is built by make, which turns byte offsets into line and UTF-16 positions, and
 * to_json then writes these out.
 */
#include "app/operations/shared_routines.hpp"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace app::operations {

// The enum's number is the index, so the order here and in git_status_letter must follow
// GitEntryStatus. A value past the end gives an empty view.
std::string_view git_status_label(GitEntryStatus status)
{
    static constexpr std::string_view labels[] = { "Untracked", "Added",    "Modified", "Deleted",
                                                   "Renamed",   "Conflict", "Mixed" };
    auto index = std::size_t(status);
    return index < std::size(labels) ? labels[index] : std::string_view {};
}

std::string git_status_tooltip(GitEntryStatus status) { return fmt::format("Git · {}", git_status_label(status)); }

std::string_view git_status_letter(GitEntryStatus status)
{
    static constexpr std::string_view letters[] = { "U", "A", "M", "D", "R", "!", "\u2022" };
    auto index = std::size_t(status);
    return index < std::size(letters) ? letters[index] : std::string_view {};
}

// Rejects empty names, names starting with a dot, one family by exact spelling, and "codicon" in
// any letter case.
bool offered_font_family(std::string_view family)
{
    if (family.empty() || family.front() == '.' || family == "DejaVu Sans Mono")
        return false;
    static constexpr std::string_view codicon = "codicon";
    // The sizes are compared first because std::equal takes its length from family alone and would
    // read past the end of codicon for a longer name.
    return !(family.size() == codicon.size()
             && std::equal(family.begin(), family.end(), codicon.begin(),
                           [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; }));
}

std::vector<std::string> interface_font_choices(std::vector<std::string> families)
{
    std::erase_if(families, [](const std::string& f) { return !offered_font_family(f); });
    auto lower = [](const std::string& text) {
        std::string out = text;
        for (char& c : out)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    // The stable sort keeps families that differ only in case in the order they came in, so the
    // list does not shuffle between calls with the same input.
    std::stable_sort(families.begin(), families.end(),
                     [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
    return families;
}

// A switch replaces the earlier one only when it is given, while rules are appended after those of
// earlier calls. A missing or non-object rule set still lets the switch take effect.
void SemanticTokenRules::merge(std::optional<bool> switch_value, const base::json::Value* rule_object)
{
    if (switch_value)
        enabled = switch_value;
    if (!rule_object || !rule_object->is_object())
        return;
    for (const auto& [name, style] : rule_object->items())
        rules.push_back({ settings::parse_semantic_token_selector(name), style });
}

void SemanticTokenRules::merge_customizations(const base::json::Value& setting, std::string_view theme_name)
{
    auto layer = [this](const base::json::Value& object) {
        if (!object.is_object())
            return;
        std::optional<bool> switch_value;
        if (auto it = object.find("enabled"); it != object.end() && it->is_boolean())
            switch_value = it->get<bool>();
        const base::json::Value* rule_object = nullptr;
        if (auto it = object.find("rules"); it != object.end() && it->is_object())
            rule_object = &*it;
        merge(switch_value, rule_object);
    };
    // The general settings go first and the theme's block second, so its "enabled" wins and its
    // rules come later in the list. For a theme named "Dark" the block's key is "[Dark]". Values
    // of the wrong type are passed over.
    layer(setting);
    if (setting.is_object())
        if (auto it = setting.find(fmt::format("[{}]", theme_name)); it != setting.end())
            layer(*it);
}

TextPosition utf16_position(std::string_view text, std::size_t byte_offset)
{
    byte_offset = std::min(byte_offset, text.size());
    std::string_view before = text.substr(0, byte_offset);
    auto line_start = before.rfind('\n');
    std::uint32_t line = 0;
    for (char c : before)
        line += c == '\n';
    std::string_view in_line = line_start == std::string_view::npos ? before : before.substr(line_start + 1);
    return { line, std::uint32_t(base::utf8::utf16_length(in_line)) };
}

DocumentSnapshot DocumentSnapshot::make(std::string file_name, std::string language_id, std::uint64_t version,
                                        std::string text, std::size_t start, std::size_t end, bool reversed)
{
    DocumentSnapshot s { std::move(file_name), std::move(language_id), version, std::move(text), {}, {} };
    // Positions are computed from s.text because the text parameter has already been moved from.
    TextPosition from = utf16_position(s.text, start);
    TextPosition to = utf16_position(s.text, end);
    // The active end is where the cursor sits: for offsets 2 to 5 with reversed set, the anchor is
    // at 5 and the active end at 2.
    s.anchor = reversed ? to : from;
    s.active = reversed ? from : to;
    return s;
}

base::json::Value DocumentSnapshot::to_json() const
{
    auto position = [](const TextPosition& p) {
        return base::json::Value { { "line", p.line }, { "character", p.character } };
    };
    return base::json::Value { { "fileName", file_name }, { "languageId", language_id }, { "version", version },
                               { "text", text },          { "anchor", position(anchor) }, { "active", position(active) } };
}

} // namespace app::operations
