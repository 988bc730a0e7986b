#include "app/hosts/command_host.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "app/hosts/host_module.hpp"
#include "app/state/shared_routines.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"

namespace app::hosts {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

constexpr std::string_view disconnected = "VS Code extension host disconnected";

bool same_ascii(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

bool is_enabled(const std::vector<std::string>& enabled, std::string_view id)
{
    return std::any_of(enabled.begin(), enabled.end(), [&](const std::string& e) { return same_ascii(e, id); });
}

void writer_thread(base::Receiver<Request> queue, base::Fd input, std::uint64_t id, ReplySink sink,
                   std::shared_ptr<WriterState> state)
{
    while (auto request = queue.recv()) {
        if (request->kind == RequestKind::Initialize || request->kind == RequestKind::Workspace) {
            std::lock_guard lock(state->mutex);
            if (request->kind == RequestKind::Initialize) {
                auto trusted = request->members.find("isTrusted");
                state->trusted = trusted != request->members.end() && trusted->is_boolean() && trusted->get<bool>();
            } else {
                auto directory = request->members.find("directory");
                if (directory != request->members.end() && directory->is_string())
                    state->directory = directory->get<std::string>();
                else
                    state->directory.reset();
            }
        }
        auto line = encode_request(*request);
        base::Result<void> written;
        if (!line)
            written = base::fail(line.error());
        else if (auto ok = base::write_all(input.get(), *line); !ok)
            written = base::fail(base::Error(ok.error()));
        if (!written) {
            sink(HostItem { id, HostError { std::move(written).error().context(std::string(sending_context)), true } });
            return;
        }
    }
}

void reader_thread(base::Fd output, std::uint64_t id, ReplySink sink, std::weak_ptr<FileSystemBridge> bridge)
{
    ReplyLineReader reader(output.get());
    for (;;) {
        auto line = reader.next();
        if (!line) {
            sink(HostItem { id, HostError { std::move(line).error(), true } });
            break;
        }
        auto reply = decode_reply(*line);
        if (!reply) {
            // One bad payload is the host's mistake, not its end: it is logged and skipped.
            sink(HostItem { id, HostError { std::move(reply).error().context(std::string(reading_reply_context)), false } });
            continue;
        }
        if (reply->kind == ReplyKind::Filesystem) {
            if (auto live = bridge.lock(); live && live->consume(reply->message["message"]))
                continue;
        }
        sink(HostItem { id, std::move(*reply) });
    }
}

} // namespace

CommandHost::~CommandHost()
{
    if (bridge)
        bridge->close();
    if (child.valid())
        child.kill_and_reap();
}

bool CommandHost::send(Request request) const { return queue && queue->send(std::move(request)); }

bool CommandHost::is_running() { return child.valid() && !child.has_exited(); }

base::Result<fs::path> prepare_host_directory(const std::optional<std::string>& xdg_cache_home,
                                              const std::optional<std::string>& home,
                                              const std::optional<std::string>& tmpdir)
{
    fs::path folder;
    if (xdg_cache_home && fs::path(*xdg_cache_home).is_absolute())
        folder = fs::path(*xdg_cache_home) / "io.ostrel.native" / "node";
    else if (home && fs::path(*home).is_absolute())
        folder = fs::path(*home) / ".cache" / "io.ostrel.native" / "node";
    base::Result<void> cache = base::fail("No cache folder");
    if (!folder.empty())
        cache = base::prepare_private_folder(folder);
    if (!cache) {
        // No usable cache folder (another user's, a link in its place, a full or read-only
        // home): a new private folder of ours in the temporary folder, never a shared name
        // there, where anyone could plant a script or compiled code.
        fs::path temporary = tmpdir && fs::path(*tmpdir).is_absolute() ? fs::path(*tmpdir) : fs::path("/tmp");
        auto made = base::make_private_temporary_folder(temporary, "ostrel-hosts-");
        if (!made) {
            base::Error error = std::move(made.error());
            if (!folder.empty())
                error = base::Error(fmt::format("{}; {}", cache.error().chain(), error.chain()));
            return base::fail(std::move(error).context("Preparing the extension host directory"));
        }
        folder = *made;
        // No later run would find it again.
        base::remove_at_exit(folder);
    }
    // Scripts a host that was killed with the program left behind. A script a minute old has
    // been read by its Node.js long ago, so a host of another window that runs on is safe.
    std::error_code ec;
    auto now = fs::file_time_type::clock::now();
    // The code of a version that no start has used for a month goes too (each use marks it).
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        auto name = entry.path().filename().string();
        std::chrono::minutes unused_for;
        if (name.starts_with("ostrel-") && (name.ends_with(".mjs") || name.ends_with(".cjs")) && name.size() == 17)
            unused_for = std::chrono::minutes(1);
        else if (is_host_module_name(name))
            unused_for = std::chrono::days(30);
        else
            continue;
        std::error_code time_ec;
        auto written = fs::last_write_time(entry.path(), time_ec);
        if (!time_ec && now - written > unused_for)
            fs::remove(entry.path(), time_ec);
    }
    return folder;
}

