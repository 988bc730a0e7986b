// Starting a language host: the host script the program carries, kept in a private folder under
// the name of its content, and the Node.js command with the host's environment (language mode,
// identity, compile cache).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/language/connection.hpp"
#include "base/result.hpp"

namespace app::language {

// The bundled extension host script of the language hosts: one strict function expression,
// run as a classic script by `hosts::host_script_loader`.
std::string_view extension_host_script();
// The bundled command host script (one ES module): the same modules without the language
// session.
std::string_view command_host_script();
// The bundled JSON language service script (one ES module): validation, completion and hover
// from JSON schemas, run by Node.js as a language server.
std::string_view json_service_script();
// The bundled tree host script of "TypeScript 7 (Archive)" (one ES module): the TypeScript
// native preview extension's checker over a workspace inside an archive, run by Node.js.
std::string_view tree_host_script();

// What the cache rule reads from the process, injectable for tests.
struct CacheEnvironment {
    std::optional<std::string> xdg_cache_home;
    std::optional<std::string> home;

    static CacheEnvironment current();
};

// Node's compile cache of the hosts: "io.ostrel.native/node" in the user's cache folder
// (XDG_CACHE_HOME when it is a non-empty absolute path, else ~/.cache), created with mode
// 0700. None when the user has no cache folder, or the folder there is not a real folder of
// this user: the shared temporary folder is never used, since anyone could plant compiled code
// under a name known in advance.
std::optional<std::filesystem::path> node_compile_cache_folder(const CacheEnvironment& env);

struct LanguageHostCommand {
    std::filesystem::path node;             // the runtime chosen for the extension
    std::string identity_json { "{}" };     // OSTREL_HOST_IDENTITY
    std::optional<std::filesystem::path> compile_cache;
    // Where the script is written; empty: the process's private host folder, as for the
    // command hosts, never a folder someone else could write.
    std::filesystem::path script_folder;
    std::string_view script { extension_host_script() };
};

// The launcher of one language host start: keeps the script in its folder when the connection
// thread runs it (`hosts::keep_host_script`).
ServerLauncher language_host_launcher(LanguageHostCommand command);

} // namespace app::language
