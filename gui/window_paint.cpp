/*
 * Draws a window's frames and holds the state that elements read and change while they lay out,
 * prepaint and paint. draw_frame resets the per-frame stacks, takes the root and then the deferred
 * layers through their steps, and compares the new scene with the previous one to find the damage.
 * The finished scene and records then become the last frame's, which surface painting, bitmaps and
 * element lookups read until the next frame replaces them. init_painting has to run before any of
 * this, because it sets the window, text system and renderer. Pushes and pops must balance: a pop
 * without its push is fatal.
 */
#include "gui/window_paint.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <cairo.h>
#include <fmt/format.h>

#include "base/fatal.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"
#include "gui/window_input.hpp"

namespace gui {

namespace {

// How many separate boxes a frame's damage keeps before near ones merge.
constexpr std::size_t damage_boxes = 8;

// One element state with its type erased. The type is compared on every later use, and the name is
// there for the message when they differ.
struct StateSlot {
    std::type_index type { typeid(void) };
    std::string type_name;
    std::shared_ptr<void> value;
    // The frame that last used it: a state lives while every frame uses it.
    std::uint64_t frame { 0 };
};

// A layer to draw after the main tree, with the id path and text style that held where it was
// deferred, since those stacks have moved on by the time it runs. Content mask, opacity and
// element offset are not kept, so an ancestor's clip or fade does not carry over to it.
struct Deferred {
    AnyElement element;
    Point<Pixels> origin;
    int priority { 0 };
    std::vector<std::string> ids;
    std::string global_id;
    TextStyle text_style;
    size_t order { 0 };
    std::optional<size_t> dispatch_parent {};
    bool prepainted { false };
};

} // namespace

struct WindowPaint::Data {
    Window* window { nullptr };
    std::shared_ptr<TextSystem> text;
    std::unique_ptr<CairoRenderer> renderer;
    Pixels rem_size { 16 };
    bool keep_records { false };
    Damage damage {};
    // Viewport size and scale of the last drawn frame. Empty before the first one, which therefore
    // counts as a change and damages the whole window.
    std::optional<std::pair<Size<Pixels>, float>> painted_size;
    std::uint64_t window_id { 0 };

    LayoutEngine layout;
    Scene scene;
    Scene last_scene;
    std::vector<ElementRecord> records;
    std::vector<ElementRecord> last_records;

    std::vector<std::string> ids;
    std::vector<size_t> global_lengths; // length of `global` before each push
    std::string global;
    // This stack and those for text styles, masks and opacities keep one base entry, so back() is
    // valid at any time and the pops refuse to remove it. The masks get theirs in init_painting,
    // because the viewport needs the window.
    std::vector<Point<Pixels>> offsets { Point<Pixels> {} };
    std::vector<TextStyle> text_styles { TextStyle {} };
    std::vector<Bounds<Pixels>> masks;
    std::vector<float> opacities { 1 };
    std::vector<Deferred> deferred;
    std::optional<int> deferred_priority;

    // Kept in place from frame to frame (one lookup a use); what a frame left unused goes
    // when it ends.
    std::unordered_map<std::string, StateSlot> states;
    // Number of the frame being built. It rises at the very end of draw_frame, so states used
    // while views render between two draws already count for the coming frame.
    std::uint64_t frame { 1 };
    std::unordered_map<std::type_index, std::shared_ptr<void>> window_states;
    // The named groups around the element being painted, outermost first.
    std::vector<std::pair<std::string, bool>> groups;
    // Borrowed from the caller; while set, it collects the id of each element state used, in the
    // form reuse_element_states takes.
    std::vector<std::string>* state_log { nullptr };
    // This only rises, so equal readings before and after a stretch of work mean that nothing in
    // it was deferred or noted as unreusable.
    std::uint64_t unreusable_events { 0 };

