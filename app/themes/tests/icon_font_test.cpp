/*
 * Covers the way from an icon theme's font entries to SVG shapes: parsing sizes and characters,
 * writing path data, and loading a whole theme whose icons are glyphs. The loading tests build a
 * small extension in a temporary folder with a real font, a junk file and a theme whose font list
 * varies by test. A glyph that can't be drawn is left out, while a font error fails the load only
 * when no icon came out of it.
 */
#include "app/themes/icon_font.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "gui/image.hpp"

namespace app::themes {
namespace {

namespace fs = std::filesystem;

TEST(IconFonts, SizesCharactersNumbersAndPaths)
{
    // Pixels are relative to 13, so 26px gives 2; percent is divided by 100 and em is taken as it
    // is. Spaces around the text are accepted but not before the unit, units are case-sensitive,
    // and zero, negative or unitless sizes give no scale.
    const std::pair<const char*, std::optional<float>> sizes[] = {
        { "13px", 1.0f }, { "150%", 1.5f }, { "1.2em", 1.2f }, { " 26px ", 2.0f }, { "0px", std::nullopt },
        { "-1em", std::nullopt }, { "12 px", std::nullopt }, { "12PX", std::nullopt }, { "1.5", std::nullopt },
    };
    for (const auto& [text, scale] : sizes)
        EXPECT_EQ(font_size_scale(std::string(text)), scale) << text;
    EXPECT_EQ(font_size_scale(std::nullopt), std::nullopt);

    // A backslash introduces a hexadecimal code point; any other text must be exactly one
    // character. D800 is a surrogate and 110000 lies past the last code point, so both are
    // refused.
    const std::pair<const char*, std::optional<char32_t>> characters[] = {
        { "\\e001", 0xE001 }, { "\\E001  ", 0xE001 }, { "\\+41", 0x41 }, { "\\ e001", std::nullopt },
        { "\\D800", std::nullopt }, { "\\110000", std::nullopt }, { "\\0x41", std::nullopt },
        { "\xee\x80\x81", 0xE001 }, { "ab", std::nullopt }, { "", std::nullopt },
    };
    for (const auto& [text, cp] : characters)
        EXPECT_EQ(font_code_point(text), cp) << text;

    EXPECT_EQ(svg_number(50.0f), "50");
    EXPECT_EQ(svg_number(12.5f), "12.5");
    EXPECT_EQ(svg_number(-3.25f), "-3.25");
    // Written out in full, without an exponent.
    EXPECT_EQ(svg_number(1e-7f), "0.0000001");
    SvgPathBuilder triangle;
    triangle.move_to(0, 0);
    triangle.line_to(500, 700);
    triangle.line_to(1000, 0);
    triangle.close();
    // Coordinates come out as given, with y still pointing up; the flip happens later in the
    // glyph's transform.
    EXPECT_EQ(triangle.data(), "M0 0L500 700L1000 0Z");
    EXPECT_EQ(glyph_svg_document("<path d='M0 0'/>", 0x336699ff),
              "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100' width='100' height='100' "
              "fill='#336699ff'><path d='M0 0'/></svg>");
}

// An icon theme whose icons are letters of a real font (DejaVu Sans, copied into the extension).
struct GlyphExtension {
    // Must stay declared before root, whose initialiser uses it; members are initialised in
    // declaration order.
    base::testing::TempDir dir;
    fs::path root = dir / "icons";
    explicit GlyphExtension(const std::string& fonts)
    {
        dir.write("icons/package.json", R"({ "contributes": { "iconThemes": [ { "id": "g", "path": "./theme/g.json" } ] } })");
        fs::create_directories(root / "theme");
        // Needs DejaVu Sans installed at this path: copy_file throws when the source is missing.
        // The target folder is created first because copy_file doesn't create it.
        fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "theme/dejavu.ttf");
        dir.write("icons/theme/junk.ttf", "not a font at all");
        dir.write("icons/theme/g.json", R"({ "fonts": )" + fonts + R"(,
            "iconDefinitions": { "a": { "fontCharacter": "A", "fontColor": "#336699" },
                "same": { "fontCharacter": "\\41" }, "small": { "fontCharacter": "A", "fontSize": "13px" },
                "space": { "fontCharacter": " " }, "private": { "fontCharacter": "\\F8FF" },
                "other": { "fontCharacter": "A", "fontId": "nobody" } },
            "file": "a", "folder": "small" })");
    }
};

