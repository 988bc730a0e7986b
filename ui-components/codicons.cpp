/*
 * Looks an icon's character up by name in an embedded table and draws it with an embedded font,
 * centred by its visible outline. A draw first makes sure the application's text system has the
 * font, then finds the character, then reads or measures the glyph's horizontal shift. The parsed
 * table and the measured shifts stay in function statics, while the registration state is kept in
 * the application, so a font registered ahead of the first icon has to be reported through
 * `adopt_codicon_font`.
 */
#include "ui-components/codicons.hpp"

#include <map>
#include <tuple>

#include "base/utf8.hpp"
#include "gui/app.hpp"
#include "gui/elements/div.hpp"
#include "gui/text_system.hpp"
#include "gui/window.hpp"

extern const std::string_view codicon_font_data;
extern const std::string_view codicon_table_data;

namespace ui_components {

std::span<const std::byte> codicon_font_bytes()
{
    return { reinterpret_cast<const std::byte*>(codicon_font_data.data()), codicon_font_data.size() };
}

std::string_view codicon_name_table() { return codicon_table_data; }

std::unordered_map<std::string, std::string> parse_codicon_table(std::string_view table)
{
    std::unordered_map<std::string, std::string> out;
    bool header = true;
    while (!table.empty()) {
        // The last line may lack a newline: `end` is then npos, `substr` takes all that is left,
        // and the table is emptied explicitly, since npos + 1 wraps to 0 and would parse the same
        // text for ever.
        std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view {} : table.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (header) {
            header = false;
            continue;
        }
        std::size_t comma = line.find(',');
        if (comma == std::string_view::npos)
            continue;
        // For `add,X,EA60` the rest is `X,EA60` and the character `X`; for `add,X` the second
        // search finds no comma and the whole rest is taken.
        std::string_view rest = line.substr(comma + 1);
        std::string_view character = rest.substr(0, rest.find(','));
        out.insert_or_assign(std::string(line.substr(0, comma)), std::string(character));
    }
    return out;
}

std::optional<std::string_view> codicon(std::string_view name)
{
    // Built on the first call and not changed afterwards, so the views handed out into its values
    // stay valid for the rest of the program.
    static const auto map = parse_codicon_table(codicon_name_table());
    if (auto found = map.find(std::string(name)); found != map.end())
        return std::string_view(found->second);
    // Names that the commands use under their newer spelling, found under the one this
    // font's table gives the same icon.
    if (name == "ellipsis-vertical")
        return codicon("kebab-vertical");
    return std::nullopt;
}

namespace {

// Marks an application whose text system has the font.
struct CodiconFontRegistered {
    bool ok { false };
};

} // namespace

gui::FontDescriptor codicon_measure_font()
{
    gui::FontDescriptor font;
    font.family = std::string(codicon_font_family);
    return font;
}

base::Result<void> register_codicon_font(gui::TextSystem& text) { return text.register_font(codicon_font_bytes()); }

void adopt_codicon_font(gui::App& app, bool registered) { app.set(CodiconFontRegistered { registered }); }

void ensure_codicon_font(gui::Window& window, gui::App& app)
{
    // Tests that the marker is there, not what it holds: a failed registration is marked too, and
    // is not tried again for each icon.
    if (app.try_get<CodiconFontRegistered>())
        return;
    gui::TextSystem& text = window.text_system();
    bool registered = register_codicon_font(text).has_value();
    // Loaded with the registration: the icons then find it, instead of waiting for Pango to match it.
    if (registered)
        text.resolve_font(codicon_measure_font());
    adopt_codicon_font(app, registered);
}

float codicon_centring_shift(float box_width, float outline_left, float outline_width)
{
    // A box of 16 and an outline 12 wide that starts at 1 give (16 - 12) / 2 - 1 = 1; an outline
    // 20 wide that starts at 0 gives -2.
    return (box_width - outline_width) / 2 - outline_left;
}

gui::AnyElement codicon_icon(std::string_view name, gui::Window& window, gui::App& app, float size, float box_width,
                             float box_height)
{
    ensure_codicon_font(window, app);
    auto character = codicon(name);
    gui::Div box = gui::div();
    // `relative` makes the box the origin of the absolutely placed glyph at the end of this
    // function.
    box.w(gui::px(box_width)).h(gui::px(box_height)).flex_shrink_0().relative().overflow_hidden();
    if (!character)
        return gui::AnyElement(std::move(box).flex().items_center().justify_center().child(std::string_view("\u2022")));
    // The shift depends only on the glyph, the size and the box: measured once each.
    static std::map<std::tuple<std::string, float, float>, float> shifts;
    // The box height is not part of the key, because the shift is horizontal.
    auto key = std::tuple { std::string(name), size, box_width };
    auto known = shifts.find(key);
    if (known == shifts.end()) {
        // Stays 0, and is remembered as 0, when the character does not decode or the font gives no
        // glyph or metrics for it.
        float shift = 0;
        gui::TextSystem& text = window.text_system();
        gui::FontId id = text.resolve_font(codicon_measure_font());
        auto decoded = base::utf8::decode(*character, 0);
        if (decoded)
            if (auto glyph = text.glyph_for_char(id, decoded->code_point))
                if (auto metrics = text.glyph_metrics(id, gui::px(size), *glyph))
                    shift = codicon_centring_shift(box_width, metrics->bounds.origin.x.value, metrics->bounds.size.width.value);
        known = shifts.emplace(std::move(key), shift).first;
    }
    float shift = known->second;
    box.font_family(std::string(codicon_font_family))
        .font_weight(gui::FontWeight::normal())
        .text_size(gui::px(size))
        .line_height(gui::px(box_height))
        .whitespace_nowrap();
    if (shift >= 0)
        return gui::AnyElement(std::move(box).padding_left(gui::px(shift)).child(*character));
    // An outline wider than the box: the glyph starts left of it.
    return gui::AnyElement(
        std::move(box).child(gui::AnyElement(gui::div().absolute().top(gui::px(0)).left(gui::px(shift)).child(*character))));
}

} // namespace ui_components
