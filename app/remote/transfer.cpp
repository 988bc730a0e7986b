#include "app/remote/transfer.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "base/random.hpp"
#include "base/utf8.hpp"
#include "remote/api/paths.hpp"

namespace app::remote {

namespace fs = std::filesystem;
using remote_api::RemoteVersion;

namespace {

constexpr std::size_t max_depth = 256;
constexpr std::size_t buffer_size = 262'144;
constexpr auto report_every = std::chrono::milliseconds(50);
// Small files go up or come down a few at a time (as many as the remote side's backend takes
// side by side), since their round trips and not their bytes take the time (each connection of
// a pool thread stays open between files); a larger one goes alone, with its progress. A run of such files is
// looked up at once, then sent; every run ends with all its uploads, so a run that went through
// without a file to decide alone lets the next one be twice as long (up to
// `side_by_side_run_most`), and one that ended early starts again from `side_by_side_run`: few
// waits between runs where nothing is in the way, few lookups to repeat where many destinations
// are there already.
constexpr std::uint64_t side_by_side_limit = 4u << 20;
constexpr std::size_t side_by_side_run = 32;
constexpr std::size_t side_by_side_run_most = 1024;

std::string join(const std::string& parent, const std::string& name) { return parent.empty() ? name : parent + "/" + name; }

base::Error errno_error(const std::string& what)
{
    return base::Error(what + ": " + std::strerror(errno));
}

std::optional<core::FileState> local_state(const fs::path& path)
{
    auto state = core::snapshot(path, core::FollowLinks::No);
    return state ? *state : std::nullopt;
}

// A few threads that run posted work in turn, kept for one transfer so that a backend's
// connections of each thread are used again.
class WorkerThreads {
public:
    explicit WorkerThreads(std::size_t count)
        : m_count(count)
    {
    }
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    ~WorkerThreads()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (auto& thread : m_threads)
            thread.join();
    }

    template <typename Work>
    std::future<std::invoke_result_t<Work>> post(Work work)
    {
        using Result = std::invoke_result_t<Work>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
        auto future = task->get_future();
        {
            std::lock_guard lock(m_mutex);
            m_jobs.emplace_back([task] { (*task)(); });
            if (m_threads.size() < m_count)
                m_threads.emplace_back([this] { serve(); });
        }
        m_wake.notify_one();
        return future;
    }

private:
    void serve()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty())
                    return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::size_t m_count;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping { false };
    std::vector<std::thread> m_threads;
};

base::Result<void> plan_local(const fs::path& path, std::vector<std::string> components, std::size_t depth,
                              std::vector<PlannedTransferEntry>& out, const core::CancelFlag& cancel)
{
    if (cancel.is_set())
        return base::fail("Remote operation cancelled");
    if (depth > max_depth)
        return base::fail("Remote folder nesting exceeds the transfer limit");
    if (!base::utf8::is_valid(components.back()))
        return base::fail("Remote transfers require UTF-8 filenames");
    auto state = core::file_state(path, core::FollowLinks::No);
    if (!state)
        return base::fail(state.error().text());
    if (!state->is_dir() && !state->is_regular())
        return base::fail("Remote transfers require regular files: " + path.string());
    PlannedTransferEntry entry;
    entry.components = components;
    entry.source = path;
    entry.size = state->is_dir() ? 0 : state->size;
    entry.modified = state->mtime_ms();
    entry.is_dir = state->is_dir();
    if (!entry.is_dir)
        entry.fingerprint = core::FileFingerprint::of(*state);
    out.push_back(std::move(entry));
    if (!state->is_dir())
        return {};
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& child : fs::directory_iterator(path, ec))
        names.push_back(child.path().filename().string());
    if (ec)
        return base::fail("Reading " + path.string() + ": " + ec.message());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        auto below = components;
        below.push_back(name);
        if (auto planned = plan_local(path / name, std::move(below), depth + 1, out, cancel); !planned)
            return planned;
    }
    return {};
}

// The pool a backend's lookups and small files go side by side on; none: one after another.
using PoolFor = std::function<WorkerThreads*(const remote_api::RemoteBackend&)>;

base::Result<void> plan_remote(const RemotePlace& place, const RemoteVersion& version, std::vector<std::string> components,
                               std::size_t depth, std::vector<PlannedTransferEntry>& out, const core::CancelFlag& cancel,
                               const PoolFor& pool_for)
{
    if (depth > max_depth)
        return base::fail("Remote folder nesting exceeds the transfer limit");
    PlannedTransferEntry entry;
    entry.components = components;
    entry.source = place;
    entry.version = version;
    entry.size = version.is_dir ? 0 : version.size;
    entry.modified = version.modified;
    entry.is_dir = version.is_dir;
    out.push_back(std::move(entry));
    if (!version.is_dir)
        return {};
    // The version a later change check compares with is the one a lookup answers, which some
    // servers tell more exactly than their listings: where the listing tells it as exactly,
    // it comes from there; else each entry is looked up, side by side where a pool is given.
    std::vector<std::pair<std::string, std::future<base::Result<std::optional<RemoteVersion>>>>> children;
    auto versioned = place.backend->list_versions(place.path, cancel);
    if (!versioned)
        return tl::unexpected(versioned.error());
    if (*versioned) {
        for (auto& child : **versioned) {
            std::promise<base::Result<std::optional<RemoteVersion>>> known;
            known.set_value(std::optional<RemoteVersion>(std::move(child.version)));
            children.emplace_back(std::move(child.name), known.get_future());
        }
    } else {
        auto listed = place.backend->list(place.path, cancel);
        if (!listed)
            return tl::unexpected(listed.error());
        WorkerThreads* pool = listed->size() > 1 && pool_for ? pool_for(*place.backend) : nullptr;
        for (const auto& child : *listed) {
            auto look = [backend = place.backend, path = join(place.path, child.name), &cancel] { return backend->stat(path, cancel); };
            if (pool) {
                children.emplace_back(child.name, pool->post(std::move(look)));
            } else {
                std::promise<base::Result<std::optional<RemoteVersion>>> known;
                known.set_value(look());
                children.emplace_back(child.name, known.get_future());
            }
        }
    }
    // Every lookup handed out ends before this returns, the first error first.
    for (auto& child : children)
        child.second.wait();
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [name, looked] : children) {
        auto child_version = looked.get();
        if (!child_version)
            return tl::unexpected(child_version.error());
        if (!*child_version)
            continue;
        auto below = components;
        below.push_back(name);
        RemotePlace below_place { place.backend, join(place.path, name), place.label, place.folds_case };
        if (auto planned = plan_remote(below_place, **child_version, std::move(below), depth + 1, out, cancel, pool_for); !planned)
            return planned;
    }
    return {};
}

