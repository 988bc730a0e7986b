#include "ui-components/input/input_token.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/interactive.hpp"
#include "gui/window.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::input {

using ui_base::input::state::InputBaseState;
using ui_base::input::state::PresentedToken;
using ui_base::input::state::TokenActivation;

std::string token_label(const InlineToken& token) { return token.identity[2]; }

InputToken::InputToken(std::string label)
    : m_label(std::move(label))
{
}

InputToken&& InputToken::icon(Icon icon) &&
{
    m_icon = std::move(icon);
    return std::move(*this);
}
InputToken&& InputToken::height(float px) &&
{
    m_height = px;
    return std::move(*this);
}
InputToken&& InputToken::max_width(float px) &&
{
    m_max_width = px;
    return std::move(*this);
}
InputToken&& InputToken::selected(bool on) &&
{
    m_selected = on;
    return std::move(*this);
}
InputToken&& InputToken::dimmed(bool on) &&
{
    m_dimmed = on;
    return std::move(*this);
}

gui::AnyElement InputToken::render(gui::Window& window, gui::App& app) &&
{
    const auto& theme = theme::Theme::global(app);
    using theme::ColorSlot;
    gui::Div row = gui::div();
    row.id("input-token")
        .flex()
        .items_center()
        .padding_x(gui::rems(0.25f))
        .gap(gui::rems(0.25f))
        .h(gui::px(m_height))
        .max_w(gui::px(m_max_width))
        .rounded(gui::px(theme.radius))
        .border(gui::px(1))
        .text_color(theme.color(ColorSlot::Foreground));
    if (m_selected) {
        gui::Hsla selection = theme.color(ColorSlot::SelectionBackground);
        row.bg(selection).border_color(selection.with_alpha(1));
    } else {
        row.bg(theme.color(ColorSlot::MutedBackground)).border_color(theme.color(ColorSlot::Border));
    }
    if (m_dimmed)
        row.opacity(0.5f);
    if (m_icon)
        row.child(std::move(*m_icon).size(ComponentSize::custom(0.75f * window.rem_size().value)).render(window, app));
    // The label's box shrinks with the chip and hands its width down to the text (a column
    // stretches it), which then cuts itself with "…" instead of running past the chip.
    row.child(gui::AnyElement(gui::div().flex_col().min_w(gui::px(0)).flex_shrink().overflow_hidden().truncate().whitespace_nowrap().child(m_label)));
    row.style().refine(m_style);
    return gui::AnyElement(std::move(row));
}

namespace {

// A single press on a chip that becomes an activation when released on it unmoved.
struct PendingClick {
    InlineToken token;
    std::uint64_t text_version { 0 };
    gui::Point<gui::Pixels> at {};
};

// What the chip layer of one input keeps between frames.
struct ChipMemory {
    std::optional<PendingClick> pending;
    std::optional<InlineToken> hovered;
    // The chip boxes the last render placed, relative to the text element.
    std::vector<gui::Bounds<gui::Pixels>> placed;
};

std::string chip_key(const InlineToken& token)
{
    return token.identity[0] + ":" + token.identity[1] + ":" + token.identity[2];
}

const InlineToken* find_token(const ui_base::input::state::TokenList* tokens, const InlineToken& token)
{
    if (!tokens)
        return nullptr;
    auto it = std::find_if(tokens->begin(), tokens->end(), [&](const InlineToken& t) { return t.identity == token.identity; });
    return it == tokens->end() ? nullptr : &*it;
}

// The end of a code editor's chip layout: the withdrawals it makes, oldest first, each told
// to the owner after the update that made it and before the next is looked for.
template <typename W>
void report_token_withdrawals(const W& weak, gui::Window& window, gui::App& app)
{
    while (auto strong = weak.upgrade()) {
        auto ended = strong->update(app, [](auto& st, auto&) { return st.withdraw_invalid_inline_token(); });
        if (!ended)
            return;
        auto renderer = strong->read(app).token_renderer();
        if (renderer && renderer->on_hover)
            renderer->on_hover(*ended, window, app);
    }
}

// A clickable chip of the code editor as assistive technology sees it: a button named by its
// label whose click activates the token, as a keyboard activation carrying the token's box.
template <typename W>
auto accessible_chip(const W& weak, const InlineToken& token, std::string label)
{
    auto node = gui::canvas([weak, token, label](gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App&) {
        auto& input = window.input();
        if (!input.assistive_technology_active())
            return;
        auto& tree = input.accessibility_tree();
        std::size_t index = tree.push_node(gui::AccessibleRole::Button, bounds);
        tree.current().name = label;
        tree.current().actions.push_back(gui::AccessibleAction::Click);
        tree.pop_node();
        input.on_accessible_action(index, [weak, token](gui::AccessibleAction action, std::optional<double>, gui::Window& w, gui::App& a) {
            auto strong = weak.upgrade();
            if (!strong || action != gui::AccessibleAction::Click)
                return false;
            const auto& st = strong->read(a);
            const auto* tokens = st.inline_tokens();
            auto renderer = st.token_renderer();
            if (st.disabled() || !st.tokens_live() || !renderer || !renderer->on_activate || !tokens)
                return false;
            auto it = std::find_if(tokens->begin(), tokens->end(), [&](const InlineToken& t) { return t.start == token.start; });
            if (it == tokens->end())
                return false;
            auto box = st.bounds_for_range(it->start, it->end);
            if (!box)
                return false;
            renderer->on_activate(TokenActivation { *it, *box, TokenActivation::Trigger::Keyboard }, w, a);
            return true;
        });
    });
    node.absolute().top(gui::px(0)).left(gui::px(0)).size_full();
    return node;
}

template <typename S>
void finish_token_layout(const gui::Entity<S>& state, std::optional<typename S::TokenHoverAreas> areas, gui::Window& window, gui::App& app)
{
    state.update(app, [&](S& st, auto&) { st.set_inline_token_hover_areas(std::move(areas)); });
    window.defer([weak = state.downgrade()](gui::Window& w, gui::App& a) { report_token_withdrawals(weak, w, a); });
}

} // namespace

