/*
 * Creates the bundled TypeScript package in the extensions folder and decides whether an installed
 * package counts as the native provider. Creation goes through a temporary folder beside the
 * extensions folder: manifest and readme are written there, one rename moves the whole into place,
 * and an empty marker file is written last to record that the work is done. Later calls stop at
 * that marker unless a restore is asked for. The provider check works on a parsed manifest first
 * and turns to the files on disk only when the policy restricts packages.
 */
#include "app/packages/typescript_package.hpp"

#include <cerrno>
#include <sys/stat.h>

#include "app/packages/verification.hpp"
#include "base/fs.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"

namespace app::packages {

namespace fs = std::filesystem;
using base::fail;
using base::Result;

bool typescript_disabled(const fs::path& extensions_folder)
{
    struct stat st { };
    // lstat does not follow links, so a marker that is a dangling symbolic link still counts as
    // present.
    if (::lstat((extensions_folder / typescript_disabled_marker).c_str(), &st) == 0)
        return true;
    // ENOTDIR counts as absent too: a path whose parent is a plain file cannot hold a marker.
    // Other errors, such as EACCES, give true.
    return errno != ENOENT && errno != ENOTDIR;
}

namespace {

constexpr std::string_view readme = R"(# TypeScript and JavaScript for Ostrel

Ostrel ships a native language server for TypeScript, JavaScript, JSX and projected documents
beside the program itself: completions, hover, definitions, references, renames and
diagnostics work without Node.js.

It is listed on the installed list of the Extensions page like any other extension. It can be
disabled or uninstalled there, and brought back with "Restore bundled TypeScript". Signed builds
from the marketplace or an offline VSIX replace it; "Install Another Version…" downgrades it.

## Dependencies of other extensions

An extension may declare an `ostrelDependencies` object that maps package ids to
semantic-version ranges, for example `{ "ostrelfm.typescript": "^1.0.0" }`. The ranges are
verified before the extension is activated.

## Process protocol

The server program is started with `--ostrel-v1` followed by one command:

| command | what it does |
|---|---|
| `describe` | prints one JSON object: id, version, protocol and capabilities |
| `serve` | speaks the language server protocol on standard input and output |
| `serve ROOT` | the same, with ROOT as its read-only workspace |
| `list-libraries` | lists the standard library files it carries |
| `read-library NAME` | prints one standard library file |

## Signed provider packages

A provider package is signed over the exact bytes of its package.json, prefixed with the
signature context tag and a NUL byte, with the update key. Its manifest binds the publisher,
the version, the protocol and the SHA-256 of each platform's executable.
)";

// Tells "absent" apart from "could not be examined": absence returns false with ec clear, other
// errors stay in ec. Callers must read ec before they use the result. A dangling link counts as
// existing, since symlink_status looks at the link itself.
bool entry_exists(const fs::path& path, std::error_code& ec)
{
    ec.clear();
    bool found = fs::exists(fs::symlink_status(path, ec));
    if (ec == std::errc::no_such_file_or_directory)
        ec.clear();
    return found;
}

Result<void> write_marker(const fs::path& extensions_folder)
{
    // The content is empty because ensure_builtin_typescript only tests that the entry exists.
    return base::write_file_atomic(extensions_folder / typescript_initialized_marker, "", 0644);
}

bool equal_ignoring_case(const base::json::Value* value, std::string_view wanted)
{
    // A missing member arrives here as null and compares unequal, as does a value that is not a
    // string.
    return value && value->is_string()
        && base::utf8::to_ascii_lower(value->get<std::string>()) == base::utf8::to_ascii_lower(wanted);
}

const base::json::Value* member(const base::json::Value& object, const char* name)
{
    // Returns null for a value that is not an object as well as for an absent key, so callers can
    // chain lookups without testing the type. The pointer goes into the given object and lives no
    // longer than it.
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::string builtin_typescript_package_json()
{
    return R"({
  "publisher": "ostrelfm",
  "name": "typescript",
  "version": "1.0.0",
  "displayName": "TypeScript and JavaScript for Ostrel",
  "description": "Native language intelligence for TypeScript, JavaScript, JSX and projected documents. No Node.js required.",
  "engines": { "vscode": "^1.90.0" },
  "categories": ["Programming Languages"],
  "ostrelNative": { "protocol": 1, "capabilities": ["projectedDocuments", "readOnlyWorkspace", "standardLibraries"] }
}
)";
}

