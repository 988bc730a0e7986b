/*
 * Decides whether an installed extension may be used under the organization policy, and moves
 * extensions to Trash. The checks before a run and for a theme file both find the package's
 * identity and pass it to `verify_installed_package`. That applies the general policy and, where
 * approved copies are required, takes a private snapshot of the stored archive, checks its hash
 * and manifest, unpacks it and compares the two file trees by digest. The order matters: nothing
 * is unpacked before its hash has matched. Every failure comes back as an error, and the temporary
 * folder goes when the check returns.
 */
#include "app/packages/verification.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/packages/vsix.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "base/hex.hpp"
#include "base/io.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "core/removal.hpp"

namespace app::packages {

namespace fs = std::filesystem;
using base::fail;
using base::Result;

namespace {

constexpr std::string_view approval_required = "An approved marketplace installation is required";

base::Error os_error_at(int e, std::string_view what, const fs::path& path)
{
    return base::Error(base::os_error(e)).context(fmt::format("{} '{}'", what, path.string()));
}

// Uses `lstat`, so a symbolic link that leads to a folder counts as a link and gives false; so
// does a path that can't be examined.
bool is_folder_itself(const fs::path& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A private temporary folder, removed with everything in it when the handle goes.
Result<StagingFolder> temporary_folder()
{
    std::error_code ec;
    fs::path root = fs::temp_directory_path(ec);
    if (ec)
        root = "/tmp";
    // `mkdtemp` replaces the six X characters in place, so afterwards `pattern` holds the name of
    // the folder it created.
    std::string pattern = (root / ".ostrel-verify-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return fail(os_error_at(errno, "Could not create a temporary folder in", root));
    return StagingFolder(fs::path(pattern));
}

// A file nobody else can open or change, in `folder`, that goes when its descriptor closes.
Result<base::Fd> anonymous_file(const fs::path& folder)
{
    // `O_TMPFILE` makes a file that has no name at all. Not every filesystem supports it, so a
    // failure leads to the fallback below, which creates a named file and unlinks it at once while
    // the descriptor stays usable.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return base::Fd(fd);
    std::string pattern = (folder / "snapshot-XXXXXX").string();
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(os_error_at(errno, "Could not create a temporary file in", folder));
    ::unlink(pattern.c_str());
    return base::Fd(fd);
}

// Copies at most `limit` bytes of the open file into `out`.
Result<void> copy_bounded(int from, int out, std::uint64_t limit)
{
    std::array<char, 8192> buffer {};
    std::uint64_t copied = 0;
    // Stops at the limit or at the end of the file, whichever comes first; reaching the limit
    // isn't an error, so the caller has to notice an oversized source by itself.
    while (copied < limit) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - copied));
        std::size_t n = TRY(base::read_some(from, buffer.data(), want));
        if (n == 0)
            break;
        TRY(base::write_all(out, std::string_view(buffer.data(), n)));
        copied += n;
    }
    return {};
}

// Hashes at most `size` + 1 bytes, where `size` is what the caller's `lstat` reported. The extra
// byte makes a file that has grown since then hash differently from its old content, while the
// bound keeps a growing file from being read without end. For a size of 10000 the first read asks
// for 8192 bytes and the second for at most 1809.
Result<std::string> file_digest(const fs::path& path, std::uint64_t size)
{
    // `O_NOFOLLOW` makes the open fail if the file was replaced by a symbolic link after the
    // caller examined it.
    int raw = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0)
        return fail(os_error_at(errno, "Could not open", path));
    base::Fd fd(raw);
    base::Sha256 digest;
    std::array<char, 8192> buffer {};
    std::uint64_t read = 0;
    while (read <= size) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size + 1 - read));
        std::size_t n = TRY(base::read_some(fd.get(), buffer.data(), want));
        if (n == 0)
            break;
        digest.update(std::string_view(buffer.data(), n));
        read += n;
    }
    auto bytes = digest.finish();
    return base::to_hex(bytes);
}

// The folder's entries; an error met while iterating ends the listing too.
Result<std::vector<fs::path>> list_folder(const fs::path& folder)
{
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec))
        out.push_back(it->path());
    if (ec)
        return fail(base::Error(ec.message()).context(fmt::format("Could not list '{}'", folder.string())));
    return out;
}

} // namespace