base::Result<std::vector<PlannedTransferEntry>> plan_sources(const std::vector<TreePlace>& sources,
                                                             const core::CancelFlag& cancel, const PoolFor& pool_for)
{
    std::vector<PlannedTransferEntry> planned;
    for (const auto& source : sources) {
        if (auto* local = std::get_if<fs::path>(&source)) {
            if (local->filename().empty() || !base::utf8::is_valid(local->filename().string()))
                return base::fail("Remote operations require a named entry with a UTF-8 filename");
            if (auto done = plan_local(*local, { local->filename().string() }, 0, planned, cancel); !done)
                return tl::unexpected(done.error());
            continue;
        }
        const auto& remote = std::get<RemotePlace>(source);
        auto parent = remote_api::split_parent(remote.path);
        std::string name = parent ? parent->second : remote.path;
        if (name.empty() || !base::utf8::is_valid(name))
            return base::fail("Remote operations require a named entry with a UTF-8 filename");
        auto version = remote.backend->stat(remote.path, cancel);
        if (!version)
            return tl::unexpected(version.error());
        if (!*version)
            return base::fail("The selected remote entry is no longer available");
        if (auto done = plan_remote(remote, **version, { name }, 0, planned, cancel, pool_for); !done)
            return tl::unexpected(done.error());
    }
    return planned;
}

// "name (n).ext" for the n-th free name beside a taken one.
std::string numbered_name(const std::string& name, unsigned n)
{
    std::size_t dot = name.rfind('.');
    bool has_extension = dot != std::string::npos && dot > 0;
    std::string stem = has_extension ? name.substr(0, dot) : name;
    std::string extension = has_extension ? name.substr(dot) : "";
    return stem + " (" + std::to_string(n) + ")" + extension;
}

class Executor {
public:
    Executor(RemoteTransfer& transfer, const TransferCallbacks& callbacks, const core::CancelFlag& cancel)
        : m_transfer(transfer)
        , m_callbacks(callbacks)
        , m_cancel(cancel)
    {
    }

    base::Result<TransferOutcome> run()
    {
        m_user_destination = m_transfer.destination;
        m_hooks.remember_first_location = [this](const TreePlace& place) {
            if (!m_first)
                m_first = place;
        };
        // Every listing is read again once the operation ends, so a changed source needs no
        // report of its own.
        if (auto done = run_entries(); !done)
            return tl::unexpected(done.error());
        return TransferOutcome { m_first };
    }

private:
    base::Result<void> run_entries()
    {
        if (auto* local = std::get_if<fs::path>(&m_transfer.destination)) {
            std::error_code ec;
            if (fs::exists(*local, ec) && !fs::is_directory(*local, ec))
                return base::fail("Choose a destination folder");
            if (fs::create_directories(*local, ec); ec)
                return base::fail(base::Error(ec.message()).context("Creating " + local->string()));
        }
        if (m_transfer.policy == ConflictPolicy::Append || m_transfer.policy == ConflictPolicy::Resume)
            return base::fail("Append and Resume are unavailable for remote transfers");
        // The entries are mapped below the folder itself, links resolved, so that every check
        // of a path below it compares like with like; what was made is told under the name the
        // user gave.
        if (auto* local = std::get_if<fs::path>(&m_transfer.destination)) {
            std::error_code ec;
            fs::path canonical = fs::canonical(*local, ec);
            if (ec)
                return base::fail(base::Error(ec.message()).context("Reading " + local->string()));
            if (!fs::is_directory(canonical, ec))
                return base::fail("Choose a destination folder");
            *local = std::move(canonical);
        }
        auto planned = plan_sources(m_transfer.sources, m_cancel,
                                    [this](const remote_api::RemoteBackend& backend) { return &pool_for(backend); });
        if (!planned) {
            if (m_cancel.is_set())
                return {};
            return tl::unexpected(planned.error());
        }
        if (m_transfer.new_name) {
            if (m_transfer.sources.size() != 1)
                return base::fail("Choose one entry for a named destination");
            for (auto& entry : *planned)
                entry.components.front() = *m_transfer.new_name;
        }
        for (const auto& entry : *planned) {
            if (!entry.is_dir)
                m_progress.bytes_total += entry.size;
            for (const auto& component : entry.components)
                if (!remote_api::is_valid_remote_name(component))
                    return base::fail("Invalid local filename: " + component);
            if (overlaps(entry))
                return base::fail("Source and destination overlap: " + display_text(entry.source));
        }
        m_progress.entries_total = std::uint32_t(planned->size());
        if (auto* remote = std::get_if<RemotePlace>(&m_transfer.destination))
            if (auto made = ensure_remote_folder(*remote); !made)
                return made;

        std::vector<const PlannedTransferEntry*> folders;
        for (std::size_t at = 0; at < planned->size(); ++at) {
            const auto& entry = (*planned)[at];
            if (m_cancel.is_set())
                return {};
            TreePlace target = destination_of(entry);
            if (goes_side_by_side(entry, target)) {
                std::size_t end = at + 1;
                const auto* server = &side_by_side_server(entry, target);
                while (end < planned->size() && end - at < m_run_length) {
                    const auto& next = (*planned)[end];
                    TreePlace next_target = destination_of(next);
                    if (!goes_side_by_side(next, next_target) || &side_by_side_server(next, next_target) != server)
                        break;
                    ++end;
                }
                auto done = side_by_side(std::span(planned->data() + at, end - at), *server);
                if (!done)
                    return m_cancel.is_set() ? base::Result<void> {} : tl::unexpected(done.error());
                if (m_cancel.is_set())
                    return {};
                m_run_length = *done == end - at && end - at == m_run_length
                    ? std::min(m_run_length * 2, side_by_side_run_most)
                    : (*done == end - at ? m_run_length : side_by_side_run);
                at += *done - 1;
                continue;
            }
            m_progress.current = display_text(target);
            if (entry.is_dir) {
                if (auto made = make_folder(target); !made)
                    return made;
                if (m_transfer.is_move)
                    folders.push_back(&entry);
            } else {
                auto done = transfer_file(entry, target);
                if (!done) {
                    if (m_cancel.is_set())
                        return {};
                    return base::fail(done.error().context("Transferring " + display_text(entry.source)));
                }
            }
            ++m_progress.entries_done;
            report(true);
        }
        // Moved folders go once empty, deepest first; one still holding a skipped entry stays.
        for (auto it = folders.rbegin(); it != folders.rend() && !m_cancel.is_set(); ++it) {
            auto removed = remove_empty_folder(**it);
            if (!removed)
                return tl::unexpected(removed.error());
            if (*removed)
                report_moved(**it, destination_of(**it));
        }
        return {};
    }

