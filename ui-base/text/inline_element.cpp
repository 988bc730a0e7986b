/*
 * Lays out and paints one flow of inline text with its images, owner objects and links, and works
 * out what a selection running over several flows covers in each. The constructors turn content
 * into flow items; request_layout, prepaint and paint then run in that order, sharing the layout
 * through m_current and keeping a cache in the window's element state. Two kinds of offset are in
 * use: a flow offset gives an image or object one place, a plain offset counts the bytes of plain
 * text, and m_item_starts leads from one to the other. Painting adds each flow to the selection's
 * `painted` list, which hit tests and range queries read; begin_frame has to take its ranges from
 * that list before clearing it.
 */
#include "ui-base/text/inline_element.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/utf8.hpp"
#include "gui/app.hpp"
#include "gui/context.hpp"
#include "gui/elements/svg.hpp"
#include "gui/platform.hpp"
#include "gui/scene.hpp"
#include "gui/window.hpp"
#include "ui-base/text/scopes.hpp"
#include "ui-base/text/text_view_state.hpp"
#include "text/rope.hpp"
#include "text/segmentation.hpp"

namespace ui_base::text {

using gui::Pixels;
using gui::px;

// What outlasts a single element, held by the window under the flow's id and key. The measure
// callback shares ownership of it, so the input and cache it reads live as long as the callback
// does.
struct InlineFlowElement::FrameState {
    // The input the cached layouts were made from. A new input has to be compared with it before
    // replacing it, or stale layouts would stay in the cache.
    std::optional<FlowInput> prepared;
    InlineFlowCache cache;
    // One focus per link, in flow order: Tab reaches each link and Enter opens it.
    std::vector<gui::FocusHandle> link_focus;
};

namespace {

// Decides whether cached layouts may be used again. An object on either side makes the answer no,
// even between equal inputs, since objects are rendered and measured anew in every request_layout;
// a flow with objects therefore starts from an empty cache each time.
bool same_input(const FlowInput& a, const FlowInput& b)
{
    return a.items == b.items && a.image_sizes == b.image_sizes && a.style == b.style && a.rem_size == b.rem_size
        && a.scale_factor == b.scale_factor && a.objects.empty() && b.objects.empty();
}

gui::Bounds<Pixels> moved(gui::Bounds<Pixels> b, gui::Point<Pixels> by) { return { b.origin + by, b.size }; }

// Shared by the mouse and the key handler, so that both ways of opening a link decide alike. The
// hook is dereferenced in the OwnerHook case without a check: link_action must give that answer
// only when told there is a hook.
void open_link(const LinkTarget& target, const std::shared_ptr<const LinkHook>& hook, gui::DispatchContext& cx)
{
    switch (link_action(target.url, hook ? HasLinkHook::Yes : HasLinkHook::No)) {
    case LinkAction::OwnerHook:
        (*hook)(target, *cx.window(), *cx.app());
        break;
    case LinkAction::PlatformOpener:
        cx.app()->platform().open_url(target.url);
        break;
    case LinkAction::Nothing:
        break;
    }
}

// A length in another unit than pixels is a fraction of `whole`: 0.5 of 20 gives 10.
float length_px(const Length& l, float whole) { return l.unit == Length::Unit::Pixels ? l.value : l.value * whole; }

} // namespace

// A missing side is filled in from the line height. At a line height of 20, a width of 50 alone
// gives 50 by 20, a height of 30 alone gives 30 by 30, and neither gives 15 by 15, with 1 px as
// the least side.
gui::Size<Pixels> placeholder_size(std::optional<Length> width, std::optional<Length> height, float line_height)
{
    // Without a picture a fraction is one of the line height.
    auto w = width ? std::optional(length_px(*width, line_height)) : std::nullopt;
    auto h = height ? std::optional(length_px(*height, line_height)) : std::nullopt;
    if (w && h)
        return { px(*w), px(*h) };
    if (w)
        return { px(*w), px(line_height) };
    if (h)
        return { px(*h), px(*h) };
    float side = std::max(0.75f * line_height, 1.0f);
    return { px(side), px(side) };
}

namespace {

} // namespace

// Finds the painted flow nearest to the point and an offset in it. A point above the flow gives
// offset 0 and one at or below its bottom gives its end, whatever the x, so a drag that leaves it
// vertically takes the text up to that end. Null when nothing suitable is painted, when `within`
// is not painted, or when the nearest flow has no layout.
std::optional<ViewSelection::Position> ViewSelection::position_at(gui::Point<Pixels> p, const void* within) const
{
    const Painted* best = nullptr;
    float best_dy = std::numeric_limits<float>::infinity(), best_dx = best_dy;
    for (const auto& e : painted) {
        if (within && e.key != within)
            continue;
        float dy = p.y < e.bounds.top() ? (e.bounds.top() - p.y).value
            : p.y >= e.bounds.bottom()  ? (p.y - e.bounds.bottom()).value
                                        : 0.0f;
        float dx = p.x < e.bounds.left() ? (e.bounds.left() - p.x).value
            : p.x >= e.bounds.right()    ? (p.x - e.bounds.right()).value
                                         : 0.0f;
        // Vertical distance outranks horizontal: a flow 2 px below and 300 px aside wins over one
        // 5 px straight below. At equal distances the strict comparison keeps the flow painted
        // first, so on the shared edge of two stacked flows of equal extent the answer is the end
        // of the upper one, if that was painted first.
        if (dy < best_dy || (dy == best_dy && dx < best_dx))
            best = &e, best_dy = dy, best_dx = dx;
    }
    if (!best || !best->layout)
        return std::nullopt;
    if (p.y < best->bounds.top())
        return Position { best->key, 0 };
    if (p.y >= best->bounds.bottom())
        return Position { best->key, best->layout->length };
    return Position { best->key, best->layout->offset_for_point({ p.x - best->bounds.left(), p.y - best->bounds.top() }) };
}

// Asks the earlier record too, so a flow that has gone out of the painted list can still confine
// its selection.
bool ViewSelection::confines(const void* key) const
{
    const Painted* flow = painted_or_seen(key);
    return flow && flow->own_scope;
}

// A drag begun in a flow with a scope of its own cannot leave it: the point is matched against
// that flow alone, and there is no head while the flow is not painted.
std::optional<ViewSelection::Position> ViewSelection::head_at(gui::Point<Pixels> p) const
{
    if (anchor && confines(anchor->key))
        return position_at(p, anchor->key);
    return position_at(p);
}

// The layout's caret is relative to the flow, so the flow's painted origin is added. Null for a
// flow that is not in the painted list.
std::optional<gui::Bounds<Pixels>> ViewSelection::caret_of(const Position& at) const
{
    for (const auto& e : painted)
        if (e.key == at.key && e.layout) {
            auto caret = e.layout->caret_for_offset(at.offset);
            return gui::Bounds<Pixels> { { e.bounds.left() + caret.left(), e.bounds.top() + caret.top() }, caret.size };
        }
    return std::nullopt;
}

// The rank by which flows are compared. A known document order comes first, since it also ranks
// flows that are not painted; the place in the painted list stands in for a key it does not hold.
std::optional<size_t> ViewSelection::order_of(const void* key) const
{
    if (order) {
        auto it = order->index.find(key);
        if (it != order->index.end())
            return it->second;
    }
    for (size_t i = 0; i < painted.size(); ++i)
        if (painted[i].key == key)
            return i;
    return std::nullopt;
}

bool ViewSelection::is_painted(const void* key) const
{
    return std::any_of(painted.begin(), painted.end(), [&](const Painted& p) { return p.key == key; });
}

// The current record wins over an earlier one, whose bounds and layout may be out of date. Do not
// keep the pointer: begin_frame clears `painted`, and a flow painted later may move its entries.
const ViewSelection::Painted* ViewSelection::painted_or_seen(const void* key) const
{
    for (const auto& p : painted)
        if (p.key == key)
            return &p;
    auto it = seen.find(key);
    return it == seen.end() ? nullptr : &it->second;
}

std::optional<std::pair<ViewSelection::Position, ViewSelection::Position>> ViewSelection::ordered_ends() const
{
    if (empty())
        return std::nullopt;
    auto a = order_of(anchor->key), h = order_of(head->key);
    if (!a || !h)
        return std::nullopt;
    // Pairs compare by flow first and offset second, so a backward drag is turned round: an anchor
    // in flow 2 at offset 5 and a head in flow 1 at offset 9 give the head first.
    if (std::pair { *h, head->offset } < std::pair { *a, anchor->offset })
        return std::pair { *head, *anchor };
    return std::pair { *anchor, *head };
}

// The part of one flow the selection covers, in flow offsets. From flow 1 at offset 4 to flow 3 at
// offset 2, flow 1 gives 4 to its length, flow 2 the whole, and flow 3 gives 0 to 2. Null for a
// flow outside the ends, for an empty part, and when one of the three keys has no rank.
std::optional<std::pair<size_t, size_t>> ViewSelection::range_of(const void* key) const
{
    if (empty())
        return std::nullopt;
    auto order = [&](const void* k) { return order_of(k); };
    auto a = order(anchor->key), h = order(head->key), me = order(key);
    if (!a || !h || !me)
        return std::nullopt;
    std::pair<size_t, size_t> first { *a, anchor->offset }, last { *h, head->offset };
    if (last < first)
        std::swap(first, last);
    if (*me < first.first || *me > last.first)
        return std::nullopt;
    // A flow never painted counts whole; an end past a flow's length stands at its end.
    const Painted* mine = painted_or_seen(key);
    // With no layout to go by, the largest size_t stands for the length, so the range can end
    // there; whoever indexes text with it has to cut it first, as plain_range_of does with the
    // order's plain lengths.
    size_t length = mine && mine->layout ? mine->layout->length : std::numeric_limits<size_t>::max();
    size_t from = *me == first.first ? std::min(first.second, length) : 0;
    size_t to = *me == last.first ? std::min(last.second, length) : length;
    if (from >= to)
        return std::nullopt;
    return std::pair { from, to };
}

// Turns the range from flow offsets into offsets in the plain text. A flow without a record has no
// item starts to translate by, so its range is only cut to its plain length; with neither a record
// nor an order entry the range is returned as it is.
std::optional<std::pair<size_t, size_t>> ViewSelection::plain_range_of(const void* key) const
{
    auto range = range_of(key);
    if (!range)
        return std::nullopt;
    if (order && !painted_or_seen(key)) {
        // Never painted: its plain text is all there is to go by.
        if (auto it = order->index.find(key); it != order->index.end()) {
            size_t n = order->plain_length[it->second];
            return std::pair { std::min(range->first, n), std::min(range->second, n) };
        }
    }
    if (const Painted* found = painted_or_seen(key)) {
        const Painted& e = *found;
        auto plain = [&](size_t flow) {
            size_t out = flow;
            // Searching from the back finds the last item that starts at or before the offset. For
            // five bytes of text, an image and more text the starts are (0, 0), (5, 5) and (6, 5):
            // flow offset 8 lies 2 into the last item and becomes plain offset 7.
            for (auto it = e.item_starts.rbegin(); it != e.item_starts.rend(); ++it)
                if (it->first <= flow) {
                    out = it->second + (flow - it->first);
                    break;
                }
            return out;
        };
        return std::pair { plain(range->first), plain(range->second) };
    }
    return range;
}

// Has to run before the first flow of a frame is painted. Paint fills `painted` flow by flow, so a
// range worked out during paint would depend on which flows came earlier; the ranges are therefore
// taken here, from the complete list of the frame before.
void ViewSelection::begin_frame()
{
    frame_ranges.clear();
    frame_points.reset();
    // An end of the selection is marked by the middle of its caret's height. Both ends must have
    // been painted; otherwise frame_points stays empty.
    auto point_of = [&](const Position& at) -> std::optional<gui::Point<Pixels>> {
        if (auto caret = caret_of(at))
            return gui::Point<Pixels> { caret->left(), caret->top() + caret->size.height * 0.5f };
        return std::nullopt;
    };
    if (!empty())
        if (auto a = point_of(*anchor), h = point_of(*head); a && h)
            frame_points = std::pair { *a, *h };
    if (!empty())
        for (const auto& e : painted)
            if (auto r = range_of(e.key))
                frame_ranges[e.key] = *r;
    // Cleared last: caret_of and range_of above still read the old entries.
    painted.clear();
}

// Reads what begin_frame stored instead of calling range_of, as `painted` is still filling when
// paint asks. Null for a flow that was not painted in the frame before or has nothing selected.
std::optional<std::pair<size_t, size_t>> ViewSelection::painted_range_of(const void* key) const
{
    auto it = frame_ranges.find(key);
    if (it == frame_ranges.end())
        return std::nullopt;
    return it->second;
}

// The stretch a multiple click selects: the word segment for a count of 2, the whole flow for
// other counts or when the flow's text is not known.
std::optional<std::pair<ViewSelection::Position, ViewSelection::Position>> ViewSelection::unit_at(
    gui::Point<Pixels> p, uint64_t click_count) const
{
    auto at = position_at(p);
    if (!at)
        return std::nullopt;
    const Painted* flow = nullptr;
    for (const auto& e : painted)
        if (e.key == at->key)
            flow = &e;
    if (!flow || !flow->layout)
        return std::nullopt;
    size_t from = 0, to = flow->layout->length;
    if (click_count == 2 && flow->text) {
        // This text has one byte for each image or object, so the segment bounds are flow offsets
        // already and need no translation. The walk stops at the first segment that ends after the
        // offset; in "ab cd" offset 2 gives the space, 2 to 3. The test against the text's size
        // lets the last segment match at the very end, so offset 5 gives "cd", 3 to 5.
        const std::string& text = *flow->text;
        ::text::visit_word_segments(::text::Rope(text), ::text::Direction::Forward, [&](::text::ByteRange r) {
            if (r.end.value <= at->offset && r.end.value < text.size())
                return true;
            from = r.start.value, to = r.end.value;
            return false;
        });
    }
    return std::pair { Position { at->key, from }, Position { at->key, to } };
}

// Where no unit is found the selection stays as it was.
void ViewSelection::select_unit_at(gui::Point<Pixels> p, uint64_t click_count)
{
    if (auto unit = unit_at(p, click_count)) {
        anchor = unit->first;
        head = unit->second;
    }
}

// Runs from the first to the last flow in paint order, and so covers what is painted at the time,
// not flows that have no entry.
std::optional<std::pair<ViewSelection::Position, ViewSelection::Position>> ViewSelection::whole() const
{
    if (painted.empty())
        return std::nullopt;
    return std::pair { Position { painted.front().key, 0 },
        Position { painted.back().key, painted.back().layout ? painted.back().layout->length : 0 } };
}

// `held` is reset even when nothing is painted; the two ends are left alone in that case.
void ViewSelection::select_all()
{
    held = false;
    if (auto all = whole()) {
        anchor = all->first;
        head = all->second;
    }
}

// Walks the content once and builds the flow items, counting flow and plain offsets side by side.
// The content's address becomes the flow's key for the selection and the element state, and the
// pointer is read again in prepaint, so the content has to stay where it is while the element is
// in use.
InlineFlowElement::InlineFlowElement(gui::ElementId id, const InlineContent& content, NodeRenderContext context)
    : m_id(std::move(id))
    , m_key(&content)
    , m_content(&content)
    , m_context(std::move(context))
{
    if (content.span)
        m_leaf = LeafKey { content.span->start, 0 };
    const TextViewStyle& style = *m_context.style;
    size_t flow = 0, plain = 0;
    for (const auto& item : content.items) {
        // Recorded before any branch can skip the item, so there is exactly one entry for each
        // content item, empty ones included. flow_offset_of pairs the two lists by index and
        // depends on this.
        m_item_starts.push_back({ flow, plain });
        if (item.object) {
            const InlineImage& image = *item.object;
            std::shared_ptr<const gui::RasterImage> pixels;
            // The owner's image source is asked first and its answer is final, even when it has no
            // picture; the loader is used only when there is no source and image_show leaves the
            // URL to it.
            if (m_context.image_source)
                pixels = (*m_context.image_source)(image.url);
            else if (m_context.image_loader && m_context.images
                && image_show(image.url, HasImageLoader::Yes) == ImageShow::OwnerLoader)
                pixels = m_context.images->get(*m_context.image_loader, image.url);
            if (pixels) {
                FlowItem fi;
                fi.kind = FlowItem::Kind::Image;
                // The index addresses image_sizes and m_images alike, so both must grow together,
                // here and for a placeholder.
                fi.index = m_input.image_sizes.size();
                float w = static_cast<float>(pixels->size().width.value);
                float h = static_cast<float>(pixels->size().height.value);
                // A pixel width decides first and the height follows the picture's proportions: a
                // 400 by 200 picture with a width of 100 becomes 100 by 50. A height given as well
                // is used as it is, a fraction being one of the picture's own height. Without a
                // side in pixels the picture keeps its own size. The tests against 0 keep an empty
                // picture from dividing by zero.
                if (image.width && image.width->unit == Length::Unit::Pixels) {
                    float nw = length_px(*image.width, w);
                    h = image.height ? length_px(*image.height, h) : (w > 0 ? h * nw / w : h);
                    w = nw;
                } else if (image.height && image.height->unit == Length::Unit::Pixels) {
                    float nh = length_px(*image.height, h);
                    w = h > 0 ? w * nh / h : w;
                    h = nh;
                }
                m_input.image_sizes.push_back(gui::Size<Pixels> { px(w), px(h) });
                m_images.push_back(pixels);
                m_input.items.push_back(std::move(fi));
                flow += 1;
            } else if (image.width || image.height || !image.alt || image.alt->empty()) {
                // No picture (yet): a placeholder holds the picture's place, sized once the
                // line height is known, so that the text does not move when it arrives.
                FlowItem fi;
                fi.kind = FlowItem::Kind::Image;
                fi.index = m_input.image_sizes.size();
                // The size is left open until request_layout knows the line height, and the null
                // picture below is what makes paint draw a placeholder.
                m_input.image_sizes.push_back(std::nullopt);
                m_images.push_back(nullptr);
                m_placeholders.push_back({ fi.index, image.width, image.height, image.alt.value_or("") });
                m_input.items.push_back(std::move(fi));
                flow += 1;
            } else {
                // No pixels: the image is its alt text, muted.
                FlowItem fi;
                fi.text = *image.alt;
                InlineStyleRun run;
                run.start = 0, run.end = fi.text.size();
                run.highlight.color = style.muted_text_color;
                run.highlight.font_style = gui::FontStyle::Italic;
                fi.runs.push_back(run);
                // The alt text takes as many flow places as it has bytes, while `plain` stays put:
                // it is shown without being counted as plain text.
                flow += fi.text.size();
                m_input.items.push_back(std::move(fi));
            }
            continue;
        }
        if (item.custom) {
            // An object of the owner's on the line: one place in the flow, its text in the plain text.
            FlowItem fi;
            fi.kind = FlowItem::Kind::Object;
            // An index into m_object_sources; measure_objects makes one measure and one element
            // for each source in the same order, so it serves for those lists too.
            fi.index = m_object_sources.size();
            m_object_sources.push_back({ *item.custom, item.text });
            m_input.items.push_back(std::move(fi));
            flow += 1;
            plain += item.text.size();
            continue;
        }
        // An empty text has an entry in m_item_starts but no flow item, so from here on the
        // indices of m_input.items and m_item_starts can differ.
        if (item.text.empty())
            continue;
        FlowItem fi;
        fi.text = item.text;
        for (const auto& run : item.runs) {
            // A run is cut to the text and its end is kept from falling before its start: in a
            // text of 10 bytes, 8 to 15 becomes 8 to 10 and 12 to 5 becomes the empty 10 to 10.
            size_t a = std::min(run.start, item.text.size()), b = std::clamp(run.end, a, item.text.size());
            fi.runs.push_back(resolve_span_style(run.style, style, a, b));
            if (run.style.link) {
                FlowLink link { a, b, *run.style.link };
                // A reference link takes its URL from the definitions, and its title too unless it
                // has one of its own. With no matching definition the URL stays empty, and
                // link_action decides what opening it does.
                if (link.target.url.empty() && link.target.reference && m_context.definitions)
                    if (auto it = m_context.definitions->find(*link.target.reference); it != m_context.definitions->end()) {
                        link.target.url = it->second.url;
                        if (!link.target.title)
                            link.target.title = it->second.title;
                    }
                fi.links.push_back(std::move(link));
            }
        }
        flow += fi.text.size();
        plain += item.text.size();
        m_input.items.push_back(std::move(fi));
    }
    m_plain = content.plain_text();
}

// A flow of ready-made text and runs. With no content behind it serve_reveal does nothing, and the
// single start (0, 0) makes flow and plain offsets the same. The key is the caller's and has to
// tell this flow from others, since the selection finds flows by it.
InlineFlowElement::InlineFlowElement(gui::ElementId id, const void* key, std::string text,
    std::vector<InlineStyleRun> runs, NodeRenderContext context)
    : m_id(std::move(id))
    , m_key(key)
    , m_context(std::move(context))
{
    FlowItem fi;
    fi.text = std::move(text);
    fi.runs = std::move(runs);
    m_plain = fi.text;
    m_item_starts.push_back({ 0, 0 });
    m_input.items.push_back(std::move(fi));
}

// Sets the key by which paint finds range highlights and fading text; it replaces the one taken
// from a content's span, and null turns both off.
InlineFlowElement&& InlineFlowElement::leaf(std::optional<LeafKey> key) &&
{
    m_leaf = key;
    return std::move(*this);
}

// Laid over the window's text style in request_layout, so it has to be set before that.
InlineFlowElement&& InlineFlowElement::text_style(gui::TextStyleRefinement style) &&
{
    m_text_style = std::move(style);
    return std::move(*this);
}

// Needs m_input.style in its final form, since the font gives the baseline and renderers are
// handed the style. The old elements are dropped first, which keeps measures, elements and sources
// in step by index.
void InlineFlowElement::measure_objects(gui::Window& window, gui::App& app)
{
    m_input.objects.clear();
    m_object_elements.clear();
    if (m_object_sources.empty())
        return;
    const TextViewStyle& style = *m_context.style;
    gui::Pixels rem = window.rem_size();
    float font_size = m_input.style.font_size_in_pixels(rem).value;
    gui::TextSystem& ts = window.text_system();
    const gui::FontMetrics& metrics = ts.metrics(ts.resolve_font(
        gui::FontDescriptor { m_input.style.font_family, m_input.style.font_weight, m_input.style.font_style }));
    float a = metrics.ascent / metrics.units_per_em * font_size;
    float d = metrics.descent / metrics.units_per_em * font_size;
    for (const auto& source : m_object_sources) {
        std::shared_ptr<const InlineObjectRenderer> renderer;
        // A renderer is looked up by the element name of the object's result; an object without a
        // result goes straight to the box with its label.
        if (m_context.options && source.object.result)
            renderer = registered_renderer<InlineObjectRenderer>(m_context.options->inline_objects,
                source.object.result->element_name);
        gui::AnyElement element = renderer
            ? renderer->render(source.object, m_input.style, window, app)
            // Nothing registered: the object's text in a small box of the code colours.
            : gui::AnyElement(gui::div().flex_none().padding_x(px(4)).rounded(px(style.corner_radius))
                                  .bg(gui::Fill(style.code_background)).whitespace_nowrap()
                                  .child(gui::AnyElement(gui::text(source.label))));
        auto size = element.layout_as_root({ gui::AvailableSpace::min_content(), gui::AvailableSpace::min_content() },
            window, app);
        // The ascent centres a text line in the object's height. With an ascent of 12, a descent
        // of 4 and a height of 30 it is (30 - 16) / 2 + 12 = 19. An object only 10 high would get
        // 12, which the clamp brings down to its own height, 10.
        ObjectMeasure m;
        m.width = size.width.value;
        m.height = size.height.value;
        m.font_size = font_size;
        // The baseline of the object's own line box: text inside it sits on the line's baseline.
        m.ascent = std::clamp((std::max(m.height, a + d) - a - d) * 0.5f + a, 0.0f, m.height);
        m_input.objects.push_back(m);
        m_object_elements.push_back(std::move(element));
    }
}

// The order matters: the style first, then the placeholders and objects that are sized by it, and
// only then the comparison with the earlier input, which has to see those sizes.
gui::LayoutId InlineFlowElement::request_layout(gui::Window& window, gui::App& app)
{
    if (!m_flow_text) {
        auto text = std::make_shared<std::string>();
        // Images and objects stand as one byte each, so that byte offsets in this text equal flow
        // offsets; word selection and serve_reveal index it that way.
        for (const auto& item : m_input.items)
            *text += item.kind == FlowItem::Kind::Text ? item.text : std::string("\x1a");
        m_flow_text = std::move(text);
    }
    m_input.style = window.text_style().refined(m_text_style);
    m_input.rem_size = window.rem_size().value;
    if (!m_placeholders.empty()) {
        float line = m_input.style.line_height_in_pixels(window.rem_size()).value;
        for (const auto& p : m_placeholders)
            m_input.image_sizes[p.index] = placeholder_size(p.width, p.height, line);
    }
    m_input.scale_factor = window.scale_factor();
    measure_objects(window, app);
    // Keyed by the content too: blocks without a source span (HTML) can share an id.
    window.with_element_state<std::shared_ptr<FrameState>>(
        window.global_id() + "@" + std::to_string(reinterpret_cast<std::uintptr_t>(m_key)),
        [] { return std::make_shared<FrameState>(); },
        [&](std::shared_ptr<FrameState>& state) { m_state = state; });
    // Compared while `prepared` still holds the earlier input. Without the clearing, a wrap width
    // met before would bring back a layout of the old text or style.
    if (!m_state->prepared || !same_input(*m_state->prepared, m_input))
        m_state->cache.clear();
    m_state->prepared = m_input;
    // A shared slot rather than a plain member: the measure callback writes the layout into it,
    // possibly several times for different widths, and prepaint and paint read what was written
    // last.
    m_current = std::make_shared<std::shared_ptr<const InlineFlowLayout>>();
    gui::TextSystem* ts = &window.text_system();
    auto selection = m_context.selection;
    gui::WhiteSpace white_space = m_input.style.white_space;
    return window.request_measured_layout(gui::Style {},
        [state = m_state, current = m_current, ts, selection, white_space](
            gui::Size<std::optional<Pixels>> known, gui::Size<gui::AvailableSpace> available) {
            auto wrap = flow_wrap_width(known, available, white_space);
            size_t before = state->cache.size();
            auto hit = state->cache.find(wrap);
            // Counts only the layouts that had to be made; one found in the cache adds nothing.
            if (!hit && selection)
                ++selection->flows_laid_out;
            (void)before;
            *current = hit ? hit : measure_inline_flow(state->prepared ? &*state->prepared : nullptr, state->cache, wrap, *ts);
            const auto& size = (*current)->size;
            // The width is rounded up, 100.3 to 101, so that the box asked for is not narrower
            // than the widest line. The height is passed on as it is.
            return gui::Size<Pixels> { px(std::ceil(size.width.value)), size.height };
        });
}

void InlineFlowElement::prepaint(gui::Bounds<Pixels> bounds, gui::Window& window, gui::App& app)
{
    auto wrap = flow_wrap_width({ bounds.size.width, std::nullopt },
        { gui::AvailableSpace::definite(bounds.size.width), gui::AvailableSpace::min_content() }, m_input.style.white_space);
    const auto& current = *m_current;
    // The last measurement may have been for another width. A layout wrapped at 300 whose lines
    // reach 180 still serves a box of 200, but one wrapped at 150 does not, since its lines broke
    // too early, nor does one 250 wide, which would stick out. Half a pixel is allowed for
    // rounding.
    bool fits = current && (!current->wrap_width || !wrap || *current->wrap_width >= *wrap - 0.5f)
        && current->size.width.value <= bounds.size.width.value + 0.5f;
    if (!current || !fits)
        *m_current = measure_inline_flow(&*m_state->prepared, m_state->cache, wrap, window.text_system());
    m_hitbox = window.input().insert_hitbox(bounds, window.content_mask());
    serve_reveal(bounds, **m_current, window, app);
    // Line tops are relative to the flow; adding the top of the bounds puts the lines of different
    // flows on one scale.
    if (m_context.line_extents)
        for (const auto& line : (*m_current)->lines)
            m_context.line_extents->push_back({ bounds.top().value + line.top, bounds.top().value + line.top + line.height,
                line.height });
    // A fragment names its flow item, and the item's index names the element. The objects are
    // placed from the final layout, so this has to follow the remeasuring above.
    for (const auto& f : (*m_current)->fragments)
        if (f.kind == FlowFragment::Kind::Object && f.item < m_input.items.size()
            && m_input.items[f.item].index < m_object_elements.size())
            m_object_elements[m_input.items[f.item].index].prepaint_at(bounds.origin + f.bounds.origin, window, app);
}

// Paints from back to front: chips, range highlights, the selection, then for each fragment its
// backgrounds, glyphs and lines. The mouse and key handlers of links are registered here as well,
// so a flow outside the visible region has none.
void InlineFlowElement::paint(gui::Bounds<Pixels> bounds, gui::Window& window, gui::App& app)
{
    const auto& layout = *m_current;
    if (!layout)
        return;
    const TextViewStyle& style = *m_context.style;
    gui::Point<Pixels> origin = bounds.origin;
    const gui::Bounds<Pixels> shown = visible_region(window, app);
    bool visible = shown.intersects(bounds);
    // Chips first, the selection over them, then the text.
    for (const auto& f : layout->fragments) {
        if (!visible || !f.chip)
            continue;
        const Chip& chip = *f.chip;
        // Border widths of a chip are in rem and are scaled here, while its corner radius is in
        // pixels already.
        float rem = m_input.rem_size;
        window.paint_quad({ .bounds = moved(chip.bounds, origin),
            .background = chip.background ? gui::Fill(*chip.background) : gui::Fill(gui::Hsla {}),
            .border_color = chip.box.border_color.value_or(gui::Hsla {}),
            .border_widths = { px(chip.box.border_top.value_or(0) * rem), px(chip.box.border_right.value_or(0) * rem),
                px(chip.box.border_bottom.value_or(0) * rem), px(chip.box.border_left.value_or(0) * rem) },
            .corner_radii = gui::Corners<Pixels>::all(px(chip.box.corner_radius)) });
    }
    if (visible && m_leaf && m_context.range_highlights)
        if (auto it = m_context.range_highlights->find(*m_leaf); it != m_context.range_highlights->end()) {
            // The way from plain to flow offsets, with the last item that starts at or before the
            // offset. For starts (0, 0), (5, 5) and (6, 5), the middle one an image, plain offset
            // 5 becomes flow offset 6, the place after the image.
            auto flow_of = [&](size_t plain) {
                size_t out = plain;
                for (const auto& [f, p] : m_item_starts)
                    if (p <= plain)
                        out = f + (plain - p);
                return out;
            };
            // One run over the whole plain text for the highlights to split; the parts that carry
            // none are skipped below.
            std::vector<LeafRun> whole { LeafRun { 0, m_plain.size(), {}, std::nullopt } };
            for (const auto& run : apply_range_highlights(whole, m_plain, it->second))
                if (run.highlight)
                    for (const auto& r : layout->range_rects(flow_of(run.start), flow_of(run.end)))
                        window.paint_quad({ .bounds = moved(r, origin), .background = gui::Fill(*run.highlight) });
        }
    if (m_context.selection) {
        ++m_context.selection->flows_painted;
        // Recorded even when the flow is out of view, so that hit tests and ranges know it as
        // well. The layout is shared, so the record stays readable after the element is gone.
        m_context.selection->painted.push_back({ m_key, bounds, layout, m_item_starts, m_flow_text, m_context.own_scope });
        if (m_context.selection->order)
            m_context.selection->seen[m_key] = m_context.selection->painted.back();
        // Only what of the selection the innermost scrolling container shows is painted.
        if (auto range = m_context.selection->painted_range_of(m_key); range && visible)
            for (const auto& r : layout->range_rects(range->first, range->second))
                if (auto part = moved(r, origin).intersect(shown); part.size.width.value > 0 && part.size.height.value > 0)
                    window.paint_quad({ .bounds = part, .background = gui::Fill(style.selection) });
    }
    // Has to stay below the recording for the selection; moved above it, a flow scrolled out of
    // view would be lost to the selection.
    if (!visible)
        return;
    gui::Scene& scene = window.scene();
    gui::TextSystem& ts = window.text_system();
    gui::Hsla base_color = m_input.style.color;
    // Streamed text still fading in: its ranges (in the leaf's plain text) and their cover.
    const std::vector<FadeRange>* fading = nullptr;
    if (m_context.fade && m_leaf)
        for (const auto& record : m_context.fade->records())
            if (record.key == *m_leaf && !record.ranges.empty())
                fading = &record.ranges;
    auto plain_of = [&](size_t flow) {
        size_t out = flow;
        for (auto it = m_item_starts.rbegin(); it != m_item_starts.rend(); ++it)
            if (it->first <= flow) {
                out = it->second + (flow - it->first);
                break;
            }
        return out;
    };
    // Takes the strongest cover of the ranges that hold the offset and lowers the opacity by it:
    // an alpha of 0.8 under a cover of 0.25 becomes 0.6. The ranges are in plain offsets, hence
    // the translation first.
    auto faded = [&](gui::Hsla c, size_t flow) {
        if (!fading)
            return c;
        size_t at = plain_of(flow);
        float cover = 0;
        for (const auto& r : *fading)
            if (at >= r.start && at < r.end)
                cover = std::max(cover, m_context.fade->cover(r, m_context.now));
        c.a *= 1 - std::clamp(cover, 0.0f, 1.0f);
        return c;
    };
    for (const auto& f : layout->fragments) {
        if (f.kind == FlowFragment::Kind::Object) {
            if (f.item < m_input.items.size() && m_input.items[f.item].index < m_object_elements.size())
                m_object_elements[m_input.items[f.item].index].paint(window, app);
            continue;
        }
        if (f.kind == FlowFragment::Kind::Image) {
            if (f.item < m_input.items.size() && m_input.items[f.item].index < m_images.size()) {
                const auto& image = m_images[m_input.items[f.item].index];
                const gui::Bounds<Pixels> at = moved(f.bounds, origin);
                if (image)
                    scene.insert(gui::RasterSprite {
                        .bounds = at, .image = image, .frame = gui::painted_frame(*image, at, window, app) });
                else
                    paint_placeholder(at, m_input.items[f.item].index, window);
            }
            continue;
        }
        if (f.kind != FlowFragment::Kind::Text || !f.shaped)
            continue;
        Pixels x0 = origin.x + f.slot.left() + px(f.left_edge);
        // Rounded once for the fragment, so that glyphs, underline and strikethrough are all
        // placed from the same whole pixel.
        Pixels baseline = (origin.y + px(f.baseline)).round();
        const gui::ShapedLine& shaped = *f.shaped;
        auto span_x = [&](const InlineStyleRun& r) {
            return std::pair { shaped.x_for_index(::text::bytes(r.start)), shaped.x_for_index(::text::bytes(r.end)) };
        };
        for (const auto& r : f.runs)
            if (r.highlight.background_color && !r.highlight.background_color->is_transparent()) {
                auto [a, b] = span_x(r);
                window.paint_quad({ .bounds = { { x0 + a, origin.y + f.bounds.top() }, { b - a, f.bounds.size.height } },
                    .background = gui::Fill(*r.highlight.background_color) });
            }
        // The index counts from the fragment's start, as its runs do; flow_start makes it a flow
        // offset for the fade. Where runs overlap, the last one with a colour wins.
        auto color_at = [&](size_t index) {
            gui::Hsla c = base_color;
            for (const auto& r : f.runs)
                if (index >= r.start && index < r.end && r.highlight.color)
                    c = *r.highlight.color;
            return faded(c, f.flow_start + index);
        };
        for (const auto& run : shaped.runs) {
            // A glyph run has a single colour, so a shaped run is split wherever the colour
            // changes. In "abcd" with "cd" coloured, the first glyph of "cd" flushes "ab" and
            // opens a new run at its own x.
            gui::GlyphRun current;
            size_t run_start = 0;
            auto flush = [&](size_t end) {
                if (current.glyphs.empty())
                    return;
                // A glyph's index can lie below the run's start, as in right-to-left text; the
                // clamp then gives an empty text where the subtraction would wrap round.
                end = std::clamp(end, run_start, f.text.size());
                current.text = f.text.substr(run_start, end - run_start);
                scene.insert(std::move(current));
                current = gui::GlyphRun {};
            };
            for (size_t gi = 0; gi < run.glyphs.size(); ++gi) {
                const auto& g = run.glyphs[gi];
                gui::Hsla c = color_at(g.index.value);
                if (current.glyphs.empty() || !(c == current.color)) {
                    flush(g.index.value);
                    current.origin = { x0 + g.position.x, baseline };
                    current.font = run.font_id;
                    current.font_size = shaped.font_size;
                    current.color = c;
                    run_start = g.index.value;
                }
                // Positions come relative to the line and are stored relative to the run's own
                // origin, so the first glyph of a run is at x 0.
                current.glyphs.push_back({ g.id, { g.position.x - (current.origin.x - x0), g.position.y } });
                // The width reaches to the start of the next glyph, or to the end of the line
                // after the last one, and so takes in the advance of the glyph just added.
                Pixels next_x = gi + 1 < run.glyphs.size() ? run.glyphs[gi + 1].position.x : shaped.width;
                current.width = x0 + next_x - current.origin.x;
            }
            flush(run.glyphs.empty() ? 0 : f.text.size());
        }
        // The first run's font places the lines for the whole fragment, even when others were
        // shaped with another font, so that underlines do not jump. `unit` turns font units into
        // pixels.
        const gui::FontMetrics* metrics = shaped.runs.empty() ? nullptr : &ts.metrics(shaped.runs.front().font_id);
        float unit = metrics ? f.font_size / metrics->units_per_em : 0;
        for (const auto& r : f.runs) {
            auto [a, b] = span_x(r);
            gui::Hsla c = r.highlight.color.value_or(base_color);
            if (r.highlight.underline) {
                // At 1000 units to the em and a size of 16, a position of 100 gives 1.6 px below
                // the baseline; less than 1 px is raised to 1, so that the line keeps off the
                // baseline.
                Pixels below = metrics ? px(std::max(1.0f, metrics->underline_position * unit)) : px(2);
                scene.insert(gui::Underline { .origin = { x0 + a, baseline + below },
                    .width = b - a,
                    .thickness = r.highlight.underline->thickness,
                    .color = r.highlight.underline->color.value_or(c),
                    .shape = r.highlight.underline->shape });
            }
            if (r.highlight.strikethrough) {
                Pixels up = metrics && metrics->x_height > 0 ? px(metrics->x_height * unit / 2) : shaped.ascent * 0.3f;
                scene.insert(gui::Strikethrough { .origin = { x0 + a, baseline - up },
                    .width = b - a,
                    .thickness = r.highlight.strikethrough->thickness,
                    .color = r.highlight.strikethrough->color.value_or(c) });
            }
        }
    }

    bool has_links = false;
    for (const auto& item : m_input.items)
        has_links = has_links || !item.links.empty();
    if (has_links)
        paint_link_focus(*layout, origin, style.link_color, window, app);
    if (has_links && m_context.link_preview && visible)
        register_link_previews(*layout, origin, window);
    if (has_links) {
        window.input().set_cursor_style(gui::CursorStyle::PointingHand, m_hitbox);
        // The handler holds its own references to the layout, selection and hook, since it runs
        // after paint has returned. The event is stopped only when a link was hit, so other
        // releases go on to further handlers.
        window.input().on_mouse_event([layout, origin, hitbox = m_hitbox, selection = m_context.selection,
                                          hook = m_context.link_hook](const gui::PlatformInput& input, gui::DispatchContext& cx) {
            const auto* up = std::get_if<gui::MouseUpEvent>(&input);
            // The left and the middle button open a link; the right one is the context menu's.
            bool opens = up && (up->button == gui::MouseButton::Left || up->button == gui::MouseButton::Middle);
            if (!opens || cx.phase() != gui::DispatchPhase::Bubble || !cx.window()
                || !cx.window()->input().is_hovered(hitbox))
                return;
            // A release that ends a selection opens nothing.
            if (selection && !selection->empty())
                return;
            const FlowLink* link = layout->link_at({ up->position.x - origin.x, up->position.y - origin.y });
            if (!link)
                return;
            open_link(link->target, hook, cx);
            cx.stop_propagation();
        });
    }
    if (window.keeps_element_records()) {
        gui::ElementRecord record;
        record.id = m_id.text();
        record.kind = "text";
        record.bounds = bounds;
        // Images and objects add nothing to the recorded text, so offsets in it are not flow
        // offsets.
        for (const auto& item : m_input.items)
            record.text += item.kind == FlowItem::Kind::Text ? item.text : std::string();
        record.text_style = m_input.style;
        window.record_element(std::move(record));
    }
}

// `index` is the place in image_sizes, not in m_placeholders, which lists only the images without
// a picture and so has to be searched.
void InlineFlowElement::paint_placeholder(gui::Bounds<Pixels> at, size_t index, gui::Window& window)
{
    const TextViewStyle& style = *m_context.style;
    // The corner radius is held to a quarter of the height, so a very low box does not turn into a
    // pill.
    window.paint_quad({ .bounds = at, .background = gui::Fill(style.code_background),
        .border_color = style.border_color, .border_widths = gui::Edges<Pixels>::all(px(1)),
        .corner_radii = gui::Corners<Pixels>::all(px(std::min(style.corner_radius, at.size.height.value * 0.25f))) });
    auto placeholder = std::find_if(m_placeholders.begin(), m_placeholders.end(), [&](const Placeholder& p) { return p.index == index; });
    if (placeholder == m_placeholders.end() || placeholder->alt.empty())
        return;
    // What the picture shows, in muted italics from its top left corner, cut at its edges.
    gui::TextSystem& ts = window.text_system();
    gui::FontDescriptor font { m_input.style.font_family, m_input.style.font_weight, gui::FontStyle::Italic };
    gui::TextRun run { ::text::bytes(placeholder->alt.size()), font };
    auto shaped = ts.shape_line(placeholder->alt, m_input.style.font_size_in_pixels(window.rem_size()), std::span(&run, 1));
    const float pad = 4;
    gui::Point<Pixels> origin { at.left() + px(pad), (at.top() + px(pad) + shaped->ascent).round() };
    // The alt text is a single unwrapped line that can be longer than the box, so both the scene
    // and the window are clipped to it. The two are undone in reverse order below; a return in
    // between would leave later painting clipped.
    window.scene().push_clip(at);
    window.push_content_mask(at);
    for (const auto& r : shaped->runs) {
        gui::GlyphRun glyphs;
        glyphs.origin = origin;
        glyphs.font = r.font_id;
        glyphs.font_size = shaped->font_size;
        glyphs.color = style.muted_text_color;
        for (const auto& g : r.glyphs)
            glyphs.glyphs.push_back({ g.id, g.position });
        glyphs.width = shaped->width;
        glyphs.text = placeholder->alt;
        window.scene().insert(std::move(glyphs));
    }
    window.pop_content_mask();
    window.scene().pop_clip();
}

namespace {

// The flow offset of a source offset: where the rendered text of the piece of source holding
// it stands, else that of the next piece shown (markup before text), else the flow's end.
std::optional<size_t> flow_offset_of(const InlineContent& content, const std::vector<std::pair<size_t, size_t>>& item_starts,
    size_t source, size_t length)
{
    // The span is half open, so an offset on the border of two adjoining contents belongs to the
    // second alone.
    if (!content.span || source < content.span->start || source >= content.span->end)
        return std::nullopt;
    std::optional<size_t> next;
    for (size_t k = 0; k < content.items.size() && k < item_starts.size(); ++k)
        for (const auto& seg : content.items[k].source_map.segments()) {
            // In an exact segment the distance into the source carries over: source 10 to 15 shown
            // at 0 to 5 puts source 12 at 2 after the item's start. Elsewhere the bytes do not
            // correspond one to one, and the start of the rendered piece is used.
            if (source >= seg.source_start && source < seg.source_end)
                return item_starts[k].first + seg.rendered_start + (seg.exact ? source - seg.source_start : 0);
            if (seg.source_start > source && !next)
                next = item_starts[k].first + seg.rendered_start;
        }
    return std::min(next.value_or(length), length);
}

} // namespace

// Answers a pending request to bring a source offset into view. The flow whose content holds the
// offset fills in the character's box, scrolls if needed and empties the slot, so flows that
// follow find nothing to do. It is called from prepaint because it needs the final bounds and
// layout.
void InlineFlowElement::serve_reveal(gui::Bounds<Pixels> bounds, const InlineFlowLayout& layout, gui::Window& window,
    gui::App& app)
{
    if (!m_content)
        return;
    auto view = current_text_view(app);
    auto state = view ? view->downcast<TextViewState>() : std::nullopt;
    if (!state)
        return;
    auto slot = state->read(app).character_reveal();
    if (!slot || !*slot || !(*slot)->request)
        return;
    auto offset = flow_offset_of(*m_content, m_item_starts, (*slot)->offset, layout.length);
    if (!offset)
        return;
    // The character's box, at least a pixel wide (a caret past the end, a zero-width mark).
    size_t next = *offset;
    // Steps over the whole UTF-8 sequence, two bytes for "é", by at least one byte and not past
    // the text's end. At the end `next` equals the offset and the caret can take the place of a
    // rectangle.
    if (m_flow_text && next < m_flow_text->size())
        next = std::min(m_flow_text->size(),
            next + std::max<size_t>(1, base::utf8::sequence_length(static_cast<unsigned char>((*m_flow_text)[next]))));
    auto rects = layout.range_rects(*offset, next);
    gui::Bounds<Pixels> character = rects.empty() ? layout.caret_for_offset(*offset) : rects.front();
    character.size.width = std::max(character.size.width, px(1));
    character.origin = character.origin + bounds.origin;
    gui::Bounds<Pixels> shown = visible_region(window, app);
    RevealRequest& request = *(*slot)->request;
    request.character = character;
    request.fully_visible = character.top().value >= shown.top().value - 0.5f
        && character.bottom().value <= shown.bottom().value + 0.5f;
    // The distance is positive when the content has to move down: a character at 90 with the view
    // starting at 100 gives 10, and one ending at 630 with the view ending at 600 gives -30.
    // fully_visible keeps the state from before the scroll.
    if (!request.fully_visible && (*slot)->scroll) {
        float dy = character.top() < shown.top() ? (shown.top() - character.top()).value
                                                 : -(character.bottom() - shown.bottom()).value;
        (*slot)->scroll(dy);
        window.refresh();
    }
    slot->reset();
}

namespace {

// The rectangles of a link's pieces, one per line it is on.
std::vector<gui::Bounds<Pixels>> link_rects(const InlineFlowLayout& layout, size_t item, const FlowLink& link,
    gui::Point<Pixels> origin, float pad)
{
    std::vector<gui::Bounds<Pixels>> out;
    for (const auto& f : layout.fragments) {
        if (f.kind != FlowFragment::Kind::Text || !f.shaped || f.item != item || link.end <= f.start || link.start >= f.end)
            continue;
        // The link's range is cut to the fragment and counted from its start: a link from 10 to 30
        // over fragments 0 to 20 and 20 to 40 gives 10 to 20 in the first and 0 to 10 in the
        // second.
        size_t a = std::max(link.start, f.start) - f.start;
        size_t b = std::min(link.end, f.end) - f.start;
        Pixels x0 = origin.x + f.slot.left() + px(f.left_edge);
        Pixels left = x0 + f.shaped->x_for_index(::text::bytes(a)) - px(pad);
        Pixels right = x0 + f.shaped->x_for_index(::text::bytes(b)) + px(pad);
        out.push_back({ { left, origin.y + f.bounds.top() }, { right - left, f.bounds.size.height } });
    }
    return out;
}

// What a preview shows when the owner has none for a link.
struct NoPreview {
    gui::AnyElement render(gui::Window&, gui::Context<NoPreview>&) { return gui::AnyElement(gui::div()); }
};

} // namespace

void InlineFlowElement::register_link_previews(const InlineFlowLayout& layout, gui::Point<Pixels> origin, gui::Window& window)
{
    size_t k = 0;
    for (size_t i = 0; i < m_input.items.size(); ++i)
        for (const FlowLink& link : m_input.items[i].links) {
            // One trigger per link: moving to the next link shows that one's preview.
            std::string owner = window.global_id() + "#link-preview:" + std::to_string(k++);
            // The pieces of a link broken over lines get a hitbox each but share one owner name,
            // so they count as one trigger.
            for (const auto& rect : link_rects(layout, i, link, origin, 0)) {
                gui::HitboxId hitbox = window.input().insert_hitbox(rect, window.content_mask());
                window.input().register_tooltip(hitbox, owner,
                    [provider = m_context.link_preview, cache = m_context.link_previews, target = link.target](
                        gui::Window& w, gui::App& app) -> gui::AnyView {
                        // The URL is stored before the provider is asked, and an answer without a
                        // preview is kept as well, so the provider is not asked again until
                        // another URL is shown.
                        if (!cache->url || *cache->url != target.url) {
                            cache->url = target.url;
                            cache->preview = (*provider)(target, w, app);
                        }
                        if (cache->preview)
                            return *cache->preview;
                        return gui::AnyView(app.new_entity<NoPreview>([](auto&) { return NoPreview {}; }));
                    });
            }
        }
}

// Gives each link a focus node of its own under the current dispatch node, in flow order, and
// rings the one in focus. Without a current node there is nothing to attach to and no link gets a
// node or a ring.
void InlineFlowElement::paint_link_focus(const InlineFlowLayout& layout, gui::Point<Pixels> origin, gui::Hsla ring,
    gui::Window& window, gui::App& app)
{
    auto& tree = window.input().dispatch_tree();
    if (!tree.current())
        return;
    size_t count = 0;
    for (const auto& item : m_input.items)
        count += item.links.size();
    auto& handles = m_state->link_focus;
    // The handles are kept in the frame state, as a new one each frame would lose the focus. They
    // belong to links by position: the list grows or shrinks at its end, and the others keep their
    // handle.
    while (handles.size() < count)
        handles.push_back(app.focus_handle());
    handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(count), handles.end());
    size_t k = 0;
    for (size_t i = 0; i < m_input.items.size(); ++i)
        for (const FlowLink& link : m_input.items[i].links) {
            const gui::FocusHandle& handle = handles[k++];
            // Has to be matched by the pop below, before the test for focus can skip the rest;
            // otherwise the next link would be nested in this one.
            tree.push_node();
            tree.set_focus(handle);
            tree.on_key_event([target = link.target, hook = m_context.link_hook](
                                  const gui::KeyEvent& event, gui::DispatchContext& cx) {
                const auto* down = std::get_if<gui::KeyDownEvent>(&event);
                // Enter with a modifier held is left to other handlers, as is the capture phase.
                if (!down || cx.phase() != gui::DispatchPhase::Bubble || down->keystroke.key != "enter"
                    || down->keystroke.modifiers != gui::Modifiers {})
                    return;
                open_link(target, hook, cx);
                cx.stop_propagation();
            });
            tree.pop_node();
            if (!window.input().is_focused(handle))
                continue;
            // The focused link gets a ring around each piece of it a line holds.
            for (const auto& rect : link_rects(layout, i, link, origin, 2)) {
                window.paint_quad({ .bounds = rect,
                    .background = gui::Fill(gui::Hsla {}),
                    .border_color = ring,
                    .border_widths = gui::Edges<Pixels>::all(px(1)),
                    .corner_radii = gui::Corners<Pixels>::all(px(2)) });
            }
        }
}

} // namespace ui_base::text
