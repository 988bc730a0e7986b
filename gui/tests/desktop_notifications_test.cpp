// Desktop notifications against a notification server of the test's own on a private
// dbus-daemon that the test starts; the server speaks the org.freedesktop.Notifications
// protocol and records what it was asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <gio/gio.h>

#include "base/testing/session_bus.hpp"
#include "gui/platform/gtk/desktop_notifications.hpp"

namespace {

// GDBus checks incoming calls against this description before it runs the handler. A call with
// other argument types or an undeclared method is refused, so handle_call can unpack without
// checking types. The argument list of Notify has to stay in step with the format string used
// there.
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

// State of the fake server, reached by handle_call through the user data pointer. It has to
// outlive the registration of the object. The handler runs from the main context that spin_until
// turns on the test's own thread, so the fields need no lock.
struct Server {
    std::vector<std::string> calls;
    // Empty: the server does not answer GetCapabilities.
    std::vector<std::string> capabilities {};
    // Raised before use, so the first new notification gets 42 and the next one 43.
    guint32 next_id { 41 };
};

// Plays the server's side of each method: it records Notify and CloseNotification as one line of
// text in order of arrival, then replies. GetCapabilities is answered but not recorded, so the
// tests can count calls without allowing for it.
void handle_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
    GDBusMethodInvocation* invocation, gpointer data)
{
    auto* server = static_cast<Server*>(data);
    if (g_strcmp0(method, "Notify") == 0) {
        const gchar *app, *icon, *summary, *body;
        guint32 replaces;
        GVariantIter* actions;
        GVariantIter* hints;
        gint timeout;
        // The "&s" strings point into parameters and are not freed, while the two iterators are
        // allocated and have to be freed below.
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
        std::string call = std::string("Notify ") + std::to_string(replaces) + " " + summary + " / " + body;
        const gchar* action;
        // Actions travel as one flat list of key, label, key, label. An empty label still shows up
        // as "[]" in the record.
        while (g_variant_iter_next(actions, "&s", &action))
            call += std::string(" [") + action + "]";
        g_variant_iter_free(actions);
        g_variant_iter_free(hints);
        server->calls.push_back(call);
        // A replacement keeps its id and uses up no new number: Notify with 0 gives 42, and Notify
        // with 42 gives 42 again.
        guint32 id = replaces ? replaces : ++server->next_id;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else if (g_strcmp0(method, "GetCapabilities") == 0) {
        if (server->capabilities.empty()) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported", "no");
            return;
        }
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& capability : server->capabilities)
            g_variant_builder_add(&list, "s", capability.c_str());
        // Ends the builder as well, so it needs no clearing.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    } else {
        // CloseNotification is the one declared method left, and its single argument is the id.
        guint32 id;
        g_variant_get(parameters, "(u)", &id);
        server->calls.push_back("CloseNotification " + std::to_string(id));
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

// Runs the default main context until done() holds or about max_ms have passed. Giving up is
// silent, so callers check the outcome themselves. With a condition that is never true it is a
// plain wait during which messages are still handled.
void spin_until(const std::function<bool()>& done, int max_ms = 2000)
{
    for (int i = 0; i < max_ms && !done(); ++i)
        g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
}

TEST(DesktopNotifications, ShowReplaceWithdrawAndActivate)
{
    base::testing::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // Server and client each get a connection of their own, so their messages really pass through
    // the daemon, and each can be closed at the end.
    auto connect = [&] {
        return g_dbus_connection_new_for_address_sync(bus.address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
    };
    GDBusConnection* server_bus = connect();
    GDBusConnection* client_bus = connect();
    ASSERT_TRUE(server_bus && client_bus);

    Server server;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable { handle_call, nullptr, nullptr, {} };
    // The object is registered before the name is requested, so whoever finds the name owned also
    // finds the object there.
    guint object = g_dbus_connection_register_object(
        server_bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, &server, nullptr, nullptr);
    ASSERT_NE(object, 0u);
    GVariant* owned = g_dbus_connection_call_sync(server_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_TRUE(owned);
    g_variant_unref(owned);

    {
        // The inner scope destroys the notifier while its connection is still open.
        gui::gtk::DesktopNotifications notifications(client_bus);
        std::vector<std::string> activated;
        notifications.on_activated([&](const std::string& id, const std::string& action) {
            activated.push_back(id + ":" + action);
        });

        // This server has no capabilities set, so GetCapabilities fails, and the notification
        // still has to go out, with its body unchanged.
        notifications.show({ "update", "Update available", "Version 2", { { "default", "" }, { "install", "Install" } } });
        spin_until([&] { return server.calls.size() == 1; });
        // The same id as before, so it has to arrive as a replacement of 42 rather than as a new
        // notification.
        notifications.show({ "update", "Update ready", "Restart to finish" });
        spin_until([&] { return server.calls.size() == 2; });
        EXPECT_EQ(server.calls[0], "Notify 0 Update available / Version 2 [default] [] [install] [Install]");
        EXPECT_EQ(server.calls[1], "Notify 42 Update ready / Restart to finish");

        g_dbus_connection_emit_signal(server_bus, nullptr, "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", 42u, "install"), nullptr);
        // No notification shown here has the id 99, so this signal must not reach the callback. It
        // is sent second, so it arrives after the one that counts.
        g_dbus_connection_emit_signal(server_bus, nullptr, "/org/freedesktop/Notifications",
            "org.freedesktop.Notifications", "ActionInvoked", g_variant_new("(us)", 99u, "default"), nullptr);
        spin_until([&] { return !activated.empty(); });
        spin_until([] { return false; }, 100); // let a stray second signal arrive, if one would
        EXPECT_EQ(activated, std::vector<std::string> { "update:install" });

        notifications.withdraw("update");
        spin_until([&] { return server.calls.size() == 3; });
        EXPECT_EQ(server.calls[2], "CloseNotification 42");

        // Withdrawn before the server answered: closed once it does.
        notifications.show({ "copy", "Copying", "" });
        // The main context does not run between these two calls, so the reply carrying the id
        // cannot have been handled yet. The close can therefore go out only afterwards, as the
        // fifth call, after the Notify that is the fourth.
        notifications.withdraw("copy");
        spin_until([&] { return server.calls.size() == 5; });
        EXPECT_EQ(server.calls[4], "CloseNotification 43");
    }

    // Unregistering comes first, as the object still points at the local server.
    g_dbus_connection_unregister_object(server_bus, object);
    g_dbus_node_info_unref(node);
    g_dbus_connection_close_sync(client_bus, nullptr, nullptr);
    g_dbus_connection_close_sync(server_bus, nullptr, nullptr);
    g_object_unref(client_bus);
    g_object_unref(server_bus);
}

// The bodies of a server that reads markup are escaped; a plain-text server gets them as they are.
TEST(DesktopNotifications, BodiesAreEscapedForMarkupServers)
{
    // An ampersand in the input is escaped once, and those that the escaping itself adds are left
    // alone.
    EXPECT_EQ(gui::gtk::escape_body_markup("<b>a & 'b'</b> \"c\""),
        "&lt;b&gt;a &amp; &apos;b&apos;&lt;/b&gt; &quot;c&quot;");

    base::testing::PrivateSessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    // Both passes share one daemon, but each has new connections and a new Server, so the ids and
    // the record start afresh.
    for (bool markup : { true, false }) {
        auto flags = GDBusConnectionFlags(
            G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GDBusConnection* server_bus = g_dbus_connection_new_for_address_sync(bus.address().c_str(), flags, nullptr, nullptr, nullptr);
        GDBusConnection* client_bus = g_dbus_connection_new_for_address_sync(bus.address().c_str(), flags, nullptr, nullptr, nullptr);
        ASSERT_TRUE(server_bus && client_bus);
        Server server;
        // The two lists differ in "body-markup" alone, so that entry decides whether the body is
        // escaped.
        server.capabilities = markup ? std::vector<std::string> { "body", "body-markup", "actions" }
                                     : std::vector<std::string> { "body", "actions" };
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
        static const GDBusInterfaceVTable vtable { handle_call, nullptr, nullptr, {} };
        guint object = g_dbus_connection_register_object(
            server_bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, &server, nullptr, nullptr);
        GVariant* owned = g_dbus_connection_call_sync(server_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ASSERT_TRUE(owned);
        g_variant_unref(owned);
        {
            gui::gtk::DesktopNotifications notifications(client_bus);
            // Shown before the capabilities arrived: it waits for them, and only the later one goes.
            notifications.show({ "error", "Could Not Copy", "first" });
            notifications.show({ "error", "Could Not Copy", "<a> & <b>", { { "default", "Open" } } });
            spin_until([&] { return !server.calls.empty(); });
            // Waits a little longer, so that a wrongly sent "first" would be counted as well.
            spin_until([] { return false; }, 50);
            ASSERT_EQ(server.calls.size(), 1u);
            // The replaced id is 0 because the earlier text never reached the server and so has no
            // number to replace.
            EXPECT_EQ(server.calls[0],
                markup ? "Notify 0 Could Not Copy / &lt;a&gt; &amp; &lt;b&gt; [default] [Open]"
                       : "Notify 0 Could Not Copy / <a> & <b> [default] [Open]");
        }
        g_dbus_connection_unregister_object(server_bus, object);
        // Gives the name up before the next pass asks for it, without relying on how soon the
        // daemon notices the closed connection.
        GVariant* released = g_dbus_connection_call_sync(server_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
            "org.freedesktop.DBus", "ReleaseName", g_variant_new("(s)", "org.freedesktop.Notifications"), nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // The call returns null on failure, and g_variant_unref does not accept null.
        if (released)
            g_variant_unref(released);
        g_dbus_node_info_unref(node);
        g_dbus_connection_close_sync(client_bus, nullptr, nullptr);
        g_dbus_connection_close_sync(server_bus, nullptr, nullptr);
        g_object_unref(client_bus);
        g_object_unref(server_bus);
    }
}

} // namespace