    Bounds<Pixels> viewport() const { return { {}, window->viewport_size() }; }
};

WindowPaint::WindowPaint()
    : m_data(std::make_unique<Data>())
{
}

WindowPaint::~WindowPaint()
{
    // The text system is shared between windows and outlives this one, so it is told to drop the
    // window. It is null when init_painting never ran.
    if (m_data->text)
        m_data->text->forget_window(m_data->window_id);
}

void WindowPaint::init_painting(Window& window)
{
    Data& d = *m_data;
    d.window = &window;
    App& app = window.app();
    // The global may be absent, or may carry just a font choice. The first window to get here
    // creates the text system with that choice and stores it, and later windows find and share it.
    const TextSystemGlobal* global = app.try_get<TextSystemGlobal>();
    if (!global || !global->text_system) {
        FontSet fonts = global ? global->fonts : FontSet::System;
        app.set(TextSystemGlobal { std::make_shared<TextSystem>(fonts), fonts });
    }
    d.text = app.get<TextSystemGlobal>().text_system;
    d.renderer = std::make_unique<CairoRenderer>(*d.text);
    d.masks = { d.viewport() };
    d.keep_records = window.platform_window().keeps_element_records();
    d.window_id = window.id().value;
    // Both steps capture this object by raw pointer, so it must stay at its address for as long as
    // the window can run them.
    window.set_draw_step([this](AnyElement root, Window& w, App& a) { draw_frame(std::move(root), w, a); });
    window.set_paint_step([this](cairo_t* cr, Window& w) { paint_surface(cr, w); });
}

Pixels WindowPaint::rem_size() const { return m_data->rem_size; }
void WindowPaint::set_rem_size(Pixels size) { m_data->rem_size = size; }
TextSystem& WindowPaint::text_system() const { return *m_data->text; }

LayoutId WindowPaint::request_layout(const Style& style, std::span<const LayoutId> children)
{
    return m_data->layout.request_layout(style, m_data->rem_size, children);
}

LayoutId WindowPaint::request_measured_layout(const Style& style, MeasureFn measure)
{
    return m_data->layout.request_measured_layout(style, m_data->rem_size, std::move(measure));
}

void WindowPaint::compute_layout(LayoutId root, Size<AvailableSpace> available)
{
    m_data->layout.compute_layout(root, available);
}

Bounds<Pixels> WindowPaint::layout_bounds(LayoutId id) const
{
    Bounds<Pixels> b = m_data->layout.layout_bounds(id);
    Point<Pixels> o = m_data->offsets.back();
    // Whole pixels keep edges and text crisp; rounding both edges keeps neighbours touching.
    float x0 = std::round(b.left().value + o.x.value), y0 = std::round(b.top().value + o.y.value);
    // For example, a box from 10.4 to 20.8 becomes 10 to 21 and is 11 wide, while the next box,
    // starting at 20.8, starts at 21. Rounding the width of 10.4 by itself would give 10 and leave
    // a gap.
    float x1 = std::round(b.right().value + o.x.value), y1 = std::round(b.bottom().value + o.y.value);
    return { { px(x0), px(y0) }, { px(x1 - x0), px(y1 - y0) } };
}

Point<Pixels> WindowPaint::element_offset() const { return m_data->offsets.back(); }

// Entries hold the summed offset, not the delta, so the top alone places an element however deep
// it is nested.
void WindowPaint::push_element_offset(Point<Pixels> delta) { m_data->offsets.push_back(m_data->offsets.back() + delta); }

void WindowPaint::pop_element_offset()
{
    if (m_data->offsets.size() <= 1)
        base::fatal("pop_element_offset without a push");
    m_data->offsets.pop_back();
}

void WindowPaint::push_element_id(const ElementId& id)
{
    Data& d = *m_data;
    d.ids.push_back(id.text());
    // The length is taken before the separator is added, so a pop removes both. Pushing "list" and
    // then "row" stores 0 and 4 and gives "list/row"; the pop cuts it back to 4 characters,
    // "list".
    d.global_lengths.push_back(d.global.size());
    if (!d.global.empty())
        d.global += '/';
    d.global += id.text();
}

void WindowPaint::pop_element_id()
{
    Data& d = *m_data;
    if (d.ids.empty())
        base::fatal("pop_element_id without a push");
    d.ids.pop_back();
    d.global.resize(d.global_lengths.back());
    d.global_lengths.pop_back();
}

const std::string& WindowPaint::global_id() const { return m_data->global; }
const std::vector<std::string>& WindowPaint::id_stack() const { return m_data->ids; }

// Finds or creates the state kept under an id and marks it as used in this frame. A new slot holds
// a null pointer for the caller to fill. `created` is set to true for a new slot and left alone
// otherwise, so the caller must start it as false. The reference lasts until the state is dropped
// at the end of a frame that did not use it.
std::shared_ptr<void>& WindowPaint::element_state_slot(const std::string& id, std::type_index type,
    std::string_view name, bool& created)
{
    Data& d = *m_data;
    // One id holds one type: asking for another is fatal, because the void pointer would otherwise
    // be read as the wrong type.
    auto check = [&](StateSlot& slot) -> std::shared_ptr<void>& {
        if (slot.type != type)
            base::fatal(fmt::format("invalid element state type for id, requested {}", name),
                fmt::format("id \"{}\" holds {}", id, slot.type_name));
        return slot.value;
    };
    // Logged for existing states as well as new ones, since the list has to name everything the
    // element relies on.
    if (d.state_log)
        d.state_log->push_back(id);
    auto [it, inserted] = d.states.try_emplace(id);
    StateSlot& slot = it->second;
    slot.frame = d.frame;
    if (!inserted)
        return check(slot);
    created = true;
    slot.type = type;
    slot.type_name = std::string(name);
    return slot.value;
}

// One slot per type for the whole window, null on first use. These are not tied to frames, so the
// sweep at the end of draw_frame leaves them alone.
std::shared_ptr<void>& WindowPaint::window_state_slot(std::type_index type) { return m_data->window_states[type]; }

void WindowPaint::push_text_style(const TextStyleRefinement& refinement)
{
    m_data->text_styles.push_back(m_data->text_styles.back().refined(refinement));
}

void WindowPaint::pop_text_style()
{
    if (m_data->text_styles.size() <= 1)
        base::fatal("pop_text_style without a push");
    m_data->text_styles.pop_back();
}

const TextStyle& WindowPaint::text_style() const { return m_data->text_styles.back(); }

Pixels WindowPaint::line_height() const { return text_style().line_height_in_pixels(m_data->rem_size); }

void WindowPaint::push_content_mask(Bounds<Pixels> bounds)
{
    // Intersecting with the current mask means a nested clip can narrow the visible area but not
    // widen it.
    m_data->masks.push_back(m_data->masks.back().intersect(bounds));
}

// Starts again from the full viewport instead of intersecting, so content can leave the clips of
// its ancestors until the matching pop_content_mask.
void WindowPaint::push_window_content_mask() { m_data->masks.push_back(m_data->viewport()); }

void WindowPaint::pop_content_mask()
{
    if (m_data->masks.size() <= 1)
        base::fatal("pop_content_mask without a push");
    m_data->masks.pop_back();
}

Bounds<Pixels> WindowPaint::content_mask() const { return m_data->masks.back(); }

// Opacities multiply down the tree: 0.5 inside 0.5 stores 0.25, and the pop brings 0.5 back.
void WindowPaint::push_opacity(float opacity) { m_data->opacities.push_back(m_data->opacities.back() * opacity); }

void WindowPaint::pop_opacity()
{
    if (m_data->opacities.size() <= 1)
        base::fatal("pop_opacity without a push");
    m_data->opacities.pop_back();
}

float WindowPaint::opacity() const { return m_data->opacities.back(); }

Scene& WindowPaint::scene() { return m_data->scene; }

void WindowPaint::push_group(const std::string& name, bool hovered) { m_data->groups.emplace_back(name, hovered); }

void WindowPaint::pop_group()
{
    if (m_data->groups.empty())
        base::fatal("pop_group without a push");
    m_data->groups.pop_back();
}

bool WindowPaint::group_hovered(const std::string& name) const
{
    const auto& groups = m_data->groups;
    // Searching from the innermost group outwards lets a nested group hide an outer one of the
    // same name. A name that is not around the element counts as not hovered.
    for (auto it = groups.rbegin(); it != groups.rend(); ++it)
        if (it->first == name)
            return it->second;
    return false;
}

void WindowPaint::paint_quad(const Quad& quad)
{
    // A quad wholly outside the mask is left out of the scene, so it costs nothing in the
    // comparison or the drawing.
    if (content_mask().intersects(quad.bounds))
        m_data->scene.insert(quad);
}

void WindowPaint::paint_shadows(Bounds<Pixels> bounds, Corners<Pixels> radii, const std::vector<BoxShadow>& shadows)
{
    for (const auto& s : shadows) {
        // A transparent shadow draws nothing: the frame neither keeps, compares nor copies it.
        if (s.color.is_transparent())
            continue;
        Shadow out;
        out.color = s.color;
        out.blur_radius = s.blur_radius;
        out.inset = s.inset;
        // Spread enlarges an outer shadow and shrinks an inset one. With a spread of 4 and no
        // offset, a box 100 wide at x 0 gives -4 and 108 for an outer shadow, 4 and 92 for an
        // inset one.
        Pixels spread = s.inset ? -s.spread_radius : s.spread_radius;
        out.bounds = { { bounds.origin.x + s.offset.x - spread, bounds.origin.y + s.offset.y - spread },
            { bounds.size.width + spread * 2, bounds.size.height + spread * 2 } };
        // Corners follow the spread but stop at zero: a radius of 6 on an inset shadow with a
        // spread of 10 would otherwise become -4.
        auto grow = [&](Pixels r) { return px(std::max(0.0f, (r + spread).value)); };
        out.corner_radii = { grow(radii.top_left), grow(radii.top_right), grow(radii.bottom_right),
            grow(radii.bottom_left) };
        // The bounds above are already shifted and shrunk, so an inset shadow also carries the
        // element's own box and radii.
        if (s.inset) {
            out.box = bounds;
            out.box_radii = radii;
        }
        m_data->scene.insert(out);
    }
}

WindowPaint::PaintMarks WindowPaint::paint_marks() const
{
    // Positions in the lists being filled. When the frame ends those lists become the last
    // frame's, and reuse_paint uses the same numbers to address them there.
    return { m_data->scene.primitives().size(), m_data->records.size() };
}

// Copies what the last frame painted between two marks into the current one, moved by `offset`.
// The marks must come from that last frame, because older ones would point at unrelated entries.
void WindowPaint::reuse_paint(const PaintMarks& begin, const PaintMarks& end, Point<Pixels> offset)
{
    Data& d = *m_data;
    d.scene.append(d.last_scene, begin.primitives, end.primitives, offset);
    if (!d.keep_records)
        return;
    // The extra bound matters when record keeping was switched on after the last frame: the marks
    // may then reach past the records it holds.
    for (std::size_t i = begin.records; i < end.records && i < d.last_records.size(); ++i) {
        d.records.push_back(d.last_records[i]);
        // The order is numbered anew, as the copied record can land at a different place in this
        // frame's list.
        d.records.back().paint_order = d.records.size() - 1;
        d.records.back().bounds.origin = d.records.back().bounds.origin + offset;
    }
}

std::vector<std::string>* WindowPaint::element_state_log() const { return m_data->state_log; }
void WindowPaint::set_element_state_log(std::vector<std::string>* log) { m_data->state_log = log; }

void WindowPaint::reuse_element_states(const std::vector<std::string>& ids)
{
    Data& d = *m_data;
    for (const auto& id : ids) {
        // Passing the ids on to the current log keeps the list of an enclosing view complete when
        // a view inside it is reused.
        if (d.state_log)
            d.state_log->push_back(id);
        // Stamping the state with this frame saves it from the sweep at the end, though no element
        // asked for it. An id whose state is gone is skipped.
        if (auto it = d.states.find(id); it != d.states.end())
            it->second.frame = d.frame;
    }
}

const std::vector<std::pair<std::string, bool>>& WindowPaint::group_states() const { return m_data->groups; }
FrozenLayout WindowPaint::freeze_layout(LayoutId id) const { return m_data->layout.freeze(id); }
LayoutId WindowPaint::request_frozen_layout(const FrozenLayout& frozen) { return m_data->layout.request_frozen_layout(frozen); }
bool WindowPaint::frozen_layout_missed(LayoutId id) const { return m_data->layout.frozen_missed(id); }
void WindowPaint::compute_layout_exact(LayoutId root, Size<Pixels> size) { m_data->layout.compute_layout_exact(root, size); }
std::uint64_t WindowPaint::unreusable_events() const { return m_data->unreusable_events; }
void WindowPaint::note_unreusable_event() { ++m_data->unreusable_events; }

std::size_t WindowPaint::defer_draw(AnyElement element, Point<Pixels> origin, int priority)
{
    Data& d = *m_data;
    // A layer paints after the whole main tree, outside the marks taken around the element that
    // deferred it, so copying that range would lose the layer.
    ++d.unreusable_events;
    d.deferred.push_back(
        { std::move(element), origin, priority, d.ids, d.global, d.text_styles.back(), d.deferred.size() });
    // The index names the layer for set_deferred_dispatch_parent and holds until the frame ends,
    // because layers are appended and never reordered before then.
    return d.deferred.size() - 1;
}

void WindowPaint::set_deferred_dispatch_parent(std::size_t layer, std::optional<std::size_t> node)
{
    Data& d = *m_data;
    if (layer < d.deferred.size())
        d.deferred[layer].dispatch_parent = node;
}

bool WindowPaint::keeps_element_records() const { return m_data->keep_records; }
void WindowPaint::set_keeps_element_records(bool keep) { m_data->keep_records = keep; }

// Completes the caller's record with what the painter knows at this moment: id path, opacity,
// paint order and layer priority. It must therefore be called while the element's own id and
// opacity are still pushed.
void WindowPaint::record_element(ElementRecord record)
{
    Data& d = *m_data;
    if (!d.keep_records)
        return;
    record.global_id = d.global;
    record.opacity = opacity();
    record.paint_order = d.records.size();
    record.deferred_priority = d.deferred_priority;
    d.records.push_back(std::move(record));
}

const Scene& WindowPaint::last_scene() const { return m_data->last_scene; }
const WindowPaint::Damage& WindowPaint::last_damage() const { return m_data->damage; }

// Brings `screen` up to the last drawn frame. Unless the damage is the whole window, `screen` must
// already hold the frame before it, since just the damaged regions are redrawn; with no damage the
// list is empty and nothing is touched.
void WindowPaint::repaint_damage(Bitmap& screen)
{
    const Damage& damage = m_data->damage;
    if (damage.kind == Damage::Kind::Whole) {
        screen = render_bitmap();
        return;
    }
    for (const auto& region : damage.regions)
        m_data->renderer->render_region(m_data->last_scene, screen, m_data->window->scale_factor(), region);
}
const std::vector<ElementRecord>& WindowPaint::element_records() const { return m_data->last_records; }

// Looks through the last finished frame by an element's own id or its full path. The pointer is
// valid until the next frame replaces the records, and it is null when nothing matches or no
// records were kept.
const ElementRecord* WindowPaint::find_element(std::string_view id) const
{
    // The topmost match wins: deferred layers paint last.
    const auto& records = m_data->last_records;
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->id == id || it->global_id == id)
            return &*it;
    return nullptr;
}

