#include "app/language/connection.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "app/language/framing.hpp"
#include "app/language/host_sinks.hpp"
#include "app/language/native_git_bridge.hpp"
#include "app/language/uri_rewrite.hpp"
#include "base/io.hpp"
#include "base/spawn.hpp"

namespace app::language {

LanguageConnection::LanguageConnection(base::Sender<ClientMessage> sender, std::filesystem::path root, std::string server_id,
    std::string label, std::uint64_t generation, std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<Ending> ending,
    base::Instant idle)
    : idle_deadline(idle)
    , m_sender(std::move(sender))
    , m_root(std::move(root))
    , m_server_id(std::move(server_id))
    , m_label(std::move(label))
    , m_generation(generation)
    , m_running(std::move(running))
    , m_ending(std::move(ending))
{
}

base::Result<void> LanguageConnection::send(ClientMessage message) const
{
    if (!m_sender.send(std::move(message)))
        return base::fail("Language server is unavailable");
    return {};
}

base::Result<void> LanguageConnection::post(ClientMessage message) const
{
    if (!m_sender.post(std::move(message)))
        return base::fail("Language server is unavailable");
    return {};
}

void LanguageConnection::stop()
{
    if (!m_running->exchange(false))
        return;
    (void)send(message::Stop {});
}

bool LanguageConnection::wait_until_ended(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_ending->mutex);
    return m_ending->done.wait_for(lock, timeout, [&] { return m_ending->ended; });
}

namespace {

// The member at the end of `names`, none where one on the way is missing or no object.
const Json* member_path(const Json& value, std::initializer_list<const char*> names)
{
    const Json* at = &value;
    for (const char* name : names) {
        if (!at->is_object())
            return nullptr;
        auto found = at->find(name);
        if (found == at->end())
            return nullptr;
        at = &*found;
    }
    return at;
}

// The URI table of one connection, shared by its reader and writer.
struct ConnectionUris {
    std::shared_mutex mutex;
    UriTables tables;
    // A TypeScript server started for no tree: documents it would not read as TypeScript or
    // JavaScript get virtual URIs as they open, and lose them again (towards the server) as
    // they close.
    bool virtual_names { false };
    // A server of a tree names the languages of what it opens shortly.
    bool short_languages { false };
};

void reader_thread(base::Fd out, base::Sender<ClientMessage> inbox, std::weak_ptr<NativeGitBridge> git,
                   std::shared_ptr<ConnectionUris> uris)
{
    FrameReader reader(out.get());
    for (;;) {
        auto message = reader.read_message();
        if (!message) {
            inbox.send(message::ServerClosed { message.error().message() });
            return;
        }
        {
            std::shared_lock lock(uris->mutex);
            rewrite_message_uris(*message, uris->tables.from_server);
        }
        // Native Git requests go to the connection's own worker, on this thread, so that they
        // are served while the session or the window is busy.
        if (message->is_object() && message->value("method", Json()) == Json("ostrel/filesystem"))
            if (auto bridge = git.lock(); bridge && bridge->forward(message->value("params", Json())))
                continue;
        if (!inbox.send(message::ServerMessage { std::move(*message) }))
            return;
    }
}

void writer_thread(base::Fd in, base::Receiver<Json> outgoing, base::Sender<ClientMessage> inbox, std::shared_ptr<ConnectionUris> uris,
                   std::shared_ptr<NativeGitBridge> git, std::string root, bool language_host)
{
    while (auto message = outgoing.recv()) {
        const std::string method = message->is_object() ? message->value("method", "") : std::string();
        {
            std::unique_lock lock(uris->mutex);
            std::string closed;
            if (uris->virtual_names) {
                (void)assign_virtual_uri(uris->tables, *message, long(::getpid()));
                if (method == "textDocument/didClose")
                    if (const Json* uri = member_path(*message, { "params", "textDocument", "uri" }); uri && uri->is_string())
                        closed = uri->get<std::string>();
            }
            rewrite_message_uris(*message, uris->tables.to_server);
            // Replies that name the virtual URI later still read as the document's own.
            if (!closed.empty())
                uris->tables.to_server.erase(closed);
        }
        if (uris->short_languages && method == "textDocument/didOpen")
            if (auto params = message->find("params"); params != message->end() && params->contains("textDocument")) {
                Json& document = (*params)["textDocument"];
                if (auto language = document.find("languageId"); language != document.end() && language->is_string())
                    *language = short_language_id(language->get<std::string>());
            }
        // What the host's native Git requests may reach: its root, changed only when trusted.
        if (language_host && method == "initialize") {
            const Json* trusted = member_path(*message, { "params", "initializationOptions", "isTrusted" });
            git->record_trust(root, trusted && trusted->is_boolean() && trusted->get<bool>());
        }
        auto frame = frame_message(*message);
        if (!frame) {
            inbox.send(message::ServerClosed { frame.error().message() });
            return;
        }
        if (auto wrote = base::write_all(in.get(), *frame); !wrote) {
            // A server that closed its input is leaving: the reader sees its output end and
            // tells why, so the first reason reported does not depend on which thread ran first.
            if (wrote.error().code != EPIPE)
                inbox.send(message::ServerClosed { base::Error(wrote.error()).message() });
            return;
        }
    }
    // Every sender is gone: closing the input tells the server the client left.
}

void stderr_thread(base::Fd err, LogSink log, std::string channel)
{
    std::string pending;
    char buffer[4096];
    auto flush_line = [&](std::string_view line) {
        if (log)
            log(channel, escape_log_text(line), LogLevel::Memory);
    };
    for (;;) {
        auto got = base::read_some(err.get(), buffer, sizeof buffer);
        if (!got || *got == 0)
            break;
        pending.append(buffer, *got);
        std::size_t start = 0;
        for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1)
            flush_line(std::string_view(pending).substr(start, lf - start));
        pending.erase(0, start);
        // A line without end is still logged in pieces rather than held without bound.
        if (pending.size() > 65536) {
            flush_line(pending);
            pending.clear();
        }
    }
    if (!pending.empty())
        flush_line(pending);
}

