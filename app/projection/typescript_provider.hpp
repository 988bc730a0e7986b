// Which `ostrel-typescript` the program runs: the TypeScript provider is the extension
// "ostrelfm.typescript" of the profile's extensions folder, normally the built-in one (whose
// server lies beside the running program), or a signed native provider package installed in
// its place (whose server is copied into the profile's native cache). The window's language
// client and the program's language-server mode start what this answers; nothing here starts
// a process. Every call reads the folder again, so enabling, disabling or replacing the
// provider counts from the next start.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/language/builtin_library.hpp"
#include "app/language/connection.hpp"
#include "app/packages/catalogue.hpp"
#include "app/packages/typescript_package.hpp"
#include "app/projection/native_package.hpp"
#include "app/settings/machine_policy.hpp"
#include "base/result.hpp"

namespace app::projection {

inline constexpr std::string_view typescript_provider_id = "ostrelfm.typescript";
using packages::typescript_disabled_marker;
inline constexpr std::string_view typescript_disabled_text = "TypeScript is disabled. Enable it in Extensions.";
inline constexpr std::string_view typescript_provider_missing = "Install ostrelfm.typescript or restore bundled TypeScript in Extensions";
inline constexpr std::string_view invalid_builtin_typescript = "Invalid bundled TypeScript descriptor";

using packages::typescript_disabled;

// The command that starts the TypeScript provider's server: its executable and "--ostrel-v1".
base::Result<language::ServerCommand> bundled_typescript_descriptor(const std::filesystem::path& exe,
    const std::filesystem::path& config_folder, const settings::ExtensionPolicy& policy, const NativeTrust& trust = built_in_trust());

// The server the "bundled" tree of standard library declarations runs for its listings and
// reads: the one `bundled_typescript_descriptor` chooses for `exe` and the profile, under the
// extension policy in force at each call, so that disabling or replacing TypeScript counts
// there as it does for the language servers.
language::TypeScriptServerResolver typescript_library_resolver(std::filesystem::path exe, std::filesystem::path config_folder,
    NativeTrust trust = built_in_trust());

} // namespace app::projection
