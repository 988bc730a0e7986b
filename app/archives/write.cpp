/*
 * Gathers files, folders and archive members into a sorted list of entries, streams them to a
 * format backend, and builds new or changed archives so that the target path changes in one rename
 * at the end. Contents are read late, through callbacks that point back into the gathered list,
 * which must therefore outlive them. Creating and deleting take the process-wide write lock, while
 * rewriting takes none, since it calls itself for nested archives. Those are rebuilt as bytes and
 * handed outwards until the local file is reached. The run_ functions report the outcome as one
 * last event.
 */
#include "app/archives/write.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"
#include "app/archives/bounded.hpp"

namespace app::archives {

using archive_api::ArchiveInputEntry;
using panels::PanelLocation;

// One lock for the archives of the whole process, not one per file. It is not recursive: code that
// holds it must not call create_archive or delete_archive_entries, which take it themselves.
std::mutex& archive_write_lock()
{
    static std::mutex lock;
    return lock;
}

namespace {

bool valid_component(std::string_view c)
{
    if (c.empty() || c == "." || c == "..")
        return false;
    for (unsigned char ch : c)
        if (ch == '/' || ch == '\\' || ch == ':' || ch < 0x20 || ch == 0x7f)
            return false;
    return true;
}

bool path_less(const std::string& a, const std::string& b)
{
    // Component by component.
    std::size_t i = 0, j = 0;
    // A plain string comparison would put "a-b" between "a" and "a/b", because '-' sorts before
    // '/'. Here "a" is compared with "a-b" first, so the order is "a", "a/b", "a-b" and a folder
    // stays next to its contents.
    for (;;) {
        auto ea = a.find('/', i), eb = b.find('/', j);
        std::string_view ca = std::string_view(a).substr(i, ea == std::string::npos ? std::string::npos : ea - i);
        std::string_view cb = std::string_view(b).substr(j, eb == std::string::npos ? std::string::npos : eb - j);
        if (ca != cb)
            return ca < cb;
        if (ea == std::string::npos || eb == std::string::npos)
            return ea == std::string::npos && eb != std::string::npos;
        i = ea + 1;
        j = eb + 1;
    }
}

using base::Fd;

base::Error os(int e) { return base::Error(base::os_error(e)); }

// A hidden temporary file beside `target`: ".tmp" and six random characters.
base::Result<std::pair<std::filesystem::path, int>> make_temporary(const std::filesystem::path& folder)
{
    // O_EXCL makes a taken name fail with EEXIST, which is worth another name; other errors end
    // the search at once. The caller owns the descriptor and must unlink the file if it does not
    // rename it.
    for (int i = 0; i < 100; ++i) {
        auto path = folder / (".tmp" + base::random_alnum(6));
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return std::pair { path, fd };
        if (errno != EEXIST)
            return tl::unexpected(os(errno));
    }
    return base::fail("Could not create a temporary file in " + folder.string());
}

// Counts bytes against the declared size, stops on cancellation, reports progress.
class CountingReader final : public archive_api::Reader {
public:
    CountingReader(archive_api::Reader& inner, std::uint64_t declared, const core::CancelFlag& cancel,
                   std::shared_ptr<WriteProgress> progress, const WriteProgressSink& sink)
        : m_inner(inner)
        , m_declared(declared)
        , m_cancel(cancel)
        , m_progress(std::move(progress))
        , m_sink(sink)
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (m_cancel.is_set())
            return base::fail("Archive operation cancelled");
        auto n = TRY(m_inner.read(out));
        // Zero bytes mean the end only if room was offered. A source declared as 100 bytes that
        // ends after 60 fails here, and one that yields a 101st byte fails below.
        if (n == 0 && !out.empty()) {
            if (m_done < m_declared)
                return base::fail("File size does not match its contents");
            m_finished = true;
            return 0;
        }
        m_done += n;
        if (m_done > m_declared)
            return base::fail("File exceeds its declared size");
        m_progress->bytes_done += n;
        auto now = std::chrono::steady_clock::now();
        // m_last starts at the clock's epoch, so the first piece is normally reported at once and
        // later ones at most every 50 ms.
        if (m_sink && now - m_last >= std::chrono::milliseconds(50)) {
            m_sink(*m_progress);
            m_last = now;
        }
        return n;
    }
    bool finished() const { return m_finished || (m_done == m_declared && m_declared == 0); }
    std::uint64_t done() const { return m_done; }

private:
    archive_api::Reader& m_inner;
    std::uint64_t m_declared {};
    const core::CancelFlag& m_cancel;
    std::shared_ptr<WriteProgress> m_progress {};
    const WriteProgressSink& m_sink;
    std::uint64_t m_done { 0 };
    bool m_finished { false };
    std::chrono::steady_clock::time_point m_last {};
};

class FdReader final : public archive_api::Reader {
public:
    explicit FdReader(int fd)
        : m_fd(fd)
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        return TRY(base::read_some(m_fd, reinterpret_cast<char*>(out.data()), out.size()));
    }

private:
    int m_fd;
};

} // namespace