struct ThreadStart {
    std::filesystem::path root;
    base::Sender<ClientMessage> inbox_sender;
    base::Receiver<ClientMessage> inbox;
    ServerLaunch launch;
    WorkspaceScope scope;
    LogSink log;
    std::string channel;
    EventSink events;
    std::uint64_t generation;
    Clock clock;
    std::shared_ptr<std::atomic<bool>> running;
    std::shared_ptr<LanguageConnection::Ending> ending;
    std::shared_ptr<HostSharedState> host_state;
    std::shared_ptr<FileOperationInterest> file_operations;
};

std::optional<base::Error> run_connection(ThreadStart& start, std::optional<base::Child>& child, std::vector<std::thread>& threads,
                                          std::shared_ptr<NativeGitBridge>& git)
{
    ServerCommand command;
    if (auto built = start.launch.command(); !built)
        return built.error();
    else
        command = std::move(*built);

    base::SpawnOptions options;
    options.program = command.program;
    options.args = command.args;
    options.env = command.env;
    // A tree's server works in a folder that exists on no disk: it keeps the window's.
    std::error_code ec;
    if (!start.scope.single_file && std::filesystem::is_directory(start.scope.folder, ec))
        options.cwd = start.scope.folder;
    // The server's own helpers (tsserver under typescript-language-server) go with it.
    options.group = base::ProcessGroup::New;
    auto spawned = base::spawn(options);
    if (!spawned)
        return spawned.error();
    child = std::move(*spawned);

    threads.emplace_back(stderr_thread, child->take_stderr(), start.log, start.channel);
    auto [writer, outgoing] = base::channel<Json>();
    // Everything of the program's own that goes to the server outside the session (the sinks,
    // the Git bridge's answers) goes through one outlet, closed when the session ends.
    auto outlet = std::make_shared<HostOutlet>(writer);
    git = std::make_shared<NativeGitBridge>(host_message_sink(outlet, "ostrel/filesystem"), start.launch.native_git);
    const bool tree = static_cast<bool>(start.launch.tree_files);
    auto env = command.env.find("OSTREL_VSCODE_LANGUAGE");
    const bool language_host = !tree && env != command.env.end() && env->second == std::optional<std::string>("1");
    // One table for the connection, made here once: the writer fills and reads it one way, the
    // reader the other.
    auto uris = std::make_shared<ConnectionUris>();
    uris->tables = UriTables::from_pairs(start.launch.uri_pairs);
    uris->short_languages = !start.launch.uri_pairs.empty();
    uris->virtual_names = !tree && command.args == std::vector<std::string> { "--ostrel-v1", "serve" };
    threads.emplace_back(writer_thread, child->take_stdin(), std::move(outgoing), start.inbox_sender, uris, git, start.root.string(),
                         language_host);
    threads.emplace_back(reader_thread, child->take_stdout(), start.inbox_sender, std::weak_ptr<NativeGitBridge>(git), uris);

    SessionSetup setup { std::move(writer), std::move(start.inbox), start.scope, start.launch.initialization_options, start.events,
        start.log, start.channel, start.generation, start.clock, &*child, nullptr };
    setup.host = start.host_state;
    setup.tree_files = start.launch.tree_files;
    setup.file_operations = start.file_operations;
    if (start.host_state) {
        setup.outlet = outlet;
        std::lock_guard lock(start.host_state->mutex);
        start.host_state->sinks = make_host_sinks(outlet);
    }
    std::optional<base::Error> ended = ServerSession(std::move(setup)).run();
    // Git requests still waiting fail, and sinks and handles the window still holds go quiet,
    // so the writer can end.
    git->stop();
    outlet->close();
    if (start.host_state) {
        std::lock_guard lock(start.host_state->mutex);
        start.host_state->sinks = {};
    }
    return ended;
}