    // A top-level entry a move completed.
    void report_moved(const PlannedTransferEntry& entry, const TreePlace& created)
    {
        if (entry.components.size() == 1)
            report_created_entry(m_hooks, entry.source, created, m_user_destination, m_transfer.destination);
    }

private:
    // Small files that go up from local files or from another server, or come down into local
    // files; a copy within one server is the server's.
    bool goes_side_by_side(const PlannedTransferEntry& entry, const TreePlace& target) const
    {
        if (entry.is_dir || entry.size > side_by_side_limit)
            return false;
        auto* from = std::get_if<RemotePlace>(&entry.source);
        auto* to = std::get_if<RemotePlace>(&target);
        return from ? (!to || to->backend != from->backend) : to != nullptr;
    }

    // The server whose connections a side-by-side file takes: its destination's, or its
    // source's when it comes down.
    static const remote_api::RemoteBackend& side_by_side_server(const PlannedTransferEntry& entry, const TreePlace& target)
    {
        if (auto* to = std::get_if<RemotePlace>(&target))
            return *to->backend;
        return *std::get<RemotePlace>(entry.source).backend;
    }

    WorkerThreads& pool_for(const remote_api::RemoteBackend& backend)
    {
        auto& pool = m_pools[&backend];
        if (!pool)
            pool = std::make_unique<WorkerThreads>(std::max<std::size_t>(1, backend.side_by_side_uploads()));
        return *pool;
    }

    // One file of a run of small files.
    struct SideBySide {
        const PlannedTransferEntry* entry { nullptr };
        TreePlace target;
        base::Result<std::optional<RemoteVersion>> found { std::nullopt };
        // Whether the source was found unchanged already, by its folder's listing, or changed
        // (kept apart from `found`, which a lookup on a pool thread may be writing meanwhile).
        bool source_checked { false };
        std::optional<base::Error> source_changed;
        std::optional<std::future<base::Result<void>>> sent;
    };

