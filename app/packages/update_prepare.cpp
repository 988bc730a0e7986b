// Preparing an extension update on a worker: everything that can fail without touching the
// installed copy (the job still applies, the release downloaded and unpacked into a staging
// folder, its dependencies, entry point and Node.js needs) happens here.
#include <set>

#include <fmt/format.h>

#include "app/packages/catalogue.hpp"
#include "app/packages/package_folder.hpp"
#include "app/packages/ostrel_dependencies.hpp"
#include "app/packages/registry_download.hpp"
#include "app/packages/update_state.hpp"
#include "app/runtimes/node_download.hpp"
#include "app/runtimes/node_runtime.hpp"
#include "app/settings/policy_checks.hpp"
#include "app/settings/policy_store.hpp"
#include "app/settings/profile_mutations.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/semver.hpp"
#include "base/utf8.hpp"

namespace app::packages {

namespace fs = std::filesystem;
using base::fail;
using base::Result;

namespace {

// The built-in fallbacks the hosts carry: a dependency on them is always met.
bool has_builtin_fallback(const std::string& id) { return id == "vscode.git" || id == "vscode.git-base"; }

// Follows links, and reports a path that cannot be examined as not a file instead of failing.
bool regular_file_at(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// Null for an absent key and for a value that is not an object, so `engines` and then `node` can
// be looked up without a type test between them.
const base::json::Value* member(const base::json::Value& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

Result<base::json::Value> read_manifest(const fs::path& extension_folder)
{
    std::string text = TRY(base::read_file(extension_folder / "package.json"));
    return base::json::parse(text);
}

// Ids are lower-cased so that the spelling in a manifest does not matter when node_ranges looks
// them up. Entries that are not strings are skipped, and a missing list gives no ids.
std::vector<std::string> dependency_ids(const base::json::Value& manifest)
{
    std::vector<std::string> ids;
    if (const auto* deps = member(manifest, "extensionDependencies"); deps && deps->is_array())
        for (const auto& dep : *deps)
            if (dep.is_string())
                ids.push_back(base::utf8::to_ascii_lower(dep.get<std::string>()));
    return ids;
}

// The `ostrelDependencies` of the installed set: the first unmet one of each extension.
std::map<std::string, std::string> dependency_problems(const std::map<std::string, base::json::Value>& manifests)
{
    return check_ostrel_dependencies(OstrelDependencyContext { &manifests, {} });
}

// A manifest without a string `main` passes, as it has no code to find. For "out/main" the
// accepted files are out/main, out/main.js, out/main.cjs, out/main/index.js and
// out/main/package.json; one regular file among them is enough.
Result<void> check_entry_point(const fs::path& extension_folder, const base::json::Value& manifest)
{
    const auto* main = member(manifest, "main");
    if (!main || !main->is_string())
        return {};
    const fs::path m = extension_folder / main->get<std::string>();
    auto with_extension = [&](const char* ext) {
        fs::path p = m;
        return p.replace_extension(ext);
    };
    for (const fs::path& candidate :
         { m, with_extension(".js"), with_extension(".cjs"), m / "index.js", m / "package.json" })
        if (regular_file_at(candidate))
            return {};
    return fail("Missing extension entry point");
}

// Whether a Node.js extension host would run the staged copy as extension `id`: a manifest
// naming that extension, with an entry point the host accepts, in a copy the policy allows.
// A package without code runs in no host and is not asked.
Result<void> check_host_runs(const std::string& id, const InstalledExtension& copy, const base::json::Value& manifest)
{
    const auto* main = member(manifest, "main");
    if (!main || !main->is_string())
        return {};
    // An absent key and a value of another type both become nullopt, so the test below refuses
    // them alike.
    auto text = [&](const char* key) {
        const auto* value = member(manifest, key);
        return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
    };
    auto publisher = text("publisher");
    auto name = text("name");
    // The null tests come first because the id is built from the dereferenced publisher and name.
    if (!publisher || !name || !text("version") || extension_qualified_id(*publisher, *name) != id
        || !is_hosted_entry_point(main->get<std::string>())
        || !installed_copy_allowed(copy, *settings::current_extension_policy()))
        return fail("Invalid or unavailable extension entry point");
    return {};
}

// The `engines.node` ranges of the extension and of everything it depends on.
Result<std::vector<std::string>> node_ranges(const std::string& id,
                                             const std::map<std::string, base::json::Value>& manifests)
{
    // Walks the dependencies with an explicit stack. If A depends on B and C, the order is A, C,
    // B, and the ranges come out in that order.
    std::vector<std::string> ranges;
    std::set<std::string> seen;
    std::vector<std::string> todo { id };
    while (!todo.empty()) {
        std::string next = std::move(todo.back());
        todo.pop_back();
        // Skips ids already visited; without this, two extensions that depend on each other would
        // keep the loop running forever.
        if (!seen.insert(next).second)
            continue;
        // A missing dependency fails the whole update, unless a host has a built-in replacement
        // for it.
        auto found = manifests.find(next);
        if (found == manifests.end()) {
            if (has_builtin_fallback(next))
                continue;
            return fail(fmt::format("Missing dependency {}", next));
        }
        // The same range text is kept once, so two extensions asking for ">=20" add one entry.
        // Ranges that differ only in spelling both stay.
        if (const auto* engines = member(found->second, "engines"))
            if (const auto* node = member(*engines, "node"); node && node->is_string())
                if (std::ranges::find(ranges, node->get<std::string>()) == ranges.end())
                    ranges.push_back(node->get<std::string>());
        for (auto& dep : dependency_ids(found->second))
            todo.push_back(std::move(dep));
    }
    return ranges;
}

// Gathers everything the later swap needs into a StagedUpdate. `kept` is an earlier preparation of
// the same update whose unpacked package is used again instead of a download; the remaining checks
// run in both cases. An early return destroys the staging object held here, whether new or taken
// over.
Result<StagedUpdate> prepare(const UpdateJob& job, std::optional<StagedUpdate> kept, const fs::path& extensions_folder,
                             const settings::VSCodeSettings& settings)
{
    TRY(extension_updates_allowed());
    const app::state::Entry& candidate = job.candidate;
    const std::string id = extension_qualified_id(candidate.namespace_, candidate.name);
    const InstalledMap installed = scan_installed_extensions(extensions_folder);
    auto record_it = installed.find(id);
    if (record_it == installed.end())
        return fail("Extension is no longer installed");
    const InstalledExtension& record = record_it->second;
    // An unpacked copy is refused here, before anything is downloaded.
    if (!installed_folder_matches(record.folder, record.entry))
        return fail("Only packaged extensions can be updated");
    // Only automatic jobs must still be wanted and lead to a newer version. From 1.2.0, a
    // candidate 1.2.0 or 1.1.0 is refused; a requested job skips this test and may therefore
    // reinstall or downgrade.
    if (!job.requested) {
        bool applies = settings::updates::automatic_updates_enabled(settings.updates, id, record.local_vsix);
        auto to = TRY(base::semver::parse(candidate.version));
        auto from = TRY(base::semver::parse(record.entry.version));
        if (!applies || !(to > from))
            return fail("Automatic update no longer applies");
    }

    StagedUpdate staged;
    InstalledExtension copy;
    if (kept) {
        // The package is used again only if neither end of the update has moved: same installed
        // version and same candidate version.
        if (kept->installed_version != record.entry.version || kept->job.candidate.version != candidate.version)
            return fail("Update target changed");
        auto identity = package_identity_of_folder(kept->staged_package);
        if (!identity)
            return fail("Staged package disappeared");
        copy = std::move(*identity);
        // Ownership of the staging folder passes to the new result, so dropping `kept` at the end
        // does not release it.
        staged.staging = std::move(kept->staging);
        staged.staged_package = kept->staged_package;
    } else {
        // Held by a local owner during the download, so a failed download releases the folder on
        // return.
        auto staging = std::make_unique<StagingFolder>(TRY(stage_vsix_directory(extensions_folder)));
        copy = TRY(download_vsix_from_registry(candidate, staging->path() / "candidate", {}, InstallPurpose::StageUpdate));
        // copy.folder is the inner folder with package.json; the swap moves its parent, the whole
        // package.
        staged.staged_package = copy.folder.parent_path();
        staged.staging = std::move(staging);
    }
    const fs::path& extension_folder = copy.folder;
    auto manifest = TRY(read_manifest(extension_folder));

    std::map<std::string, base::json::Value> manifests;
    // An installed extension whose manifest cannot be read is left out rather than stopping the
    // update. If the updated extension depends on it, node_ranges reports it as missing.
    for (const auto& [other, copy] : installed)
        if (auto read = read_manifest(copy.folder))
            manifests.emplace(other, std::move(*read));
    // Problems are collected before and after the new manifest takes its place. An extension that
    // already had a problem does not block the update, one that gains its first problem does, and
    // any problem of the updated extension itself blocks it.
    auto before = dependency_problems(manifests);
    manifests.insert_or_assign(id, manifest);
    for (const auto& [other, problem] : dependency_problems(manifests))
        if (other == id || !before.contains(other))
            return fail(fmt::format("Update paused. {}", problem));
    TRY(check_entry_point(extension_folder, manifest));
    TRY(check_host_runs(id, copy, manifest));
    std::vector<std::string> ranges = TRY(node_ranges(id, manifests));

    // A package without code (themes, grammars, snippets) runs in no host and needs no Node.js.
    const auto* main = member(manifest, "main");
    // Runtimes are looked for and stored under the parent of the extensions folder.
    const fs::path config = extensions_folder.parent_path();
    std::vector<runtimes::NodeExecutable> nodes;
    if (main && main->is_string())
        nodes = runtimes::discover_node_executables(runtimes::DiscoveryPlaces::from_process(config), settings.node);
    // The ranges go through this call for packages without code as well, so its error stops those
    // too; only the missing runtime is ignored for them below.
    auto usable = TRY(runtimes::node_requirement_for_extensions(nodes, settings.node, ranges));
    if (main && main->is_string() && !usable) {
        // A download needs either an approval given for this job or a stored Allow for this
        // extension.
        bool allowed = job.node_approved
            || settings::updates::extension_update_policy(settings.updates, id).runtime == settings::updates::Decision::Allow;
        if (!allowed) {
            // Not an error: the package stays staged, and the filled field sends it to the
            // approval queue instead of `ready`.
            staged.node_requirement = ranges;
        } else {
            runtimes::NodeDownloadClient client;
            // A callable rather than a stored answer, so that the policy is looked up at the
            // moment the client asks.
            client.downloads_allowed = [] { return settings::check_node_downloads_allowed().has_value(); };
            runtimes::NodeInstallContext context;
            context.runtimes_dir = runtimes::node_runtimes_directory(config);
            context.now = [] { return static_cast<std::int64_t>(std::time(nullptr)); };
            const std::string base = settings.node_mirror.value_or(std::string(settings::official_node_distribution));
            auto releases = TRY(runtimes::fetch_node_release_index(client, base, ranges));
            if (releases.empty())
                return fail("No compatible Node.js release");
            // The first release of the fetched list is the one downloaded; the empty list was
            // ruled out just above.
            TRY(runtimes::download_node_release_files(client, context, base, releases.front().version));
            // The result is not needed, only its success: discovery must now find a runtime that
            // meets the ranges.
            TRY(runtimes::find_compatible_node(runtimes::DiscoveryPlaces::from_process(config), settings.node, ranges));
        }
    }

    staged.job = job;
    // From here on the world the update was prepared in is recorded. apply_staged_update compares
    // these values with the current ones and prepares again if the installed set, the enabled
    // setting or the Node.js setting differs.
    staged.installed_folder = record.folder;
    staged.installed_version = record.entry.version;
    staged.enabled = settings.enabled;
    staged.node_setting = settings.node;
    // Taken from the scan at the start, not from a new one, so that a change made during the
    // download shows up as a difference.
    for (const auto& [other, copy] : installed)
        staged.installed_set.emplace(other, std::make_pair(copy.folder, copy.entry.version));
    return staged;
}

} // namespace

void prepare_extension_update(UpdateJob job, base::Sender<UpdateMessage> sender, std::optional<StagedUpdate> kept,
                              fs::path extensions_folder, settings::VSCodeSettings settings)
{
    // Success and failure travel in the same message, because the receiver clears current_job when
    // it arrives. The result of send is dropped: the state may have been replaced and its receiver
    // destroyed, and then nobody waits for the answer.
    auto result = prepare(job, std::move(kept), extensions_folder, settings);
    (void)sender.send(PrepareFinished { std::move(result) });
}

} // namespace app::packages
