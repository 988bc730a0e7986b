// Text elements: a string in the inherited text style, with highlighted byte ranges (colour,
// background, underline, strike-through, weight, slant), wrapped at the width it gets or cut
// to one line with an ellipsis when the style truncates.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.hpp"
#include "gui/style.hpp"

namespace gui {

struct HighlightStyle {
    std::optional<Hsla> color {};
    std::optional<Hsla> background_color {};
    std::optional<UnderlineStyle> underline {};
    std::optional<StrikethroughStyle> strikethrough {};
    std::optional<FontWeight> font_weight {};
    std::optional<FontStyle> font_style {};
    bool operator==(const HighlightStyle&) const = default;
    // Fields set in `later` win.
    HighlightStyle& refine(const HighlightStyle& later);
};

// A highlighted range of UTF-8 bytes; later highlights win where they overlap.
struct Highlight {
    size_t start { 0 };
    size_t end { 0 };
    HighlightStyle style {};
};

// The box of a text that is a flex item of its own, where it would otherwise need a wrapping
// div: a fixed width, a share of the free space, a minimum width, and a clip to the box.
// Without one the text is as wide as it measures.
struct TextBox {
    Length width {};
    Length min_width {};
    float flex_grow { 0 };
    float flex_shrink { 1 };
    Length flex_basis {};
    bool clip { false };
    bool operator==(const TextBox&) const = default;
};

class StyledText : public Element {
public:
    explicit StyledText(std::string text);
    ~StyledText() override;
    StyledText(StyledText&&) noexcept;
    StyledText& operator=(StyledText&&) noexcept;

    StyledText&& id(ElementId id) &&;
    StyledText&& with_highlights(std::vector<Highlight> highlights) &&;
    // Refines the inherited text style for this text only.
    StyledText&& with_style(TextStyleRefinement style) &&;
    StyledText&& with_box(TextBox box) &&;

    const ElementId* element_id() const override { return m_id ? &*m_id : nullptr; }
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds<Pixels> bounds, Window& window, App& app) override;
    void paint(Bounds<Pixels> bounds, Window& window, App& app) override;

    struct Layout;

private:
    std::string m_text;
    std::vector<Highlight> m_highlights;
    TextStyleRefinement m_style;
    TextBox m_box {};
    std::optional<ElementId> m_id {};
    std::shared_ptr<Layout> m_layout;
};

StyledText text(std::string text);

} // namespace gui