CairoRenderer& WindowPaint::renderer() { return *m_data->renderer; }

Bitmap WindowPaint::render_bitmap(std::optional<Hsla> background)
{
    Data& d = *m_data;
    float scale = d.window->scale_factor();
    Size<Pixels> size = d.window->viewport_size();
    // Rounded to the nearest device pixel: a width of 101 at a scale of 1.25 is 126.25 and becomes
    // 126.
    Size<DevicePixels> device { DevicePixels { static_cast<int>(std::lround(size.width.value * scale)) },
        DevicePixels { static_cast<int>(std::lround(size.height.value * scale)) } };
    Bitmap bitmap = d.renderer->render(d.last_scene, device, scale, background);
    d.renderer->trim_caches();
    return bitmap;
}

void WindowPaint::paint_surface(cairo_t* cr, Window& window)
{
    // GTK's surfaces carry the scale themselves; draw in device pixels so that snapping and the
    // shadow masks work at the real resolution.
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
    // A surface that reports a scale other than 1 decides the resolution. One that reports 1 says
    // nothing about it, so the window's own scale is used.
    float scale = sx > 0 && sx != 1 ? static_cast<float>(sx) : window.scale_factor();
    auto draw = [&] {
        cairo_save(cr);
        // Cancels the surface's scale: at 2, cairo is scaled by 0.5 and the renderer draws at 2,
        // so that one unit is one device pixel.
        if (sx > 0 && sy > 0 && (sx != 1 || sy != 1))
            cairo_scale(cr, 1 / sx, 1 / sy);
        m_data->renderer->draw(m_data->last_scene, cr, scale);
        cairo_restore(cr);
    };
    // GTK clips to the union of the boxes we queued: drawn box by box, the primitives between
    // them are culled instead of drawn into a clip that discards them.
    cairo_rectangle_list_t* boxes = cairo_copy_clip_rectangle_list(cr);
    // A single box gains nothing from splitting, and each further box costs another pass over the
    // scene, hence the limit. The status is not a success when cairo cannot express the clip as
    // rectangles; then one pass runs under the clip as it is.
    if (boxes->status == CAIRO_STATUS_SUCCESS && boxes->num_rectangles > 1 && boxes->num_rectangles <= 16) {
        for (int i = 0; i < boxes->num_rectangles; ++i) {
            const cairo_rectangle_t& box = boxes->rectangles[i];
            // Clips can only shrink within a saved state, so without this pair the second box
            // would be intersected with the first and draw nothing.
            cairo_save(cr);
            cairo_rectangle(cr, box.x, box.y, box.width, box.height);
            cairo_clip(cr);
            draw();
            cairo_restore(cr);
        }
    } else {
        draw();
    }
    cairo_rectangle_list_destroy(boxes);
    m_data->renderer->trim_caches();
}

