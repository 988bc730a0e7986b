/*
 * Follows a key path through a parsed JSONC settings text and answers with the byte range of the
 * value to select. When the walk stops early, it also composes the missing members as text to
 * insert, and the range then counts from the text after that insertion. Nothing is edited here.
 */
#include "app/settings/setting_reveal.hpp"

#include <vector>

#include "base/jsonc.hpp"

namespace app::settings {

base::Result<SettingReveal> reveal_setting(std::string_view text, std::span<const std::string> path,
                                           const base::json::Value& default_value)
{
    auto document = TRY(base::jsonc::Document::parse(text));
    // Offsets are into the text as given: a byte-order mark before the body moves them on.
    const std::size_t bom = text.size() - document.body().size();
    const base::jsonc::Node* object = &document.root();
    if (!object->is_object())
        return base::fail("Expected a settings object");
    std::size_t depth = 0;
    for (; depth < path.size(); ++depth) {
        const base::jsonc::Member* member = base::jsonc::find_member(*object, path[depth]);
        if (!member)
            break;
        if (depth + 1 == path.size())
            return SettingReveal { std::nullopt, bom + member->value.span.begin, bom + member->value.span.end };
        if (!member->value.is_object())
            return base::fail("Expected a settings object");
        object = &member->value;
    }
    // This return must come before the code below, where `n - 1` would wrap around for an empty
    // path.
    if (path.empty())
        return SettingReveal { std::nullopt, bom + object->span.begin, bom + object->span.end };
    // Members from `depth` on are missing: they go right after the innermost object's "{".
    const std::size_t n = path.size();
    std::string insert;
    for (std::size_t j = depth; j < n; ++j) {
        insert += '\n';
        insert.append(2 * (j + 1), ' ');
        insert += TRY(base::json::write(base::json::Value(path[j]), base::json::Style::Compact));
        insert += ": ";
        if (j + 1 < n)
            insert += '{';
    }
    std::string value = TRY(base::json::write(default_value));
    std::string indented;
    for (char c : value) {
        indented += c;
        if (c == '\n')
            indented.append(2 * n, ' ');
    }
    const std::size_t value_begin = insert.size();
    insert += indented;
    const std::size_t value_end = insert.size();
    // Closes only the objects opened above, not the value's own level. For `{}`, path a, b and
    // default 1, `depth` is 0 and the text becomes `{`, `  "a": {`, `    "b": 1`, `  }`, `}` on
    // five lines.
    for (std::size_t d = n - 1; d > depth; --d) {
        insert += '\n';
        insert.append(2 * d, ' ');
        insert += '}';
    }
    // The new member goes first, so existing members need a comma after it; in an empty object the
    // closing brace moves to its own line instead.
    if (!object->members.empty()) {
        insert += ',';
    } else {
        insert += '\n';
        insert.append(2 * depth, ' ');
    }
    const std::size_t at = bom + object->span.begin + 1;
    return SettingReveal { SettingReveal::Insert { at, std::move(insert) }, at + value_begin, at + value_end };
}

} // namespace app::settings
