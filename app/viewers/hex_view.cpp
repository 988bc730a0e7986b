/*
 * Draws a hex or dump view of a shared byte buffer and turns keys, clicks, wheel turns and slider
 * drags into changes of the view's model. Byte edits go to the buffer, which notifies its
 * observers, so other views on it redraw too. Input handlers change the model, ask for a read if
 * the rows need other bytes, and request a redraw. Reads run on the background executor and come
 * back through a weak handle. Rendering also measures the viewport, and a changed size is fed back
 * to the model on the next frame.
 */
#include "app/viewers/hex_view.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "gui/elements/div.hpp"
#include "gui/text_system.hpp"
#include "gui/window.hpp"
#include "ui-components/input/input.hpp"
#include "ui-components/slider.hpp"
#include "ui-components/theme/theme.hpp"

namespace app::viewers {

namespace {

using gui::px;
using Slot = ui_components::theme::ColorSlot;
using TextInput = ui_base::input::state::TextInputState;

constexpr float header_height = 34;
constexpr float offset_width = 121;
constexpr float cell_width = 19;
constexpr float text_gap = 8;
// A full row uses 121 px of offset, 16 cells of 19 px (304) and the 8 px gap, 433 in all, which
// leaves 115 px for the text column.
constexpr float hex_row_width = 548;
constexpr float position_column_width = 26;
constexpr float font_size = 12;
// Must be a fixed-width font: glyphs per dump row, and the glyph under a click, are both worked
// out from the advance of a single character.
constexpr const char* font_family = "DejaVu Sans Mono";

// The theme colours one frame uses, looked up once in render and handed to each row builder.
struct Palette {
    gui::Hsla text;
    gui::Hsla muted;
    gui::Hsla highlight;
    gui::Hsla highlight_text;
    gui::Hsla edited;
    gui::Hsla error;
    gui::Hsla background;
};

Palette palette_of(const gui::App& app)
{
    const auto& theme = ui_components::theme::Theme::global(app);
    // Filled by position, so the order here has to follow the order of the fields in Palette.
    return Palette { theme.color(Slot::Foreground), theme.color(Slot::MutedForeground),
                     theme.color(Slot::AccentBackground), theme.color(Slot::AccentForeground),
                     theme.color(Slot::Link), theme.color(Slot::DangerForeground), theme.color(Slot::Background) };
}

// A weak handle's update from an element callback; nothing once the view is gone.
template <typename F>
void update_view(const gui::WeakEntity<HexView>& weak, gui::App& app, F fn)
{
    if (auto strong = weak.upgrade())
        strong->update(app, [&](HexView& view, gui::Context<HexView>& cx) { fn(view, cx); });
}

// The inspector width is 1, 2, 4 or 8, so the default case stands for 1.
const char* width_label(int width)
{
    switch (width) {
    case 2: return "2 bytes";
    case 4: return "4 bytes";
    case 8: return "8 bytes";
    default: return "1 byte";
    }
}

// Builds one row of offset, cells and text column. The offset and text go in as single elements,
// while each cell is an element of its own so that it can take a click. `count` is below the bytes
// per row only on the file's last row.
gui::AnyElement hex_row(const HexViewModel& view, const HexBuffer& buffer, std::uint64_t first, std::uint64_t count,
                        const Palette& colors, const gui::WeakEntity<HexView>& weak)
{
    gui::Div row = gui::div();
    // The id comes from the file offset, not the place on screen, so a row keeps its identity when
    // the view scrolls.
    row.id(gui::ElementId("byte-row", static_cast<std::int64_t>(first))).flex_row().h(px(hex_row_height)).items_center()
        .w(px(hex_row_width)).flex_shrink_0();
    row.child(gui::AnyElement(gui::div().w(px(offset_width)).flex_shrink_0().text_color(colors.muted).child(hex_row_offset(first))));
    std::string text;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t offset = first + i;
        // shown_byte gives nothing for a byte that is not loaded; 0 is drawn in its place.
        std::uint8_t byte = view.shown_byte(offset, buffer).value_or(0);
        bool at_cursor = offset == view.cursor();
        bool edited = buffer.edited_byte(offset).has_value();
        gui::Div cell = gui::div();
        // The cursor's colour wins over the edited colour, so an edited byte under the cursor
        // looks like any other byte there until the cursor moves on.
        cell.id(gui::ElementId("hex-byte", static_cast<std::int64_t>(offset))).w(px(cell_width)).flex_shrink_0()
            .text_color(at_cursor ? colors.highlight_text : edited ? colors.edited : colors.text);
        if (at_cursor)
            cell.bg(colors.highlight);
        cell.child(hex_cell(byte, at_cursor && view.low_nibble_pending()));
        row.child(gui::AnyElement(std::move(cell).on_mouse_down(gui::MouseButton::Left,
            [weak, offset](const gui::MouseDownEvent&, gui::Window& window, gui::App& app) {
                // The handler holds the absolute offset by value, so it stays right if the rows
                // scroll before the press. Focus moves here first because the view takes keys only
                // while its own handle is focused.
                update_view(weak, app, [&](HexView& v, gui::Context<HexView>& cx) {
                    window.focus(v.focus_handle());
                    v.model().set_cursor(offset);
                    v.request_window(cx);
                    cx.notify();
                });
            })));
        text.push_back(hex_text_column(byte));
    }
    // A short last row keeps its text column under the others.
    if (count < view.bytes_per_row())
        row.child(gui::AnyElement(gui::div().w(px(cell_width * static_cast<float>(view.bytes_per_row() - count))).flex_shrink_0()));
    row.child(gui::AnyElement(gui::div().margin_left(px(text_gap)).whitespace_nowrap().text_color(colors.text).child(std::move(text))));
    return gui::AnyElement(std::move(row));
}

// Builds one row of glyphs with no offset column. It needs no weak handle: presses on dump rows
// are handled by the viewport, which works out the glyph from the pointer position.
gui::AnyElement dump_row(const HexViewModel& view, const HexBuffer& buffer, std::uint64_t first, std::uint64_t count,
                         const Palette& colors)
{
    gui::Div row = gui::div();
    row.id(gui::ElementId("byte-row", static_cast<std::int64_t>(first))).flex_row().h(px(hex_row_height)).items_center()
        .whitespace_nowrap();
    // Runs of bytes drawn alike share one text element.
    std::string run;
    // -1 matches no kind, so the first byte always counts as a change; flush then finds an empty
    // run and adds nothing. Kinds are 0 for plain, 1 for the cursor and 2 for an edited byte.
    int run_kind = -1;
    auto flush = [&] {
        if (run.empty())
            return;
        gui::Div part = gui::div();
        part.text_color(run_kind == 1 ? colors.highlight_text : run_kind == 2 ? colors.edited : colors.text);
        if (run_kind == 1)
            part.bg(colors.highlight);
        part.child(std::move(run));
        row.child(gui::AnyElement(std::move(part)));
        // The string was moved from just above, so it is cleared to be surely empty before the
        // next run is appended.
        run.clear();
    };
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t offset = first + i;
        int kind = offset == view.cursor() ? 1 : buffer.edited_byte(offset) ? 2 : 0;
        // Flush before run_kind changes, because flush colours the finished run by the old kind.
        // With the cursor on the third of eight unedited bytes, the row becomes three elements of
        // 2, 1 and 5 glyphs.
        if (kind != run_kind)
            flush();
        run_kind = kind;
        base::utf8::append(run, dump_glyph(view.shown_byte(offset, buffer).value_or(0)));
    }
    // The last run has no change of kind after it, so it is added here.
    flush();
    return gui::AnyElement(std::move(row));
}

} // namespace