const base::Result<fs::path>& process_host_directory()
{
    static const base::Result<fs::path> folder = [] {
        auto env = [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        };
        return prepare_host_directory(env("XDG_CACHE_HOME"), env("HOME"), env("TMPDIR"));
    }();
    return folder;
}

ExtensionHostRegistry::ExtensionHostRegistry(base::Result<fs::path> host_directory, fs::path state_database, ReplySink sink,
                                             std::shared_ptr<state::ExtensionLogs> logs)
    : m_host_directory(std::move(host_directory))
    , m_state_database(std::move(state_database))
    , m_sink(std::move(sink))
    , m_logs(std::move(logs))
{
}

base::Result<void> ExtensionHostRegistry::start(const StartContext& context, const std::vector<HostCandidate>& candidates)
{
    if (m_started) {
        if (!m_restart_pending)
            return {};
        m_restart_pending = false;
        m_restarted = true;
        m_notice = "A VS Code extension host stopped and was started again";
    }
    auto runtimes = context.discover ? context.discover() : std::vector<runtimes::NodeExecutable> {};
    m_failures.clear();

    std::map<std::string, const HostCandidate*> eligible;
    for (const auto& candidate : candidates)
        if (is_enabled(context.enabled, candidate.identifier) && (m_trusted || candidate.untrusted_supported))
            eligible.emplace(candidate.identifier, &candidate);

    // Language extensions belong to the language host unless a command extension needs them.
    std::set<std::string> selected;
    std::vector<const HostCandidate*> stack;
    for (const auto& [id, candidate] : eligible)
        if (!candidate->language_activation)
            stack.push_back(candidate);
    while (!stack.empty()) {
        const HostCandidate* record = stack.back();
        stack.pop_back();
        if (!selected.insert(record->identifier).second)
            continue;
        for (const auto& dependency : record->dependencies)
            if (auto found = eligible.find(dependency); found != eligible.end())
                stack.push_back(found->second);
    }

    std::map<fs::path, std::vector<const HostCandidate*>> groups;
    for (const auto& candidate : candidates) {
        if (!selected.contains(candidate.identifier))
            continue;
        if (context.verify_package) {
            // One extension whose package no longer passes the policy stays out alone.
            if (auto verified = context.verify_package(candidate); !verified) {
                m_failures[candidate.identifier] = verified.error().chain();
                continue;
            }
        }
        if (m_assignments.contains(candidate.identifier))
            continue;
        auto chosen = runtimes::node_requirement_for_extensions(runtimes, context.preferred_node, candidate.node_requirements);
        if (!chosen) {
            m_failures[candidate.identifier] = chosen.error().chain();
            continue;
        }
        if (!*chosen) {
            m_failures[candidate.identifier] = runtimes::no_matching_node_text(runtimes, candidate.node_requirements);
            continue;
        }
        groups[runtimes[**chosen].path].push_back(&candidate);
    }

    for (const auto& [node, group] : groups) {
        auto started = start_host(node, context, group);
        if (!started) {
            for (const auto* candidate : group)
                m_failures[candidate->identifier] = started.error().chain();
            continue;
        }
        Value packages = Value::array();
        for (const auto* candidate : group)
            packages.push_back(candidate->package);
        Value members = Value::object();
        members["stateDatabase"] = m_state_database.string();
        members["packages"] = std::move(packages);
        members["isTrusted"] = m_trusted;
        members["restrictedConfigurations"] = context.restricted_configurations;
        members["configuration"] = context.configuration_defaults;
        members["overrides"] = context.overrides;
        TRY(send_to_current(Request { RequestKind::Initialize, std::move(members) }));
    }
    m_started = true;
    return broadcast(context.workspace_values);
}

