// A real Secret Service for tests: gnome-keyring on a private session bus, its login keyring in
// a folder of its own, never the user's. GLib keeps the first session bus it was given for the
// whole process, so a process starts one keyring and keeps it (suites share it, and a repeated
// run finds it still there); the child and its folder go when the process ends.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "base/spawn.hpp"
#include "base/testing/session_bus.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::remote::testing {

class TestKeyring {
public:
    // Empty once the Secret Service runs, else what went wrong; only the first call starts it.
    std::string start()
    {
        if (m_started)
            return m_error;
        m_started = true;
        m_error = start_service();
        return m_error;
    }

private:
    std::string start_service()
    {
        m_bus = std::make_unique<base::testing::PrivateSessionBus>();
        m_home = std::make_unique<base::testing::TempDir>();
        if (m_bus->address().empty())
            return "no session bus";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().c_str(), 1);
        base::SpawnOptions options;
        options.program = "gnome-keyring-daemon";
        options.args = { "--foreground", "--components=secrets", "--unlock" };
        options.env = { { "DBUS_SESSION_BUS_ADDRESS", m_bus->address() },
                        { "HOME", m_home->path().string() },
                        { "XDG_DATA_HOME", (*m_home / "data").string() },
                        { "XDG_RUNTIME_DIR", m_home->path().string() } };
        options.out = base::Stdio::null();
        options.err = base::Stdio::null();
        options.group = base::ProcessGroup::New;
        auto child = base::spawn(options);
        if (!child)
            return child.error().message();
        m_keyring = std::move(*child);
        // The login keyring's password; the keyring is made with it when the input ends.
        {
            base::Fd input = m_keyring.take_stdin();
            if (::write(input.get(), "ostrel-test", 11) != 11)
                return "the keyring took no password";
        }
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            m_bus->address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection)
            return "no connection to the session bus";
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool up = false;
        while (!(up = name_has_owner(connection, "org.freedesktop.secrets")) && std::chrono::steady_clock::now() < until &&
               !m_keyring.has_exited())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        g_object_unref(connection);
        if (!up)
            return "gnome-keyring-daemon did not take the Secret Service's name";
        // The name comes first, the login keyring right after.
        bool ready = false;
        while (!(ready = has_default_collection()) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ready ? "" : "the login keyring was not made";
    }

    static bool name_has_owner(GDBusConnection* bus, const char* name)
    {
        GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (!reply)
            return false;
        gboolean owned = false;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned;
    }

    static bool has_default_collection()
    {
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
        if (!service)
            return false;
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, nullptr, nullptr);
        g_object_unref(service);
        if (collection)
            g_object_unref(collection);
        return collection != nullptr;
    }

    std::unique_ptr<base::testing::PrivateSessionBus> m_bus;
    std::unique_ptr<base::testing::TempDir> m_home;
    base::Child m_keyring;
    bool m_started { false };
    std::string m_error;
};

} // namespace app::remote::testing
