/*
 * Turns an open VSIX descriptor into an installed package folder. The package is unpacked into the
 * caller's staging folder, its identity is read back from the unpacked files, and policy, digest
 * and provider checks judge that identity before a rename moves the package into place. The policy
 * is fetched anew at several points and the snapshots are compared, so work begun under one policy
 * is not finished under another. A target folder that already exists is verified and returned
 * instead. The entry point for local files checks the path, makes the staging folder and reports
 * through a channel.
 */
#include "app/packages/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/packages/catalogue.hpp"
#include "app/packages/verification.hpp"
#include "app/packages/vsix.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "core/file_data.hpp"

namespace app::packages {

namespace fs = std::filesystem;
using base::fail;
using base::Result;

namespace {

settings::PolicySubject subject_of(const app::state::Entry& e)
{
    return settings::PolicySubject { e.namespace_, e.name, e.version, e.target_platform, e.pre_release };
}

std::string qualified_id(const InstalledExtension& copy)
{
    return extension_qualified_id(copy.entry.namespace_, copy.entry.name);
}

Result<void> local_allowed(const settings::ExtensionPolicy& policy)
{
    return settings::check_local_vsix_allowed(policy.distribution.allow_local_vsix);
}

Result<void> create_file(const fs::path& path, std::string_view bytes)
{
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, so the bytes
    // cannot land in a file elsewhere; an existing regular file is truncated.
    base::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd)
        return fail(base::Error(base::os_error(errno)).context("Could not write " + path.string()));
    TRY(base::write_all(fd.get(), bytes));
    return {};
}

// The whole VSIX from its first byte into the approved copy, streamed.
Result<void> copy_whole_file(int from, const fs::path& to)
{
    // Earlier readers of this descriptor, or of a duplicate sharing its offset, may have left the
    // position anywhere.
    if (::lseek(from, 0, SEEK_SET) < 0)
        return fail(base::Error(base::os_error(errno)));
    base::Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!out)
        return fail(base::Error(base::os_error(errno)).context("Could not write " + to.string()));
    TRY(base::read_chunks(from, [&](std::string_view chunk) -> Result<void> {
        TRY(base::write_all(out.get(), chunk));
        return {};
    }));
    // Flushes the copy before success is reported, so a write error the kernel held back surfaces
    // here and not after the package has been moved into place.
    if (::fsync(out.get()) != 0)
        return fail(base::Error(base::os_error(errno)).context("Could not write " + to.string()));
    return {};
}

// Compares the digest with the listed values and ignores their keys, so a match says that the file
// is known, not which release it belongs to. Without a list nothing matches.
bool digest_listed(const settings::ExtensionPolicy& policy, std::string_view digest)
{
    if (!policy.distribution.package_hashes)
        return false;
    std::string lower = base::utf8::to_ascii_lower(digest);
    for (const auto& [key, value] : *policy.distribution.package_hashes)
        if (base::utf8::to_ascii_lower(value) == lower)
            return true;
    return false;
}

// Native viewers, or virtual documents served natively.
bool declares_native_providers(const base::json::Value& manifest)
{
    if (!manifest.is_object())
        return false;
    auto contributes = manifest.find("contributes");
    if (contributes == manifest.end() || !contributes->is_object())
        return false;
    if (auto viewer = contributes->find("ostrelViewer"); viewer != contributes->end() && viewer->is_object())
        return true;
    auto documents = contributes->find("ostrelVirtualDocuments");
    if (documents == contributes->end() || !documents->is_array())
        return false;
    // One item with a boolean true is enough; "native": "true" or 1 does not count.
    for (const auto& item : *documents)
        if (item.is_object())
            if (auto native = item.find("native"); native != item.end() && native->is_boolean() && native->get<bool>())
                return true;
    return false;
}