// Reads shown bytes, so unsaved edits count in the integer. The cursor must not lie past the
// length, or the subtraction below would wrap around.
InspectorValue inspect_at_cursor(const HexViewModel& view, const HexBuffer& buffer, int width, bool big_endian)
{
    std::uint64_t cursor = view.cursor();
    // Compares what is left instead of adding to the cursor, which cannot overflow. With length 10
    // and cursor 7, 3 bytes are left, so a width of 4 gives NotEnoughBytes. An empty file ends
    // here too.
    if (view.length() - cursor < static_cast<std::uint64_t>(width))
        return { InspectorValue::Kind::NotEnoughBytes, 0 };
    std::uint64_t value = 0;
    for (int i = 0; i < width; ++i) {
        auto byte = view.shown_byte(cursor + static_cast<std::uint64_t>(i), buffer);
        if (!byte)
            return { InspectorValue::Kind::NotLoaded, 0 };
        // For bytes 12 34 56 78 and width 4, big endian shifts by 24, 16, 8 and 0 and gives
        // 0x12345678; little endian shifts by 0, 8, 16 and 24 and gives 0x78563412.
        int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
        value |= static_cast<std::uint64_t>(*byte) << shift;
    }
    return { InspectorValue::Kind::Value, value };
}

std::string hex_mode_name(const HexViewModel& view)
{
    // Dump is tested first, so a dump view has that name whether or not it is read-only.
    return view.dump() ? "Dump viewer" : view.read_only() ? "Hex viewer" : "Hex editor";
}

