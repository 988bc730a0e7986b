#include "typescript-server/server.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>

#include <unistd.h>

#include "base/channel.hpp"
#include "base/io.hpp"
#include "base/spawn.hpp"
#include "base/utf8.hpp"
#include "typescript-server/checker.hpp"
#include "typescript-server/local_relay.hpp"
#include "typescript-server/tree_server.hpp"

namespace typescript_server {

namespace fs = std::filesystem;

namespace {

base::Result<void> write_stdout(std::string_view bytes)
{
    TRY(base::write_all(1, bytes));
    return {};
}

std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

base::Result<void> describe()
{
    Json description = Json::object();
    description["id"] = "ostrelfm.typescript";
    description["version"] = "1.0.0";
    description["protocol"] = 1;
    description["languages"] = { "javascript", "javascriptreact", "typescript", "typescriptreact" };
    description["capabilities"] = { "projectedDocuments", "readOnlyWorkspace", "standardLibraries" };
    return write_stdout(compact(description));
}

base::Result<void> list_libraries(const BuiltinLibrary& library)
{
    Json list = Json::array();
    for (const auto& name : TRY(library.list())) {
        std::string text = TRY(read_library_command(library, name));
        Json entry = Json::object();
        entry["name"] = name;
        entry["size"] = text.size();
        list.push_back(std::move(entry));
    }
    return write_stdout(compact(list));
}

// Reads standard input for the bridge thread.
base::Result<std::size_t> read_stdin(char* buffer, std::size_t size) { return TRY(base::read_some(0, buffer, size)); }

base::Result<void> serve_root(const std::filesystem::path& checker, const BuiltinLibrary& library, const std::string& root)
{
    std::string workspace = base::utf8::lossy(root);
    std::replace(workspace.begin(), workspace.end(), '\\', '/');
    if (workspace.empty())
        return base::fail("Expected a workspace folder");
    // The declarations' names are listed while the checker starts, not while it waits for
    // the answer to its first declaration.
    std::jthread list_library([&library] { (void)library.has({}); });
    auto writer = std::make_shared<SharedMessageWriter>(StdoutMessageWriter(1));
    auto cancelled = std::make_shared<CancelledRequests>();
    auto bridge = std::make_shared<HostBridge>(root, writer, reply_wait, cancelled);
    auto [sender, receiver] = base::channel<std::string>();
    std::thread([bridge, sender = std::move(sender)]() mutable {
        bridge->read_host_messages(FrameReader(read_stdin), std::move(sender));
    }).detach();
    // The language service reads the forwarded blocks as one byte stream.
    std::string pending;
    std::size_t used = 0;
    FrameReader forwarded([&](char* buffer, std::size_t size) -> base::Result<std::size_t> {
        while (used == pending.size()) {
            auto block = receiver.recv();
            if (!block)
                return 0;
            pending = std::move(*block);
            used = 0;
        }
        std::size_t n = std::min(size, pending.size() - used);
        std::memcpy(buffer, pending.data() + used, n);
        used += n;
        return n;
    });
    // No cache in front of the host: an answer that came too late or failed must not stand
    // for the rest of the session, and a file the host changed must be read afresh.
    ArchiveFileSystem tree(*bridge);
    LibraryFileSystem files(library, tree);
    auto start = [program = checker_program(checker), workspace]() -> base::Result<CheckerApi> {
        auto api = TRY(CheckerApi::start(program, workspace));
        auto answer = [](const std::vector<CheckerApi::Question>& questions) { return std::vector<CheckerApi::Reply>(questions.size()); };
        TRY(api.call("initialize", Json::object(), answer));
        return api;
    };
    // The checker takes milliseconds to start: meanwhile the host's "initialize" is answered
    // and its documents taken, so its first request is here when the checker is ready.
    TreeServer server(workspace, files, *writer, std::async(std::launch::async, start), start, cancelled);
    return server.run(forwarded);
}

base::Result<void> serve_local(const std::filesystem::path& checker)
{
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    if (error)
        return base::fail(error.message());
    base::SpawnOptions options;
    options.program = checker_program(checker);
    options.args = { "--lsp", "--stdio" };
    options.err = base::Stdio::inherit();
    options.cwd = cwd;
    // The checker forms its cache folder from XDG_CACHE_HOME as the same path below it, and
    // goes without one when that is relative: so it gets exactly our folder, or none.
    std::optional<std::string> cache;
    if (auto version = checker_version())
        cache = local_cache_folder(environment_variable, *version);
    options.env["XDG_CACHE_HOME"] = cache ? fs::path(*cache).parent_path().parent_path().string() : std::string("none");
    for (auto& [name, value] : collector_environment(environment_variable, usable_memory()))
        options.env[name] = value;
    auto child = TRY(base::spawn(options));
    auto relayed = relay_local_session(0, 1, child.take_stdin(), child.take_stdout());
    if (!relayed) {
        child.kill_and_reap();
        return relayed;
    }
    auto status = child.wait();
    if (status.success())
        return {};
    if (status.signal != 0)
        return base::fail("The TypeScript checker ended with signal " + std::to_string(status.signal));
    return base::fail("The TypeScript checker exited with status " + std::to_string(status.code));
}

} // namespace

std::optional<std::string> local_cache_folder(const std::function<std::optional<std::string>(const char*)>& variable,
    std::string_view checker_version)
{
    std::string home;
    auto xdg = variable("XDG_CACHE_HOME");
    if (xdg && base::utf8::is_valid(*xdg)) {
        if (!xdg->starts_with('/'))
            return std::nullopt;
        home = *xdg;
    } else {
        auto user = variable("HOME");
        if (!user || !base::utf8::is_valid(*user))
            return std::nullopt;
        home = *user + "/.cache";
    }
    // Only a path from the file system's root: the checker takes its cache home from the
    // environment, where no other kind of rooted path can be given.
    if (!home.starts_with('/'))
        return std::nullopt;
    std::string normal = fs::path(home).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return (fs::path(normal) / "typescript" / std::string(checker_version)).string();
}

base::Result<std::string> read_library_command(const BuiltinLibrary& library, std::string_view name)
{
    if (!name.ends_with(".d.ts") || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return base::fail("Invalid declaration name");
    auto text = TRY(library.read(name));
    if (!text)
        return base::fail("Unknown TypeScript declaration");
    return std::move(*text);
}

base::Result<void> typescript_server_main(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] != "--ostrel-v1")
        return base::fail("Unsupported Ostrel protocol");
    // An extra argument is refused before the command is looked at.
    if (args.size() > 3)
        return base::fail("Unexpected arguments");
    if (args.size() < 2 || !base::utf8::is_valid(args[1]))
        return base::fail("Unknown TypeScript server command");
    const std::string& command = args[1];
    std::optional<std::string> argument;
    if (args.size() > 2)
        argument = args[2];
    if (command != "describe" && command != "serve" && command != "list-libraries" && command != "read-library")
        return base::fail("Unknown TypeScript server command");
    if ((command == "describe" || command == "list-libraries") && argument)
        return base::fail("Unknown TypeScript server command");
    if (command == "read-library" && (!argument || !base::utf8::is_valid(*argument)))
        return base::fail("Expected declaration name");
    if (command == "describe")
        return describe();
    auto folder = TRY(checker_folder());
    BuiltinLibrary library(folder);
    if (command == "list-libraries")
        return list_libraries(library);
    if (command == "read-library")
        return write_stdout(TRY(read_library_command(library, *argument)));
    if (argument)
        return serve_root(folder, library, *argument);
    return serve_local(folder);
}

} // namespace typescript_server
