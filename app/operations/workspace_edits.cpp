/*
 * Turns a language server's edits into new file texts and editor changes, aiming for the whole
 * batch or none of it. Positions become offsets in the unedited text; then the batch runs in
 * phases: check each item and read the closed files, read those again, write temporary files,
 * rename them into place, and last write the files that must keep their inode. `PendingFile`
 * carries a file's state from phase to phase. Before the first rename a failure just removes the
 * temporaries; after it, the files already changed are put back from the text first read.
 */
#include "app/operations/workspace_edits.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/file_uri.hpp"
#include "base/io.hpp"
#include "base/random.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "text/rope_ext.hpp"

namespace app::operations {

namespace fs = std::filesystem;

// One mutex for the process, made at first use and handed out by reference, so other code that
// writes files can keep clear of a running batch by taking the same lock.
std::mutex& file_write_lock()
{
    static std::mutex lock;
    return lock;
}

namespace {

std::string system_error(int code) { return std::strerror(code); }

base::Error with_path(base::Error error, const fs::path& path)
{
    return base::Error(fmt::format("{}: {}", path.string(), error.message()));
}

// Reads all of an open file from its start.
base::Result<std::string> read_from_start(int fd)
{
    std::string out;
    char buffer[65536];
    off_t at = 0;
    while (true) {
        // `pread` leaves the file position alone, so a second reading of the same descriptor
        // starts at 0 again. It may return fewer bytes than asked for; only 0 means the end.
        ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(base::Error(system_error(errno)));
        }
        if (n == 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
}

// Overwrites the file without changing its inode, then cuts off the rest of a longer old text: 10
// bytes written over 14 leave 4 to drop. A failure on the way can leave new and old bytes mixed,
// which the caller has to put right. The `fsync` lets disk errors surface here, before success is
// reported.
base::Result<void> write_all_at_start(int fd, std::string_view bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(base::Error(system_error(errno)));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd) != 0)
        return tl::unexpected(base::Error(system_error(errno)));
    return {};
}

using base::Fd;

// A new file beside `target` holding `bytes` with `mode`; its path.
base::Result<fs::path> write_temporary(const fs::path& target, std::string_view bytes, mode_t mode)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Beside the target, since a rename can't cross file systems.
        fs::path temp = target.parent_path() / fmt::format(".tmp-{}-{}", target.filename().string(), base::random_alnum(8));
        // `O_EXCL` refuses a name that exists, so no file is overwritten and a clash tries another
        // name. The file starts as 0600 and gets its mode from `fchmod` once the text is in, as a
        // mode given to `open` would be cut by the umask.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return tl::unexpected(base::Error(system_error(errno)));
        }
        Fd owned(fd);
        auto written = write_all_at_start(fd, bytes);
        if (written && ::fchmod(fd, mode) != 0)
            written = tl::unexpected(base::Error(system_error(errno)));
        if (!written) {
            ::unlink(temp.c_str());
            return tl::unexpected(written.error());
        }
        return temp;
    }
    return tl::unexpected(base::Error("Could not make a temporary file"));
}

// What one closed file carries through the phases. It has either `in_place` set or, once written,
// a `temporary`. `replaced` means the path may no longer hold the original text, and keeps the
// clean-up from unlinking a temporary that was renamed away.
struct PendingFile {
    fs::path path;
    Fd fd;
    struct stat st {};
    std::string original;
    std::string updated;
    bool in_place { false };
    std::optional<fs::path> temporary;
    bool replaced { false };
};

// Copies the gaps between replacements and the new texts in one pass. The replacements must be
// sorted and free of overlaps, as `resolve_text_edits` returns them, or the length of a gap would
// wrap. For "greet(); greet();" with 0-5 and 9-14 it appends "hello", "(); ", "hello" and "();".
std::string apply_replacements(const ::text::Rope& text, const std::vector<EditorReplacement>& replacements)
{
    std::string out;
    std::size_t cursor = 0;
    std::string all = text.to_string();
    for (const auto& r : replacements) {
        out.append(all, cursor, r.range.start.value - cursor);
        out += r.text;
        cursor = r.range.end.value;
    }
    out.append(all, cursor, std::string::npos);
    return out;
}

} // namespace

// The offsets refer to `text` before any edit, so they have to be applied front to back with a
// cursor or from the last to the first. Each result also carries the text it replaces.
base::Result<std::vector<EditorReplacement>> resolve_text_edits(
    const ::text::Rope& text, const std::vector<ProtocolTextEdit>& edits)
{
    std::vector<EditorReplacement> out;
    for (const auto& edit : edits) {
        auto start = ::text::RopeExt::position_to_offset(text, edit.start, ::text::PositionRule::Exact);
        auto end = ::text::RopeExt::position_to_offset(text, edit.end, ::text::PositionRule::Exact);
        if (!start || !end || *end < *start)
            return tl::unexpected(base::Error("Language server returned invalid or overlapping text ranges"));
        out.push_back({ { *start, *end }, text.to_string({ *start, *end }), edit.text });
    }
    // By start, then end: an insertion goes before a replacement that starts where it does,
    // whatever order they came in; edits of one span keep theirs.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.range.start < b.range.start || (a.range.start == b.range.start && a.range.end < b.range.end);
    });
    // Comparing neighbours is enough, as the list is sorted and no range ends before it starts.
    // Touching is allowed: 0-4 and 4-7 pass, while 0-5 and 4-7 are refused because 4 is less than
    // 5.
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i].range.start < out[i - 1].range.end)
            return tl::unexpected(base::Error("Language server returned invalid or overlapping text ranges"));
    return out;
}

