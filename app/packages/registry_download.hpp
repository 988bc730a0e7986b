// A release from a registry: the VSIX the entry names, fetched only from the registry that
// owns the extension, compared with the registry's checksum, and installed as that release.
// Blocking; run on workers only.
#pragma once

#include <filesystem>

#include "app/packages/install.hpp"

namespace app::packages {

inline constexpr std::uint64_t registry_checksum_limit = 1024;

base::Result<InstalledExtension> download_vsix_from_registry(const app::state::Entry& entry,
                                                             const std::filesystem::path& extensions_folder,
                                                             ProviderChecks checks = {},
                                                             InstallPurpose purpose = InstallPurpose::Install);

// The worker of the Install action: sends exactly one `InstallFinished`.
void install_registry_release_job(app::state::Entry entry, const std::filesystem::path& extensions_folder,
                                  base::Sender<InstallFinished> results, InstallActivity request, ProviderChecks checks = {});

} // namespace app::packages
