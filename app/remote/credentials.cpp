#include "app/remote/credentials.hpp"

#include <cstring>
#include <memory>
#include <utility>

#include <libsecret/secret.h>

#include "base/wipe.hpp"

namespace app::remote {

namespace {

const SecretSchema* schema()
{
    static const SecretSchema schema = {
        "io.ostrel.native.remote",
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SecretSchemaAttributeType(0) },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

// No bus, or a bus without a Secret Service on it: the library's own words then tell of
// dbus-launch and service files, where the user needs to hear that no keyring is running.
constexpr const char* no_keyring = "no keyring (Secret Service) is running";

// The store's text for a failure: no access when the bus or the service could not be
// reached (a bus started for a desktop session fails with a spawn error), any other failure of
// the platform otherwise. `hint` follows the no-access text.
base::Error store_error(GError* error, const char* hint = "")
{
    std::string detail = error ? error->message : "unknown error";
    bool unreachable = error
        && (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR || error->domain == G_SPAWN_ERROR
            || error->domain == G_SPAWN_EXIT_ERROR);
    if (error)
        g_error_free(error);
    if (unreachable)
        return base::Error(std::string("Couldn't access platform secure storage: ") + no_keyring + hint);
    return base::Error("Platform secure storage failure: " + detail);
}

// Without the service object there is no keyring to talk to, whatever the library said.
base::Error service_error(GError* error, const char* hint = "")
{
    if (error)
        g_error_free(error);
    return base::Error(std::string("Couldn't access platform secure storage: ") + no_keyring + hint);
}

GHashTable* attributes_of(const CredentialEntry& entry)
{
    return secret_attributes_build(schema(), "service", entry.service.c_str(), "account", entry.account.c_str(),
                                   nullptr);
}

} // namespace

base::Result<CredentialEntry> read_saved_credential(const settings::remote::Profile& profile,
                                                    const std::filesystem::path& config_dir)
{
    if (!profile.credential_id || profile.credential_id->empty())
        return base::fail("Missing credential reference");
    return CredentialEntry { "io.ostrel.native.remote." + config_dir.string(), *profile.credential_id };
}

base::Result<std::optional<std::string>> find_secret(const CredentialEntry& entry)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service)
        return base::fail(service_error(error));
    std::unique_ptr<SecretService, decltype(&g_object_unref)> owned_service(service, g_object_unref);
    GHashTable* attributes = attributes_of(entry);
    GList* items = secret_service_search_sync(
        service, schema(), attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        return base::fail(store_error(error));
    std::unique_ptr<GList, void (*)(GList*)> owned_items(items, [](GList* list) { g_list_free_full(list, g_object_unref); });
    guint count = g_list_length(items);
    if (count == 0)
        return std::optional<std::string> {};
    if (count > 1) {
        std::string list;
        for (GList* item = items; item; item = item->next)
            list += std::string(list.empty() ? "" : ", ") + g_dbus_proxy_get_object_path(G_DBUS_PROXY(item->data));
        return base::fail("Entry is matched by " + std::to_string(count) + " credentials: " + list);
    }
    SecretValue* value = secret_item_get_secret(SECRET_ITEM(items->data));
    if (!value)
        return base::fail("Platform secure storage failure: the entry's secret could not be loaded");
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::string secret(bytes, length);
    secret_value_unref(value);
    if (!g_utf8_validate(secret.data(), gssize(secret.size()), nullptr)) {
        base::wipe(secret);
        return base::fail("Data is not UTF-8 encoded");
    }
    return std::optional<std::string>(std::move(secret));
}

base::Result<void> store_secret(const CredentialEntry& entry, const std::string& label, std::string secret)
{
    base::WipeOnExit wipe(secret);
    if (!g_utf8_validate(secret.data(), gssize(secret.size()), nullptr))
        return base::fail("invalid utf-8 sequence in the secret");
    // Through the service object, as every other call: the password calls make their own
    // service connection each time and leave some of its state behind.
    // Without a keyring a connection can still be saved, only without its password.
    const char* hint = ". Start one, or leave the password empty to save the connection without it";
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service)
        return base::fail(service_error(error, hint));
    std::unique_ptr<SecretService, decltype(&g_object_unref)> owned_service(service, g_object_unref);
    GHashTable* attributes = attributes_of(entry);
    SecretValue* value = secret_value_new(secret.c_str(), gssize(secret.size()), "text/plain");
    bool stored = secret_service_store_sync(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                            &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (!stored)
        return base::fail(store_error(error, hint));
    return {};
}

base::Result<bool> clear_secret(const CredentialEntry& entry)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service)
        return base::fail(service_error(error));
    std::unique_ptr<SecretService, decltype(&g_object_unref)> owned_service(service, g_object_unref);
    GHashTable* attributes = attributes_of(entry);
    bool removed = secret_service_clear_sync(service, schema(), attributes, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        return base::fail(store_error(error));
    return removed;
}

base::Result<std::string> read_secret(const CredentialEntry& entry)
{
    auto found = find_secret(entry);
    if (!found)
        return base::fail(std::move(found.error()).context("Reading the saved credential"));
    if (!*found)
        return base::fail(base::Error("No matching entry found in secure storage").context("Reading the saved credential"));
    return std::move(**found);
}

base::Result<void> store_saved_credential(const settings::remote::Profile& profile, std::string secret,
                                          const std::filesystem::path& config_dir)
{
    base::WipeOnExit wipe(secret);
    if (secret.empty())
        return {};
    auto entry = read_saved_credential(profile, config_dir);
    if (!entry)
        return tl::unexpected(entry.error());
    auto stored = store_secret(*entry, "Ostrel connection " + profile.name, std::exchange(secret, {}));
    if (!stored)
        return base::fail(std::move(stored.error()).context("Saving to the system credential store"));
    return {};
}

base::Result<void> delete_saved_credential(const settings::remote::Profile& profile,
                                           const std::filesystem::path& config_dir)
{
    auto entry = read_saved_credential(profile, config_dir);
    if (!entry)
        return tl::unexpected(entry.error());
    // Nothing matched is no error: the secret is gone either way.
    auto cleared = clear_secret(*entry);
    if (!cleared)
        return base::fail(std::move(cleared.error()).context("Removing the saved credential"));
    return {};
}

} // namespace app::remote
