#include "app/projection/typescript_provider.hpp"

#include <cerrno>
#include <sys/stat.h>

#include <fmt/format.h>

#include "app/language/typescript_command.hpp"
#include "app/packages/verification.hpp"
#include "base/fs.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"

namespace app::projection {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view builtin_readme
    = "# TypeScript and JavaScript for Ostrel\n\n"
      "Ostrel's built-in TypeScript provider: the `ostrel-typescript` server installed with the program.\n";

bool path_exists(const fs::path& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0;
}

base::Result<void> write_marker(const fs::path& extensions_folder)
{
    return base::write_file_atomic(extensions_folder / typescript_initialized_marker, "");
}

} // namespace

bool typescript_disabled(const fs::path& extensions_folder)
{
    struct stat st { };
    if (::lstat((extensions_folder / typescript_disabled_marker).c_str(), &st) == 0)
        return true;
    return errno != ENOENT && errno != ENOTDIR;
}

base::Result<void> ensure_builtin_typescript_extension(const fs::path& extensions_folder, bool force)
{
    TRY(base::create_dirs(extensions_folder));
    if (!force && path_exists(extensions_folder / typescript_initialized_marker))
        return {};
    fs::path target = extensions_folder / builtin_typescript_folder;
    if (path_exists(target) || (!force && scan_installed_extensions(extensions_folder).contains(std::string(typescript_provider_id))))
        return write_marker(extensions_folder);
    fs::path profile = extensions_folder.parent_path();
    if (profile.empty() || profile == extensions_folder)
        return base::fail("Missing profile");
    fs::path staging = profile / fmt::format(".tmp-typescript-{}", base::random_alnum(8));
    auto built = [&]() -> base::Result<void> {
        TRY(base::create_dirs(staging / "extension"));
        TRY(base::write_file_atomic(staging / "extension" / "package.json", builtin_typescript_manifest));
        TRY(base::write_file_atomic(staging / "extension" / "README.md", builtin_readme));
        std::error_code ec;
        fs::rename(staging, target, ec);
        if (ec)
            return base::fail(ec.message());
        return {};
    }();
    if (!built) {
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return built;
    }
    return write_marker(extensions_folder);
}

std::map<std::string, packages::InstalledExtension> scan_installed_extensions(const fs::path& extensions_folder)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(extensions_folder, ec), end; !ec && it != end; it.increment(ec))
        if (!it->path().filename().string().starts_with(".") && it->is_directory(ec))
            entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    std::map<std::string, packages::InstalledExtension> out;
    for (const auto& entry : entries)
        if (auto identity = packages::package_identity_of_folder(entry))
            out.insert_or_assign(packages::extension_qualified_id(identity->entry.namespace_, identity->entry.name), std::move(*identity));
    return out;
}

base::Result<language::ServerCommand> bundled_typescript_descriptor(const fs::path& exe, const fs::path& config_folder,
    const settings::ExtensionPolicy& policy, const NativeTrust& trust)
{
    if (exe.empty() || !exe.is_absolute())
        return base::fail("Expected an absolute Ostrel executable path");
    fs::path builtin_server = exe.parent_path() / language::typescript_server_name;
    fs::path extensions = config_folder / "extensions";
    if (typescript_disabled(extensions))
        return base::fail(std::string(typescript_disabled_text));
    TRY(ensure_builtin_typescript_extension(extensions, false));
    auto installed = scan_installed_extensions(extensions);
    auto found = installed.find(std::string(typescript_provider_id));
    if (found == installed.end())
        return base::fail(std::string(typescript_provider_missing));
    const packages::InstalledExtension& provider = found->second;
    TRY(packages::verify_installed_package(provider, policy));
    fs::path server;
    if (provider.folder.lexically_normal() == (extensions / builtin_typescript_folder / "extension").lexically_normal()) {
        auto text = TRY(base::read_file(provider.folder / "package.json"));
        if (text != builtin_typescript_manifest)
            return base::fail(std::string(invalid_builtin_typescript));
        server = builtin_server;
    } else {
        auto verified = TRY(verify_native_provider_package(provider.folder, provider.entry.version, typescript_provider_id, trust));
        server = TRY(install_native_provider(extensions, verified));
    }
    std::error_code ec;
    if (!fs::is_regular_file(server, ec))
        return base::fail(fmt::format("TypeScript server missing at {}. Reinstall Ostrel or build ostrel-typescript alongside the app.",
            base::utf8::lossy(server.native())));
    return language::ServerCommand { server, { "--ostrel-v1" }, {} };
}

} // namespace app::projection
