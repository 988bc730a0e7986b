/*
 * Decides which language server, if any, serves an open document, and prepares how that server is
 * started. choose_document_service tries the candidates in order and returns a service, a refusal
 * with its reason, or an empty outcome. The service carries a launch closure that runs later, so
 * schemas, host options and the search for Node.js wait until a server is needed. Archives and
 * remote folders are shown to their server as virtual folders recorded in
 * ostrel.language.services; the functions at the end translate their URIs back, report changes and
 * drop trees whose server has ended. Questions about trust are queued on the way and shown later
 * by take_queued_trust_question.
 */
#include "app/window/language/language.hpp"
#include "app/window/language/language_services.hpp"

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "app/editor/documents.hpp"
#include "app/hosts/command_host.hpp"
#include "app/hosts/host_module.hpp"
#include "app/hosts/vscode_manifest.hpp"
#include "app/hosts/workspace_values.hpp"
#include "app/hosts/extension_catalog.hpp"
#include "app/language/extension_match.hpp"
#include "app/operations/opening.hpp"
#include "app/state/schema.hpp"
#include "app/state/state_db.hpp"
#include "app/language/host_launch.hpp"
#include "app/projection/typescript_provider.hpp"
#include "app/settings/machine_policy.hpp"
#include "app/settings/policy_store.hpp"
#include "app/language/json_language.hpp"
#include "app/language/tree_typescript.hpp"
#include "app/language/typescript_command.hpp"
#include "app/projection/session_projector.hpp"
#include "app/remote/connections.hpp"
#include "app/remote/typescript_bridge.hpp"
#include "app/runtimes/node_runtime.hpp"
#include "app/settings/configuration.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/settings/project_settings.hpp"
#include "app/settings/settings_schema.hpp"
#include "app/window/operations/archives.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/core/modal.hpp"
#include "app/dialogs/modal_state.hpp"
#include "app/settings/model.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/operations/operation_results.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/settings-page/settings_page.hpp"
#include "app/window/language/projection_sources.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/language/hooks.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/git/host_git.hpp"
#include "base/file_uri.hpp"

