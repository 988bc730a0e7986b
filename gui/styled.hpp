// Fluent style setters for elements: `div().flex_col().gap(px(6)).padding(px(8))`. Each writes
// into the element's StyleRefinement; on a temporary it returns the element by rvalue so chains
// build values, on a named element it returns a reference.
#pragma once

#include <utility>
#include <vector>

#include "gui/style.hpp"

namespace gui {

// Defines a setter twice, once for named elements and once for temporaries, with the same body.
// The parameter list is passed in its own parentheses, which keeps its commas together and lets
// the ref-qualifier follow directly. The body is variadic because its commas, in `s.gap.width = l,
// s.gap.height = l` or in `{ l, l, l, l }`, would otherwise split it into further macro arguments.
// The temporary overload returns a reference to the same object, not a new one, so a chain's
// result has to be moved or copied into a value before the full expression ends.
#define GUI_STYLED(name, params, ...)                                                                                  \
    Self& name params&                                                                                                 \
    {                                                                                                                  \
        [[maybe_unused]] StyleRefinement& s = style_refinement();                                                      \
        __VA_ARGS__;                                                                                                   \
        return self();                                                                                                 \
    }                                                                                                                  \
    Self&& name params&&                                                                                               \
    {                                                                                                                  \
        [[maybe_unused]] StyleRefinement& s = style_refinement();                                                      \
        __VA_ARGS__;                                                                                                   \
        return std::move(self());                                                                                      \
    }

// Self must derive from Styled<Self> and offer a style() that this base can call and that returns
// a StyleRefinement by reference. Setters write only the fields they name, so the rest stay unset
// and keep the value of whatever style the refinement is applied to. Order matters:
// padding(px(8)).padding_left(px(2)) ends with 2 on the left and 8 elsewhere, while the reverse
// order gives 8 on all sides. Likewise flex_row() after hidden() shows the element again, as it
// sets the display too. Setter names hide free functions of the same name inside the class, hence
// gui::relative in flex_1.
template <typename Self>
class Styled {
public:
    // Later refinements win; the caller's style is usually merged in last.
    GUI_STYLED(refine_style, (const StyleRefinement& r), s.refine(r))

    GUI_STYLED(flex, (), s.display = Display::Flex)
    GUI_STYLED(hidden, (), s.display = Display::None)
    GUI_STYLED(flex_row, (), s.display = Display::Flex, s.flex_direction = FlexDirection::Row)
    GUI_STYLED(flex_col, (), s.display = Display::Flex, s.flex_direction = FlexDirection::Column)
    GUI_STYLED(flex_row_reverse, (), s.display = Display::Flex, s.flex_direction = FlexDirection::RowReverse)
    GUI_STYLED(flex_col_reverse, (), s.display = Display::Flex, s.flex_direction = FlexDirection::ColumnReverse)
    GUI_STYLED(flex_wrap, (), s.flex_wrap = FlexWrap::Wrap)
    // grow 1, shrink 1, basis 0
    GUI_STYLED(flex_1, (), s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = gui::relative(0))
    GUI_STYLED(flex_auto, (), s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = auto_length())
    // no grow, no shrink, automatic basis
    GUI_STYLED(flex_none, (), s.flex_grow = 0, s.flex_shrink = 0, s.flex_basis = auto_length())
    GUI_STYLED(flex_grow, (float f = 1), s.flex_grow = f)
    GUI_STYLED(flex_shrink, (float f = 1), s.flex_shrink = f)
    GUI_STYLED(flex_shrink_0, (), s.flex_shrink = 0)
    GUI_STYLED(flex_basis, (Length l), s.flex_basis = l)

    GUI_STYLED(items_start, (), s.align_items = AlignItems::Start)
    GUI_STYLED(items_center, (), s.align_items = AlignItems::Center)
    GUI_STYLED(items_end, (), s.align_items = AlignItems::End)
    GUI_STYLED(items_baseline, (), s.align_items = AlignItems::Baseline)
    GUI_STYLED(items_stretch, (), s.align_items = AlignItems::Stretch)
    GUI_STYLED(self_start, (), s.align_self = AlignItems::Start)
    GUI_STYLED(self_center, (), s.align_self = AlignItems::Center)
    GUI_STYLED(self_end, (), s.align_self = AlignItems::End)
    GUI_STYLED(self_stretch, (), s.align_self = AlignItems::Stretch)
    GUI_STYLED(content_start, (), s.align_content = AlignContent::Start)
    GUI_STYLED(content_center, (), s.align_content = AlignContent::Center)
    GUI_STYLED(content_end, (), s.align_content = AlignContent::End)
    GUI_STYLED(content_between, (), s.align_content = AlignContent::SpaceBetween)
    GUI_STYLED(content_around, (), s.align_content = AlignContent::SpaceAround)
    GUI_STYLED(content_stretch, (), s.align_content = AlignContent::Stretch)
    GUI_STYLED(justify_start, (), s.justify_content = JustifyContent::Start)
    GUI_STYLED(justify_center, (), s.justify_content = JustifyContent::Center)
    GUI_STYLED(justify_end, (), s.justify_content = JustifyContent::End)
    GUI_STYLED(justify_between, (), s.justify_content = JustifyContent::SpaceBetween)
    GUI_STYLED(justify_around, (), s.justify_content = JustifyContent::SpaceAround)
    GUI_STYLED(justify_evenly, (), s.justify_content = JustifyContent::SpaceEvenly)

