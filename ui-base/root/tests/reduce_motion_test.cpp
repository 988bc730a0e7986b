// The reduced-motion watcher against a private session bus that the test starts, with a fake
// "org.freedesktop.portal.Settings" service that speaks the portal's protocol: Read (its
// answer wrapped in two variants, as the portal does), ReadOne, NotFound errors for settings
// it does not have, and the SettingChanged signal. The service runs on a thread of its own.
#include "ui-base/root/reduce_motion.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include <gio/gio.h>

#include "base/testing/session_bus.hpp"
#include "gui/context.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"

using namespace ui_base;

namespace {

constexpr const char* portal_xml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/><arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/><arg type="s" name="key"/><arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* reduced_motion = "reduced-motion";
constexpr const char* path = "/org/freedesktop/portal/desktop";
constexpr const char* interface = "org.freedesktop.portal.Settings";

// The desktop portal's Settings service, holding one setting.
class FakePortal {
public:
    // `value` is what the setting holds (floating references are sunk); none: not found.
    FakePortal(const std::string& address, GVariant* value)
        : m_value(value ? g_variant_ref_sink(value) : nullptr)
    {
        m_thread = std::thread([this, address] { run(address); });
        std::unique_lock lock(m_mutex);
        m_ready_cv.wait(lock, [this] { return m_ready; });
    }
    ~FakePortal()
    {
        g_main_loop_quit(m_loop);
        m_thread.join();
        if (m_value)
            g_variant_unref(m_value);
    }
    bool serving() const { return m_serving; }
    int reads() const
    {
        std::lock_guard lock(m_mutex);
        return m_reads;
    }
    void emit(GVariant* value, const char* key = reduced_motion)
    {
        g_dbus_connection_emit_signal(m_connection, nullptr, path, interface, "SettingChanged",
            g_variant_new("(ssv)", appearance, key, value), nullptr);
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }

private:
    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<FakePortal*>(data);
        const gchar *ns = nullptr, *key = nullptr;
        g_variant_get(parameters, "(&s&s)", &ns, &key);
        std::lock_guard lock(self->m_mutex);
        ++self->m_reads;
        if (!self->m_value || g_strcmp0(ns, appearance) != 0 || g_strcmp0(key, reduced_motion) != 0) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.portal.Error.NotFound", "Requested setting not found");
            return;
        }
        // Read wraps the value once more than ReadOne.
        GVariant* answer = g_strcmp0(method, "Read") == 0 ? g_variant_new_variant(self->m_value) : self->m_value;
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", answer));
    }

    void run(const std::string& address)
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        m_loop = g_main_loop_new(context, FALSE);
        m_connection = g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(
                G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(portal_xml, nullptr);
        static const GDBusInterfaceVTable vtable { call, nullptr, nullptr, {} };
        guint object = 0;
        if (m_connection) {
            object = g_dbus_connection_register_object(
                m_connection, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
            GVariant* owned = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u),
                nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            m_serving = object && owned;
            if (owned)
                g_variant_unref(owned);
        }
        {
            std::lock_guard lock(m_mutex);
            m_ready = true;
        }
        m_ready_cv.notify_all();
        g_main_loop_run(m_loop);
        if (object)
            g_dbus_connection_unregister_object(m_connection, object);
        if (m_connection) {
            g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
            g_object_unref(m_connection);
        }
        g_dbus_node_info_unref(node);
        g_main_loop_unref(m_loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    GVariant* m_value { nullptr };
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready_cv;
    bool m_ready { false };
    bool m_serving { false };
    int m_reads { 0 };
    GMainLoop* m_loop { nullptr };
    GDBusConnection* m_connection { nullptr };
};

struct Blank {
    gui::AnyElement render(gui::Window&, gui::Context<Blank>&) { return gui::AnyElement(gui::div()); }
};

// One private bus for the suite: the watcher connects to the process's session bus, which
// GLib keeps once per process while anybody holds it.
class ReducedMotionWatcher : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_bus = new base::testing::PrivateSessionBus();
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
            s_previous_address = old;
        setenv("DBUS_SESSION_BUS_ADDRESS", s_bus->address().c_str(), 1);
        s_session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        // The bus goes before the process does; that must not end the test program.
        if (s_session)
            g_dbus_connection_set_exit_on_close(s_session, FALSE);
    }
    static void TearDownTestSuite()
    {
        delete s_bus;
        s_bus = nullptr;
        if (s_session)
            g_object_unref(s_session);
        s_session = nullptr;
        if (s_previous_address)
            setenv("DBUS_SESSION_BUS_ADDRESS", s_previous_address->c_str(), 1);
        else
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_bus->address().empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(s_session);
        window.emplace(cx.open_window(
            [](gui::Window&, gui::App& app) { return app.new_entity<Blank>([](auto&) { return Blank {}; }); }));
    }

    // A dropped watcher unsubscribes; GDBus lets go of what the subscription holds on the
    // next turns of the main context.
    void TearDown() override
    {
        task = {};
        cx.run_until_parked();
        drain_main_context();
    }
    static void drain_main_context()
    {
        for (int i = 0; i < 20; ++i)
            while (g_main_context_iteration(nullptr, FALSE)) { }
    }

    void start()
    {
        task = cx.app().spawn([](gui::AsyncApp& async) { return reduce_motion::watch(async); });
    }

    // Lets the bus, the watcher and the app run until `done` holds (or a few seconds pass).
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            while (g_main_context_iteration(nullptr, FALSE)) { }
            cx.run_until_parked();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Sends `value` until the watcher, once subscribed, has taken it into the flag.
    bool signal_until_flag(FakePortal& portal, guint32 value)
    {
        bool want = value == 1;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            portal.emit(g_variant_new_uint32(value));
            if (wait_for([&] { return cx.app().reduced_motion() == want; }, std::chrono::milliseconds(50)))
                return true;
        }
        return false;
    }
    std::uint64_t frames() const { return window->frame_count(); }

    static inline base::testing::PrivateSessionBus* s_bus { nullptr };
    static inline GDBusConnection* s_session { nullptr };
    static inline std::optional<std::string> s_previous_address;

    gui::TestAppContext cx;
    std::optional<gui::TestWindow> window;
    gui::Task<void> task;
};

} // namespace

