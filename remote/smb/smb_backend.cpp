#include "remote/smb/smb_backend.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/spawn.hpp"
#include "base/wipe.hpp"
#include "remote/api/http.hpp"
#include "remote/api/paths.hpp"
#include "remote/api/runtime.hpp"
#include "remote/smb/smb_context.hpp"
#include "remote/smb/smbclient_library.hpp"
#include "remote/smb/worker_frames.hpp"

namespace remote_smb {

using remote_api::RemoteEntry;
using remote_api::RemoteVersion;

namespace {

constexpr std::uint64_t server_copy_limit = 16'777'216;
// A file this large goes up in parts side by side, on this many lanes at most: one lane
// waits on each write's answer, where the server could take several at once.
constexpr std::uint64_t parted_upload_size = 16u << 20;
constexpr std::size_t parted_upload_lanes = 3;
constexpr std::uint16_t attribute_directory = 0x10;
constexpr std::uint16_t attribute_reparse_point = 0x400;

std::string errno_text(int error) { return std::strerror(error); }

// libsmbclient keeps state of its own shared by every context (its talloc stack frames), and
// this build offers no thread support to make that per thread: calls on two contexts that
// overlap corrupt it and abort the program. Every call holds this lock, so connections take
// turns.
std::mutex& library_lock()
{
    static std::mutex lock;
    return lock;
}

// One libsmbclient context and the thread that makes every call on it, in order. The thread
// outlives the session's last holder only long enough to log off.
class SmbSession {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void(SMBCCTX*)>> jobs;
        bool stopping { false };
        SMBCCTX* context { nullptr };
        std::shared_ptr<SmbLogin> credentials { std::make_shared<SmbLogin>() };
        std::chrono::milliseconds stall { remote_api::remote_step_deadline };
    };

    explicit SmbSession(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
        std::thread([state = m_state] {
            while (true) {
                std::function<void(SMBCCTX*)> job;
                {
                    std::unique_lock lock(state->mutex);
                    state->wake.wait(lock, [&] { return state->stopping || !state->jobs.empty(); });
                    if (state->jobs.empty())
                        break;
                    job = std::move(state->jobs.front());
                    state->jobs.pop_front();
                }
                std::lock_guard library(library_lock());
                job(state->context);
            }
            std::lock_guard library(library_lock());
            if (state->context)
                smbclient().smbc_free_context(state->context, 1);
            state->context = nullptr;
        }).detach();
    }
    ~SmbSession()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        m_state->wake.notify_all();
    }
    std::chrono::milliseconds stall() const { return m_state->stall; }
    void post(std::function<void(SMBCCTX*)> job) const
    {
        std::lock_guard lock(m_state->mutex);
        m_state->jobs.push_back(std::move(job));
        m_state->wake.notify_all();
    }

private:
    std::shared_ptr<State> m_state;
};

// Runs `work(context)` on the session's thread as one bounded, cancellable step.
template <typename T, typename Work>
base::Result<T> on_session(const std::shared_ptr<const SmbSession>& session, const core::CancelFlag& cancel, Work work)
{
    return remote_api::run_remote<T>(
        cancel,
        [session, work](remote_api::RemoteLoop&, remote_api::StepCompletion<T> done) mutable {
            session->post([work = std::move(work), done](SMBCCTX* context) mutable {
                if (!done.abandoned())
                    done.complete(work(context));
            });
        },
        session->stall());
}

bool ascii_iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

