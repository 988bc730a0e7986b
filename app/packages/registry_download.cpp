/*
 * Takes a registry entry through policy, platform and origin checks, downloads the VSIX into an
 * unnamed file, compares its digest and hands the open descriptor to the installer. One descriptor
 * serves download, hashing and installation, so the bytes compared are the bytes installed. The
 * policy is read before the first check and again after the last transfer, and a changed
 * distribution part stops the install.
 */
#include "app/packages/registry_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/packages/registry_client.hpp"
#include "app/packages/registry_urls.hpp"
#include "app/packages/vsix.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/utf8.hpp"

namespace app::packages {

namespace fs = std::filesystem;
using base::fail;
using base::Result;

namespace {

// Cuts a checksum reply down to its digest: "ab12  name.vsix" gives "ab12". Blank text gives an
// empty word, which the caller refuses.
std::string first_word(std::string_view text)
{
    text = base::utf8::trim_ascii_space(text);
    std::size_t end = 0;
    while (end < text.size() && !base::utf8::is_ascii_space(text[end]))
        ++end;
    return std::string(text.substr(0, end));
}

} // namespace

Result<InstalledExtension> download_vsix_from_registry(const app::state::Entry& entry, const fs::path& extensions_folder,
                                                       ProviderChecks checks, InstallPurpose purpose)
{
    auto a = settings::current_extension_policy();
    TRY(settings::check_extension(
        *a, settings::PolicySubject { entry.namespace_, entry.name, entry.version, entry.target_platform, entry.pre_release }));
    InstalledExtension identity;
    identity.entry = entry;
    TRY(guard_version_change(extensions_folder, identity));
    if (!entry.files.download || !is_supported_target_platform(entry.target_platform))
        return fail("This release is unavailable for this platform");
    const fs::path target = TRY(install_directory_for(entry, extensions_folder));
    struct stat st {};
    // A folder already standing for this release is adopted without any download. lstat does not
    // follow a symbolic link, so a link at this path does not count as that folder.
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return adopt_existing_install(target / "extension", entry);

    StagingFolder staging = TRY(stage_vsix_directory(extensions_folder));
    // A file without a name: no other process can open or swap it while it is checked.
    base::Fd file(::open(staging.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (!file)
        return fail(base::Error(base::os_error(errno)).context("Could not create the VSIX staging directory"));

    const std::string& download = *entry.files.download;
    TRY(check_registry_asset_url(download, *a));
    const std::string base = marketplace_base_url(entry.namespace_, *a);
    auto download_origin = TRY(url_origin(download));
    auto base_origin = url_origin(base);
    // An allowed address is not enough: when both built-in registries are allowed, this stops one
    // from supplying a package that belongs to the other.
    if (!base_origin || *base_origin != download_origin)
        return fail("Package registry mismatch");
    // A package from the maker's built-in registry must name a checksum, and on the same origin.
    // Elsewhere the checksum is compared only when the entry names one.
    if (base == builtin_registry_origins().maker) {
        if (!entry.files.sha256)
            return fail("Missing Ostrel checksum");
        auto checksum_origin = TRY(url_origin(*entry.files.sha256));
        if (checksum_origin != *base_origin)
            return fail("Checksum registry mismatch");
    }

    TRY(download_registry_file(download, max_vsix_size, file.get()));
    if (::lseek(file.get(), 0, SEEK_SET) < 0)
        return fail(base::Error(base::os_error(errno)));
    if (entry.files.sha256) {
        std::string checksum = TRY(block_on_registry_request(*entry.files.sha256, registry_checksum_limit));
        if (!base::utf8::is_valid(checksum))
            return fail("The registry checksum is not UTF-8 text");
        std::string digest = TRY(check_vsix_size(file.get()));
        std::string word = first_word(checksum);
        if (word.empty() || base::utf8::to_ascii_lower(word) != digest)
            return fail("The VSIX checksum did not match the registry");
    }
    // The policy can change while the worker waits on the requests, so a second snapshot is
    // compared with the first before anything is installed.
    auto b = settings::current_extension_policy();
    if (!distribution_equal(a->distribution, b->distribution))
        return fail("Marketplace policy changed during download");
    return install_vsix_package(file.get(), InstallRequest { extensions_folder, staging.path(), entry, std::move(checks), purpose });
}

// `extensions_folder` is only borrowed and must outlive the job. A failure travels inside
// `outcome`, so it is sent just as a success is.
void install_registry_release_job(app::state::Entry entry, const fs::path& extensions_folder,
                                  base::Sender<InstallFinished> results, InstallActivity request, ProviderChecks checks)
{
    auto outcome = download_vsix_from_registry(entry, extensions_folder, std::move(checks));
    (void)results.send(InstallFinished { std::move(request), std::move(outcome) });
}

} // namespace app::packages
