/*
 * Works out which extension a folder holds and where a package belongs on disk. An identity is
 * read from package.json first; a manifest copy beside the "extension" folder can then confirm it
 * and supply the target platform and pre-release state. The install directory's name is built from
 * such an identity, and an existing folder is matched against the same naming, so the two must
 * change together. New packages are staged in a temporary sibling of the extensions folder, which
 * is removed with its owner.
 */
#include "app/packages/package_folder.hpp"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "app/packages/vsix.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/json.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"

namespace app::packages {

namespace fs = std::filesystem;
using base::fail;
using base::Result;

namespace {

constexpr std::string_view pre_release_property = "Microsoft.VisualStudio.Code.PreRelease";
// Limits the length of a version as well.
constexpr std::size_t max_id_length = 128;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The last component of a folder path, a trailing separator ignored.
fs::path without_trailing_separator(const fs::path& folder)
{
    // "a/b/" has an empty filename, and its parent path "a/b" is the folder itself. Without this
    // step the callers' filename() and parent_path() would be one level off.
    return folder.has_filename() ? folder : folder.parent_path();
}

// Null for a missing key and for a value that is not an object. The pointer refers into `object`
// and must not outlive it.
const base::json::Value* member(const base::json::Value& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A value of another type counts as missing, so "name": 5 fails just as no name does.
std::optional<std::string> string_member(const base::json::Value& object, std::string_view key)
{
    const auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

bool non_empty_array(const base::json::Value* value) { return value && value->is_array() && !value->empty(); }

// Whether the path names something, following links; a failure other than absence is an error.
Result<bool> path_exists(const fs::path& path)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) == 0)
        return true;
    // A dangling link also ends here, as stat follows it. Other failures, such as a denied search
    // permission, are passed on, so that a copy which could not be looked up is not taken for an
    // absent one.
    if (errno == ENOENT || errno == ENOTDIR)
        return false;
    return fail(base::Error(base::os_error(errno)).context(fmt::format("Could not look for '{}'", path.string())));
}

Result<std::string> read_manifest_copy(const fs::path& path)
{
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0)
        return fail(base::Error(base::os_error(errno)).context(fmt::format("Could not open '{}'", path.string())));
    base::Fd fd(raw);
    // One byte more than the limit is requested: a file of exactly the limit passes, and a longer
    // one is noticed without reading the rest.
    std::string text(max_vsix_manifest_size + 1, '\0');
    std::size_t n = TRY(base::read_full(fd.get(), text.data(), text.size()));
    if (n > max_vsix_manifest_size)
        return fail("VSIX manifest exceeds the size limit");
    text.resize(n);
    return text;
}

// Checks a manifest's identity against the record read from package.json and takes its
// target platform and pre-release property.
Result<void> apply_manifest(std::string_view text, InstalledExtension& record)
{
    if (!base::utf8::is_valid(text))
        return fail(base::Error("The manifest is not valid UTF-8").context("Invalid VSIX manifest"));
    pugi::xml_document document;
    auto parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed)
        return fail(base::Error(fmt::format("{} at byte {}", parsed.description(), parsed.offset))
                        .context("Invalid VSIX manifest"));
    pugi::xml_node metadata = document.document_element().child("Metadata");
    if (!metadata)
        return fail("Missing VSIX metadata");
    pugi::xml_node identity = metadata.child("Identity");
    if (!identity)
        return fail("Missing VSIX identity");
    auto& entry = record.entry;
    // Publisher and Id may differ in ASCII case, the version may not differ at all. pugixml reads
    // a missing attribute as "", which cannot match a publisher or name, as both were required to
    // be non-empty. The record is changed only after this check.
    if (!base::utf8::equals_ignoring_ascii_case(identity.attribute("Publisher").as_string(), entry.namespace_)
        || !base::utf8::equals_ignoring_ascii_case(identity.attribute("Id").as_string(), entry.name)
        || identity.attribute("Version").as_string() != std::string_view(entry.version))
        return fail("The VSIX identity does not match extension/package.json");
    pugi::xml_attribute platform = identity.attribute("TargetPlatform");
    entry.target_platform = platform ? std::string(platform.as_string()) : std::string("universal");
    // Searches every depth below Metadata. It sets the flag but never clears it, so a pre-release
    // state already taken from package.json or the preview marker survives a manifest without the
    // property.
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node node) {
        for (pugi::xml_node child : node.children()) {
            if (std::string_view(child.name()) == "Property"
                && std::string_view(child.attribute("Id").as_string()) == pre_release_property
                && base::utf8::equals_ignoring_ascii_case(child.attribute("Value").as_string(), "true"))
                entry.pre_release = true;
            walk(child);
        }
    };
    walk(metadata);
    return {};
}

} // namespace

