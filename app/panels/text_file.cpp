/*
 * Loads, saves and rechecks text files, using a content hash to tell whether the disk still holds
 * what the caller last read. A load returns that hash and the file state; a save takes the hash
 * back and overwrites in place only on a match, or creates the file when no hash is given. The
 * background pass compares states first and reads content only when they differ. Saves run one at
 * a time under a process-wide mutex, which also guards the record of torn writes.
 */
#include "app/panels/text_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/random.hpp"
#include "base/utf8.hpp"

namespace app::panels {

namespace {

std::mutex& save_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Content that our own failed write left behind, per file: the digest the caller last
// read and the digest of the torn content. The next save of that caller may then go
// ahead on what is now on disk instead of being refused as an outside change.
struct TornWrite {
    ContentHash expected;
    ContentHash torn;
};

// Keyed by device and inode, so a record follows the file rather than its path. Access it only
// with `save_mutex` held; an entry stays until a save of that file succeeds.
std::map<std::pair<std::uint64_t, std::uint64_t>, TornWrite>& torn_writes()
{
    static std::map<std::pair<std::uint64_t, std::uint64_t>, TornWrite> map;
    return map;
}

base::Error io_error(int err) { return base::Error(base::os_error(err)); }

// The empty second member tells callers that this is an ordinary failure and not a lost-update
// conflict.
SaveError plain(base::Error error) { return SaveError { std::move(error), std::nullopt }; }

// `current` is empty both when an expected file is gone and when a new file's name was taken
// meanwhile.
SaveError conflict(std::optional<ContentHash> current)
{
    return SaveError { base::Error(std::string(ExternalChange::message)), ExternalChange { current } };
}

// Creates a file that did not exist, without ever replacing one that appeared meanwhile
// and without leaving a temporary name behind.
SaveResult create_new_file(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::path folder = path.parent_path();
    if (folder.empty() || !path.has_filename())
        return tl::unexpected(plain(base::Error("Missing destination folder")));
    // O_TMPFILE opens a file without a name, so if writing or syncing fails, closing the
    // descriptor is enough to discard it.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        base::Fd file(fd);
        if (auto written = base::write_all(fd, bytes); !written)
            return tl::unexpected(plain(written.error()));
        if (::fsync(fd) != 0)
            return tl::unexpected(plain(io_error(errno)));
        // The descriptor's /proc entry is a symbolic link, so linkat needs AT_SYMLINK_FOLLOW to
        // link the file itself. Unlike a rename, linkat fails with EEXIST if the name is already
        // taken.
        std::string proc = "/proc/self/fd/" + std::to_string(fd);
        if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            int err = errno;
            if (err == EEXIST)
                return tl::unexpected(conflict(std::nullopt));
            return tl::unexpected(plain(io_error(err)));
        }
        return {};
    }
    // These errors mean that unnamed files are not available here; others, such as a missing
    // folder or no permission, would hit the named file too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return tl::unexpected(plain(io_error(errno)));
    // No unnamed temporary files on this file system: a named one, linked, then removed.
    std::filesystem::path temp = folder / (".tmp" + base::random_alnum(6));
    fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return tl::unexpected(plain(io_error(errno)));
    // Starts as success and is replaced by the first step that fails. No step returns early, so
    // the unlink below runs whatever the outcome.
    SaveResult result;
    {
        base::Fd file(fd);
        if (auto written = base::write_all(fd, bytes); !written)
            result = tl::unexpected(plain(written.error()));
        else if (::fsync(fd) != 0)
            result = tl::unexpected(plain(io_error(errno)));
        else if (::link(temp.c_str(), path.c_str()) != 0)
            result = tl::unexpected(errno == EEXIST ? conflict(std::nullopt) : plain(io_error(errno)));
    }
    ::unlink(temp.c_str());
    return result;
}

