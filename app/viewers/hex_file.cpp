/*
 * Opens a file as a picture, text or raw bytes, and writes byte edits back into a local file in
 * place. Opening a local file records a `SavedFileState` from the same descriptor its bytes are
 * read through. `save_hex_edits` compares that state, and the old byte of each edit, with the disk
 * before its first write. It then writes the grouped runs and syncs; when a step of that fails, it
 * tries to put the old bytes back. Success yields a fresh state, which the next save has to be
 * given.
 */
#include "app/viewers/hex_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>

#include "app/archives/bounded.hpp"
#include "app/panels/encoding.hpp"
#include "app/operations/opening.hpp"
#include "base/fs.hpp"
#include "base/sha256.hpp"
#include "base/utf8.hpp"
#include "core/sys.hpp"

namespace app::viewers {

namespace {

// Inclusive: a file of exactly 16,777,216 bytes still counts as text size.
constexpr std::uint64_t text_limit = 16ull << 20;
constexpr std::uint64_t sample_size = 64ull << 10;
constexpr std::string_view changed_on_disk = "File changed on disk. Your edits are still open.";

// Reads exactly `length` bytes at `offset` of the descriptor.
base::Result<std::string> pread_exact(int fd, std::uint64_t offset, std::size_t length)
{
    // `pread` may return fewer bytes than asked, so the loop goes on from `done`. It leaves the
    // descriptor's own offset alone, unlike `seek_to`.
    std::string out(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return base::fail(base::os_error(errno));
        // Zero means the file ends before the range does; without this exit the loop would never
        // finish.
        if (n == 0)
            return base::fail("Unexpected end of file");
        done += static_cast<std::size_t>(n);
    }
    return out;
}

base::Result<void> seek_to(int fd, std::uint64_t offset)
{
    if (core::sys().lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
        return base::fail(base::os_error(errno));
    return {};
}

// Writes at the descriptor's current offset, so a `seek_to` has to come right before it.
base::Result<void> write_bytes(int fd, std::string_view bytes)
{
    auto written = base::write_all(fd, bytes, &core::sys_write);
    if (!written)
        return base::fail(written.error());
    return {};
}

base::Result<void> data_sync(int fd)
{
    for (;;) {
        if (core::sys().fdatasync(fd) == 0)
            return {};
        if (errno != EINTR)
            return base::fail(base::os_error(errno));
    }
}

// Puts the old bytes of `runs` back and syncs; the first failure stops it.
base::Result<void> restore_runs(int fd, const std::vector<EditRun>& runs, std::size_t count)
{
    // Old and new bytes of a run have equal length, so this overwrites exactly what the save
    // wrote. With a `count` of 0 only the sync happens.
    for (std::size_t i = 0; i < count; ++i) {
        TRY(seek_to(fd, runs[i].start));
        TRY(write_bytes(fd, runs[i].old_bytes));
    }
    return data_sync(fd);
}

// The failure that stopped the save stays the reported error; the context added tells whether the
// file has its old bytes again.
base::Error restored_or_not(int fd, const std::vector<EditRun>& runs, std::size_t count, base::Error failure)
{
    auto restored = restore_runs(fd, runs, count);
    if (restored)
        return std::move(failure).context("Save failed. The affected bytes were restored.");
    return std::move(failure).context("Save failed and could not restore the affected bytes: " + restored.error().message());
}

// Allocates the whole `length` up front, so callers keep it within `text_limit`.
base::Result<std::string> read_range(const archive_api::VirtualFile& file, std::uint64_t offset, std::uint64_t length)
{
    std::string out(static_cast<std::size_t>(length), '\0');
    TRY(file.read_exact_at(offset, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), out.size())));
    return out;
}

bool is_binary_extension(const std::optional<std::string>& extension)
{
    // The match is exact: lower case, without the dot.
    static constexpr std::string_view names[] = { "bin", "exe", "dll", "so", "dylib", "o", "obj" };
    return extension && std::ranges::find(names, std::string_view(*extension)) != std::end(names);
}

// The digest covers `raw`, the bytes as read, not the decoded text. `raw` must not view the string
// moved into `text`.
OpenedText text_of(std::string text, std::string_view raw, std::string encoding, bool bom, bool lenient)
{
    return OpenedText { std::move(text), std::move(encoding), bom, lenient, base::sha256_hex(raw) };
}

} // namespace

