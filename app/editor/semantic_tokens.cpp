/*
 * Decodes a semantic tokens reply into highlighted ranges plus a map of the styles they name. The
 * legend comes either from the input or from the reply itself; the delta-coded numbers are then
 * walked in order, each token's type and modifiers are resolved to a style name, and its UTF-16
 * range is turned into char columns. A style is built in layers: the syntax theme's capture, then
 * the best scope rule that yields a style, then the matching colour rules. Scope and colour rules
 * share one scoring function, and resolved names are cached for the length of one reply.
 */
#include "app/editor/semantic_tokens.hpp"
#include "app/editor/textmate.hpp"

#include <algorithm>
#include <limits>
#include <sstream>

#include "app/themes/vscode_theme.hpp"
#include "base/json.hpp"
#include "text/rope_ext.hpp"
#include "ui-components/highlighter/capture_names.hpp"

namespace app::editor {

namespace {

using language::Json;
using ui_base::input::semantic_tokens::SemanticTokenEntry;
using ui_components::highlighter::HighlightCaptureNames;

// Token types the syntax styles know under another capture name.
std::string_view builtin_capture(std::string_view type)
{
    // Types not listed pass through unchanged and are looked up under their own name, so this
    // table needs only the exceptions.
    static const std::pair<std::string_view, std::string_view> table[] = {
        { "class", "type" }, { "interface", "type" }, { "struct", "type" }, { "typeParameter", "type" },
        { "namespace", "type" }, { "trait", "type" }, { "typeAlias", "type" }, { "enumMember", "variant" },
        { "method", "function" }, { "macro", "function" }, { "parameter", "variable" },
        { "selfKeyword", "variable" }, { "decorator", "attribute" }, { "regexp", "string.regex" },
        { "modifier", "keyword" },
    };
    for (const auto& [from, to] : table)
        if (from == type)
            return to;
    return type;
}

// The set attributes of `over` replace those of `base`; a text colour set in both is laid
// over the base colour by its alpha.
gui::HighlightStyle lay_over(gui::HighlightStyle base, const gui::HighlightStyle& over)
{
    // The blend needs the base colour, so it is worked out before refine overwrites it. It is
    // written back afterwards, because refine by itself would leave the unblended colour of
    // `over`.
    std::optional<gui::Hsla> color = over.color;
    if (base.color && over.color)
        color = gui::blend(*base.color, *over.color);
    base.refine(over);
    base.color = color ? color : base.color;
    return base;
}

// Any run of white space separates words, so repeated blanks produce no empty entries.
std::vector<std::string> split_words(std::string_view text)
{
    std::vector<std::string> out;
    std::istringstream in { std::string(text) };
    for (std::string word; in >> word;)
        out.push_back(word);
    return out;
}

// The flag a colour rule sets for one attribute: its boolean member, else whether the word is
// among those of `fontStyle`; none leaves the attribute alone.
std::optional<bool> rule_flag(const Json& value, const char* name)
{
    // Three outcomes matter to the caller: true sets the attribute, false clears it, and nothing
    // keeps what lower layers gave. For `{"bold": false, "fontStyle": "bold italic"}`, bold is
    // false by its own member, italic is true, and underline is false because the list is present
    // without it.
    if (!value.is_object())
        return std::nullopt;
    if (auto member = value.find(name); member != value.end() && member->is_boolean())
        return member->get<bool>();
    if (auto style = value.find("fontStyle"); style != value.end() && style->is_string()) {
        auto words = split_words(style->get<std::string>());
        return std::ranges::find(words, name) != words.end();
    }
    return std::nullopt;
}

// Edits the style in place, so calling it repeatedly stacks rules. Unlike lay_over, a colour here
// replaces the earlier one without blending.
void apply_color_rule(gui::HighlightStyle& style, const Json& value)
{
    // A rule may be a bare colour string, which is short for an object with only `foreground`.
    const Json* foreground = value.is_string() ? &value : nullptr;
    if (value.is_object())
        if (auto member = value.find("foreground"); member != value.end() && member->is_string())
            foreground = &*member;
    // A colour that does not parse leaves the earlier one standing, and the font attributes are
    // still applied.
    if (foreground)
        if (auto parsed = gui::parse_hex_color(foreground->get<std::string>()))
            style.color = *parsed;
    if (auto bold = rule_flag(value, "bold"))
        style.font_weight = gui::FontWeight { *bold ? 700.0f : 400.0f };
    if (auto italic = rule_flag(value, "italic"))
        style.font_style = *italic ? gui::FontStyle::Italic : gui::FontStyle::Normal;
    if (auto underline = rule_flag(value, "underline")) {
        if (*underline)
            style.underline = gui::UnderlineStyle { gui::Pixels(1.0f), std::nullopt, gui::UnderlineShape::Straight };
        else
            style.underline.reset();
    }
    if (auto strike = rule_flag(value, "strikethrough")) {
        if (*strike)
            style.strikethrough = gui::StrikethroughStyle { gui::Pixels(1.0f), std::nullopt };
        else
            style.strikethrough.reset();
    }
}

// Indices of the matching rules, from the highest score down; among equal scores the later
// rule first.
template <typename Rule, typename Selector>
std::vector<std::size_t> matches_best_first(const std::vector<Rule>& rules, Selector selector,
                                            const std::vector<std::string>& candidates,
                                            const std::vector<std::string>& modifiers, std::string_view language)
{
    // Pairs are collected in rule order, sorted stably by score alone and then read backwards,
    // which puts the later of two equals first. Scores 100, 210, 100 for rules 0, 1, 2 sort to 0,
    // 2, 1 and come out as 1, 2, 0.
    std::vector<std::pair<std::uint32_t, std::size_t>> scored;
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (auto score = match_semantic_selector(selector(rules[i]), candidates, modifiers, language))
            scored.emplace_back(*score, i);
    std::ranges::stable_sort(scored, {}, &std::pair<std::uint32_t, std::size_t>::first);
    std::vector<std::size_t> out;
    for (auto it = scored.rbegin(); it != scored.rend(); ++it)
        out.push_back(it->second);
    return out;
}

// Turns type and modifier pairs into named styles for one reply. It keeps references to the input
// and legend and a view of the language, so all three must outlive it and stay unchanged while it
// is in use.
class StyleResolution {
public:
    StyleResolution(const SemanticDecoderInput& input, const language::SemanticTokensLegend& legend,
                    std::string_view language)
        : m_input(input)
        , m_legend(legend)
        , m_language(language)
    {
    }