// Expects the caller to hold `save_mutex`. The order matters: lock, hash, compare, reserve space,
// and only then overwrite.
SaveResult save_locked(const std::filesystem::path& path, const std::optional<ContentHash>& expected,
                       std::string_view bytes)
{
    // Opened without O_CREAT, so a missing file shows up as ENOENT, and without O_TRUNC, because
    // the old content must still be hashed.
    int raw = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (raw < 0) {
        int err = errno;
        if (err != ENOENT)
            return tl::unexpected(plain(io_error(err)));
        if (expected)
            return tl::unexpected(conflict(std::nullopt));
        return create_new_file(path, bytes);
    }
    base::Fd file(raw);
    // Taken before hashing so that cooperating programs cannot write between the comparison and
    // the save. It does not wait, since waiting would hold up all other saves behind the mutex.
    if (::flock(raw, LOCK_EX | LOCK_NB) != 0) {
        bool busy = errno == EWOULDBLOCK;
        return tl::unexpected(plain(base::Error(std::string("Could not lock the file for saving: ")
                                                + (busy ? "lock acquisition failed because the operation would block"
                                                        : "lock acquisition failed due to I/O error"))));
    }
    auto fingerprint = file_fingerprint_of_descriptor(raw);
    if (!fingerprint)
        return tl::unexpected(plain(fingerprint.error()));
    auto current = base::content_hash_of_fd(raw);
    if (!current)
        return tl::unexpected(plain(current.error()));
    // Checks the path against the fingerprint taken before hashing, so that the hash is not relied
    // on if the file changed in the meantime.
    if (auto same = core::ensure_source_unchanged(*fingerprint, path); !same)
        return tl::unexpected(plain(same.error()));

    auto key = std::make_pair(static_cast<std::uint64_t>(fingerprint->device.value_or(0)),
                              static_cast<std::uint64_t>(fingerprint->inode.value_or(0)));
    auto& torn = torn_writes();
    bool matches = expected && *expected == *current;
    // Example: a save expecting A fails halfway and leaves T, recorded as (A, T). A retry
    // expecting A finds T and may proceed; if another program has since written U, the save is a
    // conflict.
    if (!matches && expected) {
        auto it = torn.find(key);
        matches = it != torn.end() && it->second.expected == *expected && it->second.torn == *current;
    }
    // An absent `expected` also ends here, because a file that was meant to be new already exists.
    if (!matches)
        return tl::unexpected(conflict(*current));

    // Reserve the blocks first so that a full disk refuses the save before a byte of the
    // old content is overwritten; the size stays until the data is in place.
    if (!bytes.empty() && ::fallocate(raw, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0) {
        // File systems that cannot reserve blocks go on without this protection.
        int err = errno;
        if (err != EOPNOTSUPP && err != ENOSYS)
            return tl::unexpected(plain(io_error(err)));
    }
    // Hashing may have moved the offset, hence the seek. Truncation comes last: saving 4 bytes
    // over 10 overwrites the first 4, then cuts the old tail of 6.
    auto written = [&]() -> base::Result<void> {
        if (::lseek(raw, 0, SEEK_SET) < 0)
            return base::fail(io_error(errno));
        TRY(base::write_all(raw, bytes));
        if (::ftruncate(raw, static_cast<off_t>(bytes.size())) != 0)
            return base::fail(io_error(errno));
        return {};
    }();
    if (!written) {
        // Remember what our failed write left, so that retrying the same save is not
        // mistaken for somebody else's change.
        if (::lseek(raw, 0, SEEK_SET) >= 0)
            if (auto after = base::content_hash_of_fd(raw))
                torn[key] = TornWrite { *expected, *after };
        return tl::unexpected(plain(written.error()));
    }
    torn.erase(key);
    return {};
}

base::Result<std::string> read_local_bounded(const std::filesystem::path& path)
{
    int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (raw < 0)
        return base::fail(io_error(errno));
    base::Fd file(raw);
    struct stat st;
    if (::fstat(raw, &st) != 0)
        return base::fail(io_error(errno));
    if (!S_ISREG(st.st_mode))
        return base::fail("Expected a regular file");
    const char* too_big = "The file exceeds the 16 MiB text limit";
    if (static_cast<std::uint64_t>(st.st_size) > text_limit_bytes)
        return base::fail(too_big);
    auto fingerprint = TRY(file_fingerprint_of_descriptor(raw));
    std::string bytes;
    // The size from fstat is only a hint, as the file may grow during the read; the limit is
    // therefore checked again after each chunk. Exactly 16 MiB is still accepted.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    TRY(base::read_chunks(raw, [&](std::string_view chunk) -> base::Result<void> {
        bytes.append(chunk);
        if (bytes.size() > text_limit_bytes)
            return base::fail(too_big);
        return {};
    }));
    TRY(core::ensure_source_unchanged(fingerprint, path));
    return bytes;
}

// Tells whether `bytes` is the recorded content plus more, by hashing the first `recorded.len`
// bytes. If the old text ended in mid-line, a newline must follow: "a\nb" grown to "a\nbc" does
// not count, "a\nbc\n" does. Equal or shorter content never counts.
bool is_append(const std::string& bytes, const ContentHash& recorded)
{
    std::uint64_t n = recorded.len;
    if (n >= bytes.size())
        return false;
    if (n != 0 && bytes[n - 1] != '\n' && bytes.find('\n', n) == std::string::npos)
        return false;
    return content_hash(std::string_view(bytes).substr(0, n)) == recorded;
}

} // namespace