// m_model is built from m_buffer, not from the parameter, which has been moved from by then. This
// relies on m_buffer being declared before m_model in the class.
HexView::HexView(gui::Entity<HexBuffer> buffer, bool read_only, bool dump, gui::Context<HexView>& cx)
    : m_buffer(std::move(buffer))
    , m_model(m_buffer.read(cx.app()).size(), read_only, dump)
    , m_focus(cx.app().focus_handle())
    , m_slider(cx.app().new_entity<ui_base::slider::SliderState>(
          [](auto&) { return ui_base::slider::SliderState().min(0).max(1'000'000).step(1).value(1'000'000); }))
{
    // A drag or a click on the slider (its change and its release alike) moves the rows.
    m_slider_events = cx.template subscribe<ui_base::slider::SliderEvent>(
        m_slider, [](HexView& self, const gui::Entity<ui_base::slider::SliderState>&, const ui_base::slider::SliderEvent& event,
                     gui::Context<HexView>& c) {
            // The event can carry another kind of value than a single one; only a single one is a
            // file position.
            const auto* single = std::get_if<ui_base::slider::Single>(&event.value);
            if (!single)
                return;
            self.m_model.slider(single->value);
            self.request_window(c);
            c.notify();
        });
    m_slider_changes = cx.observe(m_slider, [](HexView&, const gui::Entity<ui_base::slider::SliderState>&,
                                               gui::Context<HexView>& c) { c.notify(); });
    // Edits and saves of the buffer show in every view of it; a save's new generation
    // makes the window stale, so the rows are read again.
    m_buffer_changes = cx.observe(m_buffer, [](HexView& self, const gui::Entity<HexBuffer>&, gui::Context<HexView>& c) {
        // Waiting keys go first, so that the read asked for next fits the state they leave the
        // model in.
        self.take_waiting_keys(c);
        self.request_window(c);
        c.notify();
    });
}

// Digits typed before their bytes were read (or during a save) and the keys behind them, in
// order, as far as the bytes are there now.
void HexView::take_waiting_keys(gui::Context<HexView>& cx)
{
    if (!m_model.keys_wait())
        return;
    std::optional<HexKeyEdit> edit;
    // Each pass takes one key, and a key may give no edit. An edit goes into the buffer before the
    // next key is taken, and the buffer is read afresh each time, so the second digit of a byte
    // meets the result of the first.
    while (m_model.take_waiting_key(m_buffer.read(cx.app()), edit))
        if (edit)
            m_buffer.update(cx.app(), [&](HexBuffer& buffer, gui::Context<HexBuffer>& c) {
                buffer.set_hex_edit(edit->offset, edit->file_byte, edit->new_byte, c);
            });
    cx.notify();
}