TEST_F(ReducedMotionWatcher, AnAnswerOfOneAtStartUpTurnsTheFlagOnAndRedraws)
{
    FakePortal portal(s_bus->address(), g_variant_new_uint32(1));
    ASSERT_TRUE(portal.serving());
    auto before = frames();
    start();
    ASSERT_TRUE(wait_for([&] { return cx.app().reduced_motion(); }));
    EXPECT_EQ(frames(), before + 1);
    EXPECT_EQ(portal.reads(), 1);
    EXPECT_FALSE(task.is_ready()) << "the watcher goes on listening";
}

TEST_F(ReducedMotionWatcher, FollowsTheSignalsOneRedrawPerChange)
{
    FakePortal portal(s_bus->address(), g_variant_new_uint32(0));
    start();
    ASSERT_TRUE(wait_for([&] { return portal.reads() == 1; }));
    EXPECT_FALSE(cx.app().reduced_motion());
    auto before = frames();
    ASSERT_TRUE(signal_until_flag(portal, 1));
    EXPECT_EQ(frames(), before + 1);

    // The same value again, a value of the wrong type, another key: nothing changes and the
    // watcher keeps listening, so the next real change still arrives.
    portal.emit(g_variant_new_uint32(1));
    portal.emit(g_variant_new_string("0"));
    portal.emit(g_variant_new_uint32(0), "color-scheme");
    portal.emit(g_variant_new_uint32(0));
    ASSERT_TRUE(wait_for([&] { return !cx.app().reduced_motion(); }));
    EXPECT_EQ(frames(), before + 2);
    EXPECT_FALSE(task.is_ready());
}

// Answers that give no usable value end the watcher at once and leave motion on; a number
// other than 1 is an answer, and means normal motion.
TEST_F(ReducedMotionWatcher, UnusableAnswersEndTheWatcherWithMotionOn)
{
    struct Case {
        const char* name;
        std::function<GVariant*()> value; // null: the portal does not have the setting
        bool ends;
    };
    std::vector<Case> cases = {
        { "2", [] { return g_variant_new_uint32(2); }, false },
        { "a string", [] { return g_variant_new_string("1"); }, true },
        { "a boolean", [] { return g_variant_new_boolean(TRUE); }, true },
        { "not found", [] { return nullptr; }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gui::TestAppContext app;
        FakePortal portal(s_bus->address(), c.value());
        auto watcher = app.app().spawn([](gui::AsyncApp& async) { return reduce_motion::watch(async); });
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (portal.reads() == 0 && std::chrono::steady_clock::now() < until)
            app.run_until_parked();
        app.run_until_parked();
        EXPECT_EQ(portal.reads(), 1);
        EXPECT_EQ(watcher.is_ready(), c.ends);
        EXPECT_FALSE(app.app().reduced_motion());
        watcher = {};
        app.run_until_parked();
        drain_main_context();
    }
}

TEST_F(ReducedMotionWatcher, NoPortalOnTheBusLeavesMotionOn)
{
    start();
    ASSERT_TRUE(wait_for([&] { return task.is_ready(); }));
    EXPECT_FALSE(cx.app().reduced_motion());
}

// Without any session bus the watcher does not start one; it ends, and motion stays on.
TEST(ReducedMotionWithoutBus, EndsAtOnce)
{
    std::optional<std::string> previous;
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        previous = old;
    std::optional<std::string> runtime;
    if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
        runtime = old;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", 1);
    {
        gui::TestAppContext cx;
        auto watcher = cx.app().spawn([](gui::AsyncApp& async) { return reduce_motion::watch(async); });
        cx.run_until_parked();
        EXPECT_TRUE(watcher.is_ready());
        EXPECT_FALSE(cx.app().reduced_motion());
    }
    if (previous)
        setenv("DBUS_SESSION_BUS_ADDRESS", previous->c_str(), 1);
    if (runtime)
        setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}