base::Result<void> validate_archive_path(std::string_view path)
{
    bool ok = !path.empty() && path.front() != '/';
    std::size_t at = 0;
    // An empty part fails, so "a//b" and "a/" are refused: after the slash of "a/", `at` is 2 and
    // the remaining part is "".
    while (ok) {
        auto slash = path.find('/', at);
        ok = valid_component(path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    if (!ok)
        return base::fail("Invalid archive path: " + std::string(path));
    return {};
}

// Paths in the result are relative to the source's parent, so /home/u/docs gives "docs" and
// "docs/a.txt"; with the new name "papers" they become "papers" and "papers/a.txt". File contents
// are not read here, and one source that cannot be archived fails the whole call.
base::Result<std::vector<PreparedEntry>> archive_selected_entries(const std::vector<PanelLocation>& sources,
                                                                  const FileSystemContext& context,
                                                                  const core::CancelFlag& cancel,
                                                                  const std::optional<std::string>& new_name)
{
    std::vector<PreparedEntry> out {};
    for (const auto& source : sources) {
        if (cancel.is_set())
            return base::fail("Archive operation cancelled");
        if (const auto* local = source.as_local()) {
            auto name = local->path.filename();
            auto parent = local->path.parent_path();
            if (name.empty() || parent.empty())
                return base::fail("Select a file or folder");
            std::error_code ec;
            // Just the parent is resolved. Resolving the whole path would follow a link that was
            // itself selected, and its target would be archived instead of the link being refused.
            auto canonical_parent = std::filesystem::canonical(parent, ec);
            if (ec)
                return base::fail(ec.message());
            std::vector<std::pair<std::string, std::filesystem::path>> stack;
            stack.emplace_back(new_name ? *new_name : name.string(), canonical_parent / name);
            while (!stack.empty()) {
                if (cancel.is_set())
                    return base::fail("Archive operation cancelled");
                auto [relative, path] = stack.back();
                stack.pop_back();
                TRY(validate_archive_path(relative));
                // Every backend refuses such a member path; the file is named here, where
                // it is still known.
                if (!base::utf8::is_valid(relative))
                    return base::fail("Invalid archive member path: " + base::utf8::lossy(path.string()));
                auto state = core::file_state(path, core::FollowLinks::No);
                if (!state)
                    return tl::unexpected(state.error().to_error());
                PreparedEntry e { relative, PanelLocation::local(path) };
                e.modified = archive_api::Timestamp { state->mtime_ns / 1'000'000'000,
                                                      static_cast<std::uint32_t>(state->mtime_ns % 1'000'000'000) };
                e.mode = state->mode & 0777;
                e.fingerprint = core::FileFingerprint::of(*state);
                if (state->is_dir()) {
                    // The folder gets an entry of its own, so an empty one is archived too.
                    e.is_dir = true;
                    for (const auto& child : std::filesystem::directory_iterator(path, ec))
                        stack.emplace_back(relative + "/" + child.path().filename().string(), child.path());
                    if (ec)
                        return base::fail(ec.message());
                } else if (state->is_regular())
                    e.size = state->size;
                else
                    return base::fail("Cannot archive a symbolic link or special file: " + path.string());
                out.push_back(std::move(e));
            }
        } else if (const auto* member = source.as_archive()) {
            auto archive = TRY(open_archive_source(member->source, context, cancel));
            auto listing = TRY(archive->listing());
            auto it = listing->nodes.find(member->member);
            if (it == listing->nodes.end())
                return base::fail("Archive entry is missing: " + source.to_display_string());
            auto slash = member->member.rfind('/');
            if (member->member.empty())
                return base::fail("Select an archive file or folder");
            // Keeps the slash: for "docs/2024/a.txt" it is "docs/2024/", so cutting off its length
            // leaves "a.txt"; a member at the top has "" and keeps its whole path.
            std::string parent = slash == std::string::npos ? "" : member->member.substr(0, slash + 1);
            std::string prefix = member->member + "/";
            auto add = [&](const std::string& path, const ArchiveNode& node) -> base::Result<void> {
                if (cancel.is_set())
                    return base::fail("Archive operation cancelled");
                if (node.is_symlink)
                    return base::fail("Cannot archive a symbolic link: " + path);
                // With a new name, the selected member's path is replaced and the rest kept:
                // "x/a/f" below the source "x/a" becomes "b/f" for the name "b".
                PreparedEntry e { new_name ? *new_name + path.substr(member->member.size()) : path.substr(parent.size()),
                                  PanelLocation::archive(member->source, path) };
                // Milliseconds are split into seconds and nanoseconds: 1500 gives 1 s and
                // 500,000,000 ns. Zero or less leaves the entry's time as it was.
                if (node.modified > 0) {
                    auto ms = static_cast<std::int64_t>(node.modified);
                    e.modified = archive_api::Timestamp { ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1'000'000) };
                }
                e.is_dir = node.is_dir;
                e.size = node.size;
                // Keeps the opened archive for the later read of the contents, which goes through
                // its reader. No fingerprint is set, so ensure_transfer_source_unchanged accepts
                // such an entry without a check.
                e.archive = archive;
                out.push_back(std::move(e));
                return {};
            };
            TRY(add(member->member, it->second));
            // The sorted keys put what lies below the folder in one run. The slash in the prefix
            // keeps neighbours out: "docs/" matches "docs/a" but not "docs2".
            for (auto d = listing->nodes.lower_bound(prefix);
                 d != listing->nodes.end() && d->first.compare(0, prefix.size(), prefix) == 0; ++d)
                TRY(add(d->first, d->second));
        } else
            return base::fail("This filesystem cannot supply archive entries");
    }
    // Puts a folder ahead of its contents and equal paths side by side, which the comparison of
    // neighbours below relies on. The sources "/a/x.txt" and "/b/x.txt" both yield "x.txt" and
    // fail.
    std::stable_sort(out.begin(), out.end(), [](const PreparedEntry& a, const PreparedEntry& b) { return path_less(a.relative, b.relative); });
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i].relative == out[i - 1].relative)
            return base::fail("Selected entries have the same name");
    return out;
}

namespace {

// The canonical form of a folder, remembered while the folder keeps its identity: a
// source tree of many files needs one resolution per folder, not two per file.
base::Result<std::filesystem::path> canonical_folder(const std::filesystem::path& folder)
{
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return tl::unexpected(os(errno));
    // One slot per thread, so no lock is needed; a different folder simply takes its place.
    thread_local std::filesystem::path cached_path, cached_canonical;
    thread_local dev_t cached_dev = 0;
    thread_local ino_t cached_ino = 0;
    if (folder == cached_path && st.st_dev == cached_dev && st.st_ino == cached_ino)
        return cached_canonical;
    std::error_code ec;
    auto canonical = std::filesystem::canonical(folder, ec);
    if (ec)
        return base::fail(ec.message());
    cached_path = folder;
    cached_canonical = canonical;
    cached_dev = st.st_dev;
    cached_ino = st.st_ino;
    return canonical;
}

} // namespace

base::Result<void> ensure_transfer_source_unchanged(const PreparedEntry& entry)
{
    if (!entry.fingerprint)
        return {};
    const auto& path = entry.source.as_local()->path;
    // The path itself is looked at, not a link's target, so a file replaced by a link counts as
    // changed.
    auto state = core::file_state(path, core::FollowLinks::No);
    if (!state)
        return tl::unexpected(state.error().to_error());
    if (!state->is_symlink()) {
        auto parent = TRY(canonical_folder(path.parent_path()));
        if (parent / path.filename() == path && core::FileFingerprint::of(*state) == *entry.fingerprint)
            return {};
    }
    return base::fail("Source changed during transfer: " + path.string());
}

// The callbacks keep pointers to the elements of `entries`, so the vector must neither grow nor be
// destroyed before the backend is done with them. Folders get no callback.
std::vector<ArchiveInputEntry> to_input_entries(const std::vector<PreparedEntry>& entries,
                                                const FileSystemContext& context, const core::CancelFlag& cancel,
                                                std::shared_ptr<WriteProgress> progress, WriteProgressSink sink)
{
    std::vector<ArchiveInputEntry> out {};
    for (const auto& e : entries) {
        progress->bytes_total += e.size;
        if (!e.is_dir)
            progress->entries_total++;
    }
    for (const auto& entry : entries) {
        ArchiveInputEntry input;
        input.path = entry.relative;
        input.mode = entry.mode;
        input.modified = entry.modified;
        input.size = entry.size;
        if (!entry.is_dir) {
            const PreparedEntry* e = &entry;
            input.content = [e, context, cancel, progress, sink](const archive_api::ContentConsumer& consumer) -> base::Result<void> {
                progress->current = e->relative;
                auto feed = [&](archive_api::Reader& raw) -> base::Result<void> {
                    CountingReader counted(raw, e->size, cancel, progress, sink);
                    TRY(consumer(counted));
                    // A consumer may stop at the last byte without reading the end, so having
                    // taken e->size bytes is enough; stopping earlier fails, as the member would
                    // be cut short.
                    if (!counted.finished() && counted.done() != e->size)
                        return base::fail("Archive provider did not consume the entire file");
                    return {};
                };
                if (const auto* member = e->source.as_archive()) {
                    ContextUnlocker unlocker(context, archive_key(*member->source), cancel);
                    TRY(e->archive->reader->read_entry(member->member, unlocker, feed));
                } else {
                    // Checked before and after the reading: the first check catches a file changed
                    // since it was gathered, the second one changed while it was read. O_NOFOLLOW
                    // makes the open fail if a link took the file's place in between.
                    TRY(ensure_transfer_source_unchanged(*e));
                    Fd fd(::open(e->source.as_local()->path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
                    if (fd.get() < 0)
                        return tl::unexpected(os(errno));
                    FdReader reader(fd.get());
                    TRY(feed(reader));
                    TRY(ensure_transfer_source_unchanged(*e));
                }
                // The last file bypasses the 50 ms limit, so the final figures are sent even when
                // the files are small. With three files this report comes when entries_done
                // reaches 3.
                if (++progress->entries_done == progress->entries_total && sink)
                    sink(*progress);
                return {};
            };
        }
        out.push_back(std::move(input));
    }
    return out;
}

base::Result<void> create_archive(const CreateArchiveRequest& request, const core::CancelFlag& cancel,
                                  const WriteProgressSink& sink)
{
    std::lock_guard lock(archive_write_lock());
    if (!request.backend || !request.backend->create_descriptor())
        return base::fail("This format cannot create archives");
    if (request.sources.empty())
        return base::fail("Select files or folders to archive");
    // Gathering and reading share this context's memory, so a password accepted while listing a
    // source archive can be found again when its members are read.
    auto context = request.context.clone();
    auto prepared = TRY(archive_selected_entries(request.sources, context, cancel));
    auto folder = request.archive_path.parent_path();
    if (folder.empty() || request.archive_path.filename().empty())
        return base::fail("Enter an archive file path");
    auto progress = std::make_shared<WriteProgress>();
    auto inputs = to_input_entries(prepared, context, cancel, progress, sink);
    // Made after the checks and the gathering, so their failures leave no file behind, and in the
    // target's folder, because a rename cannot cross filesystems.
    auto [tmp, raw_fd] = TRY(make_temporary(folder));
    Fd fd(raw_fd);
    // Failures from here until the rename must go through this; a plain return would leave the
    // temporary file.
    auto discard = [&](base::Error e) -> base::Result<void> {
        ::unlink(tmp.c_str());
        return tl::unexpected(std::move(e));
    };
    archive_api::OptionValues options {};
    for (const auto& [k, v] : request.options)
        options.emplace(k, archive_api::SecretText(v));
    archive_api::FdWriter writer(fd.get());
    auto created = request.backend->create(inputs, options, writer);
    if (!created)
        return discard(created.error());
    // Flushed before it gets its final name, so that after a crash that name does not stand for
    // data that was never written out.
    if (::fsync(fd.get()) != 0)
        return discard(os(errno));
    if (cancel.is_set())
        return discard(base::Error("Archive operation cancelled"));
    // Only where nothing exists: a file that appeared meanwhile is left untouched.
    if (::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, request.archive_path.c_str(), RENAME_NOREPLACE) != 0)
        return discard(os(errno));
    return {};
}

// The fingerprint is that of the outermost local file, also for a nested archive, and shows
// whether this file is still the one the edit was based on. The result is the fingerprint of the
// file that replaced it. The caller holds archive_write_lock, as delete_archive_entries does;
// taking it here would deadlock in the call to itself below.
base::Result<core::FileFingerprint> rewrite_archive(const std::shared_ptr<const panels::ArchiveSource>& handle,
                                                    const archive_api::ArchiveEdit& edit,
                                                    const core::FileFingerprint& fingerprint,
                                                    const FileSystemContext& context, const core::CancelFlag& cancel)
{
    if (!archive_is_writable(*handle))
        return base::fail("This archive is read-only");
    auto root = handle->location().root_local_path();
    if (!root)
        return base::fail("The archive has no writable local source");
    TRY(core::ensure_source_unchanged(fingerprint, *root));
    struct stat st {};
    if (::stat(root->c_str(), &st) != 0)
        return tl::unexpected(os(errno));
    // A rename needs rights on the folder, not on the file, so it would replace a write-protected
    // archive. Mode 0444 leaves 0 here and is refused; 0644 leaves 0200 and passes.
    if ((st.st_mode & 0222) == 0)
        return base::fail("The archive file is read-only");
    auto archive = TRY(open_archive_source(handle, context, cancel));
    ContextUnlocker unlocker(context, archive_key(*handle), cancel);
    if (handle->location().as_local()) {
        auto folder = root->parent_path();
        if (folder.empty())
            return base::fail("Missing archive folder");
        auto [tmp, raw_fd] = TRY(make_temporary(folder));
        Fd fd(raw_fd);
        auto discard = [&](base::Error e) -> base::Result<core::FileFingerprint> {
            ::unlink(tmp.c_str());
            return tl::unexpected(std::move(e));
        };
        archive_api::FdWriter writer(fd.get());
        auto written = archive->reader->write(edit, unlocker, writer);
        if (!written)
            return discard(written.error());
        // The temporary file was made with 0666 less the umask, so the old archive's mode is put
        // back.
        if (::fchmod(fd.get(), st.st_mode & 07777) != 0 || ::fsync(fd.get()) != 0)
            return discard(os(errno));
        // Read from the descriptor after the mode was set, so it describes the file written here
        // and not whatever the path names by then.
        auto state = core::file_state_of_fd(fd.get());
        if (!state)
            return discard(state.error().to_error());
        // Writing may take long. If the archive was changed meanwhile, replacing it would lose
        // that change, so the new file is thrown away.
        if (auto same = core::ensure_source_unchanged(fingerprint, *root); !same)
            return discard(same.error());
        if (cancel.is_set())
            return discard(base::Error("Archive operation cancelled"));
        if (::rename(tmp.c_str(), root->c_str()) != 0)
            return discard(os(errno));
        return core::FileFingerprint::of(*state);
    }
    if (const auto* parent = handle->location().as_archive()) {
        // The inner archive is collected as bytes and goes into its parent as an addition at its
        // own member path. For a.zip!/b.zip!/c.zip, first c.zip and then b.zip are rebuilt this
        // way, and a.zip through the temporary file, so the local archive stays as it was until
        // that last rename.
        auto output = nested_archive_output();
        TRY(archive->reader->write(edit, unlocker, output));
        auto bytes = std::make_shared<const std::string>(output.take());
        archive_api::ArchiveInputEntry replacement;
        replacement.path = parent->member;
        replacement.size = bytes->size();
        replacement.content = [bytes](const archive_api::ContentConsumer& consumer) {
            auto file = archive_api::VirtualFile::from_shared_bytes(bytes);
            return consumer(file);
        };
        archive_api::ArchiveEdit outer;
        outer.additions.push_back(std::move(replacement));
        return rewrite_archive(parent->source, outer, fingerprint, context, cancel);
    }
    return base::fail("This archive is read-only");
}

// The sources must lie in one archive: the first names the archive and the others supply just
// their member paths. A missing member fails the call before anything is written, so the deletion
// is all or nothing.
base::Result<void> delete_archive_entries(const std::vector<PanelLocation>& sources, const FileSystemContext& context,
                                          const core::CancelFlag& cancel)
{
    if (sources.empty() || !sources.front().as_archive())
        return base::fail("Expected an archive source");
    std::vector<std::string> members {};
    for (const auto& s : sources) {
        const auto* a = s.as_archive();
        if (!a)
            return base::fail("Expected an archive entry");
        members.push_back(a->member);
    }
    // Taken before the fingerprint, so that another write under this lock cannot slip in between
    // it and the rewrite.
    std::lock_guard lock(archive_write_lock());
    auto handle = sources.front().as_archive()->source;
    // Taken before the listing: if the file changes after this point, the fingerprint no longer
    // matches and rewrite_archive refuses.
    auto [path, fingerprint] = TRY(archive_local_source(sources.front()));
    auto listing = TRY(open_archive_and_list(handle, context));
    for (const auto& m : members) {
        TRY(validate_archive_path(m));
        if (!listing->nodes.count(m))
            return base::fail("Archive entry is missing: " + m);
    }
    archive_api::ArchiveEdit edit {};
    edit.removals = members;
    TRY(rewrite_archive(handle, edit, fingerprint, context, cancel));
    return {};
}

namespace {

// A failure counts as cancelled whenever the flag is set, whatever the error says; this includes a
// dismissed password prompt, for which the unlock service sets the flag. Work that succeeded
// despite a late cancel is reported as succeeded.
void finish(const base::Sender<core::OperationEvent>& events, const base::Result<void>& outcome, const core::CancelFlag& cancel)
{
    core::Finished done {};
    if (outcome)
        done.status = core::FinishStatus::Succeeded;
    else {
        done.status = cancel.is_set() ? core::FinishStatus::Cancelled : core::FinishStatus::Failed;
        done.error = outcome.error();
    }
    events.send(std::move(done));
}

} // namespace

void run_create_archive_operation(CreateArchiveRequest request, base::Sender<core::OperationEvent> events,
                                  core::CancelFlag cancel)
{
    auto outcome = create_archive(request, cancel, [&](const WriteProgress& p) {
        core::CopyProgress progress;
        progress.name = p.current;
        progress.bytes_done = p.bytes_done;
        progress.total_bytes = p.bytes_total;
        progress.files_done = p.entries_done;
        progress.total_files = p.entries_total;
        events.send(progress);
    });
    finish(events, outcome, cancel);
}

void run_delete_archive_entries_operation(std::vector<PanelLocation> sources, FileSystemContext context,
                                          base::Sender<core::OperationEvent> events, core::CancelFlag cancel)
{
    // Cloned here because delete_archive_entries does not do it itself: the listing and the
    // rewrite then share one password memory. A deletion sends no progress, just the final event.
    auto outcome = delete_archive_entries(sources, context.clone(), cancel);
    finish(events, outcome, cancel);
}

} // namespace app::archives
