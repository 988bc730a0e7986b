/*
 * Keeps the clipboard's text at hand so that a read need not wait for its owner. An owner change
 * starts a background fetch that fills the shared state, a write fills it at once, and an
 * asynchronous request refreshes it when text arrives. The written item is given back only while
 * its text equals the clipboard's.
 */
#include "gui/platform/gtk/gtk_clipboard.hpp"

#include <gtk/gtk.h>

namespace gui::gtk {

GtkClipboardCache::GtkClipboardCache()
    : m_clipboard(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))
{
    m_handler = g_signal_connect(m_clipboard, "owner-change",
        G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer data) { static_cast<GtkClipboardCache*>(data)->refresh(); }),
        this);
    refresh();
}

// The handler holds a raw pointer to this object, so it must go first; pending fetches hold weak
// references.
GtkClipboardCache::~GtkClipboardCache() { g_signal_handler_disconnect(m_clipboard, m_handler); }

void GtkClipboardCache::refresh()
{
    using Weak = std::weak_ptr<State>;
    // The callback can run after this object is gone, so it owns a heap-allocated weak reference
    // and frees it on each path.
    auto pending = std::make_unique<Weak>(m_state);
    gtk_clipboard_request_text(
        m_clipboard,
        [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<Weak> owned(static_cast<Weak*>(data));
            auto state = owned->lock();
            if (!state)
                return;
            state->text = text ? std::optional<std::string>(text) : std::nullopt;
            // No text also counts as different, so our copy and its metadata are dropped then too.
            if (state->written && state->text != state->written->text)
                state->written.reset();
        },
        pending.release());
}

void GtkClipboardCache::write(const ClipboardItem& item)
{
    gtk_clipboard_set_text(m_clipboard, item.text.c_str(), static_cast<gint>(item.text.size()));
    // Set here, without waiting for the owner-change fetch, so that a read straight after a write
    // finds the item.
    m_state->written = item;
    m_state->text = item.text;
}

void GtkClipboardCache::request(std::function<void(base::Result<std::optional<ClipboardItem>>)> done)
{
    struct Pending {
        std::weak_ptr<State> state;
        std::function<void(base::Result<std::optional<ClipboardItem>>)> done;
    };
    auto pending = std::make_unique<Pending>(Pending { m_state, std::move(done) });
    gtk_clipboard_request_text(
        m_clipboard,
        [](GtkClipboard*, const gchar* text, gpointer data) {
            std::unique_ptr<Pending> owned(static_cast<Pending*>(data));
            if (!text) {
                owned->done(std::optional<ClipboardItem>());
                return;
            }
            ClipboardItem item { text };
            // Our own copy comes back with its metadata.
            if (auto state = owned->state.lock()) {
                state->text = item.text;
                if (state->written && state->written->text == item.text)
                    item = *state->written;
            }
            // Runs even when the cache is gone, then with the plain text alone.
            owned->done(std::optional(std::move(item)));
        },
        pending.release());
}

std::optional<ClipboardItem> GtkClipboardCache::read() const
{
    const auto& s = *m_state;
    if (s.written && s.text == s.written->text)
        return s.written;
    if (!s.text)
        return std::nullopt;
    return ClipboardItem { *s.text };
}

} // namespace gui::gtk