void HexView::request_window(gui::Context<HexView>& cx)
{
    const HexBuffer& buffer = m_buffer.read(cx.app());
    // This runs on every frame and after every move, so the model decides whether a read is due;
    // mostly there is nothing to do.
    auto read = m_model.window_needed(buffer.generation());
    if (!read)
        return;
    // The background work gets its own clone of the source and a copy of the range, so it touches
    // neither the view nor the buffer while it runs.
    archive_api::VirtualFile source = buffer.source().clone();
    HexWindowRead wanted = *read;
    cx.spawn([source, wanted](gui::WeakEntity<HexView> weak, gui::AsyncApp& async) -> gui::Task<void> {
          auto work = async.background_spawn([source, wanted]() -> base::Result<std::vector<std::uint8_t>> {
              std::vector<std::uint8_t> bytes(static_cast<std::size_t>(wanted.length));
              auto done = source.read_exact_at(wanted.start, bytes);
              if (!done)
                  return base::fail(done.error());
              return bytes;
          });
          auto bytes = co_await work;
          (void)async.update(weak, [&](HexView& self, gui::Context<HexView>& c) {
              // The generation is read again here instead of being kept from the start of the
              // read, so the model learns of a save that happened meanwhile. A failed read is
              // handed over as well, and its error then shows in the status area.
              self.m_model.window_read(wanted, self.m_buffer.read(c.app()).generation(), std::move(bytes));
              self.take_waiting_keys(c);
              // The rows may have moved on while this read ran.
              self.request_window(c);
              c.notify();
          });
      }).detach();
}

// The model interprets the key and at most hands back an edit, which is applied to the shared
// buffer here. False means the key was not used, and the caller then lets it travel on.
bool HexView::key(const gui::Keystroke& keystroke, gui::Context<HexView>& cx)
{
    HexKey key { keystroke.key, keystroke.key_char, keystroke.modifiers.control, keystroke.modifiers.alt,
                 keystroke.modifiers.platform };
    std::optional<HexKeyEdit> edit;
    if (!m_model.key(key, m_buffer.read(cx.app()), edit))
        return false;
    if (edit)
        m_buffer.update(cx.app(), [&](HexBuffer& buffer, gui::Context<HexBuffer>& c) {
            buffer.set_hex_edit(edit->offset, edit->file_byte, edit->new_byte, c);
        });
    request_window(cx);
    cx.notify();
    return true;
}

void HexView::submit_goto(gui::Window& window, gui::Context<HexView>& cx)
{
    if (!m_goto)
        return;
    // On success the focus returns to the rows, so the next keys move or edit there. On failure it
    // stays in the input, where the text can be corrected, and the redraw shows the error.
    if (m_model.submit_goto(m_goto->read(cx.app()).value())) {
        window.focus(m_focus);
        request_window(cx);
    }
    cx.notify();
}