    // The files' destinations are looked up side by side, then each file, in order, goes up or
    // comes down on a pool thread while the next are handed out. What the user sees stays in
    // order: an existing destination first waits for every earlier file and is then decided
    // (and asked about) as one file alone, so a prompt comes only once all before it are done
    // and none after it has started; the run ends there, so that the files after it are looked
    // up again (the answer may have taken one of their names). Results are taken in order, the
    // first error ending the transfer. Answers how many entries were done.
    base::Result<std::size_t> side_by_side(std::span<const PlannedTransferEntry> entries, const remote_api::RemoteBackend& server)
    {
        WorkerThreads& pool = pool_for(server);
        std::size_t at_once = std::max<std::size_t>(1, server.side_by_side_uploads());
        std::vector<SideBySide> run(entries.size());
        std::vector<std::future<void>> looked;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            run[i].entry = &entries[i];
            run[i].target = destination_of(entries[i]);
            if (auto* local = std::get_if<fs::path>(&run[i].target)) {
                // A local destination there already is decided alone, as a download's is.
                if (auto state = local_state(*local))
                    run[i].found = std::optional<RemoteVersion>(RemoteVersion { "", state->mtime_ms(), state->size, state->is_dir() });
                continue;
            }
            // A folder this transfer made held nothing: its files go up as new ones without a
            // look, and one another client put there meanwhile makes the upload fail, not replace.
            const auto& target = std::get<RemotePlace>(run[i].target);
            auto parent = remote_api::split_parent(target.path);
            if (m_made_folders.contains(parent ? parent->first : std::string()))
                continue;
            looked.push_back(pool.post([this, slot = &run[i]] {
                const auto& place = std::get<RemotePlace>(slot->target);
                slot->found = place.backend->stat(place.path, m_cancel);
            }));
        }
        check_sources_by_listing(run);
        for (auto& one : looked)
            one.wait();
        for (auto& slot : run)
            if (slot.source_changed)
                slot.found = tl::unexpected(std::move(*slot.source_changed));
        std::size_t taken = 0;
        // Every file handed out so far ends before its result is taken, the first error first.
        auto take_results = [&](std::size_t until) -> base::Result<void> {
            for (std::size_t i = taken; i < until; ++i)
                if (run[i].sent)
                    run[i].sent->wait();
            for (; taken < until; ++taken) {
                auto& slot = run[taken];
                if (!slot.sent)
                    continue;
                auto sent = slot.sent->get();
                slot.sent.reset();
                if (!sent)
                    return base::fail(sent.error().context("Transferring " + display_text(slot.entry->source)));
                if (auto done = finish_side_by_side(*slot.entry, slot.target); !done)
                    return done;
            }
            return {};
        };
        // Nothing handed out outlives the run; what went through after an error stays as it is.
        auto fail = [&](base::Error error) -> base::Result<std::size_t> {
            for (auto& slot : run)
                if (slot.sent)
                    slot.sent->wait();
            return tl::unexpected(std::move(error));
        };
        // The files at the front that have ended, taken while the later ones go on, so that
        // the progress moves within a long run.
        auto take_ended = [&](std::size_t until) -> base::Result<void> {
            while (taken < until) {
                auto& slot = run[taken];
                if (slot.sent && slot.sent->wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                    break;
                if (auto done = take_results(taken + 1); !done)
                    return done;
            }
            return {};
        };
        auto all_taken = [&](std::size_t done) -> base::Result<std::size_t> {
            if (auto taken_all = take_results(run.size()); !taken_all)
                return tl::unexpected(taken_all.error());
            return done;
        };
        for (std::size_t i = 0; i < run.size(); ++i) {
            auto& slot = run[i];
            if (m_cancel.is_set())
                return all_taken(i);
            if (!slot.found)
                return fail(slot.found.error().context("Transferring " + display_text(slot.entry->source)));
            const auto& found = *slot.found;
            bool fresh = !found;
            bool replace = found && !found->is_dir && m_transfer.policy == ConflictPolicy::Overwrite &&
                std::holds_alternative<RemotePlace>(slot.target);
            if (fresh || replace) {
                // A few wait their turn behind the threads, no more: the rest wait here, so the
                // progress follows the files.
                while (i - taken >= 2 * at_once)
                    if (auto done = take_results(taken + 1); !done)
                        return fail(done.error());
                slot.sent = pool.post([this, &slot, expected = found] { return send_small(slot, expected); });
                if (auto done = take_ended(i); !done)
                    return fail(done.error());
                continue;
            }
            // Decided as a file alone, once everything before it is there.
            if (auto done = take_results(i); !done)
                return fail(done.error());
            m_progress.current = display_text(slot.target);
            auto done = transfer_file(*slot.entry, slot.target);
            if (!done) {
                if (m_cancel.is_set())
                    return i + 1;
                return base::fail(done.error().context("Transferring " + display_text(slot.entry->source)));
            }
            ++m_progress.entries_done;
            report(true);
            return i + 1;
        }
        return all_taken(run.size());
    }

    // Sources on a server whose reads do not check versions are checked by one listing of each
    // folder they lie in, where the server lists versions, instead of a lookup each.
    void check_sources_by_listing(std::vector<SideBySide>& run)
    {
        std::map<std::string, std::optional<std::map<std::string, RemoteVersion>>> folders;
        for (auto& slot : run) {
            auto* source = std::get_if<RemotePlace>(&slot.entry->source);
            if (!source || source->backend->transfer_reads_check_version())
                continue;
            auto parent = remote_api::split_parent(source->path);
            std::string folder = parent ? parent->first : std::string();
            auto [it, fresh] = folders.try_emplace(folder);
            if (fresh) {
                auto listed = source->backend->list_versions(folder, m_cancel);
                // A listing that failed leaves each file to its own lookup.
                if (listed && *listed) {
                    it->second.emplace();
                    for (auto& entry : **listed)
                        it->second->emplace(std::move(entry.name), std::move(entry.version));
                }
            }
            if (!it->second)
                continue;
            auto found = it->second->find(parent ? parent->second : source->path);
            if (found == it->second->end() || found->second != *slot.entry->version)
                slot.source_changed = base::Error("Remote source changed: " + display_text(slot.entry->source));
            else
                slot.source_checked = true;
        }
    }

    // On a pool thread: one small file onto a remote `target`, which must still be `expected`,
    // or into a local one that nothing holds.
    base::Result<void> send_small(const SideBySide& slot, std::optional<RemoteVersion> expected) const
    {
        if (m_cancel.is_set())
            return base::fail("Remote operation cancelled");
        const auto& entry = *slot.entry;
        std::FILE* local = nullptr;
        auto source = open_source(entry, local, slot.source_checked);
        if (!source)
            return tl::unexpected(source.error());
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> local_owner(local, local ? std::fclose : [](std::FILE*) { return 0; });
        if (auto* path = std::get_if<fs::path>(&slot.target)) {
            auto written = write_local(entry, *source, local, path->parent_path(), *path, std::nullopt, {});
            if (!written)
                return tl::unexpected(written.error());
            return {};
        }
        const auto& target = std::get<RemotePlace>(slot.target);
        StreamSource stream(local, source->reader.get());
        remote_api::UploadRequest request;
        request.reader = &stream;
        request.size = entry.size;
        request.expected = std::move(expected);
        return target.backend->upload(target.path, std::move(request), m_cancel);
    }

