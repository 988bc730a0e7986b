/*
 * Builds the command that starts a language host under Node.js and works out the folder for Node's
 * compile cache. The launcher captures its settings first; finding the script folder, writing the
 * script and filling the environment happen when the returned function is called, so a failure
 * there comes out as the result of that launch. The cache folder is worked out separately and
 * reaches the launcher through an optional field of the command.
 */
#include "app/language/host_launch.hpp"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "app/hosts/command_host.hpp"
#include "app/hosts/host_module.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"

extern const std::string_view extension_host_mjs;
extern const std::string_view command_host_mjs;
extern const std::string_view json_service_mjs;
extern const std::string_view tree_host_mjs;

namespace app::language {

namespace fs = std::filesystem;

std::string_view extension_host_script() { return extension_host_mjs; }
std::string_view command_host_script() { return command_host_mjs; }
std::string_view json_service_script() { return json_service_mjs; }
std::string_view tree_host_script() { return tree_host_mjs; }

CacheEnvironment CacheEnvironment::current()
{
    // An unset variable gives none and an empty one gives an empty string; the folder rule below
    // treats both as missing.
    auto value = [](const char* name) -> std::optional<std::string> {
        const char* text = std::getenv(name);
        return text ? std::optional<std::string>(text) : std::nullopt;
    };
    return { value("XDG_CACHE_HOME"), value("HOME") };
}

std::optional<fs::path> node_compile_cache_folder(const CacheEnvironment& env)
{
    fs::path cache;
    // With XDG_CACHE_HOME="cache" and HOME="/home/u", the relative value is passed over and the
    // result is /home/u/.cache/io.ostrel.native/node.
    if (env.xdg_cache_home && !env.xdg_cache_home->empty() && fs::path(*env.xdg_cache_home).is_absolute())
        cache = *env.xdg_cache_home;
    else if (env.home && !env.home->empty() && fs::path(*env.home).is_absolute())
        cache = fs::path(*env.home) / ".cache";
    else
        return std::nullopt;
    fs::path folder = cache / "io.ostrel.native" / "node";
    // Compiled code must be ours alone: without such a folder Node.js keeps none.
    if (!base::prepare_private_folder(folder))
        return std::nullopt;
    return folder;
}

ServerLauncher language_host_launcher(LanguageHostCommand command)
{
    // The closure owns the command, but `script` is still a view: its text must outlive the
    // launcher.
    return [command = std::move(command)]() -> base::Result<ServerCommand> {
        fs::path folder = command.script_folder;
        if (folder.empty()) {
            const auto& shared = hosts::process_host_directory();
            if (!shared)
                return base::fail(shared.error());
            folder = *shared;
        }
        // As the command host starts: V8's code of an earlier start serves its functions.
        auto script = TRY_CONTEXT(hosts::keep_host_script(folder, command.script), "Writing the language host script");
        ServerCommand out;
        out.program = command.node;
        out.args = { script.string() };
        out.env["OSTREL_VSCODE_LANGUAGE"] = "1";
        out.env["OSTREL_HOST_IDENTITY"] = command.identity_json;
        // The variable is entered in both cases, with none when there is no cache folder.
        if (command.compile_cache)
            out.env["NODE_COMPILE_CACHE"] = command.compile_cache->string();
        else
            out.env["NODE_COMPILE_CACHE"] = std::nullopt;
        return out;
    };
}

} // namespace app::language
