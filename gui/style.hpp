// Styles of elements: lengths, the box and flex properties, text style, borders, fills and
// shadows as plain structs, and their refinements (every field optional) that fluent setters
// write and that merge in order. The layout engine, the elements and the painter read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/color.hpp"
#include "gui/geometry.hpp"

namespace gui {

// A length as styles give it: logical pixels, rems, a fraction of the reference (the parent's
// size for boxes, the font size for a line height) or automatic.
struct Length {
    enum class Kind : uint8_t { Auto, Pixels, Rems, Fraction };
    Kind kind { Kind::Auto };
    float value { 0 };

    constexpr Length() = default;
    constexpr Length(Pixels p)
        : kind(Kind::Pixels)
        , value(p.value)
    {
    }
    constexpr Length(Rems r)
        : kind(Kind::Rems)
        , value(r.value)
    {
    }
    constexpr Length(Kind k, float v)
        : kind(k)
        , value(v)
    {
    }
    constexpr bool operator==(const Length&) const = default;
    constexpr bool is_auto() const { return kind == Kind::Auto; }

    // Pixels of this length: rems times `rem_size`, fractions of `reference` (none without one);
    // automatic lengths give none.
    constexpr std::optional<float> resolve(Pixels rem_size, std::optional<float> reference) const
    {
        switch (kind) {
        case Kind::Pixels:
            return value;
        case Kind::Rems:
            return value * rem_size.value;
        case Kind::Fraction:
            if (reference)
                return value * *reference;
            return std::nullopt;
        case Kind::Auto:
            break;
        }
        return std::nullopt;
    }
};

constexpr Length auto_length() { return {}; }
constexpr Length relative(float fraction) { return { Length::Kind::Fraction, fraction }; }
constexpr Length percent(float p) { return relative(p / 100); }
constexpr Length full() { return relative(1); }

enum class Display : uint8_t { Flex, None };
enum class Position : uint8_t { Relative, Absolute };
enum class FlexDirection : uint8_t { Row, Column, RowReverse, ColumnReverse };
enum class FlexWrap : uint8_t { NoWrap, Wrap, WrapReverse };
enum class AlignItems : uint8_t { Start, End, Center, Baseline, Stretch };
enum class AlignContent : uint8_t { Start, End, Center, Stretch, SpaceBetween, SpaceAround, SpaceEvenly };
enum class JustifyContent : uint8_t { Start, End, Center, SpaceBetween, SpaceAround, SpaceEvenly };
enum class Overflow : uint8_t { Visible, Hidden, Clip, Scroll };

enum class CursorStyle : uint8_t {
    Arrow,
    IBeam,
    IBeamVertical,
    Crosshair,
    PointingHand,
    OpenHand,
    ClosedHand,
    ResizeLeft,
    ResizeRight,
    ResizeLeftRight,
    ResizeUp,
    ResizeDown,
    ResizeUpDown,
    // Diagonal resizing, as at a window's corners.
    ResizeUpLeftDownRight,
    ResizeUpRightDownLeft,
    ResizeColumn,
    ResizeRow,
    OperationNotAllowed,
    DragLink,
    DragCopy,
    ContextualMenu,
    Progress,
    Wait,
    None,
};

struct BoxShadow {
    Hsla color {};
    Point<Pixels> offset {};
    Pixels blur_radius {};
    Pixels spread_radius {};
    bool inset { false };
    bool operator==(const BoxShadow&) const = default;
};

// Weights 100..900 as in style sheets.
struct FontWeight {
    float value { 400 };
    constexpr bool operator==(const FontWeight&) const = default;
    static constexpr FontWeight thin() { return { 100 }; }
    static constexpr FontWeight light() { return { 300 }; }
    static constexpr FontWeight normal() { return { 400 }; }
    static constexpr FontWeight medium() { return { 500 }; }
    static constexpr FontWeight semibold() { return { 600 }; }
    static constexpr FontWeight bold() { return { 700 }; }
    static constexpr FontWeight black() { return { 900 }; }
};

enum class FontStyle : uint8_t { Normal, Italic, Oblique };
enum class WhiteSpace : uint8_t { Normal, Nowrap };
enum class TextAlign : uint8_t { Left, Center, Right };
enum class UnderlineShape : uint8_t { Straight, Wavy };

struct UnderlineStyle {
    Pixels thickness { 1 };
    std::optional<Hsla> color {}; // none: the text colour
    UnderlineShape shape { UnderlineShape::Straight };
    bool operator==(const UnderlineStyle&) const = default;
};

struct StrikethroughStyle {
    Pixels thickness { 1 };
    std::optional<Hsla> color {};
    bool operator==(const StrikethroughStyle&) const = default;
};

// A single line cut at the available width ends with this text.
struct TextOverflow {
    std::string ellipsis { "…" };
    bool operator==(const TextOverflow&) const = default;
};

// Vector fields start empty, except the fallbacks: one empty name, which resolves to the
// interface family, so text in any family falls back to the interface font first.
#define GUI_TEXT_STYLE_FIELDS(X)                                                                                       \
    X(Hsla, color, black())                                                                                            \
    X(std::string, font_family, ".SystemUIFont")                                                                       \
    X(std::vector<std::string>, font_features, std::vector<std::string>())                                             \
    X(std::vector<std::string>, font_fallbacks, std::vector<std::string>(1))                                          \
    X(Length, font_size, rems(1))                                                                                      \
    X(Length, line_height, relative(1.3f))                                                                             \
    X(FontWeight, font_weight, {})                                                                                     \
    X(FontStyle, font_style, FontStyle::Normal)                                                                        \
    X(std::optional<Hsla>, background_color, std::nullopt)                                                             \
    X(std::optional<UnderlineStyle>, underline, std::nullopt)                                                          \
    X(std::optional<StrikethroughStyle>, strikethrough, std::nullopt)                                                  \
    X(WhiteSpace, white_space, WhiteSpace::Normal)                                                                     \
    X(std::optional<TextOverflow>, text_overflow, std::nullopt)                                                        \
    X(TextAlign, text_align, TextAlign::Left)                                                                          \
    X(std::optional<uint32_t>, line_clamp, std::nullopt)

#define GUI_DECLARE_FIELD(type, name, init) type name { init };
#define GUI_DECLARE_OPTIONAL_FIELD(type, name, init) std::optional<type> name {};

struct TextStyleRefinement;

// The text properties an element passes down to its descendants.
struct TextStyle {
    GUI_TEXT_STYLE_FIELDS(GUI_DECLARE_FIELD)