// True when local packages are explicitly forbidden or a hash list is present, even an empty one.
// An unset `allow_local_vsix` doesn't count as forbidden.
bool requires_approved_copies(const settings::ExtensionPolicy& policy)
{
    const auto& d = policy.distribution;
    return (d.allow_local_vsix && !*d.allow_local_vsix) || d.package_hashes.has_value();
}

// The key must match the policy's spelling exactly: version 1.2.0 without a target platform gives
// the qualified id followed by "@1.2.0@universal".
std::string package_hash_key(const app::state::Entry& identity)
{
    return extension_qualified_id(identity.namespace_, identity.name) + "@" + identity.version + "@"
        + identity.target_platform.value_or("universal");
}

Result<void> check_approved_package_hash(
    const settings::ExtensionPolicy& policy, const app::state::Entry& identity, std::string_view digest)
{
    const std::string key = package_hash_key(identity);
    if (const auto& hashes = policy.distribution.package_hashes) {
        if (auto it = hashes->find(key); it != hashes->end()) {
            // Hex digits may be in either case in the policy, whereas the key lookup above is
            // exact.
            if (!base::utf8::equals_ignoring_ascii_case(it->second, digest))
                return fail(fmt::format("Package SHA-256 differs from organization policy for {}", key));
            return {};
        }
    }
    return fail(fmt::format("No administrator-approved SHA-256 for {}", key));
}

// Maps each regular file's path relative to `root` to its digest, so trees in different places can
// be compared. Folders are only walked, with an explicit stack instead of recursion; a link or
// special file anywhere fails the whole digest.
Result<TreeDigest> package_tree_digest(const fs::path& root)
{
    TreeDigest out;
    std::uint64_t budget = max_unpacked_size;
    std::vector<fs::path> stack { root };
    while (!stack.empty()) {
        fs::path path = std::move(stack.back());
        stack.pop_back();
        struct stat st { };
        if (::lstat(path.c_str(), &st) != 0)
            return fail(os_error_at(errno, "Could not examine", path));
        if (S_ISDIR(st.st_mode)) {
            for (fs::path& child : TRY(list_folder(path)))
                stack.push_back(std::move(child));
        } else if (S_ISREG(st.st_mode)) {
            auto size = static_cast<std::uint64_t>(st.st_size);
            // The budget covers the whole tree, not one file: a total of exactly
            // `max_unpacked_size` passes, one byte more fails. Comparing before subtracting keeps
            // the unsigned value from wrapping.
            if (size > budget)
                return fail("Installed package too large");
            budget -= size;
            out.emplace(path.lexically_relative(root).string(), TRY(file_digest(path, size)));
        } else {
            return fail("Unexpected link or special file in extension");
        }
    }
    return out;
}