    // What follows a side-by-side file that went well, on the transfer's own thread.
    base::Result<void> finish_side_by_side(const PlannedTransferEntry& entry, const TreePlace& target)
    {
        m_progress.current = display_text(target);
        m_progress.bytes_done = transfer_bytes_done(m_progress.bytes_done, entry.size);
        if (m_transfer.is_move) {
            if (auto removed = remove_source(entry); !removed)
                return base::fail(removed.error().context("Copied " + display_text(entry.source) +
                                                          ", but the original could not be removed"));
            report_moved(entry, target);
        }
        ++m_progress.entries_done;
        report(true);
        return {};
    }

    bool overlaps(const PlannedTransferEntry& entry) const
    {
        auto* source = std::get_if<RemotePlace>(&entry.source);
        auto* destination = std::get_if<RemotePlace>(&m_transfer.destination);
        if (!source || !destination || source->backend != destination->backend || !entry.is_dir ||
            entry.components.size() != 1)
            return false;
        std::string from = source->path;
        std::string into = destination->path;
        if (source->folds_case) {
            auto lower = [](std::string& text) {
                for (char& c : text)
                    if (c >= 'A' && c <= 'Z')
                        c = char(c - 'A' + 'a');
            };
            lower(from);
            lower(into);
        }
        return from.empty() || into == from || into.starts_with(from + "/");
    }

    TreePlace destination_of(const PlannedTransferEntry& entry) const
    {
        if (auto* local = std::get_if<fs::path>(&m_transfer.destination)) {
            fs::path path = *local;
            for (const auto& component : entry.components)
                path /= component;
            return path;
        }
        RemotePlace place = std::get<RemotePlace>(m_transfer.destination);
        for (const auto& component : entry.components)
            place.path = join(place.path, component);
        return place;
    }

    void report(bool always)
    {
        auto now = std::chrono::steady_clock::now();
        if (!m_callbacks.progress || (!always && now - m_last_report < report_every))
            return;
        m_last_report = now;
        m_callbacks.progress(m_progress);
    }

    base::Result<void> ensure_remote_folder(const RemotePlace& place)
    {
        if (place.path.empty())
            return {};
        std::string path;
        for (std::string_view rest = place.path; !rest.empty();) {
            std::size_t slash = rest.find('/');
            path = join(path, std::string(rest.substr(0, slash)));
            rest = slash == std::string_view::npos ? std::string_view {} : rest.substr(slash + 1);
            auto version = place.backend->stat(path, m_cancel);
            if (!version)
                return tl::unexpected(version.error());
            if (*version && (*version)->is_dir)
                continue;
            if (*version)
                return base::fail("Destination is a file: " + path);
            if (auto made = place.backend->create_folder(path, m_cancel); !made)
                return made;
            m_made_folders.insert(path);
        }
        return {};
    }

    base::Result<void> make_folder(const TreePlace& target)
    {
        if (auto* local = std::get_if<fs::path>(&target)) {
            std::error_code ec;
            fs::create_directories(*local, ec);
            if (ec)
                return base::fail("Creating " + local->string() + ": " + ec.message());
            return {};
        }
        return ensure_remote_folder(std::get<RemotePlace>(target));
    }

    // What to do at an existing destination: none to skip, else the name to write (the
    // destination's own to overwrite, a free one to rename).
    struct Decision {
        bool skip { false };
        bool overwrite { false };
        std::string name;
    };

    base::Result<Decision> decide(const PlannedTransferEntry& entry, const std::string& target_text, const std::string& name,
                                  std::int64_t target_modified, const std::function<base::Result<bool>(const std::string&)>& exists)
    {
        ConflictPolicy policy = m_transfer.policy;
        if (policy == ConflictPolicy::OnlyNewer)
            return Decision { entry.modified <= target_modified, entry.modified > target_modified, name };
        if (policy == ConflictPolicy::Ask) {
            ConflictAnswer answer = m_callbacks.ask_conflict
                                        ? m_callbacks.ask_conflict(display_text(entry.source), target_text)
                                        : ConflictAnswer {};
            switch (answer.choice) {
            case ConflictAnswer::Choice::Overwrite:
                return Decision { false, true, name };
            case ConflictAnswer::Choice::Skip:
                return Decision { true, false, name };
            case ConflictAnswer::Choice::Rename:
                if (!remote_api::is_valid_remote_name(answer.new_name))
                    return base::fail("Enter a valid filename");
                return Decision { false, false, answer.new_name };
            case ConflictAnswer::Choice::OverwriteAll:
                m_transfer.policy = ConflictPolicy::Overwrite;
                return Decision { false, true, name };
            case ConflictAnswer::Choice::SkipAll:
                m_transfer.policy = ConflictPolicy::Skip;
                return Decision { true, false, name };
            case ConflictAnswer::Choice::Cancel:
                m_cancel.set();
                return Decision { true, false, name };
            }
        }
        if (policy == ConflictPolicy::Overwrite)
            return Decision { false, true, name };
        if (policy == ConflictPolicy::Skip)
            return Decision { true, false, name };
        for (unsigned n = 1;; ++n) {
            std::string candidate = numbered_name(name, n);
            auto taken = exists(candidate);
            if (!taken)
                return tl::unexpected(taken.error());
            if (!*taken)
                return Decision { false, false, candidate };
        }
    }

