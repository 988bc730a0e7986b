/*
 * Turns theme JSON into ThemeSet records and such records back into JSON text. Reading starts at
 * read_theme_set, which parses the text into a node tree and passes it down the decode overloads,
 * from set to theme to colours and highlight styles; the first error ends the whole read. Through
 * Fields a record may come as an object or as an array, which makes the order of the key tables
 * part of the format. Writing goes through the encode functions, which walk the same tables but
 * write records as objects only. Texts under "colors" pass through unparsed, while highlight
 * colours are converted in both directions.
 */
#include "ui-components/theme/theme_config.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "base/json_record.hpp"
#include "ui-components/theme/color.hpp"

namespace ui_components::theme {

namespace json = base::json;
using json::Node;

// An entry's position is also its slot in SyntaxColors::styles and its place in the array form, so
// reordering changes how array-form files are read. The size is fixed at 41: a surplus key fails
// to compile, but a shortfall would leave empty keys at the end.
const std::array<std::string_view, syntax_key_count> syntax_keys {
    "attribute", "boolean", "comment", "comment_doc", "constant", "constructor", "embedded", "emphasis",
    "emphasis.strong", "enum", "function", "hint", "keyword", "label", "link_text", "link_uri", "number",
    "operator", "predictive", "preproc", "primary", "property", "punctuation", "punctuation.bracket",
    "punctuation.delimiter", "punctuation.list_marker", "punctuation.special", "string", "string.escape",
    "string.regex", "string.special", "string.special.symbol", "tag", "tag.doctype", "text.code.span",
    "text.literal", "title", "type", "variable", "variable.special", "variant",
};

namespace {

// Positions are cast to and from ThemeMode, so the order has to follow that enumeration's values:
// "dark" sits at 1 and is read as the enumerator with value 1.
constexpr std::array<std::string_view, 2> mode_names { "light", "dark" };
// Kept in the order of FontStyle, since both directions go through the index: "italic" is found at
// 1, which is FontStyle::Italic, and is written back from the same slot.
constexpr std::array<std::string_view, 3> font_style_names { "normal", "italic", "underline" };
constexpr std::array<std::uint16_t, 9> font_weights { 100, 200, 300, 400, 500, 600, 700, 800, 900 };

using HighlightColor = std::optional<gui::Hsla> HighlightThemeStyle::*;
// Ties a JSON key to the member holding its colour, so that decoding and encode_highlight share
// one table. A colour member without a row would be neither read nor written. "syntax" has no row
// because its type differs; both functions handle it separately.
struct HighlightField {
    std::string_view key;
    HighlightColor member;
};
constexpr std::array<HighlightField, 25> highlight_fields { {
    { "editor.background", &HighlightThemeStyle::editor_background },
    { "editor.foreground", &HighlightThemeStyle::editor_foreground },
    { "editor.active_line.background", &HighlightThemeStyle::editor_active_line_background },
    { "editor.line_number", &HighlightThemeStyle::editor_line_number },
    { "editor.active_line_number", &HighlightThemeStyle::editor_active_line_number },
    { "editor.invisible", &HighlightThemeStyle::editor_invisible },
    { "editor.gutter.background", &HighlightThemeStyle::editor_gutter_background },
    { "error", &HighlightThemeStyle::error },
    { "error.background", &HighlightThemeStyle::error_background },
    { "error.border", &HighlightThemeStyle::error_border },
    { "warning", &HighlightThemeStyle::warning },
    { "warning.background", &HighlightThemeStyle::warning_background },
    { "warning.border", &HighlightThemeStyle::warning_border },
    { "info", &HighlightThemeStyle::info },
    { "info.background", &HighlightThemeStyle::info_background },
    { "info.border", &HighlightThemeStyle::info_border },
    { "success", &HighlightThemeStyle::success },
    { "success.background", &HighlightThemeStyle::success_background },
    { "success.border", &HighlightThemeStyle::success_border },
    { "hint", &HighlightThemeStyle::hint },
    { "hint.background", &HighlightThemeStyle::hint_background },
    { "hint.border", &HighlightThemeStyle::hint_border },
    { "created", &HighlightThemeStyle::created },
    { "modified", &HighlightThemeStyle::modified },
    { "deleted", &HighlightThemeStyle::deleted },
} };

// The map holds views of the keys, so the array has to outlive it; the callers pass arrays of
// static lifetime. For a duplicate key emplace would keep the first position.
template <std::size_t N>
std::unordered_map<std::string_view, std::size_t> make_index(const std::array<std::string_view, N>& keys)
{
    std::unordered_map<std::string_view, std::size_t> map;
    for (std::size_t i = 0; i < N; ++i)
        map.emplace(keys[i], i);
    return map;
}

std::optional<std::size_t> lookup(const std::unordered_map<std::string_view, std::size_t>& index, std::string_view key)
{
    if (auto it = index.find(key); it != index.end())
        return it->second;
    return std::nullopt;
}

enum class ArrayForm { Prefix, Exact };

base::Result<void> decode_hex(const Node& node, std::optional<gui::Hsla>& out);
base::Result<void> decode_font_style(const Node& node, std::optional<FontStyle>& out);
base::Result<void> decode_font_weight(const Node& node, std::optional<std::uint16_t>& out);

// The fields of a record written as an object (by key) or as an array (by position).
class Fields {
public:
    // Checks the shape once, so that get() need not. Exact wants every position filled: a
    // ThemeStyle array of 2 fails with "invalid length 2, expected struct ThemeStyle with 3
    // elements". Prefix lets trailing fields be left off, down to an empty array. Too many
    // elements fail in both forms.
    static base::Result<Fields> open(const Node& node, std::string_view type_name, std::size_t count, ArrayForm form)
    {
        if (node.kind == Node::Kind::Array) {
            std::size_t n = node.items.size();
            if (n > count || (form == ArrayForm::Exact && n < count))
                return base::fail(json::error_at(
                    node.at, fmt::format("invalid length {}, expected struct {} with {} elements", n, type_name, count)));
            // The empty reader is what marks the array form for get().
            return Fields(node, std::nullopt);
        }
        auto reader = TRY(json::ObjectReader::open(node, type_name));
        return Fields(node, reader);
    }