// One running `ostrel-smb-worker`, logged in to the share: a connection of its own in a
// process of its own, so that uploads on several lanes go on side by side. Requests may be
// sent before the earlier ones are answered; answers come in order. Waiting for the worker
// is bounded by the stall time and ends early on the cancel flag; a lane that timed out, was
// cancelled while waiting or lost its worker is broken and never used again.
class WorkerLane {
public:
    WorkerLane(base::Child child, std::chrono::milliseconds stall, std::span<unsigned char> shared)
        : m_child(std::move(child))
        , m_in(m_child.take_stdin())
        , m_out(m_child.take_stdout())
        , m_stall(stall)
        , m_shared(shared)
    {
        ::fcntl(m_in.get(), F_SETFL, ::fcntl(m_in.get(), F_GETFL) | O_NONBLOCK);
        // Room in the pipe for a whole write while the worker is still on the one before.
        for (int size = static_cast<int>(worker_write_size); size >= 65'536; size /= 4)
            if (::fcntl(m_in.get(), F_SETPIPE_SZ, size) >= 0)
                break;
    }

    ~WorkerLane()
    {
        if (!m_shared.empty())
            ::munmap(m_shared.data(), m_shared.size());
    }
    WorkerLane(const WorkerLane&) = delete;
    WorkerLane& operator=(const WorkerLane&) = delete;

    bool broken() const { return m_broken; }
    std::size_t outstanding() const { return m_outstanding; }

    // How many writes may wait for their answers at once.
    std::size_t write_depth() const { return m_shared.empty() ? 2 : worker_shared_slots; }

    // The shared slot the next write's bytes go into, free once fewer than `write_depth()`
    // requests wait (they are answered in order, the slots taken in turn); none without a
    // shared buffer.
    std::span<unsigned char> next_slot()
    {
        if (m_shared.empty())
            return {};
        std::size_t slot = m_next_slot++ % worker_shared_slots;
        return m_shared.subspan(slot * worker_write_size, worker_write_size);
    }

    // The write of `bytes` at `offset`; `bytes` lie in the slot `next_slot` gave, or anywhere
    // without a shared buffer.
    base::Result<void> send_write(std::uint64_t offset, std::span<const unsigned char> bytes, const core::CancelFlag& cancel)
    {
        if (m_shared.empty()) {
            FrameBuilder write(WorkerRequest::Write);
            write.number(offset);
            return send(write.finish(bytes.size()), bytes, cancel);
        }
        FrameBuilder write(WorkerRequest::WriteShared);
        write.number(offset).number(static_cast<std::uint64_t>(bytes.data() - m_shared.data())).number(bytes.size());
        return send(write.finish(), {}, cancel);
    }

    base::Result<void> send(const std::string& frame, std::span<const unsigned char> trailing, const core::CancelFlag& cancel)
    {
        if (m_broken)
            return base::fail(m_broken_why);
        if (auto sent = write_bounded(frame, cancel); !sent)
            return sent;
        if (auto sent = write_bounded(std::string_view(reinterpret_cast<const char*>(trailing.data()), trailing.size()), cancel); !sent)
            return sent;
        ++m_outstanding;
        return {};
    }

    // The oldest outstanding request's answer: its text in `text` when it went well, its errno
    // in `refused` when the worker refused it.
    base::Result<void> answer(const core::CancelFlag& cancel, std::string* text_out = nullptr, int* refused = nullptr)
    {
        if (m_broken)
            return base::fail(m_broken_why);
        if (auto ready = wait_for(POLLIN, cancel); !ready)
            return ready;
        auto body = receive_frame(m_out.get());
        if (!body)
            return breaks("SMB connection ended unexpectedly");
        --m_outstanding;
        FrameFields fields(*body);
        auto error = fields.number();
        auto text = fields.text();
        if (!error || !text)
            return breaks("SMB connection ended unexpectedly");
        if (*error == 0) {
            if (text_out)
                *text_out = *text;
            return {};
        }
        // The worker's client gave up on a silent server, as the step's own bound would have.
        if (*error == ETIMEDOUT)
            return breaks("Remote server timed out");
        if (refused)
            *refused = static_cast<int>(*error);
        return base::fail(std::string(*text));
    }

    // Every outstanding answer; the first failure among them.
    base::Result<void> drain(const core::CancelFlag& cancel)
    {
        base::Result<void> first;
        while (m_outstanding > 0 && !m_broken) {
            auto got = answer(cancel);
            if (!got && first)
                first = got;
        }
        if (m_broken && first)
            return base::fail(m_broken_why);
        return first;
    }

    // One request and its answer, once every earlier one is answered.
    base::Result<void> call(const std::string& frame, const core::CancelFlag& cancel, std::string* text = nullptr,
                            int* refused = nullptr)
    {
        if (auto earlier = drain(cancel); !earlier)
            return earlier;
        if (auto sent = send(frame, {}, cancel); !sent)
            return sent;
        return answer(cancel, text, refused);
    }

private:
    base::Result<void> breaks(const std::string& why)
    {
        if (!m_broken) {
            m_broken = true;
            m_broken_why = why;
            m_in.reset();
            m_child.kill_and_reap();
        }
        return base::fail(why);
    }

    // Until `events` is ready on our end of the pipe, `m_stall` at most without it.
    base::Result<void> wait_for(short events, const core::CancelFlag& cancel)
    {
        auto deadline = std::chrono::steady_clock::now() + m_stall;
        pollfd watched { events == POLLIN ? m_out.get() : m_in.get(), events, 0 };
        for (;;) {
            if (cancel.is_set())
                return breaks("Remote operation cancelled");
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return breaks("Remote server timed out");
            // A slice at a time, so that the cancel flag is seen.
            int slice = static_cast<int>(std::min<std::int64_t>(left.count(), 100));
            int ready = ::poll(&watched, 1, slice);
            if (ready < 0 && errno != EINTR)
                return breaks("SMB connection ended unexpectedly");
            if (ready > 0)
                return {};
        }
    }

    base::Result<void> write_bounded(std::string_view bytes, const core::CancelFlag& cancel)
    {
        while (!bytes.empty()) {
            ssize_t n = ::write(m_in.get(), bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN)
                return breaks("SMB connection ended unexpectedly");
            if (auto ready = wait_for(POLLOUT, cancel); !ready)
                return ready;
        }
        return {};
    }

    base::Child m_child;
    base::Fd m_in;
    base::Fd m_out;
    std::chrono::milliseconds m_stall;
    std::span<unsigned char> m_shared;
    std::size_t m_next_slot { 0 };
    std::size_t m_outstanding { 0 };
    bool m_broken { false };
    std::string m_broken_why;
};

// The lanes of one connection: an idle one is used again, a new one started when all are
// busy, so there are as many as uploads have gone on at once. They end with the connection.
class WorkerLanes {
public:
    WorkerLanes(std::filesystem::path program, SmbContextSettings settings, std::shared_ptr<const SmbLogin> login,
                std::chrono::milliseconds stall)
        : m_program(std::move(program))
        , m_settings(std::move(settings))
        , m_login(std::move(login))
        , m_stall(stall)
    {
    }

    base::Result<std::unique_ptr<WorkerLane>> take(const core::CancelFlag& cancel)
    {
        auto lanes = take_several(1, cancel);
        if (!lanes)
            return tl::unexpected(lanes.error());
        return std::move(lanes->front());
    }

    // Up to `count` lanes, idle ones first; those that must be started start side by side, so
    // that their logins overlap. Fewer when some could not start; an error when none could.
    base::Result<std::vector<std::unique_ptr<WorkerLane>>> take_several(std::size_t count, const core::CancelFlag& cancel)
    {
        std::vector<std::unique_ptr<WorkerLane>> lanes;
        {
            std::lock_guard lock(m_mutex);
            while (lanes.size() < count && !m_idle.empty()) {
                lanes.push_back(std::move(m_idle.back()));
                m_idle.pop_back();
            }
        }
        std::size_t ready = lanes.size();
        base::Result<void> failure;
        while (lanes.size() < count) {
            auto lane = launch(cancel);
            if (!lane) {
                failure = tl::unexpected(lane.error());
                break;
            }
            lanes.push_back(std::move(*lane));
        }
        std::vector<std::unique_ptr<WorkerLane>> started(std::make_move_iterator(lanes.begin()),
                                                         std::make_move_iterator(lanes.begin() + static_cast<std::ptrdiff_t>(ready)));
        for (std::size_t i = ready; i < lanes.size(); ++i) {
            if (auto logged_in = lanes[i]->answer(cancel); !logged_in) {
                if (failure)
                    failure = logged_in;
                continue;
            }
            started.push_back(std::move(lanes[i]));
        }
        if (started.empty())
            return tl::unexpected(failure ? base::Error("SMB worker did not start") : failure.error());
        return started;
    }

