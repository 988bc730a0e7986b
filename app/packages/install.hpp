// Installing a VSIX file: checked before anything is unpacked, assembled in a staging folder,
// re-read as the catalogue will read it, judged under one extension policy from start to
// finish, and made visible by one rename that never replaces an existing package folder.
// Blocking; run on workers only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "app/packages/package_folder.hpp"
#include "app/state/update_records.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"

namespace app::packages {

// The checks of packages that ship native programs, which belong to the projection side:
// the window passes them in. Without one, such a package is refused.
struct ProviderChecks {
    // A package declaring native viewers or virtual documents: its signed native package.
    std::function<base::Result<void>(const std::filesystem::path& folder, const InstalledExtension& identity)> native;
    // The TypeScript provider package: signed, and its program answers as the provider.
    std::function<base::Result<void>(const std::filesystem::path& folder, const InstalledExtension& identity)> typescript;
};

// What the package is unpacked for: installed for the user, or staged for an update, whose
// own checks judge it against the installed extensions.
enum class InstallPurpose { Install, StageUpdate };

struct InstallRequest {
    const std::filesystem::path& extensions_folder;
    const std::filesystem::path& staging_folder; // from `stage_vsix_directory`, removed by the caller
    std::optional<app::state::Entry> expected;    // the registry release; none for a local file
    ProviderChecks checks {};
    InstallPurpose purpose { InstallPurpose::Install };
};

// `fd` is the VSIX open for reading (rewound here). The installed copy, whose folder is the
// final extension folder, or the sentence that refused it. An install refuses a package no
// host would ever run (`never_runs_reason` against the extensions folder).
base::Result<InstalledExtension> install_vsix_package(int fd, const InstallRequest& request);

// The folder's package when it is exactly the expected release and the policy allows it.
base::Result<InstalledExtension> expect_package_identity(const std::filesystem::path& folder, const app::state::Entry& expected);
// An existing package folder of the release counts as installed only while it still is that
// release and still passes verification; it is never touched.
base::Result<InstalledExtension> adopt_existing_install(const std::filesystem::path& folder, const app::state::Entry& expected);
// "Extension updates are disabled by organization policy" when another version is installed.
base::Result<void> guard_version_change(const std::filesystem::path& extensions_folder, const InstalledExtension& identity);

// What started an install: a registry release by id, or a file the user chose.
struct Installing {
    std::string id;
    bool operator==(const Installing&) const = default;
};
struct InstallingFile {
    bool operator==(const InstallingFile&) const = default;
};
using InstallActivity = std::variant<Installing, InstallingFile>;

struct InstallFinished {
    InstallActivity request;
    base::Result<InstalledExtension> result;
};

// The worker body of "Install from VSIX": checks the chosen path, installs it from a staging
// folder it removes afterwards, and sends exactly one `InstallFinished`.
void choose_local_vsix(const std::filesystem::path& path, const std::filesystem::path& extensions_folder,
                       base::Sender<InstallFinished> results, InstallActivity request, ProviderChecks checks = {});

} // namespace app::packages
