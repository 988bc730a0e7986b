/*
 * Turns the installed extension folders into the records, packages and catalog that hosts work
 * from. A scan takes the catalogue's chosen copies, drops those refused by policy and those whose
 * dependencies fail, and then parses the manifests that remain into `HostExtension` records. The
 * order matters, because each stage works on the map the one before has thinned out, and the trust
 * restriction spreads over what is left. The functions after the scan read finished records, so
 * they can be called in any order; of these, the workspace trigger check alone goes to the disk.
 */
#include "app/hosts/vscode_manifest.hpp"

#include "app/hosts/host_state_push.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include <fmt/format.h>

#include "app/packages/catalogue.hpp"
#include "app/packages/package_folder.hpp"
#include "app/packages/ostrel_dependencies.hpp"
#include "app/packages/typescript_package.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/settings/policy_store.hpp"
#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "search/glob.hpp"

namespace app::hosts {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// An unreadable file and text that is not JSON both give an empty result, so a caller cannot tell
// the two apart.
std::optional<Value> read_json(const fs::path& path)
{
    auto text = base::read_file(path);
    if (!text)
        return std::nullopt;
    auto value = base::json::parse(*text);
    if (!value)
        return std::nullopt;
    return std::move(*value);
}

// The runtime bundle: bundle.l10n.<candidate>.json in the manifest's `l10n` folder, the most
// specific that reads, read as package.nls files are (inside the extension's folder, its
// string and {message} entries); a bundle without a locale is never used.
std::optional<Value> l10n_bundle(const fs::path& folder, const Value& manifest, const std::string& locale)
{
    auto l10n = manifest.find("l10n");
    if (l10n == manifest.end() || !l10n->is_string())
        return std::nullopt;
    // The bundle file is checked against the resolved folder, so links in the folder's own path
    // make no difference. When the folder cannot be resolved, the path as given stands in for it.
    std::error_code ec;
    fs::path inside = fs::canonical(folder, ec);
    if (ec)
        inside = folder;
    fs::path base = folder / l10n->get<std::string>();
    for (const auto& candidate : packages::locale_fallbacks(locale)) {
        fs::path file = base / fmt::format("bundle.l10n.{}.json", candidate);
        auto table = packages::read_nls_file(inside, file);
        // A candidate that does not read is passed over and the next, less specific one is tried;
        // the first that reads is used alone, with no merging of tables.
        if (!table)
            continue;
        Value messages = Value::object();
        for (auto& [key, text] : *table)
            messages[key] = std::move(text);
        return Value { { "path", fs::canonical(file, ec).string() }, { "messages", std::move(messages) } };
    }
    return std::nullopt;
}

// A JSON null counts as absent, so callers need a single check. The pointer leads into `object`
// and holds only as long as that value is neither changed nor destroyed.
const Value* member(const Value& object, const char* name)
{
    auto found = object.find(name);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A value of another type reads as missing: `"version": 3` gives the same result as no version at
// all.
std::optional<std::string> optional_string(const Value& object, const char* name)
{
    const Value* value = member(object, name);
    return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

} // namespace

// The default declaration holds a null `supported`, which passes both tests and ends as
// Unsupported. So does the string "true", since only the boolean counts.
WorkspaceSupport TrustDeclaration::workspace_support() const
{
    if (supported.is_boolean() && supported.get<bool>())
        return WorkspaceSupport::Supported;
    if (supported.is_string() && supported.get<std::string>() == "limited")
        return WorkspaceSupport::Limited;
    return WorkspaceSupport::Unsupported;
}

// A malformed part returns a fresh default rather than `out`, which also discards a `supported`
// already read: `{"supported": true, "description": 5}` ends as Unsupported.
TrustDeclaration parse_untrusted_workspace_capability(const Value& manifest)
{
    const Value* capabilities = manifest.is_object() ? member(manifest, "capabilities") : nullptr;
    const Value* untrusted = capabilities && capabilities->is_object() ? member(*capabilities, "untrustedWorkspaces") : nullptr;
    if (!untrusted || !(untrusted->is_object() || untrusted->is_array()))
        return {};
    // The members by name, or by place in the positional form.
    auto field = [&](const char* name, std::size_t index) -> const Value* {
        // Null means absent in both forms, so `[true, null, ["a.b"]]` declares support, has no
        // description and restricts one setting. A short array is fine too, as a place past its
        // end is absent.
        if (untrusted->is_object())
            return member(*untrusted, name);
        return index < untrusted->size() && !(*untrusted)[index].is_null() ? &(*untrusted)[index] : nullptr;
    };
    TrustDeclaration out;
    if (const Value* supported = field("supported", 0))
        out.supported = *supported;
    if (const Value* description = field("description", 1)) {
        if (!description->is_string())
            return {};
        out.description = description->get<std::string>();
    }
    if (const Value* keys = field("restrictedConfigurations", 2)) {
        if (!keys->is_array())
            return {};
        for (const Value& key : *keys) {
            if (!key.is_string())
                return {};
            out.restricted_configurations.push_back(key.get<std::string>());
        }
    }
    return out;
}

Value localize_json(const Value& value, const packages::NlsBundle& bundle)
{
    return packages::localize_json_value(value, bundle);
}

std::optional<HostExtension> parse_vscode_manifest(const fs::path& folder, const Value& raw, const std::string& locale,
                                                   std::vector<std::string>& problems)
{
    if (!raw.is_object())
        return std::nullopt;
    // These four are read from `raw`, before placeholders are replaced, so that the identity and
    // the entry point do not change with the locale.
    auto publisher = optional_string(raw, "publisher");
    auto name = optional_string(raw, "name");
    auto version = optional_string(raw, "version");
    auto main = optional_string(raw, "main");
    if (!publisher || !name || !version || !main)
        return std::nullopt;
    // The entry point stays inside the folder as written; the host checks where links lead.
    if (!packages::is_hosted_entry_point(*main))
        return std::nullopt;

    packages::NlsBundle bundle = packages::load_package_nls(locale, folder);
    HostExtension out;
    out.package_json = localize_json(raw, bundle);
    // A reference into `out`, not a copy: `out.package_json` must stay in place until the last
    // read of `manifest` below.
    const Value& manifest = out.package_json;
    // Lowered because sets and maps of ids are compared exactly elsewhere: publisher "Acme" and
    // name "Tool" give "acme.tool".
    out.identity = base::utf8::to_ascii_lower(*publisher + "." + *name);
    out.display_name = optional_string(manifest, "displayName").value_or(*name);
    out.version = *version;
    out.folder = folder;
    out.main = *main;
    out.locale = locale;
    out.bundle = l10n_bundle(folder, raw, locale);
    // Limited support counts as support here. This is the extension's own word; the scan can still
    // turn it to false when a dependency is restricted.
    out.untrusted_supported = parse_untrusted_workspace_capability(manifest).workspace_support() != WorkspaceSupport::Unsupported;
    if (const Value* events = member(raw, "activationEvents"); events && events->is_array())
        for (const auto& event : *events)
            if (event.is_string())
                out.activation_events.push_back(event.get<std::string>());
    // Has to follow the loop above, since the triggers are compiled from the events it collected.
    out.workspace_contains = compile_workspace_contains(out.activation_events);
    // Gets both forms of the manifest, the raw one and the localised one, and appends to
    // `problems`. Lines added there do not stop the record from being returned.
    auto contributions = read_contributions(raw, manifest, out.identity, bundle, problems);
    out.commands = std::move(contributions.commands);
    out.menus = std::move(contributions.menus);
    out.submenus = std::move(contributions.submenus);
    out.context_keys = std::move(contributions.context_keys);
    // Lowered like `identity`, so that a dependency can be looked up by plain comparison. Entries
    // that are not strings are skipped.
    if (const Value* dependencies = member(manifest, "extensionDependencies"); dependencies && dependencies->is_array())
        for (const auto& dependency : *dependencies)
            if (dependency.is_string())
                out.extension_dependencies.push_back(base::utf8::to_ascii_lower(dependency.get<std::string>()));
    if (const Value* engines = member(manifest, "engines"); engines && engines->is_object())
        out.node_engine = optional_string(*engines, "node");

    const Value* contributes = member(manifest, "contributes");
    if (contributes && contributes->is_object()) {
        // An empty list contributes no language, so it leaves the flag false.
        if (const Value* languages = member(*contributes, "languages"); languages && languages->is_array())
            out.languages = !languages->empty();
    }
    return out;
}

namespace {

// The lower-case names of a manifest's `extensionDependencies`, as written and lowered.
std::vector<std::pair<std::string, std::string>> extension_dependencies_of(const Value& manifest)
{
    // Each pair holds the name as written, for messages, and the lowered one, for lookups:
    // "Acme.Tool" gives {"Acme.Tool", "acme.tool"}. Anything but an array of names gives an empty
    // list.
    std::vector<std::pair<std::string, std::string>> out;
    auto deps = manifest.is_object() ? manifest.find("extensionDependencies") : manifest.end();
    if (deps != manifest.end() && deps->is_array())
        for (const auto& dep : *deps)
            if (dep.is_string())
                out.emplace_back(dep.get<std::string>(), base::utf8::to_ascii_lower(dep.get<std::string>()));
    return out;
}

// A dependency with code runs only when the user enabled it; the built-in TypeScript only
// while it is not switched off. One without code needs nothing.
bool runs_code(const Value& manifest)
{
    // A string `main` settles the answer, and the document rules are looked at only without one.
    // There a single rule with a string `script` or with `native` set to true is enough.
    bool code = manifest.contains("main") && manifest["main"].is_string();
    if (auto contributes = manifest.find("contributes"); !code && contributes != manifest.end() && contributes->is_object())
        if (auto documents = contributes->find("ostrelVirtualDocuments"); documents != contributes->end() && documents->is_array())
            for (const auto& rule : *documents)
                code = code || (rule.is_object() && ((rule.contains("script") && rule["script"].is_string()) || rule.value("native", false) == true));
    return code;
}

// The built-in TypeScript extension is judged by its own switch in the extensions folder, whatever
// `enabled` holds. For other ids `enabled` matters only if the manifest runs code, so a theme is
// usable without being enabled.
bool dependency_usable(const std::string& id, const Value& manifest, const fs::path& extensions_folder,
    const std::vector<std::string>& enabled)
{
    if (id == "ostrelfm.typescript")
        return !packages::typescript_disabled(extensions_folder);
    return !runs_code(manifest) || settings::any_pattern_matches(enabled, id);
}

} // namespace

std::vector<HostExtension> scan_vscode_extensions(const fs::path& extensions_folder, const std::string& locale,
                                                  const std::vector<std::string>& enabled, std::vector<std::string>& problems,
                                                  ScanFacts* facts)
{
    return scan_vscode_extensions(extensions_folder, packages::scan_installed_extensions(extensions_folder), locale, enabled,
                                  problems, facts);
}

std::vector<HostExtension> scan_vscode_extensions(const fs::path& extensions_folder, const packages::InstalledMap& installed,
                                                  const std::string& locale, const std::vector<std::string>& enabled,
                                                  std::vector<std::string>& problems, ScanFacts* facts)
{
    // `problems` keeps each line in the order found, while `facts` keeps one reason per id, and a
    // later call here replaces the earlier one.
    auto note = [&](const std::string& id, std::string reason) {
        if (facts)
            facts->problems.insert_or_assign(id, reason);
        problems.push_back(std::move(reason));
    };
    // The installed catalogue chooses the copy of each extension, as everywhere else in the
    // program; a copy the policy refuses is not run, and neither is what needs it.
    struct Admitted {
        // The resolved folder, which later becomes the record's `folder` and the catalog's root.
        fs::path root;
        // The manifest as read from disk, with its placeholders still in place; localising happens
        // when a record or a catalog entry is made.
        Value manifest;
    };
    // Being ordered, the map gives the results in identity order. Erasing one element leaves
    // iterators to the others valid, which the removal loop below needs.
    std::map<std::string, Admitted> admitted;
    std::map<std::string, std::string> blocked;
    const auto policy = settings::current_extension_policy();
    for (const auto& [id, copy] : installed) {
        // A refused copy is remembered before its folder is touched. It adds no line to `problems`
        // itself; the extensions that need it do.
        if (!packages::installed_copy_allowed(copy, *policy)) {
            blocked.emplace(id, fmt::format("{} is blocked by extension policy", id));
            continue;
        }
        std::error_code canonical_ec;
        fs::path root = fs::canonical(copy.folder, canonical_ec);
        // A copy whose folder cannot be resolved, or whose package.json does not parse, goes into
        // neither map. It therefore does not count as blocked, and what depends on it is not
        // removed by the loop below.
        if (canonical_ec)
            continue;
        auto manifest = read_json(root / "package.json");
        if (!manifest)
            continue;
        admitted.insert_or_assign(id, Admitted { root, std::move(*manifest) });
    }
    // Collected before anything is removed for its dependencies, so extensions dropped further
    // down are listed as well. A requirement that is not a string is kept as an empty text.
    if (facts)
        for (const auto& [id, extension] : admitted)
            if (auto wanted = extension.manifest.find("ostrelDependencies");
                wanted != extension.manifest.end() && wanted->is_object()) {
                auto& listed = facts->catalog.program_dependencies[id];
                for (const auto& [name, requirement] : wanted->items())
                    listed.push_back({ base::utf8::to_ascii_lower(name), requirement.is_string() ? requirement.get<std::string>() : "" });
            }
    // The hosts carry fallbacks of their own for these two.
    std::erase_if(blocked, [&](const auto& entry) { return admitted.contains(entry.first) || packages::hosts_carry_extension(entry.first); });
    // What needs a blocked extension goes, and then what needs that, until nothing more goes.
    for (std::size_t before = 0; before != admitted.size();) {
        // Several passes can be needed because the map is walked in id order. Say c is blocked, b
        // needs c and a needs b: the first pass looks at a before b is blocked and drops only b,
        // the second drops a, and the third finds the size unchanged and ends the loop.
        before = admitted.size();
        for (auto it = admitted.begin(); it != admitted.end();) {
            // Holds a copy of the name, because the list it comes from is a temporary that is gone
            // once the inner loop ends.
            std::optional<std::string> missing;
            for (const auto& [written, dependency] : extension_dependencies_of(it->second.manifest))
                if (blocked.contains(dependency)) {
                    missing = written;
                    break;
                }
            if (!missing) {
                ++it;
                continue;
            }
            std::string message = fmt::format("{} requires {}", it->first, *missing);
            note(it->first, message);
            // Blocking this id is what carries the removal on to its dependents. It must come
            // before the erase, which destroys the key that `it->first` refers to.
            blocked.insert_or_assign(it->first, std::move(message));
            it = admitted.erase(it);
        }
    }
    // A copy of the manifests for the dependency check, which holds a pointer to this map.
    // `runs_code` is filled here too, so it also names extensions that the check then removes, but
    // not those removed above.
    std::map<std::string, Value> manifests;
    for (const auto& [id, extension] : admitted) {
        manifests.emplace(id, extension.manifest);
        if (facts && runs_code(extension.manifest))
            facts->runs_code.insert(id);
    }
    packages::OstrelDependencyContext context { &manifests, [&](const std::string& id, const Value& manifest) {
        return dependency_usable(id, manifest, extensions_folder, enabled);
    } };
    // Erasing from `admitted` leaves `manifests`, which the context points at, whole.
    for (auto& [id, problem] : packages::check_ostrel_dependencies(context)) {
        admitted.erase(id);
        note(id, std::move(problem));
    }
    // The ids that must not run in an untrusted workspace: first those with a string `main` that
    // do not declare support, then whatever depends on them. An extension that declares full
    // support still ends up here if it needs one that does not.
    std::set<std::string> restricted;
    {
        std::map<std::string, std::vector<std::string>> dependencies;
        // Runs over what is left after the removals, so a dropped extension neither restricts
        // others nor appears as a dependent.
        for (const auto& [id, extension] : admitted) {
            auto main = extension.manifest.find("main");
            if (main != extension.manifest.end() && main->is_string()
                && parse_untrusted_workspace_capability(extension.manifest).workspace_support() == WorkspaceSupport::Unsupported)
                restricted.insert(id);
            for (auto& [written, dependency] : extension_dependencies_of(extension.manifest))
                dependencies[id].push_back(std::move(dependency));
        }
        restricted = with_dependents(std::move(restricted), dependencies);
    }
    std::vector<HostExtension> out;
    for (const auto& [id, extension] : admitted) {
        // An entry point outside the package leaves the extension out; one that needs an
        // extension that is not there stays, and its host reports the missing one when it
        // activates it: either way the user learns why it does not run.
        auto reason = packages::never_runs_reason(id, extension.manifest, [&](const std::string& other) { return installed.contains(other); });
        if (reason) {
            if (facts)
                facts->problems.insert_or_assign(id, *reason);
            // The entry point reason gets the id put before it, since it is one fixed text for all
            // extensions; other reasons go in as returned.
            problems.push_back(*reason == packages::entry_point_outside_package ? fmt::format("{}: {}", id, *reason) : *reason);
        }
        // A contribution read wrong is the extension's problem too, shown with it where no
        // earlier reason is.
        std::size_t before = problems.size();
        // Gives nothing for an extension without a `main`, such as a theme. It gets no record
        // then, but it stays in `admitted` and so still reaches the catalog below.
        if (auto record = parse_vscode_manifest(extension.root, extension.manifest, locale, problems)) {
            if (restricted.contains(id))
                record->untrusted_supported = false;
            out.push_back(std::move(*record));
        }
        // `before` is the index of the first line the parse added: with two lines there already
        // and two more added, `problems[2]` is the one shown. `emplace` leaves a reason noted
        // earlier in place, where `insert_or_assign` would replace it.
        if (facts && problems.size() > before)
            facts->problems.emplace(id, problems[before]);
    }
    if (facts) {
        std::vector<CatalogExtension> contributing;
        for (const auto& [id, extension] : admitted)
            contributing.push_back({ id, extension.root, extension.manifest });
        ExtensionCatalog catalog = build_extension_catalog(contributing, locale);
        // These were gathered into the old catalog near the start of the scan. They have to be
        // moved over before that catalog is replaced as a whole below.
        catalog.program_dependencies = std::move(facts->catalog.program_dependencies);
        // The hosts list what runs no code, and what runs code once the user enabled it.
        for (const auto& [id, extension] : admitted) {
            auto main = extension.manifest.find("main");
            if (main != extension.manifest.end() && main->is_string() && !settings::any_pattern_matches(enabled, id))
                continue;
            Value entry { { "id", id }, { "root", extension.root.string() },
                          { "packageJSON", localize_json(extension.manifest, packages::load_package_nls(locale, extension.root)) } };
            // The flag beside the entry says that the extension is restricted, which is the
            // opposite sense of `untrusted_supported`.
            catalog.registry_entries.push_back({ std::move(entry), restricted.contains(id) });
        }
        // Copied last, when the loops above have added their reasons, so that the catalog and
        // `facts` agree.
        catalog.problems = facts->problems;
        facts->catalog = std::move(catalog);
    }
    return out;
}

// `bundle` is left out when none was found, rather than being set to null.
Value command_package(const HostExtension& extension)
{
    Value localization = Value::object();
    localization["locale"] = extension.locale;
    localization["packageJson"] = extension.package_json;
    if (extension.bundle)
        localization["bundle"] = *extension.bundle;
    Value out = Value::object();
    out["extension"] = extension.identity;
    out["root"] = extension.folder.string();
    out["main"] = extension.main;
    out["localization"] = std::move(localization);
    return out;
}

std::vector<std::pair<Value, bool>> language_host_dependencies(const HostExtension& extension, const std::vector<HostExtension>& installed,
                                                               const std::vector<std::string>& enabled)
{
    std::vector<std::pair<Value, bool>> out;
    std::vector<std::string> pending = extension.extension_dependencies;
    // Starting with the extension itself keeps it out of its own result and ends cycles. If a
    // needs b, and b needs c and a, then b is added, a is popped and skipped as seen, and c is
    // added.
    std::set<std::string> seen { extension.identity };
    while (!pending.empty()) {
        std::string id = std::move(pending.back());
        pending.pop_back();
        // A dependency that is not enabled is not followed either, so what it alone needs stays
        // out as well.
        if (!seen.insert(id).second || !settings::any_pattern_matches(enabled, id))
            continue;
        auto found = std::find_if(installed.begin(), installed.end(), [&](const HostExtension& e) { return e.identity == id; });
        if (found == installed.end())
            continue;
        pending.insert(pending.end(), found->extension_dependencies.begin(), found->extension_dependencies.end());
        out.emplace_back(command_package(*found), found->untrusted_supported);
    }
    return out;
}

// The colon is part of the prefix, so "onLanguage:python" and the bare "onLanguage" match, while a
// longer event name that merely begins with "onLanguage" does not.
bool runs_in_language_host(const HostExtension& extension)
{
    return extension.languages || std::any_of(extension.activation_events.begin(), extension.activation_events.end(), [](const std::string& e) {
        return e == "onLanguage" || e.starts_with("onLanguage:");
    });
}

std::vector<HostCandidate> host_candidates(const std::vector<HostExtension>& extensions, const std::vector<std::string>& enabled)
{
    // Ids in the records are lower case already, so only the entries of `enabled` are lowered for
    // the comparison.
    auto is_enabled = [&](const std::string& id) {
        return std::any_of(enabled.begin(), enabled.end(), [&](const std::string& e) { return base::utf8::to_ascii_lower(e) == id; });
    };
    std::vector<HostCandidate> out;
    for (const auto& extension : extensions) {
        // The dependency group: dependencies and dependents, transitively, among the enabled.
        std::set<std::string> group { extension.identity };
        // Repeats because a new member can link an extension that this pass has already gone by.
        // If a and c both need b, the group of a starts as {a}, gains b as its dependency and then
        // c as a dependent of b, so the Node requirement of c counts for a too.
        for (std::size_t size = 0; size != group.size();) {
            size = group.size();
            for (const auto& other : extensions) {
                // The extension the group is built for takes part even when it is not enabled;
                // otherwise its own dependencies would never enter the group.
                if (other.identity != extension.identity && !is_enabled(other.identity))
                    continue;
                bool linked = group.contains(other.identity)
                    || std::any_of(other.extension_dependencies.begin(), other.extension_dependencies.end(),
                                   [&](const std::string& d) { return group.contains(d); });
                if (!linked)
                    continue;
                group.insert(other.identity);
                group.insert(other.extension_dependencies.begin(), other.extension_dependencies.end());
            }
        }
        HostCandidate candidate;
        candidate.identifier = extension.identity;
        candidate.package = command_package(extension);
        candidate.dependencies = extension.extension_dependencies;
        candidate.untrusted_supported = extension.untrusted_supported;
        candidate.language_activation = runs_in_language_host(extension);
        // Goes over the records, so a group member that has none adds nothing. Equal requirement
        // texts are not merged.
        for (const auto& other : extensions)
            if (group.contains(other.identity) && other.node_engine)
                candidate.node_requirements.push_back(*other.node_engine);
        out.push_back(std::move(candidate));
    }
    return out;
}

bool activates_at_startup(const HostExtension& extension)
{
    return std::any_of(extension.activation_events.begin(), extension.activation_events.end(),
                       [](const std::string& e) { return e == "*" || e == "onStartupFinished"; });
}

bool workspace_contains(const HostExtension& extension, const fs::path& folder, std::size_t budget)
{
    const auto& triggers = extension.workspace_contains;
    if (triggers.empty())
        return false;
    std::error_code ec;
    // An exact path needs no walk.
    std::optional<std::size_t> deepest = 0;
    bool walk = false;
    for (const auto& trigger : triggers) {
        if (trigger.literal_path) {
            // Links are not followed for the last part of the path, so a dangling link counts as
            // present. `ec` is tested as well because a failed lookup can report a type other than
            // `not_found`.
            if (fs::symlink_status(folder / *trigger.literal_path, ec).type() != fs::file_type::not_found && !ec)
                return true;
            continue;
        }
        walk = true;
        // `deepest` becomes the largest depth among the patterns, 3 for depths 1 and 3. One
        // pattern without a depth empties it for good, since the other branch acts only while it
        // holds a value, and an empty one means the walk has no depth limit.
        if (!trigger.depth)
            deepest.reset();
        else if (deepest)
            deepest = std::max(*deepest, *trigger.depth);
    }
    if (!walk)
        return false;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // Skipped entries use up the budget too, because `continue` still runs the increment. An error
    // from the iterator, like a spent budget, ends the walk with false.
    for (std::size_t seen = 0; !ec && it != fs::recursive_directory_iterator() && seen < budget; it.increment(ec), ++seen) {
        auto name = it->path().filename();
        // Kept apart from `ec`, so that an entry whose type cannot be read does not end the walk;
        // it is treated as no directory.
        std::error_code type_ec;
        bool directory = it->is_directory(type_ec);
        // The `continue` also keeps the folder itself from being matched. A plain file named
        // ".git" is still compared with the patterns.
        if (directory && (name == ".git" || name == "node_modules")) {
            it.disable_recursion_pending();
            continue;
        }
        // Computed from the text of the paths alone and written with forward slashes on all
        // platforms, so one pattern works everywhere.
        std::string relative = it->path().lexically_relative(folder).generic_string();
        // The iterator counts entries directly in `folder` as 0, so one is added to get the number
        // of segments: "src/a.txt" has iterator depth 1 and depth 2 here.
        std::size_t depth = std::size_t(it.depth()) + 1;
        for (const auto& trigger : triggers)
            if (!trigger.literal_path && (!trigger.depth || depth == *trigger.depth) && trigger.glob.matches(relative))
                return true;
        // Comes after the match, so a directory at the limit can still match itself. With
        // `deepest` at 2, the children of a directory at depth 2 would be at 3, where no pattern
        // can match.
        if (directory && deepest && depth >= *deepest)
            it.disable_recursion_pending();
    }
    return false;
}

} // namespace app::hosts