    void give_back(std::unique_ptr<WorkerLane> lane)
    {
        if (!lane || lane->broken() || lane->outstanding() > 0)
            return;
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(lane));
    }

private:
    // A new worker, its login sent.
    base::Result<std::unique_ptr<WorkerLane>> launch(const core::CancelFlag& cancel)
    {
        base::SpawnOptions options;
        options.program = m_program;
        options.err = base::Stdio::null();
        // Without room for a shared buffer the data goes in the frames.
        std::span<unsigned char> shared;
        base::Fd buffer(::memfd_create("ostrel-smb-upload", MFD_CLOEXEC));
        if (buffer && ::ftruncate(buffer.get(), static_cast<off_t>(worker_shared_size)) == 0) {
            void* mapped = ::mmap(nullptr, worker_shared_size, PROT_READ | PROT_WRITE, MAP_SHARED, buffer.get(), 0);
            if (mapped != MAP_FAILED) {
                shared = { static_cast<unsigned char*>(mapped), worker_shared_size };
                options.err = base::Stdio::descriptor(buffer.get());
            }
        }
        auto child = base::spawn(options);
        if (!child) {
            if (!shared.empty())
                ::munmap(shared.data(), shared.size());
            return tl::unexpected(child.error());
        }
        auto lane = std::make_unique<WorkerLane>(std::move(*child), m_stall, shared);
        FrameBuilder start(WorkerRequest::Start);
        start.text(m_settings.configuration)
            .text(m_settings.address)
            .number(static_cast<std::uint64_t>(m_settings.port))
            .number(static_cast<std::uint64_t>(m_settings.timeout.count()))
            .text(m_login->user)
            .text(m_login->domain)
            .text(m_login->password);
        if (auto sent = lane->send(start.finish(), {}, cancel); !sent)
            return tl::unexpected(sent.error());
        return lane;
    }

    std::filesystem::path m_program;
    SmbContextSettings m_settings;
    std::shared_ptr<const SmbLogin> m_login;
    std::chrono::milliseconds m_stall;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<WorkerLane>> m_idle;
};

// The hidden staging folders of uploads going on, one per destination folder. A share that
// ignores case makes the server read a whole folder for every name that is not there yet;
// staged in a folder of their own, the staging files' creates read only that small folder. The
// first upload into a folder makes it, the last one that ends removes it.
class StagingFolders {
public:
    // The staging folder for an upload into `parent`, made by `make` when none is there; none
    // when it could not be made.
    std::optional<std::string> take(const std::string& parent, const std::function<bool(const std::string&)>& make)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            auto found = m_folders.find(parent);
            if (found == m_folders.end())
                break;
            if (found->second.made) {
                ++found->second.users;
                return found->second.path;
            }
            m_changed.wait(lock);
        }
        std::string path = remote_api::upload_staging_path(parent.empty() ? std::string("x") : parent + "/x");
        m_folders[parent] = { path, 0, false };
        lock.unlock();
        bool made = make(path);
        lock.lock();
        if (made)
            m_folders[parent] = { path, 1, true };
        else
            m_folders.erase(parent);
        m_changed.notify_all();
        if (!made)
            return std::nullopt;
        return path;
    }

    // True when the caller was the last upload using `parent`'s folder: it removes it.
    bool give_back(const std::string& parent)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_folders.find(parent);
        if (found == m_folders.end() || --found->second.users > 0)
            return false;
        m_folders.erase(found);
        return true;
    }

private:
    struct Folder {
        std::string path;
        std::size_t users { 0 };
        bool made { false };
    };
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<std::string, Folder> m_folders;
};

class SmbReader;

// A file that came whole.
class BytesReader final : public remote_api::RemoteReader {
public:
    explicit BytesReader(std::string bytes)
        : m_bytes(std::move(bytes))
    {
    }
    base::Result<std::size_t> read(std::span<unsigned char> out) override
    {
        std::size_t n = m_position < m_bytes.size() ? std::min(out.size(), m_bytes.size() - m_position) : 0;
        std::memcpy(out.data(), m_bytes.data() + m_position, n);
        m_position += n;
        return n;
    }
    base::Result<void> seek(std::uint64_t position) override
    {
        m_position = static_cast<std::size_t>(std::min<std::uint64_t>(position, m_bytes.size()));
        return {};
    }

private:
    std::string m_bytes;
    std::size_t m_position { 0 };
};

// The server-side copy asks after each piece whether to go on.
int keep_copying(off_t, void*) { return 1; }

class SmbBackend final : public remote_api::RemoteBackend {
public:
    SmbBackend(std::string address, std::string root, std::shared_ptr<const SmbSession> session,
               std::shared_ptr<WorkerLanes> lanes)
        : m_address(std::move(address))
        , m_root(std::move(root))
        , m_session(std::move(session))
        , m_lanes(std::move(lanes))
    {
    }