gui::AnyElement HexView::render(gui::Window& window, gui::Context<HexView>& cx)
{
    Palette colors = palette_of(cx.app());
    const HexBuffer& buffer = m_buffer.read(cx.app());
    auto weak = cx.weak_entity();
    // The input's event handler has no window, which moving the focus needs, so Enter only sets a
    // flag and the work is done here. The flag is cleared first so that one Enter submits once.
    if (m_goto_submitted) {
        m_goto_submitted = false;
        submit_goto(window, cx);
    }
    if (!m_char_width_measured) {
        // The advance of "M" at 12 px; 8 px when the font cannot be measured.
        gui::TextSystem& text = window.text_system();
        gui::FontDescriptor font;
        font.family = font_family;
        // At least 1 px, since this width is a divisor below.
        if (auto advance = text.advance(text.resolve_font(font), px(font_size), U'M'))
            m_char_width = std::max(1.0f, advance->value);
        // Set even when measuring failed, so the font is tried once and not on every frame.
        m_char_width_measured = true;
    }
    request_window(cx);
    const std::uint64_t generation = buffer.generation();
    const std::uint64_t b = m_model.bytes_per_row();
    const std::uint64_t length = m_model.length();

    // Created on the first frame because the input needs a window, which the constructor does not
    // get.
    if (!m_goto) {
        m_goto = cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c).placeholder("Hex offset"); });
        m_goto_events = cx.template subscribe<ui_base::input::state::InputEvent>(*m_goto,
            [](HexView& self, const gui::Entity<TextInput>&, const ui_base::input::state::InputEvent& event,
               gui::Context<HexView>& c) {
                if (event.kind == ui_base::input::state::InputEvent::Kind::Change) {
                    self.m_model.goto_text_changed();
                    c.notify();
                } else if (event.kind == ui_base::input::state::InputEvent::Kind::PressEnter) {
                    self.m_goto_submitted = true;
                    c.notify();
                }
            });
    }

    gui::Div header = gui::div();
    header.id("hex-header").flex_row().items_center().justify_between().h(px(header_height)).padding_x(px(8)).flex_shrink_0()
        .child(gui::AnyElement(gui::div().id("hex-mode").child(hex_mode_name(m_model))))
        .child(gui::AnyElement(gui::div().id("hex-goto").w(px(166)).child(ui_components::input::Input(*m_goto).render(window, cx.app()))));

    // The rows: from the top row while the window holds their first bytes.
    gui::Div rows = gui::div();
    rows.flex_col().font_family(font_family).text_size(px(font_size));
    // With 16 bytes per row, top row 3, 10 visible rows and length 100, first is 48 and end is
    // min(208, 100) = 100. Rows start at 48, 64, 80 and 96, and the last holds 4 bytes.
    std::uint64_t first = b * m_model.top_row();
    std::uint64_t end = std::min(first + b * m_model.visible_rows(), length);
    // An empty file and a failed read are not loading. After a failure the loop below stops at its
    // first row, and the status area gives the error.
    bool loading = length > 0 && !m_model.window_byte(first, generation) && !m_model.window_error(generation);
    if (loading)
        rows.child(gui::AnyElement(gui::div().id("hex-loading").text_color(colors.muted).child(std::string("Loading bytes…"))));
    else
        for (std::uint64_t at = first; at < end; at += b) {
            if (!m_model.window_byte(at, generation))
                break;
            std::uint64_t count = std::min(b, length - at);
            rows.child(m_model.dump() ? dump_row(m_model, buffer, at, count, colors)
                                      : hex_row(m_model, buffer, at, count, colors, weak));
        }

    // The viewport measures itself each layout: the rows that fit, and in dump mode the
    // glyphs per row; a change lays the model out again after the frame.
    float char_width = m_char_width;
    gui::Div viewport = gui::div();
    viewport.id("hex-viewport").flex_1().min_h(px(0)).min_w(px(0)).overflow_hidden().padding_x(px(8)).child(gui::AnyElement(std::move(rows)));
    // The values captured are those this frame was drawn with. Once the model matches the measured
    // size, no further frame is asked for, so the layout settles.
    viewport.on_prepaint([weak, char_width, dump = m_model.dump(), rows_now = m_model.visible_rows(), width_now = b,
                          left_now = m_viewport_left](gui::Bounds<gui::Pixels> bounds, gui::Window& w, gui::App&) {
        // The lower bound keeps a viewport squeezed to nothing at one row, never zero.
        auto fit_rows = static_cast<std::uint64_t>(std::clamp(std::floor(bounds.size.height.value / hex_row_height), 1.0f, 256.0f));
        // 16 is the viewport's 8 px padding on both sides. At 8 px per glyph, a viewport 656 px
        // wide has 640 px inside and fits 80 glyphs.
        float inner = std::max(0.0f, bounds.size.width.value - 16);
        auto fit_width = static_cast<std::uint64_t>(std::clamp(std::floor(inner / char_width), 1.0f, 1024.0f));
        float left = bounds.origin.x.value + 8;
        if (fit_rows != rows_now || (dump && (fit_width != width_now || left != left_now)))
            w.on_next_frame([weak, fit_rows, fit_width, left](gui::Window&, gui::App& app) {
                update_view(weak, app, [&](HexView& v, gui::Context<HexView>& c) {
                    v.m_viewport_left = left;
                    // Only a dump follows the width; a hex view stays at 16 bytes per row.
                    v.model().layout_update(fit_rows, v.model().dump() ? fit_width : 16);
                    v.request_window(c);
                    c.notify();
                });
            });
        w.input().on_mouse_event([weak, bounds, char_width, dump](const gui::PlatformInput& input, gui::DispatchContext& dispatch) {
            // Acting in one phase only keeps a single wheel turn or press from being handled
            // twice.
            if (dispatch.phase() != gui::DispatchPhase::Bubble || !dispatch.app())
                return;
            if (const auto* wheel = std::get_if<gui::ScrollWheelEvent>(&input); wheel && bounds.contains(wheel->position)) {
                // A wheel that reports lines instead of pixels is converted at one row per line.
                float dy = wheel->delta.to_pixels(px(hex_row_height)).y.value;
                dispatch.stop_propagation();
                update_view(weak, *dispatch.app(), [&](HexView& v, gui::Context<HexView>& c) {
                    v.model().wheel(dy);
                    v.request_window(c);
                    c.notify();
                });
                return;
            }
            // A press on a dump row puts the cursor on the glyph under it.
            const auto* press = std::get_if<gui::MouseDownEvent>(&input);
            if (!dump || !press || press->button != gui::MouseButton::Left || !bounds.contains(press->position)
                || !dispatch.window())
                return;
            auto row = static_cast<std::uint64_t>((press->position.y.value - bounds.origin.y.value) / hex_row_height);
            // Less the left padding. A press inside that padding gives a negative x, which becomes
            // column 0 below; at 8 px per glyph, an x of 44 gives column 5.
            float x = press->position.x.value - bounds.origin.x.value - 8;
            auto column = static_cast<std::uint64_t>(std::max(0.0f, std::floor(x / char_width)));
            gui::Window* window = dispatch.window();
            update_view(weak, *dispatch.app(), [&](HexView& v, gui::Context<HexView>& c) {
                const HexViewModel& m = v.model();
                std::uint64_t start = (m.top_row() + row) * m.bytes_per_row();
                // A press below the last row leaves the cursor and the focus alone.
                if (start >= m.length())
                    return;
                std::uint64_t in_row = std::min(m.bytes_per_row(), m.length() - start);
                window->focus(v.focus_handle());
                // A press right of a short row picks its last byte: with start 96, length 100 and
                // column 9, the cursor goes to 99. in_row is at least 1 here, so the subtraction
                // cannot wrap.
                v.model().set_cursor(start + std::min(column, in_row - 1));
                c.notify();
            });
        });
    });

    gui::Div body = gui::div();
    body.flex_row().flex_1().min_h(px(0)).child(gui::AnyElement(std::move(viewport)));
    std::uint64_t highest = m_model.highest_top_row();
    // A dump keeps the column even when all rows fit. Its glyphs per row depend on the viewport's
    // width, so a column that came and went could change whether the rows fit, and the layout
    // could flip back and forth.
    if (m_model.dump() || highest > 0) {
        gui::Div column = gui::div();
        column.id("hex-position").w(px(position_column_width)).flex_shrink_0().relative();
        if (highest > 0) {
            // The thumb follows the rows, except while the pointer drags it.
            float value = m_model.slider_value();
            m_slider.update(cx.app(), [&](ui_base::slider::SliderState& state, auto& c) {
                // Set only on a difference: the view observes the slider and redraws on its
                // changes, so setting it on every frame could keep frames coming without end.
                if (!state.dragging() && state.moved_value() != value)
                    state.set_value(value, c);
            });
            column.child(gui::AnyElement(gui::div().id("hex-slider").absolute().top(px(4)).bottom(px(4)).left(px(5)).w(px(16))
                    .flex_col()
                    .child(ui_components::Slider(m_slider).axis(ui_components::SliderAxis::Vertical).label("File position")
                               .tab_stop(false).h_full().bg(colors.muted.opacity(0.35f)).text_color(colors.muted)
                               .render(window, cx.app()))));
        }
        body.child(gui::AnyElement(std::move(column)));
    }

    gui::Div status = gui::div();
    status.id("hex-status").flex_col().padding_x(px(8)).padding_y(px(4)).flex_shrink_0();
    // A go-to error hides a read error, as there is room for one message.
    std::optional<std::string> error = m_model.goto_error() ? m_model.goto_error() : m_model.window_error(generation);
    if (error)
        status.child(gui::AnyElement(gui::div().id("hex-error").text_color(colors.error).child(*error)));
    status.child(gui::AnyElement(gui::div().id("hex-status-line").child(hex_status_line(m_model, buffer))));

    if (length > 0) {
        gui::Div inspector = gui::div();
        inspector.id("byte-inspector").flex_row().items_center().gap(px(12));
        // Scrolling can leave the cursor's byte outside the loaded window, and then a dash is
        // shown.
        auto byte = m_model.shown_byte(m_model.cursor(), buffer);
        inspector.child(gui::AnyElement(gui::div().id("byte-inspector-byte")
                                            .child(byte ? hex_inspector_byte(*byte) : std::string("Byte —"))));
        auto button = [&](const char* id, std::string label, std::string tooltip_title, auto on_click) {
            // The label is formatted into the accessible name before it is moved into the child;
            // the order of these chained calls matters.
            return gui::AnyElement(gui::div().id(id).padding_x(px(6)).rounded(px(3)).bg(colors.muted.opacity(0.15f))
                                       .aria_label(fmt::format("{}, {}", tooltip_title, label))
                                       .child(std::move(label))
                                       .on_click([weak, on_click](const gui::MouseUpEvent&, gui::Window&, gui::App& app) {
                                           update_view(weak, app, [&](HexView& v, gui::Context<HexView>& c) {
                                               on_click(v);
                                               c.notify();
                                           });
                                       }));
        };
        // Each press steps to the next choice: 1, 2, 4, 8 bytes; little and big endian.
        inspector.child(button("byte-inspector-width", width_label(m_inspector_width), "Integer width", [](HexView& v) {
            v.m_inspector_width = v.m_inspector_width >= 8 ? 1 : v.m_inspector_width * 2;
        }));
        // A single byte has no byte order, and its value is already shown, so the order button and
        // the integer are left out.
        if (m_inspector_width >= 2) {
            inspector.child(button("byte-inspector-order", m_big_endian ? "Big endian" : "Little endian", "Byte order",
                                   [](HexView& v) { v.m_big_endian = !v.m_big_endian; }));
            InspectorValue value = inspect_at_cursor(m_model, buffer, m_inspector_width, m_big_endian);
            // NotLoaded adds nothing; the redraw after the read fills the value in.
            if (value.kind == InspectorValue::Kind::Value)
                inspector.child(gui::AnyElement(gui::div().id("byte-inspector-integer")
                                                    .child(hex_inspector_integer(value.value, m_inspector_width))));
            else if (value.kind == InspectorValue::Kind::NotEnoughBytes)
                inspector.child(gui::AnyElement(gui::div().id("byte-inspector-end-of-file").child(std::string("Not enough bytes"))));
        }
        status.child(gui::AnyElement(std::move(inspector)));
    }

    gui::Div root = gui::div();
    root.id("hex-view").key_context("PreviewPane").track_focus(m_focus).flex_col().size_full().min_h(px(0))
        .bg(colors.background).text_color(colors.text).text_size(px(font_size))
        .child(gui::AnyElement(std::move(header)))
        .child(gui::AnyElement(std::move(body)))
        .child(gui::AnyElement(std::move(status)));
    return gui::AnyElement(std::move(root).on_key_down([weak](const gui::KeyDownEvent& event, gui::DispatchContext& dc) {
        bool used = false;
        if (dc.app())
            update_view(weak, *dc.app(), [&](HexView& v, gui::Context<HexView>& c) {
                // Only while the view itself has the focus: the go-to input types its own keys.
                if (dc.window() && dc.window()->input().is_focused(v.focus_handle()))
                    used = v.key(event.keystroke, c);
            });
        // Keys the view did not use go on to other handlers.
        if (used)
            dc.stop_propagation();
    }));
}

} // namespace app::viewers
