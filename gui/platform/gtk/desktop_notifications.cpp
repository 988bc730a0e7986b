/*
 * Shows and withdraws desktop notifications over the session bus, translating between the
 * program's string ids and the numbers the server hands out. A notification first waits until the
 * server has said whether it reads markup, then goes out as an asynchronous Notify call whose
 * reply brings its number. While that call is in flight, later requests for the same id are only
 * noted in the shared state and carried out when the reply arrives. Replies hold the state weakly
 * and do nothing to it once it is gone, while the two signal subscriptions point at it directly
 * and end in the destructor.
 */
#include "gui/platform/gtk/desktop_notifications.hpp"

#include <gio/gio.h>

namespace gui::gtk {

namespace {

constexpr const char* service = "org.freedesktop.Notifications";
constexpr const char* path = "/org/freedesktop/Notifications";
constexpr const char* interface = "org.freedesktop.Notifications";

// What a pending reply needs: the state (weakly, it may be gone) and our id.
struct Pending {
    // Held without its type, so the callbacks cast it back to State; each Pending must therefore
    // be built from a pointer to a State.
    std::weak_ptr<void> state;
    std::string id;
};

} // namespace

DesktopNotifications::DesktopNotifications(GDBusConnection* connection)
{
    // A connection passed in gets a reference of its own, and one fetched later by connect() comes
    // with one, so the destructor releases exactly one either way.
    if (connection)
        m_state->connection = G_DBUS_CONNECTION(g_object_ref(connection));
    const char* name = g_get_application_name();
    m_state->app_name = name ? name : "";
}

DesktopNotifications::~DesktopNotifications()
{
    if (!m_state->connection)
        return;
    if (m_state->subscription_actions)
        g_dbus_connection_signal_unsubscribe(m_state->connection, m_state->subscription_actions);
    if (m_state->subscription_closed)
        g_dbus_connection_signal_unsubscribe(m_state->connection, m_state->subscription_closed);
    g_object_unref(m_state->connection);
}

// Can be called before every request: it does only what is still missing. After a failure the
// connection stays null, so the next call tries the bus again. The first fetch of the bus blocks
// the caller.
bool DesktopNotifications::connect()
{
    auto& s = *m_state;
    if (!s.connection) {
        GError* error = nullptr;
        s.connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!s.connection) {
            // No session bus: notifications are dropped, as on a desktop without a server.
            g_error_free(error);
            return false;
        }
    }
    if (!s.subscription_actions) {
        // The callbacks get the state itself; the subscriptions end before it does.
        s.subscription_actions = g_dbus_connection_signal_subscribe(s.connection, nullptr, interface, "ActionInvoked",
            path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
                auto* state = static_cast<State*>(data);
                guint32 server_id = 0;
                const gchar* action = nullptr;
                // "&s" borrows the string from `parameters`, so `action` must not be freed or kept
                // past this callback.
                g_variant_get(parameters, "(u&s)", &server_id, &action);
                // The map is keyed by our id, so the server's number is searched for among the
                // values; a number we do not hold is ignored.
                for (const auto& [id, sid] : state->server_ids)
                    if (sid == server_id && state->activated) {
                        // The handler may withdraw this very notification, which erases the entry
                        // `id` refers to. The copy outlives that, and the return keeps the loop
                        // from going on over a changed map.
                        auto copy = id;
                        state->activated(copy, action ? action : "");
                        return;
                    }
            },
            &s, nullptr);
        s.subscription_closed = g_dbus_connection_signal_subscribe(s.connection, nullptr, interface,
            "NotificationClosed", path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                gpointer data) {
                auto* state = static_cast<State*>(data);
                guint32 server_id = 0, reason = 0;
                g_variant_get(parameters, "(uu)", &server_id, &reason);
                for (auto it = state->server_ids.begin(); it != state->server_ids.end(); ++it)
                    if (it->second == server_id) {
                        // With the number forgotten, showing the same id again asks for a new
                        // notification instead of replacing a closed one.
                        state->server_ids.erase(it);
                        return;
                    }
            },
            &s, nullptr);
    }
    return true;
}