// Because lstat does not follow links, a symbolic link to a directory is not a folder here;
// neither is a path that cannot be examined.
bool is_folder(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

Result<InstalledExtension> expect_package_identity(const fs::path& folder, const app::state::Entry& expected)
{
    InstalledExtension identity = TRY(read_identity(folder));
    // An expected release without a target platform accepts whatever platform the package states.
    // One with a platform needs an exact match, so a package that states none is refused.
    bool same = qualified_id(identity) == extension_qualified_id(expected.namespace_, expected.name)
        && identity.entry.version == expected.version
        && (!expected.target_platform || identity.entry.target_platform == expected.target_platform);
    if (!same)
        return fail("VSIX package identity differs from the expected extension");
    // The policy is asked about what the folder says of itself, not about the registry's record.
    TRY(settings::check_extension(*settings::current_extension_policy(), subject_of(identity.entry)));
    return identity;
}

Result<InstalledExtension> adopt_existing_install(const fs::path& folder, const app::state::Entry& expected)
{
    InstalledExtension identity = TRY(expect_package_identity(folder, expected));
    TRY(verify_installed_package(identity, *settings::current_extension_policy()));
    return identity;
}

Result<void> guard_version_change(const fs::path& extensions_folder, const InstalledExtension& identity)
{
    auto policy = settings::current_extension_policy();
    const auto& allow = policy->distribution.allow_extension_updates;
    // An unset option permits updates just as true does; an explicit false is what leads to the
    // folder scan.
    if (!allow || *allow)
        return {};
    std::error_code ec;
    if (!fs::exists(extensions_folder, ec))
        return {};
    const std::string id = qualified_id(identity);
    fs::directory_iterator it(extensions_folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Entries that do not read as packages are skipped. With 1.2.0 installed, 1.2.0 passes,
        // while both 1.3.0 and 1.1.0 are refused, since a downgrade is a version change too.
        auto other = package_identity_of_folder(it->path());
        if (other && qualified_id(*other) == id && other->entry.version != identity.entry.version)
            return fail("Extension updates are disabled by organization policy");
    }
    // A listing error also ends the loop, and without this test a half-read folder would look like
    // one with no other version.
    if (ec)
        return fail(base::Error(ec.message()).context("Could not list " + extensions_folder.string()));
    return {};
}

Result<InstalledExtension> install_vsix_package(int fd, const InstallRequest& request)
{
    const auto& expected = request.expected;
    const bool local = !expected;
    // First policy snapshot, kept to the end of the checks so that it can be compared with the
    // later ones.
    auto a = settings::current_extension_policy();
    if (local)
        TRY(local_allowed(*a));
    // Runs before the archive is opened, so a file with an unlisted digest is refused without
    // being parsed.
    if (requires_approved_copies(*a)) {
        std::string digest = TRY(check_vsix_size(fd));
        // Only files whose digest the administrator listed at all go further; the release
        // is matched to its own digest once the package says what it is.
        if (!digest_listed(*a, digest))
            return fail("The VSIX SHA-256 is not approved by organization policy");
    }

    if (::lseek(fd, 0, SEEK_SET) < 0)
        return fail(base::Error(base::os_error(errno)).context("Invalid VSIX archive"));
    // The archive source gets a duplicate, because fd itself is needed again below for the second
    // digest and the approved copy. Duplicates share one file offset, which is why later readers
    // rewind.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return fail(base::Error(base::os_error(errno)).context("Invalid VSIX archive"));
    auto source = TRY_CONTEXT(archive_api::VirtualFile::open_local_fd(copy), "Invalid VSIX archive");
    VsixArchive archive = TRY_CONTEXT(open_vsix_archive(std::move(source)), "Invalid VSIX archive");
    const std::string manifest = TRY(read_vsix_manifest(archive));

    const fs::path package = request.staging_folder / "package";
    const fs::path folder = package / "extension";
    TRY(base::create_dirs(folder));
    // The manifest's file name depends on the origin, and a registry package also gets a channel
    // marker below. Both are in place before the identity is read back from the folder.
    TRY(create_file(package / (local ? "extension.vsixmanifest" : ".ostrel-vsixmanifest"), manifest));
    TRY(extract_vsix_tree(archive, folder));

    InstalledExtension identity;
    if (expected) {
        TRY(create_file(package / ".ostrel-open-vsx", expected->pre_release ? "preview" : "stable"));
        identity = TRY(expect_package_identity(folder, *expected));
    } else {
        identity = TRY(read_identity(folder));
    }
    // The message dereferences the platform, so this relies on an absent platform counting as
    // supported.
    if (!is_supported_target_platform(identity.entry.target_platform))
        return fail(fmt::format("This VSIX targets {}", *identity.entry.target_platform));

    // Unpacking takes time, so the policy is read again, and the local-file permission, the
    // identity and the digest are judged under this second snapshot.
    auto b = settings::current_extension_policy();
    if (local)
        TRY(local_allowed(*b));
    TRY(settings::check_extension(*b, subject_of(identity.entry)));
    if (requires_approved_copies(*b)) {
        // Hashed again instead of reusing the first digest, because the file may have been
        // rewritten during unpacking. This time the digest is checked for this particular release.
        std::string digest = TRY(check_vsix_size(fd));
        TRY(check_approved_package_hash(*b, identity.entry, digest));
        // The approved copy is stored inside the package before verification, and the rename below
        // carries it along.
        TRY(copy_whole_file(fd, package / ".ostrel-approved.vsix"));
        TRY(verify_installed_package(identity, *b));
    }
    auto c = settings::current_extension_policy();
    // Contents are compared, not pointers, so a reload that yields an equal policy passes. A
    // difference between the first and second snapshot, or the second and third, ends the install.
    if (!(*c == *b && *a == *b))
        return fail("Extension policy changed during installation. Try again.");

    const std::string id = qualified_id(identity);
    auto package_json = base::read_file(folder / "package.json");
    auto parsed = package_json ? base::json::parse(*package_json) : base::Result<base::json::Value>(base::fail("unread"));
    if (!parsed)
        return fail(std::move(parsed.error()).context("Invalid extension/package.json"));
    // A package no host would ever run is refused now, not installed to do nothing.
    if (request.purpose == InstallPurpose::Install) {
        const InstalledMap installed = scan_installed_extensions(request.extensions_folder);
        if (auto reason = never_runs_reason(id, *parsed, [&](const std::string& other) { return installed.contains(other); }))
            return fail(std::move(*reason));
    }
    if (declares_native_providers(*parsed)) {
        // This id has a provider check of its own below and may not declare native providers as
        // well.
        if (id == "ostrelfm.typescript")
            return fail("Invalid projection identity");
        if (!request.checks.native)
            return fail("Native provider packages cannot be checked here");
        TRY(request.checks.native(folder, identity));
    }
    if (id == "ostrelfm.typescript") {
        if (!request.checks.typescript)
            return fail("Cannot start the new TypeScript provider");
        TRY(request.checks.typescript(folder, identity));
        // The provider check can take a while too, so the policy is compared once more with the
        // snapshot the package was judged under.
        auto d = settings::current_extension_policy();
        if (!(*d == *b))
            return fail("Extension policy changed during provider validation");
    }

    const app::state::Entry& release = expected ? *expected : identity.entry;
    const fs::path target = TRY(install_directory_for(release, request.extensions_folder));
    // An existing folder wins over the freshly staged package, which stays in staging for the
    // caller to remove. Testing this before the version guard lets an already installed release
    // through even when updates are disabled and another version lies beside it.
    if (is_folder(target))
        return adopt_existing_install(target / "extension", release);
    TRY(guard_version_change(request.extensions_folder, identity));
    // The target may have appeared since the test above; the rename then fails instead of
    // overwriting it.
    if (auto moved = core::rename_no_replace(package, target); !moved) {
        // Another install of the same release finished first: its folder is the result.
        if (is_folder(target))
            return adopt_existing_install(target / "extension", release);
        return fail(moved.error().to_error().context("Could not finish installing the extension"));
    }
    // The identity was read at the staging path, which no longer exists after the rename, so it is
    // pointed at the final folder.
    identity.folder = target / "extension";
    return identity;
}

void choose_local_vsix(const fs::path& path, const fs::path& extensions_folder, base::Sender<InstallFinished> results,
                       InstallActivity request, ProviderChecks checks)
{
    // The lambda gathers the early returns, those of TRY included, into the single send below. Its
    // locals are destroyed first, so the descriptor and the staging folder are released before the
    // receiver hears of the result.
    auto outcome = [&]() -> Result<InstalledExtension> {
        TRY(local_allowed(*settings::current_extension_policy()));
        if (base::utf8::to_ascii_lower(path.extension().string()) != ".vsix")
            return fail("Choose a .vsix file");
        struct stat st {};
        // Tested before opening, since opening a FIFO for reading can block the worker until a
        // writer appears. Links are followed, so a link to a regular file is accepted.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return fail("Choose a regular .vsix file");
        base::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd)
            return fail(base::Error(base::os_error(errno)).context("Could not open the VSIX file"));
        // The path may name a different file by now, so type and size are taken from the
        // descriptor that will be read.
        if (::fstat(fd.get(), &st) != 0)
            return fail(base::Error(base::os_error(errno)).context("Could not open the VSIX file"));
        if (!S_ISREG(st.st_mode))
            return fail("Choose a regular .vsix file");
        if (static_cast<std::uint64_t>(st.st_size) > max_vsix_size)
            return fail("VSIX exceeds the size limit");
        StagingFolder staging = TRY(stage_vsix_directory(extensions_folder));
        // Having no expected release is what marks this as a local file; the purpose keeps its
        // default, a user install.
        return install_vsix_package(fd.get(), InstallRequest { extensions_folder, staging.path(), std::nullopt, std::move(checks) });
    }();
    (void)results.send(InstallFinished { std::move(request), std::move(outcome) });
}

} // namespace app::packages
