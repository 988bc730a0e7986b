/*
 * Turns a heading level into a style refinement that sets the font size and nothing else, through
 * a rule object whose method does not change it.
 */
#include "ui-base/text/heading_size.hpp"

namespace ui_base::text {

namespace {

class HeadingSizeRule : public HeadingRule {
public:
    HeadingSizeRule(HeadingSizeFunction custom, float base_size)
        : m_custom(std::move(custom))
        , m_base(base_size)
    {
    }

    gui::StyleRefinement size_for_level(std::uint8_t level) const override
    {
        gui::StyleRefinement r;
        // The comparison is exact: a base of 14.5 counts as changed, and then even level 5 gets a
        // size, 14.5 itself.
        if (!m_custom && m_base == default_rich_text_size)
            return r;
        float size;
        if (m_custom) {
            size = m_custom(level, m_base);
        } else {
            // With a base of 16, level 2 gives 24 and level 4 gives 18; level 0 and levels above 4
            // keep the base.
            float factor = level == 1 ? 2.0f : level == 2 ? 1.5f : level == 3 ? 1.25f : level == 4 ? 1.125f : 1.0f;
            size = factor * m_base;
        }
        r.text.font_size = gui::px(size);
        return r;
    }

private:
    HeadingSizeFunction m_custom;
    float m_base;
};

} // namespace

std::shared_ptr<const HeadingRule> heading_size_rule(HeadingSizeFunction custom, float base_size)
{
    return std::make_shared<const HeadingSizeRule>(std::move(custom), base_size);
}

} // namespace ui_base::text