void connection_thread(ThreadStart start)
{
    auto log = [&](const std::string& line, LogLevel level) {
        if (start.log)
            start.log(start.channel, line, level);
    };
    log(fmt::format("Starting in {}", start.scope.folder.string()), LogLevel::Memory);
    std::optional<base::Child> child;
    std::vector<std::thread> threads;
    std::shared_ptr<NativeGitBridge> git;
    std::optional<base::Error> error = run_connection(start, child, threads, git);
    if (git)
        git->stop();
    const bool started = child.has_value();
    // The session is gone with its sender of the writer channel: the writer closes the
    // server's input. Now the server and whatever it started end for certain.
    if (child) {
        (void)child->kill(SIGKILL);
        child->wait();
        child.reset();
    }
    // What the launch made for this start (a language host's script file) goes with the
    // server, before anyone learns that the connection ended.
    start.launch.command = nullptr;
    {
        // The inbox goes before the reader is joined: its next send fails and it ends.
        auto dropped = std::move(start.inbox_sender);
    }
    for (auto& thread : threads)
        thread.join();
    threads.clear();
    start.running->store(false);
    if (error) {
        log(error->chain(), LogLevel::File);
        if (start.events)
            start.events(event::Failed { start.generation, fmt::format("{}: {}", start.launch.label, error->message()), started });
    } else {
        log("Stopped", LogLevel::Memory);
    }
    std::lock_guard lock(start.ending->mutex);
    start.ending->ended = true;
    start.ending->done.notify_all();
}

} // namespace

std::shared_ptr<LanguageConnection> spawn_language_server(std::uint64_t generation, std::string server_id, ServerLaunch launch,
    WorkspaceScope scope, LogSink log, EventSink events, Clock clock)
{
    auto [sender, receiver] = base::channel<ClientMessage>();
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto ending = std::make_shared<LanguageConnection::Ending>();
    std::error_code failed;
    std::filesystem::path root = std::filesystem::canonical(scope.folder, failed);
    if (failed)
        root = scope.folder;
    std::string channel = fmt::format("{} #{}", launch.label, generation);
    auto connection = std::make_shared<LanguageConnection>(
        sender, root, server_id, launch.label, generation, running, ending, clock() + idle_timeout);
    if (launch.is_language_host)
        connection->host_state = std::make_shared<HostSharedState>();
    ThreadStart start { root, std::move(sender), std::move(receiver), std::move(launch), std::move(scope), std::move(log), std::move(channel),
        std::move(events), generation, std::move(clock), running, ending, connection->host_state, connection->file_operations };
    try {
        std::thread(connection_thread, std::move(start)).detach();
    } catch (const std::system_error&) {
        // The start data went with the failed thread: the channel has no receiver, so
        // every send reports the connection unavailable.
        running->store(false);
        std::lock_guard lock(ending->mutex);
        ending->ended = true;
    }
    return connection;
}

} // namespace app::language