    bool operator==(const TextStyle&) const = default;
    TextStyle& refine(const TextStyleRefinement& r);
    TextStyle refined(const TextStyleRefinement& r) const { return TextStyle(*this).refine(r); }

    Pixels font_size_in_pixels(Pixels rem_size) const;
    // A fraction line height multiplies the font size.
    Pixels line_height_in_pixels(Pixels rem_size) const;
};

// TextStyle with every field optional; later set fields win when refinements merge.
struct TextStyleRefinement {
    GUI_TEXT_STYLE_FIELDS(GUI_DECLARE_OPTIONAL_FIELD)

    bool operator==(const TextStyleRefinement&) const = default;
    TextStyleRefinement& refine(const TextStyleRefinement& later);
    bool is_empty() const { return *this == TextStyleRefinement {}; }
};

#define GUI_STYLE_FIELDS(X)                                                                                            \
    X(Display, display, Display::Flex)                                                                                 \
    X(Position, position, Position::Relative)                                                                          \
    X(Edges<Length>, inset, {})                                                                                        \
    X(Size<Length>, size, {})                                                                                          \
    X(Size<Length>, min_size, {})                                                                                      \
    X(Size<Length>, max_size, {})                                                                                      \
    X(Edges<Length>, margin, Edges<Length>::all(px(0)))                                                                \
    X(Edges<Length>, padding, Edges<Length>::all(px(0)))                                                               \
    X(Edges<Length>, border_widths, Edges<Length>::all(px(0)))                                                         \
    X(FlexDirection, flex_direction, FlexDirection::Row)                                                               \
    X(FlexWrap, flex_wrap, FlexWrap::NoWrap)                                                                           \
    X(AlignItems, align_items, AlignItems::Stretch)                                                                    \
    X(std::optional<AlignItems>, align_self, std::nullopt)                                                             \
    X(AlignContent, align_content, AlignContent::Stretch)                                                              \
    X(JustifyContent, justify_content, JustifyContent::Start)                                                          \
    X(Size<Length>, gap, (Size<Length> { px(0), px(0) }))                                                             \
    X(float, flex_grow, 0)                                                                                             \
    X(float, flex_shrink, 1)                                                                                           \
    X(Length, flex_basis, auto_length())                                                                                          \
    X(Point<Overflow>, overflow, {})                                                                                   \
    X(Hsla, border_color, transparent_black())                                                                         \
    X(Corners<Length>, corner_radii, Corners<Length>::all(px(0)))                                                      \
    X(std::optional<Fill>, background, std::nullopt)                                                                   \
    X(std::vector<BoxShadow>, box_shadows, std::vector<BoxShadow>())                                                   \
    X(float, opacity, 1)                                                                                               \
    X(std::optional<CursorStyle>, mouse_cursor, std::nullopt)

template <typename T>
struct RefinementOf {
    using type = std::optional<T>;
};
template <typename T>
struct RefinementOf<std::optional<T>> {
    using type = std::optional<T>;
};
template <typename T>
struct RefinementOf<Edges<T>> {
    using type = Edges<std::optional<T>>;
};
template <typename T>
struct RefinementOf<Size<T>> {
    using type = Size<std::optional<T>>;
};
template <typename T>
struct RefinementOf<Corners<T>> {
    using type = Corners<std::optional<T>>;
};
template <typename T>
struct RefinementOf<Point<T>> {
    using type = Point<std::optional<T>>;
};
template <typename T>
using Refined = typename RefinementOf<T>::type;

#define GUI_DECLARE_REFINED_FIELD(field_type, name, init) Refined<field_type> name {};

struct StyleRefinement;

// The style of one element, as the layout engine and the painter read it. The text style is the
// part that descendants inherit, so it stays a refinement here.
struct Style {
    GUI_STYLE_FIELDS(GUI_DECLARE_FIELD)
    TextStyleRefinement text {};

    bool operator==(const Style&) const = default;
    Style& refine(const StyleRefinement& r);
    Style refined(const StyleRefinement& r) const { return Style(*this).refine(r); }
    bool is_visible() const { return display != Display::None && opacity > 0; }
};

// Style with every field optional: refinements merge in order and later set fields win; clearing a
// field (`r.max_size.width.reset()`) takes it out of the refinement.
struct StyleRefinement {
    GUI_STYLE_FIELDS(GUI_DECLARE_REFINED_FIELD)
    TextStyleRefinement text {};

    bool operator==(const StyleRefinement&) const = default;
    StyleRefinement& refine(const StyleRefinement& later);
    bool is_empty() const { return *this == StyleRefinement {}; }
};

} // namespace gui