    GUI_STYLED(gap, (Length l), s.gap.width = l, s.gap.height = l)
    GUI_STYLED(gap_x, (Length l), s.gap.width = l)
    GUI_STYLED(gap_y, (Length l), s.gap.height = l)

    GUI_STYLED(w, (Length l), s.size.width = l)
    GUI_STYLED(h, (Length l), s.size.height = l)
    GUI_STYLED(size, (Length l), s.size.width = l, s.size.height = l)
    GUI_STYLED(w_full, (), s.size.width = full())
    GUI_STYLED(h_full, (), s.size.height = full())
    GUI_STYLED(size_full, (), s.size.width = full(), s.size.height = full())
    GUI_STYLED(min_w, (Length l), s.min_size.width = l)
    GUI_STYLED(min_h, (Length l), s.min_size.height = l)
    GUI_STYLED(max_w, (Length l), s.max_size.width = l)
    GUI_STYLED(max_h, (Length l), s.max_size.height = l)

    GUI_STYLED(padding, (Length l), s.padding = { l, l, l, l })
    GUI_STYLED(padding_x, (Length l), s.padding.left = l, s.padding.right = l)
    GUI_STYLED(padding_y, (Length l), s.padding.top = l, s.padding.bottom = l)
    GUI_STYLED(padding_top, (Length l), s.padding.top = l)
    GUI_STYLED(padding_right, (Length l), s.padding.right = l)
    GUI_STYLED(padding_bottom, (Length l), s.padding.bottom = l)
    GUI_STYLED(padding_left, (Length l), s.padding.left = l)
    GUI_STYLED(margin, (Length l), s.margin = { l, l, l, l })
    GUI_STYLED(margin_x, (Length l), s.margin.left = l, s.margin.right = l)
    GUI_STYLED(margin_y, (Length l), s.margin.top = l, s.margin.bottom = l)
    GUI_STYLED(margin_top, (Length l), s.margin.top = l)
    GUI_STYLED(margin_right, (Length l), s.margin.right = l)
    GUI_STYLED(margin_bottom, (Length l), s.margin.bottom = l)
    GUI_STYLED(margin_left, (Length l), s.margin.left = l)

    GUI_STYLED(relative, (), s.position = Position::Relative)
    GUI_STYLED(absolute, (), s.position = Position::Absolute)
    GUI_STYLED(top, (Length l), s.inset.top = l)
    GUI_STYLED(right, (Length l), s.inset.right = l)
    GUI_STYLED(bottom, (Length l), s.inset.bottom = l)
    GUI_STYLED(left, (Length l), s.inset.left = l)
    GUI_STYLED(inset, (Length l), s.inset = { l, l, l, l })

    GUI_STYLED(overflow_hidden, (), s.overflow = { Overflow::Hidden, Overflow::Hidden })
    GUI_STYLED(overflow_x_hidden, (), s.overflow.x = Overflow::Hidden)
    GUI_STYLED(overflow_y_hidden, (), s.overflow.y = Overflow::Hidden)
    GUI_STYLED(overflow_x_scroll, (), s.overflow.x = Overflow::Scroll)
    GUI_STYLED(overflow_y_scroll, (), s.overflow.y = Overflow::Scroll)

