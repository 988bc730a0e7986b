// Saved secrets against a real Secret Service: gnome-keyring on a private session bus, its
// keyring in the test's own folder, unlocked with an empty password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>

#include <libsecret/secret.h>

#include "app/remote/credentials.hpp"
#include "app/remote/tests/test_keyring.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

using app::remote::delete_saved_credential;
using app::remote::read_saved_credential;
using app::remote::read_secret;
using app::remote::store_saved_credential;
using app::settings::remote::Profile;

// Without a keyring the save says so in our words, with the way out, and a removal says
// once what it was doing. First in the file: the process keeps the service once it has one.
TEST(NoKeyring, SavingAndRemovingSayThatNoKeyringRunsAndHowToSaveWithoutIt)
{
    base::testing::TempDir runtime;
    struct Case {
        const char* what;
        std::optional<std::string> bus;
        std::optional<std::string> display;
    };
    // A desktop has a display: without a bus the library then tries to start one for the
    // session (dbus-launch, not on this PATH) and fails in words of its own.
    const Case cases[] = {
        { "no session bus (the library would tell of dbus-launch)", std::nullopt, std::nullopt },
        { "a bus address where nothing listens", "unix:path=" + (runtime.path() / "gone").string(), std::nullopt },
        { "a display and no session bus", std::nullopt, ":97" },
        { "a display and a bus address where nothing listens", "unix:path=" + (runtime.path() / "gone").string(), ":97" },
    };
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : { "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR", "PATH" }) {
        const char* value = std::getenv(name);
        saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    ::setenv("PATH", runtime.path().c_str(), 1);
    Profile work;
    work.name = "Work";
    work.credential_id = "7f0c4c1e-5a51-4d3b-9d0b-6d2f1f2b1a09";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bus)
            ::setenv("DBUS_SESSION_BUS_ADDRESS", c.bus->c_str(), 1);
        else
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        if (c.display)
            ::setenv("DISPLAY", c.display->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
        auto stored = store_saved_credential(work, "secret", "/config/one");
        ASSERT_FALSE(stored);
        EXPECT_EQ(stored.error().chain(),
                  "Saving to the system credential store: Couldn't access platform secure storage: no keyring (Secret "
                  "Service) is running. Start one, or leave the password empty to save the connection without it");
        auto deleted = delete_saved_credential(work, "/config/one");
        ASSERT_FALSE(deleted);
        EXPECT_EQ(deleted.error().chain(),
                  "Removing the saved credential: Couldn't access platform secure storage: no keyring (Secret Service) is running");
    }
    for (const auto& [name, value] : saved)
        value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
}

// One bus and one keyring for the whole suite: the process keeps its session bus connection.
class SavedCredentials : public testing::Test {
protected:
    static void SetUpTestSuite() { keyring_error = keyring.start(); }
    void SetUp() override { ASSERT_EQ(keyring_error, ""); }

    static Profile profile(std::optional<std::string> id)
    {
        Profile profile;
        profile.name = "Work";
        profile.credential_id = std::move(id);
        return profile;
    }

    static inline app::remote::testing::TestKeyring keyring;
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
