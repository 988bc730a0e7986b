// Token chips of inputs: `InputToken`, the small labelled box drawn in place of an inline
// token's text, and the chip layer that `Input` lays over its text element. The layer
// places one chip over each token's text as the last frame laid it out, styles clickable
// chips on hover and press, selects a token on a click or double click, calls the owner's
// activation and hover callbacks (ui-base/input's TokenRenderer), and reports the end of a
// hover once, also when the token was deleted under the pointer. In the code editor the
// state keeps the presented token and the ones a later hover displaced; every frame hands it
// the chips' boxes and reports what is no longer valid, oldest first.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "gui/element.hpp"
#include "gui/styled.hpp"
#include "ui-base/input/state.hpp"
#include "ui-components/icon.hpp"

namespace ui_components::input {

using ::text::InlineToken;

// What a chip renderer is told about one token.
struct TokenChipLayout {
    InlineToken token;
    std::string label;
    bool selected { false }; // the token overlaps the primary selection
    bool disabled { false };
    bool read_only { false };
    float height { 0 };
    float max_width { 0 };
};
using ChipRenderer = std::function<gui::AnyElement(const TokenChipLayout&, gui::Window&, gui::App&)>;

// The label a token shows: its third identity string, which owners fill with the visible text.
std::string token_label(const InlineToken& token);

class InputToken : public gui::Styled<InputToken> {
public:
    explicit InputToken(std::string label);
    InputToken&& icon(Icon icon) &&;
    InputToken&& height(float px) &&;
    InputToken&& max_width(float px) &&;
    InputToken&& selected(bool on = true) &&;
    InputToken&& dimmed(bool on = true) &&;
    gui::StyleRefinement& style() { return m_style; }

    gui::AnyElement render(gui::Window& window, gui::App& app) &&;

private:
    gui::StyleRefinement m_style;
    std::optional<Icon> m_icon;
    std::string m_label;
    float m_height { 20 };
    float m_max_width { 240 };
    bool m_selected { false };
    bool m_dimmed { false };
};

// The chips over the tokens of `state`, as an absolutely placed layer the size of the text
// element; none when the input presents no chips (no tokens, masked, or with a mask).
// `inset`: the padding between the layer's corner and the text element.
template <typename M>
std::optional<gui::AnyElement> token_chips(const gui::Entity<ui_base::input::state::InputBaseState<M>>& state,
    const ChipRenderer& renderer, gui::Window& window, gui::App& app, gui::Size<gui::Pixels> inset = {});

// What a code editor's chip does when the pointer enters or leaves it: the editor's
// presentation bookkeeping takes the change and the owner's hover callback is told what it
// presents or withdraws, after the update.
void report_inline_token_hover(const gui::Entity<ui_base::input::state::EditorState>& state, const InlineToken& token,
    bool hovered, gui::Window& window, gui::App& app);

} // namespace ui_components::input
