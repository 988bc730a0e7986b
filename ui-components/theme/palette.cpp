/*
 * Decodes the palette document into one map of shades per scale and answers lookups from a single
 * process-wide copy. read_palette walks the document and has each entry decoded through
 * parse_hsl_channel, with errors that carry a position in the text. load_palette does this for the
 * built-in document and stops the program on failure. The lookups at the end go through
 * default_palette, so the first one pays for the parsing and later ones only read.
 */
#include "ui-components/theme/palette.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "ui-components/theme/color.hpp"

extern const std::string_view ui_components_default_colors_json;

namespace ui_components::theme {

namespace json = base::json;

namespace {

// load_palette searches error messages for this text to choose how it stops, so parse_hsl_channel
// must go on returning it.
constexpr std::string_view number_error = "failed to parse number";

base::Result<void> decode_palette_color(const json::Node& node, PaletteColor& out)
{
    auto reader = TRY(json::ObjectReader::open(node, "PaletteColor"));
    TRY(reader.field("scale", out.scale));
    const json::Node* channel = TRY(reader.find("hslChannel", "hsla"));
    if (!channel)
        return base::fail(json::error_at(node.at, "missing field `hslChannel`"));
    std::string text;
    TRY(json::decode(*channel, text));
    auto color = parse_hsl_channel(text);
    // parse_hsl_channel sees only the string, so the position in the document is added here.
    if (!color)
        return base::fail(json::error_at(channel->at, color.error().message()));
    out.color = *color;
    return {};
}

} // namespace

base::Result<gui::Hsla> parse_hsl_channel(std::string_view text)
{
    std::array<float, 3> values {};
    auto pieces = base::utf8::ascii_words(text);
    if (pieces.size() != 3)
        return base::fail("expected hslChannel has 3 parts, e.g: '210 40% 98%'");
    for (std::size_t k = 0; k < 3; ++k) {
        std::string_view piece = pieces[k];
        // The percent sign is optional on all three parts: "40%" and "40" both read as 40.
        while (!piece.empty() && piece.back() == '%')
            piece.remove_suffix(1);
        auto value = parse_float(piece);
        if (!value)
            return base::fail(std::string(number_error));
        values[k] = *value;
    }
    // Clamping comes after the division, so a hue does not wrap round: 400 becomes 1, not 40/360.
    auto clamp = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    return gui::hsla(clamp(values[0] / 360), clamp(values[1] / 100), clamp(values[2] / 100), 1);
}

base::Result<PaletteColors> read_palette(std::string_view text)
{
    auto node = TRY(json::parse_document(text));
    auto reader = TRY(json::ObjectReader::open(node, "PaletteColors"));
    PaletteColors palette;
    auto single = [&](std::string_view key, PaletteColor& out) -> base::Result<void> {
        const json::Node* member = TRY(reader.find(key));
        if (!member)
            return base::fail(json::error_at(node.at, fmt::format("missing field `{}`", key)));
        return decode_palette_color(*member, out);
    };
    TRY(single("black", palette.black));
    TRY(single("white", palette.white));
    // Each of the 22 scales must be present, though its list may be empty. The names stand in
    // PaletteScale order, so s is also the index that palette_color uses.
    for (std::size_t s = 0; s < palette_scale_count; ++s) {
        std::string_view key = palette_scale_names[s];
        const json::Node* member = TRY(reader.find(key));
        if (!member)
            return base::fail(json::error_at(node.at, fmt::format("missing field `{}`", key)));
        if (member->kind != json::Node::Kind::Array)
            return base::fail(json::invalid_type(*member, "a sequence"));
        for (const json::Node& item : member->items) {
            PaletteColor color;
            TRY(decode_palette_color(item, color));
            // The key is the entry's own step; if a step occurs twice in a scale, the later entry
            // wins.
            palette.scales[s].insert_or_assign(color.scale, color);
        }
    }
    return palette;
}

PaletteColors load_palette()
{
    auto palette = read_palette(ui_components_default_colors_json);
    if (!palette) {
        if (palette.error().message().find(number_error) != std::string::npos)
            base::fatal(number_error);
        base::fatal("failed to parse default-colors.json", palette.error().chain());
    }
    // The value sits inside the Result, so without the move all the maps would be copied.
    return std::move(*palette);
}

const PaletteColors& default_palette()
{
    // A function-local static: one thread loads it, the others wait.
    static const PaletteColors palette = load_palette();
    return palette;
}

gui::Hsla palette_color(PaletteScale scale, std::uint64_t step)
{
    const auto& shades = default_palette().scales[static_cast<std::size_t>(scale)];
    if (auto it = shades.find(step); it != shades.end())
        return it->second.color;
    if (auto it = shades.find(500); it != shades.end())
        return it->second.color;
    // Reached only when the scale has neither the step asked for nor a 500, so a lookup always
    // returns some colour.
    return gui::transparent_black();
}

gui::Hsla palette_white() { return default_palette().white.color; }
gui::Hsla palette_black() { return default_palette().black.color; }

} // namespace ui_components::theme