base::Result<FileFingerprint> file_fingerprint_of_descriptor(int fd)
{
    auto state = core::file_state_of_fd(fd);
    if (!state)
        return base::fail(state.error().to_error());
    return FileFingerprint::of(*state);
}

// A missing file becomes a StatError holding its errno, not Absent. Two failures with the same
// errno compare equal, so a file that stays missing is not reported again once the caller stores
// that state.
FileState file_state_at_path(const std::filesystem::path& path)
{
    auto state = core::file_state(path, core::FollowLinks::Yes);
    if (!state)
        return FileState { FileState::StatError { state.error().os_errno() } };
    return FileState { FileState::Recorded { static_cast<std::uint64_t>(state->device),
                                             static_cast<std::uint64_t>(state->inode), FileFingerprint::of(*state) } };
}

SaveResult save_text_file_locked(const std::filesystem::path& path, const std::optional<ContentHash>& expected,
                                 std::string_view bytes)
{
    std::lock_guard lock(save_mutex());
    return save_locked(path, expected, bytes);
}

base::Result<LoadedText> load_text_file(const std::filesystem::path& path, const TextEncoding& fallback)
{
    // Taken before reading, so a change during or after the read makes a later check see a
    // different state.
    FileState state = file_state_at_path(path);
    auto bytes = TRY(read_local_bounded(path));
    auto sniffed = sniff_bom(bytes, fallback.encoding);
    TextEncoding encoding = sniffed.found ? TextEncoding { sniffed.encoding, true } : fallback;
    auto text = TRY(decode_text(encoding, bytes));
    // The hash covers the raw bytes, byte-order mark included, because a save compares it with
    // what is on disk.
    return LoadedText { std::move(text), encoding, content_hash(bytes), std::move(state) };
}

void check_documents_on_disk(const std::vector<DocumentCheck>& checks, const base::Sender<DocumentCheckResult>& sender,
                             const ArchiveFileReader& read_archive_file)
{
    for (const auto& check : checks) {
        auto root = check.location.root_local_path();
        if (!root)
            continue;
        // For a file inside an archive this is the state of the archive itself, so a change to any
        // member leads to a read of this one.
        FileState before = file_state_at_path(*root);
        if (before == check.state)
            continue;
        // If the hash turns out equal, as after a mere touch, the Unchanged result is still sent
        // and carries the new state.
        DocumentCheckResult result { check.document, check.digest, before, DocumentCheckResult::Unchanged {} };
        auto fail = [&](base::Error error) { result.outcome = DocumentCheckResult::Failed { std::move(error) }; };
        if (const auto* err = std::get_if<FileState::StatError>(&before.value)) {
            fail(io_error(err->kind));
        } else {
            base::Result<std::string> bytes = check.location.as_local()
                ? read_local_bounded(*root)
                : (read_archive_file ? read_archive_file(check.location)
                                     : base::Result<std::string>(base::fail("Archives cannot be read here")));
            if (!bytes) {
                fail(bytes.error());
            } else {
                ContentHash hash = content_hash(*bytes);
                if (hash != check.digest) {
                    // Must be computed before `bytes` is moved into `text` below.
                    bool appended = check.read_only && is_append(*bytes, check.digest);
                    const TextEncoding& enc = check.encoding;
                    base::Result<std::string> text;
                    if (enc.encoding == Encoding::Utf8 && !enc.bom && check.lossy_utf8)
                        text = base::utf8::lossy(*bytes);
                    else if (enc.encoding == Encoding::Utf8 && !enc.bom) {
                        // NUL is valid UTF-8, so the validity test alone would let binary data
                        // through.
                        if (bytes->find('\0') != std::string::npos)
                            text = base::fail("The file now contains binary data");
                        else if (!base::utf8::is_valid(*bytes))
                            text = base::fail("The file is no longer valid UTF-8");
                        else
                            text = std::move(*bytes);
                    } else {
                        text = decode_text(enc, *bytes);
                    }
                    if (text)
                        result.outcome = DocumentCheckResult::Reloaded { std::move(*text), hash, appended };
                    else
                        fail(text.error());
                }
            }
        }
        // A file that changed while it was read is seen again by the next pass.
        if (file_state_at_path(*root) != before)
            continue;
        sender.send(std::move(result));
    }
}

} // namespace app::panels
