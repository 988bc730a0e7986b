/*
 * Builds the registry that maps a URI scheme to the object that lists and reads its paths, and
 * carries out those requests. A scan walks the extension folders in path order, checks "node"
 * manifests against the schemes taken so far, and puts the accepted ones beside the program's own.
 * Readers see nothing of a scan until its registry is given to install_provider_registry, which
 * swaps one shared pointer atomically. A request to an extension's provider finds Node.js, sends
 * the path as JSON through the file-system helper, and returns the output as bytes or, for a
 * folder, as parsed entries.
 */
#include "app/window/operations/providers.hpp"

#include <algorithm>
#include <atomic>
#include <set>

#include <fmt/format.h>

#include "app/language/builtin_library.hpp"
#include "app/language/host_launch.hpp"
#include "app/language/typescript_command.hpp"
#include "app/projection/typescript_provider.hpp"
#include "app/runtimes/node_provider.hpp"
#include "app/runtimes/node_runtime.hpp"
#include "app/state/shared_routines.hpp"
#include "base/fs.hpp"
#include "base/json_record.hpp"

namespace app::window {

namespace {

namespace fs = std::filesystem;

// Registry keys compare case-sensitively, so "Demo" and "demo" would be two schemes; refusing
// capitals leaves one spelling.
bool scheme_is_lower(std::string_view scheme)
{
    return std::none_of(scheme.begin(), scheme.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Component-wise: `path` is `folder` or lies below it.
bool inside(const fs::path& folder, const fs::path& path)
{
    // The mismatch stops at the first differing component; if that is the end of `folder`, the
    // whole folder matched. For /x/ext and /x/ext2/a.js it stops at "ext" against "ext2", so the
    // answer is false where a plain text prefix would match. Both paths must be canonical, since
    // ".." is compared like an ordinary name.
    auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Nothing is registered here: accepted schemes gather in `mine`, which the caller registers on
// success and drops on failure. The caller also fills in preferred_node, config_dir and logs.
base::Result<NodeFilesystemExtension> check_manifest(const fs::path& entry, const base::json::Node& parsed,
                                                     const ProviderRegistry& registered, std::set<std::string>& mine)
{
    NodeManifest manifest = TRY(read_node_manifest(parsed));
    if (manifest.api_version != 1 || !locations::is_valid_provider_component(manifest.id))
        return base::fail("Invalid filesystem extension manifest");
    if (manifest.filesystems.empty())
        return base::fail("Filesystem extension has no protocols");
    std::error_code error;
    fs::path folder = fs::canonical(entry, error);
    if (error)
        return base::fail(error.message());
    // An absolute `main` replaces the folder in this join, and a link or ".." may lead elsewhere.
    // Resolving the result first lets the containment test compare real locations; a file that
    // does not exist fails here.
    fs::path main = fs::canonical(folder / manifest.main, error);
    if (error)
        return base::fail(fmt::format("Find filesystem extension entry point: {}", error.message()));
    // An empty `main` resolves to the folder itself, which inside() accepts, hence the separate
    // comparison.
    if (!inside(folder, main) || main == folder || !fs::is_regular_file(main))
        return base::fail("Filesystem extension entry point must be inside its package");
    for (const std::string& scheme : manifest.filesystems) {
        if (!locations::is_valid_scheme(scheme) || !scheme_is_lower(scheme) || scheme == "file")
            return base::fail(fmt::format("Invalid filesystem protocol: {}", scheme));
        const bool remote = std::find(std::begin(remote_schemes), std::end(remote_schemes), scheme) != std::end(remote_schemes);
        // `registered` holds the program's own schemes and those of folders earlier in path order,
        // so the first folder keeps a contested scheme. A repeat within one manifest is refused
        // too: for ["demo", "demo"] the second round finds it in `mine`.
        if (mine.contains(scheme) || registered.contains(scheme) || remote)
            return base::fail(fmt::format("Filesystem protocol is already registered: {}", scheme));
        mine.insert(scheme);
    }
    NodeFilesystemExtension extension;
    extension.id = manifest.id;
    extension.entry = main;
    extension.package = folder;
    return extension;
}

std::atomic<std::shared_ptr<const ProviderRegistry>>& shared_registry()
{
    // Starts as an empty registry rather than a null pointer, so a reader can dereference it
    // before the first install.
    static std::atomic<std::shared_ptr<const ProviderRegistry>> registry { std::make_shared<const ProviderRegistry>() };
    return registry;
}

base::Result<std::string> run(const NodeFilesystemExtension& extension, const locations::ProviderPath& path,
                              std::string operation, std::uint64_t limit)
{
    auto node = runtimes::find_compatible_node(runtimes::DiscoveryPlaces::from_process(extension.config_dir),
                                               extension.preferred_node, {});
    if (!node)
        return base::fail("Node.js 22.15 or newer is required for filesystem extensions");
    base::json::Value request = base::json::Value::object();
    request["uri"] = path.to_uri();
    request["scheme"] = path.scheme;
    request["segments"] = path.components;
    runtimes::NodeProviderRequest call;
    call.node = *node;
    call.folder = extension.package;
    call.entry = extension.entry;
    call.operation = std::move(operation);
    call.request_json = request.dump();
    call.limit = limit;
    call.env["OSTREL_VSCODE_LANGUAGE"] = std::nullopt;
    if (auto cache = language::node_compile_cache_folder(language::CacheEnvironment::current()))
        call.env["NODE_COMPILE_CACHE"] = cache->string();
    call.id = extension.id;
    if (extension.logs) {
        // What the provider prints goes to its own log channel, and so does why a request failed.
        call.take_stderr = [logs = extension.logs, id = extension.id](int fd) { state::log_child_stderr(logs, id, fd); };
        // The callbacks own copies of the store pointer, the id and the texts, so they do not
        // depend on `extension` or `path` staying alive. The operation is copied from
        // call.operation because the parameter was moved out above.
        call.failed = [logs = extension.logs, id = extension.id, operation = call.operation,
                       uri = path.to_uri()](const base::Error& error) {
            logs->report(id, fmt::format("{} {}: {}", operation, uri, error.chain()));
        };
    }
    return runtimes::run_node_provider(call);
}

// What one listing of a provider folder may hold.
constexpr std::uint64_t listing_limit = 8 * 1024 * 1024;

} // namespace

// The numbers are the field positions and 4 is their count, so a new field changes both. The
// values are judged later, in check_manifest.
base::Result<NodeManifest> read_node_manifest(const base::json::Node& node)
{
    NodeManifest out;
    auto record = TRY(base::json::RecordReader::open(node, "NodeManifest", 4));
    TRY(record.field(0, "id", out.id));
    TRY(record.field(1, "api_version", out.api_version));
    TRY(record.field(2, "main", out.main));
    TRY(record.field(3, "filesystems", out.filesystems));
    return out;
}

base::Result<std::vector<panels::ProviderEntry>> NodeFilesystemExtension::list_directory(const locations::ProviderPath& path) const
{
    std::string bytes = TRY(run(*this, path, "readDirectory", listing_limit));
    auto entries = language::parse_provider_entries(bytes);
    if (!entries)
        return base::fail("Invalid filesystem provider directory entries");
    return entries;
}

base::Result<std::string> NodeFilesystemExtension::read_file(const locations::ProviderPath& path, std::uint64_t limit) const
{
    return run(*this, path, "readFile", limit);
}

namespace {

// The "bundled" tree of the built-in TypeScript server's declarations.
struct BundledLibraries final : FileSystemProvider {
    explicit BundledLibraries(language::TypeScriptServerResolver resolve)
        : libraries(std::move(resolve))
    {
    }
    // Does the actual work; the struct around it forwards both calls so that the declarations can
    // sit in the registry like other providers.
    language::BuiltinLibraryProvider libraries;

    base::Result<std::vector<panels::ProviderEntry>> list_directory(const locations::ProviderPath& path) const override
    {
        return libraries.list_directory(path);
    }
    base::Result<std::string> read_file(const locations::ProviderPath& path, std::uint64_t limit) const override
    {
        return libraries.read_file(path, limit);
    }
};

} // namespace

base::Result<std::vector<panels::ProviderEntry>> ExtensionLogsProvider::list_directory(const locations::ProviderPath& path) const
{
    // The depth of the path decides: no component lists the sources as folders, one lists that
    // source's single file, and anything deeper fails.
    if (path.components.empty()) {
        std::vector<panels::ProviderEntry> out;
        // A source's name becomes a path component, so names that could not be one are left out.
        for (const std::string& source : logs->sources())
            if (locations::is_valid_provider_component(source))
                out.push_back({ source, true, 0, 0 });
        return out;
    }
    if (path.components.size() == 1)
        if (auto text = logs->source_text(path.components[0]))
            return std::vector<panels::ProviderEntry> { { "output.log", false, text->size(), 0 } };
    return base::fail("Extension log folder does not exist");
}

base::Result<std::string> ExtensionLogsProvider::read_file(const locations::ProviderPath& path, std::uint64_t) const
{
    if (path.components.size() == 2 && path.components[1] == "output.log")
        if (auto text = logs->source_text(path.components[0]))
            return std::move(*text);
    return base::fail("Extension log file does not exist");
}

// The program's own schemes go in before the folders are read, so check_manifest refuses a
// manifest that claims one of them.
ProviderScan scan_node_extensions(const fs::path& extensions, const std::optional<fs::path>& preferred_node,
                                  const fs::path& config_dir, std::shared_ptr<state::ExtensionLogs> logs)
{
    ProviderScan scan;
    // The program's own schemes: the extension logs, and the TypeScript standard library
    // declarations of the built-in server.
    if (logs)
        scan.registry.emplace("ext-logs", std::make_shared<const ExtensionLogsProvider>(logs));
    // The declarations come from the TypeScript server the program would run: none while
    // TypeScript is disabled, the installed provider's when one stands in for the built-in.
    language::TypeScriptServerResolver resolve = [config_dir]() -> base::Result<language::TypeScriptServerCommand> {
        // Runs when the provider calls the resolver, not during the scan. config_dir is captured
        // by value because the registry outlives this function's arguments.
        return projection::typescript_library_resolver(TRY(language::running_executable()), config_dir)();
    };
    scan.registry.emplace("bundled", std::make_shared<const BundledLibraries>(std::move(resolve)));
    std::error_code error;
    std::vector<fs::path> entries;
    // A missing or unreadable folder sets `error` and ends the loop, so the scan still returns the
    // program's own schemes.
    for (fs::directory_iterator it(extensions, error); !error && it != fs::directory_iterator(); it.increment(error))
        entries.push_back(it->path());
    // Directory iteration has no specified order; sorting makes the winner of a contested scheme
    // repeatable.
    std::sort(entries.begin(), entries.end());
    std::set<fs::path> seen;
    for (const fs::path& entry : entries) {
        const fs::path manifest_path = entry / "extension.json";
        if (!fs::is_regular_file(manifest_path, error))
            continue;
        // Two links to one package load once: the first in path order.
        fs::path identity = fs::canonical(entry, error);
        if (error)
            identity = entry;
        // The identity is recorded before the manifest is read, so a second link to a refused
        // package does not repeat its problem line.
        if (!seen.insert(identity).second)
            continue;
        // A manifest that cannot be read or parsed, or whose runtime is not "node", is passed over
        // without a problem line; problems come from check_manifest alone.
        auto text = base::read_file(manifest_path);
        if (!text)
            continue;
        auto parsed = base::json::parse_document(*text);
        if (!parsed || !parsed->is_object())
            continue;
        auto runtime = std::find_if(parsed->members.begin(), parsed->members.end(),
                                    [](const base::json::Member& m) { return m.key == "runtime"; });
        if (runtime == parsed->members.end() || runtime->value.kind != base::json::Node::Kind::String
            || runtime->value.string != "node")
            continue;
        std::set<std::string> mine;
        auto checked = check_manifest(entry, *parsed, scan.registry, mine);
        if (!checked) {
            scan.problems.push_back(fmt::format("{}: {}", entry.string(), checked.error().chain()));
            continue;
        }
        // The remaining fields have to be set before the object is moved into a const shared
        // provider below.
        checked->preferred_node = preferred_node;
        checked->config_dir = config_dir;
        // Its folder under "ext-logs" exists before it writes.
        if (logs)
            logs->register_source(checked->id);
        checked->logs = logs;
        auto provider = std::make_shared<const NodeFilesystemExtension>(std::move(*checked));
        // With the schemes ["a", "b"] the registry gets two entries that point at one provider
        // object.
        for (const std::string& scheme : mine)
            scan.registry.emplace(scheme, provider);
    }
    return scan;
}

void install_provider_registry(ProviderRegistry registry)
{
    shared_registry().store(std::make_shared<const ProviderRegistry>(std::move(registry)));
}

// Hold the result for one piece of work rather than calling twice: an install in between would
// give two different registries.
std::shared_ptr<const ProviderRegistry> provider_registry() { return shared_registry().load(); }

} // namespace app::window