    // A null pointer means that the field is absent, which is not an error at this level.
    // Positions past the end of a short Prefix array give the same answer as a missing key.
    base::Result<const Node*> get(std::size_t index, std::string_view key) const
    {
        if (m_reader)
            return m_reader->find(key);
        return index < m_node->items.size() ? &m_node->items[index] : nullptr;
    }

    // An absent field leaves out untouched, so the default set in the record's declaration stays
    // in force. A JSON null is present and does go to the decoder.
    template <typename T>
    base::Result<void> field(std::size_t index, std::string_view key, T& out) const
    {
        const Node* member = TRY(get(index, key));
        if (member)
            TRY(decode_value(*member, out));
        return {};
    }

private:
    Fields(const Node& node, std::optional<json::ObjectReader> reader)
        : m_node(&node)
        , m_reader(std::move(reader))
    {
    }

    // Puts the decoders of base::json and of this namespace into one overload set, so that the
    // type of out alone picks between, say, a std::string and a ThemeMode.
    template <typename T>
    static base::Result<void> decode_value(const Node& node, T& out)
    {
        using base::json::decode;
        using ui_components::theme::decode;
        return decode(node, out);
    }

    // Not owned: the node has to outlive this object, and the pointers from get() lead into its
    // tree.
    const Node* m_node;
    std::optional<json::ObjectReader> m_reader;
};

// An enumeration as a string, or as an object whose single key names it with a null value.
base::Result<std::size_t> decode_unit_variant(const Node& node, std::span<const std::string_view> names,
    std::string_view expected_prefix)
{
    // Refers to text inside node, so nothing is copied. The string "dark" and the object {"dark":
    // null} both give "dark" here; {"dark": 1} or an object with two keys is refused as the wrong
    // type.
    std::string_view name;
    if (node.kind == Node::Kind::String) {
        name = node.string;
    } else if (node.kind == Node::Kind::Object && node.members.size() == 1 && node.members[0].value.is_null()) {
        name = node.members[0].key;
    } else {
        return base::fail(json::invalid_type(node, "variant identifier"));
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return i;
    // Built only after the search has failed. For the mode "blue" the message becomes: unknown
    // variant `blue`, expected one of `light`, `dark`.
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i)
        expected += fmt::format("{}`{}`", i ? ", " : "", names[i]);
    return base::fail(
        json::error_at(node.at, fmt::format("unknown variant `{}`, expected {}{}", name, expected_prefix, expected)));
}

base::Result<void> decode_hex(const Node& node, std::optional<gui::Hsla>& out)
{
    // Null clears the colour and succeeds, which lets the nulls written by encode_style be read
    // back.
    if (node.is_null()) {
        out.reset();
        return {};
    }
    if (node.kind != Node::Kind::String)
        return base::fail(json::invalid_type(node, "a string in the format #rrggbb or #rrggbbaa"));
    auto color = parse_hex_color(node.string);
    // The colour parser is given only the text, so its message is wrapped again with the node's
    // position in the document.
    if (!color)
        return base::fail(json::error_at(node.at, color.error().message()));
    out = *color;
    return {};
}

base::Result<void> decode_font_style(const Node& node, std::optional<FontStyle>& out)
{
    if (node.is_null()) {
        out.reset();
        return {};
    }
    out = static_cast<FontStyle>(TRY(base::json::decode_external_unit(node, font_style_names)));
    return {};
}

base::Result<void> decode_font_weight(const Node& node, std::optional<std::uint16_t>& out)
{
    if (node.is_null()) {
        out.reset();
        return {};
    }
    // A Signed node is refused whatever its value; a weight such as 400 has to arrive as Unsigned.
    if (node.kind == Node::Kind::Signed)
        return base::fail(
            json::error_at(node.at, fmt::format("invalid value: integer `{}`, expected u16", node.signed_value)));
    if (node.kind != Node::Kind::Unsigned)
        return base::fail(json::invalid_type(node, "u16"));
    // Has to come before the cast. 65636 would otherwise wrap to 100 and pass as a listed weight.
    if (node.unsigned_value > 65535)
        return base::fail(
            json::error_at(node.at, fmt::format("invalid value: integer `{}`, expected u16", node.unsigned_value)));
    auto weight = static_cast<std::uint16_t>(node.unsigned_value);
    // Fitting into 16 bits is not enough: 450 gets this far and is refused because it is not in
    // the list.
    if (std::find(font_weights.begin(), font_weights.end(), weight) == font_weights.end())
        return base::fail(json::error_at(node.at,
            fmt::format("invalid value: {}, expected one of: 100, 200, 300, 400, 500, 600, 700, 800, 900", weight)));
    out = weight;
    return {};
}

} // namespace

// The map is built on the first call and then shared by all later ones; initialisation of a local
// static is thread-safe.
std::optional<std::size_t> ThemeConfigColors::index_of(std::string_view key)
{
    static const auto index = make_index(config_color_keys);
    return lookup(index, key);
}

// An unknown key and a known key without a text both give an empty optional, so callers cannot
// tell them apart here; index_of can. The static object gives the returned reference something
// lasting to refer to.
const std::optional<std::string>& ThemeConfigColors::get(std::string_view key) const
{
    static const std::optional<std::string> none;
    auto index = index_of(key);
    return index ? values[*index] : none;
}

// A key outside the table is ignored without notice. Passing an empty optional clears the entry.
void ThemeConfigColors::set(std::string_view key, std::optional<std::string> text)
{
    if (auto index = index_of(key))
        values[*index] = std::move(text);
}

std::optional<std::size_t> SyntaxColors::index_of(std::string_view key)
{
    static const auto index = make_index(syntax_keys);
    return lookup(index, key);
}

// There are two kinds of "none": a null pointer for a key outside the table, and a pointer to an
// empty optional for a listed key without a style. The pointer leads into this object and is valid
// only as long as it lives.
const std::optional<ThemeStyle>* SyntaxColors::find(std::string_view key) const
{
    auto index = index_of(key);
    return index ? &styles[*index] : nullptr;
}

std::string_view mode_name(ThemeMode mode) { return mode_names[static_cast<std::size_t>(mode)]; }

// ---- Reading ----------------------------------------------------------------------

base::Result<void> decode(const Node& node, ThemeMode& out)
{
    out = static_cast<ThemeMode>(TRY(decode_unit_variant(node, mode_names, "one of ")));
    return {};
}

// The parts go through get() and their own decoders instead of field(), because colours are hex
// texts and weights are limited to a list.
base::Result<void> decode(const Node& node, ThemeStyle& out)
{
    auto fields = TRY(Fields::open(node, "ThemeStyle", 3, ArrayForm::Exact));
    // Filled first and assigned to out at the end, so a failure halfway leaves the caller's record
    // as it was. The other record decoders work the same way.
    ThemeStyle style;
    if (const Node* n = TRY(fields.get(0, "color")))
        TRY(decode_hex(*n, style.color));
    if (const Node* n = TRY(fields.get(1, "font_style")))
        TRY(decode_font_style(*n, style.font_style));
    if (const Node* n = TRY(fields.get(2, "font_weight")))
        TRY(decode_font_weight(*n, style.font_weight));
    out = style;
    return {};
}

base::Result<void> decode(const Node& node, SyntaxColors& out)
{
    auto fields = TRY(Fields::open(node, "SyntaxColors", syntax_key_count, ArrayForm::Exact));
    SyntaxColors syntax;
    // The same index picks the array position, the key and the slot, which keeps the object and
    // array forms in step.
    for (std::size_t i = 0; i < syntax_key_count; ++i)
        TRY(fields.field(i, syntax_keys[i], syntax.styles[i]));
    out = std::move(syntax);
    return {};
}

// Opens an ObjectReader directly instead of Fields, so there is no form by position for this
// record.
base::Result<void> decode(const Node& node, HighlightThemeStyle& out)
{
    auto reader = TRY(json::ObjectReader::open(node, "HighlightThemeStyle"));
    HighlightThemeStyle style;
    for (const auto& field : highlight_fields)
        if (const Node* n = TRY(reader.find(field.key)))
            TRY(decode_hex(*n, style.*field.member));
    // The one required key: a "highlight" of {} fails here, whereas a theme without "highlight" is
    // accepted.
    const Node* syntax = TRY(reader.find("syntax"));
    if (!syntax)
        return base::fail(json::error_at(node.at, "missing field `syntax`"));
    TRY(decode(*syntax, style.syntax));
    out = std::move(style);
    return {};
}

base::Result<void> decode(const Node& node, ThemeConfigColors& out)
{
    auto fields = TRY(Fields::open(node, "ThemeConfigColors", config_color_count, ArrayForm::Exact));
    ThemeConfigColors colors;
    // Texts are stored as they stand, so a malformed colour does not fail at this point.
    for (std::size_t i = 0; i < config_color_count; ++i)
        TRY(fields.field(i, config_color_keys[i], colors.values[i]));
    out = std::move(colors);
    return {};
}

// The numbers are the positions in the array form, where [true, "Night", "dark"] sets the first
// three fields and leaves the rest at their defaults. A new field belongs at the end, with the
// count of 13 raised to match.
base::Result<void> decode(const Node& node, ThemeConfig& out)
{
    auto fields = TRY(Fields::open(node, "ThemeConfig", 13, ArrayForm::Prefix));
    ThemeConfig config;
    TRY(fields.field(0, "is_default", config.is_default));
    TRY(fields.field(1, "name", config.name));
    TRY(fields.field(2, "mode", config.mode));
    TRY(fields.field(3, "font.size", config.font_size));
    TRY(fields.field(4, "font.family", config.font_family));
    TRY(fields.field(5, "mono_font.family", config.mono_font_family));
    TRY(fields.field(6, "mono_font.size", config.mono_font_size));
    TRY(fields.field(7, "radius", config.radius));
    TRY(fields.field(8, "radius.lg", config.radius_lg));
    TRY(fields.field(9, "window.radius", config.window_radius));
    TRY(fields.field(10, "shadow", config.shadow));
    TRY(fields.field(11, "colors", config.colors));
    TRY(fields.field(12, "highlight", config.highlight));
    out = std::move(config);
    return {};
}

base::Result<void> decode(const Node& node, ThemeSet& out)
{
    auto fields = TRY(Fields::open(node, "ThemeSet", 4, ArrayForm::Prefix));
    ThemeSet set;
    TRY(fields.field(0, "name", set.name));
    TRY(fields.field(1, "author", set.author));
    TRY(fields.field(2, "url", set.url));
    // Without "themes" the list stays empty. One entry that fails to decode fails the whole set,
    // since a partly filled set is never handed out.
    if (const Node* themes = TRY(fields.get(3, "themes"))) {
        if (themes->kind != Node::Kind::Array)
            return base::fail(json::invalid_type(*themes, "a sequence"));
        for (const Node& item : themes->items) {
            ThemeConfig config;
            TRY(decode(item, config));
            set.themes.push_back(std::move(config));
        }
    }
    out = std::move(set);
    return {};
}

// The node tree lives only for this call, and the records hold their texts as std::string, so the
// result does not depend on it.
base::Result<ThemeSet> read_theme_set(std::string_view text)
{
    auto node = TRY(json::parse_document(text));
    ThemeSet set;
    TRY(decode(node, set));
    return set;
}

// ---- Writing ----------------------------------------------------------------------

std::string format_hex_color(gui::Hsla color)
{
    gui::Rgba rgba = color.to_rgba();
    auto byte = [](float channel) {
        float scaled = std::round(channel * 255.0f); // halves away from zero
        // Not-a-number becomes 0 before the clamp, which would let it through to a cast without a
        // defined result. The clamp does the same for out-of-range channels: 1.2 scales to 306 and
        // is written as ff, while 0.5 gives 127.5, rounds to 128 and is written as 80.
        return static_cast<unsigned>(std::clamp(std::isnan(scaled) ? 0.0f : scaled, 0.0f, 255.0f));
    };
    return fmt::format("#{:02x}{:02x}{:02x}{:02x}", byte(rgba.r), byte(rgba.g), byte(rgba.b), byte(rgba.a));
}

json::Value encode_style(const std::optional<ThemeStyle>& style)
{
    if (!style)
        return nullptr;
    json::Value out = json::Value::object();
    out["color"] = style->color ? json::Value(format_hex_color(*style->color)) : json::Value(nullptr);
    out["font_style"] = style->font_style
        ? json::Value(std::string(font_style_names[static_cast<std::size_t>(*style->font_style)]))
        : json::Value(nullptr);
    out["font_weight"] = style->font_weight ? json::Value(*style->font_weight) : json::Value(nullptr);
    return out;
}

json::Value encode_syntax(const SyntaxColors& syntax)
{
    json::Value out = json::Value::object();
    for (std::size_t i = 0; i < syntax_key_count; ++i)
        out[std::string(syntax_keys[i])] = encode_style(syntax.styles[i]);
    return out;
}

namespace {

// Colours that are not set are left out instead of being written as null, unlike the parts of a
// syntax style.
json::Value encode_highlight(const HighlightThemeStyle& style)
{
    json::Value out = json::Value::object();
    for (const auto& field : highlight_fields)
        if (const auto& color = style.*field.member)
            out[std::string(field.key)] = format_hex_color(*color);
    // Written even when no style is set, because decoding refuses a highlight object without this
    // key.
    out["syntax"] = encode_syntax(style.syntax);
    return out;
}

// The flag, name, mode and colours are written for every theme; the optional fields appear only
// when set, so reading the result leaves them unset again.
json::Value encode_config(const ThemeConfig& config)
{
    json::Value out = json::Value::object();
    out["is_default"] = config.is_default;
    out["name"] = config.name;
    out["mode"] = std::string(mode_name(config.mode));
    if (config.font_size)
        out["font.size"] = json::from_f32(*config.font_size);
    if (config.font_family)
        out["font.family"] = *config.font_family;
    if (config.mono_font_family)
        out["mono_font.family"] = *config.mono_font_family;
    if (config.mono_font_size)
        out["mono_font.size"] = json::from_f32(*config.mono_font_size);
    if (config.radius)
        out["radius"] = *config.radius;
    if (config.radius_lg)
        out["radius.lg"] = *config.radius_lg;
    if (config.window_radius)
        out["window.radius"] = *config.window_radius;
    if (config.shadow)
        out["shadow"] = *config.shadow;
    // Holds only the keys that have a text, and is written as an empty object when there are none.
    json::Value colors = json::Value::object();
    for (std::size_t i = 0; i < config_color_count; ++i)
        if (config.colors.values[i])
            colors[std::string(config_color_keys[i])] = *config.colors.values[i];
    out["colors"] = std::move(colors);
    if (config.highlight)
        out["highlight"] = encode_highlight(*config.highlight);
    return out;
}

} // namespace

json::Value encode_theme_set(const ThemeSet& set)
{
    json::Value out = json::Value::object();
    out["name"] = set.name;
    if (set.author)
        out["author"] = *set.author;
    if (set.url)
        out["url"] = *set.url;
    // A set without themes still gets an empty array under "themes".
    json::Value themes = json::Value::array();
    for (const auto& config : set.themes)
        themes.push_back(encode_config(config));
    out["themes"] = std::move(themes);
    return out;
}

// An error from the JSON writer is passed on; otherwise the text ends in one newline.
base::Result<std::string> write_theme_set(const ThemeSet& set)
{
    auto text = TRY(json::write(encode_theme_set(set)));
    return text + "\n";
}

} // namespace ui_components::theme