namespace app::window {

namespace fs = std::filesystem;
using language::Json;

// The values are filed under the canonical folder, so a path through a link finds the same entry;
// a folder that cannot be resolved is looked up as given. The pointer leads into the settings and
// must not be kept across a change of them.
const base::json::Value* profile_workspace_values(const Ostrel& ostrel, const std::filesystem::path& folder)
{
    const auto& kept = ostrel.settings.settings.vscode.workspaces;
    auto found = kept.find(settings::canonical_folder(folder).value_or(folder).string());
    return found == kept.end() ? nullptr : &found->second;
}

const settings::ConfigurationRegistry& configuration_registry(const Ostrel& ostrel)
{
    // Built on the first call and kept for the life of the program, because the function returns a
    // reference.
    static const settings::ConfigurationRegistry builtin = settings::builtin_configuration_schema();
    // The local pointer ends with the return, so the reference is good while something else holds
    // the catalog. A caller that keeps it longer takes its own hold, as json_service does.
    if (auto catalog = room_hooks<LanguageHooks>().extension_catalog(ostrel))
        return catalog->settings_schema;
    return ostrel.settings_host ? ostrel.settings_host->configuration_registry() : builtin;
}

namespace {

inline constexpr std::string_view bundled_typescript_label = "TypeScript (bundled)";
inline constexpr std::string_view archive_typescript_label = "TypeScript 7 (Archive)";
inline constexpr std::string_view native_preview_extension = "typescriptteam.native-preview";
inline constexpr std::string_view archive_node_missing = "Node.js 22.15 or newer is required for TypeScript in archives";
using language::bundled_typescript_server;
inline constexpr std::string_view projected_typescript_server = "ostrel.projected-typescript";

fs::path configuration_folder(const Ostrel& ostrel) { return ostrel.workspace.borrow()->settings_path().parent_path(); }

bool trusted_path(const Ostrel& ostrel, const fs::path& path) { return !ostrel.is_restricted(panels::PanelLocation::local(path)); }

// Where the server runs from: `ostrel-typescript` beside this program, with `serve` and the
// folder of a tree when it serves one.
base::Result<language::ServerCommand> typescript_serve_command(const fs::path& config, const std::optional<fs::path>& tree_folder)
{
    auto exe = TRY(language::running_executable());
    auto command = TRY(projection::bundled_typescript_descriptor(exe, config, *settings::current_extension_policy()));
    command.args.push_back("serve");
    if (tree_folder)
        command.args.push_back(tree_folder->string());
    return command;
}

// A script of the program run as a language server (no language host): kept in the host folder
// under the name of its content, run by the Node.js the extension hosts use (the configured
// runtime, else the newest one that is recent enough), with `env` on top.
language::ServerLauncher node_script_launcher(std::string_view script, std::string_view missing_node, fs::path config,
    std::optional<fs::path> preferred, std::function<void(language::ServerCommand&)> env)
{
    // Nothing is looked up or written until the launcher is called, so a runtime installed in the
    // meantime is found. The script and the message are captured as views, not copies: the text
    // behind them must live as long as the launcher.
    return [script, missing_node, config = std::move(config), preferred = std::move(preferred),
               env = std::move(env)]() -> base::Result<language::ServerCommand> {
        auto node = runtimes::find_compatible_node(runtimes::DiscoveryPlaces::from_process(config), preferred, {});
        if (!node)
            return base::fail(std::string(missing_node));
        const auto& folder = hosts::process_host_directory();
        if (!folder)
            return base::fail(folder.error());
        auto file = TRY_CONTEXT(hosts::keep_host_module(*folder, script), "Writing the language server script");
        language::ServerCommand out { *node, { file.string() }, {} };
        // An entry without a value takes the variable out of the server's environment instead of
        // setting it to an empty text. The caller's `env` runs afterwards and so has the last
        // word.
        out.env["OSTREL_VSCODE_LANGUAGE"] = std::nullopt;
        env(out);
        return out;
    };
}

language::ServerLauncher json_service_launcher(fs::path config, std::optional<fs::path> preferred)
{
    return node_script_launcher(language::json_service_script(), language::json_node_missing, std::move(config), std::move(preferred),
        [](language::ServerCommand& out) {
            // With no cache folder the variable is removed, so that a value inherited from the
            // program's own environment does not apply.
            if (auto cache = language::node_compile_cache_folder(language::CacheEnvironment::current()))
                out.env["NODE_COMPILE_CACHE"] = cache->string();
            else
                out.env["NODE_COMPILE_CACHE"] = std::nullopt;
        });
}

// The tree host of "TypeScript 7 (Archive)": Node.js 22.15 or newer, as every host of the
// program without NODE_OPTIONS, and without a compile cache.
language::ServerLauncher tree_host_launcher(fs::path config, std::optional<fs::path> preferred)
{
    return node_script_launcher(language::tree_host_script(), archive_node_missing, std::move(config), std::move(preferred),
        [](language::ServerCommand& out) {
            out.env["NODE_OPTIONS"] = std::nullopt;
            out.env["NODE_DISABLE_COMPILE_CACHE"] = "1";
        });
}

// The two kinds of nothing differ here: no value means the document is not one for this service
// and the caller goes on looking, while an empty ServiceOutcome ends the search with no server.
std::optional<ServiceOutcome> json_service(Ostrel& ostrel, const editor::EditorDocument& document)
{
    fs::path config = configuration_folder(ostrel);
    bool profile = language::is_profile_settings_file(document.path, config);
    language::JsonDocumentQuestion question { document.path.native(), std::nullopt, nullptr, profile, {} };
    auto language_id = language::json_document_language(question);
    if (!language_id)
        return std::nullopt;
    auto uri = base::path_to_file_uri(document.path);
    auto root = language::json_service_root(document.path, std::nullopt, settings::default_home_folder());
    // The language is already known to be this service's, so a missing root or URI leaves the
    // document unserved instead of passing it on.
    if (!root || !uri)
        return ServiceOutcome {};
    std::error_code ec;
    // Trust is asked for the root and for the file the path really leads to. If /w/a.json is a
    // link to /other/a.json, trusting /w alone is not enough. A path that cannot be resolved, such
    // as a file not yet on disk, is judged as written.
    fs::path real = fs::canonical(document.path, ec);
    bool trusted = trusted_path(ostrel, *root) && trusted_path(ostrel, ec ? document.path : real);
    const settings::ConfigurationRegistry* registry = &configuration_registry(ostrel);
    // The extensions' schemas, and the catalog kept alive for as long as the registry is read.
    std::shared_ptr<const hosts::ExtensionCatalog> catalog = room_hooks<LanguageHooks>().extension_catalog(ostrel);
    std::vector<std::string> schema_roots;
    // Lists the folders of the extensions that own at least one allowed schema. Seen from /ext/a,
    // the schema /ext/a/schemas/x.json is schemas/x.json and counts; seen from /ext/b its path
    // starts with `..` and does not.
    if (const auto* installed = room_hooks<LanguageHooks>().installed_extensions(ostrel); catalog && installed)
        for (const auto& extension : *installed)
            for (const auto& schema : catalog->allowed_local_schemas)
                if (auto rel = schema.lexically_relative(extension.folder); !rel.empty() && *rel.begin() != "..") {
                    if (auto uri = base::path_to_file_uri(extension.folder))
                        schema_roots.push_back(*uri);
                    // One schema is enough; going on would list the folder again for the next one.
                    break;
                }
    // The profile's own settings files get a server under another id because the schemas are fixed
    // when a server starts, and the two kinds of file need different ones.
    std::string server = std::string(profile ? language::profile_json_server : language::json_language_server);
    DocumentService service;
    service.server_id = server;
    // Trust is part of the scope and so of the key a server runs under: after a change of trust
    // the document no longer fits its old connection.
    service.scope = { *root, std::nullopt, trusted };
    service.uri = *uri;
    service.language_id = *language_id;
    // The schemas are built only when a server starts.
    std::optional<fs::path> node = ostrel.settings.settings.vscode.node;
    // Works on copies, since the document may be closed by the time it runs. The captured catalog
    // is not just for the associations: it keeps alive the registry that the raw pointer may lead
    // into.
    service.launch = [registry, catalog, schema_roots, profile, trusted, config, node] {
        Json associations = Json::array();
        if (catalog)
            for (const auto& association : catalog->json_schema_associations)
                associations.push_back(association);
        Json schemas = profile ? language::profile_settings_associations(
                                     settings::profile_settings_schema(*registry, {}, settings::default_home_folder()))
                               : language::folder_settings_associations(std::move(associations),
                                     settings::settings_json_schema(*registry, {}, true, "language"));
        return language::ServerLaunch { std::string(language::json_service_label), json_service_launcher(config, node),
            language::json_service_options(std::move(schemas), schema_roots, trusted) };
    };
    return ServiceOutcome { std::move(service) };
}

// The workspace settings of a trusted folder, read once and kept for the folder.
const Json* folder_layer(Ostrel& ostrel, const fs::path& folder, bool trusted)
{
    // An untrusted folder is not read; it gets a null pointer unless values were already kept for
    // it. The pointer leads into the map, so it is for use at once.
    auto& layers = ostrel.language.folder_settings;
    auto found = layers.find(folder);
    if (found == layers.end() && trusted) {
        // A file that is missing or cannot be read is kept as an empty object, so the disk is not
        // asked again for each document of the folder.
        auto read = settings::read_workspace_settings(folder);
        found = layers.emplace(folder, read && *read ? **read : Json::object()).first;
    }
    return found == layers.end() ? nullptr : &found->second;
}

std::optional<Json> provider_setting(Ostrel& ostrel, const Json* folder_settings, bool trusted, const std::string& language_id)
{
    return settings::effective_configuration(configuration_registry(ostrel), "editor.typescriptProvider",
        ostrel.settings.settings.vscode.configuration, folder_settings, trusted, language_id);
}

// The bundled server of a local folder for `document`, under the server id given.
ServiceOutcome bundled_typescript_service(const fs::path& config, const editor::EditorDocument& document,
                                          std::string_view server_id, const fs::path& root, const std::string& language_id)
{
    // Built here just to learn whether it can be, and then dropped: a failure becomes a refusal
    // with its reason at the editor, before any connection exists. The launcher builds the command
    // again when the server starts.
    if (auto command = typescript_serve_command(config, std::nullopt); !command)
        return ServiceRefusal { "Cannot start bundled TypeScript: " + command.error().message() };
    auto uri = base::path_to_file_uri(document.path);
    if (!uri)
        return ServiceOutcome {};
    DocumentService service;
    service.server_id = std::string(server_id);
    service.scope = { root, std::nullopt, true };
    service.uri = *uri;
    service.language_id = language_id;
    service.launch = [config] {
        return language::ServerLaunch { std::string(bundled_typescript_label), [config] { return typescript_serve_command(config, std::nullopt); } };
    };
    return service;
}

// The effective `editor.typescriptProvider` of a TypeScript or JavaScript document's root.
language::TypeScriptProviderChoice typescript_choice(Ostrel& ostrel, const editor::EditorDocument& document, const std::string& language_id)
{
    fs::path folder = document.path.parent_path();
    // The root is the nearest folder the markers point to, else the file's own folder: with no
    // marker found, /w/src/a.ts has the root /w/src. local_typescript works out the same root, and
    // the two must agree or the setting would be read from different folders.
    fs::path root = language::find_workspace_root(ostrel.language.root_markers, language_id, folder).value_or(folder);
    bool trusted = !language::untrusted_folder_for(document.path, ostrel.settings.settings.trusted_folders, root);
    auto setting = provider_setting(ostrel, folder_layer(ostrel, root, trusted), trusted, language_id);
    return language::typescript_provider_choice(setting ? &*setting : nullptr);
}

ServiceOutcome local_typescript(Ostrel& ostrel, const editor::EditorDocument& document, const std::string& language_id)
{
    fs::path folder = document.path.parent_path();
    fs::path root = language::find_workspace_root(ostrel.language.root_markers, language_id, folder).value_or(folder);
    // Holds the folder that would have to be trusted, or nothing when trust is already given; the
    // same value later becomes the question for the user.
    auto untrusted = language::untrusted_folder_for(document.path, ostrel.settings.settings.trusted_folders, root);
    bool trusted = !untrusted;
    auto setting = provider_setting(ostrel, folder_layer(ostrel, root, trusted), trusted, language_id);
    auto decision = language::choose_local_typescript(language::typescript_provider_choice(setting ? &*setting : nullptr), trusted);
    // The refusal is returned at once and the question merely queued, so choosing a service does
    // not wait for an answer. The question is queued only when the decision asks for it.
    if (!decision.builtin) {
        if (decision.ask_trust && untrusted)
            ostrel.language.services.trust.put_forward(*untrusted);
        return ServiceRefusal { *decision.status };
    }
    return bundled_typescript_service(configuration_folder(ostrel), document, bundled_typescript_server, root, language_id);
}

// The text of a file of a served tree, as its server reads it.
::text::Rope read_tree_file(const language_trees::VirtualWorkspace& workspace, const fs::path& folder, const std::string& uri)
{
    // Whatever goes wrong from here on gives an empty text, so the caller cannot tell a failed
    // read from an empty file.
    auto path = base::file_uri_to_path(uri);
    if (!path)
        return {};
    // With the tree at /.ostrel-archive-4711-1, the path /.ostrel-archive-4711-1/src/a.ts becomes
    // src/a.ts. A path outside the tree starts with `..` and is not read.
    fs::path relative = path->lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..")
        return {};
    // The channel belongs to this one call, so the fixed id 0 cannot be mixed up with the requests
    // of the server itself.
    auto [writer, replies] = base::channel<Json>();
    Json request { { "id", 0 }, { "params", { { "operation", "readFile" }, { "path", relative.generic_string() } } } };
    auto answer = language_trees::answer_archive_file(&workspace, request, writer);
    if (!answer || answer->error || answer->end_session)
        return {};
    // An archive answers directly. For a remote tree the result is still empty here, and the
    // calling thread then waits up to 15 seconds for the worker, behind whatever is queued before
    // it.
    std::optional<Json> result = answer->result;
    // A remote tree's worker answers in its turn, on the writer it was given.
    if (!result && std::holds_alternative<language_trees::ProviderTree>(workspace))
        if (auto reply = replies.recv_for(std::chrono::seconds(15)); reply && reply->contains("result"))
            result = (*reply)["result"];
    if (!result || !result->is_string())
        return {};
    return ::text::Rope(result->get<std::string>());
}

// The file bridge of a remote tree: one worker thread that answers the server's file
// questions in order from the connection, until the tree's last sender of the queue goes.
base::Sender<language_trees::ProviderTreeWork> start_remote_tree_worker(locations::ProviderPath root,
    std::shared_ptr<const remote::OpenDocumentTexts> open)
{
    // The sender returned at the end is the worker's lifeline: the thread is detached, and its
    // loop ends when no copy of the sender is left.
    auto [queue, work] = base::channel<language_trees::ProviderTreeWork>();
    std::thread([work = std::move(work), root = std::move(root), open = std::move(open)]() mutable {
        remote::RemoteTypeScriptBridge bridge(std::move(root), std::move(open));
        while (auto item = work.recv()) {
            // Changes travel in the same queue as the questions, which keeps their order: a read
            // asked after a change is answered after the bridge has forgotten the file.
            if (const auto* changed = std::get_if<language_trees::ProviderFileChanged>(&*item)) {
                if (const auto* file = changed->location.as_provider())
                    bridge.forget(file->path);
                continue;
            }
            auto& request = std::get<language_trees::ProviderTreeRequest>(*item);
            const Json& message = request.message;
            auto result = bridge.answer(message.contains("params") ? message["params"] : Json(nullptr));
            // The id is handed back unchanged, since replies come later than the call and the
            // server matches them to its questions by it.
            Json reply = { { "jsonrpc", "2.0" }, { "id", message["id"] } };
            if (result)
                reply["result"] = std::move(*result);
            else
                reply["error"] = { { "code", -32000 }, { "message", result.error().message() } };
            (void)request.writer.send(std::move(reply));
        }
    }).detach();
    return queue;
}

bool tree_running(const Ostrel& ostrel, const TreeService& tree)
{
    if (!ostrel.language.registry)
        return false;
    // The folder is enough to recognise the tree, because tree_typescript gives each new tree a
    // folder with its own number. A tree whose server has not started yet does not count as
    // running.
    for (const auto& [root, connection] : ostrel.language.registry->tree_servers())
        if (connection->root() == tree.server_folder && connection->running())
            return true;
    return false;
}

// A TypeScript or JavaScript file inside an archive or on a saved remote connection: a server
// over a virtual folder of its own that reads the tree through the window. The built-in server,
// or for an archive member of a trusted archive the TypeScript native preview extension's tree
// host; a remote tree never runs the extension's code.
ServiceOutcome tree_typescript(Ostrel& ostrel, const editor::EditorDocument& document)
{
    // The caller must have checked that the document is a member of an archive or of a remote
    // connection.
    const panels::PanelLocation& member = *document.member;
    const auto* archived = member.as_archive();
    auto path_language = language::typescript_language_id(document.language);
    language::TreeTypeScriptInputs inputs;
    inputs.archive_member = archived != nullptr;
    inputs.path_language = path_language;
    // An archive is as trusted as the local file it lies in. Where there is no such file, and for
    // a remote tree, the default of the inputs stands.
    if (archived && archived->source)
        if (auto file = archived->source->location().root_local_path())
            inputs.trusted = trusted_path(ostrel, *file);
    // The native preview extension, installed and enabled, when it serves the member's name.
    const hosts::HostExtension* preview = nullptr;
    if (const auto* installed = room_hooks<LanguageHooks>().installed_extensions(ostrel); archived && installed)
        for (const auto& extension : *installed) {
            if (extension.identity != native_preview_extension
                || !settings::any_pattern_matches(ostrel.settings.settings.vscode.enabled, extension.identity))
                continue;
            fs::path name = archived->member;
            // Matched by the name inside the archive, not by the document's path. `preview` stays
            // null when the name does not match, which later rules out the extension's server.
            if (auto match = language::extension_language_match(language::language_extension_of(extension), name,
                    language::language_id_for_path(name, operations::editor_language_for_path(name)))) {
                inputs.native_preview_language = match->language_id;
                preview = &extension;
            }
            // Ends the loop whether or not the name matched: this was the extension looked for.
            break;
        }
    // A tree has no folder settings of its own, so a null pointer is passed and the profile's
    // values decide.
    auto setting = provider_setting(ostrel, nullptr, inputs.trusted, path_language.value_or(""));
    if (setting && setting->is_string())
        inputs.provider_setting = setting->get<std::string>();
    auto choice = language::choose_tree_typescript(inputs);
    if (!choice)
        return ServiceOutcome {};
    // Both are needed, as the extension's folder and identity are read through `preview` below.
    bool native = choice->server == language::TreeTypeScriptServer::NativePreview && preview;
    fs::path config = configuration_folder(ostrel);
    // Tried out early for the same reason as in bundled_typescript_service: the user sees why the
    // server cannot start.
    if (!native)
        if (auto command = typescript_serve_command(config, std::nullopt); !command)
            return ServiceRefusal { command.error().message() };
    auto root = language_trees::virtual_workspace_root(member);
    if (!root)
        return ServiceRefusal { "Expected a virtual workspace" };
    auto& services = ostrel.language.services;
    // Documents of one archive or remote folder share a tree while its server runs. Once it has
    // ended, a new tree with a new folder takes its place.
    auto found = services.trees.find(*root);
    if (found == services.trees.end() || !tree_running(ostrel, found->second)) {
        const auto* connection = root->as_provider();
        // Being a remote path is not enough: the connection must still be among the saved ones. An
        // archive skips this test.
        if (!archived && (!connection || !remote::connections().find(connection->path)))
            return ServiceRefusal { "Expected a remote connection" };
        // The server sees the tree at the root of the file system the profile lies on.
        fs::path system_root = config.root_path();
        if (system_root.empty())
            return ServiceRefusal { "Missing filesystem root" };
        // Process 4711 with the counter at 2 gets /.ostrel-archive-4711-3. The process id keeps
        // two running programs apart, and the rising counter keeps a URI of an ended tree from
        // pointing into a new one.
        fs::path folder = system_root / fmt::format(".ostrel-archive-{}-{}", ::getpid(), ++services.tree_counter);
        TreeService tree { folder, nullptr };
        if (archived) {
            archives::FileSystemContext context = window_archive_context().clone();
            // The server reads in the background: remembered passwords only, never a question.
            context.may_prompt = false;
            // The archive tree shares the window's unsaved texts, the same ones
            // restart_language_servers clears under their lock.
            tree.workspace = std::make_shared<const language_trees::VirtualWorkspace>(
                language_trees::ArchiveTree { *root, folder, std::move(context), services.unsaved });
        } else {
            // One set of texts is shared by the tree's editors and the worker's bridge, which is
            // why it is made before the worker starts.
            tree.open_texts = std::make_shared<remote::OpenDocumentTexts>();
            tree.workspace = std::make_shared<const language_trees::VirtualWorkspace>(
                language_trees::ProviderTree { *root, folder, start_remote_tree_worker(connection->path, tree.open_texts) });
        }
        // Overwrites a stale tree of the same root. Closures made for the old one hold their own
        // copy and are not affected.
        found = services.trees.insert_or_assign(*root, std::move(tree)).first;
    }
    // A copy, not a reference: the closures below outlive this call, and prune_tree_services may
    // erase the entry meanwhile. Its shared pointers keep the workspace alive, and with it the
    // queue of a remote tree's worker.
    const TreeService tree = found->second;
    auto server_path = language_trees::server_path_of_location(*tree.workspace, member);
    auto uri = server_path ? base::path_to_file_uri(*server_path) : std::nullopt;
    if (!uri)
        return ServiceRefusal { "Invalid virtual document URI" };
    DocumentService service;
    service.server_id = native ? preview->identity : std::string(bundled_typescript_server);
    service.scope = { tree.server_folder, std::nullopt, true };
    service.uri = *uri;
    service.language_id = choice->language_id;
    // Only the folder is copied, since `preview` points into the list of installed extensions and
    // must not be used once the closure runs later.
    std::optional<fs::path> extension_root;
    if (native)
        extension_root = preview->folder;
    // A set `extension_root` stands for the extension's tree host. That host learns the folder of
    // the extension through its options; the bundled server gets the folder of the tree as an
    // argument.
    service.launch = [tree, config, extension_root, preferred = ostrel.settings.settings.vscode.node] {
        language::ServerLaunch launch;
        if (extension_root) {
            launch = language::ServerLaunch { std::string(archive_typescript_label), tree_host_launcher(config, preferred) };
            launch.initialization_options = { { "extensionRoot", extension_root->string() } };
        } else {
            launch = language::ServerLaunch { std::string(bundled_typescript_label),
                [folder = tree.server_folder, config] { return typescript_serve_command(config, folder); } };
        }
        // Set for both kinds of server: the virtual folder does not exist on disk, so their file
        // questions have to be answered from the tree.
        launch.tree_files = language_trees::tree_file_handler(tree.workspace);
        return launch;
    };
    service.tree_reader = [tree](const std::string& target) { return read_tree_file(*tree.workspace, tree.server_folder, target); };
    service.tree_root = root->to_display_string();
    // Recorded so that forget_remote_tree_document can later withdraw the editor's text and tell
    // the worker. An archive member has no such record.
    if (!archived)
        service.remote_document = RemoteTreeDocument { tree.open_texts, tree.workspace, member };
    return service;
}

// A file a projection rule serves: the bundled TypeScript server of its folder sees it as its
// projection (a server of its own, so that plain TypeScript files keep theirs).
ServiceOutcome projected_typescript(Ostrel& ostrel, const editor::EditorDocument& document,
                                    std::shared_ptr<const projection::ProjectionProvider> provider)
{
    fs::path folder = document.path.parent_path();
    fs::path root = language::find_workspace_root(ostrel.language.root_markers, std::string(language::projected_language_id), folder)
                        .value_or(folder);
    auto outcome = bundled_typescript_service(configuration_folder(ostrel), document, projected_typescript_server, root,
                                              std::string(language::projected_language_id));
    // A refusal or an empty outcome passes through as it is; a projector makes sense only for a
    // document that will be served.
    if (auto* service = std::get_if<DocumentService>(&outcome))
        service->projector = std::make_shared<projection::ProviderProjector>(std::move(provider), root);
    return outcome;
}

// ---- Extensions in the language host -----------------------------------------------------

// What an extension's language host is told at start: the extension and the dependencies it
// may run under this trust, the configuration and the user's values, the keys a workspace
// may not set, where the mementos and storage folders are (shared with the command hosts),
// the trust itself, and for a folder its workspace settings.
Json language_host_options(const Ostrel& ostrel, const hosts::HostExtension& extension, const language::WorkspaceScope& scope)
{
    bool trusted = scope.trusted;
    Json package = hosts::command_package(extension);
    Json dependencies = Json::array();
    const auto& installed = *room_hooks<LanguageHooks>().installed_extensions(ostrel);
    // The second value of the pair says whether the dependency may run without trust. In an
    // untrusted folder the others are left out of what the host is told.
    for (auto& [dependency, untrusted] : hosts::language_host_dependencies(extension, installed, ostrel.settings.settings.vscode.enabled))
        if (trusted || untrusted)
            dependencies.push_back(std::move(dependency));
    const auto& settings = ostrel.settings.settings.vscode;
    const auto* catalog = room_hooks<LanguageHooks>().extension_catalog(ostrel).get();
    fs::path config = configuration_folder(ostrel);
    Json options = Json::object();
    options["extension"] = extension.identity;
    options["dependencies"] = std::move(dependencies);
    options["root"] = package["root"];
    options["main"] = package["main"];
    options["localization"] = package["localization"];
    options["configuration"] = catalog ? catalog->default_values : Json::object();
    options["configurationOverrides"] = settings.configuration.is_object() ? settings.configuration : Json::object();
    // The catalog's set is ordered already.
    options["restrictedConfigurations"] = catalog ? Json(catalog->restricted_settings) : Json::array();
    options["stateDatabase"] = state::state_db_path(ostrel.workspace.borrow()->settings_path()).string();
    options["storage"] = (config / "vscode-storage").string();
    options["isTrusted"] = trusted;
    // For a single file the two workspace options are left out altogether, which differs from the
    // null they can have for a folder.
    if (!scope.single_file) {
        // The folder's first workspace-settings layer: the values the profile keeps for it.
        const Json* kept = profile_workspace_values(ostrel, scope.folder);
        // The file read anew over the kept values; when it cannot be read, what the window
        // last knew of the folder.
        auto values = hosts::workspace_values_for_folder(scope.folder, kept, {});
        if (!values) {
            auto& layers = ostrel.language.folder_settings;
            auto second = layers.find(scope.folder.lexically_normal());
            // With neither kept values nor a remembered layer nothing is merged, and the host is
            // sent null instead of an empty object.
            if (kept || second != layers.end())
                values = settings::merge_configuration_objects(kept ? std::optional<Json>(*kept) : std::nullopt,
                                                               second != layers.end() ? second->second : Json::object());
        }
        options["workspaceOverrides"] = values ? std::move(*values) : Json(nullptr);
        options["workspaceFallback"] = kept ? *kept : Json(nullptr);
    }
    options["excludedWorkspaceKeys"] = hosts::workspace_off_limits_keys(installed, catalog, trusted);
    return options;
}

// The host's Node.js is chosen when the connection starts: the configured runtime, else the
// newest one that meets the extension's `engines.node`.
language::ServerLaunch language_host_launch(const Ostrel& ostrel, const hosts::HostExtension& extension, const language::WorkspaceScope& scope)
{
    // The options are put together as soon as this function is called, whereas the policy check
    // and the search for Node.js wait for the launcher. Callers therefore wrap this call in a
    // closure, so that the options reflect the settings at the time of the start.
    fs::path config = configuration_folder(ostrel);
    std::optional<fs::path> preferred = ostrel.settings.settings.vscode.node;
    std::vector<std::string> requirements;
    if (extension.node_engine)
        requirements.push_back(*extension.node_engine);
    language::LanguageHostCommand command;
    command.identity_json = state::host_identity().value_or("{}");
    // May be empty, as when no cache folder can be determined; the command is passed on either
    // way.
    command.compile_cache = language::node_compile_cache_folder(language::CacheEnvironment::current());
    // The launcher that wrote the script keeps it until the connection ends.
    auto started = std::make_shared<std::optional<language::ServerLauncher>>();
    language::ServerLauncher launcher = [config, preferred, requirements, command, started]() -> base::Result<language::ServerCommand> {
        // As for the command hosts: a policy that restricts packages needs an approved copy,
        // which the program does not keep, so it refuses rather than guess.
        if (auto policy = settings::current_extension_policy(); policy && settings::restricts_packages(*policy))
            return base::fail("An approved marketplace installation is required");
        auto node = TRY(runtimes::find_compatible_node(runtimes::DiscoveryPlaces::from_process(config), preferred, requirements));
        // Each start fills in its own copy, as the captured command cannot be changed inside this
        // closure and must stay without a chosen runtime.
        auto chosen = command;
        chosen.node = std::move(node);
        *started = language::language_host_launcher(std::move(chosen));
        return (**started)();
    };
    language::ServerLaunch launch { extension.display_name, std::move(launcher), language_host_options(ostrel, extension, scope), true };
    launch.native_git = language_host_git_workers();
    return launch;
}

// The installed extension that serves the document in its language host, or the reason it
// may not here; none when no enabled extension matches.
std::optional<ServiceOutcome> extension_service(Ostrel& ostrel, const editor::EditorDocument& document, bool typescript)
{
    // Having no extensions is not a refusal: the caller goes on to the built-in servers.
    const auto* installed = room_hooks<LanguageHooks>().installed_extensions(ostrel);
    if (!installed || installed->empty())
        return std::nullopt;
    // Must stay in step with `installed`, entry for entry: the index chosen below is used for both
    // lists, and skipping an extension here would launch the wrong one.
    std::vector<language::LanguageExtension> extensions;
    for (const auto& extension : *installed)
        extensions.push_back(language::language_extension_of(extension));
    language::LanguageDocument question;
    question.path = document.path;
    if (auto set = ostrel.language.language_overrides.find(document.id); set != ostrel.language.language_overrides.end())
        question.explicit_language = set->second;
    question.path_language = language::language_id_for_path(document.path, operations::editor_language_for_path(document.path));
    question.typescript = typescript;
    const auto& settings = ostrel.settings.settings;
    language::ExtensionChoiceContext context { settings.vscode.enabled, settings.trusted_folders, ostrel.language.root_markers,
        settings::default_home_folder() };
    // The first round leaves trust aside, so the best match is known even if it may not run here.
    auto chosen = language::choose_language_extension(question, extensions, context, language::RequireUntrustedSupport::No);
    if (!chosen)
        return std::nullopt;
    // If the best match does not suit the folder's trust, one that supports untrusted folders is
    // preferred. When there is none, the first choice stays and leads to the question or the
    // refusal below.
    if (!language::workspace_support_ok(extensions[chosen->index], !chosen->untrusted_folder))
        if (auto retry = language::choose_language_extension(question, extensions, context, language::RequireUntrustedSupport::Yes))
            chosen = std::move(retry);
    const language::LanguageExtension& extension = extensions[chosen->index];
    // Three cases in an untrusted folder: full support runs without a question; no support queues
    // the question and refuses; anything between queues the question and is still served, with an
    // untrusted scope.
    if (chosen->untrusted_folder) {
        if (extension.untrusted_support != language::UntrustedSupport::Supported)
            ostrel.language.services.trust.put_forward(*chosen->untrusted_folder);
        if (extension.untrusted_support == language::UntrustedSupport::Unsupported)
            return ServiceOutcome { ServiceRefusal { fmt::format(fmt::runtime(language::restricted_mode_unavailable), extension.display_name) } };
    }
    auto uri = base::path_to_file_uri(document.path);
    if (!uri)
        return ServiceOutcome {};
    bool trusted = !chosen->untrusted_folder;
    DocumentService service;
    service.server_id = extension.identity;
    service.scope = { chosen->root.folder, chosen->root.single_file, trusted };
    service.uri = *uri;
    service.language_id = chosen->match.language_id;
    // The extension is copied because the installed list may be read again before the launch. The
    // window is held by reference and must outlive the closure.
    service.launch = [&ostrel, extension = (*installed)[chosen->index], scope = service.scope] {
        return language_host_launch(ostrel, extension, scope);
    };
    return ServiceOutcome { std::move(service) };
}

} // namespace

// Gives an empty function when the extension is not installed, so the caller has to test the
// result before calling it.
std::function<language::ServerLaunch()> extension_host_launch(Ostrel& ostrel, std::string_view identity, const language::WorkspaceScope& scope)
{
    const auto* held = room_hooks<LanguageHooks>().installed_extensions(ostrel);
    if (!held)
        return {};
    const auto& installed = *held;
    auto found = std::find_if(installed.begin(), installed.end(), [&](const hosts::HostExtension& e) { return e.identity == identity; });
    if (found == installed.end())
        return {};
    return [&ostrel, extension = *found, scope] { return language_host_launch(ostrel, extension, scope); };
}

// The order of the tests is the order of precedence. A branch that yields an outcome, even a
// refusal or an empty one, ends the search, so a later server does not take over a document an
// earlier one has claimed.
ServiceOutcome choose_document_service(Ostrel& ostrel, const editor::EditorDocument& document)
{
    // Members have no local file to hand to the services below; a member that is neither in an
    // archive nor on a connection is left unserved.
    if (document.member) {
        if (document.member->as_archive() || document.member->as_provider())
            return tree_typescript(ostrel, document);
        return ServiceOutcome {};
    }
    if (auto json = json_service(ostrel, document))
        return std::move(*json);
    // A projection is looked for only when the document is not TypeScript or JavaScript already.
    auto typescript = language::typescript_language_id(document.language);
    auto projection = typescript ? nullptr : projection_provider_for(ostrel, document.path);
    // An installed extension comes first unless the provider setting names the built-in
    // server or none; a projected document keeps the built-in server.
    if (!projection) {
        // For other languages the choice stays Unset, so the extensions are always asked. For
        // TypeScript they are skipped when the setting names the built-in server or none.
        auto choice = language::TypeScriptProviderChoice::Unset;
        if (typescript)
            choice = typescript_choice(ostrel, document, *typescript);
        if (choice == language::TypeScriptProviderChoice::Unset || choice == language::TypeScriptProviderChoice::External)
            if (auto served = extension_service(ostrel, document, typescript.has_value()))
                return std::move(*served);
    }
    // Also reached when the setting asks for an external server but no extension matched;
    // local_typescript then looks at the setting again and may refuse with a status.
    if (typescript)
        return local_typescript(ostrel, document, *typescript);
    if (projection)
        return projected_typescript(ostrel, document, std::move(projection));
    return ServiceOutcome {};
}

// The way back from a server's URI to a place in the window: the tree whose virtual folder
// contains the path is found, and the rest of the path is added to its root.
std::optional<panels::PanelLocation> tree_location_of_uri(const Ostrel& ostrel, const std::string& uri)
{
    auto path = base::file_uri_to_path(uri);
    if (!path)
        return std::nullopt;
    for (const auto& [root, tree] : ostrel.language.services.trees) {
        // For the folder /.ostrel-archive-4711-2 the path /.ostrel-archive-4711-2/src/a.ts gives
        // src/a.ts. The folder itself gives `.` and is passed over, like a path of another tree.
        fs::path relative = path->lexically_relative(tree.server_folder);
        if (relative.empty() || *relative.begin() == ".." || relative == ".")
            continue;
        // The right tree is already found here, so a path it does not accept ends the search
        // instead of trying the others.
        if (!language_trees::tree_path_components(relative.generic_string()))
            return std::nullopt;
        if (const auto* provider = root.as_provider()) {
            locations::ProviderPath target = provider->path;
            for (const auto& part : relative)
                target.components.push_back(part.string());
            return panels::PanelLocation::provider(std::move(target));
        }
        const auto* archive = root.as_archive();
        if (!archive)
            continue;
        // The root may itself be a folder in the archive: with the root member lib, a.ts becomes
        // lib/a.ts. With an empty root member no slash is put in front.
        std::string member = archive->member.empty() ? relative.generic_string() : archive->member + "/" + relative.generic_string();
        return panels::PanelLocation::archive(archive->source, member);
    }
    return std::nullopt;
}

namespace {

std::optional<std::tuple<std::int64_t, std::int64_t, std::uint64_t>> archive_stamp_of(const panels::PanelLocation& root)
{
    // No stamp when the root has no local file or the file cannot be examined.
    auto file = root.root_local_path();
    struct stat st { };
    if (!file || ::stat(file->c_str(), &st) != 0)
        return std::nullopt;
    // Time in nanoseconds, size and inode together: a time of 2 s and 5 ns is 2000000005. The
    // inode tells a file put in the archive's place from the old one even if time and size agree.
    return std::tuple { static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
        static_cast<std::int64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino) };
}

} // namespace