    // `checked`: a remote source was found as planned just now.
    base::Result<remote_api::RemoteRead> open_source(const PlannedTransferEntry& entry, std::FILE*& local,
                                                     bool checked = false) const
    {
        if (auto* remote = std::get_if<RemotePlace>(&entry.source)) {
            // The copy loop reads exactly the planned size: a file that changed since must stop
            // here, or a short copy would be published as a success. Where the backend's reader
            // does not check the planned version itself, it is looked up first.
            std::string location = display_text(entry.source);
            const auto& backend = *remote->backend;
            if (!checked && !backend.transfer_reads_check_version()) {
                auto now = backend.stat(remote->path, m_cancel);
                if (!now)
                    return tl::unexpected(now.error());
                if (!*now || **now != *entry.version)
                    return base::fail("Remote source changed: " + location);
            }
            auto opened = backend.read_for_transfer(remote->path, *entry.version, m_cancel);
            if (!opened && opened.error().message() == "Remote source changed: " + remote->path)
                return base::fail("Remote source changed: " + location);
            if (opened && opened->size != entry.size)
                return base::fail("Remote source size changed: " + location);
            return opened;
        }
        const auto& path = std::get<fs::path>(entry.source);
        if (auto same = core::ensure_source_unchanged(*entry.fingerprint, path); !same)
            return tl::unexpected(same.error());
        local = std::fopen(path.c_str(), "rb");
        if (!local)
            return base::fail(errno_error("Opening " + path.string()));
        return remote_api::RemoteRead { nullptr, entry.size };
    }

    base::Result<void> transfer_file(const PlannedTransferEntry& entry, const TreePlace& target)
    {
        std::uint64_t before = m_progress.bytes_done;
        base::Result<bool> copied = std::holds_alternative<fs::path>(target)
                                        ? download(entry, std::get<fs::path>(target))
                                        : upload(entry, std::get<RemotePlace>(target));
        if (!copied)
            return tl::unexpected(copied.error());
        if (!*copied) {
            m_progress.bytes_total -= std::min(m_progress.bytes_total, entry.size);
            m_progress.bytes_done = before;
            return {};
        }
        m_progress.bytes_done = transfer_bytes_done(before, entry.size);
        if (m_transfer.is_move && !m_moved_on_server)
            if (auto removed = remove_source(entry); !removed)
                return base::fail(removed.error().context("Copied " + display_text(entry.source) +
                                                          ", but the original could not be removed"));
        if (m_transfer.is_move)
            report_moved(entry, m_written);
        return {};
    }

    // Streams the source into a hidden file beside the target and renames it into place
    // once complete and once the target is still what was decided on.
    base::Result<bool> download(const PlannedTransferEntry& entry, const fs::path& target)
    {
        m_moved_on_server = false;
        fs::path folder = target.parent_path();
        std::error_code ec;
        fs::create_directories(folder, ec);
        fs::path destination = target;
        std::optional<core::FileState> existing = local_state(target);
        bool overwrite = false;
        if (existing) {
            auto decision = decide(entry, target.string(), target.filename().string(), existing->mtime_ms(),
                                   [&](const std::string& name) -> base::Result<bool> {
                                       return local_state(folder / name).has_value();
                                   });
            if (!decision)
                return tl::unexpected(decision.error());
            if (decision->skip)
                return false;
            overwrite = decision->overwrite;
            destination = folder / decision->name;
            if (overwrite && !existing->is_regular())
                return base::fail("Destination changed");
        }
        std::FILE* local = nullptr;
        auto source = open_source(entry, local);
        if (!source)
            return tl::unexpected(source.error());
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> local_owner(local, local ? std::fclose : [](std::FILE*) { return 0; });
        std::uint64_t before = m_progress.bytes_done;
        auto written = write_local(entry, *source, local, folder, destination, overwrite ? existing : std::nullopt,
                                   [&](std::uint64_t copied) {
                                       m_progress.bytes_done = transfer_bytes_done(before, copied);
                                       report(false);
                                   });
        if (!written)
            return tl::unexpected(written.error());
        m_written = destination;
        return true;
    }

    // Streams `source` (or the local file `local`) into a hidden file in `folder`, renamed onto
    // `destination` once complete: over `replaced` when it is still that, else only where
    // nothing is. A move's copy reaches the disk before its original goes; a copy leaves that
    // to the system, as local copies do.
    base::Result<void> write_local(const PlannedTransferEntry& entry, const remote_api::RemoteRead& source, std::FILE* local,
                                   const fs::path& folder, const fs::path& destination,
                                   const std::optional<core::FileState>& replaced,
                                   const std::function<void(std::uint64_t)>& progress) const
    {
        fs::path temporary = folder / (".tmp" + base::random_alnum(12));
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
            return base::fail(errno_error("Creating " + temporary.string()));
        auto discard = [&](base::Error error) -> base::Result<void> {
            ::close(fd);
            ::unlink(temporary.c_str());
            return tl::unexpected(std::move(error));
        };
        // Made at the first read a reader could not lend the bytes for.
        std::vector<unsigned char> buffer;
        std::uint64_t copied = 0;
        while (copied < entry.size) {
            if (m_cancel.is_set())
                return discard(base::Error("Remote operation cancelled"));
            std::size_t want = std::size_t(std::min<std::uint64_t>(buffer_size, entry.size - copied));
            const unsigned char* bytes = nullptr;
            std::size_t got = 0;
            auto lent = local ? std::nullopt : source.reader->lend(want);
            if (lent) {
                if (!*lent)
                    return discard(lent->error());
                bytes = (*lent)->data();
                got = (*lent)->size();
            } else {
                if (buffer.empty())
                    buffer.resize(std::size_t(std::min<std::uint64_t>(buffer_size, std::max<std::uint64_t>(entry.size, 1))));
                want = std::min(want, buffer.size());
                if (local) {
                    got = std::fread(buffer.data(), 1, want, local);
                } else {
                    auto read = source.reader->read(std::span(buffer.data(), want));
                    if (!read)
                        return discard(read.error());
                    got = *read;
                }
                bytes = buffer.data();
            }
            if (got == 0)
                return discard(base::Error("The source ended before its size: " + display_text(entry.source)));
            for (std::size_t written = 0; written < got;) {
                ssize_t n = ::write(fd, bytes + written, got - written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return discard(errno_error("Writing " + destination.string()));
                written += std::size_t(n);
            }
            copied += got;
            if (progress)
                progress(copied);
        }
        if (m_transfer.is_move && ::fsync(fd) != 0)
            return discard(errno_error("Writing " + destination.string()));
        if (::close(fd) != 0) {
            ::unlink(temporary.c_str());
            return base::fail(errno_error("Writing " + destination.string()));
        }
        auto fail_after_close = [&](base::Error error) -> base::Result<void> {
            ::unlink(temporary.c_str());
            return tl::unexpected(std::move(error));
        };
        if (replaced) {
            auto now = local_state(destination);
            if (!now || !core::same_file_state(now, replaced))
                return fail_after_close(base::Error("Destination changed"));
            if (::rename(temporary.c_str(), destination.c_str()) != 0)
                return fail_after_close(errno_error("Replacing " + destination.string()));
        } else if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0) {
            // Someone made the destination meanwhile: theirs stays.
            return fail_after_close(errno_error("Creating " + destination.string()));
        }
        return {};
    }