base::Result<std::uint64_t> ExtensionHostRegistry::start_host(const fs::path& node, const StartContext& context,
                                                              const std::vector<const HostCandidate*>& group)
{
    std::uint64_t id = ++m_next_id;
    if (context.verify_runtime)
        TRY(context.verify_runtime(node));
    if (!m_host_directory)
        return base::fail(m_host_directory.error());
    const fs::path& directory = *m_host_directory;
    // Checked again for every host: the script, its working folder and Node.js's compiled
    // code must stay where only we can change them.
    TRY_CONTEXT(base::prepare_private_folder(directory), "Preparing the extension host directory");
    auto script = TRY_CONTEXT(keep_host_script(directory, context.script), "Could not write the host script");

    base::SpawnOptions options;
    options.program = node;
    options.args = { script.string() };
    options.cwd = directory;
    options.env["NODE_OPTIONS"] = std::nullopt;
    options.env["OSTREL_VSCODE_LANGUAGE"] = std::nullopt;
    options.env["NODE_COMPILE_CACHE"] = directory.string();
    if (context.webview_exe)
        options.env["OSTREL_WEBVIEW_EXE"] = context.webview_exe->string();
    if (!context.identity_json.empty())
        options.env["OSTREL_HOST_IDENTITY"] = context.identity_json;
    auto child = TRY_CONTEXT(base::spawn(options), fmt::format("Starting the VS Code host with {}", node.string()));

    state::log_child_stderr(m_logs, std::string(commands_channel), child.take_stderr().release(),
                            state::StderrLog::MemoryAndFile);

    auto [sender, receiver] = base::channel<Request>();
    CommandHost host;
    host.writer_state = std::make_shared<WriterState>();
    auto queue_as = [sender](RequestKind kind, std::string_view member) {
        return [sender, kind, member = std::string(member)](Value value) {
            sender.send(Request { kind, Value { { member, std::move(value) } } });
        };
    };
    host.sink = std::make_shared<HostSink>(queue_as(RequestKind::Window, "event"));
    host.prompts = std::make_shared<HostSink>(queue_as(RequestKind::PromptEvent, "event"));
    host.bridge = std::make_shared<FileSystemBridge>(queue_as(RequestKind::Filesystem, "message"));
    host.bridge->set_trust([writer = std::weak_ptr<WriterState>(host.writer_state)] {
        auto state = writer.lock();
        if (!state)
            return false;
        std::lock_guard lock(state->mutex);
        return state->trusted.value_or(false);
    });
    if (context.native_git)
        host.bridge->set_git_handler(context.native_git(host.bridge, host.writer_state));
    std::thread(writer_thread, std::move(receiver), child.take_stdin(), id, m_sink, host.writer_state).detach();
    std::thread(reader_thread, child.take_stdout(), id, m_sink, std::weak_ptr<FileSystemBridge>(host.bridge)).detach();
    host.queue = std::move(sender);
    host.child = std::move(child);

    for (const auto* candidate : group)
        m_assignments.try_emplace(candidate->identifier, id);
    m_hosts.insert_or_assign(id, std::move(host));
    m_current = id;
    return id;
}

base::Result<void> ExtensionHostRegistry::select_host_for_extension(std::string_view extension)
{
    if (auto found = m_assignments.find(std::string(extension)); found != m_assignments.end()) {
        m_current = found->second;
        return {};
    }
    if (auto failure = m_failures.find(std::string(extension)); failure != m_failures.end())
        return base::fail(failure->second);
    return base::fail(fmt::format("Extension {} is unavailable in this workspace", extension));
}

base::Result<void> ExtensionHostRegistry::send_to_current(Request request)
{
    auto found = m_hosts.find(m_current);
    if (found != m_hosts.end() && found->second.send(std::move(request)))
        return {};
    remove_host(m_current);
    return base::fail(std::string(disconnected));
}

base::Result<void> ExtensionHostRegistry::broadcast(Value values)
{
    std::optional<std::string> directory;
    if (m_workspace)
        directory = m_workspace->string();
    for (auto& [id, host] : m_hosts)
        if (!host.send(workspace_request(directory, values)))
            return base::fail(std::string(disconnected));
    return {};
}

void ExtensionHostRegistry::send_user_configuration(const Value& overrides)
{
    for (auto& [id, host] : m_hosts) {
        if (!host.send(user_configuration_request(overrides))) {
            state::log_channel_line(state::open_log_channel(m_logs, "ostrel", std::string(commands_channel)), disconnected);
            return;
        }
    }
}

