/*
 * Draws what floats over an editor: the completion list with its documentation pane, snippet
 * choices, code actions, hover and diagnostic messages, and the light bulb button. EditorPopovers
 * renders again when the editor state notifies, and reads from that state what is open. Each popup
 * is a deferred PlacedLayer, which is measured first, then positioned, and then registers its
 * mouse listeners with the bounds it was painted at. Clicks and dismissals go back through a weak
 * handle to the state, whose change brings the next render; the popovers themselves keep just
 * scroll positions and what was shown last.
 */
#include "ui-components/input/editor_popovers.hpp"

#include <algorithm>
#include <cmath>

#include "gui/elements/anchored.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/window.hpp"
#include "text/segmentation.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-components/input/completion_geometry.hpp"
#include "ui-components/codicons.hpp"
#include "ui-components/text.hpp"
#include "ui-components/theme/theme.hpp"

namespace ui_components::input {

namespace in = ui_base::input;
using gui::Pixels;
using gui::px;

// Puts a menu 4 px under the caret's line, or above it when it does not fit below and there is
// more room above. With a line at 500, 20 high, in a 600 px viewport, a 200 px menu has 76 px
// below and goes to 500 - 4 - 200 = 296. A menu too tall for the room above is held at 0.
gui::Point<Pixels> caret_menu_origin(float caret_x, float line_top, float line_height, gui::Size<Pixels> menu, float viewport_height)
{
    float x = caret_x - 4;
    float below = line_top + line_height + 4;
    float h = menu.height.value;
    float room_below = viewport_height - below;
    float y = below;
    if (room_below < h && line_top - 4 > room_below)
        y = std::max(0.0f, line_top - 4 - h);
    return { px(x), px(y) };
}

// The width keeps 16 px free of the window and lies between 200 and 500: a 400 px window gives
// 384, and a 150 px one still gives 200, since the lower bound is applied last.
gui::Size<Pixels> range_popover_limits(gui::Size<Pixels> window)
{
    float w = std::max(std::min(500.0f, window.width.value - 16), 200.0f);
    float h = std::min(window.height.value - 16, 320.0f);
    return { px(w), px(h) };
}

// Prefers the place above the text, because the lines being read next are below. It goes under
// when the room above, counted from the top of the visible text less 8 px, is too small: with the
// anchor at 300 and the view top at 40, a popover of up to 252 px stays above. When it would come
// too near the right window edge, its right edge is lined up with the anchor's.
gui::Point<Pixels> range_popover_origin(gui::Bounds<Pixels> anchor, gui::Size<Pixels> popover, gui::Size<Pixels> window, float view_top)
{
    float ax = anchor.origin.x.value, ay = anchor.origin.y.value;
    float aw = anchor.size.width.value, ah = anchor.size.height.value;
    float w = popover.width.value, h = popover.height.value;
    float y = h > ay - std::max(view_top, 0.0f) - 8 ? ay + ah : ay - h;
    float x = w > window.width.value - ax - 8 ? ax + aw - w : ax;
    return { px(x), px(y) };
}

// Counts two panes of width w, each followed by a 4 px gap. With x 100 and w 320 the sum is 748,
// so a window of 748 keeps the documentation beside and one of 747 puts it below.
bool documentation_below(float window_width, float x, float w) { return window_width < x + w + 4 + w + 4; }

namespace {

std::vector<gui::BoxShadow> popover_shadows()
{
    return {
        { .color = gui::black().with_alpha(0.1f), .offset = { px(0), px(4) }, .blur_radius = px(6), .spread_radius = px(-1) },
        { .color = gui::black().with_alpha(0.1f), .offset = { px(0), px(2) }, .blur_radius = px(4), .spread_radius = px(-2) },
    };
}

// A layer taken out of the layout whose origin is chosen once its size is known; what it
// painted is reported with its window bounds (for the dismissal listeners).
class PlacedLayer : public gui::Element {
public:
    using Place = std::function<gui::Point<Pixels>(gui::Size<Pixels>, gui::Window&)>;
    using Painted = std::function<void(gui::Bounds<Pixels>, gui::Window&, gui::App&)>;

    // `before` runs ahead of the child's paint, so that its listeners see events before the child's.
    PlacedLayer(gui::AnyElement child, Place place, Painted painted, Painted before = {})
        : m_child(std::move(child))
        , m_place(std::move(place))
        , m_painted(std::move(painted))
        , m_before(std::move(before))
    {
    }

    // The child hangs under an absolutely positioned node: it gets measured, yet takes no room
    // from its siblings.
    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override
    {
        auto id = m_child.request_layout(window, app);
        gui::Style style;
        style.position = gui::Position::Absolute;
        std::vector<gui::LayoutId> ids { id };
        return window.request_layout(style, ids);
    }

    // The layout is finished here, so the place can depend on the real size. The child still has
    // the origin the layout gave it, so the offset pushed is the difference to the wanted point.
    // The window-wide mask lets the layer reach beyond the editor's clip, and offset and mask must
    // be popped in reverse order to leave the window's stacks as they were.
    void prepaint(gui::Bounds<Pixels>, gui::Window& window, gui::App& app) override
    {
        gui::Bounds<Pixels> laid = window.layout_bounds(m_child.layout_id());
        gui::Point<Pixels> at = m_place(laid.size, window);
        m_bounds = { at, laid.size };
        window.push_window_content_mask();
        window.push_element_offset(at - laid.origin);
        m_child.prepaint(window, app);
        window.pop_element_offset();
        window.pop_content_mask();
    }

