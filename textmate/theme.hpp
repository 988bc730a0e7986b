// A colour theme's token rules, compiled for styling scope stacks: each rule's selectors
// ("source.ts meta.block", "string - string.quoted", "a > b") with the colours and font style
// it sets. Foreground, background and font style are each taken from the best-ranked rule that
// sets them: the rule whose last scope matched the deepest entry of the stack, then the one
// with more dot segments in that scope, then the one with the more specific parents; an equally
// ranked rule later in the list does not replace an earlier one. Rules without a scope are the
// theme's defaults and style no token. Shared read-only once loaded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.hpp"

namespace textmate {

enum FontFlags : std::uint8_t {
    font_italic = 1,
    font_bold = 2,
    font_underline = 4,
    font_strikethrough = 8,
};

struct ThemeStyle {
    std::optional<std::string> foreground; // a "#" hexadecimal colour as the theme wrote it
    std::optional<std::string> background;
    std::optional<std::uint8_t> font_style; // FontFlags; 0 when the rule sets a plain style
    bool operator==(const ThemeStyle&) const = default;
};

class Theme {
public:
    // {"tokenColors": [{"scope": "a, b c" or ["a", …], "settings": {"foreground": …,
    // "background": …, "fontStyle": …}}, …]}; "settings" is read in place of "tokenColors" too,
    // as TextMate themes name it. Colours that are not hexadecimal count as not set.
    static base::Result<std::shared_ptr<const Theme>> load(std::string_view json_text);

    // Whether any rule with a scope is left to style tokens with.
    bool has_rules() const { return !m_rules.empty(); }
    // What the rules without a scope set, later ones winning.
    const ThemeStyle& defaults() const { return m_defaults; }
    // The style of a scope stack, outermost scope first.
    ThemeStyle style(const std::vector<std::string_view>& scopes) const;

    struct Parent {
        std::string scope;
        bool direct { false }; // "a > b": the entry right around the one b matched
    };
    struct Rule {
        std::string scope; // the last scope of the selector
        std::uint32_t segments { 0 };
        std::vector<Parent> parents; // innermost first
        std::vector<std::vector<std::string>> excluded; // each outermost first
        std::size_t order { 0 };
        ThemeStyle style;
    };

private:
    Theme() = default;
    std::vector<Rule> m_rules;
    // Rules by the first dot segment of their last scope.
    std::unordered_map<std::string, std::vector<std::size_t>> m_by_head;
    ThemeStyle m_defaults;
};

} // namespace textmate