    base::Result<std::vector<RemoteEntry>> list(const std::string& path, const core::CancelFlag& cancel) const override
    {
        std::string url = url_of(path);
        return on_session<std::vector<RemoteEntry>>(m_session, cancel, [url](SMBCCTX* context) -> base::Result<std::vector<RemoteEntry>> {
            SMBCFILE* folder = smbclient().smbc_getFunctionOpendir(context)(context, url.c_str());
            if (!folder) {
                if (errno == ENOTDIR)
                    return base::fail("Expected a remote directory");
                return base::fail(errno_text(errno));
            }
            std::vector<RemoteEntry> entries;
            errno = 0;
            while (const libsmb_file_info* info = smbclient().smbc_getFunctionReaddirPlus(context)(context, folder)) {
                std::string name = info->name ? info->name : "";
                if (!remote_api::is_valid_remote_name(name) || (info->attrs & attribute_reparse_point))
                    continue;
                entries.push_back({ name, info->size, smb_millis(info->mtime_ts), (info->attrs & attribute_directory) != 0 });
            }
            smbclient().smbc_getFunctionClosedir(context)(context, folder);
            return entries;
        });
    }

    base::Result<remote_api::RemoteRead> read(const std::string& path, const core::CancelFlag& cancel) const override
    {
        return open_file(path, nullptr, cancel);
    }

    base::Result<remote_api::RemoteRead> read_for_transfer(const std::string& path, const RemoteVersion& expected,
                                                           const core::CancelFlag& cancel) const override
    {
        // A small file comes whole in one request on a worker, so that several come down side
        // by side instead of taking turns on the connection's one context; one that grew past
        // that is opened as any other. Either read checks the size and time the open file has
        // against the planned ones, so no lookup or listing goes before it.
        if (!expected.is_dir && expected.size <= worker_write_size) {
            auto lane = m_lanes->take(cancel);
            if (!lane)
                return tl::unexpected(lane.error());
            FrameBuilder fetch(WorkerRequest::Fetch);
            fetch.text(url_of(path)).number(worker_write_size).number(expected.size).number(
                static_cast<std::uint64_t>(std::max<std::int64_t>(expected.modified, 0)));
            std::string bytes;
            int refused = 0;
            auto fetched = (*lane)->call(fetch.finish(), cancel, &bytes, &refused);
            m_lanes->give_back(std::move(*lane));
            if (fetched) {
                std::uint64_t size = bytes.size();
                return remote_api::RemoteRead { std::make_unique<BytesReader>(std::move(bytes)), size };
            }
            if (refused == EISDIR)
                return base::fail("Expected a remote file");
            if (refused == ESTALE)
                return base::fail("Remote source changed: " + path);
            if (refused != EFBIG)
                return tl::unexpected(fetched.error());
        }
        return open_file(path, &expected, cancel);
    }

    base::Result<remote_api::VersionedRead> read_versioned(const std::string& path,
                                                           const core::CancelFlag& cancel) const override
    {
        auto opened = read(path, cancel);
        if (!opened)
            return tl::unexpected(opened.error());
        return remote_api::VersionedRead { std::move(*opened), nullptr };
    }

    base::Result<std::optional<RemoteVersion>> stat(const std::string& path, const core::CancelFlag& cancel) const override
    {
        if (path.empty())
            return std::optional<RemoteVersion>();
        // An absent name costs one request instead of its parent's listing: what an upload to
        // a new name asks before it publishes.
        std::string url = url_of(path);
        auto split_path = remote_api::split_parent(path);
        std::string parent_url = url_of(split_path ? split_path->first : std::string());
        auto exists = on_session<bool>(m_session, cancel, [url, parent_url](SMBCCTX* context) -> base::Result<bool> {
            struct stat status {};
            if (smbclient().smbc_getFunctionStat(context)(context, url.c_str(), &status) == 0)
                return true;
            if (errno != ENOENT)
                return base::fail(errno_text(errno));
            // A missing folder on the way is the listing's error, not an absent name.
            if (smbclient().smbc_getFunctionStat(context)(context, parent_url.c_str(), &status) != 0)
                return base::fail(errno_text(errno));
            if (!S_ISDIR(status.st_mode))
                return base::fail("Expected a remote directory");
            return false;
        });
        if (!exists)
            return tl::unexpected(exists.error());
        if (!*exists)
            return std::optional<RemoteVersion>();
        auto split = remote_api::split_parent(path);
        std::string parent = split ? split->first : std::string();
        std::string name = split ? split->second : path;
        auto entries = list(parent, cancel);
        if (!entries)
            return tl::unexpected(entries.error());
        for (const auto& entry : *entries)
            if (ascii_iequal(entry.name, name))
                return std::optional<RemoteVersion>(RemoteVersion { "", entry.modified, entry.size, entry.is_dir });
        return std::optional<RemoteVersion>();
    }

    // The file goes to a staging name on a lane of its own, then is renamed over the
    // destination; what failed or was cancelled on the way leaves the destination as it was.
    base::Result<void> upload(const std::string& path, remote_api::UploadRequest request,
                              const core::CancelFlag& cancel) const override
    {
        if (cancel.is_set())
            return base::fail("Remote operation cancelled");
        // A large file's lanes start together; the first one is the upload's own.
        auto taken = m_lanes->take_several(request.size >= parted_upload_size ? parted_upload_lanes : 1, cancel);
        if (!taken)
            return tl::unexpected(taken.error());
        std::optional<std::unique_ptr<WorkerLane>> lane = std::move(taken->front());
        std::vector<std::unique_ptr<WorkerLane>> helpers(std::make_move_iterator(taken->begin() + 1),
                                                         std::make_move_iterator(taken->end()));
        auto split = remote_api::split_parent(path);
        std::string parent = split ? split->first : std::string();
        // Where the folder cannot be made, the file is staged beside its destination.
        auto staging_folder = m_staging->take(parent, [&](const std::string& folder) {
            FrameBuilder make(WorkerRequest::MakeFolder);
            make.text(url_of(folder));
            return (*lane)->call(make.finish(), cancel).has_value();
        });
        std::string staging = remote_api::upload_staging_path(staging_folder ? *staging_folder + "/x" : path);
        bool created = false;
        // Onto a name nothing may hold, the rename follows the file's close at once: the
        // worker renames nothing after a file that went wrong.
        std::string rename_frame;
        bool rename_with_file = !request.expected && !(path.empty() && m_root.empty());
        if (rename_with_file) {
            FrameBuilder renamed(WorkerRequest::Rename);
            renamed.text(url_of(staging)).text(url_of(path)).number(0);
            rename_frame = renamed.finish();
        }
        auto outcome = send_to_staging(**lane, helpers, url_of(staging), request, cancel, created,
                                       rename_with_file ? &rename_frame : nullptr);
        for (auto& helper : helpers)
            m_lanes->give_back(std::move(helper));
        if (outcome && !rename_with_file)
            outcome = publish(staging, path, request.expected, cancel, lane->get());
        if (!outcome && created)
            discard(staging, lane->get());
        if (staging_folder && m_staging->give_back(parent))
            discard(*staging_folder, lane->get(), WorkerRequest::RemoveFolder);
        m_lanes->give_back(std::move(*lane));
        return outcome;
    }