TEST(IconFonts, GlyphsOfAThemeFontBecomeShapesAndBadFontsSayWhy)
{
    // The sources are tried in order: the missing file and the junk file are passed over, and the
    // third one supplies the glyphs.
    GlyphExtension ext(R"([ { "id": "dv", "size": "150%", "src": [ { "path": "missing.ttf" }, { "path": "junk.ttf" },
        { "path": "dejavu.ttf" } ] } ])");
    auto theme = load_file_icon_theme(ext.root, std::nullopt);
    ASSERT_TRUE(theme) << theme.error().chain();
    EXPECT_EQ(theme->glyphs.size(), 3u); // a, same, small; space has no outline, U+F8FF no glyph, nobody no font
    const auto& a = theme->glyphs.at(theme->icons.at("a"));
    // After JSON unescaping the text is \41, which is the letter A again, so it shares its outline
    // and scale with the first icon.
    const auto& same = theme->glyphs.at(theme->icons.at("same"));
    const auto& small = theme->glyphs.at(theme->icons.at("small"));
    EXPECT_EQ(a.markup, same.markup) << "one text per glyph and scale";
    // The icon's own 13px gives scale 1 in place of the font's 150%, so the transform differs.
    EXPECT_NE(a.markup, small.markup);
    // A colour written without alpha gets ff, fully opaque.
    EXPECT_EQ(a.color, 0x336699ffu);
    EXPECT_EQ(same.color, std::nullopt);
    // DejaVu Sans has 2048 units per em: scale 1.5 gives 1.5 × 100 / 2048, the path in font units.
    std::string s = svg_number(1.5f * 100.0f / 2048.0f);
    // The vertical scale is negative because font outlines point up and SVG points down. The
    // number is about 0.0732, with 100 being the side of the glyph document's view box.
    EXPECT_NE(a.markup->find(") scale(" + s + " -" + s + ")' d='M"), std::string::npos) << *a.markup;
    EXPECT_TRUE(a.markup->starts_with("<path transform='translate(")) << *a.markup;
    EXPECT_TRUE(a.markup->ends_with("Z'/>")) << *a.markup;
    // No rule in the theme names this file, so the theme's default file icon is used.
    EXPECT_EQ(resolve_file_icon(*theme, true, "notes.txt", EntryKind::File), theme->icons.at("a"));
    // The glyph document is one the SVG renderer reads.
    std::string document = glyph_svg_document(*a.markup, *a.color);
    auto svg = gui::SvgImage::parse(std::span(reinterpret_cast<const std::byte*>(document.data()), document.size()));
    EXPECT_TRUE(svg);

    struct Failure {
        std::string fonts;
        std::string message;
    };
    // An empty message means the load must succeed: dejavu.ttf yields icons, so the oversized
    // second font is forgiven. {theme} stands for a folder known only at run time.
    const Failure failures[] = {
        { R"([ { "id": "dv", "src": [ { "path": "junk.ttf" } ] } ])", "Invalid icon font {theme}/junk.ttf: InvalidFont" },
        { R"([ { "id": "dv", "src": [] } ])", "No sources for font dv" },
        { R"([ { "id": "dv", "src": [ { "path": "dejavu.ttf" } ] }, { "id": "x", "src": [ { "path": "huge.ttf" } ] } ])", "" },
        { R"([ { "id": "x", "src": [ { "path": "huge.ttf" } ] } ])", "Icon font exceeds 32 MiB" },
        { R"([ { "id": "x", "src": [ { "path": "edge.ttf" } ] } ])", "Invalid icon font {theme}/edge.ttf: InvalidFont" },
    };
    for (const auto& f : failures) {
        GlyphExtension other(f.fonts);
        // One byte over 32 MiB is refused before reading; exactly 32 MiB is read (and rejected as no font).
        fs::resize_file(other.dir.write("icons/theme/huge.ttf", ""), 32u * 1024 * 1024 + 1);
        // The file is written empty first since resize_file needs an existing file, then grown to
        // the limit with zero bytes.
        fs::resize_file(other.dir.write("icons/theme/edge.ttf", ""), 32u * 1024 * 1024);
        auto loaded = load_file_icon_theme(other.root, std::nullopt);
        if (f.message.empty()) {
            EXPECT_TRUE(loaded) << "a font error is dropped when icons exist";
            continue;
        }
        ASSERT_FALSE(loaded) << f.message;
        std::string message = f.message;
        // Fills in the resolved theme folder, with symbolic links followed, as the error reports
        // it; 7 is the length of the marker.
        if (auto at = message.find("{theme}"); at != std::string::npos)
            message.replace(at, 7, (fs::canonical(other.root) / "theme").string());
        EXPECT_EQ(loaded.error().chain(), message);
    }
}

} // namespace
} // namespace app::themes
