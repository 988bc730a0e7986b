/*
 * Follows the desktop portal's reduced-motion setting over D-Bus and mirrors it into the App.
 * watch reads the setting once on a background thread, applies it, then subscribes to change
 * signals; the signal callback maps each value and sends it through a channel back to the
 * coroutine, which applies it. It ends quietly when the first read yields no connection or no
 * usable value.
 */
#include "ui-base/root/reduce_motion.hpp"

#include <gio/gio.h>

#include <memory>

#include "base/channel.hpp"
#include "gui/async_context.hpp"
#include "gui/context.hpp"

namespace ui_base::reduce_motion {

namespace {

constexpr const char* portal_destination = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* portal_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_namespace = "org.freedesktop.appearance";
constexpr const char* reduced_motion_key = "reduced-motion";

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

// What the first read finds: the connection to keep listening on and the mapped answer.
struct FirstRead {
    // May be set while value is empty, when the bus answers but the setting cannot be read; watch
    // needs both.
    std::shared_ptr<GDBusConnection> connection;
    std::optional<bool> value;
};

// Only a bus that is already there: no autolaunch of a private one.
bool session_bus_known()
{
    if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = g_getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    gchar* path = g_build_filename(runtime, "bus", nullptr);
    bool exists = g_file_test(path, G_FILE_TEST_EXISTS);
    g_free(path);
    return exists;
}

// Blocks on the bus for up to 5000 ms in the call alone, so it must stay off the foreground
// thread; watch runs it on the background executor.
FirstRead read_setting()
{
    if (!session_bus_known())
        return {};
    GError* error = nullptr;
    GDBusConnection* raw = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!raw) {
        g_clear_error(&error);
        return {};
    }
    std::shared_ptr<GDBusConnection> connection(raw, [](GDBusConnection* c) { g_object_unref(c); });
    // The "(ss)" argument is a floating GVariant that the call consumes, so it needs no unref
    // here. The reply is owned by this function.
    GVariant* reply = g_dbus_connection_call_sync(connection.get(), portal_destination, portal_path, portal_interface,
        "Read", g_variant_new("(ss)", appearance_namespace, reduced_motion_key), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return { connection, std::nullopt };
    }
    std::unique_ptr<GVariant, VariantUnref> owned(reply);
    std::optional<bool> value;
    // Read answers with a one-element tuple; any other shape leaves value empty.
    if (g_variant_is_of_type(reply, G_VARIANT_TYPE_TUPLE) && g_variant_n_children(reply) == 1) {
        std::unique_ptr<GVariant, VariantUnref> first(g_variant_get_child_value(reply, 0));
        value = map_value(first.get());
    }
    return { connection, value };
}

// Unsubscribes when it goes out of scope, so each way out of watch stops the signal. It shares the
// connection to keep it alive until then.
struct SignalSubscription {
    std::shared_ptr<GDBusConnection> connection;
    guint id { 0 };
    ~SignalSubscription()
    {
        if (id)
            g_dbus_connection_signal_unsubscribe(connection.get(), id);
    }
};

void on_setting_changed(
    GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer user_data)
{
    auto* sender = static_cast<base::Sender<std::optional<bool>>*>(user_data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    // "&s" borrows the text from parameters without copying, so these pointers must not be kept or
    // freed.
    g_variant_get_child(parameters, 0, "&s", &ns);
    g_variant_get_child(parameters, 1, "&s", &key);
    if (!ns || !key || g_strcmp0(ns, appearance_namespace) != 0 || g_strcmp0(key, reduced_motion_key) != 0)
        return;
    std::unique_ptr<GVariant, VariantUnref> value(g_variant_get_child_value(parameters, 2));
    sender->send(map_value(value.get()));
}

} // namespace

std::optional<bool> map_value(GVariant* value)
{
    if (!value)
        return std::nullopt;
    // The portal may wrap the value in one or more variants.
    std::unique_ptr<GVariant, VariantUnref> current(g_variant_ref(value));
    // The inner value is fetched before reset drops the wrapper around it, so it survives the
    // swap.
    while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT))
        current.reset(g_variant_get_variant(current.get()));
    if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32))
        return std::nullopt;
    // Just 1 means reduced motion: 0 and 2 both give false, while a value that is not a uint32
    // gives nullopt.
    return g_variant_get_uint32(current.get()) == 1;
}

void apply(std::optional<bool> value, gui::App& app)
{
    if (!value)
        return;
    auto& state = app.get_or_default<ReducedMotionState>();
    bool flag = app.reduced_motion();
    // Somebody else set the flag: leave it to them until it is back at our value.
    if (flag != state.last_applied.value_or(false))
        return;
    if (*value != flag) {
        app.set_reduced_motion(*value);
        app.refresh_windows();
    }
    // Recorded even when the flag did not change, so the next call compares against the latest
    // portal answer.
    state.last_applied = *value;
}

gui::Task<void> watch(gui::AsyncApp app)
{
    FirstRead first = co_await app.background_executor().spawn([] { return read_setting(); });
    if (!first.connection || !first.value)
        co_return;
    if (!app.update([&](gui::App& a) { apply(first.value, a); }))
        co_return;

    auto [sender, receiver] = base::channel<std::optional<bool>>();
    // The subscription owns the sender: GDBus may still run a queued callback after the
    // unsubscription, and frees the sender only when none can come any more.
    using SettingSender = base::Sender<std::optional<bool>>;
    auto boxed = std::make_unique<SettingSender>(std::move(sender));
    SignalSubscription subscription { first.connection, 0 };
    subscription.id = g_dbus_connection_signal_subscribe(first.connection.get(), portal_destination, portal_interface,
        "SettingChanged", portal_path, appearance_namespace, G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, boxed.get(),
        [](gpointer owned) { std::unique_ptr<SettingSender> drop(static_cast<SettingSender*>(owned)); });
    if (!subscription.id)
        co_return;
    (void)boxed.release();
    while (true) {
        // Two layers: an empty outer optional means the channel has closed and ends the loop, an
        // empty inner one is a signal whose value could not be mapped and is skipped.
        std::optional<std::optional<bool>> received = co_await gui::recv(receiver);
        if (!received)
            co_return;
        if (!*received)
            continue;
        // A false result from update ends the watcher, and the subscription goes with it.
        if (!app.update([&](gui::App& a) { apply(*received, a); }))
            co_return;
    }
}

} // namespace ui_base::reduce_motion
