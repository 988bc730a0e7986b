#include "ui-components/mnemonic/mnemonic_label.hpp"

#include "base/utf8.hpp"

namespace ui_components {

MnemonicLabel::MnemonicLabel(std::string text, std::shared_ptr<MnemonicAssignment> assignment)
    : m_text(std::move(text))
    , m_assignment(std::move(assignment))
{
}

gui::LayoutId MnemonicLabel::request_layout(gui::Window& window, gui::App& app)
{
    // Letters are assigned once the whole tree is built; layout comes after that, so this
    // is the first moment the cell holds this frame's letter.
    m_marked.reset();
    std::vector<gui::Highlight> highlights;
    if (m_assignment && m_assignment->letter && m_assignment->offset < m_text.size()) {
        auto decoded = base::utf8::decode(m_text, m_assignment->offset);
        std::size_t length = decoded ? decoded->length : 1;
        m_marked = std::pair { m_assignment->offset, m_assignment->offset + length };
        gui::HighlightStyle underline;
        underline.underline = gui::UnderlineStyle {};
        highlights.push_back({ m_marked->first, m_marked->second, underline });
    }
    // Built in one expression: assigning a builder's result back to itself would empty it.
    m_shown.emplace(gui::text(m_text).with_highlights(std::move(highlights)));
    return m_shown->request_layout(window, app);
}

void MnemonicLabel::prepaint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    m_shown->prepaint(bounds, window, app);
}

void MnemonicLabel::paint(gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app)
{
    m_shown->paint(bounds, window, app);
}

gui::AnyElement mnemonic_label(MnemonicRegistry* registry, const std::string& label, MnemonicHandler handler,
                               MnemonicRank rank)
{
    std::shared_ptr<MnemonicAssignment> cell;
    if (registry)
        cell = registry->bind_handler(label, std::move(handler), rank);
    return gui::AnyElement(MnemonicLabel(label, std::move(cell)));
}

gui::Hsla mnemonic_hint_color(gui::Hsla background, bool dark)
{
    return gui::blend(background, dark ? gui::white().with_alpha(0.14f) : gui::black().with_alpha(0.18f));
}

} // namespace ui_components