    // A small file costs seven round trips here (create, write, close, the look at the
    // destination and the rename's three), each answered by the server process of its own
    // connection: more of them side by side keep more of those processes busy.
    std::size_t side_by_side_uploads() const override { return 8; }

    // A stat answers from its folder's listing, so one listing tells every entry's version.
    base::Result<std::optional<std::vector<remote_api::VersionedEntry>>> list_versions(const std::string& path,
                                                                                     const core::CancelFlag& cancel) const override
    {
        auto entries = list(path, cancel);
        if (!entries)
            return tl::unexpected(entries.error());
        std::vector<remote_api::VersionedEntry> versions;
        versions.reserve(entries->size());
        for (auto& entry : *entries)
            versions.push_back({ std::move(entry.name), RemoteVersion { "", entry.modified, entry.size, entry.is_dir } });
        return versions;
    }
    base::Result<void> create_folder(const std::string& path, const core::CancelFlag& cancel) const override
    {
        std::string url = url_of(path);
        return on_session<void>(m_session, cancel, [url](SMBCCTX* context) -> base::Result<void> {
            if (smbclient().smbc_getFunctionMkdir(context)(context, url.c_str(), 0755) == 0)
                return {};
            int error = errno;
            // An existing folder is kept; an existing file of that name is the server's refusal.
            struct stat status {};
            if (error == EEXIST && smbclient().smbc_getFunctionStat(context)(context, url.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
                return {};
            return base::fail(errno_text(error));
        });
    }

    base::Result<void> remove(const std::string& path, const RemoteVersion& expected,
                              const core::CancelFlag& cancel) const override
    {
        auto current = stat(path, cancel);
        if (!current)
            return tl::unexpected(current.error());
        bool unchanged = remote_api::still_as_planned(*current, expected);
        if (!unchanged)
            return base::fail("SMB source changed before removal");
        std::string url = url_of(path);
        bool folder = (*current)->is_dir;
        return on_session<void>(m_session, cancel, [url, folder](SMBCCTX* context) -> base::Result<void> {
            int done = folder ? smbclient().smbc_getFunctionRmdir(context)(context, url.c_str())
                              : smbclient().smbc_getFunctionUnlink(context)(context, url.c_str());
            if (done < 0)
                return base::fail(errno_text(errno));
            return {};
        });
    }

    base::Result<bool> copy_or_move(const std::string& source, const std::string& destination,
                                    const remote_api::CopyMoveRequest& request, const core::CancelFlag& cancel) const override
    {
        if (request.source.is_dir)
            return false;
        if (request.move) {
            auto current = stat(source, cancel);
            if (!current)
                return tl::unexpected(current.error());
            if (*current != std::optional<RemoteVersion>(request.source))
                return base::fail("SMB source changed before moving");
            auto target = stat(destination, cancel);
            if (!target)
                return tl::unexpected(target.error());
            if (*target != request.destination)
                return base::fail("SMB destination changed before moving");
            auto renamed = rename(source, destination, request.destination.has_value(), cancel);
            if (!renamed)
                return tl::unexpected(renamed.error());
            return true;
        }
        if (request.source.size > server_copy_limit)
            return false;
        auto current = stat(source, cancel);
        if (!current)
            return tl::unexpected(current.error());
        if (*current != std::optional<RemoteVersion>(request.source))
            return base::fail("SMB source changed before copying");
        if (!server_copy_available())
            return false;
        std::string staging = remote_api::upload_staging_path(destination);
        std::string source_url = url_of(source);
        std::string staging_url = url_of(staging);
        std::uint64_t size = request.source.size;
        // True when the server copied; false when it cannot copy on its side.
        auto copied = on_session<bool>(m_session, cancel, [source_url, staging_url, size](SMBCCTX* context) -> base::Result<bool> {
            SMBCFILE* from = smbclient().smbc_getFunctionOpen(context)(context, source_url.c_str(), O_RDONLY, 0);
            if (!from)
                return base::fail(errno_text(errno));
            SMBCFILE* to = smbclient().smbc_getFunctionOpen(context)(context, staging_url.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
            if (!to) {
                int error = errno;
                smbclient().smbc_getFunctionClose(context)(context, from);
                return base::fail(errno_text(error));
            }
            base::Result<bool> outcome = true;
            if (size > 0) {
                off_t done = smbclient().smbc_getFunctionSplice(context)(context, from, to, static_cast<off_t>(size), keep_copying, nullptr);
                if (done < 0) {
                    int error = errno;
                    if (error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == EACCES || error == ENOSYS)
                        outcome = false;
                    else
                        outcome = base::fail(errno_text(error));
                } else if (static_cast<std::uint64_t>(done) != size) {
                    outcome = base::fail("Expected to write " + std::to_string(size) + " bytes, but wrote "
                                         + std::to_string(done) + " bytes");
                }
            }
            int closed_to = smbclient().smbc_getFunctionClose(context)(context, to);
            int close_error = errno;
            int closed_from = smbclient().smbc_getFunctionClose(context)(context, from);
            if (outcome && *outcome && (closed_to < 0 || closed_from < 0))
                return base::fail(errno_text(closed_to < 0 ? close_error : errno));
            return outcome;
        });
        if (!copied || !*copied) {
            discard(staging);
            if (!copied)
                return tl::unexpected(copied.error());
            return false;
        }
        if (auto published = publish(staging, destination, request.destination, cancel); !published) {
            discard(staging);
            return tl::unexpected(published.error());
        }
        return true;
    }

    std::string url_of(const std::string& path) const
    {
        std::string url = m_address;
        std::string joined = m_root.empty() ? path : (path.empty() ? m_root : m_root + "/" + path);
        std::size_t start = 0;
        while (!joined.empty()) {
            auto slash = joined.find('/', start);
            url += "/" + remote_api::aws_uri_encode(joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start), false);
            if (slash == std::string::npos)
                break;
            start = slash + 1;
        }
        return url;
    }

    const std::shared_ptr<const SmbSession>& session() const { return m_session; }

    // Whether this libsmbclient copies on the server (FSCTL_SRV_COPYCHUNK) at all.
    bool server_copy_available() const
    {
        auto available = on_session<bool>(m_session, core::CancelFlag(), [](SMBCCTX* context) -> base::Result<bool> {
            return smbclient().smbc_getFunctionSplice(context) != nullptr;
        });
        return available && *available;
    }

private:
    // The file at `path` opened for reading; with `expected`, refused ("Remote source changed: ")
    // unless the open file has the size and time planned.
    base::Result<remote_api::RemoteRead> open_file(const std::string& path, const RemoteVersion* expected,
                                                   const core::CancelFlag& cancel) const;

    // Creates the staging file, writes it and closes it on `lane`; a large file is written in
    // parts side by side on `helpers`, lanes taken with it that open the same staging file. A
    // write goes out while the one before it on its lane is still being answered, so reading
    // the source and sending overlap. `created` tells whether the staging file may be there.
    base::Result<void> send_to_staging(WorkerLane& lane, std::vector<std::unique_ptr<WorkerLane>>& helpers,
                                       const std::string& staging_url, remote_api::UploadRequest& request,
                                       const core::CancelFlag& cancel, bool& created,
                                       const std::string* rename_frame = nullptr) const
    {
        FrameBuilder create(WorkerRequest::Create);
        create.text(staging_url);
        if (auto sent = lane.send(create.finish(), {}, cancel); !sent)
            return sent;
        // The first answer on `lane` is the create's; the staging file is ours once it is in.
        bool create_answered = false;
        auto answer_on = [&](WorkerLane& on) -> base::Result<void> {
            auto got = on.answer(cancel);
            if (&on == &lane && !create_answered) {
                create_answered = true;
                created = got.has_value() || on.broken();
            }
            return got;
        };
        base::Result<void> outcome;
        std::vector<WorkerLane*> lanes { &lane };
        if (request.size >= parted_upload_size) {
            // The others open what the create made, so it must be there first.
            outcome = answer_on(lane);
            FrameBuilder open(WorkerRequest::Open);
            open.text(staging_url);
            const std::string& open_frame = open.finish();
            for (auto& helper : helpers) {
                if (!outcome || !helper->send(open_frame, {}, cancel))
                    break;
                lanes.push_back(helper.get());
            }
        }
        // The data of a lane without a shared buffer.
        std::vector<unsigned char> buffer;
        std::uint64_t sent = 0;
        for (std::size_t part = 0; sent < request.size && outcome; ++part) {
            if (cancel.is_set()) {
                outcome = base::fail("Remote operation cancelled");
                break;
            }
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(request.size - sent, worker_write_size));
            WorkerLane& on = *lanes[part % lanes.size()];
            while (outcome && on.outstanding() >= on.write_depth())
                outcome = answer_on(on);
            if (!outcome)
                break;
            std::span<unsigned char> space = on.next_slot();
            if (space.empty()) {
                if (buffer.empty())
                    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(request.size, worker_write_size)));
                space = buffer;
            }
            space = space.first(want);
            outcome = remote_api::read_exactly(*request.reader, space);
            if (!outcome)
                break;
            outcome = on.send_write(sent, space, cancel);
            if (!outcome)
                break;
            sent += want;
            if (request.progress)
                request.progress(sent);
        }
        buffer = {};
        // Every lane's file is closed whatever happened, and every answer taken; the first
        // error counts.
        FrameBuilder close(WorkerRequest::Close);
        const std::string& close_frame = close.finish();
        for (WorkerLane* on : lanes) {
            if (on->broken())
                continue;
            auto closing = on->send(close_frame, {}, cancel);
            if (outcome && !closing)
                outcome = closing;
        }
        if (outcome && cancel.is_set())
            outcome = base::fail("Remote operation cancelled");
        // With helpers, every part is closed before the rename goes out.
        bool renamed = false;
        if (outcome && rename_frame && lanes.size() == 1) {
            outcome = lane.send(*rename_frame, {}, cancel);
            renamed = true;
        }
        for (WorkerLane* on : lanes) {
            while (on->outstanding() > 0 && !on->broken()) {
                auto got = answer_on(*on);
                if (outcome && !got)
                    outcome = got;
            }
            if (outcome && on->broken())
                outcome = base::fail("SMB connection ended unexpectedly");
        }
        if (!create_answered)
            created = true;
        if (outcome && rename_frame && !renamed)
            outcome = lane.call(*rename_frame, cancel);
        return outcome;
    }

    // The staging file onto the destination, once the destination is still what was expected;
    // renamed on `lane` when one is given.
    base::Result<void> publish(const std::string& staging, const std::string& destination,
                               const std::optional<RemoteVersion>& expected, const core::CancelFlag& cancel,
                               WorkerLane* lane = nullptr) const
    {
        if (cancel.is_set())
            return base::fail("Remote operation cancelled");
        // Where nothing may be there, the rename's own look right before it is the check.
        if (expected) {
            auto current = stat(destination, cancel);
            if (!current)
                return tl::unexpected(current.error());
            if (*current != expected)
                return base::fail("SMB destination changed before publishing");
        }
        if (!lane)
            return rename(staging, destination, expected.has_value(), cancel);
        if (destination.empty() && m_root.empty())
            return base::fail("Expected SMB destination");
        FrameBuilder renamed(WorkerRequest::Rename);
        renamed.text(url_of(staging)).text(url_of(destination)).number(expected.has_value() ? 1 : 0);
        return lane->call(renamed.finish(), cancel);
    }

    // Renames on the server; an existing destination is replaced only with `replace` set.
    base::Result<void> rename(const std::string& from, const std::string& to, bool replace,
                              const core::CancelFlag& cancel) const
    {
        if (to.empty() && m_root.empty())
            return base::fail("Expected SMB destination");
        std::string from_url = url_of(from);
        std::string to_url = url_of(to);
        return on_session<void>(m_session, cancel, [from_url, to_url, replace](SMBCCTX* context) -> base::Result<void> {
            // The client's rename replaces what it finds: without `replace` look first, and
            // refuse a destination that another client made since the check.
            if (!replace) {
                struct stat status {};
                if (smbclient().smbc_getFunctionStat(context)(context, to_url.c_str(), &status) == 0)
                    return base::fail("SMB destination changed before publishing");
            }
            if (smbclient().smbc_getFunctionRename(context)(context, from_url.c_str(), context, to_url.c_str()) < 0)
                return base::fail(errno_text(errno));
            return {};
        });
    }

    // Removes a staging file (or with `kind` an upload's staging folder) whatever the caller's
    // flag says; its outcome is not looked at.
    // An upload's goes on its lane, or on another one when that lane broke, so that the
    // connection's own context never waits on a server that just fell silent; anything
    // else's goes on that context.
    void discard(const std::string& staging, WorkerLane* lane = nullptr, WorkerRequest kind = WorkerRequest::Unlink) const
    {
        std::string url = url_of(staging);
        FrameBuilder unlink(kind);
        unlink.text(url);
        const std::string& frame = unlink.finish();
        if (lane && !lane->broken()) {
            if (lane->call(frame, core::CancelFlag()) || !lane->broken())
                return;
        }
        if (lane) {
            if (auto other = m_lanes->take(core::CancelFlag())) {
                (void)(*other)->call(frame, core::CancelFlag());
                m_lanes->give_back(std::move(*other));
            }
            return;
        }
        (void)on_session<void>(m_session, core::CancelFlag(), [url](SMBCCTX* context) -> base::Result<void> {
            smbclient().smbc_getFunctionUnlink(context)(context, url.c_str());
            return {};
        });
    }

    std::string m_address;
    std::string m_root;
    std::shared_ptr<const SmbSession> m_session;
    std::shared_ptr<WorkerLanes> m_lanes;
    std::shared_ptr<StagingFolders> m_staging { std::make_shared<StagingFolders>() };
};