Result<void> verify_installed_package(const InstalledExtension& extension, const settings::ExtensionPolicy& policy)
{
    const auto& entry = extension.entry;
    // The general policy applies to every extension, so it comes before the early return for
    // policies that need no approved copies.
    TRY(settings::check_extension(policy,
        settings::PolicySubject {
            entry.namespace_, entry.name, entry.version, entry.target_platform, entry.pre_release }));
    if (!requires_approved_copies(policy))
        return {};

    // A path with a trailing slash, such as "/p/extension/", has an empty filename; its parent is
    // "/p/extension", which gives the checks below the real folder name.
    const fs::path folder = extension.folder.has_filename() ? extension.folder : extension.folder.parent_path();
    if (!folder.has_parent_path())
        return fail("Missing package directory");
    const fs::path package = folder.parent_path();
    if (folder.filename() != "extension")
        return fail(std::string(approval_required));
    if (extension.local_vsix && !settings::check_local_vsix_allowed(policy.distribution.allow_local_vsix))
        return fail(std::string(approval_required));
    if (!is_folder_itself(package) || !is_folder_itself(folder))
        return fail("Linked package directories are not allowed");

    // The approved copy is read once into a file of our own, so that replacing it while the
    // check runs changes nothing of what is checked.
    const fs::path approved = package / ".ostrel-approved.vsix";
    struct stat st { };
    if (::lstat(approved.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return fail("Reinstall this extension from the approved marketplace");
    int raw = ::open(approved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (raw < 0)
        return fail("Reinstall this extension from the approved marketplace");
    base::Fd source(raw);
    auto temporary = TRY(temporary_folder());
    base::Fd snapshot = TRY(anonymous_file(temporary.path()));
    // One byte over the maximum is copied, so an oversized archive is still oversized in the
    // snapshot rather than being cut down to an acceptable length.
    TRY(copy_bounded(source.get(), snapshot.get(), max_vsix_size + 1));
    source.reset();

    std::string digest = TRY(check_vsix_size(snapshot.get()));
    TRY(check_approved_package_hash(policy, entry, digest));
    // `release` gives the descriptor away, so the size and hash checks that use `snapshot.get()`
    // must come before this.
    auto file = TRY(archive_api::VirtualFile::open_local_fd(snapshot.release()));
    auto archive = TRY(open_vsix_archive(std::move(file)));
    std::string manifest = TRY(read_vsix_manifest(archive));
    std::string copy
        = TRY(base::read_file(package / (extension.local_vsix ? "extension.vsixmanifest" : ".ostrel-vsixmanifest")));
    // The manifest stored beside the extension folder must equal the archive's byte for byte;
    // which file holds it depends on whether the package was installed from a local file.
    if (copy != manifest)
        return fail("Modified package identity");

    const fs::path unpacked = temporary.path() / "extension";
    TRY(base::create_dirs(unpacked, 0700));
    TRY(extract_vsix_tree(archive, unpacked));
    // Whole maps are compared, so an added, missing or changed file each makes them differ.
    if (TRY(package_tree_digest(unpacked)) != TRY(package_tree_digest(folder)))
        return fail("Installed extension files differ from the approved package");
    return {};
}

Result<void> verify_package_before_run(const fs::path& extension_folder)
{
    auto policy = settings::current_extension_policy();
    if (!settings::restricts_packages(*policy))
        return {};
    auto extension = TRY(read_identity(extension_folder));
    return verify_installed_package(extension, *policy);
}

// Walks up from the theme's resolved path to the nearest folder with a `package.json` and verifies
// that package. For "/x/ext/themes/dark.json" it tries "/x/ext/themes", then "/x/ext".
Result<void> check_theme_package_approved(const fs::path& theme_file, const settings::ExtensionPolicy& policy)
{
    if (!settings::restricts_packages(policy))
        return {};
    std::error_code ec;
    fs::path path = fs::canonical(theme_file, ec);
    if (ec)
        return fail(base::os_error(ec.value()));
    for (fs::path folder = path.parent_path();; folder = folder.parent_path()) {
        if (fs::is_regular_file(folder / "package.json", ec)) {
            InstalledExtension extension = TRY(read_identity(folder));
            return verify_installed_package(extension, policy);
        }
        // The root folder is its own parent, which ends the walk.
        if (folder == folder.parent_path())
            break;
    }
    return fail("An extension approval list requires a theme with a package identity");
}

// Moves every entry with this id to Trash, duplicates included, and returns the package folders
// they held.
Result<std::vector<fs::path>> uninstall_extension(const fs::path& extensions_folder, std::string_view qualified_id)
{
    std::vector<fs::path> entries = TRY(list_folder(extensions_folder));
    std::error_code ec;
    std::sort(entries.begin(), entries.end());

    std::vector<fs::path> removed;
    std::vector<fs::path> to_trash;
    for (const fs::path& entry : entries) {
        // Marker checks stay off, so that a damaged copy is still found and removed.
        auto identity = read_package_identity(entry / "extension", false);
        // The package may sit in an "extension" subfolder or directly in the entry.
        if (!identity)
            identity = read_package_identity(entry, false);
        if (!identity || extension_qualified_id(identity->entry.namespace_, identity->entry.name) != qualified_id)
            continue;
        fs::path canonical = fs::canonical(identity->folder, ec);
        if (ec)
            return fail(
                base::Error(ec.message()).context(fmt::format("Could not resolve '{}'", identity->folder.string())));
        removed.push_back(identity->folder);
        // When a link is involved the caller gets both spellings of the folder.
        if (canonical != identity->folder)
            removed.push_back(canonical);
        // The whole entry goes, not just its package folder. Moving waits until the loop has
        // ended, so a path that can't be resolved fails the call with everything still in place.
        to_trash.push_back(entry);
    }
    if (to_trash.empty())
        return fail("Extension is no longer installed");
    for (const fs::path& entry : to_trash)
        if (auto trashed = core::trash_entry(entry); !trashed)
            return fail(std::move(trashed).error().context("Could not move the extension to Trash"));
    return removed;
}

} // namespace app::packages