Result<void> ensure_builtin_typescript(const fs::path& extensions_folder, bool restore)
{
    TRY(base::create_dirs(extensions_folder));
    std::error_code ec;
    // Without restore the marker alone ends the call, even when the built-in folder is gone; that
    // is what keeps an uninstalled package away.
    if (!restore) {
        bool marked = entry_exists(extensions_folder / typescript_initialized_marker, ec);
        if (ec)
            return fail(base::Error(ec.message()).context("Could not examine " + extensions_folder.string()));
        if (marked)
            return {};
    }
    const fs::path builtin = extensions_folder / builtin_typescript_folder;
    bool present = entry_exists(builtin, ec);
    if (ec)
        return fail(base::Error(ec.message()).context("Could not examine " + builtin.string()));
    // An existing entry is left as it is, also on restore: only the marker is written.
    if (present)
        return write_marker(extensions_folder);
    // The user already has a TypeScript package of another origin: it is the one in use.
    if (!restore && has_typescript_extension(scan_installed_extensions(extensions_folder)))
        return write_marker(extensions_folder);

    // A trailing slash gives a path without a filename, and its parent_path would only drop the
    // slash. "profile/extensions/" therefore becomes "profile/extensions" first, so that the
    // profile below comes out as "profile" and not as the extensions folder again.
    const fs::path folder = extensions_folder.has_filename() ? extensions_folder : extensions_folder.parent_path();
    if (!folder.has_parent_path())
        return fail("Missing profile");
    const fs::path profile = folder.parent_path();
    // The temporary folder is made in the profile rather than in the extensions folder, so a scan
    // of the extensions never meets a half-written package.
    fs::path temporary;
    for (int attempt = 0; temporary.empty(); ++attempt) {
        fs::path candidate = profile / (".tmp" + base::random_alnum(6));
        // mkdir both tests and claims the name in one step. A name already taken leads to a new
        // random one until attempt 100; other errors end the loop at once.
        if (::mkdir(candidate.c_str(), 0755) == 0)
            temporary = candidate;
        else if (errno != EEXIST || attempt >= 100)
            return fail(base::Error(base::os_error(errno)).context("Could not create a folder in " + profile.string()));
    }
    // Run as a lambda so that each TRY leaves only the lambda, and the failure branch below can
    // still remove the temporary folder.
    auto built = [&]() -> Result<void> {
        TRY(base::create_dirs(temporary / "extension"));
        TRY(base::write_file_atomic(temporary / "extension" / "package.json", builtin_typescript_package_json(), 0644));
        TRY(base::write_file_atomic(temporary / "extension" / "README.md", readme, 0644));
        if (::rename(temporary.c_str(), builtin.c_str()) != 0)
            return fail(base::Error(base::os_error(errno)).context("Could not create " + builtin.string()));
        return {};
    }();
    if (!built) {
        // The outcome of the removal goes into ec and is not read, so the caller gets the error
        // that stopped the build.
        fs::remove_all(temporary, ec);
        return built;
    }
    // Written after the rename: a failure before this point leaves no marker, and the next call
    // tries again.
    return write_marker(extensions_folder);
}

bool has_typescript_extension(const InstalledMap& installed) { return installed.contains("ostrelfm.typescript"); }

bool is_trusted_typescript_package(const settings::ExtensionPolicy& policy, const fs::path& folder,
                                   const base::json::Value& manifest)
{
    if (!equal_ignoring_case(member(manifest, "publisher"), "ostrelfm")
        || !equal_ignoring_case(member(manifest, "name"), "typescript"))
        return false;
    // The mere presence of one of these keys refuses the package, whatever its value, null
    // included.
    for (const char* code : { "main", "browser", "contributes" })
        if (member(manifest, code))
            return false;
    if (!settings::restricts_packages(policy))
        return true;
    // The identity recorded in the folder is read only under restrictions; a folder without one is
    // refused.
    auto identity = read_identity(folder);
    if (!identity)
        return false;
    // Exact comparison, unlike the case-blind test above: the given manifest must agree letter for
    // letter with the identity that is then verified.
    auto same = [&](const char* name, const std::string& value) {
        const auto* m = member(manifest, name);
        return m && m->is_string() && m->get<std::string>() == value;
    };
    return same("publisher", identity->entry.namespace_) && same("name", identity->entry.name)
        && same("version", identity->entry.version) && verify_installed_package(*identity, policy).has_value();
}

} // namespace app::packages