    GUI_STYLED(border, (Length l = px(1)), s.border_widths = { l, l, l, l })
    GUI_STYLED(border_top, (Length l = px(1)), s.border_widths.top = l)
    GUI_STYLED(border_right, (Length l = px(1)), s.border_widths.right = l)
    GUI_STYLED(border_bottom, (Length l = px(1)), s.border_widths.bottom = l)
    GUI_STYLED(border_left, (Length l = px(1)), s.border_widths.left = l)
    GUI_STYLED(border_color, (Hsla c), s.border_color = c)
    GUI_STYLED(rounded, (Length l), s.corner_radii = { l, l, l, l })
    GUI_STYLED(rounded_full, (), s.corner_radii = { Length(px(9999)), Length(px(9999)), Length(px(9999)), Length(px(9999)) })
    GUI_STYLED(rounded_top_left, (Length l), s.corner_radii.top_left = l)
    GUI_STYLED(rounded_top_right, (Length l), s.corner_radii.top_right = l)
    GUI_STYLED(rounded_bottom_right, (Length l), s.corner_radii.bottom_right = l)
    GUI_STYLED(rounded_bottom_left, (Length l), s.corner_radii.bottom_left = l)

    GUI_STYLED(bg, (Fill f), s.background = f)
    GUI_STYLED(shadow, (std::vector<BoxShadow> shadows), s.box_shadows = std::move(shadows))
    GUI_STYLED(opacity, (float a), s.opacity = a)
    GUI_STYLED(cursor, (CursorStyle c), s.mouse_cursor = c)
    GUI_STYLED(cursor_pointer, (), s.mouse_cursor = CursorStyle::PointingHand)

    GUI_STYLED(text_color, (Hsla c), s.text.color = c)
    GUI_STYLED(text_size, (Length l), s.text.font_size = l)
    GUI_STYLED(font_family, (std::string f), s.text.font_family = std::move(f))
    GUI_STYLED(font_weight, (FontWeight w), s.text.font_weight = w)
    GUI_STYLED(italic, (), s.text.font_style = FontStyle::Italic)
    GUI_STYLED(line_height, (Length l), s.text.line_height = l)
    GUI_STYLED(text_bg, (Hsla c), s.text.background_color = c)
    GUI_STYLED(underline, (UnderlineStyle u = {}), s.text.underline = u)
    GUI_STYLED(line_through, (StrikethroughStyle st = {}), s.text.strikethrough = st)
    GUI_STYLED(whitespace_nowrap, (), s.text.white_space = WhiteSpace::Nowrap)
    GUI_STYLED(whitespace_normal, (), s.text.white_space = WhiteSpace::Normal)
    // One line cut at the available width with "…".
    GUI_STYLED(truncate, (), s.text.white_space = WhiteSpace::Nowrap, s.text.text_overflow = TextOverflow {})
    GUI_STYLED(text_left, (), s.text.text_align = TextAlign::Left)
    GUI_STYLED(text_center, (), s.text.text_align = TextAlign::Center)
    GUI_STYLED(text_right, (), s.text.text_align = TextAlign::Right)
    GUI_STYLED(line_clamp, (uint32_t lines), s.text.line_clamp = lines)

private:
    // The downcast is resolved at compile time with no check at run time, so it holds only when
    // the object really is a Self; deriving a class from Styled of some other class would make it
    // undefined behaviour. It yields an lvalue even when called from the overload for temporaries,
    // which is why that one wraps the result in std::move.
    Self& self() { return static_cast<Self&>(*this); }
    // Goes through the derived class, so Self decides where its refinement is stored and this base
    // holds no data. The return type is a non-const reference: a style() that returned by value
    // would fail to compile here instead of letting setters write into a temporary that is then
    // lost.
    StyleRefinement& style_refinement() { return self().style(); }
};

#undef GUI_STYLED

// A refinement written with the fluent setters, for state styles: `.hover(refinement().bg(c))`.
class RefinementBuilder : public Styled<RefinementBuilder> {
public:
    // Public because the Styled base calls it and has no access to private members of the derived
    // class. The reference stays valid only as long as the builder does.
    StyleRefinement& style() { return m_style; }
    // Implicit, so a finished chain can be passed straight to a parameter of type StyleRefinement.
    // It copies, on temporaries too, so the result outlives the builder, and setters called on the
    // builder afterwards do not change refinements already taken from it.
    operator StyleRefinement() const { return m_style; }

private:
    // Starts with every field unset, the nested text refinement included. A builder on which no
    // setter was called therefore converts to a refinement whose is_empty() is true and which
    // changes nothing when merged.
    StyleRefinement m_style;
};

// Starts a chain from a temporary, so the setters that follow pick their rvalue overloads. For
// example, refinement().padding_x(px(4)).opacity(0.5f) sets the left and right padding to 4 and
// the opacity to 0.5; merged into a style with a padding of 8 on all sides, it leaves top and
// bottom at 8.
inline RefinementBuilder refinement() { return {}; }

} // namespace gui