    // Uses the bounds kept by prepaint, so the listeners test the same rectangle that the child
    // was placed in. The mask has to be pushed again, as the one from prepaint is already popped.
    void paint(gui::Bounds<Pixels>, gui::Window& window, gui::App& app) override
    {
        window.push_window_content_mask();
        if (m_before)
            m_before(m_bounds, window, app);
        m_child.paint(window, app);
        window.pop_content_mask();
        if (m_painted)
            m_painted(m_bounds, window, app);
    }

private:
    gui::AnyElement m_child;
    Place m_place;
    Painted m_painted;
    Painted m_before;
    gui::Bounds<Pixels> m_bounds {};
};

// Shared by the popups here; the light bulb uses one less, so that menus and messages are drawn
// over it.
constexpr int popup_priority = 100;

gui::AnyElement deferred_layer(gui::AnyElement child, PlacedLayer::Place place, PlacedLayer::Painted painted, PlacedLayer::Painted before = {})
{
    return gui::AnyElement(
        gui::deferred(gui::AnyElement(PlacedLayer(std::move(child), std::move(place), std::move(painted), std::move(before)))).priority(popup_priority));
}

// A press outside `bounds` runs `outside` on the editor state.
void on_press_outside(gui::Bounds<Pixels> bounds, gui::WeakEntity<EditorState> weak, std::function<void(EditorState&, gui::Context<EditorState>&)> outside,
    gui::Window& window)
{
    // Listening in the capture phase sees the press before an element under it can stop it. The
    // event is not stopped here, so the same press closes the popup and still reaches what was
    // pressed, such as the text.
    window.input().on_mouse_event([bounds, weak, outside](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
        const auto* down = std::get_if<gui::MouseDownEvent>(&event);
        if (!down || dcx.phase() != gui::DispatchPhase::Capture || bounds.contains(down->position))
            return;
        if (auto strong = weak.upgrade())
            strong->update(*dcx.app(), [&](EditorState& s, gui::Context<EditorState>& cx) { outside(s, cx); });
    });
}

} // namespace

// The common look of the popups. It occludes, so the pointer does not act on the text underneath.
// Callers chain their own values after it, and the later ones win, as with the list's zero
// padding.
gui::Div editor_popover(const char* id, gui::App& app)
{
    const auto& theme = theme::Theme::global(app);
    gui::Div d = gui::div();
    d.id(gui::ElementId(id));
    return std::move(d)
        .flex_none()
        .occlude()
        .bg(theme.color(theme::ColorSlot::PopoverBackground))
        .text_color(theme.color(theme::ColorSlot::PopoverForeground))
        .rounded(px(theme.radius))
        .shadow(popover_shadows())
        .text_size(gui::rems(0.75f))
        .padding(gui::rems(0.25f));
}

// Maps 2, 3 and 4 to warning, information and hint; 1 and any unknown number are treated as
// errors. The highlight theme may be missing, or may leave single colours unset, and each of those
// gets its own fallback below.
DiagnosticLook diagnostic_look(std::uint8_t severity, gui::App& app)
{
    const auto& theme = theme::Theme::global(app);
    const theme::HighlightThemeStyle* style = theme.highlight_theme ? &theme.highlight_theme->style : nullptr;
    std::optional<gui::Hsla> status, background, border;
    theme::ColorSlot fallback = theme::ColorSlot::BaseRed;
    switch (severity) {
    case 2:
        fallback = theme::ColorSlot::BaseYellow;
        if (style)
            status = style->warning, background = style->warning_background, border = style->warning_border;
        break;
    case 3:
        fallback = theme::ColorSlot::BaseBlue;
        if (style)
            status = style->info, background = style->info_background, border = style->info_border;
        break;
    case 4:
        fallback = theme::ColorSlot::BaseCyan;
        if (style)
            status = style->hint, background = style->hint_background, border = style->hint_border;
        break;
    default:
        if (style)
            status = style->error, background = style->error_background, border = style->error_border;
        break;
    }
    // The theme's severity colour is preferred, then the base colour picked in the switch. The
    // tint and the border fallback are built from this result, so a theme that sets just the
    // status colour still gets a matching frame.
    gui::Hsla c = status.value_or(theme.color(fallback));
    gui::Hsla bg = theme.color(theme::ColorSlot::Background);
    // 80 % background, 20 % the severity colour, in RGB, at the background's own opacity.
    gui::Hsla tinted = gui::mix_rgba(bg.with_alpha(1), c.with_alpha(1), 0.2f).with_alpha(bg.a);
    return { c, background.value_or(tinted), border.value_or(c) };
}

// Each notification of the editor state is passed on, which redraws the popovers with it. The
// observation lives in a member because it has to last as long as this view.
EditorPopovers::EditorPopovers(gui::WeakEntity<EditorState> state, gui::Context<EditorPopovers>& cx)
    : m_state(std::move(state))
{
    if (auto strong = m_state.upgrade())
        m_observing = cx.observe(*strong, [](EditorPopovers&, const gui::Entity<EditorState>&, gui::Context<EditorPopovers>& c) { c.notify(); });
}

// The background is given zero alpha so that the popover's own colour shows through, which matters
// for the tinted diagnostic frame.
gui::AnyElement popover_text(const char* id, std::string text)
{
    auto style = ui_components::text::documentation_style();
    style.block_styles[0] = gui::div().text_size(px(11)).bg(gui::Hsla { 0, 0, 0, 0 }).style();
    return gui::AnyElement(ui_components::text::compat::Text(gui::ElementId(id), std::move(text)).style(std::move(style)));
}

gui::AnyElement EditorPopovers::render(gui::Window& window, gui::Context<EditorPopovers>& cx)
{
    // A zero-sized absolute root: the popovers are children of the editor's column but take no
    // height from the text. It is also what is returned once the editor is gone.
    gui::Div root = gui::div();
    root.absolute().size(px(0));
    auto strong = m_state.upgrade();
    if (!strong)
        return gui::AnyElement(std::move(root));
    const EditorState& s = strong->read(cx.app());
    const auto& d = s.mode_data();
    // The list follows the keys: an editor that lost them shows none.
    if (d.completion.open && !d.completion.items.empty() && window.input().is_focused(s.focus_handle()))
        root.child(completion_menu(s, window, cx));
    else if (s.snippet_choices() && window.input().is_focused(s.focus_handle()))
        root.child(snippet_choice_list(s, window, cx.app()));
    // The flag is cleared while no menu is open, so that the next opening scrolls to its selected
    // row even if the same index was shown last time.
    if (d.code_actions.open && !d.code_actions.items.empty())
        root.child(code_action_menu(s, window, cx.app()));
    else
        m_action_menu_shown = false;
    if (d.hover) {
        // A new hover starts at its top.
        if (d.hover->marker != m_hover_marker) {
            // The scroll handle is a member and outlives a single hover. Without this check a new
            // text would open at the offset where the last one was left.
            m_hover_marker = d.hover->marker;
            m_hover_scroll.scroll_to_top();
        }
        // Built before the problems are looked at: alone it is the whole body, otherwise it
        // becomes the column's first child. An empty text is then left out, so that no blank line
        // stands above the problems.
        gui::AnyElement body = popover_text("message", d.hover->text);
        if (!d.hover->problems.empty()) {
            // What the language says, then each problem under the text in its severity's colour.
            gui::Div column = gui::div();
            column.flex_col().gap(gui::rems(0.25f));
            if (!d.hover->text.empty())
                column.child(std::move(body));
            std::size_t index = 0;
            for (const auto& problem : d.hover->problems) {
                // Each problem takes just the text colour of its look; the hover keeps the plain
                // popover background even when the problems differ in severity.
                auto look = diagnostic_look(problem.severity, cx.app());
                gui::Div row = gui::div();
                // Inset from the popup's edge as the text above it is, not flush against it.
                row.id(gui::ElementId("hover-problem", static_cast<std::int64_t>(index++))).text_color(look.color)
                    .padding_x(gui::rems(0.5f)).padding_y(gui::rems(0.125f));
                row.child(popover_text("problem", std::string(ui_base::input::hover::severity_label(problem.severity)) + " \u2014 " + problem.message));
                column.child(std::move(row));
            }
            body = gui::AnyElement(std::move(column));
        }
        // Nothing is added while the hovered text is out of view. The hover stays set in the
        // state, so it shows again when the text scrolls back.
        if (auto layer = range_popover(s, "hover-popover", d.hover->range, std::move(body), std::nullopt, m_hover_scroll, window, cx.app()))
            root.child(std::move(*layer));
    }
    if (d.diagnostic_popover) {
        // Another problem's message starts at its top.
        if (m_diagnostic_shown != std::pair { d.diagnostic_popover->range, d.diagnostic_popover->message }) {
            m_diagnostic_shown = { d.diagnostic_popover->range, d.diagnostic_popover->message };
            m_diagnostic_scroll.scroll_to_top();
        }
        // The div below is not drawn. It serves to build a style, which range_popover then lays
        // over the shared look.
        auto look = diagnostic_look(d.diagnostic_popover->severity, cx.app());
        gui::StyleRefinement frame;
        gui::AnyElement body = popover_text("message", d.diagnostic_popover->message);
        gui::Div styled = gui::div();
        // The severity's frame on top of the shared popover look.
        styled.border(px(1)).border_color(look.border).bg(look.background).text_color(look.color).padding_y(gui::rems(0.125f)).padding_x(gui::rems(0.25f));
        if (auto layer = range_popover(s, "diagnostic-popover", d.diagnostic_popover->range, std::move(body), styled.style(), m_diagnostic_scroll, window, cx.app()))
            root.child(std::move(*layer));
    }
    return gui::AnyElement(std::move(root));
}

// Draws one row on demand for the list. The editor's items can change after the list took its
// count, so a released editor or a row past the end gives nullopt instead of reading out of range.
std::optional<gui::AnyElement> CompletionRows::render_item(list::IndexPath ix, bool selected, gui::Window&, gui::App& app)
{
    auto strong = state.upgrade();
    if (!strong)
        return std::nullopt;
    const EditorState& s = strong->read(app);
    const auto& completion = s.mode_data().completion;
    if (ix.row >= completion.items.size())
        return std::nullopt;
    const auto& theme = theme::Theme::global(app);
    const auto& item = completion.items[ix.row];
    // Matched parts of the label are coloured from the ranges the matcher returns, after
    // clean_highlights has fitted them to the label. With no matcher set the label stays plain.
    std::vector<gui::Highlight> marks;
    if (const auto& matcher = s.mode_data().label_matcher)
        for (const auto& r : in::completions::clean_highlights(matcher(completion.query, item.label), item.label))
            marks.push_back({ r.start.value, r.end.value, { .color = theme.color(theme::ColorSlot::BaseBlue) } });
    auto i = static_cast<std::int64_t>(ix.row);
    gui::Div row = gui::div();
    // The row height has to be the constant that the geometry uses: visible rows, the list's
    // height and the pane's level are all counted in it, and a row of another height would put
    // them out of step.
    row.id(gui::ElementId("completion", i))
        .w_full()
        .flex()
        .flex_row()
        .items_center()
        .gap(gui::rems(0.5f))
        .h(px(completion_geometry::row_height))
        .flex_none()
        .padding_x(gui::rems(0.5f))
        .rounded(gui::rems(0.25f))
        .cursor_pointer()
        .whitespace_nowrap();
    if (selected)
        row.bg(theme.color(theme::ColorSlot::AccentBackground)).text_color(theme.color(theme::ColorSlot::AccentForeground));
    // Strikethrough is set on a separate text style and applied with the highlights, so a
    // deprecated label can still show its matches.
    gui::TextStyleRefinement strike;
    if (item.deprecated)
        strike.strikethrough = gui::StrikethroughStyle { px(1) };
    // The label takes the remaining width and may shrink to nothing, which is what lets it be cut
    // off instead of pushing the description out of the row.
    row.child(gui::AnyElement(gui::div().flex_1().min_w(px(0)).overflow_hidden().truncate().child(
        gui::AnyElement(gui::text(item.label).with_highlights(std::move(marks)).with_style(strike)))));
    if (item.label_description && !item.label_description->empty()) {
        // The description keeps its own width up to 40 % of the list's: 128 px in a list of 320.
        // The width comes from completion_menu, which writes it into the delegate before the list
        // renders.
        gui::Div description = gui::div();
        description.id(gui::ElementId("completion-description", i))
            .flex_none()
            .max_w(px(completion_geometry::description_share * width))
            .overflow_hidden()
            .truncate()
            .text_color(theme.color(theme::ColorSlot::MutedForeground))
            .child(*item.label_description);
        row.child(gui::AnyElement(std::move(description)));
    }
    return gui::AnyElement(std::move(row));
}

// Takes a click that the list reported as a confirmation. The list's event brings no window, so
// the one remembered when the list was made is looked up by id, and the click is dropped if that
// window or the editor is gone.
void EditorPopovers::accept_clicked(std::size_t row, std::uint64_t generation, gui::App& app)
{
    auto strong = m_state.upgrade();
    gui::Window* window = app.window(m_window);
    if (!strong || !window)
        return;
    strong->update(app, [&](EditorState& es, gui::Context<EditorState>& c) {
        // A row drawn for another list accepts nothing.
        const auto& now = es.mode_data().completion;
        if (!now.open || now.generation != generation || row >= now.items.size())
            return;
        // The clicked row becomes the selection before it is confirmed, so the state does not go
        // on holding the row that the keys had reached.
        es.select_completion(row, *window, c);
        es.confirm_completion(row, *window, c);
    });
}

// Places the list from the caret and the item count, brings the lasting list entity up to date,
// and then wraps list and documentation in two separate layers. Both layers are computed from the
// same box, so the pane stays next to the list when the list flips above the caret.
gui::AnyElement EditorPopovers::completion_menu(const EditorState& s, gui::Window& window, gui::Context<EditorPopovers>& cx)
{
    namespace cg = completion_geometry;
    gui::App& app = cx.app();
    const auto& theme = theme::Theme::global(app);
    const auto& state = s.mode_data().completion;
    // An empty range at the cursor gives the caret's rectangle. It is missing when the caret is
    // not laid out, and then no menu is drawn. The check for items also matters further down,
    // where the item count less one would wrap for an empty list.
    auto caret = s.bounds_for_range(s.cursor_offset(), s.cursor_offset());
    if (!caret || !s.last_layout() || state.items.empty())
        return gui::AnyElement(gui::div());
    gui::Size<Pixels> viewport = window.viewport_size();
    cg::Window win { viewport.width.value, viewport.height.value };
    cg::Caret at { caret->origin.x.value, caret->origin.y.value, s.last_layout()->line_height };
    std::size_t selected = std::min(state.selected, state.items.size() - 1);
    cg::ListPlacement placed = cg::place_list(win, at, state.items.size(), selected);
    // Rows are of one height and the list has a one-pixel border: its height is known now.
    cg::ListBox box { placed.x, 0, placed.width, static_cast<float>(placed.rows) * cg::row_height + 2 };
    // The top is filled in last because list_y needs the height: nine rows make 9 * 27 + 2 = 245
    // px, and that decides between under and over the line.
    box.y = cg::list_y(win, at, box.height);

    // Made on the first showing and kept, so the list's scroll position and event subscription
    // last across frames. Later frames just write new values into its delegate.
    if (!m_completion_list) {
        m_window = window.id();
        m_completion_list = app.new_entity<CompletionListState>(
            [&](gui::Context<CompletionListState>& c) { return CompletionListState(CompletionRows { m_state }, window, c); });
        // The generation is read from the list's delegate, that is, from what was drawn.
        // accept_clicked compares it with the editor's current one and so notices a click on rows
        // that have been replaced since.
        m_list_events = cx.subscribe<list::ListEvent>(*m_completion_list,
            [](EditorPopovers& self, gui::Entity<CompletionListState> list, const list::ListEvent& event, gui::Context<EditorPopovers>& c) {
                if (event.kind == list::ListEvent::Kind::Confirm)
                    self.accept_clicked(event.index.row, list.read(c.app()).delegate().generation, c.app());
            });
    }
    // The list shows the editor's rows: a new list starts at its top with its widest row
    // measured, and the editor's selection is the list's, scrolled into view.
    m_completion_list->update(app, [&](CompletionListState& l, gui::Context<CompletionListState>& c) {
        auto& rows = l.delegate();
        // The count is compared as well as the generation, so a list that grew or shrank under the
        // same generation is also measured again.
        bool fresh = rows.generation != state.generation || rows.count != state.items.size();
        rows.count = state.items.size();
        rows.generation = state.generation;
        rows.width = placed.width;
        if (fresh)
            l.item_to_measure = { 0, in::completions::widest_item(state.items), 0 };
        // Skipped when the list already has this selection, so a plain repaint does not ask for
        // the scroll again. A fresh list sets it even for an equal index, because its rows are
        // different ones.
        if (fresh || !l.selected_index() || l.selected_index()->row != selected)
            l.set_selected_index(list::IndexPath { 0, selected, 0 }, c);
    });
    auto rows_list = list::List<CompletionRows>(*m_completion_list);
    // The two border pixels are left out here: they belong to the surrounding popover, whose outer
    // height then equals the box used for placing.
    rows_list.w(px(placed.width)).h(px(static_cast<float>(placed.rows) * cg::row_height));
    auto scroll = m_completion_list->read(app).scroll_handle();

    auto weak = m_state;
    gui::Div list = editor_popover("completion-list", app);
    // The shared padding is set to zero because it would make the popover taller than the computed
    // box, and the pane and the flip above the caret would be off by that much.
    list.shadow(popover_shadows())
        .border(px(1))
        .border_color(theme.color(theme::ColorSlot::Border))
        .rounded(gui::rems(0.375f))
        .overflow_hidden()
        .flex_col()
        .padding(px(0))
        .w(px(placed.width))
        .text_size(gui::rems(0.875f));
    list.child(std::move(rows_list).render(window, app));
    gui::Div layers = gui::div();
    layers.absolute().size(px(0));
    std::size_t count = state.items.size();
    // Where the documentation pane was painted this frame: a press there is no press outside.
    auto info_bounds = std::make_shared<std::optional<gui::Bounds<Pixels>>>();
    // The list goes in first and the pane later, yet this press listener must know the pane's
    // bounds. It reads them through the shared pointer when the event comes, after both have been
    // painted; while there is no pane the value is empty and just the list counts as inside.
    layers.child(deferred_layer(
        gui::AnyElement(std::move(list)),
        [box](gui::Size<Pixels>, gui::Window&) { return gui::Point<Pixels> { px(box.x), px(box.y) }; },
        [weak, info_bounds](gui::Bounds<Pixels> bounds, gui::Window& w, gui::App&) {
            w.input().on_mouse_event([bounds, weak, info_bounds](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
                const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                if (!down || dcx.phase() != gui::DispatchPhase::Capture || bounds.contains(down->position)
                    || (*info_bounds && (*info_bounds)->contains(down->position)))
                    return;
                if (auto strong = weak.upgrade())
                    strong->update(*dcx.app(), [&](EditorState& es, gui::Context<EditorState>& c) { es.hide_menus(c); });
            });
        },
        [weak, count](gui::Bounds<Pixels> bounds, gui::Window& w, gui::App&) {
            // The wheel over the list moves the selection by whole rows (taken before the
            // list's own scrolling sees it; the list follows the selection).
            w.input().on_mouse_event([weak, bounds, count](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
                const auto* wheel = std::get_if<gui::ScrollWheelEvent>(&event);
                if (!wheel || dcx.phase() != gui::DispatchPhase::Capture || !bounds.contains(wheel->position))
                    return;
                // A delta given in lines is first turned into pixels with one row per line, so a
                // wheel step of one line moves one row.
                long k = completion_geometry::wheel_rows(wheel->delta.to_pixels(px(completion_geometry::row_height)).y.value);
                // Stopped before the zero check, so a sideways or empty wheel event over the list
                // does not scroll the editor behind it either.
                dcx.stop_propagation();
                if (k == 0 || !dcx.window())
                    return;
                if (auto st = weak.upgrade())
                    st->update(*dcx.app(), [&](EditorState& es, gui::Context<EditorState>& c) {
                        // The selection is read at the time of the event, so several wheel events
                        // before a repaint add up. The result is held inside the list: from row 2,
                        // three rows up end at 0. The count is at least one here, which the
                        // clamp's bounds rely on.
                        auto now = static_cast<long>(es.mode_data().completion.selected);
                        // A positive delta scrolls up: the selection moves towards the top.
                        long next = std::clamp(now - k, 0L, static_cast<long>(count) - 1);
                        if (next != now)
                            es.select_completion(static_cast<std::size_t>(next), *dcx.window(), c);
                    });
            });
        }));

    // The selected item's detail and documentation beside the list, or over or under it.
    const auto& item = state.items[selected];
    // Trimmed first, so that text of nothing but white space counts as none and opens no empty
    // pane. The leading :: is needed because a plain text would name ui_components::text inside
    // this namespace.
    std::string detail(item.detail ? ::text::trim_white_space(*item.detail) : std::string_view {});
    std::string doc(item.documentation ? ::text::trim_white_space(*item.documentation) : std::string_view {});
    if (detail.empty() && doc.empty())
        return gui::AnyElement(std::move(layers));
    cg::InfoPlacement info = cg::place_info(win, box);
    // The id names the editor, the list's generation and the row, so what is kept by element id,
    // such as the pane's scroll offset, is not carried over from one item to the next.
    std::string info_id = "completion-info-" + std::to_string(m_state.id().slot) + "-" + std::to_string(state.generation) + "-"
        + std::to_string(selected);
    gui::Div pane = editor_popover("completion-info", app);
    pane.shadow(popover_shadows()).border(px(1)).border_color(theme.color(theme::ColorSlot::Border)).rounded(gui::rems(0.375f)).overflow_hidden()
        .w(px(info.width)).max_h(px(info.max_height)).flex().flex_col();
    // The scrolling part sits inside the height-limited pane and may shrink below its content.
    // Without the zero minimum height it would grow to the full text and be clipped instead of
    // scrolling.
    gui::Div scrolled = gui::div();
    scrolled.id(gui::ElementId("completion-info-scroll")).flex().flex_col().flex_shrink().min_h(px(0)).overflow_y_scroll().padding_x(gui::rems(0.5f));
    if (!detail.empty())
        scrolled.child(gui::AnyElement(gui::div().flex_none().font_family("Menlo").child(std::move(detail))));
    // Documentation that merely repeats the detail is left out. The detail is trimmed anew for
    // this test because the string above may already have been moved into its element.
    if (!doc.empty() && doc != std::string(item.detail ? ::text::trim_white_space(*item.detail) : std::string_view {})) {
        // The dividing line is drawn just when a detail stands above it.
        if (item.detail && !::text::trim_white_space(*item.detail).empty())
            scrolled.child(gui::AnyElement(gui::div().flex_none().h(px(1)).w_full().bg(theme.color(theme::ColorSlot::Border))));
        scrolled.child(gui::AnyElement(gui::div().id(gui::ElementId("completion-markdown")).flex_none().child(popover_text("doc", std::move(doc)))));
    }
    pane.child(gui::AnyElement(std::move(scrolled)));
    gui::Div scoped = gui::div();
    scoped.id(gui::ElementId(info_id.c_str())).child(gui::AnyElement(std::move(pane)));
    layers.child(deferred_layer(
        gui::AnyElement(std::move(scoped)),
        [win, box, info, selected, scroll](gui::Size<Pixels> size, gui::Window&) {
            // Level with the selected row where the list scrolled to.
            auto first = static_cast<std::size_t>(std::max(0.0f, std::round(-scroll.offset().y.value / completion_geometry::row_height)));
            // The first visible row comes from the scroll offset at placing time, not from
            // place_list, as the list may have scrolled otherwise. An offset of -54 gives first 2,
            // so a selection of 5 puts the pane 3 * 27 = 81 px below the list's top.
            return gui::Point<Pixels> { px(info.x), px(completion_geometry::info_y(win, box, info, selected, first, size.height.value)) };
        },
        [info_bounds](gui::Bounds<Pixels> bounds, gui::Window& w, gui::App&) {
            *info_bounds = bounds;
            // A press on the pane stays with it.
            w.input().on_mouse_event([bounds](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
                // The bubble phase comes after capture, so the list's own listener has already let
                // this press pass as an inside one; stopping it here keeps it from the elements
                // underneath.
                const auto* down = std::get_if<gui::MouseDownEvent>(&event);
                if (down && dcx.phase() == gui::DispatchPhase::Bubble && bounds.contains(down->position))
                    dcx.stop_propagation();
            });
        }));
    return gui::AnyElement(std::move(layers));
}

// Lists the choices of the current snippet stop under the caret. Nothing is remembered between
// frames: the rows and the marked one are taken from the state each time, and no listener for
// outside presses is added.
gui::AnyElement EditorPopovers::snippet_choice_list(const EditorState& s, gui::Window& window, gui::App& app)
{
    const auto* choices = s.snippet_choices();
    auto caret = s.bounds_for_range(s.cursor_offset(), s.cursor_offset());
    if (!choices || !caret)
        return gui::AnyElement(gui::div());
    const auto& theme = theme::Theme::global(app);
    // Read after the choices are known to exist; this code counts on there being tab stops
    // whenever there are choices.
    std::size_t marked = s.tab_stops()->choice;
    auto weak = m_state;
    gui::Size<Pixels> viewport = window.viewport_size();
    gui::Div list = editor_popover("snippet-options", app);
    // A list may fill 40 % of the window's height, so 320 px in one of 800; rows beyond that are
    // clipped.
    list.shadow(popover_shadows())
        .border(px(1))
        .border_color(theme.color(theme::ColorSlot::Border))
        .rounded(gui::rems(0.375f))
        .overflow_hidden()
        .flex_col()
        .max_h(px(0.4f * viewport.height.value))
        .text_size(gui::rems(0.875f));
    for (std::size_t i = 0; i < choices->size(); ++i) {
        gui::Div row = gui::div();
        row.id(gui::ElementId("choice", static_cast<std::int64_t>(i)))
            .flex()
            .flex_row()
            .flex_none()
            .padding_x(gui::rems(0.5f))
            .padding_y(gui::rems(0.125f))
            .rounded(gui::rems(0.25f))
            .cursor_pointer()
            .whitespace_nowrap()
            .child((*choices)[i]);
        if (i == marked)
            row.bg(theme.color(theme::ColorSlot::AccentBackground)).text_color(theme.color(theme::ColorSlot::AccentForeground));
        // The text is copied along with the index. An index alone could fit the next stop's list
        // too and pick a different word there, so the click below compares both.
        std::string chosen = (*choices)[i];
        std::move(row).on_mouse_down(gui::MouseButton::Left, [weak, i, chosen](const gui::MouseDownEvent&, gui::Window& w, gui::App& a) {
            if (auto st = weak.upgrade())
                st->update(a, [&](EditorState& es, gui::Context<EditorState>& c) {
                    // A row of a list that moved on to another stop picks nothing.
                    const auto* now = es.snippet_choices();
                    if (now && i < now->size() && (*now)[i] == chosen)
                        es.choose_snippet_choice(i, w, c);
                });
        });
        list.child(gui::AnyElement(std::move(row)));
    }
    // Copied out of the caret's rectangle, because the placing runs after this function has
    // returned.
    float left = caret->origin.x.value, below = caret->origin.y.value + caret->size.height.value;
    return deferred_layer(gui::AnyElement(std::move(list)), [left, below](gui::Size<Pixels> size, gui::Window& win) {
        // The list is pushed left to stay in the window: at x 700 a list 200 wide in a window of
        // 800 moves to 600. The zero bound comes last, so one wider than the window starts at its
        // left edge. The top is likewise raised until the bottom edge fits.
        gui::Size<Pixels> room = win.viewport_size();
        return gui::Point<Pixels> { px(std::max(std::min(left, room.width.value - size.width.value), 0.0f)),
            px(std::min(below, room.height.value - size.height.value)) };
    }, {});
}

// Builds the code action menu at the caret. Selection lives in the editor state, while the scroll
// handle and the row last scrolled to are kept here, so that keys move the view and the wheel can
// still leave it elsewhere.
gui::AnyElement EditorPopovers::code_action_menu(const EditorState& s, gui::Window& window, gui::App& app)
{
    const auto& theme = theme::Theme::global(app);
    const auto& state = s.mode_data().code_actions;
    auto caret = s.bounds_for_range(s.cursor_offset(), s.cursor_offset());
    if (!caret || !s.last_layout())
        return gui::AnyElement(gui::div());
    // The same 4 px shift as in caret_menu_origin, so the width is what remains to the right
    // window edge from where the menu will stand, at most 320.
    float x = caret->origin.x.value - 4;
    float width = std::min(window.viewport_size().width.value - x, 320.0f);
    auto weak = m_state;
    // A long list scrolls inside the menu, and the keys bring the selected row into view.
    if (!m_action_menu_shown || m_action_scrolled_to != state.selected)
        m_action_scroll.scroll_to_item(state.selected);
    // Recorded after the comparison above. As long as the selection stays, later repaints do not
    // scroll again, and a position reached with the wheel is kept.
    m_action_menu_shown = true;
    m_action_scrolled_to = state.selected;
    // At most 480 px of rows, and no more than the larger room beside the caret's line, so
    // that every row can be scrolled into the window.
    float viewport_height = window.viewport_size().height.value;
    float line_top = caret->origin.y.value, line_bottom = line_top + caret->size.height.value;
    // Takes the larger side less the 4 px gap and the popover's padding above and below. In a 600
    // px viewport with the line from 300 to 320 there are 276 px below and 296 above; with a 16 px
    // rem, 8 px of padding leave 288.
    float room = std::max(viewport_height - (line_bottom + 4), line_top - 4) - 2 * 0.25f * window.rem_size().value;
    gui::Div list = gui::div();
    // The limit is on the scrolling list and not on the popover around it. It is held at zero or
    // more, since a very small window could make the room negative.
    list.id(gui::ElementId("code-action-list"))
        .flex_col()
        .max_h(px(std::max(0.0f, std::min(480.0f, room))))
        .overflow_y_scroll()
        .track_scroll(m_action_scroll);
    gui::Hsla accent = theme.color(theme::ColorSlot::AccentBackground);
    for (std::size_t i = 0; i < state.items.size(); ++i) {
        gui::Div row = gui::div();
        row.id(gui::ElementId("code-action", static_cast<std::int64_t>(i)))
            .flex()
            .flex_row()
            .gap(gui::rems(0.5f))
            .padding(gui::rems(0.25f))
            .text_size(gui::rems(0.75f))
            .line_height(gui::rems(0.75f))
            .rounded(px(theme.radius / 2));
        // The selected row has no hover colour, so the pointer does not make it look paler than
        // the selection.
        if (i == state.selected)
            row.bg(accent).text_color(theme.color(theme::ColorSlot::AccentForeground));
        else
            row.hover(gui::refinement().bg(accent.opacity(0.8f)));
        row.child(gui::AnyElement(gui::div().child(gui::AnyElement(gui::text(state.items[i].action.title)))));
        // Clicking selects the row first and then performs it, in the same update. The handler
        // holds just the index and a weak handle, so it does nothing once the editor is released.
        std::move(row).on_click([weak, i](const gui::MouseUpEvent&, gui::Window& win, gui::App& a) {
            if (auto st = weak.upgrade())
                st->update(a, [&](EditorState& es, gui::Context<EditorState>& c) {
                    es.select_code_action(i, c);
                    es.perform_code_action(i, win, c);
                });
        });
        list.child(gui::AnyElement(std::move(row)));
    }
    gui::Div panel = editor_popover("code-action-menu", app);
    panel.max_w(px(width)).min_w(px(120)).child(gui::AnyElement(std::move(list)));
    // Plain numbers are captured for the placing, which happens after the menu's size is known.
    // They come from the same caret rectangle as the room above, so the height limit and the
    // chosen side agree.
    float caret_x = caret->origin.x.value, line_height = caret->size.height.value;
    return deferred_layer(
        gui::AnyElement(gui::div().child(gui::AnyElement(std::move(panel)))),
        [caret_x, line_top, line_height](gui::Size<Pixels> size, gui::Window& win) {
            return caret_menu_origin(caret_x, line_top, line_height, size, win.viewport_size().height.value);
        },
        [weak](gui::Bounds<Pixels> bounds, gui::Window& win, gui::App&) {
            // A press elsewhere closes the menu through the state, as for the completion list;
            // presses inside are left to the rows.
            on_press_outside(bounds, weak, [](EditorState& es, gui::Context<EditorState>& c) { es.hide_menus(c); }, win);
        });
}

// Shared by hover and diagnostic messages. It anchors the body to a text range, limits and scrolls
// it, and adds the listeners that dismiss it. The scroll handle belongs to the caller, so the two
// kinds keep separate positions.
std::optional<gui::AnyElement> EditorPopovers::range_popover(const EditorState& s, const char* id, ::text::ByteRange range, gui::AnyElement body,
    std::optional<gui::StyleRefinement> frame, const gui::ScrollHandle& scroll, gui::Window& window, gui::App& app)
{
    auto anchor = s.bounds_for_range(range.start, range.end);
    if (!anchor)
        return std::nullopt; // scrolled away: nothing until it is in view again
    auto limits = range_popover_limits(window.viewport_size());
    gui::Div box = editor_popover("hover-popover-content", app);
    box.max_w(limits.width).max_h(limits.height).flex().flex_col();
    // Applied after the shared look, so the severity's background, border and padding replace the
    // plain ones.
    if (frame)
        box.refine_style(*frame);
    // Text taller than the limit scrolls under the wheel instead of being cut off.
    gui::Div scrolled = gui::div();
    // Allowed to shrink below its content, so that the height limit of the box is met by
    // scrolling; the inner div does not shrink and keeps the text's full height.
    scrolled.id(gui::ElementId("popover-scroll")).flex().flex_col().flex_shrink().min_h(px(0)).overflow_y_scroll().track_scroll(scroll);
    scrolled.child(gui::AnyElement(gui::div().flex_none().child(std::move(body))));
    box.child(gui::AnyElement(std::move(scrolled)));
    gui::Div scoped = gui::div();
    // The inner elements have the same ids for both kinds. This outer id tells them apart when a
    // hover and a diagnostic are shown in one frame.
    scoped.id(gui::ElementId(id)).child(gui::AnyElement(std::move(box)));
    auto weak = m_state;
    // Without a layout the rectangle is empty: the view top is then 0, and the pointer test below
    // finds nothing inside the text.
    gui::Bounds<Pixels> text_bounds = s.last_layout() ? s.last_layout()->bounds : gui::Bounds<Pixels> {};
    ::text::ByteRange anchored = range;
    return deferred_layer(
        gui::AnyElement(std::move(scoped)),
        [a = *anchor, top = text_bounds.origin.y.value](gui::Size<Pixels> size, gui::Window& win) {
            // The top of the visible text is passed on so that the popover goes above its range
            // just when it fits between the two.
            return range_popover_origin(a, size, win.viewport_size(), top);
        },
        [weak, anchored, text_bounds](gui::Bounds<Pixels> bounds, gui::Window& win, gui::App& a) {
            // The press is watched against the popover's own bounds, not the kept area below, so a
            // press on the anchored text hides it too.
            on_press_outside(bounds, weak, [](EditorState& es, gui::Context<EditorState>& c) { es.hide_hover(c); }, win);
            // Leaving both the popover and its text hides it; over the editor's text the
            // editor's own pointer handling decides (a hover for the next word comes at once).
            gui::Bounds<Pixels> keep = bounds;
            // The range is looked up again at paint. The union is one rectangle around popover and
            // text, so the pointer can cross from one to the other without closing it.
            if (auto st = weak.upgrade())
                if (auto r = st->read(a).bounds_for_range(anchored.start, anchored.end))
                    keep = keep.union_with(*r);
            // A move inside the kept area or the editor's text changes nothing here. Beyond both,
            // as over another panel, the hover is hidden; the move itself goes on to other
            // listeners.
            win.input().on_mouse_event([weak, keep, text_bounds](const gui::PlatformInput& event, gui::DispatchContext& dcx) {
                const auto* move = std::get_if<gui::MouseMoveEvent>(&event);
                if (!move || dcx.phase() != gui::DispatchPhase::Capture || keep.contains(move->position) || text_bounds.contains(move->position))
                    return;
                if (auto strong = weak.upgrade())
                    strong->update(*dcx.app(), [](EditorState& es, gui::Context<EditorState>& c) { es.hide_hover(c); });
            });
        });
}

// Shows a light bulb left of the caret's line when a provider has actions for the primary
// selection. It returns an empty div otherwise, so the caller can add it without a check. The
// focus test comes early and spares unfocused editors the questions to the providers.
gui::AnyElement quick_button(const gui::Entity<EditorState>& state, gui::Window& window, gui::App& app)
{
    const EditorState& s = state.read(app);
    const auto& providers = s.mode_data().code_action_providers;
    if (providers.empty() || !window.input().is_focused(s.focus_handle()) || !s.last_layout())
        return gui::AnyElement(gui::div());
    auto range = s.selections().primary_range();
    // Null providers are skipped, and the first one that has actions ends the search.
    bool holds = std::any_of(providers.begin(), providers.end(), [&](const auto& p) { return p && p->holds_actions(range); });
    auto caret = s.bounds_for_range(s.cursor_offset(), s.cursor_offset());
    if (!holds || !caret)
        return gui::AnyElement(gui::div());
    const auto& bounds = s.last_layout()->bounds;
    // Centres the 16 px button on the line: a 20 px line puts it 2 px below the line's top. It
    // stands 17 px left of the text, which leaves a gap of one pixel.
    float y = caret->origin.y.value + (caret->size.height.value - 16) / 2;
    float x = bounds.origin.x.value - 17;
    // Only wholly inside the editor: a line scrolled half out shows no button.
    if (y < bounds.origin.y.value || y + 16 > bounds.origin.y.value + bounds.size.height.value)
        return gui::AnyElement(gui::div());
    const auto& theme = theme::Theme::global(app);
    // Called before the glyph is drawn, since the icon is a character of that font. A name missing
    // from the table shows a question mark instead of an empty button.
    ensure_codicon_font(window, app);
    std::string glyph(codicon("lightbulb").value_or("?"));
    auto weak = state.downgrade();
    gui::Div button = gui::div()
                          .id(gui::ElementId("editor-quick-actions"))
                          .flex()
                          .items_center()
                          .justify_center()
                          .size(px(16))
                          .rounded(px(3))
                          .cursor_pointer()
                          .occlude()
                          .hover(gui::refinement().bg(theme.color(theme::ColorSlot::AccentBackground)))
                          .text_color(theme.color(theme::ColorSlot::BaseYellow))
                          .font_family(std::string(codicon_font_family))
                          .text_size(px(13))
                          .line_height(px(16))
                          .role(gui::AccessibleRole::Button)
                          .aria_label("Code Actions")
                          .child(gui::AnyElement(gui::text(glyph)))
                          .on_click([weak](const gui::MouseUpEvent&, gui::Window& win, gui::App& a) {
                              // The button toggles, so a click can also close the menu; what is
                              // open is decided by the state and not remembered here.
                              if (auto st = weak.upgrade())
                                  st->update(a, [&](EditorState& es, gui::Context<EditorState>& c) { es.toggle_code_actions(win, c); });
                          });
    gui::Point<Pixels> at { px(x), px(y) };
    // Deferred so that it is painted over the editor and outside its text area, one priority step
    // below the popups.
    return gui::AnyElement(gui::deferred(gui::AnyElement(gui::anchored().position(at).child(gui::AnyElement(std::move(button))))).priority(popup_priority - 1));
}

} // namespace ui_components::input