// One open file of the share; it keeps the session alive. It is read in windows, each one step
// on the session that the library asks for as several reads in flight at once (steps of the
// caller's 256 KiB each waited a round trip of their own). A window starts at 256 KiB and
// doubles up to 4 MiB while each comes within a second, and halves again when one takes more
// than four, so that a step on a slow link stays far within the stall time.
class SmbReader final : public remote_api::RemoteReader {
public:
    SmbReader(std::shared_ptr<const SmbSession> session, SMBCFILE* file, std::uint64_t size, core::CancelFlag cancel)
        : m_session(std::move(session))
        , m_file(file)
        , m_size(size)
        , m_cancel(std::move(cancel))
    {
    }
    ~SmbReader() override
    {
        SMBCFILE* file = m_file;
        m_session->post([file](SMBCCTX* context) { smbclient().smbc_getFunctionClose(context)(context, file); });
    }

    base::Result<std::size_t> read(std::span<unsigned char> out) override
    {
        if (m_position >= m_size || out.empty())
            return std::size_t { 0 };
        if (m_position < m_window_at || m_position >= m_window_at + m_window.size()) {
            if (m_cancel.is_set())
                return base::fail("Remote operation cancelled");
            auto filled = fill(m_position);
            if (!filled)
                return tl::unexpected(filled.error());
            if (m_window.empty())
                return std::size_t { 0 };
        }
        std::size_t from = static_cast<std::size_t>(m_position - m_window_at);
        std::size_t n = std::min(out.size(), m_window.size() - from);
        std::memcpy(out.data(), m_window.data() + from, n);
        m_position += n;
        return n;
    }