bool ExtensionHostRegistry::remove_host(std::uint64_t id)
{
    bool took_command = false;
    if (m_running) {
        auto assigned = m_assignments.find(m_running->extension);
        if (assigned != m_assignments.end() && assigned->second == id) {
            m_running.reset();
            took_command = true;
        }
    }
    std::erase_if(m_assignments, [&](const auto& entry) { return entry.second == id; });
    m_hosts.erase(id);
    return took_command;
}

void wait_for_retired_hosts(std::vector<std::pair<std::uint64_t, CommandHost>> hosts)
{
    for (int pass = 0; pass < 100 && !hosts.empty(); ++pass) {
        std::erase_if(hosts, [](auto& entry) { return !entry.second.is_running(); });
        if (!hosts.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    hosts.clear(); // what still runs is killed and reaped
}

std::size_t ExtensionHostRegistry::retire_hosts(const std::function<bool(std::uint64_t, const CommandHost&)>& which)
{
    std::vector<std::pair<std::uint64_t, CommandHost>> taken;
    for (auto it = m_hosts.begin(); it != m_hosts.end();) {
        if (which(it->first, it->second)) {
            std::uint64_t id = it->first;
            if (m_running) {
                auto assigned = m_assignments.find(m_running->extension);
                if (assigned != m_assignments.end() && assigned->second == id)
                    m_running.reset();
            }
            std::erase_if(m_assignments, [&](const auto& entry) { return entry.second == id; });
            taken.emplace_back(id, std::move(it->second));
            it = m_hosts.erase(it);
        } else {
            ++it;
        }
    }
    std::size_t count = taken.size();
    if (count)
        std::thread(wait_for_retired_hosts, std::move(taken)).detach();
    return count;
}

void ExtensionHostRegistry::reset(bool trusted)
{
    m_hosts.clear();
    m_assignments.clear();
    m_failures.clear();
    m_running.reset();
    m_started = false;
    m_restart_pending = false;
    m_restarted = false;
    m_trusted = trusted;
}

void ExtensionHostRegistry::begin_command(std::uint64_t id, std::string extension, std::string command,
                                          HostClock::time_point now)
{
    m_running = RunningCommand { id, std::move(extension), std::move(command), now + command_deadline };
}

bool ExtensionHostRegistry::end_command(std::uint64_t id)
{
    if (!m_running || m_running->id != id)
        return false;
    m_running.reset();
    return true;
}

std::optional<RunningCommand> ExtensionHostRegistry::upkeep(HostClock::time_point now)
{
    if (!m_running)
        return std::nullopt;
    auto waits_for = [&](const HostWait& wait) { return wait.command == m_running->id; };
    for (auto& [id, host] : m_hosts) {
        bool waiting = (host.sink && host.sink->deferred_answers.load() != 0)
            || (host.quick_input && waits_for(*host.quick_input))
            || std::any_of(host.messages.begin(), host.messages.end(), [&](const auto& m) { return waits_for(m.second); })
            || std::any_of(host.progress.begin(), host.progress.end(), [&](const auto& p) { return waits_for(p.second); });
        if (waiting) {
            m_running->deadline = now + command_deadline;
            return std::nullopt;
        }
    }
    if (now < m_running->deadline)
        return std::nullopt;
    RunningCommand expired = *m_running;
    auto assigned = m_assignments.find(expired.extension);
    if (assigned != m_assignments.end() && remove_host(assigned->second))
        return expired;
    // The command's host is gone already: the command cannot finish any more either.
    m_running.reset();
    return expired;
}

std::optional<HostClock::time_point> ExtensionHostRegistry::next_deadline() const
{
    if (!m_running)
        return std::nullopt;
    return m_running->deadline;
}

CommandHost* ExtensionHostRegistry::accept(const HostItem& item)
{
    auto found = m_hosts.find(item.host);
    if (found == m_hosts.end())
        return nullptr;
    m_current = item.host;
    return &found->second;
}

std::optional<RunningCommand> ExtensionHostRegistry::host_failed(std::uint64_t id)
{
    std::optional<RunningCommand> running = m_running;
    bool took = remove_host(id);
    if (!m_restarted)
        m_restart_pending = true;
    if (took)
        return running;
    return std::nullopt;
}

CommandHost* ExtensionHostRegistry::host(std::uint64_t id)
{
    auto found = m_hosts.find(id);
    return found == m_hosts.end() ? nullptr : &found->second;
}

} // namespace app::hosts