    // The style name of a (type, modifiers) pair, resolved once per reply; none drops its tokens.
    const std::optional<std::string>& name_of(std::uint32_t type, std::uint32_t modifiers)
    {
        // The type fills the upper 32 bits and the modifiers the lower, so distinct pairs cannot
        // collide: type 2 with modifiers 5 gives 2 * 2^32 + 5 = 8589934597.
        auto key = (static_cast<std::uint64_t>(type) << 32) | modifiers;
        if (auto known = m_names.find(key); known != m_names.end())
            return known->second;
        auto style = resolve(type, modifiers);
        std::optional<std::string> name;
        // A style equal to the default has nothing to show, so it gets no name. The map's size
        // serves as the counter: the first name is `semantic.0`, and each new one raises the size
        // by one.
        if (style != gui::HighlightStyle {}) {
            name = "semantic." + std::to_string(m_styles.size());
            m_styles.emplace(*name, style);
        }
        // The empty result is cached too, so an unstyled pair is not resolved again. The returned
        // reference stays valid as later pairs are added, since std::map does not move its nodes
        // on insertion.
        return m_names.emplace(key, std::move(name)).first->second;
    }

    // Empties the style map while the name cache still refers to it, so this must be the last
    // call, after all tokens have been named.
    ui_base::input::semantic_tokens::StyleMap take_styles() { return std::move(m_styles); }

private:
    // Pure apart from its inputs, which is what lets name_of cache the result. `type` indexes the
    // legend unchecked, so the caller must have compared it with the number of token types.
    gui::HighlightStyle resolve(std::uint32_t type, std::uint32_t modifier_bits) const
    {
        std::vector<std::string> candidates { m_legend.token_types[type] };
        // Follows super types from the specific to the general, stopping at a type without a
        // parent or one already in the list. The second test ends cycles: a -> b -> a gives just
        // a, b. The order matters because both the capture lookup and the score favour earlier
        // candidates.
        for (;;) {
            auto super = m_input.super_types.find(candidates.back());
            if (super == m_input.super_types.end() || std::ranges::find(candidates, super->second) != candidates.end())
                break;
            candidates.push_back(super->second);
        }
        std::vector<std::string> modifiers;
        // Bit j stands for the legend's modifier j, so the bits 101 select entries 0 and 2. The
        // limit of 32 keeps the shift within the width of the integer, and bits beyond the legend
        // are ignored.
        for (std::size_t j = 0; j < 32 && j < m_legend.token_modifiers.size(); ++j)
            if (modifier_bits & (1u << j))
                modifiers.push_back(m_legend.token_modifiers[j]);

        gui::HighlightStyle style;
        // The most specific candidate with a syntax style supplies the base; more general ones are
        // used only when it has none.
        for (const auto& candidate : candidates)
            if (auto found = HighlightCaptureNames::style(m_input.syntax, builtin_capture(candidate))) {
                style = *found;
                break;
            }

        auto scope_matches = matches_best_first(m_input.scope_rules, [](const SemanticScopeRule& r) -> const auto& { return r.selector; },
                                                candidates, modifiers, m_language);
        // Wrapped in a lambda called on the spot so that `return` leaves all the nested loops at
        // the first usable style. The TextMate theme is tried across every matching rule before
        // the capture fallback starts, so even its hit for a weaker rule beats a capture for a
        // stronger one.
        [&] {
            if (m_input.textmate_theme)
                for (std::size_t index : scope_matches)
                    for (const auto& scope : m_input.scope_rules[index].scopes) {
                        // The words of one scope string are passed together as a single scope
                        // list, whereas the fallback below looks up each word separately.
                        auto words = split_words(scope);
                        auto found = textmate_theme_style(*m_input.textmate_theme, { words.begin(), words.end() });
                        if (found != gui::HighlightStyle {}) {
                            style = lay_over(style, found);
                            return;
                        }
                    }
            for (std::size_t index : scope_matches)
                for (const auto& scope : m_input.scope_rules[index].scopes)
                    for (const auto& piece : split_words(scope))
                        if (auto capture = themes::style_for_scope(piece))
                            if (auto found = HighlightCaptureNames::style(m_input.syntax, *capture)) {
                                style = lay_over(style, *found);
                                return;
                            }
        }();

        // Every matching colour rule contributes, not just the best. A weaker rule can thus supply
        // italic while a stronger one sets the colour, and where both set the same attribute the
        // stronger one wins by coming last.
        auto color_matches = matches_best_first(m_input.color_rules, [](const operations::SemanticTokenRule& r) -> const auto& { return r.selector; },
                                                candidates, modifiers, m_language);
        // Lowest score first, so that the best rule is applied last.
        for (auto it = color_matches.rbegin(); it != color_matches.rend(); ++it)
            apply_color_rule(style, m_input.color_rules[*it].style);
        return style;
    }

