#include "app/remote/credentials.hpp"

#include <cstring>
#include <memory>
#include <utility>

#include <libsecret/secret.h>

#include "base/library_table.hpp"
#include "base/wipe.hpp"

namespace app::remote {

namespace {

// libsecret is loaded with the first secret asked for, not with the program: the start reads
// no secret, and each library loaded with the program costs every start its loading.
struct Secret {
    decltype(&secret_service_get_sync) service_get_sync { nullptr };
    decltype(&secret_service_search_sync) service_search_sync { nullptr };
    decltype(&secret_service_store_sync) service_store_sync { nullptr };
    decltype(&secret_service_clear_sync) service_clear_sync { nullptr };
    decltype(&secret_item_get_secret) item_get_secret { nullptr };
    decltype(&secret_value_new) value_new { nullptr };
    decltype(&secret_value_get) value_get { nullptr };
    decltype(&secret_value_unref) value_unref { nullptr };
};

base::Result<const Secret*> secret_library()
{
    static const auto once = base::load_library_table<Secret>("libsecret-1.so.0", [](base::LibraryLoad& load, Secret& f) {
        load.resolve(f.service_get_sync, "secret_service_get_sync");
        load.resolve(f.service_search_sync, "secret_service_search_sync");
        load.resolve(f.service_store_sync, "secret_service_store_sync");
        load.resolve(f.service_clear_sync, "secret_service_clear_sync");
        load.resolve(f.item_get_secret, "secret_item_get_secret");
        load.resolve(f.value_new, "secret_value_new");
        load.resolve(f.value_get, "secret_value_get");
        load.resolve(f.value_unref, "secret_value_unref");
    });
    return once.get();
}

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

// The schema's two attributes, as the library's own builder makes them.
GHashTable* attributes_of(const CredentialEntry& entry)
{
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("service"), g_strdup(entry.service.c_str()));
    g_hash_table_insert(attributes, g_strdup("account"), g_strdup(entry.account.c_str()));
    return attributes;
}

// The service object, or the store's text for why there is none (the library included).
base::Result<std::pair<const Secret*, SecretService*>> open_service(const char* hint = "")
{
    auto library = secret_library();
    if (!library)
        return base::fail(base::Error(std::string("Couldn't access platform secure storage: ") + library.error().message()));
    GError* error = nullptr;
    SecretService* service = (*library)->service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service)
        return base::fail(service_error(error, hint));
    return std::pair { *library, service };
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
    auto opened = open_service();
    if (!opened)
        return base::fail(opened.error());
    auto [secret, service] = *opened;
    std::unique_ptr<SecretService, decltype(&g_object_unref)> owned_service(service, g_object_unref);
    GError* error = nullptr;
    GHashTable* attributes = attributes_of(entry);
    GList* items = secret->service_search_sync(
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
    SecretValue* value = secret->item_get_secret(static_cast<SecretItem*>(items->data));
    if (!value)
        return base::fail("Platform secure storage failure: the entry's secret could not be loaded");
    gsize length = 0;
    const gchar* bytes = secret->value_get(value, &length);
    std::string text(bytes, length);
    secret->value_unref(value);
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        base::wipe(text);
        return base::fail("Data is not UTF-8 encoded");
    }
    return std::optional<std::string>(std::move(text));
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
    auto opened = open_service(hint);
    if (!opened)
        return base::fail(opened.error());
    auto [library, service] = *opened;
    std::unique_ptr<SecretService, decltype(&g_object_unref)> owned_service(service, g_object_unref);
    GError* error = nullptr;
    GHashTable* attributes = attributes_of(entry);
    SecretValue* value = library->value_new(secret.c_str(), gssize(secret.size()), "text/plain");
    bool stored = library->service_store_sync(service, schema(), attributes, SECRET_COLLECTION_DEFAULT, label.c_str(),
                                              value, nullptr, &error);
    library->value_unref(value);
    g_hash_table_unref(attributes);
    if (!stored)
        return base::fail(store_error(error, hint));
    return {};
}

base::Result<bool> clear_secret(const CredentialEntry& entry)
{
    auto opened = open_service();
    if (!opened)
        return base::fail(opened.error());
    auto [library, service] = *opened;
    std::unique_ptr<SecretService, decltype(&g_object_unref)> owned_service(service, g_object_unref);
    GError* error = nullptr;
    GHashTable* attributes = attributes_of(entry);
    bool removed = library->service_clear_sync(service, schema(), attributes, nullptr, &error);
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
