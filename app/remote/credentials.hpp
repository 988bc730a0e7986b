// The secrets of saved connections, kept in the desktop's Secret Service (libsecret), never
// in the settings: one entry per `credential_id`, under a service text that names the
// configuration folder, so another configuration folder sees none of them. Store errors
// come back as the cause under the program's own message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/settings/model.hpp"
#include "base/result.hpp"

namespace app::remote {

// Where one profile's secret lives.
struct CredentialEntry {
    // "io.ostrel.native.remote." and the configuration folder.
    std::string service;
    // The profile's credential id.
    std::string account;
};

// "Missing credential reference" for a profile without a credential id. Touches no store.
base::Result<CredentialEntry> read_saved_credential(const settings::remote::Profile& profile,
                                                    const std::filesystem::path& config_dir);

// The entry's secret; "Reading the saved credential" with the store's reason when there is
// none, it is not UTF-8 or the store cannot be reached. The caller wipes what it gets.
base::Result<std::string> read_secret(const CredentialEntry& entry);

// The store's calls for any entry of the program's schema, for every owner of secrets (saved
// connections, extensions). They block on the store: run them off the UI thread.
// The entry's secret, none when there is no such entry; an entry matched twice, a secret that
// is not UTF-8 or a store that cannot be reached is an error.
base::Result<std::optional<std::string>> find_secret(const CredentialEntry& entry);
// Stores `secret` (wiped here) under the entry, replacing what it held.
base::Result<void> store_secret(const CredentialEntry& entry, const std::string& label, std::string secret);
// True when an entry was removed, false when there was none.
base::Result<bool> clear_secret(const CredentialEntry& entry);

// Stores `secret` (wiped here) under the profile's entry; an empty secret stores nothing.
// Blocks on the store: run it off the UI thread.
base::Result<void> store_saved_credential(const settings::remote::Profile& profile, std::string secret,
                                          const std::filesystem::path& config_dir);

// Deletes the profile's entry; one already gone counts as deleted. Blocks on the store.
base::Result<void> delete_saved_credential(const settings::remote::Profile& profile,
                                           const std::filesystem::path& config_dir);

} // namespace app::remote
