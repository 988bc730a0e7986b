/*
 * Chooses the server executable afresh on every call, or refuses with a text for the user. Path
 * and disabled marker are checked first, then the built-in provider is made if needed and the
 * installed one is looked up and verified under the policy. From there a built-in provider leads
 * to the server beside the program, any other to a verified copy in the cache.
 */
#include "app/projection/typescript_provider.hpp"

#include <fmt/format.h>

#include "app/language/typescript_command.hpp"
#include "app/packages/verification.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace app::projection {

namespace fs = std::filesystem;

base::Result<language::ServerCommand> bundled_typescript_descriptor(const fs::path& exe, const fs::path& config_folder,
    const settings::ExtensionPolicy& policy, const NativeTrust& trust)
{
    if (exe.empty() || !exe.is_absolute())
        return base::fail("Expected an absolute Ostrel executable path");
    fs::path builtin_server = exe.parent_path() / language::typescript_server_name;
    fs::path extensions = config_folder / "extensions";
    // Must come before the next step, so that a disabled profile gets no built-in folder.
    if (typescript_disabled(extensions))
        return base::fail(std::string(typescript_disabled_text));
    TRY(packages::ensure_builtin_typescript(extensions, false));
    auto installed = packages::scan_installed_extensions(extensions);
    auto found = installed.find(std::string(typescript_provider_id));
    if (found == installed.end())
        return base::fail(std::string(typescript_provider_missing));
    const packages::InstalledExtension& provider = found->second;
    TRY(packages::verify_installed_package(provider, policy));
    fs::path server;
    // Both kinds share one id, so the folder decides. The comparison is purely textual: "a/./b"
    // equals "a/b", but symbolic links are not resolved.
    if (provider.folder.lexically_normal() == (extensions / packages::builtin_typescript_folder / "extension").lexically_normal()) {
        auto text = TRY(base::read_file(provider.folder / "package.json"));
        if (text != packages::builtin_typescript_package_json())
            return base::fail(std::string(invalid_builtin_typescript));
        server = builtin_server;
    } else {
        auto verified = TRY(verify_native_provider_package(provider.folder, provider.entry.version, typescript_provider_id, trust));
        server = TRY(install_native_provider(extensions, verified));
    }
    std::error_code ec;
    // With an error code the check answers false instead of throwing, so an unreadable path gets
    // the same text as a missing file.
    if (!fs::is_regular_file(server, ec))
        return base::fail(fmt::format("TypeScript server missing at {}. Reinstall Ostrel or build ostrel-typescript alongside the app.",
            base::utf8::lossy(server.native())));
    return language::ServerCommand { server, { "--ostrel-v1" }, {} };
}

language::TypeScriptServerResolver typescript_library_resolver(fs::path exe, fs::path config_folder, NativeTrust trust)
{
    // The closure owns its paths and trust, so it can outlive the caller's; the policy is fetched
    // inside, at each call.
    return [exe = std::move(exe), config = std::move(config_folder), trust = std::move(trust)]()
               -> base::Result<language::TypeScriptServerCommand> {
        auto command = TRY(bundled_typescript_descriptor(exe, config, *settings::current_extension_policy(), trust));
        return language::TypeScriptServerCommand { command.program.string(), std::move(command.args) };
    };
}

} // namespace app::projection
