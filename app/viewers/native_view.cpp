/*
 * Draws the last reply of a provider program and turns keys, clicks and typed text into new runs
 * of it. Page turns, table changes, refreshes and saves go through request, which asks the host
 * again for permission, marks the view as loading, runs the job in the background and then, back
 * in the view, swaps in the reply or sets the error. A cell edit is a state between runs:
 * start_edit fills m_pending_edit and the shared text input, and a successful run or cancel_edit
 * clears it. The reply is JSON whose shape is not guaranteed, so the helpers answer null for a
 * member that is absent or of the wrong type, and drawing leaves that part out.
 */
#include "app/viewers/native_view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/viewers/media.hpp"
#include "app/viewers/picture_view.hpp"
#include "gui/async_context.hpp"
#include "gui/elements/div.hpp"
#include "gui/elements/svg.hpp"
#include "gui/window.hpp"
#include "ui-components/button/button.hpp"
#include "ui-components/input/input.hpp"

namespace app::viewers {

namespace {

using gui::px;
using base::json::Value;
using TextInput = ui_base::input::state::TextInputState;

constexpr float column_width = 190;

// The pointer leads into `object` itself and holds only until that value is changed or replaced;
// null stands for both "not an object" and "no such member".
const Value* member(const Value& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// A member of another type counts as absent, so callers need one null check before they loop.
const Value* array_member(const Value& object, const char* name)
{
    const Value* v = member(object, name);
    return v && v->is_array() ? v : nullptr;
}

std::string compact(const Value& value)
{
    auto text = base::json::write(value, base::json::Style::Compact);
    return text ? *text : std::string();
}

// A string cell is shown as it is, without quotes, and an object with a string `label` by that
// label. Anything else is shown as JSON: 5 gives "5", a null cell gives "null".
std::string cell_text(const Value& cell)
{
    if (cell.is_string())
        return cell.get<std::string>();
    if (const Value* label = member(cell, "label"); label && label->is_string())
        return label->get<std::string>();
    return compact(cell);
}

// Cells of one row are numbered across at least the widest row, so two cells never share an id.
std::size_t cell_stride(const Value& reply)
{
    // Rows may hold more cells than there are columns: with 3 columns and a widest row of 5 cells
    // the stride is 5, so row 0 takes ids 0 to 4 and row 1 starts at 5.
    std::size_t stride = 0;
    if (const Value* columns = array_member(reply, "columns"))
        stride = columns->size();
    if (const Value* rows = array_member(reply, "rows"))
        for (const Value& row : *rows)
            if (const Value* cells = array_member(row, "cells"))
                stride = std::max(stride, cells->size());
    return std::max<std::size_t>(stride, 1);
}

// A non-null answer also proves that `rows` is an array and that `row` lies within it;
// cell_editable and start_edit index the rows on the strength of that.
const Value* row_cells(const Value& reply, std::size_t row)
{
    const Value* rows = array_member(reply, "rows");
    if (!rows || row >= rows->size())
        return nullptr;
    return array_member((*rows)[row], "cells");
}

} // namespace

NativeView::NativeView(NativeViewerRegistration registration, panels::PanelLocation location, NativeViewerHost host,
                       gui::Context<NativeView>& cx)
    : m_registration(std::move(registration))
    , m_location(std::move(location))
    , m_host(std::move(host))
    , m_focus(cx.app().focus_handle())
{
    // Once the update that made the view is over: the host's questions may read its owner.
    cx.defer([](NativeView& view, gui::Context<NativeView>& c) { view.request(0, nullptr, false, c); });
}

std::string NativeView::input_text(const gui::App& app) const { return m_input ? m_input->read(app).value() : std::string(); }

void NativeView::set_input_text(std::string_view text, gui::Window& window, gui::Context<NativeView>& cx)
{
    ensure_input(window, cx);
    m_input->update(cx.app(), [&](TextInput& input, gui::Context<TextInput>& c) { input.set_value(text, window, c); });
}

// The input needs a window, which the constructor does not get, so it is made at the first render
// or the first set_input_text. Later calls change nothing, so the typed text and the one
// subscription stay.
void NativeView::ensure_input(gui::Window& window, gui::Context<NativeView>& cx)
{
    if (m_input)
        return;
    m_input = cx.app().new_entity<TextInput>([&](auto& c) { return TextInput(window, c).placeholder("Sample text"); });
    m_input_events = cx.template subscribe<ui_base::input::state::InputEvent>(*m_input,
        [](NativeView& self, const gui::Entity<TextInput>&, const ui_base::input::state::InputEvent& event, gui::Context<NativeView>& c) {
            if (event.kind != ui_base::input::state::InputEvent::Kind::PressEnter)
                return;
            // Enter saves the cell being edited, else applies the sample text.
            if (!self.m_pending_edit.is_null())
                self.request(self.m_page, self.reply_table(), true, c);
            else
                self.request(self.m_page, nullptr, false, c);
        });
}

// The table the provider named in its last reply is sent back with page turns, refreshes and
// saves, which keeps them on the same table. Before the first reply this is null.
Value NativeView::reply_table() const
{
    const Value* table = member(m_reply, "table");
    return table ? *table : Value(nullptr);
}

// A location without a local path is never editable, and a host that gave no `trusted` callback
// counts as trusting nothing. The answer is worked out anew at each call, so a change of trust
// counts from the next one.
bool NativeView::can_edit() const
{
    auto local = m_location.local_path();
    return local && m_host.trusted && m_host.trusted(*local);
}

void NativeView::request(std::uint64_t page, Value table, bool edit, gui::Context<NativeView>& cx)
{
    // One run at a time: a request made meanwhile is dropped, not queued. The flag is cleared only
    // when the running task reports back.
    if (m_loading)
        return;
    auto deny = [&] {
        m_error = std::string(native_viewer_denied);
        cx.notify();
    };
    // The registration the view was made with may be out of date, so it must still equal the one
    // the host has now. A missing callback gives none and is denied too. Editing is checked here
    // again because trust may have changed since the edit began.
    auto current = m_host.registration_for ? m_host.registration_for(m_location) : std::nullopt;
    if (!current || *current != m_registration || (edit && !can_edit()))
        return deny();
    std::string text = input_text(cx.app());
    Value edit_object = nullptr;
    if (edit) {
        // A copy: m_pending_edit itself stays until the run succeeds, so after a failed save the
        // cell is still being edited and can be saved again.
        edit_object = m_pending_edit;
        edit_object["value"] = text;
    }
    Value request = Value::object();
    request["page"] = page;
    request["table"] = std::move(table);
    request["sample"] = text;
    request["edit"] = std::move(edit_object);
    m_loading = true;
    m_error.clear();
    cx.notify();
    // The job takes its own copies of the registration, location and limits, but the context goes
    // along as a bare pointer. The detached task can outlast the view, so the context must live at
    // least as long as the run.
    NativeViewerJob job { m_registration, m_location, std::move(request), m_host.context, m_host.provider, m_host.limits };
    // The task holds the view weakly, so a run still under way does not keep a closed view alive.
    cx.spawn([job = std::move(job), page](gui::WeakEntity<NativeView> weak, gui::AsyncApp& async) -> gui::Task<void> {
          struct Outcome {
              base::Result<NativeViewerResult> result;
              std::optional<DecodedImage> image;
          };
          auto work = async.background_spawn([job]() -> Outcome {
              auto result = run_native_viewer(job);
              std::optional<DecodedImage> image;
              if (result && result->png) {
                  // Drawn as any picture is: decoded off the UI thread, within the picture limits.
                  auto decoded = decode_image(*result->png, operations::ImageFormat::Png);
                  // A picture that cannot be decoded makes the whole run fail, so its reply is
                  // dropped too and the view keeps what it showed before.
                  if (!decoded)
                      return { base::fail(decoded.error()), std::nullopt };
                  image = std::move(*decoded);
              }
              return { std::move(result), std::move(image) };
          });
          Outcome outcome = co_await work;
          (void)async.update(weak, [&](NativeView& self, gui::Context<NativeView>& c) {
              self.m_loading = false;
              // On failure only the error changes. The reply, page, cursor and pending edit stay
              // as they were, so a failed Next on page 3 leaves the view on page 3 and a second
              // try asks for page 4 again.
              if (!outcome.result) {
                  self.m_error = outcome.result.error().chain();
              } else {
                  self.m_reply = std::move(outcome.result->reply);
                  // The old picture must go even when the new reply has none, because render
                  // prefers a picture to tables and would go on showing it.
                  self.m_image.reset();
                  if (outcome.image && !outcome.image->frames.empty())
                      self.m_image = raster_of(outcome.image->frames.front(), outcome.image->width, outcome.image->height);
                  self.m_page = page;
                  // Every successful run closes the edit, whatever it was asked for. The cursor
                  // returns to the first cell because the new reply may have fewer rows or cells.
                  self.m_pending_edit = nullptr;
                  self.m_cursor_row = 0;
                  self.m_cursor_cell = 0;
              }
              c.notify();
          });
      }).detach();
}

// A cell can be edited when nothing is running, no other edit is open, the source allows edits,
// its row has a numeric `id` and the cell itself is not an object. Labelled cells are objects, so
// they are read-only.
bool NativeView::cell_editable(std::size_t row, std::size_t index) const
{
    const Value* cells = row_cells(m_reply, row);
    const Value* rows = array_member(m_reply, "rows");
    if (m_loading || !can_edit() || !m_pending_edit.is_null() || !cells || index >= cells->size())
        return false;
    // No check of `rows` is needed here: `cells` was found, so the row exists.
    const Value* id = member((*rows)[row], "id");
    return id && id->is_number() && !(*cells)[index].is_object();
}

bool NativeView::start_edit(std::size_t row, std::size_t index, gui::Window& window, gui::Context<NativeView>& cx)
{
    if (!cell_editable(row, index))
        return false;
    const Value& cell = (*row_cells(m_reply, row))[index];
    const Value* columns = array_member(m_reply, "columns");
    Value edit = Value::object();
    // A row can be longer than the list of columns; the column is then sent as null.
    edit["column"] = columns && index < columns->size() ? (*columns)[index] : Value(nullptr);
    edit["id"] = *member((*array_member(m_reply, "rows"))[row], "id");
    // The value as last shown travels with the new text, so the provider can see which value the
    // edit started from.
    edit["old"] = cell;
    m_pending_edit = std::move(edit);
    // A null cell starts as an empty input, not as the word "null" that cell_text would give. This
    // call also makes the input if there is none yet, which the focus line below relies on.
    set_input_text(cell.is_null() ? std::string() : cell_text(cell), window, cx);
    window.focus(m_input->read(cx.app()).focus_handle());
    cx.notify();
    return true;
}

void NativeView::cancel_edit(gui::Context<NativeView>& cx)
{
    m_pending_edit = nullptr;
    m_error.clear();
    cx.notify();
}

// The result says whether the key was used, and the caller stops its propagation on true. A key
// that belongs to the view but has nothing to do, such as Page Up on page 0, still counts as used.
bool NativeView::key(const gui::Keystroke& key, gui::Window& window, gui::Context<NativeView>& cx)
{
    bool plain = key.modifiers == gui::Modifiers {};
    const Value* rows = array_member(m_reply, "rows");
    std::size_t row_count = rows ? rows->size() : 0;
    // While a cell is edited only a plain Escape is taken. The other keys answer false, so letters
    // such as T reach the input and do not switch tables.
    if (!m_pending_edit.is_null()) {
        if (plain && key.key == "escape") {
            cancel_edit(cx);
            // Without this the focus would stay in the input and the arrows would no longer move
            // the cell cursor.
            window.focus(m_focus);
            return true;
        }
        return false;
    }
    if (plain && key.key == "pagedown") {
        const Value* more = member(m_reply, "more");
        // `more` must be a real true; a missing member, a number or a string counts as the last
        // page.
        if (more && more->is_boolean() && more->get<bool>())
            request(m_page + 1, reply_table(), false, cx);
    } else if (plain && key.key == "pageup") {
        if (m_page > 0)
            request(m_page - 1, reply_table(), false, cx);
    } else if (key.modifiers.control && !key.modifiers.shift && !key.modifiers.alt && key.key == "r") {
        request(m_page, reply_table(), false, cx);
    } else if (plain && key.key == "t") {
        const Value* tables = array_member(m_reply, "tables");
        if (!tables || tables->empty())
            return false;
        // Wraps at the end of the list: with 3 tables, index 2 becomes (2 + 1) % 3 = 0. The modulo
        // also brings back an index left over from a longer list.
        m_table = (m_table + 1) % tables->size();
        request(0, (*tables)[m_table], false, cx);
    } else if (plain && (key.key == "up" || key.key == "down") && row_count > 0) {
        // The cursor stops at both ends: with 10 rows, Down on row 9 stays at min(9, 10) = 9. The
        // test for 0 matters because the index is unsigned and would wrap to a huge number.
        m_cursor_row = key.key == "up" ? (m_cursor_row == 0 ? 0 : m_cursor_row - 1) : std::min(row_count - 1, m_cursor_row + 1);
        cx.notify();
    } else if (plain && (key.key == "left" || key.key == "right") && row_count > 0) {
        const Value* cells = row_cells(m_reply, m_cursor_row);
        std::size_t count = cells ? cells->size() : 0;
        if (count == 0)
            return true;
        // Up and Down leave the cell index alone, so it may lie beyond the end of a shorter row.
        // Right brings it back in: from cell 5 in a row of 3 cells it becomes min(2, 6) = 2.
        m_cursor_cell = key.key == "left" ? (m_cursor_cell == 0 ? 0 : m_cursor_cell - 1) : std::min(count - 1, m_cursor_cell + 1);
        cx.notify();
    } else if (plain && key.key == "enter" && row_count > 0) {
        // start_edit does its own checks, and its answer is ignored: Enter on a read-only cell
        // does nothing but still counts as used.
        start_edit(m_cursor_row, m_cursor_cell, window, cx);
    } else {
        return false;
    }
    return true;
}

gui::AnyElement NativeView::render(gui::Window& window, gui::Context<NativeView>& cx)
{
    // Must come first, since the toolbar below dereferences m_input without a check.
    ensure_input(window, cx);
    auto weak = cx.weak_entity();
    // Handlers live in the element tree and hold the view weakly, so they neither keep it alive
    // nor act once it is gone.
    auto on = [weak](auto fn) {
        return [weak, fn](gui::Window& w, gui::App& app) {
            if (auto strong = weak.upgrade())
                strong->update(app, [&](NativeView& v, gui::Context<NativeView>& c) { fn(v, w, c); });
        };
    };
    auto button = [&](gui::ElementId id, std::string label, auto fn) {
        return gui::AnyElement(ui_components::Button(std::move(id)).label(std::move(label)).compact().on_click(on(fn)).render(window, cx.app()));
    };

    gui::Div toolbar = gui::div();
    toolbar.id("native-toolbar").flex_row().items_center().gap(px(8)).padding_x(px(8)).padding_y(px(4)).flex_shrink_0();
    // The three toolbar states exclude each other. During a run there are no buttons, and during
    // an edit only Save and Cancel, so the toolbar cannot turn the page under an open edit.
    if (m_loading) {
        toolbar.child(std::string("Loading…"));
    } else if (!m_pending_edit.is_null()) {
        toolbar.child(gui::AnyElement(gui::div().w(px(240)).child(ui_components::input::Input(*m_input).render(window, cx.app()))));
        toolbar.child(button("save-cell", "Save cell", [](NativeView& v, gui::Window&, gui::Context<NativeView>& c) {
            v.request(v.m_page, v.reply_table(), true, c);
        }));
        toolbar.child(button("cancel-cell", "Cancel", [](NativeView& v, gui::Window&, gui::Context<NativeView>& c) { v.cancel_edit(c); }));
    } else {
        if (m_page > 0)
            toolbar.child(button("prev", "Previous", [](NativeView& v, gui::Window&, gui::Context<NativeView>& c) {
                v.request(v.m_page - 1, v.reply_table(), false, c);
            }));
        if (const Value* more = member(m_reply, "more"); more && more->is_boolean() && more->get<bool>())
            toolbar.child(button("next", "Next", [](NativeView& v, gui::Window&, gui::Context<NativeView>& c) {
                v.request(v.m_page + 1, v.reply_table(), false, c);
            }));
        toolbar.child(button("refresh", "Refresh", [](NativeView& v, gui::Window&, gui::Context<NativeView>& c) {
            v.request(v.m_page, v.reply_table(), false, c);
        }));
        const Value* title = member(m_reply, "title");
        toolbar.child(gui::AnyElement(gui::div().id("native-title").child(title && title->is_string() ? title->get<std::string>() : std::string())));
        // Only this extension gets the sample text box. It is the same input that edits cells, so
        // the two uses must stay in separate branches. Apply sends a null table, as Enter in the
        // input does.
        if (m_registration.extension_id == "ostrelfm.font") {
            toolbar.child(gui::AnyElement(gui::div().w(px(240)).child(ui_components::input::Input(*m_input).render(window, cx.app()))));
            toolbar.child(button("sample", "Apply", [](NativeView& v, gui::Window&, gui::Context<NativeView>& c) { v.request(v.m_page, nullptr, false, c); }));
        }
    }

    gui::Div root = gui::div();
    root.id("native-view").key_context("NativeViewer").track_focus(m_focus).flex_col().size_full().min_h(px(0))
        .child(gui::AnyElement(std::move(toolbar)));
    if (!m_error.empty())
        root.child(gui::AnyElement(gui::div().id("native-error").padding_x(px(8)).text_color(gui::rgb(0xE05252)).child(m_error)));
    // A picture takes the place of the tables. Before the first good reply there is neither, and
    // only the toolbar and a possible error are drawn.
    if (m_image) {
        root.child(gui::AnyElement(gui::div().id("native-image").flex_1().min_h(px(0)).child(gui::AnyElement(gui::img(m_image).size_full()))));
    } else if (!m_reply.is_null()) {
        gui::Div tables = gui::div();
        tables.id("tables").w(px(170)).flex_shrink_0().flex_col().overflow_y_scroll();
        if (const Value* list = array_member(m_reply, "tables"))
            for (std::size_t i = 0; i < list->size(); ++i) {
                // Copied, because the click handler outlives this render and the reply may have
                // been replaced by the time of the click.
                Value entry = (*list)[i];
                tables.child(button(gui::ElementId("table", static_cast<std::int64_t>(i)), entry.is_string() ? entry.get<std::string>() : std::string(),
                                    [entry, i](NativeView& v, gui::Window&, gui::Context<NativeView>& c) {
                                        // The list stays visible during an edit, and a run for
                                        // another table would discard the edit when it succeeds,
                                        // so clicks are ignored until then.
                                        if (!v.m_pending_edit.is_null())
                                            return;
                                        v.m_table = i;
                                        v.request(0, entry, false, c);
                                    }));
            }
        const Value* columns = array_member(m_reply, "columns");
        // Header and rows share one fixed width so that their columns line up: 4 columns give 4 ×
        // 190 = 760 pixels, whatever the number of cells in a row.
        float row_width = column_width * static_cast<float>(columns ? columns->size() : 0);
        gui::Div grid = gui::div();
        grid.id(gui::ElementId("grid", static_cast<std::int64_t>(m_page))).flex_1().min_w(px(0)).flex_col().overflow_x_scroll().overflow_y_scroll();
        gui::Div header = gui::div();
        header.flex_row().w(px(row_width)).flex_shrink_0().font_weight(gui::FontWeight(700));
        if (columns)
            for (const Value& column : *columns)
                header.child(gui::AnyElement(gui::div().w(px(column_width)).flex_shrink_0().overflow_hidden().child(column.is_string() ? column.get<std::string>() : std::string())));
        grid.child(gui::AnyElement(std::move(header)));
        std::size_t stride = cell_stride(m_reply);
        if (const Value* rows = array_member(m_reply, "rows"))
            for (std::size_t r = 0; r < rows->size(); ++r) {
                gui::Div line = gui::div();
                line.flex_row().w(px(row_width)).flex_shrink_0();
                if (const Value* cells = array_member((*rows)[r], "cells"))
                    for (std::size_t i = 0; i < cells->size(); ++i) {
                        bool editable = cell_editable(r, i);
                        bool at_cursor = r == m_cursor_row && i == m_cursor_cell;
                        // With a stride of 5, cell 3 of row 2 gets id 2 × 5 + 3 = 13.
                        gui::Div cell = gui::div().id(gui::ElementId("cell", static_cast<std::int64_t>(r * stride + i))).w(px(column_width))
                                            .flex_shrink_0().overflow_hidden().whitespace_nowrap().child(cell_text((*cells)[i]));
                        if (at_cursor)
                            cell.bg(gui::rgba(0x4A90D940));
                        // Only an editable cell gets a click handler. The handler keeps just the
                        // row and cell numbers, and start_edit checks them again against the reply
                        // of that moment.
                        if (editable)
                            line.child(gui::AnyElement(std::move(cell).on_click([weak, r, i](const gui::MouseUpEvent&, gui::Window& w, gui::App& app) {
                                if (auto strong = weak.upgrade())
                                    strong->update(app, [&](NativeView& v, gui::Context<NativeView>& c) { v.start_edit(r, i, w, c); });
                            })));
                        else
                            line.child(gui::AnyElement(std::move(cell)));
                    }
                grid.child(gui::AnyElement(std::move(line)));
            }
        grid.child(gui::AnyElement(gui::div().id("native-footer").padding_y(px(4)).child(
            std::string(can_edit() ? "Select a writable cell to edit it." : "Read-only"))));
        root.child(gui::AnyElement(gui::div().flex_row().flex_1().min_h(px(0)).child(gui::AnyElement(std::move(tables))).child(gui::AnyElement(std::move(grid)))));
    }
    return gui::AnyElement(std::move(root).on_key_down([weak](const gui::KeyDownEvent& event, gui::DispatchContext& dc) {
        auto strong = weak.upgrade();
        // Propagation stops only if the view is still there and key() used the keystroke;
        // otherwise the event goes on to other handlers.
        if (strong && dc.app() && dc.window()
            && strong->update(*dc.app(), [&](NativeView& v, gui::Context<NativeView>& c) {
                   // The input types its own keys; only Escape reaches the view from it, to end an edit.
                   bool own = dc.window()->input().is_focused(v.focus_handle());
                   return (own || (!v.pending_edit().is_null() && event.keystroke.key == "escape")) && v.key(event.keystroke, *dc.window(), c);
               }))
            dc.stop_propagation();
    }));
}

} // namespace app::viewers
