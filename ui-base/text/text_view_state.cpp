#include "ui-base/text/text_view_state.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "gui/app.hpp"
#include "gui/elements/canvas.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/text.hpp"
#include "gui/platform.hpp"
#include "gui/window.hpp"
#include "ui-base/input/actions.hpp"
#include "ui-base/selection/selection_element.hpp"
#include "ui-base/text/block_render.hpp"
#include "ui-base/text/export.hpp"
#include "ui-base/text/scopes.hpp"
#include "ui-base/text/selection_adapter.hpp"
#include "ui-base/text/text_view.hpp"

namespace ui_base::text {

using gui::AnyElement;
using gui::px;
using text_selection::SelectableTextEvent;
using text_selection::SelectableTextState;
using text_selection::WindowSelectionState;

// What the view's part in the window selection keeps between frames.
struct TextViewState::WindowLink {
    // The carets of the selection's ends as the last frame painted them (touch handles).
    std::optional<std::pair<gui::Bounds<gui::Pixels>, gui::Bounds<gui::Pixels>>> carets;
    // Ends the view itself handed to the window (a word, a paragraph, everything) with the
    // points they went as, in the view's content coordinates (they stay put while the list
    // scrolls): a point coming back maps to its end exactly, not to the nearest offset of
    // whatever flow lies there.
    std::vector<std::pair<gui::Point<gui::Pixels>, ViewSelection::Position>> handed;
    // Where the last paint put the view and its scrolled content.
    gui::Point<gui::Pixels> origin {};
    gui::Point<gui::Pixels> content_offset {};