// Each input character is handled once, so the ampersands added here are not escaped again: "a<b &
// c" becomes "a&lt;b &amp; c".
std::string escape_body_markup(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\'': out += "&apos;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

void DesktopNotifications::ask_capabilities()
{
    auto& s = *m_state;
    if (s.capabilities_asked)
        return;
    // Set before the call, so notifications shown while the answer is under way join the waiting
    // list without asking again.
    s.capabilities_asked = true;
    auto pending = std::make_unique<Pending>(Pending { m_state, {} });
    g_dbus_connection_call(s.connection, service, path, interface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes back the ownership that release() gave up at the call, so the Pending is freed
            // on every path out.
            std::unique_ptr<Pending> owned(static_cast<Pending*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            // A server that does not say is taken to read markup: escaped text is still legible.
            bool markup = true;
            if (reply) {
                // Once the server answers, markup has to be listed; an empty list means plain
                // text.
                markup = false;
                GVariantIter* iter = nullptr;
                const gchar* capability = nullptr;
                g_variant_get(reply, "(as)", &iter);
                while (g_variant_iter_next(iter, "&s", &capability))
                    markup = markup || g_strcmp0(capability, "body-markup") == 0;
                g_variant_iter_free(iter);
                g_variant_unref(reply);
            } else {
                g_error_free(error);
            }
            auto locked = std::static_pointer_cast<State>(owned->state.lock());
            if (!locked)
                return;
            locked->body_markup = markup;
            // `body_markup` is set and the list emptied before anything is delivered, so from here
            // on show() delivers directly and nothing waits twice.
            auto waiting = std::move(locked->waiting);
            locked->waiting.clear();
            for (const auto& notification : waiting)
                State::deliver(locked, notification);
        },
        pending.release());
}

void DesktopNotifications::show(const DesktopNotification& notification)
{
    if (!connect())
        return;
    // Tests whether an answer is known, not what it was: a stored false goes on to deliver().
    if (!m_state->body_markup) {
        // Only the newest notification of an id waits, at the end of the list: showing A, B, A
        // leaves B, A.
        std::erase_if(m_state->waiting, [&](const DesktopNotification& n) { return n.id == notification.id; });
        m_state->waiting.push_back(notification);
        ask_capabilities();
        return;
    }
    State::deliver(m_state, notification);
}

void DesktopNotifications::State::deliver(const std::shared_ptr<State>& state, const DesktopNotification& notification)
{
    // At most one Notify call per id is under way. A second one would not know the first one's
    // number and would open another notification beside it.
    auto it = state->in_flight.find(notification.id);
    if (it != state->in_flight.end()) {
        // Replace it once the server has told us its number.
        it->second.replacement = notification;
        // Showing an id again overrides a withdrawal noted while the call was in flight.
        it->second.withdrawn = false;
        return;
    }
    State::send(state, notification);
}

void DesktopNotifications::State::send(const std::shared_ptr<State>& state, const DesktopNotification& notification)
{
    auto& s = *state;
    auto known = s.server_ids.find(notification.id);
    // Zero asks the server for a new notification; a known number makes it update that one in
    // place.
    guint32 replaces = known == s.server_ids.end() ? 0 : known->second;
    s.in_flight[notification.id] = {};

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The protocol wants one flat list of keys and labels in turn: the pair ("default", "Open")
    // adds "default", then "Open".
    for (const auto& [key, label] : notification.actions) {
        g_variant_builder_add(&actions, "s", key.c_str());
        g_variant_builder_add(&actions, "s", label.c_str());
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    std::string body = s.body_markup.value_or(true) ? escape_body_markup(notification.body) : notification.body;
    // The new variant consumes both builders, and the call takes over the floating `parameters`,
    // so none of them is freed here. The final -1 leaves the expiry time to the server.
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", s.app_name.c_str(), replaces, "",
        notification.title.c_str(), body.c_str(), &actions, &hints, -1);

    auto pending = std::make_unique<Pending>(Pending { state, notification.id });
    g_dbus_connection_call(s.connection, service, path, interface, "Notify", parameters, G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> owned(static_cast<Pending*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            guint32 server_id = 0;
            if (reply) {
                g_variant_get(reply, "(u)", &server_id);
                g_variant_unref(reply);
            } else {
                g_error_free(error);
            }
            auto locked = std::static_pointer_cast<State>(owned->state.lock());
            if (!locked)
                return;
            auto flight = locked->in_flight.find(owned->id);
            // Copied out because the entry is erased next. It must go even when the call failed,
            // or deliver() would hold back later notifications of this id for a reply that never
            // comes.
            State::InFlight next = flight == locked->in_flight.end() ? State::InFlight {} : flight->second;
            if (flight != locked->in_flight.end())
                locked->in_flight.erase(flight);
            if (!server_id)
                return;
            // The withdrawal came before the number was known, so the notification is closed as
            // soon as it can be named.
            if (next.withdrawn) {
                g_dbus_connection_call(G_DBUS_CONNECTION(source), service, path, interface, "CloseNotification",
                    g_variant_new("(u)", server_id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
                locked->server_ids.erase(owned->id);
                return;
            }
            // Stored before the replacement is sent, since send() looks it up. If A is shown with
            // texts 1, 2 and 3 before the reply brings 7, text 2 is dropped and text 3 goes out
            // replacing 7.
            locked->server_ids[owned->id] = server_id;
            if (next.replacement)
                State::send(locked, *next.replacement);
        },
        pending.release());
}

void DesktopNotifications::withdraw(const std::string& id)
{
    if (!connect())
        return;
    auto& s = *m_state;
    // An id can be waiting for the capabilities, in flight or known to the server, and each place
    // is dealt with in turn. An id found in none of them is ignored.
    std::erase_if(s.waiting, [&](const DesktopNotification& n) { return n.id == id; });
    if (auto flight = s.in_flight.find(id); flight != s.in_flight.end()) {
        flight->second.withdrawn = true;
        // Dropped so that a newer text noted earlier does not outlive the withdrawal.
        flight->second.replacement.reset();
        return;
    }
    auto it = s.server_ids.find(id);
    if (it == s.server_ids.end())
        return;
    g_dbus_connection_call(s.connection, service, path, interface, "CloseNotification", g_variant_new("(u)", it->second),
        nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    // Forgotten at once rather than on the server's closed signal, so a show() right after this
    // opens a new notification.
    s.server_ids.erase(it);
}

} // namespace gui::gtk