base::Result<SavedFileState> file_fingerprint_of_descriptor(int fd)
{
    auto state = core::file_state_of_fd(fd);
    if (!state)
        return base::fail(state.error().to_error());
    SavedFileState saved;
    saved.fingerprint = core::FileFingerprint::of(*state);
    // The duplicate keeps the file open after the caller closes `fd`. While it is open the inode
    // number cannot be reused, so an equal device and inode later really mean the same file.
    int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return base::fail(base::os_error(errno));
    saved.handle = std::make_shared<base::Fd>(copy);
    struct stat st {};
    if (::fstat(copy, &st) != 0)
        return base::fail(base::os_error(errno)); // the handle closes the duplicate
    saved.device = st.st_dev;
    saved.inode = st.st_ino;
    return saved;
}

base::Result<SavedFileState> file_fingerprint_at_path(const std::filesystem::path& path)
{
    base::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return base::fail(base::os_error(errno));
    return file_fingerprint_of_descriptor(fd.get());
}

bool saved_file_state_eq(const SavedFileState& a, const SavedFileState& b)
{
    // The handles are left out: two states of one file hold different descriptors.
    return a.fingerprint == b.fingerprint && a.device == b.device && a.inode == b.inode;
}

// Joins edits at neighbouring offsets into one run, which needs them in ascending order. Edits at
// 5, 6 and 9 give a run of two bytes at 5 and a run of one byte at 9.
std::vector<EditRun> group_edit_runs(const HexOverlay& edits)
{
    std::vector<EditRun> runs;
    for (const auto& [offset, edit] : edits) {
        if (runs.empty() || runs.back().start + runs.back().new_bytes.size() != offset)
            runs.push_back({ offset, {}, {} });
        runs.back().old_bytes.push_back(static_cast<char>(edit.file_byte));
        runs.back().new_bytes.push_back(static_cast<char>(edit.new_byte));
    }
    return runs;
}