    gui::Point<gui::Pixels> local(gui::Point<gui::Pixels> window_point) const
    {
        return window_point - origin - content_offset;
    }
    void remember(gui::Point<gui::Pixels> window_point, ViewSelection::Position position)
    {
        // The ends of the last few units found are enough: a drag by words hands one per move.
        if (handed.size() >= 8)
            handed.erase(handed.begin());
        handed.emplace_back(local(window_point), position);
    }
};

namespace {

gui::Point<gui::Pixels> mid_caret(gui::Bounds<gui::Pixels> caret)
{
    return { caret.left(), caret.top() + caret.size.height * 0.5f };
}

// The window points of a unit's ends, remembered so that they map back to the same ends.
std::optional<text_selection::UnitEnds> unit_ends(const ViewSelection& selection,
    const std::optional<std::pair<ViewSelection::Position, ViewSelection::Position>>& ends,
    TextViewState::WindowLink& link)
{
    if (!ends)
        return std::nullopt;
    auto first = selection.caret_of(ends->first), last = selection.caret_of(ends->second);
    if (!first || !last)
        return std::nullopt;
    link.remember(mid_caret(*first), ends->first);
    link.remember(mid_caret(*last), ends->second);
    return text_selection::UnitEnds { mid_caret(*first), first->size.height.value, mid_caret(*last),
        last->size.height.value };
}

void collect_flows(const RichNodes& nodes, ViewSelection::FlowOrder& order)
{
    auto add = [&](const void* key, size_t plain) {
        order.index.emplace(key, order.keys.size());
        order.keys.push_back(key);
        order.plain_length.push_back(plain);
    };
    for (const auto& node : nodes) {
        if (const auto* p = node.as<ParagraphNode>())
            add(&p->content, p->content.plain_text().size());
        else if (const auto* h = node.as<HeadingNode>())
            add(&h->content, h->content.plain_text().size());
        else if (const auto* c = node.as<CodeBlockNode>())
            add(c, (c->code_state ? *c->code_state : c->code).size());
        else if (const auto* f = node.as<FragmentNode>())
            collect_flows(f->children, order);
        else if (const auto* q = node.as<BlockQuoteNode>())
            collect_flows(q->children, order);
        else if (const auto* a = node.as<AlertNode>())
            collect_flows(a->children, order);
        else if (const auto* l = node.as<ListNode>())
            collect_flows(l->items, order);
        else if (const auto* i = node.as<ListItemNode>())
            collect_flows(i->children, order);
        else if (const auto* t = node.as<TableNode>())
            for (const auto& row : t->rows)
                for (const auto& cell : row)
                    add(&cell.content, cell.content.plain_text().size());
    }
}

// Hands the view's own ends (set by a multiple press or select all) to the window selection,
// so that other selectable text sees them, a drag extends them and copying finds them.
// With `whole`, the view's own ends stand for every flow of the document, painted or not.
void hand_to_window(ViewSelection& selection, TextViewState::WindowLink& link, const gui::Entity<SelectableTextState>& element,
    uint64_t click_count, std::optional<std::pair<ViewSelection::Position, ViewSelection::Position>> whole,
    gui::Window& window, gui::App& app)
{
    auto window_state = WindowSelectionState::lookup(window, app);
    auto ends = selection.ordered_ends();
    if (!window_state || !ends)
        return;
    auto first = selection.caret_of(ends->first), last = selection.caret_of(ends->second);
    if (!first || !last)
        return;
    gui::Point<gui::Pixels> start = mid_caret(*first), end = mid_caret(*last);
    if (whole) {
        selection.anchor = whole->first;
        selection.head = whole->second;
        ends = whole;
    }
    link.remember(start, ends->first);
    link.remember(end, ends->second);
    window_state->update(app, [&](WindowSelectionState& ws, WindowSelectionState::Cx& cx) {
        auto range = ws.granular_range_between(element.id(), start, first->size.height.value, end,
            last->size.height.value, click_count, cx);
        if (!range)
            return;
        ws.anchor = range->start;
        ws.head = range->end;
        ws.touched_text = true;
        ws.selecting = false;
        if (click_count >= 2)
            ws.set_granular_origin(std::move(*range), cx); // a drag goes on by words or paragraphs
        else
            ws.sync_elements(cx);
    });
}

// The selection's ends name flows of the old document: they move to the same leaves of the
// new one (by their keys, through the position map), or the selection goes when one is lost.
// The ends the view handed to the window go along, or are forgotten.
void carry_selection(ViewSelection& selection, std::vector<std::pair<gui::Point<gui::Pixels>, ViewSelection::Position>>& handed,
    const RichDocument& old_document, const RichDocument& new_document, const PositionMap& map)
{
    if (!selection.anchor && !selection.head && handed.empty())
        return;
    std::vector<LeafFlow> before = leaf_flows(old_document.blocks());
    std::vector<LeafFlow> after = leaf_flows(new_document.blocks());
    auto carry = [&](std::optional<ViewSelection::Position>& end) {
        if (!end)
            return true;
        auto old_leaf = std::find_if(before.begin(), before.end(), [&](const LeafFlow& l) { return l.flow == end->key; });
        if (old_leaf == before.end())
            return false;
        auto start = map.map(old_leaf->key.block_start);
        if (!start)
            return false;
        LeafKey moved { *start, old_leaf->key.cell };
        auto it = std::lower_bound(after.begin(), after.end(), moved, [](const LeafFlow& l, const LeafKey& k) { return l.key < k; });
        if (it == after.end() || it->key != moved)
            return false;
        end->key = it->flow;
        return true;
    };
    if (!carry(selection.anchor) || !carry(selection.head))
        selection.clear();
    std::erase_if(handed, [&](auto& entry) {
        std::optional<ViewSelection::Position> end = entry.second;
        if (!carry(end))
            return true;
        entry.second = *end;
        return false;
    });
}

} // namespace

TextViewState::TextViewState(gui::Context<TextViewState>& cx, TextViewOptions options)
    : m_options(std::move(options))
    , m_content(m_options.format, m_options.import_options)
    , m_style(m_options.style)
    , m_focus(cx.app().focus_handle())
    , m_selectable(cx.app().new_entity<SelectableTextState>([](gui::Context<SelectableTextState>&) { return SelectableTextState {}; }))
    , m_window_link(std::make_shared<WindowLink>())
{
    // The window selection asks the view for the text it covers when copying, and tells it
    // what it now covers.
    auto self = cx.weak_entity();
    m_selectable.update(cx.app(), [self, selection = m_selection, link = m_window_link](
                                      SelectableTextState& s, gui::Context<SelectableTextState>&) {
        // Words and paragraphs of the view's flows for the window's multiple presses.
        s.unit_finder = std::make_shared<const text_selection::UnitFinder>(
            [selection, link](gui::Point<gui::Pixels> p, uint64_t click_count, const gui::App&) {
                return unit_ends(*selection, click_count == 0 ? selection->whole() : selection->unit_at(p, click_count),
                    *link);
            });
        // A drag that starts in a table cell stays in the view (the view keeps it in the cell).
        s.confines = std::make_shared<const text_selection::Confines>([selection](gui::Point<gui::Pixels> p, const gui::App&) {
            auto at = selection->position_at(p);
            return at && selection->confines(at->key);
        });
        s.text_provider = std::make_shared<const text_selection::TextProvider>(
            [self](gui::App& app) -> std::optional<std::string> {
                auto view = self.upgrade();
                if (!view)
                    return std::nullopt;
                return view->read(app).selected_text();
            });
    });
    m_selectable_events = cx.template subscribe<SelectableTextEvent>(m_selectable,
        [](TextViewState& v, const gui::Entity<SelectableTextState>&, const SelectableTextEvent& event,
            gui::Context<TextViewState>& cx) {
            if (const auto* changed = std::get_if<text_selection::SelectionChanged>(&event))
                v.take_window_selection(changed->selection);
            else if (std::holds_alternative<text_selection::Detached>(event))
                v.take_window_selection(std::nullopt);
            else if (const auto* scroll = std::get_if<text_selection::EdgeScroll>(&event))
                return v.edge_scroll(*scroll, cx);
            else if (!std::holds_alternative<text_selection::Repaint>(event))
                return;
            cx.notify();
        });
    m_content.fade().set(m_options.fade);
    m_content.set_on_document_change([selection = m_selection, link = m_window_link](const RichDocument& old_document,
                                         const RichDocument& new_document, const PositionMap& map) {
        carry_selection(*selection, link->handed, old_document, new_document, map);
    });
    // Results of the background task wake the UI thread, which applies them.
    auto weak = cx.weak_entity();
    auto poster = cx.app().poster();
    m_content.set_wake([weak, poster] {
        poster.post([weak](gui::App& app) {
            if (auto self = weak.upgrade())
                self->update(app, [](TextViewState& v, gui::Context<TextViewState>& cx) { v.poll(cx); });
        });
    });
}

void TextViewState::set_text(std::string_view text, gui::Context<TextViewState>& cx)
{
    // Streamed text keeps the selection (it follows the blocks); a new text drops it, unless
    // the user holds a selection in the view: that one follows the text it covers.
    if (!m_content.set_text(text, cx.now()) && !(m_selection->held && !m_selection->empty())) {
        m_selection->clear();
        m_window_link->handed.clear();
    }
    cx.notify();
}

void TextViewState::append_text(std::string_view text, gui::Context<TextViewState>& cx)
{
    // Through the view's text, so that the source stays whole and the new text fades in.
    m_content.set_text(m_content.source() + std::string(text), cx.now());
    cx.notify();
}

void TextViewState::set_look(std::shared_ptr<const TextViewStyle> style, std::shared_ptr<const CodeHighlighter> highlighter,
    gui::Context<TextViewState>& cx)
{
    m_options.style = style;
    m_options.highlighter = std::move(highlighter);
    m_style = std::move(style);
    m_theme.reset();
    // Blocks are measured again in the new look.
    std::fill(m_measured->begin(), m_measured->end(), false);
    cx.notify();
}

void TextViewState::edge_scroll(const text_selection::EdgeScroll& scroll, gui::Context<TextViewState>& cx)
{
    bool scrolls = m_options.list_mode && !m_options.fit_content;
    m_edge_speed = scroll.active && scrolls ? scroll.speed : 0;
    if (m_edge_speed == 0) {
        m_edge_scroll.reset();
        return;
    }
    if (m_edge_scroll)
        return;
    // Every 16 ms while the pointer stays in the edge zone; the window moves the selection's
    // head to the pointer once the list has moved.
    m_edge_scroll = cx.spawn([](gui::WeakEntity<TextViewState> self, gui::AsyncApp& app) -> gui::Task<void> {
        for (;;) {
            co_await gui::timer(ui_base::auto_scroll::tick_interval);
            auto alive = app.update(self, [](TextViewState& v, gui::Context<TextViewState>& cx) {
                auto offset = v.m_list.offset();
                offset.y = offset.y - px(v.m_edge_speed);
                v.m_list.set_offset(offset);
                cx.notify();
            });
            if (!alive)
                co_return;
        }
    });
}

void TextViewState::poll(gui::Context<TextViewState>& cx)
{
    if (m_content.poll(cx.now()))
        cx.notify();
}

void TextViewState::set_line_limit(std::optional<uint64_t> lines)
{
    if (m_options.list_mode && !m_options.fit_content)
        lines.reset();
    m_line_limit = lines;
    if (!lines)
        m_line_extents.reset();
    else if (!m_line_extents)
        m_line_extents = std::make_shared<std::vector<LineExtent>>();
}

void TextViewState::reveal_block(size_t index) { m_reveal = index; }

std::shared_ptr<const RevealRequest> TextViewState::reveal_offset(size_t offset, gui::Context<TextViewState>& cx)
{
    m_reveal_offset = OffsetReveal { cx.now(), 0 };
    m_content.set_reveal_offset(offset);
    m_reveal_request = std::make_shared<RevealRequest>();
    m_character_filed.reset();
    m_character_tries = 0;
    m_character_reveal->reset();
    cx.notify();
    return m_reveal_request;
}

void TextViewState::set_range_highlights(std::map<LeafKey, std::vector<HighlightRange>> ranges,
    gui::Context<TextViewState>& cx)
{
    m_content.set_range_highlights(ranges.empty() ? nullptr
                                                  : std::make_shared<const std::map<LeafKey, std::vector<HighlightRange>>>(
                                                        std::move(ranges)));
    cx.notify();
}

bool TextViewState::wait_for_parse(std::chrono::milliseconds timeout, gui::Context<TextViewState>& cx)
{
    bool changed = m_content.wait_and_poll(timeout, cx.now());
    if (changed)
        cx.notify();
    return changed;
}

NodeRenderContext TextViewState::render_context(gui::Window& window) const
{
    NodeRenderContext c;
    // The definitions are copied once per document, not every frame.
    if (m_definitions_for != &document().state()) {
        m_definitions = std::make_shared<const std::map<std::string, Definition>>(document().state().definitions);
        m_definitions_for = &document().state();
    }
    c.definitions = m_definitions;
    c.style = m_style;
    c.options = m_options.import_options;
    c.highlighter = m_options.highlighter;
    c.code_actions = m_options.code_actions;
    c.link_hook = m_options.link_hook;
    c.link_preview = m_options.link_preview;
    c.link_previews = m_link_previews;
    c.line_extents = m_line_extents;
    c.image_loader = m_options.image_loader;
    c.image_source = m_options.image_source;
    c.images = m_images;
    c.task_toggle = m_options.task_toggle;
    c.table_actions = m_options.table_actions;
    c.selection = m_selection;
    c.base_text_size = window.text_style().font_size_in_pixels(window.rem_size()).value;
    c.fade = m_fade_snapshot;
    c.range_highlights = m_content.range_highlights();
    c.now = m_frame_now;
    return c;
}

ExportSelection TextViewState::selection_ranges() const
{
    auto sel = m_selection;
    ExportSelection es;
    es.content = [sel](const InlineContent& c) { return sel->plain_range_of(&c); };
    es.code = [sel](const CodeBlockNode& n) { return sel->range_of(&n); };
    return es;
}

std::string TextViewState::export_selection(ExportMode mode) const
{
    if (m_selection->empty())
        return {};
    ExportSelection es = selection_ranges();
    std::string out;
    for (const auto& block : document().blocks())
        out += export_block(block, mode, es);
    return trim(out);
}

void TextViewState::take_window_selection(const std::optional<text_selection::ElementSelection>& selection)
{
    ViewSelection& view = *m_selection;
    if (!selection || !selection->positions || view.painted.empty()) {
        view.clear();
        m_window_link->handed.clear();
        return;
    }
    // A point the view handed to the window stands for the place it was made from.
    auto handed = [&](gui::Point<gui::Pixels> p) -> std::optional<ViewSelection::Position> {
        gui::Point<gui::Pixels> local = m_window_link->local(p);
        for (const auto& [point, position] : m_window_link->handed)
            if (std::abs((point.x - local.x).value) <= 0.5f && std::abs((point.y - local.y).value) <= 0.5f)
                return position;
        return std::nullopt;
    };
    auto at = [&](gui::Point<gui::Pixels> p) -> std::optional<ViewSelection::Position> {
        if (auto position = handed(p))
            return position;
        return view.position_at(p);
    };
    const auto& first = view.painted.front();
    const auto& last = view.painted.back();
    // The document's ends: of every flow when the reading order is known, else of what is painted.
    ViewSelection::Position start { first.key, 0 };
    ViewSelection::Position end { last.key, last.layout ? last.layout->length : 0 };
    if (view.order && !view.order->keys.empty()) {
        start = { view.order->keys.front(), 0 };
        end = { view.order->keys.back(), std::numeric_limits<size_t>::max() };
    }
    // A point above or below every painted flow belongs to an end the list scrolled away:
    // that end stays where it was.
    auto kept = [&](gui::Point<gui::Pixels> p, const std::optional<ViewSelection::Position>& current) {
        bool outside = p.y < first.bounds.top() || p.y >= last.bounds.bottom();
        if (outside && current && !view.is_painted(current->key))
            return current;
        return at(p);
    };
    const auto before = std::pair { view.anchor, view.head };
    auto [a, h] = *selection->positions;
    bool mine_is_anchor = selection->anchor_end.element == m_selectable.id();
    gui::Point<gui::Pixels> mine = mine_is_anchor ? a : h;
    switch (selection->part) {
    case text_selection::SelectionPart::Within: {
        auto anchor = kept(a, view.anchor), head = kept(h, view.head);
        // A selection dragged from a table cell keeps its head in that cell.
        if (anchor && view.confines(anchor->key) && !handed(h))
            head = view.position_at(h, anchor->key);
        view.anchor = anchor;
        view.head = head;
        break;
    }
    case text_selection::SelectionPart::ToEnd:
        view.anchor = kept(mine, view.anchor);
        view.head = end;
        if (view.anchor && view.confines(view.anchor->key))
            view.head = ViewSelection::Position { view.anchor->key, std::numeric_limits<size_t>::max() };
        break;
    case text_selection::SelectionPart::FromStart:
        view.anchor = start;
        view.head = kept(mine, view.head);
        break;
    case text_selection::SelectionPart::Whole:
        view.anchor = start;
        view.head = end;
        break;
    }
    view.dragging = selection->selecting;
    // Made in the view by the pointer, it is held there; a selection of the whole view (select
    // all, one passing over it) is not, and the window giving back what the view handed it
    // changes nothing.
    if (view.empty())
        view.held = false;
    else if (before != std::pair { view.anchor, view.head }) {
        auto ends = view.ordered_ends();
        auto all = view.whole();
        view.held = selection->part != text_selection::SelectionPart::Whole && !(ends && all && *ends == *all);
    }
}

std::string TextViewState::selected_text() const
{
    if (m_selection->empty())
        return {};
    // Everything selected copies as Markdown exactly as it was written.
    const auto& order = m_selection->order;
    bool markdown = m_options.format == ContentFormat::Markdown && m_options.copy_format != CopyFormat::Plain;
    if (markdown && order && !order->keys.empty()) {
        auto first = [&](const ViewSelection::Position& p) { return p.key == order->keys.front() && p.offset == 0; };
        auto last = [&](const ViewSelection::Position& p) { return p.key == order->keys.back() && p.offset >= order->plain_length.back(); };
        const auto& a = *m_selection->anchor;
        const auto& h = *m_selection->head;
        if ((first(a) && last(h)) || (first(h) && last(a)))
            return document().source();
    }
    return text::export_selection(document().blocks(), document().source(), m_options.copy_format,
        m_options.format == ContentFormat::Markdown, selection_ranges());
}
std::string TextViewState::selected_markdown() const { return export_selection(ExportMode::SelectedMarkdown); }

AnyElement TextViewState::render_list(const NodeRenderContext& context, gui::Window&, gui::Context<TextViewState>& cx)
{
    const RichNodes& blocks = document().blocks();
    size_t count = blocks.size();
    if (m_sizes->size() != count || m_listed_generation != m_content.shown_generation()) {
        size_t old_count = m_sizes->size();
        // Streamed text keeps the heights of the leading blocks it left as they were (the
        // last old block is always measured again: the new text may continue it); any other
        // new content is measured again block by block as it comes into view.
        size_t kept = 0;
        if (m_content.last_update_appended() && 0 < old_count && old_count < count && m_listed_spans.size() == old_count)
            while (kept + 1 < old_count && blocks[kept].span() == m_listed_spans[kept])
                ++kept;
        auto sizes = std::make_shared<std::vector<gui::Size<gui::Pixels>>>(count, gui::Size<gui::Pixels> { px(0), px(24) });
        auto measured = std::make_shared<std::vector<bool>>(count, false);
        for (size_t i = 0; i < kept; ++i) {
            (*sizes)[i] = (*m_sizes)[i];
            (*measured)[i] = (*m_measured)[i];
        }
        m_sizes = std::move(sizes);
        m_measured = std::move(measured);
        m_listed_generation = m_content.shown_generation();
        m_listed_spans.clear();
        for (const auto& b : blocks)
            m_listed_spans.push_back(b.span());
    }
    auto doc = std::make_shared<RichDocument>(document());
    auto sizes = m_sizes;
    auto measured = m_measured;
    auto measured_width = m_measured_width;
    auto rendered = m_blocks_rendered;
    auto measures = m_blocks_measured;
    auto handle = m_list;
    auto weak = cx.weak_entity();
    auto list = ui_base::virtual_list::v_virtual_list("blocks",
        std::make_shared<const std::vector<gui::Size<gui::Pixels>>>(*sizes),
        [doc, context, sizes, measured, measured_width, rendered, measures, handle, weak](
            size_t start, size_t end, gui::Window& window, gui::App& app) {
            std::vector<AnyElement> out;
            float width = handle.state().bounds.size.width.value;
            if (width != *measured_width) {
                std::fill(measured->begin(), measured->end(), false);
                *measured_width = width;
            }
            bool changed = false;
            const RichNodes& blocks = doc->blocks();
            for (size_t i = start; i < end && i < blocks.size(); ++i) {
                AnyElement e = render_document_block(blocks, i, context, window, app);
                ++*rendered;
                if (!(*measured)[i] && width > 0) {
                    ++*measures;
                    auto size = e.layout_as_root(
                        { gui::AvailableSpace::definite(px(width)), gui::AvailableSpace::min_content() }, window, app);
                    (*measured)[i] = true;
                    if ((*sizes)[i].height != size.height) {
                        (*sizes)[i] = { px(width), size.height };
                        changed = true;
                    }
                }
                out.push_back(std::move(e));
            }
            if (changed)
                window.on_next_frame([weak](gui::Window&, gui::App& app) {
                    if (auto self = weak.upgrade())
                        self->update(app, [](TextViewState&, gui::Context<TextViewState>& cx) { cx.notify(); });
                });
            return out;
        });
    std::move(list).track_scroll(m_list); // in place: assigning it back would be a self-move
    list.size_full();
    if (m_reveal) {
        if (*m_reveal < count)
            m_list.scroll_to_item(*m_reveal);
        m_reveal.reset();
    }
    return AnyElement(gui::div().size_full().child(AnyElement(std::move(list))));
}

void TextViewState::render_again(gui::Window& window, gui::Context<TextViewState>& cx)
{
    window.on_next_frame([weak = cx.weak_entity()](gui::Window&, gui::App& app) {
        if (auto self = weak.upgrade())
            self->update(app, [](TextViewState&, gui::Context<TextViewState>& c) { c.notify(); });
    });
}

AnyElement TextViewState::render(gui::Window& window, gui::Context<TextViewState>& cx)
{
    // A new text style or rem size measures every list block again.
    std::pair<gui::TextStyle, float> snapshot { window.text_style(), window.rem_size().value };
    if (m_text_style && *m_text_style != snapshot)
        std::fill(m_measured->begin(), m_measured->end(), false);
    m_text_style = snapshot;

    // Fading text refreshes every 33 ms, and only while some fade remains.
    gui::Instant now = cx.now();
    if (cx.app().reduced_motion()) {
        // Shown at once: nothing is left to fade.
        m_content.fade().set(FadeSetting {});
        m_content.fade().set(m_options.fade);
    }
    bool fading = m_content.fade().prune(now);
    m_frame_now = now;
    m_fade_snapshot = fading ? std::make_shared<const StreamFade>(m_content.fade()) : nullptr;
    if (fading && !m_refresh) {
        m_refresh = cx.spawn([](gui::WeakEntity<TextViewState> self, gui::AsyncApp& app) -> gui::Task<void> {
            co_await gui::timer(fade_refresh_interval);
            (void)app.update(self, [](TextViewState& v, gui::Context<TextViewState>& cx) {
                v.m_refresh.reset();
                cx.notify();
            });
        });
    }

    // Without a style of its own the view follows the theme.
    if (!m_options.style) {
        auto theme = theme::Theme::current_or_default(cx.app());
        ThemeKey key { theme.colors, theme.mode, theme.typography, theme.radius.md };
        if (!m_style || m_theme != key) {
            m_style = std::make_shared<const TextViewStyle>(TextViewStyle::from_theme(theme));
            m_theme = std::move(key);
        }
    }
    // Reveal requests: an offset request lives up to a second (or eight frames) so that a
    // document still being parsed can catch up; its block scrolls into view (a view as tall as
    // its content has none to scroll), then, from the next frame on, the flow that shows the
    // character places it and scrolls it wholly into view.
    auto drop_reveal = [&] {
        m_reveal_offset.reset();
        m_content.set_reveal_offset(std::nullopt);
        m_reveal_request.reset();
        m_character_filed.reset();
        m_character_reveal->reset();
    };
    if ((m_reveal_offset || m_reveal_request) && !m_content.reveal_offset())
        drop_reveal(); // its place went with a document update
    if (m_options.fit_content)
        m_reveal.reset();
    if (m_reveal_offset) {
        if (now - m_reveal_offset->filed > std::chrono::seconds(1) || m_reveal_offset->tries >= 8) {
            drop_reveal();
        } else {
            ++m_reveal_offset->tries;
            size_t offset = *m_content.reveal_offset();
            const RichNodes& blocks = document().blocks();
            std::optional<size_t> target;
            for (size_t i = 0; i < blocks.size(); ++i)
                if (auto span = blocks[i].span(); span && span->start <= offset)
                    target = i;
            if (target && document().source().size() >= offset) {
                if (!m_options.fit_content)
                    m_reveal = *target;
                m_reveal_offset.reset();
                m_character_block = *target;
                m_character_filed = now;
                m_character_tries = 0;
            }
            render_again(window, cx);
        }
    } else if (m_reveal_request && m_character_filed) {
        if (m_reveal_request->character || now - *m_character_filed > std::chrono::seconds(1) || m_character_tries >= 8) {
            // Shown (or never found): the request is done.
            drop_reveal();
        } else {
            ++m_character_tries;
            std::function<void(float)> scroll;
            if (m_options.list_mode && !m_options.fit_content) {
                // The list lands on the block once it knows the heights before it.
                m_reveal = m_character_block;
                scroll = [list = m_list](float dy) mutable {
                    auto offset = list.offset();
                    offset.y = offset.y + px(dy);
                    list.set_offset(offset);
                };
            } else if (m_outer_scroll)
                scroll = [handle = *m_outer_scroll](float dy) mutable {
                    auto offset = handle.offset();
                    offset.y = offset.y + px(dy);
                    handle.set_offset(offset);
                };
            *m_character_reveal = CharacterReveal { *m_content.reveal_offset(), m_reveal_request, std::move(scroll) };
            render_again(window, cx);
        }
    }
    // A new document: the reading order of its flows, for ends scrolled out of a list.
    if (m_ordered_blocks != &document().blocks()) {
        auto order = std::make_shared<ViewSelection::FlowOrder>();
        collect_flows(document().blocks(), *order);
        m_selection->order = std::move(order);
        m_selection->seen.clear();
        m_ordered_blocks = &document().blocks();
    }
    m_selection->begin_frame();
    NodeRenderContext context = render_context(window);
    const TextViewStyle& style = *m_style;
    gui::Div root = gui::div().flex_col().w_full().relative().text_color(style.text_color);
    if (!m_options.fit_content)
        root.h_full();

    if (const auto& error = m_content.error()) {
        root.child(AnyElement(gui::div().flex_col().gap_y(gui::rems(0.25f))
                                  .child(AnyElement(gui::text("Failed to parse content")))
                                  .child(AnyElement(gui::text(*error)))));
    } else if (m_options.list_mode && !m_options.fit_content) {
        root.child(render_list(context, window, cx));
    } else {
        gui::Div box = gui::div().flex_col().w_full();
        const RichNodes& blocks = document().blocks();
        for (size_t i = 0; i < blocks.size(); ++i) {
            box.child(render_document_block(blocks, i, context, window, cx.app()));
            ++*m_blocks_rendered;
        }
        root.child(AnyElement(std::move(box)));
    }

    // The pointer layer over the whole view. In a window with a window-wide selection the
    // window does presses and drags; the view adds its word and paragraph presses and takes
    // part in that selection once its blocks are painted. On its own it selects by itself.
    auto weak = cx.weak_entity();
    auto selection = m_selection;
    auto focus = m_focus;
    auto link = m_window_link;
    auto element = m_selectable;
    std::optional<gui::Point<gui::Pixels>> scrolled;
    if (m_options.list_mode && !m_options.fit_content)
        scrolled = m_list.offset();
    gui::Hsla handle_color = style.selection;
    struct LayerState {
        gui::Hitbox hitbox {};
        std::vector<std::pair<text_selection::HandleKind, gui::Hitbox>> handles;
    };
    auto layer = gui::canvas(
        [link](gui::Bounds<gui::Pixels> bounds, gui::Window& window, gui::App& app) {
            LayerState out;
            out.hitbox = gui::Hitbox { window.input().insert_hitbox(bounds, window.content_mask()), bounds,
                window.content_mask() };
            // Touch handles take presses where the last frame drew them.
            auto window_state = WindowSelectionState::lookup(window, app);
            if (window_state && window_state->read(app).handles_visible && link->carets)
                for (auto kind : { text_selection::HandleKind::Start, text_selection::HandleKind::End }) {
                    auto area = text_selection::handle_hit_area(
                        kind, kind == text_selection::HandleKind::Start ? link->carets->first : link->carets->second);
                    out.handles.emplace_back(kind,
                        gui::Hitbox { window.input().insert_hitbox(area, window.content_mask()), area, window.content_mask() });
                }
            return out;
        },
        [weak, selection, focus, link, element, scrolled, handle_color](
            gui::Bounds<gui::Pixels> bounds, LayerState& layer_state, gui::Window& window, gui::App& app) {
            gui::HitboxId hitbox = layer_state.hitbox.id;
            bool windowed = WindowSelectionState::lookup(window, app).has_value();
            window.input().on_mouse_event([weak, selection, focus, hitbox, windowed](
                                              const gui::PlatformInput& input, gui::DispatchContext& cx) {
                if (cx.phase() != gui::DispatchPhase::Bubble || !cx.window())
                    return;
                auto notify = [&] {
                    if (auto self = weak.upgrade())
                        self->update(*cx.app(), [](TextViewState&, gui::Context<TextViewState>& c) { c.notify(); });
                };
                if (const auto* down = std::get_if<gui::MouseDownEvent>(&input)) {
                    if (!cx.window()->input().is_hovered(hitbox)) {
                        // A press elsewhere in the window ends this view's selection.
                        if (!windowed && !selection->empty()) {
                            selection->clear();
                            notify();
                        }
                        return;
                    }
                    if (down->button != gui::MouseButton::Left)
                        return;
                    if (windowed) {
                        cx.window()->focus(focus);
                        return;
                    }
                    auto at = selection->position_at(down->position);
                    if (down->click_count >= 2) {
                        selection->select_unit_at(down->position, down->click_count >= 3 ? 3 : 2);
                        selection->dragging = false;
                        selection->held = true;
                        notify();
                        return;
                    }
                    if (down->modifiers.shift && selection->anchor && at) {
                        selection->head = selection->head_at(down->position);
                    } else {
                        selection->anchor = at;
                        selection->head = at;
                    }
                    selection->dragging = true;
                    selection->held = true;
                    cx.window()->focus(focus);
                    notify();
                } else if (windowed) {
                    return;
                } else if (const auto* move = std::get_if<gui::MouseMoveEvent>(&input)) {
                    if (!selection->dragging || !move->dragging())
                        return;
                    auto at = selection->head_at(move->position);
                    if (at && at != selection->head) {
                        selection->head = at;
                        notify();
                    }
                } else if (const auto* up = std::get_if<gui::MouseUpEvent>(&input)) {
                    if (up->button == gui::MouseButton::Left)
                        selection->dragging = false;
                }
            });
            if (!windowed)
                return;
            // The blocks are painted: register the view with the window selection.
            selection_adapter::Participant participant { element };
            auto& record = participant.record;
            record.bounds = bounds;
            record.visible_bounds = bounds.intersect(window.content_mask());
            record.hitbox = layer_state.hitbox;
            if (scrolled) {
                // The list scrolls its blocks: points stay where the content put them.
                record.content_offset = *scrolled;
                record.scrolls_itself = true;
            }
            link->origin = record.bounds.origin;
            link->content_offset = record.content_offset;
            std::vector<text_selection::TextRun> runs;
            for (const auto& flow : selection->painted) {
                record.text_rects.push_back(flow.bounds);
                runs.push_back({ .bounds = flow.bounds, .kind = text_selection::RunKind::Block });
            }
            element.update(app, [&](SelectableTextState& s, gui::Context<SelectableTextState>&) { s.runs = std::move(runs); });
            link->carets.reset();
            if (auto ends = selection->ordered_ends()) {
                auto first = selection->caret_of(ends->first), last = selection->caret_of(ends->second);
                if (first && last) {
                    auto widen = [](gui::Bounds<gui::Pixels> caret) {
                        caret.size.width = std::max(caret.size.width, px(2));
                        return caret;
                    };
                    link->carets = std::pair { widen(*first), widen(*last) };
                    record.shows_selection = true;
                    record.start_caret = link->carets->first;
                    record.end_caret = link->carets->second;
                }
            }
            if (auto self = weak.upgrade())
                participant.owner_ids.push_back(self->id());
            participant.handle_color = handle_color;
            participant.handle_hitboxes = layer_state.handles;
            selection_adapter::participate(window, app, std::move(participant));
        });
    layer.absolute().top(px(0)).left(px(0)).size_full();
    root.child(AnyElement(std::move(layer)));

    root.key_context("TextView");
    root.track_focus(m_focus);
    // Whoever shows the view, its flows find it as the current rich text view.
    gui::AnyEntity self_entity = cx.entity();
    gui::Div scoped = std::move(root)
                          .on_action<ui_base::input::Copy>([weak](const ui_base::input::Copy&, gui::Window& window, gui::App& app) {
                              auto self = weak.upgrade();
                              if (!self)
                                  return;
                              // The window's selection may run on into other text: copy all of it.
                              if (WindowSelectionState::lookup(window, app)) {
                                  selection_adapter::copy_selection(window, app);
                                  return;
                              }
                              std::string text = self->read(app).selected_text();
                              if (!text.empty())
                                  app.platform().write_to_clipboard(gui::ClipboardItem { std::move(text) });
                          })
                          .on_action<ui_base::input::SelectAll>(
                              [weak](const ui_base::input::SelectAll&, gui::Window& window, gui::App& app) {
                                  auto self = weak.upgrade();
                                  if (!self)
                                      return;
                                  self->update(app, [&](TextViewState& v, gui::Context<TextViewState>& cx) {
                                      v.m_selection->select_all();
                                      std::optional<std::pair<ViewSelection::Position, ViewSelection::Position>> all;
                                      if (const auto& order = v.m_selection->order; order && !order->keys.empty())
                                          all = std::pair { ViewSelection::Position { order->keys.front(), 0 },
                                              ViewSelection::Position { order->keys.back(), std::numeric_limits<size_t>::max() } };
                                      hand_to_window(*v.m_selection, *v.m_window_link, v.m_selectable, 1, all, window,
                                          cx.app());
                                      cx.notify();
                                  });
                              });
    return AnyElement(ViewScope(std::move(self_entity), AnyElement(std::move(scoped))));
}

} // namespace ui_base::text
