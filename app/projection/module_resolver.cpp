/*
 * Finds the file behind an import specifier by probing the disk. resolve() sends paths to the file
 * and folder search; a bare name is split into package and subpath, and the folders above the
 * importer are walked until one holds the package. resolve_package then follows a non-null
 * "exports" value, or uses the same file and folder search when there is none. file_or_folder and
 * as_folder call each other through package.json entries, with a depth count that ends cycles.
 */
#include "app/projection/module_resolver.hpp"

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/json.hpp"

namespace app::projection {

namespace fs = std::filesystem;
using base::json::Node;

namespace {

constexpr std::size_t max_manifest_bytes = 1024 * 1024;

// The error_code form does not throw: a missing or unreachable path gives false and the search
// moves to its next candidate. Symbolic links are followed.
bool regular_file_at(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool folder_at(const fs::path& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// A manifest that is missing, too large, unreadable, malformed or not an object gives nullopt.
// Callers then go on as if the folder had none, so a broken package.json still leaves the index
// files to try.
std::optional<Node> read_manifest(const fs::path& folder)
{
    fs::path file = folder / "package.json";
    std::error_code ec;
    // On an error file_size returns the largest value, which is over the limit too.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > max_manifest_bytes || ec)
        return std::nullopt;
    auto text = base::read_file(file);
    if (!text)
        return std::nullopt;
    auto node = base::json::parse_document(*text);
    if (!node || !node->is_object())
        return std::nullopt;
    return std::move(*node);
}

// The result points into `object`, so the Node must stay alive while it is used. Null means the
// key is absent.
const Node* member(const Node& object, std::string_view key)
{
    const Node* found = nullptr;
    for (const auto& m : object.members)
        if (m.key == key)
            found = &m.value; // a repeated key: the last one, as JavaScript reads it
    return found;
}

// The first key alone decides: {"./a": …, "import": …} is taken as a subpath map, {"import": …,
// "./a": …} as a set of conditions. An empty object is no subpath map.
bool starts_with_dot_key(const Node& object)
{
    return !object.members.empty() && object.members.front().key.starts_with(".");
}

// A target of "exports" must stay inside its package: "./" then segments that are neither
// ".", ".." nor "node_modules".
bool valid_target(std::string_view target)
{
    if (!target.starts_with("./"))
        return false;
    std::string_view rest = target.substr(2);
    while (!rest.empty()) {
        auto slash = rest.find('/');
        // Without a further slash this takes all that is left, so the last segment is checked too.
        // Segments are compared whole: "./lib/../a.js" fails, "./..a.js" passes.
        std::string_view segment = rest.substr(0, slash);
        if (segment == "." || segment == ".." || segment == "node_modules")
            return false;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    return true;
}

std::string replace_stars(std::string_view text, std::string_view match)
{
    std::string out;
    for (char c : text) {
        if (c == '*')
            out.append(match);
        else
            out.push_back(c);
    }
    return out;
}

// Found means `out` is set. Excluded is an explicit null and ends a search through conditions,
// while NoMatch lets the next condition be tried. resolve_package reports both as not defined.
enum class TargetOutcome { Found, Excluded, NoMatch };

TargetOutcome resolve_target(const Node& target, std::string_view match, const std::vector<std::string>& conditions,
                             std::string& out, int depth)
{
    // Bounds the recursion through nested arrays and condition objects, whose depth the manifest
    // decides.
    if (depth > 32)
        return TargetOutcome::NoMatch;
    switch (target.kind) {
    case Node::Kind::String: {
        std::string resolved = replace_stars(target.string, match);
        if (!valid_target(resolved))
            return TargetOutcome::NoMatch;
        out = std::move(resolved);
        return TargetOutcome::Found;
    }
    case Node::Kind::Array:
        // Items are fallbacks: a null or invalid one just leads to the next, and an array without
        // a usable item is NoMatch, not Excluded.
        for (const auto& item : target.items) {
            auto outcome = resolve_target(item, match, conditions, out, depth + 1);
            if (outcome == TargetOutcome::Found)
                return outcome;
        }
        return TargetOutcome::NoMatch;
    case Node::Kind::Object:
        // Conditions in the order the package lists them; the first one we have wins.
        for (const auto& m : target.members) {
            bool wanted = m.key == "default" || std::find(conditions.begin(), conditions.end(), m.key) != conditions.end();
            if (!wanted)
                continue;
            // With "node" among the conditions, {"node": null, "default": "./a.js"} stops at the
            // null and never reaches the default. A nested object in which nothing matches does go
            // on to the next key.
            auto outcome = resolve_target(m.value, match, conditions, out, depth + 1);
            if (outcome != TargetOutcome::NoMatch)
                return outcome;
        }
        return TargetOutcome::NoMatch;
    case Node::Kind::Null:
        return TargetOutcome::Excluded;
    default:
        return TargetOutcome::NoMatch;
    }
}

// "./sub" of a package with "exports": the exact key, else the pattern key with the longest
// prefix before its "*" (and then the longest key), as Node.js orders them.
TargetOutcome resolve_exports(const Node& exports, const std::string& subpath,
                              const std::vector<std::string>& conditions, std::string& out)
{
    // A string, an array or a set of conditions describes the package root only: with "exports":
    // "./main.js", "." is found and "./sub" is not.
    if (exports.kind != Node::Kind::Object || !starts_with_dot_key(exports)) {
        if (subpath != ".")
            return TargetOutcome::NoMatch;
        return resolve_target(exports, {}, conditions, out, 0);
    }
    if (const Node* exact = member(exports, subpath); exact && subpath.find('*') == std::string::npos)
        return resolve_target(*exact, {}, conditions, out, 0);
    const Node* best = nullptr;
    std::string best_key;
    std::string best_match;
    for (const auto& m : exports.members) {
        auto star = m.key.find('*');
        // Only keys with exactly one star are patterns.
        if (star == std::string::npos || m.key.find('*', star + 1) != std::string::npos)
            continue;
        std::string_view prefix = std::string_view(m.key).substr(0, star);
        std::string_view suffix = std::string_view(m.key).substr(star + 1);
        // The length test keeps prefix and suffix from overlapping: "./a" starts with "./a" and
        // ends with "a", yet it is shorter than the 4 fixed characters of "./a*a". The last test
        // asks for some text after the prefix.
        if (!subpath.starts_with(prefix) || subpath.size() < m.key.size() - 1 || !subpath.ends_with(suffix)
            || subpath.size() == prefix.size())
            continue;
        bool better = !best || prefix.size() > best_key.find('*')
            || (prefix.size() == best_key.find('*') && m.key.size() > best_key.size());
        if (better) {
            best = &m.value;
            best_key = m.key;
            best_match = subpath.substr(prefix.size(), subpath.size() - prefix.size() - suffix.size());
        }
    }
    if (!best)
        return TargetOutcome::NoMatch;
    return resolve_target(*best, best_match, conditions, out, 0);
}

// "@scope/name/sub" → ("@scope/name", "/sub"); "name" → ("name", "").
std::optional<std::pair<std::string_view, std::string_view>> split_package(std::string_view specifier)
{
    std::size_t name_end = specifier.find('/');
    if (specifier.starts_with("@")) {
        if (name_end == std::string_view::npos || name_end == 1)
            return std::nullopt;
        // In a scoped name the first slash belongs to the name and the second ends it. If there is
        // no second, npos makes the whole specifier the name.
        name_end = specifier.find('/', name_end + 1);
    }
    std::string_view name = specifier.substr(0, name_end);
    // The trailing slash test catches a scope without a name: "@scope/" and "@scope//x" both yield
    // "@scope/".
    if (name.empty() || name.ends_with("/") || name.find('\\') != std::string_view::npos || name.find('%') != std::string_view::npos)
        return std::nullopt;
    std::string_view subpath = name_end == std::string_view::npos ? std::string_view {} : specifier.substr(name_end);
    return std::pair { name, subpath };
}

} // namespace

ModuleResolver::ModuleResolver(ResolverOptions options)
    : m_options(std::move(options))
{
}

ResolverOptions projection_resolver_options()
{
    // The order of the extensions matters, as "./a" finds a.ts before a.js. That of the conditions
    // does not: resolve_target follows the package's order.
    return { { ".ts", ".tsx", ".js", ".jsx", ".json", ".astro" }, { "astro", "import", "node" } };
}

// Tries the path as written, then with each extension appended, then the substitutes, so an
// existing a.js wins over a.ts. `found` is written only on success.
bool ModuleResolver::as_file(const fs::path& path, fs::path& found) const
{
    if (regular_file_at(path)) {
        found = path;
        return true;
    }
    std::string text = path.native();
    for (const auto& extension : m_options.extensions) {
        fs::path candidate = text + extension;
        if (regular_file_at(candidate)) {
            found = candidate;
            return true;
        }
    }
    // TypeScript's rule: "./a.js" names the source "a.ts" that compiles to it.
    static constexpr std::pair<std::string_view, std::string_view> substitutes[]
        = { { ".js", ".ts" }, { ".js", ".tsx" }, { ".jsx", ".tsx" }, { ".mjs", ".mts" }, { ".cjs", ".cts" } };
    // ".js" is listed twice, so "b.js" tries b.ts and then b.tsx.
    for (auto [from, to] : substitutes) {
        if (!text.ends_with(from))
            continue;
        fs::path candidate = text.substr(0, text.size() - from.size()) + std::string(to);
        if (regular_file_at(candidate)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

bool ModuleResolver::as_folder(const fs::path& path, fs::path& found, int depth) const
{
    if (!folder_at(path))
        return false;
    if (auto manifest = read_manifest(path)) {
        // An entry that leads nowhere is passed over for the next key, and in the end for the
        // index files. An entry may name a folder: "main": "lib" can lead to lib/index.ts.
        for (std::string_view key : { "types", "typings", "main" }) {
            const Node* entry = member(*manifest, key);
            if (entry && entry->kind == Node::Kind::String && !entry->string.empty()
                && file_or_folder((path / entry->string).lexically_normal(), found, depth + 1))
                return true;
        }
    }
    for (const auto& extension : m_options.extensions) {
        fs::path candidate = path / ("index" + extension);
        if (regular_file_at(candidate)) {
            found = candidate;
            return true;
        }
    }
    return false;
}

bool ModuleResolver::file_or_folder(const fs::path& path, fs::path& found, int depth) const
{
    // A "main" of "." leads as_folder back to the same folder. Each such round adds 1 to the
    // depth, so the chain ends here and the index files get their turn.
    if (depth > 8)
        return false;
    // Files come first: "./a" finds a.ts even if a folder named a exists.
    return as_file(path, found) || as_folder(path, found, depth);
}

base::Result<fs::path> ModuleResolver::resolve_package(const fs::path& folder, std::string_view subpath,
                                                       std::string_view specifier) const
{
    auto manifest = read_manifest(folder);
    const Node* exports = manifest ? member(*manifest, "exports") : nullptr;
    // A null "exports" counts as absent. Any other value is final: when it yields nothing there is
    // no fallback to "main" or the index files.
    if (exports && !exports->is_null()) {
        std::string target;
        // The subpath is empty or starts with "/", so the key is "." or something like "./sub".
        std::string key = "." + std::string(subpath);
        auto outcome = resolve_exports(*exports, key, m_options.conditions, target);
        if (outcome != TargetOutcome::Found)
            return base::fail(fmt::format("Package subpath '{}' is not defined by \"exports\" in {}", key,
                                          (folder / "package.json").string()));
        fs::path found;
        fs::path path = (folder / target.substr(2)).lexically_normal();
        if (regular_file_at(path))
            return path;
        // This adds the extensions and substitutes, so a target "./dist/a.js" can find a.ts. A
        // target that names a folder is not searched for index files.
        if (as_file(path, found))
            return found;
        return base::fail(fmt::format("Cannot find module '{}'", specifier));
    }
    fs::path found;
    // The package root skips as_file, which would also try name.ts beside the package folder. For
    // a subpath the leading "/" has to go, because joining an absolute path would drop `folder`.
    bool ok = subpath.empty() ? as_folder(folder, found, 0)
                              : file_or_folder((folder / std::string(subpath.substr(1))).lexically_normal(), found, 0);
    if (ok)
        return found;
    return base::fail(fmt::format("Cannot find module '{}'", specifier));
}

base::Result<fs::path> ModuleResolver::resolve(std::string_view specifier, const fs::path& importer) const
{
    if (specifier.empty() || specifier.find('\0') != std::string_view::npos)
        return base::fail(fmt::format("Cannot find module '{}'", specifier));
    fs::path from = importer.parent_path();
    // The dots need a slash after them or must stand alone, so ".foo" is looked up as a package
    // name.
    bool relative = specifier == "." || specifier == ".." || specifier.starts_with("./") || specifier.starts_with("../");
    if (relative || specifier.starts_with("/")) {
        fs::path base_path = relative ? from / std::string(specifier) : fs::path(std::string(specifier));
        base_path = base_path.lexically_normal();
        fs::path found;
        // "./dir/" names only the folder.
        bool folder_only = specifier.ends_with("/") || specifier == "." || specifier == "..";
        // With as_folder alone, "./dir/" cannot lead to a dir.ts next to the folder.
        if (folder_only ? as_folder(base_path, found, 0) : file_or_folder(base_path, found, 0))
            return found;
        return base::fail(fmt::format("Cannot find module '{}'", specifier));
    }
    auto parts = split_package(specifier);
    // "node:fs" would pass split_package as a plain name, so the prefix is refused here and never
    // looked up on disk.
    if (!parts || specifier.starts_with("node:"))
        return base::fail(fmt::format("Cannot find module '{}'", specifier));
    auto [name, subpath] = *parts;
    // For an importer /p/src/a.ts this tries the node_modules of /p/src, /p and /. A folder that
    // is itself named node_modules is skipped. A relative importer ends with the empty path.
    for (fs::path folder = from; !folder.empty(); folder = folder.parent_path()) {
        if (folder.filename() != "node_modules") {
            fs::path package = folder / "node_modules" / std::string(name);
            // The nearest package folder settles the matter: if resolve_package fails in it,
            // folders further up are not tried.
            if (folder_at(package))
                return resolve_package(package, subpath, specifier);
        }
        // The parent of the root is the root itself, so the loop would not end without this.
        if (folder == folder.root_path())
            break;
    }
    return base::fail(fmt::format("Cannot find module '{}'", specifier));
}

} // namespace app::projection