    base::Result<void> seek(std::uint64_t position) override
    {
        m_position = position;
        return {};
    }

private:
    static constexpr std::size_t smallest_window = 256u << 10;
    static constexpr std::size_t largest_window = 4u << 20;

    // The window from `position`: as much of the file as one read brings, up to its size.
    base::Result<void> fill(std::uint64_t position)
    {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(m_size - position, m_window_size));
        auto started = std::chrono::steady_clock::now();
        m_window.resize(n);
        m_window_at = position;
        SMBCFILE* file = m_file;
        char* data = m_window.data();
        auto got = on_session<std::size_t>(m_session, m_cancel, [file, position, data, n](SMBCCTX* context) -> base::Result<std::size_t> {
            if (smbclient().smbc_getFunctionLseek(context)(context, file, static_cast<off_t>(position), SEEK_SET) < 0)
                return base::fail(errno_text(errno));
            std::size_t total = 0;
            while (total < n) {
                ssize_t read = smbclient().smbc_getFunctionRead(context)(context, file, data + total, n - total);
                if (read < 0)
                    return base::fail(errno_text(errno));
                if (read == 0)
                    break;
                total += static_cast<std::size_t>(read);
            }
            return total;
        });
        if (!got) {
            m_window.clear();
            return tl::unexpected(got.error());
        }
        m_window.resize(*got);
        auto took = std::chrono::steady_clock::now() - started;
        if (took < std::chrono::seconds(1))
            m_window_size = std::min(m_window_size * 2, largest_window);
        else if (took > std::chrono::seconds(4))
            m_window_size = std::max(m_window_size / 2, smallest_window);
        return {};
    }

    std::shared_ptr<const SmbSession> m_session;
    SMBCFILE* m_file;
    std::uint64_t m_size;
    core::CancelFlag m_cancel;
    std::uint64_t m_position { 0 };
    // Bytes of the file from `m_window_at`, as the last read brought them.
    std::string m_window;
    std::uint64_t m_window_at { 0 };
    std::size_t m_window_size { smallest_window };
};

