/*
 * Merges optional style fields into full styles or into earlier refinements, and resolves text
 * lengths to pixels. The four refine methods expand the field lists of the header through one
 * macro, and overload resolution picks the refine_field that fits a field's shape. Composite
 * shapes recurse to their parts, so a refinement can change one edge and leave the other three.
 */
#include "gui/style.hpp"

namespace gui {

namespace {

// One overload per field shape: applies a refinement to a value, or merges a later refinement
// into an earlier one.
template <typename T>
void refine_field(T& target, const std::optional<T>& r)
{
    if (r)
        target = *r;
}
// An empty refinement leaves the target as it was, so merging cannot clear a Style field such as
// background. Optional text fields are doubly optional in their refinement and take the overload
// above, where a set but empty value does clear them.
template <typename T>
void refine_field(std::optional<T>& target, const std::optional<T>& r)
{
    if (r)
        target = *r;
}
template <typename T>
void refine_field(Edges<T>& target, const Edges<std::optional<T>>& r)
{
    refine_field(target.top, r.top);
    refine_field(target.right, r.right);
    refine_field(target.bottom, r.bottom);
    refine_field(target.left, r.left);
}
template <typename T>
void refine_field(Edges<std::optional<T>>& target, const Edges<std::optional<T>>& r)
{
    refine_field(target.top, r.top);
    refine_field(target.right, r.right);
    refine_field(target.bottom, r.bottom);
    refine_field(target.left, r.left);
}
template <typename T>
void refine_field(Size<T>& target, const Size<std::optional<T>>& r)
{
    refine_field(target.width, r.width);
    refine_field(target.height, r.height);
}
template <typename T>
void refine_field(Size<std::optional<T>>& target, const Size<std::optional<T>>& r)
{
    refine_field(target.width, r.width);
    refine_field(target.height, r.height);
}
template <typename T>
void refine_field(Corners<T>& target, const Corners<std::optional<T>>& r)
{
    refine_field(target.top_left, r.top_left);
    refine_field(target.top_right, r.top_right);
    refine_field(target.bottom_right, r.bottom_right);
    refine_field(target.bottom_left, r.bottom_left);
}
template <typename T>
void refine_field(Corners<std::optional<T>>& target, const Corners<std::optional<T>>& r)
{
    refine_field(target.top_left, r.top_left);
    refine_field(target.top_right, r.top_right);
    refine_field(target.bottom_right, r.bottom_right);
    refine_field(target.bottom_left, r.bottom_left);
}
template <typename T>
void refine_field(Point<T>& target, const Point<std::optional<T>>& r)
{
    refine_field(target.x, r.x);
    refine_field(target.y, r.y);
}
template <typename T>
void refine_field(Point<std::optional<T>>& target, const Point<std::optional<T>>& r)
{
    refine_field(target.x, r.x);
    refine_field(target.y, r.y);
}

} // namespace

// Unqualified, the name is the member of the object being refined. A field added to a list is
// therefore merged without further code here.
#define GUI_REFINE_FIELD(type, name, init) refine_field(name, r.name);

TextStyle& TextStyle::refine(const TextStyleRefinement& r)
{
    GUI_TEXT_STYLE_FIELDS(GUI_REFINE_FIELD)
    return *this;
}

TextStyleRefinement& TextStyleRefinement::refine(const TextStyleRefinement& r)
{
    GUI_TEXT_STYLE_FIELDS(GUI_REFINE_FIELD)
    return *this;
}

// Fractions refer to the rem size, not to an inherited font size: with a rem of 16, relative(0.5)
// gives 8 and automatic gives 16.
Pixels TextStyle::font_size_in_pixels(Pixels rem_size) const
{
    return px(font_size.resolve(rem_size, rem_size.value).value_or(rem_size.value));
}

Pixels TextStyle::line_height_in_pixels(Pixels rem_size) const
{
    // The font size is resolved first, as fractions refer to it: size 20 with relative(1.3) gives
    // 26. Rems still use the rem size, and automatic falls back to 1.3 times the font size.
    float size = font_size_in_pixels(rem_size).value;
    return px(line_height.resolve(rem_size, size).value_or(size * 1.3f));
}

Style& Style::refine(const StyleRefinement& r)
{
    GUI_STYLE_FIELDS(GUI_REFINE_FIELD)
    text.refine(r.text);
    // The text refinement is not in the field list, so it needs its own merge.
    return *this;
}

StyleRefinement& StyleRefinement::refine(const StyleRefinement& r)
{
    GUI_STYLE_FIELDS(GUI_REFINE_FIELD)
    text.refine(r.text);
    return *this;
}

} // namespace gui
