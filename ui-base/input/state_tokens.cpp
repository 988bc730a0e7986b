// Presenting the inline token under the pointer in the code editor: which chip the owner is
// told about, the presentations a later one displaced (told of their end when the pointer
// leaves them or they stop being valid), and the hover areas every frame places. Each step
// here only updates the state and hands back what to report; the callers report it after
// the update, so the owner's callback may touch the editor again.
#include <algorithm>

#include "ui-base/input/state.hpp"

namespace ui_base::input::state {

namespace {

bool same_token(const InlineToken& a, const InlineToken& b)
{
    return a.identity == b.identity && a.start == b.start && a.end == b.end;
}

} // namespace

template <typename M>
bool InputBaseState<M>::tokens_live() const
{
    return !m_masked && m_mask.is_none() && m_inline_tokens && !m_inline_tokens->empty();
}

template <typename M>
bool InputBaseState<M>::presentation_valid(const PresentedToken& presented) const
{
    if (m_disabled || !tokens_live() || !m_token_renderer || !m_token_renderer->on_hover || m_token_renderer->hover_off)
        return false;
    if (!m_token_hover_areas.contains(presented.token.start.value))
        return false;
    return std::ranges::any_of(*m_inline_tokens, [&](const InlineToken& t) { return same_token(t, presented.token); });
}

template <typename M>
std::optional<PresentedToken> InputBaseState<M>::inline_token_hover_changed(const InlineToken& token, bool hovered)
{
    bool reporting = m_token_renderer && m_token_renderer->on_hover && !m_token_renderer->hover_off;
    if (!reporting)
        return std::nullopt;
    std::uint64_t start = token.start.value;
    if (!hovered) {
        auto starts_here = [&](const PresentedToken& p) { return p.token.start.value == start && p.token.identity == token.identity; };
        if (m_presented_token && starts_here(*m_presented_token)) {
            PresentedToken ended = *std::exchange(m_presented_token, std::nullopt);
            ended.shown = false;
            return ended;
        }
        auto it = std::ranges::find_if(m_withdrawn_tokens, starts_here);
        if (it == m_withdrawn_tokens.end())
            return std::nullopt;
        PresentedToken ended = *it;
        m_withdrawn_tokens.erase(it);
        ended.shown = false;
        return ended;
    }
    auto area = m_token_hover_areas.find(start);
    if (area == m_token_hover_areas.end() || m_disabled || !tokens_live())
        return std::nullopt;
    auto live = std::ranges::find_if(*m_inline_tokens, [&](const InlineToken& t) { return t.start.value == start && t.identity == token.identity; });
    if (live == m_inline_tokens->end())
        return std::nullopt;
    if (m_presented_token && same_token(m_presented_token->token, *live))
        return std::nullopt;
    PresentedToken presented { *live, area->second, range_to_utf16(live->range()), true };
    if (auto earlier = std::exchange(m_presented_token, presented))
        m_withdrawn_tokens.push_back(std::move(*earlier));
    return presented;
}

template <typename M>
void InputBaseState<M>::set_inline_token_hover_areas(std::optional<TokenHoverAreas> areas)
{
    if (areas && tokens_live())
        m_token_hover_areas = std::move(*areas);
    else
        m_token_hover_areas.clear();
}

template <typename M>
std::optional<PresentedToken> InputBaseState<M>::withdraw_invalid_inline_token()
{
    auto stale = std::ranges::find_if(m_withdrawn_tokens, [&](const PresentedToken& p) { return !presentation_valid(p); });
    std::optional<PresentedToken> out;
    if (stale != m_withdrawn_tokens.end()) {
        out = *stale;
        m_withdrawn_tokens.erase(stale);
    } else if (m_presented_token && !presentation_valid(*m_presented_token)) {
        out = std::exchange(m_presented_token, std::nullopt);
    }
    if (out)
        out->shown = false;
    return out;
}

template class InputBaseState<kind::InputMode>;
template class InputBaseState<kind::TextareaMode>;
template class InputBaseState<kind::EditorMode>;

} // namespace ui_base::input::state