// A dot is refused, so the single dot in a qualified identifier always separates publisher and
// name.
bool is_valid_extension_id_part(std::string_view part)
{
    if (part.empty() || part.size() > max_id_length)
        return false;
    for (char c : part)
        if (!is_ascii_alnum(c) && c != '_' && c != '-')
            return false;
    return true;
}

std::string extension_qualified_id(std::string_view publisher, std::string_view name)
{
    return base::utf8::to_ascii_lower(publisher) + '.' + base::utf8::to_ascii_lower(name);
}

// Checks characters and length, not the grammar of a version: "1.2.0-beta+7" passes and so does
// "abc", while a slash or a space fails.
bool is_valid_extension_version(std::string_view version)
{
    if (version.empty() || version.size() > max_id_length)
        return false;
    for (char c : version)
        if (!is_ascii_alnum(c) && c != '.' && c != '+' && c != '-')
            return false;
    return true;
}

bool is_valid_path_component(std::string_view name)
{
    if (name.find('\\') != std::string_view::npos || name.find(':') != std::string_view::npos)
        return false;
    return name.empty() || (name.back() != '.' && name.back() != ' ');
}

bool is_hosted_entry_point(std::string_view main)
{
    // Judged as written: a ".." anywhere could lead out through a link inside the package,
    // whatever a lexical clean-up makes of it.
    std::filesystem::path entry(main);
    if (main.empty() || entry.is_absolute())
        return false;
    // Whole components are compared: "out/../main.js" is refused, "./out/..main.js" passes.
    for (const auto& part : entry)
        if (part == "..")
            return false;
    return true;
}

bool is_supported_target_platform(const std::optional<std::string>& platform)
{
    return !platform || *platform == "universal" || *platform == "linux-x64";
}

Result<InstalledExtension> read_package_identity(const fs::path& given, bool check_markers)
{
    const fs::path folder = without_trailing_separator(given);
    auto text = TRY(base::read_file(folder / "package.json"));
    auto manifest = TRY(base::json::parse(text));

    InstalledExtension record;
    auto& entry = record.entry;
    auto publisher = string_member(manifest, "publisher");
    if (!publisher || !is_valid_extension_id_part(*publisher))
        return fail("Missing VSIX publisher");
    auto name = string_member(manifest, "name");
    if (!name || !is_valid_extension_id_part(*name))
        return fail("Missing VSIX name");
    auto version = string_member(manifest, "version");
    if (!version)
        return fail("Missing VSIX version");
    entry.namespace_ = std::move(*publisher);
    entry.name = std::move(*name);
    entry.version = std::move(*version);

    // The manifest copies are looked for only in the parent of a folder named "extension".
    const bool in_package_folder = folder.filename() == "extension" && folder.has_parent_path();
    const fs::path parent = folder.parent_path();
    std::error_code ec;
    // With the error code overload a failed look-up gives false instead of throwing.
    record.local_vsix = in_package_folder && fs::is_regular_file(parent / "extension.vsixmanifest", ec);

    entry.display_name = string_member(manifest, "displayName");
    entry.description = string_member(manifest, "description");
    record.icon = string_member(manifest, "icon");
    if (const auto* contributes = member(manifest, "contributes")) {
        record.colour_themes = non_empty_array(member(*contributes, "themes"));
        record.icon_themes = non_empty_array(member(*contributes, "iconThemes"));
    }
    // A requirement that is not a string is recorded as an empty one, so the dependency itself
    // stays listed.
    if (const auto* dependencies = member(manifest, "ostrelDependencies"); dependencies && dependencies->is_object())
        for (const auto& [dependency, requirement] : dependencies->items())
            record.dependencies.emplace_back(base::utf8::to_ascii_lower(dependency),
                                             requirement.is_string() ? requirement.get<std::string>() : std::string());

    bool preview = false;
    if (folder.has_parent_path()) {
        // Read whatever `check_markers` says. A marker that is missing or cannot be read means no
        // preview, and its whole content is compared.
        auto marker = base::read_file(parent / ".ostrel-open-vsx");
        preview = marker && *marker == "preview";
    }
    const auto* metadata = member(manifest, "__metadata");
    const auto* flag = metadata ? member(*metadata, "isPreReleaseVersion") : nullptr;
    // Only a JSON boolean counts; the string "true" does not.
    entry.pre_release = (flag && flag->is_boolean() && flag->get<bool>()) || preview;

    // An absent copy leaves the record as it stands, but one that cannot be read, exceeds the
    // limit or names another identity fails the whole call.
    if (check_markers && in_package_folder) {
        fs::path copy = parent / (record.local_vsix ? "extension.vsixmanifest" : ".ostrel-vsixmanifest");
        if (TRY(path_exists(copy))) {
            auto xml = TRY(read_manifest_copy(copy));
            TRY(apply_manifest(xml, record));
        }
    }
    // Kept as the caller wrote it, including a trailing separator.
    record.folder = given;
    record.blocked = false;
    return record;
}