void notify_changed_archives(Ostrel& ostrel, std::chrono::steady_clock::time_point now)
{
    auto& services = ostrel.language.services;
    // Asking the disk for each tree is limited to once in half a second, however often this is
    // called.
    if (services.trees.empty() || !ostrel.language.registry || now - services.archives_checked < std::chrono::milliseconds(500))
        return;
    services.archives_checked = now;
    for (auto& [root, tree] : services.trees) {
        auto stamp = archive_stamp_of(root);
        // The first look merely records a stamp and reports nothing. A file that has disappeared
        // has no stamp, which differs from the recorded one and counts as a change.
        bool changed = tree.archive_stamp && stamp != tree.archive_stamp;
        tree.archive_stamp = stamp;
        if (!changed)
            continue;
        auto uri = base::path_to_file_uri(tree.server_folder);
        for (const auto& [key, connection] : ostrel.language.registry->servers())
            if (key.scope.folder == tree.server_folder && connection->running() && uri)
                (void)connection->send(language::message::ArchiveChanged { *uri });
    }
}

void forget_remote_tree_document(Ostrel& ostrel, std::uint64_t id)
{
    auto& documents = ostrel.language.services.remote_documents;
    auto found = documents.find(id);
    if (found == documents.end())
        return;
    // Taken out of the map before the search below, which would otherwise find this very record
    // and conclude that another editor still has the file.
    RemoteTreeDocument document = std::move(found->second);
    documents.erase(found);
    const auto* file = document.location.as_provider();
    if (!file)
        return;
    // Another editor of the same file keeps its text recorded.
    for (const auto& [other, kept] : documents)
        if (kept.location == document.location && kept.texts == document.texts)
            return;
    // The text goes before the worker is told. In the other order the worker could forget the file
    // and read the closed editor's text once more.
    if (document.texts)
        document.texts->remove(file->path);
    // A null workspace is fine here: std::get_if gives null for a null pointer, and nothing is
    // sent.
    if (const auto* tree = std::get_if<language_trees::ProviderTree>(document.workspace.get()))
        (void)tree->queue.send(language_trees::ProviderFileChanged { document.location });
}

