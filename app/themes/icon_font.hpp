// Icons drawn as characters of a file icon theme's own fonts: the fonts pass the OpenType
// Sanitizer (its `ots-sanitize` program, run as a child process) and are read with FreeType;
// each glyph becomes one SVG path in a 100 × 100 box, scaled and centred. Fonts live only while
// a theme loads; the markup stays in the theme.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/themes/icon_theme.hpp"
#include "base/result.hpp"

namespace app::themes {

// A size relative to the nominal icon size: "13px" is 1, "150%" 1.5, "1.2em" 1.2; anything
// else (no unit, upper-case units, a space before the unit, not positive) is none.
std::optional<float> font_size_scale(const std::optional<std::string>& text);

// The code point of a `fontCharacter`: "\" and hexadecimal digits (an optional "+", trailing
// white space dropped), or exactly one character; none when that is no Unicode scalar value.
std::optional<char32_t> font_code_point(std::string_view text);

// A 32-bit float in the shortest decimal form that reads back the same, never with an exponent.
std::string svg_number(float value);

// Writes a glyph outline as SVG path data in font units: "M x y", "L x y", "Q …", "C …", "Z".
class SvgPathBuilder {
public:
    void move_to(float x, float y);
    void line_to(float x, float y);
    void quad_to(float x1, float y1, float x, float y);
    void curve_to(float x1, float y1, float x2, float y2, float x, float y);
    void close();
    const std::string& data() const { return m_data; }

private:
    void point(float x, float y);
    std::string m_data;
};

// The fonts of one theme load with their faces and the markup made so far.
class IconFonts {
public:
    IconFonts();
    ~IconFonts();
    IconFonts(const IconFonts&) = delete;
    IconFonts& operator=(const IconFonts&) = delete;

    // Loads the document's fonts: each from its first usable source (resolved by `resolve`,
    // at most 32 MiB, accepted by the sanitizer). A font without a usable source is left out
    // and its error becomes `latest_error`; a sanitised font FreeType cannot read fails the
    // load with "Reading icon glyph outlines".
    base::Result<void> load(const std::vector<IconFont>& fonts,
                            const std::function<base::Result<std::filesystem::path>(const std::string&)>& resolve);
    const std::optional<base::Error>& latest_error() const { return m_latest_error; }

    // The markup of a definition's glyph, shared between definitions naming the same glyph at
    // the same scale; none for a bad character, an unknown font, a missing or empty glyph.
    std::shared_ptr<const std::string> glyph(const IconDefinition& definition);

private:
    struct Face;
    std::map<std::string, std::unique_ptr<Face>> m_faces;
    std::optional<std::string> m_first_id;
    float m_default_scale { 1.5f };
    std::optional<base::Error> m_latest_error;
    std::map<std::tuple<std::string, char32_t, std::uint32_t>, std::shared_ptr<const std::string>> m_cache;
    void* m_library { nullptr };
};

// A glyph's markup as a complete SVG document filled with the packed RGBA colour.
std::string glyph_svg_document(std::string_view markup, std::uint32_t rgba);

} // namespace app::themes