template <typename M>
std::optional<gui::AnyElement> token_chips(const gui::Entity<InputBaseState<M>>& state, const ChipRenderer& renderer,
    gui::Window& window, gui::App& app, gui::Size<gui::Pixels> inset)
{
    using S = InputBaseState<M>;
    const S& s = state.read(app);
    const auto* tokens = s.inline_tokens();
    const auto& layout = s.last_layout();
    std::string key = window.global_id() + "/input-token-chips:" + std::to_string(state.id().slot);
    auto memory = window.with_element_state<std::shared_ptr<ChipMemory>>(
        key, [] { return std::make_shared<ChipMemory>(); }, [](std::shared_ptr<ChipMemory>& m) { return m; });
    auto renderer_record = s.token_renderer();
    bool present = tokens && !tokens->empty() && !s.masked() && s.mask().is_none() && layout;
    bool hover_on = renderer_record && renderer_record->on_hover && !renderer_record->hover_off && !s.disabled();

    // A hover whose chip is gone (token deleted, input disabled, chips off) ends here, once.
    // The code editor keeps its presentations in its state instead.
    if (!M::editor && memory->hovered && !(present && hover_on && find_token(tokens, *memory->hovered))) {
        InlineToken ended = *memory->hovered;
        memory->hovered.reset();
        if (renderer_record && renderer_record->on_hover)
            window.defer([renderer_record, ended](gui::Window& w, gui::App& a) {
                renderer_record->on_hover(PresentedToken { ended, {}, {}, false }, w, a);
            });
    }
    // A click armed on a chip that is gone can no longer be released on it.
    if (memory->pending && !(present && find_token(tokens, memory->pending->token)))
        memory->pending.reset();
    if (!present) {
        memory->placed.clear();
        if constexpr (M::editor)
            finish_token_layout(state, std::nullopt, window, app);
        return std::nullopt;
    }

    const auto& theme = theme::Theme::global(app);
    auto primary = s.selections().primary_range();
    bool disabled = s.disabled();
    bool clickable = !disabled && renderer_record && renderer_record->on_activate;
    float line_height = layout->line_height;
    // The layer starts at the padding around the text element; the code editor's text
    // starts right of its gutter, inside the element.
    auto origin = layout->bounds.origin;
    if constexpr (M::editor)
        if (const auto& geometry = s.scrollbar_geometry())
            origin = geometry->bounds.origin;
    origin = { origin.x - inset.width, origin.y - inset.height };
    auto weak = state.downgrade();

    gui::Div chips_layer = gui::div();
    chips_layer.absolute().top(gui::px(0)).left(gui::px(0)).size_full().overflow_hidden();
    std::vector<gui::Bounds<gui::Pixels>> placed;
    typename S::TokenHoverAreas hover_areas;
    const auto& view = layout->bounds;
    for (const InlineToken& token : *tokens) {
        auto box = s.bounds_for_range(token.start, token.end);
        if (!box)
            continue;
        // The text keeps its own width in the layout; the chip reaches over the spaces around
        // it by its padding and border so that the label fits.
        // The code editor's rows already leave the chip's room.
        float spill = M::editor ? 0.0f : 0.25f * window.rem_size().value + 1;
        gui::Bounds<gui::Pixels> rel { { box->origin.x - origin.x - gui::px(spill), box->origin.y - origin.y },
            { box->size.width + gui::px(2 * spill), box->size.height } };
        placed.push_back(rel);
        // Only a chip in view can be pointed at: one on a row laid out past the edge has no area.
        if (box->intersects(view))
            hover_areas.emplace(token.start.value, gui::Bounds<gui::Pixels> { { rel.origin.x + origin.x, rel.origin.y + origin.y }, rel.size });
        TokenChipLayout chip_layout { token, token_label(token), token.start < primary.end && primary.start < token.end,
            disabled, s.read_only(), line_height, rel.size.width.value };
        gui::AnyElement content = renderer ? renderer(chip_layout, window, app)
                                           : InputToken(chip_layout.label)
                                                 .height(line_height)
                                                 .max_width(chip_layout.max_width)
                                                 .selected(chip_layout.selected)
                                                 .render(window, app);
        // The code editor tells its chips apart by where they start as well, so two tokens with
        // the same texts keep hover states of their own.
        std::string id = "inline-token:" + (M::editor ? std::to_string(token.start.value) + ":" : std::string()) + chip_key(token)
            + (hover_on ? ":hover-enabled" : ":hover-disabled");
        gui::Div chip = gui::div();
        chip.id(gui::ElementId(id))
            .absolute()
            .left(rel.origin.x)
            .top(rel.origin.y)
            .h(gui::px(line_height))
            .w(rel.size.width)
            .max_w(rel.size.width)
            .flex()
            .flex_row()
            .items_center()
            .overflow_hidden()
            .flex_shrink_0()
            .rounded(gui::px(theme.radius));
        // The code editor's chips take the arrow over the text's I-beam, clickable or not.
        if (M::editor)
            chip.cursor(gui::CursorStyle::Arrow);
        else if (clickable)
            chip.cursor_pointer();
        if (clickable) {
            gui::Hsla ring = theme.color(theme::ColorSlot::Ring);
            chip.hover(gui::div().shadow({ gui::BoxShadow { .color = ring, .spread_radius = gui::px(1) } }).style())
                .active(gui::div().opacity(0.75f).shadow({ gui::BoxShadow { .color = ring, .spread_radius = gui::px(2) } }).style());
        }
        if (hover_on) {
            auto on_hover = renderer_record->on_hover;
            std::move(chip).on_hover([memory, on_hover, token, rel, origin, weak](bool hovered, gui::Window& w, gui::App& a) {
                auto strong = weak.upgrade();
                if (!strong)
                    return;
                if constexpr (M::editor) {
                    report_inline_token_hover(*strong, token, hovered, w, a);
                    return;
                }
                gui::Bounds<gui::Pixels> bounds { { rel.origin.x + origin.x, rel.origin.y + origin.y }, rel.size };
                PresentedToken presented { token, bounds, strong->read(a).range_to_utf16(token.range()), hovered };
                if (hovered)
                    memory->hovered = token;
                else if (memory->hovered && memory->hovered->identity == token.identity)
                    memory->hovered.reset();
                on_hover(presented, w, a);
            });
        }
        chip.child(std::move(content));
        if constexpr (M::editor)
            if (clickable)
                chip.child(gui::AnyElement(accessible_chip(weak, token, chip_layout.label)));
        if (disabled) {
            chips_layer.child(gui::AnyElement(std::move(chip)));
            continue;
        }
        auto on_activate = renderer_record ? renderer_record->on_activate : nullptr;
        // Shift and Alt extend or add selections instead; the code editor lets other modifiers click.
        auto refused = [](const gui::Modifiers& m) { return M::editor ? m.shift || m.alt : m.any(); };
        auto listener = [memory, token, weak, on_activate, rel, origin, refused](
                            const gui::PlatformInput& event, bool over, gui::DispatchContext& dcx) {
            if (dcx.phase() != gui::DispatchPhase::Bubble)
                return;
            auto strong = weak.upgrade();
            if (!strong)
                return;
            gui::Window& w = *dcx.window();
            gui::App& a = *dcx.app();
            if (const auto* down = std::get_if<gui::MouseDownEvent>(&event)) {
                if (down->button != gui::MouseButton::Left || !over || dcx.default_prevented())
                    return;
                memory->pending.reset();
                if (down->click_count >= 2) {
                    strong->update(a, [&](S& st, gui::Context<S>& cx) {
                        st.select_range(token.start, token.end, cx);
                        st.focus(w, cx);
                    });
                    dcx.prevent_default();
                } else if (!refused(down->modifiers)) {
                    memory->pending = PendingClick { token, strong->read(a).text_version(), down->position };
                }
                // The code editor's own press handling sees the press too (focus, caret, a
                // drag that selects from here, Shift extending); a double click's selection
                // of the token stands, as the prevented press leaves it alone. Other inputs
                // keep the text underneath from starting a selection of its own.
                if constexpr (!M::editor)
                    dcx.stop_propagation();
            } else if (const auto* move = std::get_if<gui::MouseMoveEvent>(&event)) {
                if (!memory->pending || !(memory->pending->token == token))
                    return;
                float moved = std::abs((move->position.x - memory->pending->at.x).value) + std::abs((move->position.y - memory->pending->at.y).value);
                if (moved > 4)
                    memory->pending.reset();
            } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&event)) {
                // Every chip sees the release; the pressed one's listener disarms the click.
                if (!memory->pending || !(memory->pending->token == token))
                    return;
                auto pending = std::exchange(memory->pending, std::nullopt);
                if (refused(up->modifiers))
                    return;
                if (strong->read(a).text_version() != pending->text_version)
                    return;
                strong->update(a, [&](S& st, gui::Context<S>& cx) {
                    st.select_range(token.start, token.end, cx);
                    st.focus(w, cx);
                });
                if (on_activate) {
                    gui::Bounds<gui::Pixels> bounds { { rel.origin.x + origin.x, rel.origin.y + origin.y }, rel.size };
                    TokenActivation activation { token, bounds, TokenActivation::Trigger::Pointer };
                    w.defer([on_activate, activation](gui::Window& w2, gui::App& a2) { on_activate(activation, w2, a2); });
                }
            }
        };
        chips_layer.child(gui::AnyElement(gui::interactive(gui::AnyElement(std::move(chip))).on_mouse(std::move(listener))));
    }
    if constexpr (M::editor)
        finish_token_layout(state, std::move(hover_areas), window, app);
    // The chips follow the layout of the frame before; when that moved them, draw once more.
    if (placed != memory->placed) {
        memory->placed = placed;
        window.refresh();
    }
    return gui::AnyElement(std::move(chips_layer));
}

void report_inline_token_hover(const gui::Entity<ui_base::input::state::EditorState>& state, const InlineToken& token,
    bool hovered, gui::Window& window, gui::App& app)
{
    using S = ui_base::input::state::EditorState;
    auto presented = state.update(app, [&](S& st, auto&) { return st.inline_token_hover_changed(token, hovered); });
    if (!presented)
        return;
    if (auto renderer = state.read(app).token_renderer(); renderer && renderer->on_hover)
        renderer->on_hover(*presented, window, app);
}

template std::optional<gui::AnyElement> token_chips(const gui::Entity<InputBaseState<ui_base::input::kind::InputMode>>&,
    const ChipRenderer&, gui::Window&, gui::App&, gui::Size<gui::Pixels>);
template std::optional<gui::AnyElement> token_chips(const gui::Entity<InputBaseState<ui_base::input::kind::TextareaMode>>&,
    const ChipRenderer&, gui::Window&, gui::App&, gui::Size<gui::Pixels>);
template std::optional<gui::AnyElement> token_chips(const gui::Entity<InputBaseState<ui_base::input::kind::EditorMode>>&,
    const ChipRenderer&, gui::Window&, gui::App&, gui::Size<gui::Pixels>);

} // namespace ui_components::input