    base::Result<bool> upload(const PlannedTransferEntry& entry, const RemotePlace& target)
    {
        m_moved_on_server = false;
        auto existing = target.backend->stat(target.path, m_cancel);
        if (!existing)
            return tl::unexpected(existing.error());
        RemotePlace destination = target;
        std::optional<RemoteVersion> expected;
        if (*existing) {
            if ((*existing)->is_dir)
                return base::fail("Destination is a folder: " + display_text(target));
            auto parent = remote_api::split_parent(target.path);
            std::string parent_path = parent ? parent->first : "";
            std::string name = parent ? parent->second : target.path;
            auto decision = decide(entry, display_text(target), name, (*existing)->modified,
                                   [&](const std::string& candidate) -> base::Result<bool> {
                                       auto found = target.backend->stat(join(parent_path, candidate), m_cancel);
                                       if (!found)
                                           return tl::unexpected(found.error());
                                       return found->has_value();
                                   });
            if (!decision)
                return tl::unexpected(decision.error());
            if (decision->skip)
                return false;
            destination.path = join(parent_path, decision->name);
            if (decision->overwrite)
                expected = **existing;
        }
        if (auto* remote = std::get_if<RemotePlace>(&entry.source); remote && remote->backend == destination.backend) {
            remote_api::CopyMoveRequest request;
            request.source = *entry.version;
            request.destination = expected;
            request.move = m_transfer.is_move;
            auto done = destination.backend->copy_or_move(remote->path, destination.path, request, m_cancel);
            if (!done)
                return tl::unexpected(done.error());
            if (*done) {
                m_moved_on_server = m_transfer.is_move;
                m_written = destination;
                return true;
            }
        }
        std::FILE* local = nullptr;
        auto source = open_source(entry, local);
        if (!source)
            return tl::unexpected(source.error());
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> local_owner(local, local ? std::fclose : [](std::FILE*) { return 0; });
        StreamSource stream(local, source->reader.get());
        std::uint64_t before = m_progress.bytes_done;
        remote_api::UploadRequest request;
        request.reader = &stream;
        request.size = entry.size;
        request.expected = expected;
        request.progress = [&](std::uint64_t sent) {
            m_progress.bytes_done = transfer_bytes_done(before, sent);
            report(false);
        };
        auto sent = destination.backend->upload(destination.path, std::move(request), m_cancel);
        if (!sent)
            return tl::unexpected(sent.error());
        m_written = destination;
        return true;
    }

    // A local file or a remote reader as an upload's source.
    class StreamSource final : public remote_api::UploadSource {
    public:
        StreamSource(std::FILE* local, remote_api::RemoteReader* remote)
            : m_local(local)
            , m_remote(remote)
        {
        }
        base::Result<std::size_t> read(std::span<unsigned char> out) override
        {
            if (m_remote)
                return m_remote->read(out);
            std::size_t got = std::fread(out.data(), 1, out.size(), m_local);
            if (got == 0 && std::ferror(m_local))
                return base::fail("Reading the source failed");
            return got;
        }
        base::Result<void> rewind() override
        {
            if (m_remote)
                return m_remote->seek(0);
            std::rewind(m_local);
            return {};
        }

    private:
        std::FILE* m_local;
        remote_api::RemoteReader* m_remote;
    };

    base::Result<void> remove_source(const PlannedTransferEntry& entry)
    {
        if (auto* remote = std::get_if<RemotePlace>(&entry.source))
            return remote->backend->remove(remote->path, *entry.version, m_cancel);
        const auto& path = std::get<fs::path>(entry.source);
        if (auto same = core::ensure_source_unchanged(*entry.fingerprint, path); !same)
            return same;
        if (::unlink(path.c_str()) != 0)
            return base::fail(errno_error("Removing " + path.string()));
        return {};
    }

    // Whether the folder went.
    base::Result<bool> remove_empty_folder(const PlannedTransferEntry& entry)
    {
        if (auto* remote = std::get_if<RemotePlace>(&entry.source)) {
            auto listed = remote->backend->list(remote->path, m_cancel);
            if (!listed)
                return tl::unexpected(listed.error());
            if (!listed->empty())
                return false;
            if (auto removed = remote->backend->remove(remote->path, *entry.version, m_cancel); !removed)
                return tl::unexpected(removed.error());
            return true;
        }
        const auto& path = std::get<fs::path>(entry.source);
        std::error_code ec;
        if (!fs::is_empty(path, ec) || ec)
            return ec ? base::fail("Reading " + path.string() + ": " + ec.message()) : base::Result<bool> { false };
        if (::rmdir(path.c_str()) != 0)
            return base::fail(errno_error("Removing " + path.string()));
        return true;
    }