    const SemanticDecoderInput& m_input;
    const language::SemanticTokensLegend& m_legend;
    std::string_view m_language;
    // Holds an entry for each pair asked about, including those without a style, whereas the style
    // map has only the named ones.
    std::map<std::uint64_t, std::optional<std::string>> m_names;
    ui_base::input::semantic_tokens::StyleMap m_styles;
};

// Bridges parsed JSON to the record decoder, which works on the node form, and passes a decoding
// failure on to the caller.
template <typename T>
base::Result<T> read_record(const Json& value)
{
    T out;
    TRY(language::decode(base::json::to_node(value), out));
    return out;
}

} // namespace

// Gives nothing when any condition of the selector fails, otherwise a score in which higher means
// more specific. Zero is a real match, as for a bare `*`, so callers must test the optional and
// not the number.
std::optional<std::uint32_t> match_semantic_selector(const settings::SemanticTokenSelector& selector,
                                                     const std::vector<std::string>& candidates,
                                                     const std::vector<std::string>& modifiers,
                                                     std::string_view language)
{
    if (selector.language && *selector.language != language)
        return std::nullopt;
    // Every modifier the selector names must be on the token; extra modifiers on the token do not
    // prevent a match.
    for (const auto& modifier : selector.modifiers)
        if (std::ranges::find(modifiers, modifier) == modifiers.end())
            return std::nullopt;
    std::uint32_t type_score = 0;
    if (selector.token_type != "*") {
        auto found = std::ranges::find(candidates, selector.token_type);
        if (found == candidates.end())
            return std::nullopt;
        // An exact type scores 100, its parent 99, and so on. Capping the distance at 100 keeps
        // the unsigned subtraction from wrapping on a very long chain.
        type_score = 100 - static_cast<std::uint32_t>(std::min<std::ptrdiff_t>(found - candidates.begin(), 100));
    }
    // A selector for the parent type with one modifier and a language scores 99 + 100 + 10 = 209,
    // ahead of 100 for the exact type alone.
    return type_score + 100 * static_cast<std::uint32_t>(selector.modifiers.size()) + (selector.language ? 10 : 0);
}

base::Result<std::optional<DecodedSemanticTokens>> decode_semantic_tokens(const SemanticDecoderInput& input,
                                                                          const Json& reply)
{
    // A null reply gives an empty optional, which callers can tell apart from an error and from a
    // reply whose highlights are empty.
    if (reply.is_null())
        return std::optional<DecodedSemanticTokens> {};
    language::SemanticTokensLegend legend;
    // Starts as the caller's language and can be replaced only in the self-describing form below.
    std::string language_id = input.language;
    language::SemanticTokens tokens;
    if (input.legend) {
        legend = *input.legend;
        tokens = TRY(read_record<language::SemanticTokens>(reply));
    } else {
        // The language host's form: the legend and language travel with the tokens.
        if (!reply.is_object())
            return base::fail("invalid type: expected a semantic tokens object");
        auto found = reply.find("legend");
        if (found == reply.end())
            return base::fail("missing field `legend`");
        legend = TRY(read_record<language::SemanticTokensLegend>(*found));
        if (auto language = reply.find("language"); language != reply.end() && language->is_string())
            language_id = language->get<std::string>();
        // Only the members of the plain token record are copied, so the decoder gets the same
        // shape as in the other form, without the legend and language.
        Json rest = Json::object();
        for (const char* member : { "resultId", "data" })
            if (auto value = reply.find(member); value != reply.end())
                rest[member] = *value;
        tokens = TRY(read_record<language::SemanticTokens>(rest));
    }
    // Each token takes five numbers. Checking this up front lets the loop read `i + 4` without a
    // bounds test.
    if (tokens.data.size() % 5 != 0)
        return base::fail("Length is not divisible by 5");

    const ::text::Rope& text = input.text;
    const std::uint64_t rows = ::text::RopeExt::lines_len(text).value;
    // Created after the legend and language have their final values, because it refers to these
    // locals instead of copying them.
    StyleResolution styles(input, legend, language_id);
    DecodedSemanticTokens out;
    // The running position is absolute, while the data holds steps from the previous token. Line
    // and start deltas (2, 4), (0, 5), (1, 2) give row 2 column 4, row 2 column 9 and row 3 column
    // 2.
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    constexpr std::uint32_t max = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t i = 0; i < tokens.data.size(); i += 5) {
        std::uint32_t line_delta = tokens.data[i];
        std::uint32_t start_delta = tokens.data[i + 1];
        std::uint32_t length = tokens.data[i + 2];
        std::uint32_t type = tokens.data[i + 3];
        std::uint32_t modifiers = tokens.data[i + 4];
        if (line_delta != 0) {
            // Compared by subtraction so that the test itself cannot overflow. Decoding stops here
            // because all later positions build on this one; tokens already collected are kept.
            if (line_delta > max - row)
                break;
            row += line_delta;
            // On a new row the start counts from the row's beginning, so the old column is
            // replaced, not added to.
            column = start_delta;
        } else {
            if (start_delta > max - column)
                break;
            column += start_delta;
        }
        // Rows only grow, so once one is past the text no later token can fit either.
        if (row >= rows)
            break;
        // Skipping is enough here, as the position has already advanced and the next token's
        // deltas stay right. The type test protects the legend lookup in name_of, and the length
        // test keeps `column + length` from overflowing.
        if (type >= legend.token_types.size() || length == 0 || length > max - column)
            continue;
        const auto& name = styles.name_of(type, modifiers);
        if (!name)
            continue;
        // Both ends must name character boundaries inside the row (not between the halves
        // of a surrogate pair, not past its end).
        auto start = ::text::RopeExt::position_to_offset(text, { ::text::RowCount(row), ::text::Utf16Count(column) },
                                                         ::text::PositionRule::Exact);
        auto end = ::text::RopeExt::position_to_offset(text, { ::text::RowCount(row), ::text::Utf16Count(column + length) },
                                                       ::text::PositionRule::Exact);
        if (!start || !end)
            continue;
        // Offsets become char columns by subtracting the char count at the row's start: if the row
        // begins at char 100 and the token spans 104 to 109, the entry runs from 4 to 9. The
        // entry's columns are thus not the UTF-16 ones of the reply.
        auto row_chars = text.offset_to_chars(text.row_start(::text::RowCount(row)));
        auto first = static_cast<std::uint32_t>((text.offset_to_chars(*start) - row_chars).value);
        auto last = static_cast<std::uint32_t>((text.offset_to_chars(*end) - row_chars).value);
        out.highlights.push_back(SemanticTokenEntry { row, first, row, last, *name });
    }
    // Taken after the loop, when every style a highlight names has been registered.
    out.styles = styles.take_styles();
    return std::optional<DecodedSemanticTokens>(std::move(out));
}

} // namespace app::editor