// Builds one frame from a root element: layout and prepaint of the root, prepaint of the layers,
// paint of the root, paint of the layers, then damage. Prepaint is finished for the layers known
// by then before any painting starts. An invalid root gives an empty scene, which is still
// compared, so that old content is cleared.
void WindowPaint::draw_frame(AnyElement root, Window& window, App& app)
{
    Data& d = *m_data;
    d.text->begin_frame(d.window_id);
    d.layout.clear();
    d.scene.clear();
    d.records.clear();
    d.ids.clear();
    d.global_lengths.clear();
    d.global.clear();
    d.offsets.assign(1, {});
    d.text_styles.assign(1, TextStyle {});
    d.masks.assign(1, d.viewport());
    d.opacities.assign(1, 1);
    d.deferred.clear();
    d.deferred_priority.reset();
    d.groups.clear();

    if (root.valid()) {
        Size<Pixels> viewport = window.viewport_size();
        Size<AvailableSpace> available { AvailableSpace::definite(viewport.width),
            AvailableSpace::definite(viewport.height) };
        root.layout_as_root(available, window, app);
        root.prepaint_at({}, window, app);

        // Deferred layers: laid out and prepainted after the main tree (layers may add layers).
        auto enter = [&](Deferred& layer) {
            d.ids = layer.ids;
            d.global = layer.global_id;
            d.global_lengths.assign(d.ids.size(), 0);
            // Recompute the prefix lengths so that pops restore the right text.
            size_t length = 0;
            // Mirrors push_element_id, where each id after the first is preceded by a slash: "a"
            // and "bc" give the lengths 0 and 1, so popping "bc" leaves "a".
            for (size_t i = 0; i < d.ids.size(); ++i) {
                d.global_lengths[i] = length;
                length += (i ? 1 : 0) + d.ids[i].size();
            }
            d.text_styles.assign(1, layer.text_style);
            d.deferred_priority = layer.priority;
        };
        // Lowest priority first (then in order of deferral), so that hitboxes stack as the
        // layers paint; a layer may defer further layers while it prepaints.
        while (true) {
            std::optional<size_t> next;
            // The strict comparison keeps the earliest of equal priorities: layers of 200, 0 and
            // 200 are taken as second, first, third. The scan starts over each round because the
            // layer just handled may have added others.
            for (size_t i = 0; i < d.deferred.size(); ++i)
                if (!d.deferred[i].prepainted && (!next || d.deferred[i].priority < d.deferred[*next].priority))
                    next = i;
            if (!next)
                break;
            size_t i = *next;
            d.deferred[i].prepainted = true;
            enter(d.deferred[i]);
            Point<Pixels> origin = d.deferred[i].origin;
            // Moving the element out first: prepaint may append layers and move the vector.
            AnyElement element = std::move(d.deferred[i].element);
            element.prepaint_as_root(origin, available, window, app);
            // Indexed afresh, since a reference taken before the prepaint could point into the
            // vector's old storage.
            d.deferred[i].element = std::move(element);
        }
        // The last layer's id path and text style are still set here; the root must paint with the
        // empty ones it was prepainted with.
        d.ids.clear();
        d.global_lengths.clear();
        d.global.clear();
        d.text_styles.assign(1, TextStyle {});
        d.deferred_priority.reset();

        // One dispatch root for the whole frame, so that every layer hangs below it.
        window.input().dispatch_tree().push_node();
        root.paint(window, app);

        // Indices are sorted instead of the layers, so the numbers handed out by defer_draw stay
        // right while elements paint. The stable sort keeps layers of equal priority in order of
        // deferral.
        std::vector<size_t> order(d.deferred.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return d.deferred[a].priority < d.deferred[b].priority; });
        auto& tree = window.input().dispatch_tree();
        for (size_t i : order) {
            enter(d.deferred[i]);
            // Read this late because dispatch nodes are made while elements paint, well after the
            // layer was deferred. A layer without a node of its own hangs below the frame's root.
            std::optional<size_t> parent = d.deferred[i].dispatch_parent;
            if (!parent)
                parent = tree.root();
            if (parent)
                tree.reenter(*parent);
            d.deferred[i].element.paint(window, app);
            if (parent)
                tree.pop_node();
        }
        d.deferred_priority.reset();
        window.input().dispatch_tree().pop_node();
    }
    d.scene.finish();
    std::pair<Size<Pixels>, float> size { window.viewport_size(), window.scale_factor() };
    // A new size or scale makes the earlier pixels useless, so the scenes are not even compared.
    if (d.painted_size != size) {
        d.damage = { Damage::Kind::Whole, d.viewport() };
        d.painted_size = size;
    } else if (auto changed = scene_damage_regions(d.last_scene, d.scene, damage_boxes); !changed.empty()) {
        d.damage = { Damage::Kind::Region, {}, {} };
        for (const auto& box : changed) {
            // Changes outside the window need no repaint, and a box partly outside counts with its
            // visible part.
            Bounds<Pixels> region = box.intersect(d.viewport());
            if (region.size.width.value <= 0 || region.size.height.value <= 0)
                continue;
            d.damage.region = d.damage.regions.empty() ? region : d.damage.region.union_with(region);
            d.damage.regions.push_back(region);
        }
        // When every change lay outside, nothing is damaged. When the union fills the viewport the
        // frame counts as wholly damaged, which two small boxes in opposite corners are enough to
        // cause.
        if (d.damage.regions.empty())
            d.damage = { Damage::Kind::None, {}, {} };
        else if (d.damage.region == d.viewport())
            d.damage = { Damage::Kind::Whole, d.viewport(), { d.viewport() } };
    } else {
        d.damage = { Damage::Kind::None, {}, {} };
    }
    // This has to follow the comparison above, which needs the previous scene. The moved-from
    // scene is cleared so that it is in a known state again.
    d.last_scene = std::move(d.scene);
    d.scene.clear();
    d.last_records = std::move(d.records);
    d.records.clear();
    d.deferred.clear();
    // What neither this frame's render nor its layout and paint used goes; the rest waits
    // for the next frame, whose views may ask for it while they render.
    std::erase_if(d.states, [&](const auto& entry) { return entry.second.frame < d.frame; });
    // Raised after the sweep: a state last used in frame 7 survives the end of 7 and goes at the
    // end of 8 unless something used it in between.
    ++d.frame;
    d.text->finish_frame();
}

} // namespace gui