    RemoteTransfer& m_transfer;
    const TransferCallbacks& m_callbacks;
    const core::CancelFlag& m_cancel;
    // The destination as it was given, before links were resolved.
    TreePlace m_user_destination;
    TransferHooks m_hooks;
    std::optional<TreePlace> m_first;
    // Where the last file that went through `download` or `upload` was written.
    TreePlace m_written;
    TransferProgress m_progress;
    std::chrono::steady_clock::time_point m_last_report {};
    bool m_moved_on_server { false };
    // The destination folders this transfer made, which held nothing when made.
    std::set<std::string> m_made_folders;
    // A pool for each server small files go to or come from, made with its first run; its
    // threads, and the connections each keeps, end with the transfer.
    std::map<const remote_api::RemoteBackend*, std::unique_ptr<WorkerThreads>> m_pools;
    // How many small files the next side-by-side run may hold.
    std::size_t m_run_length { side_by_side_run };
};

} // namespace

std::uint64_t transfer_bytes_done(std::uint64_t before, std::uint64_t item_bytes)
{
    std::uint64_t done = 0;
    return __builtin_add_overflow(before, item_bytes, &done) ? UINT64_MAX : done;
}

std::string display_text(const TreePlace& place)
{
    if (auto* local = std::get_if<fs::path>(&place))
        return local->string();
    const auto& remote = std::get<RemotePlace>(place);
    return remote.label + ":/" + remote.path;
}

base::Result<std::vector<PlannedTransferEntry>> plan_remote_transfer(const std::vector<TreePlace>& sources,
                                                                     const core::CancelFlag& cancel)
{
    return plan_sources(sources, cancel, {});
}

base::Result<void> remove_remote_entries(const std::vector<RemotePlace>& entries, const core::CancelFlag& cancel)
{
    for (const auto& entry : entries) {
        auto planned = plan_remote_transfer({ entry }, cancel);
        if (!planned)
            return tl::unexpected(planned.error());
        for (auto it = planned->rbegin(); it != planned->rend(); ++it) {
            if (cancel.is_set())
                return base::fail("Remote operation cancelled");
            const auto& place = std::get<RemotePlace>(it->source);
            if (auto removed = place.backend->remove(place.path, *it->version, cancel); !removed)
                return base::fail(removed.error().context("Deleting " + display_text(place)));
        }
    }
    return {};
}

namespace {

// The source of an empty file.
class NothingSource final : public remote_api::UploadSource {
public:
    base::Result<std::size_t> read(std::span<unsigned char>) override { return 0; }
    base::Result<void> rewind() override { return {}; }
};

} // namespace

base::Result<void> create_remote_entries(const std::vector<RemotePlace>& entries, bool folders,
                                         const core::CancelFlag& cancel)
{
    for (const auto& entry : entries) {
        auto existing = entry.backend->stat(entry.path, cancel);
        if (!existing)
            return tl::unexpected(existing.error());
        if (*existing)
            return base::fail("An entry with this name already exists: " + display_text(entry));
        if (folders) {
            if (auto made = entry.backend->create_folder(entry.path, cancel); !made)
                return made;
            continue;
        }
        NothingSource nothing;
        remote_api::UploadRequest request;
        request.reader = &nothing;
        if (auto made = entry.backend->upload(entry.path, std::move(request), cancel); !made)
            return made;
    }
    return {};
}

base::Result<void> name_single_copy(RemoteTransfer& transfer, const core::CancelFlag& cancel)
{
    if (transfer.sources.size() != 1 || transfer.new_name)
        return {};
    if (auto* local = std::get_if<std::filesystem::path>(&transfer.destination)) {
        std::error_code ec;
        std::filesystem::path parent = local->parent_path();
        if (std::filesystem::is_directory(*local, ec) || !local->has_filename() || parent.empty())
            return {};
        transfer.new_name = local->filename().string();
        *local = parent;
        return {};
    }
    auto& place = std::get<RemotePlace>(transfer.destination);
    if (place.path.empty())
        return {};
    auto version = place.backend->stat(place.path, cancel);
    if (!version)
        return tl::unexpected(version.error());
    if (*version && (*version)->is_dir)
        return {};
    // A name without a folder lies at the connection's root.
    auto split = remote_api::split_parent(place.path).value_or(std::pair { std::string(), place.path });
    place.path = split.first;
    transfer.new_name = split.second;
    return {};
}

void report_created_entry(const TransferHooks& hooks, const TreePlace& moved_source, const TreePlace& created,
                          const TreePlace& user_destination, const TreePlace& resolved_destination)
{
    if (hooks.notify_location_changed)
        hooks.notify_location_changed(moved_source);
    TreePlace reported = created;
    const auto* made = std::get_if<fs::path>(&created);
    const auto* given = std::get_if<fs::path>(&user_destination);
    const auto* resolved = std::get_if<fs::path>(&resolved_destination);
    if (made && given && resolved) {
        fs::path below = made->lexically_relative(*resolved);
        if (!below.empty() && *below.begin() != ".." && below != ".")
            reported = *given / below;
    }
    if (hooks.remember_first_location)
        hooks.remember_first_location(reported);
}

base::Result<TransferOutcome> run_remote_transfer(RemoteTransfer transfer, const TransferCallbacks& callbacks,
                                                  const core::CancelFlag& cancel)
{
    return Executor(transfer, callbacks, cancel).run();
}

} // namespace app::remote
