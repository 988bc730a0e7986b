// The checks a package that ships a native program passes before it is installed: its signed
// native package, and for the TypeScript provider a run of the program itself, which must
// answer as the provider of that version.
#pragma once

#include <filesystem>

#include "app/packages/install.hpp"
#include "app/projection/native_package.hpp"

namespace app::projection {

// The package's signed native package names its identity and version.
base::Result<void> check_native_provider(const std::filesystem::path& folder, const packages::InstalledExtension& identity,
                                         const NativeTrust& trust = built_in_trust());

// Runs a copy of the provider's program (so the package cannot swap it after the digest
// check) with "--ostrel-v1 describe" for at most 10 seconds, and reads its description.
base::Result<void> check_typescript_provider(const std::filesystem::path& folder,
                                             const packages::InstalledExtension& identity,
                                             const NativeTrust& trust = built_in_trust());

// Both, against the build's publisher key, for `install_vsix_package`.
packages::ProviderChecks provider_checks();

} // namespace app::projection