void prune_tree_services(Ostrel& ostrel)
{
    auto& trees = ostrel.language.services.trees;
    // Erasing returns the next position, so the walk goes on without touching the removed entry.
    // Closures of a dropped tree may still hold its workspace until they go too.
    for (auto it = trees.begin(); it != trees.end();)
        it = tree_running(ostrel, it->second) ? std::next(it) : trees.erase(it);
}

bool take_queued_trust_question(Ostrel& ostrel)
{
    auto& prompts = ostrel.language.services.trust;
    // While another modal is open the question stays queued, and a later call can still show it.
    if (ostrel.modal.surface.state || !prompts.pending())
        return false;
    // Copied before settling, which ends the pending state. The question is used up from here on,
    // even if it turns out below not to be needed.
    fs::path queued = *prompts.pending();
    prompts.settle();
    auto folder = settings::canonical_folder(queued);
    // By now the folder may be gone, or trust may have been given to it or to a folder above it;
    // then nothing is asked. True is returned only when the modal was opened.
    if (!folder || settings::path_in_folder_list(ostrel.settings.settings.trusted_folders, *folder))
        return false;
    dialogs::WorkspaceTrustModal trust;
    trust.folder = folder->string();
    ostrel.modal.surface.open(std::move(trust));
    return true;
}

} // namespace app::window
