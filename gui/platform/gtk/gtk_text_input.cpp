/*
 * Feeds what a GtkIMContext produces into an InputHandler and answers the context's questions
 * about the text around the caret. The callbacks are connected with the object itself as their
 * data, and each asks m_handler afresh for the current handler, so a change of focused view needs
 * no reconnecting. GTK counts in characters or bytes and the handler in UTF-16 units, so offsets
 * are converted against the very text they refer to.
 */
#include "gui/platform/gtk/gtk_text_input.hpp"

#include <string>

#include <gtk/gtk.h>

#include "base/utf8.hpp"
#include "gui/platform/gtk/gtk_input.hpp"

namespace gui::gtk {

namespace {

// The whole text and the caret (the selection's moving end) of the handler, in UTF-16.
struct Surrounding {
    std::string text;
    text::Utf16Count caret_utf16 {};
};

// Gives nothing when the handler has no selection or returns no text. For a selection from 2 to 5
// the caret is 2 when it is reversed and 5 otherwise.
std::optional<Surrounding> surrounding(InputHandler& handler)
{
    auto selection = handler.selected_text_range();
    if (!selection)
        return std::nullopt;
    Utf16Range all { text::Utf16Count(), handler.text_length() };
    Utf16Range adjusted;
    auto text = handler.text_for_range(all, adjusted);
    if (!text)
        return std::nullopt;
    text::Utf16Count caret = selection->reversed ? selection->range.start : selection->range.end;
    return Surrounding { std::move(*text), caret };
}

} // namespace

GtkTextInput::GtkTextInput(GtkIMContext* context, HandlerSource handler)
    : m_context(GTK_IM_CONTEXT(g_object_ref(context)))
    , m_handler(std::move(handler))
{
    g_signal_connect(m_context, "commit", G_CALLBACK(on_commit), this);
    g_signal_connect(m_context, "preedit-changed", G_CALLBACK(on_preedit_changed), this);
    g_signal_connect(m_context, "retrieve-surrounding", G_CALLBACK(on_retrieve_surrounding), this);
    g_signal_connect(m_context, "delete-surrounding", G_CALLBACK(on_delete_surrounding), this);
}

GtkTextInput::~GtkTextInput()
{
    // Another holder may keep the context alive after the unref, so the callbacks are cut first;
    // otherwise they could run with a dangling self.
    g_signal_handlers_disconnect_by_data(m_context, this);
    g_object_unref(m_context);
}

bool GtkTextInput::filter_keypress(GdkEventKey* event)
{
    // With no handler, or one that takes no text, the key is left to the caller instead of being
    // composed.
    InputHandler* handler = m_handler();
    if (!handler || !handler->accepts_text_input())
        return false;
    return gtk_im_context_filter_keypress(m_context, event);
}

void GtkTextInput::focus_in() { gtk_im_context_focus_in(m_context); }

void GtkTextInput::focus_out() { gtk_im_context_focus_out(m_context); }

void GtkTextInput::update_cursor_location()
{
    InputHandler* handler = m_handler();
    if (!handler)
        return;
    auto selection = handler->selected_text_range();
    if (!selection)
        return;
    auto bounds = handler->bounds_for_range(selection->range);
    if (!bounds)
        return;
    // Fractions are cut off, so 12.7 becomes 12. A bare caret may have no width, so the area is
    // kept at least one pixel wide.
    GdkRectangle area { static_cast<int>(bounds->origin.x.value), static_cast<int>(bounds->origin.y.value),
        std::max(1, static_cast<int>(bounds->size.width.value)), static_cast<int>(bounds->size.height.value) };
    gtk_im_context_set_cursor_location(m_context, &area);
}

void GtkTextInput::on_commit(GtkIMContext*, const char* text, gpointer self)
{
    InputHandler* handler = static_cast<GtkTextInput*>(self)->m_handler();
    if (handler && text)
        handler->replace_text_in_range(std::nullopt, base::utf8::lossy(text));
}

void GtkTextInput::on_preedit_changed(GtkIMContext* context, gpointer self)
{
    auto* input = static_cast<GtkTextInput*>(self);
    InputHandler* handler = input->m_handler();
    if (!handler)
        return;
    gchar* raw = nullptr;
    gint cursor_chars = 0;
    gtk_im_context_get_preedit_string(context, &raw, nullptr, &cursor_chars);
    // The preedit string belongs to the caller, so it is copied before being freed.
    std::string text = raw ? base::utf8::lossy(raw) : std::string();
    g_free(raw);
    if (text.empty()) {
        // The preedit was withdrawn: its text goes, nothing stays marked.
        handler->replace_and_mark_text_in_range(std::nullopt, "", std::nullopt);
        handler->unmark_text();
    } else {
        // GTK counts the preedit cursor in characters.
        text::Utf16Count caret = utf16_offset_from_chars(text, text::chars(static_cast<std::uint64_t>(std::max(cursor_chars, 0))));
        // The caret is an empty range counted within the preedit: in "a", an emoji and "b", a
        // cursor after two characters becomes offset 3, as the emoji takes two UTF-16 units.
        handler->replace_and_mark_text_in_range(std::nullopt, text, Utf16Range { caret, caret });
    }
    input->update_cursor_location();
}

gboolean GtkTextInput::on_retrieve_surrounding(GtkIMContext* context, gpointer self)
{
    InputHandler* handler = static_cast<GtkTextInput*>(self)->m_handler();
    if (!handler)
        return FALSE;
    auto around = surrounding(*handler);
    if (!around)
        return FALSE;
    // GTK wants a byte index here: after a single "é", caret 1 in UTF-16 is byte 2.
    auto cursor = byte_offset_from_utf16(around->text, around->caret_utf16);
    gtk_im_context_set_surrounding(
        context, around->text.c_str(), static_cast<gint>(around->text.size()), static_cast<gint>(cursor.value));
    return TRUE;
}

gboolean GtkTextInput::on_delete_surrounding(GtkIMContext*, int offset, int n_chars, gpointer self)
{
    InputHandler* handler = static_cast<GtkTextInput*>(self)->m_handler();
    if (!handler || n_chars < 0)
        return FALSE;
    auto around = surrounding(*handler);
    if (!around)
        return FALSE;
    // Offsets are characters relative to the caret; count the caret's characters first.
    const std::string& text = around->text;
    std::size_t caret_bytes = byte_offset_from_utf16(text, around->caret_utf16).value;
    long caret_chars = 0;
    // A byte that does not decode counts as one character, so the loop moves past it. With "a",
    // "é" and an emoji before the caret, 7 bytes give 3 characters; offset -1 with n_chars 1 then
    // starts at character 2 and removes the emoji.
    for (std::size_t b = 0; b < caret_bytes;) {
        auto d = base::utf8::decode(text, b);
        b += d ? d->length : 1;
        ++caret_chars;
    }
    long start = caret_chars + offset;
    if (start < 0)
        return FALSE;
    auto from = utf16_offset_from_chars(text, text::chars(static_cast<std::uint64_t>(start)));
    auto to = utf16_offset_from_chars(text, text::chars(static_cast<std::uint64_t>(start + n_chars)));
    handler->replace_text_in_range(Utf16Range { from, to }, "");
    return TRUE;
}

} // namespace gui::gtk
