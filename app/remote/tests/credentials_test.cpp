// Saved secrets against a real Secret Service: gnome-keyring on a private session bus, its
// keyring in the test's own folder, unlocked with an empty password.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "app/remote/credentials.hpp"
#include "base/spawn.hpp"
#include "base/testing/session_bus.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using app::remote::delete_saved_credential;
using app::remote::read_saved_credential;
using app::remote::read_secret;
using app::remote::store_saved_credential;
using app::settings::remote::Profile;

bool name_has_owner(GDBusConnection* bus, const char* name)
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

bool has_default_collection()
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

// One bus and one keyring for the whole suite: the process keeps its session bus connection.
class SavedCredentials : public testing::Test {
protected:
    static void SetUpTestSuite() { keyring_error = start_keyring(); }
    static void TearDownTestSuite()
    {
        secret_service_disconnect();
        keyring.kill_and_reap();
        delete home;
        delete bus;
    }
    void SetUp() override { ASSERT_EQ(keyring_error, ""); }

    // Empty once the Secret Service runs, else what went wrong.
    static std::string start_keyring()
    {
        bus = new base::testing::PrivateSessionBus;
        home = new base::testing::TempDir;
        if (bus->address().empty())
            return "no session bus";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        base::SpawnOptions options;
        options.program = "gnome-keyring-daemon";
        options.args = { "--foreground", "--components=secrets", "--unlock" };
        options.env = { { "DBUS_SESSION_BUS_ADDRESS", bus->address() },
                        { "HOME", home->path().string() },
                        { "XDG_DATA_HOME", (*home / "data").string() },
                        { "XDG_RUNTIME_DIR", home->path().string() } };
        options.out = base::Stdio::null();
        options.err = base::Stdio::null();
        options.group = base::ProcessGroup::New;
        auto child = base::spawn(options);
        if (!child)
            return child.error().message();
        keyring = std::move(*child);
        // The login keyring's password; the keyring is made with it when the input ends.
        {
            base::Fd input = keyring.take_stdin();
            if (::write(input.get(), "ostrel-test", 11) != 11)
                return "the keyring took no password";
        }
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            bus->address().c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!connection)
            return "no connection to the session bus";
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool up = false;
        while (!(up = name_has_owner(connection, "org.freedesktop.secrets")) && std::chrono::steady_clock::now() < until &&
               !keyring.has_exited())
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

    static Profile profile(std::optional<std::string> id)
    {
        Profile profile;
        profile.name = "Work";
        profile.credential_id = std::move(id);
        return profile;
    }

    static inline base::testing::PrivateSessionBus* bus = nullptr;
    static inline base::testing::TempDir* home = nullptr;
    static inline base::Child keyring;
    static inline std::string keyring_error;
};

TEST_F(SavedCredentials, ASecretIsStoredReadAndDeletedPerConfigurationFolder)
{
    Profile work = profile("7f0c4c1e-5a51-4d3b-9d0b-6d2f1f2b1a01");
    ASSERT_TRUE(store_saved_credential(work, "pässword", "/config/one"));
    auto entry = read_saved_credential(work, "/config/one");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->service, "io.ostrel.native.remote./config/one");
    auto secret = read_secret(*entry);
    ASSERT_TRUE(secret) << secret.error().message();
    EXPECT_EQ(*secret, "pässword");

    // The same id under another configuration folder is another entry.
    auto other = read_secret(*read_saved_credential(work, "/config/two"));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().messages(),
              (std::vector<std::string> { "Reading the saved credential", "No matching entry found in secure storage" }));

    ASSERT_TRUE(delete_saved_credential(work, "/config/one"));
    EXPECT_FALSE(read_secret(*entry));
    // Deleting what is already gone succeeds.
    EXPECT_TRUE(delete_saved_credential(work, "/config/one"));
}

TEST_F(SavedCredentials, NoReferenceNoSecretAndNoUtf8AreTold)
{
    auto missing = read_saved_credential(profile(std::nullopt), "/config");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "Missing credential reference");
    // An empty secret stores nothing, even without a reference.
    EXPECT_TRUE(store_saved_credential(profile(std::nullopt), "", "/config"));

    // Another tool stored bytes that are no text.
    Profile odd = profile("0b7c2d59-1b84-4c55-9d55-0d2ff1e2a9c3");
    auto entry = *read_saved_credential(odd, "/config");
    GError* error = nullptr;
    SecretValue* value = secret_value_new("\xff\xfe", 2, "application/octet-stream");
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, (gpointer) "service", (gpointer)entry.service.c_str());
    g_hash_table_insert(attributes, (gpointer) "account", (gpointer)entry.account.c_str());
    static const SecretSchema any = { "io.ostrel.native.remote", SECRET_SCHEMA_NONE,
                                      { { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
                                        { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
                                        { nullptr, SecretSchemaAttributeType(0) } },
                                      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_TRUE(service);
    ASSERT_TRUE(secret_service_store_sync(service, &any, attributes, SECRET_COLLECTION_DEFAULT, "odd", value, nullptr, &error))
        << (error ? error->message : "");
    g_object_unref(service);
    g_hash_table_unref(attributes);
    secret_value_unref(value);
    auto read = read_secret(entry);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().messages(),
              (std::vector<std::string> { "Reading the saved credential", "Data is not UTF-8 encoded" }));
}

} // namespace