base::Result<remote_api::RemoteRead> SmbBackend::open_file(const std::string& path, const RemoteVersion* expected,
                                                           const core::CancelFlag& cancel) const
{
    std::string url = url_of(path);
    std::optional<RemoteVersion> planned = expected ? std::optional<RemoteVersion>(*expected) : std::nullopt;
    struct Opened {
        SMBCFILE* file;
        std::uint64_t size;
    };
    auto opened = on_session<Opened>(m_session, cancel, [url, path, planned](SMBCCTX* context) -> base::Result<Opened> {
        SMBCFILE* file = smbclient().smbc_getFunctionOpen(context)(context, url.c_str(), O_RDONLY, 0);
        if (!file) {
            if (errno == EISDIR)
                return base::fail("Expected a remote file");
            return base::fail(errno_text(errno));
        }
        struct stat status {};
        if (smbclient().smbc_getFunctionFstat(context)(context, file, &status) < 0 || !S_ISREG(status.st_mode)) {
            int error = errno;
            bool not_file = S_ISDIR(status.st_mode) || status.st_mode != 0;
            smbclient().smbc_getFunctionClose(context)(context, file);
            return base::fail(not_file ? std::string("Expected a remote file") : errno_text(error));
        }
        if (planned && (static_cast<std::uint64_t>(status.st_size) != planned->size || smb_millis(status.st_mtim) != planned->modified)) {
            smbclient().smbc_getFunctionClose(context)(context, file);
            return base::fail("Remote source changed: " + path);
        }
        return Opened { file, static_cast<std::uint64_t>(status.st_size) };
    });
    if (!opened)
        return tl::unexpected(opened.error());
    return remote_api::RemoteRead { std::make_unique<SmbReader>(m_session, opened->file, opened->size, cancel), opened->size };
}

} // namespace

std::string smb_share_path(const std::string& root, const std::string& path)
{
    std::string joined = root.empty() ? path : (path.empty() ? root : root + "/" + path);
    for (char& c : joined)
        if (c == '/')
            c = '\\';
    return joined;
}

base::Result<std::shared_ptr<remote_api::RemoteBackend>> connect_smb(SmbSettings settings, const core::CancelFlag& cancel)
{
    std::string endpoint = settings.endpoint;
    if (!endpoint.starts_with("smb://"))
        return base::fail("Invalid SMB endpoint");
    std::string authority = endpoint.substr(6);
    authority = authority.substr(0, authority.find('/'));
    if (auto at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    std::string host = authority;
    std::string port_text;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos)
            return base::fail("Invalid SMB endpoint");
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            port_text = authority.substr(close + 2);
    } else if (auto colon = authority.rfind(':'); colon != std::string::npos) {
        host = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    int port = 445;
    if (!port_text.empty()) {
        char* end = nullptr;
        long value = std::strtol(port_text.c_str(), &end, 10);
        if (*end != '\0' || value < 1 || value > 65535)
            return base::fail("Invalid SMB endpoint");
        port = static_cast<int>(value);
    }
    if (host.empty())
        return base::fail("Enter an SMB host");
    if (host.find_first_of("/\\") != std::string::npos)
        return base::fail("Invalid server name");
    if (settings.share.find_first_of("/\\") != std::string::npos)
        return base::fail("Share name cannot contain slashes or backslashes");
    std::string root = settings.root;
    while (!root.empty() && root.front() == '/')
        root.erase(0, 1);
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    auto configuration = client_configuration();
    if (!configuration)
        return tl::unexpected(configuration.error());
    if (cancel.is_set())
        return base::fail("Remote operation cancelled");

    auto state = std::make_shared<SmbSession::State>();
    std::string user = settings.user;
    if (auto slash = user.find('\\'); slash != std::string::npos) {
        state->credentials->domain = user.substr(0, slash);
        user = user.substr(slash + 1);
    }
    state->credentials->user = user;
    state->credentials->password = std::move(settings.password);
    state->stall = settings.stall;
    base::wipe(settings.password);
    auto session = std::make_shared<const SmbSession>(state);
    std::string address = "smb://" + host + "/" + remote_api::aws_uri_encode(settings.share, false);
    std::string config_path = *configuration;
    SmbContextSettings context_settings { config_path, address, port, state->stall };
    auto connected = on_session<void>(session, cancel, [state, context_settings](SMBCCTX*) -> base::Result<void> {
        auto library = load_smbclient();
        if (!library)
            return base::fail("Starting the SMB client: " + library.error().message());
        auto context = open_smb_context(**library, context_settings, *state->credentials);
        if (!context)
            return tl::unexpected(context.error());
        state->context = *context;
        return {};
    });
    if (!connected)
        return tl::unexpected(connected.error());
    std::filesystem::path worker = settings.worker;
    if (worker.empty()) {
        std::error_code error;
        auto self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return base::fail("Could not find the program's own folder: " + error.message());
        worker = self.parent_path() / smb_worker_name;
    }
    auto lanes = std::make_shared<WorkerLanes>(std::move(worker), context_settings, state->credentials, state->stall);
    return remote_api::with_checked_paths(std::make_shared<SmbBackend>(address, root, session, std::move(lanes)));
}

} // namespace remote_smb