// The inner "extension" folder is tried first and wins when both levels hold an identity. None
// means that neither could be read; the reasons are not reported.
std::optional<InstalledExtension> package_identity_of_folder(const fs::path& entry)
{
    if (auto inner = read_identity(entry / "extension"))
        return std::move(*inner);
    if (auto outer = read_identity(entry))
        return std::move(*outer);
    return std::nullopt;
}

Result<fs::path> install_directory_for(const app::state::Entry& identity, const fs::path& extensions_folder)
{
    if (!is_valid_extension_id_part(identity.namespace_) || !is_valid_extension_id_part(identity.name))
        return fail("Invalid extension identifier");
    if (!is_valid_extension_version(identity.version))
        return fail("Invalid extension version");
    // An unsupported platform is necessarily a stated one, so the message below can dereference
    // it.
    if (!is_supported_target_platform(identity.target_platform))
        return fail(fmt::format("This VSIX targets {}", *identity.target_platform));
    std::string name = extension_qualified_id(identity.namespace_, identity.name) + "-" + identity.version;
    // "Acme", "Tool", "1.2.0" and "linux-x64" give "acme.tool-1.2.0-linux-x64"; with "universal"
    // or no platform the name ends after the version.
    if (identity.target_platform && *identity.target_platform != "universal")
        name += "-" + *identity.target_platform;
    // The parts checked above cannot contain a slash, but a version may end in a dot: "1.0."
    // passes its own check and, without a platform suffix, is refused here.
    if (!is_valid_path_component(name))
        return fail("Invalid extension directory name");
    return extensions_folder / name;
}

bool installed_folder_matches(const fs::path& given, const app::state::Entry& identity)
{
    // Needed for the link checks too: lstat on a path ending in a slash follows the link instead
    // of reporting it.
    const fs::path folder = without_trailing_separator(given);
    if (folder.filename() != "extension" || !folder.has_parent_path())
        return false;
    const fs::path package = folder.parent_path();
    struct stat st { };
    if (::lstat(folder.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    // The package folder is checked as well, since the first lstat follows a link in any component
    // but the last.
    if (::lstat(package.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return false;
    const std::string id = extension_qualified_id(identity.namespace_, identity.name);
    const std::string release = id + "-" + identity.version;
    const std::string name = package.filename().string();
    // The suffix is accepted whatever platform the identity states. The comparison is exact, so a
    // folder name with upper-case letters in the identifier does not match.
    return name == release || name == release + "-linux-x64"
        || (id == "ostrelfm.typescript" && name == release + "-builtin");
}

StagingFolder::~StagingFolder()
{
    // An empty path owns no folder.
    if (m_path.empty())
        return;
    std::error_code ec;
    // A failed removal is ignored, as a destructor has nobody to report it to; files may then
    // remain.
    fs::remove_all(m_path, ec);
}

Result<StagingFolder> stage_vsix_directory(const fs::path& extensions_folder)
{
    // For "profile/extensions/" the parent path would otherwise be the extensions folder itself,
    // and the staging folder would land inside it.
    const fs::path folder = without_trailing_separator(extensions_folder);
    TRY(base::create_dirs(folder, 0777));
    if (!folder.has_parent_path())
        return fail("Missing profile directory");
    const fs::path profile = folder.parent_path();
    // 62^6 names: a clash is rare, and each one draws a new name.
    for (int attempt = 0;; ++attempt) {
        fs::path candidate = profile / (".ostrel-vsix-" + base::random_alnum(6));
        // mkdir fails on an existing name, so success means that this call created the folder and
        // the returned owner may delete it.
        if (::mkdir(candidate.c_str(), 0777) == 0)
            return StagingFolder(std::move(candidate));
        // Saved at once, because later calls may overwrite errno.
        int e = errno;
        // Only a clash is retried. Attempts count from 0, so the 101st clash in a row gives up.
        if (e != EEXIST || attempt >= 100)
            return fail(base::Error(base::os_error(e)).context("Could not create the VSIX staging directory"));
    }
}

} // namespace app::packages