base::Result<SavedFileState> save_hex_edits(const std::filesystem::path& path, const SavedFileState& opened,
                                            const HexOverlay& edits)
{
    // One save at a time in this process; the advisory lock keeps other cooperating
    // processes out.
    static std::mutex saves;
    std::lock_guard hold(saves);

    // Neither `O_CREAT` nor `O_TRUNC`: a missing file is an error, and an existing one keeps its
    // bytes and length.
    base::Fd fd(core::sys().open(path.c_str(), O_RDWR | O_CLOEXEC, 0), &core::sys_close);
    if (!fd)
        return base::fail(base::os_error(errno));
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return base::fail(std::string("Could not lock the file for saving: ")
                          + (errno == EWOULDBLOCK ? "lock acquisition failed because the operation would block"
                                                  : "lock acquisition failed due to I/O error"));
    // Taken from the open descriptor, not the path, so the file compared is the one that will be
    // written.
    auto now = TRY(file_fingerprint_of_descriptor(fd.get()));
    if (!saved_file_state_eq(now, opened))
        return base::fail(std::string(changed_on_disk));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return base::fail(base::os_error(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);

    const std::vector<EditRun> runs = group_edit_runs(edits);
    for (const EditRun& run : runs) {
        // Subtracting avoids a sum that could wrap, and the first test keeps the subtraction from
        // wrapping. With a size of 100, a run of 3 bytes at 98 is refused because 3 > 2.
        if (run.start > size || run.new_bytes.size() > size - run.start)
            return base::fail("Edit extends beyond the end of the file");
        // Finds a change the fingerprint missed, and proves that `old_bytes` is what a restore has
        // to put back.
        auto on_disk = TRY(pread_exact(fd.get(), run.start, run.old_bytes.size()));
        if (on_disk != run.old_bytes)
            return base::fail(std::string(changed_on_disk));
    }
    // The last check before the first write; up to here a failure leaves the file untouched.
    TRY(core::ensure_source_unchanged(opened.fingerprint, path));

    for (std::size_t i = 0; i < runs.size(); ++i) {
        // A failed seek has not touched run `i`, so only the runs before it go back. A failed
        // write may have stored part of run `i`, hence `i + 1` below: if the write of run 1 fails,
        // runs 0 and 1 are restored.
        if (auto sought = seek_to(fd.get(), runs[i].start); !sought)
            return base::fail(restored_or_not(fd.get(), runs, i, sought.error()));
        if (auto written = write_bytes(fd.get(), runs[i].new_bytes); !written)
            return base::fail(restored_or_not(fd.get(), runs, i + 1, written.error()));
    }
    if (auto synced = data_sync(fd.get()); !synced)
        return base::fail(restored_or_not(fd.get(), runs, runs.size(), synced.error()));
    fd.reset(); // releases the lock

    // `opened` describes the file before these writes, so the next save needs a state read now.
    auto saved = file_fingerprint_at_path(path);
    if (!saved)
        return base::fail(std::move(saved).error().context("Bytes were saved, but the file could not be reopened"));
    // Only the identity is compared, since the save itself may change the fingerprint. A
    // difference means the path now names another file than the one written.
    if (saved->device != opened.device || saved->inode != opened.inode)
        return base::fail("The file was replaced while saving. Your edits are still open.");
    return std::move(*saved);
}

// A NUL byte or invalid UTF-8 makes it binary. A character cut off at the end counts against the
// sample only when `complete`, because a partial sample may simply stop in the middle of one.
bool is_binary_sample(std::string_view sample, bool complete)
{
    if (sample.find('\0') != std::string_view::npos)
        return true;
    auto validity = base::utf8::validity(sample);
    return validity == base::utf8::Validity::Invalid || (complete && validity == base::utf8::Validity::Truncated);
}

base::Result<OpenedFile> open_for_editing(const panels::PanelLocation& location, bool viewer, Presentation requested,
                                          const archives::FileSystemContext& context, std::optional<std::string> encoding)
{
    const bool hex = requested == Presentation::Hex || requested == Presentation::Dump;
    const auto extension = location.extension();
    // Only a viewer's non-local picture is read whole here; a local one goes on to the steps
    // below. The "x." prefix turns the bare extension into a file name for the format lookup.
    if (viewer && !hex && requested != Presentation::Text && !location.as_local() && extension
        && operations::image_format_for(std::filesystem::path("x." + *extension)))
        return OpenedImage { TRY(archives::read_file_bounded_16mib(location, context)) };

    std::optional<archive_api::VirtualFile> source;
    std::optional<SavedFileState> state;
    // A file edited where it is, on a server or in an extension's file system: a save needs the
    // version that was read.
    std::optional<bool> versioned;
    const auto* provider = location.as_provider();
    // When this gives nothing, `source` stays empty and the bounded read below serves the file
    // instead.
    if (provider && !hex && context.providers && context.providers->edit_source)
        if (auto editable = TRY(context.providers->edit_source(provider->path, core::new_cancel_flag()))) {
            source = std::move(editable->source);
            versioned = editable->versioned;
        }
    if (source) {
        // Opened above.
    } else if (const auto* local = location.as_local()) {
        // Without O_NONBLOCK a named pipe would hold the open until some writer came.
        base::Fd fd(::open(local->path.path().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        if (!fd)
            return base::fail(base::os_error(errno));
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0)
            return base::fail(base::os_error(errno));
        if (!S_ISREG(st.st_mode))
            return base::fail("Expected a regular file");
        // The flag was needed only for the open. Status flags belong to the open file, so the
        // duplicate made next shares the cleared setting.
        if (int flags = ::fcntl(fd.get(), F_GETFL); flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return base::fail(base::os_error(errno));
        // Must come before `release()` gives the descriptor away. State and source then describe
        // the same file even if the path is replaced meanwhile.
        state = TRY(file_fingerprint_of_descriptor(fd.get()));
        source = TRY(archive_api::VirtualFile::open_local_fd(fd.release()));
    } else {
        source = TRY(archives::read_bounded(location, context, core::new_cancel_flag()));
    }
    // Hex and dump skip the size and content tests below. `state` is set only for a local file,
    // and without it a `HexBuffer` cannot save.
    if (hex)
        return OpenedBinary { std::move(*source), std::move(state) };

    const std::uint64_t length = source->length();
    if (location.as_local() && length <= text_limit) {
        // Three bytes are enough for the longest mark looked for here, UTF-8's EF BB BF; a shorter
        // file gives what it has.
        auto head = TRY(read_range(*source, 0, std::min<std::uint64_t>(3, length)));
        auto parsed = panels::parse_encoding_name(encoding.value_or("utf8"));
        panels::TextEncoding chosen = parsed ? *parsed : panels::TextEncoding {};
        auto mark = panels::sniff_bom(head, chosen.encoding);
        // Unmarked UTF-8 that nobody asked for by name goes on to the binary tests below, as does
        // text that fails to decode.
        if (mark.found || encoding || chosen.encoding != panels::Encoding::Utf8) {
            panels::TextEncoding used { mark.encoding, mark.found };
            auto whole = TRY(read_range(*source, 0, length));
            // NUL is looked for after decoding, since UTF-16 has zero bytes in ordinary text: "A"
            // is 41 00 in little-endian order.
            if (auto text = panels::decode_text(used, whole); text && text->find('\0') == std::string::npos)
                return text_of(std::move(*text), whole, used.id(), used.bom, false);
        }
    }
    // Text asked for explicitly in a viewer is shown even when the bytes are binary; the result is
    // marked lenient because the conversion can lose bytes.
    if (viewer && requested == Presentation::Text && length <= text_limit) {
        auto whole = TRY(read_range(*source, 0, length));
        return text_of(base::utf8::lossy(whole), whole, "utf8", false, true);
    }

    auto sample = TRY(read_range(*source, 0, std::min(sample_size, length)));
    if (is_binary_extension(extension) || is_binary_sample(sample, length <= sample_size)
        || (viewer && length > text_limit))
        return OpenedBinary { std::move(*source), std::move(state) };

    if (length > text_limit) {
        // Only an editor gets here, as a viewer's long file already opened as bytes. The middle
        // and the end tell a binary file, opened as bytes, from text that is too long, which is
        // refused.
        for (std::uint64_t at : { length / 2, length - sample_size }) {
            auto more = TRY(read_range(*source, at, sample_size));
            std::size_t skip = 0;
            // The sample may begin inside a character, and a UTF-8 character has at most three
            // continuation bytes. Starting at the second byte of a three-byte character skips two.
            while (skip < 3 && skip < more.size() && base::utf8::is_continuation(more[skip]))
                ++skip;
            if (is_binary_sample(std::string_view(more).substr(skip), false))
                return OpenedBinary { std::move(*source), std::move(state) };
        }
        return base::fail(location.as_local() ? "File exceeds the 16 MiB text editor limit. Use Edit as Hex to edit bytes."
                                              : "File exceeds the 16 MiB text editor limit. Use F3 to preview it.");
    }
    std::string whole = length <= sample_size ? std::move(sample) : TRY(read_range(*source, 0, length));
    // The first sample covered 64 KiB at most; a NUL at offset 100,000 is found only here.
    if (is_binary_sample(whole, true))
        return OpenedBinary { std::move(*source), std::move(state) };
    // True only when an edit source reported no version; an empty `versioned`, as for a local
    // file, does not match.
    if (!viewer && versioned == false)
        return base::fail("The S3 server did not provide a usable ETag for editing. Use F3 to preview the object.");
    // A copy, because the digest still reads `whole` after the text has been moved.
    std::string text = whole;
    return text_of(std::move(text), whole, "utf8", false, false);
}

} // namespace app::viewers