base::Result<WorkspaceEditOutcome> apply_workspace_text_edits(
    const std::vector<FileTextEdits>& batch, const WorkspaceEditContext& context)
{
    if (batch.empty())
        return tl::unexpected(base::Error("The language server returned no edits"));

    // Items by canonical file, in their order.
    struct Target {
        fs::path path;
        std::optional<std::string> digest;
        std::vector<ProtocolTextEdit> edits;
    };
    std::vector<Target> targets;
    std::set<fs::path> named;
    for (const auto& item : batch) {
        auto path = base::file_uri_to_path(item.uri);
        if (!path)
            return tl::unexpected(base::Error("Workspace edits require local files"));
        std::error_code ec;
        // Also fails for a file that doesn't exist, so an edit can't create one. Symbolic links
        // are resolved, which makes a file and a link to it meet in `named`.
        fs::path canonical = fs::canonical(*path, ec);
        if (ec)
            return tl::unexpected(base::Error(fmt::format("{}: {}", path->string(), ec.message())));
        if (!named.insert(canonical).second)
            return tl::unexpected(base::Error(fmt::format("Duplicate workspace edit target: {}", canonical.string())));
        targets.push_back({ canonical, item.digest, item.edits });
    }

    std::vector<fs::path> folders;
    for (const auto& folder : context.workspace_folders) {
        std::error_code ec;
        auto canonical = fs::canonical(folder, ec);
        folders.push_back(ec ? folder : canonical);
    }

    // Held until the return, restores included. The context's callbacks from here on run under it,
    // and a `std::mutex` isn't recursive, so none of them may take `file_write_lock()` itself.
    std::lock_guard lock(file_write_lock());
    WorkspaceEditOutcome outcome;
    std::vector<PendingFile> files;
    for (const auto& target : targets) {
        const fs::path& path = target.path;
        if (context.busy && context.busy(path))
            return tl::unexpected(base::Error(fmt::format("Pending changes or a save in progress for {}", path.string())));
        auto check_digest = [&](std::string_view text) -> base::Result<void> {
            if (target.digest && *target.digest != base::sha256_hex(text))
                return tl::unexpected(with_path(base::Error("Contents changed during workspace edit"), path));
            return {};
        };
        // Each editor of the file takes the edits against its own text.
        std::vector<OpenEditorText> open = context.editor_texts ? context.editor_texts(path) : std::vector<OpenEditorText> {};
        for (const OpenEditorText& editor : open) {
            if (auto ok = check_digest(editor.text.to_string()); !ok)
                return tl::unexpected(ok.error());
            auto replacements = resolve_text_edits(editor.text, target.edits);
            if (!replacements)
                return tl::unexpected(with_path(replacements.error(), path));
            outcome.editor_changes.push_back({ path, editor.holder, editor.editor, std::move(*replacements) });
        }
        // An open file is done here: the change goes to its editors' texts, so neither the folder
        // check nor the disk comes into it.
        if (!open.empty())
            continue;
        if (!context.anywhere
            && std::none_of(folders.begin(), folders.end(), [&](const fs::path& f) { return base::path_lies_within(path, f); }))
            return tl::unexpected(base::Error(fmt::format(
                "{} is outside the workspace folders and not open in an editor, so the edit was refused", path.string())));
        PendingFile file;
        file.path = path;
        // Opened for writing already here, so a missing permission ends the batch before anything
        // has changed. The path is canonical; if its last part has become a link since,
        // `O_NOFOLLOW` makes the open fail.
        file.fd = Fd(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
        if (file.fd.get() < 0)
            return tl::unexpected(base::Error(fmt::format("{}: {}", path.string(), system_error(errno))));
        // The lock is advisory: it holds off programs that use `flock` too, but others can still
        // write, which is one reason the text is read again later.
        if (::flock(file.fd.get(), LOCK_EX | LOCK_NB) != 0)
            return tl::unexpected(base::Error(fmt::format("{}: {}", path.string(), "the file is locked by another program")));
        if (::fstat(file.fd.get(), &file.st) != 0 || !S_ISREG(file.st.st_mode))
            return tl::unexpected(base::Error(fmt::format("{}: not a regular file", path.string())));
        auto read = read_from_start(file.fd.get());
        if (!read)
            return tl::unexpected(with_path(read.error(), path));
        file.original = std::move(*read);
        if (!base::utf8::is_valid(file.original))
            return tl::unexpected(base::Error(fmt::format("{}: the file is not UTF-8 text", path.string())));
        if (auto ok = check_digest(file.original); !ok)
            return tl::unexpected(ok.error());
        ::text::Rope rope(file.original);
        auto replacements = resolve_text_edits(rope, target.edits);
        if (!replacements)
            return tl::unexpected(with_path(replacements.error(), path));
        file.updated = apply_replacements(rope, *replacements);
        // A rename would give the file a new inode: its other hard links would keep the old
        // text, and a file of another user would become ours.
        file.in_place = file.st.st_nlink > 1 || file.st.st_uid != ::geteuid();
        files.push_back(std::move(file));
    }

    if (context.after_reads)
        context.after_reads();
    // Every file again: still the file that was read, holding what was read.
    for (auto& file : files) {
        struct stat now {};
        if (::lstat(file.path.c_str(), &now) != 0 || now.st_dev != file.st.st_dev || now.st_ino != file.st.st_ino)
            return tl::unexpected(base::Error(fmt::format("{} was replaced during workspace edit", file.path.string())));
        // A program that writes in place keeps the inode, so it takes this second reading to
        // notice its change.
        auto again = read_from_start(file.fd.get());
        if (!again || base::sha256_hex(*again) != base::sha256_hex(file.original))
            return tl::unexpected(base::Error(fmt::format("{} changed during workspace edit", file.path.string())));
    }

    auto cleanup_temporaries = [&] {
        for (auto& file : files)
            if (file.temporary && !file.replaced) {
                ::unlink(file.temporary->c_str());
                file.temporary.reset();
            }
    };
    // The files changed so far, in the order they were changed; a failure puts them back, the
    // latest (the one that failed) first.
    std::vector<std::size_t> changed;
    // An in-place file is written back through its open descriptor. For a renamed one that
    // descriptor still leads to the old inode, which the path no longer names, so the original
    // goes into a new temporary that is renamed over the path. A failure is noted and the
    // remaining files still get their turn.
    auto restore = [&] {
        std::vector<std::string> failures;
        for (auto i = changed.rbegin(); i != changed.rend(); ++i) {
            auto& file = files[*i];
            base::Result<void> put_back;
            if (file.in_place)
                put_back = write_all_at_start(file.fd.get(), file.original);
            else if (auto temp = write_temporary(file.path, file.original, file.st.st_mode & 07777); !temp)
                put_back = tl::unexpected(temp.error());
            else if (::rename(temp->c_str(), file.path.c_str()) != 0) {
                put_back = tl::unexpected(base::Error(system_error(errno)));
                ::unlink(temp->c_str());
            }
            if (!put_back)
                failures.push_back(fmt::format("{}: {}", file.path.string(), put_back.error().message()));
        }
        return failures;
    };
    auto failed = [&](std::size_t at, const base::Error& cause) -> base::Error {
        cleanup_temporaries();
        auto failures = restore();
        if (failures.empty())
            return base::Error(fmt::format("Could not edit {}: {}", files[at].path.string(), cause.message()));
        std::string joined;
        for (const auto& f : failures)
            joined += (joined.empty() ? "" : ", ") + f;
        return base::Error(fmt::format("Workspace edit failed for {}: {}. Could not restore {}", files[at].path.string(),
            cause.message(), joined));
    };

    // First the temporary files of every file that is renamed into place, then the renames,
    // then the files written in place.
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto& file = files[i];
        if (file.in_place)
            continue;
        // A full disk or a folder that can't be written to shows up here, while the targets still
        // hold their old text; `changed` is empty, so `failed` just removes the temporaries.
        auto temp = write_temporary(file.path, file.updated, file.st.st_mode & 07777);
        if (!temp)
            return tl::unexpected(failed(i, temp.error()));
        file.temporary = *temp;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto& file = files[i];
        if (file.in_place)
            continue;
        if (context.before_replace)
            if (auto ok = context.before_replace(file.path); !ok)
                return tl::unexpected(failed(i, ok.error()));
        if (::rename(file.temporary->c_str(), file.path.c_str()) != 0)
            return tl::unexpected(failed(i, base::Error(system_error(errno))));
        // Noted only once the rename has worked, as a failed one leaves the target as it was.
        file.replaced = true;
        changed.push_back(i);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto& file = files[i];
        if (!file.in_place)
            continue;
        if (context.before_replace)
            if (auto ok = context.before_replace(file.path); !ok)
                return tl::unexpected(failed(i, ok.error()));
        // Marked before the write, unlike the renames: a write that stops halfway has already
        // altered the file, so it must be in `changed` for `failed` to restore it.
        file.replaced = true;
        changed.push_back(i);
        if (auto written = write_all_at_start(file.fd.get(), file.updated); !written)
            return tl::unexpected(failed(i, written.error()));
    }
    outcome.files_written = files.size();
    return outcome;
}

} // namespace app::operations
