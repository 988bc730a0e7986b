/*
 * Reads files and archive members under size limits. The two location readers try a local path,
 * then an archive member, then a provider, and fail when none applies. Archive members take their
 * size and encryption mark from the listing first. The reader's data is then held to that size, so
 * a member that turns out longer or shorter is an error, not a truncated result. Cancellation is
 * an error in the functions that return data, while the copy into a descriptor just stops.
 */
#include "app/archives/bounded.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/io.hpp"

namespace app::archives {

namespace {

constexpr std::size_t chunk = 65536;

// Reads through `read` until its end, holding the total to `declared`.
template <typename ReadFn>
base::Result<std::string> read_declared(std::uint64_t declared, const core::CancelFlag& cancel, ReadFn read)
{
    std::string out;
    // Both callers compare `declared` with their limit first, so this reservation cannot exceed
    // that limit.
    out.reserve(static_cast<std::size_t>(declared));
    std::uint8_t buffer[chunk];
    for (;;) {
        if (cancel.is_set())
            return base::fail("File read cancelled");
        // A read still follows once `declared` bytes are in, since only a read of 0 proves the
        // end. With 10 declared, reads of 10 and 0 succeed, while 10 and 1 fail below because 11 >
        // 10.
        auto n = TRY(read(std::span<std::uint8_t>(buffer, chunk)));
        if (n == 0)
            break;
        if (out.size() + n > declared)
            return base::fail("File exceeds its declared size");
        out.append(reinterpret_cast<char*>(buffer), n);
    }
    // Catches the short case: 10 declared, but the source ended after 7.
    if (out.size() != declared)
        return base::fail("File size does not match its contents");
    return out;
}

} // namespace

base::Result<std::string> read_with_size_checks(const panels::PanelLocation& location, const FileSystemContext& context,
                                                std::uint64_t limit, const core::CancelFlag& cancel)
{
    if (cancel.is_set())
        return base::fail("File read cancelled");
    if (const auto* local = location.as_local()) {
        base::Fd owned(::open(local->path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!owned)
            return base::fail(base::os_error(errno));
        int fd = owned.get();
        struct stat st {};
        // The size comes from the open descriptor, not the path, so it describes the same file the
        // bytes are read from even if the path is replaced meanwhile. A file that reports size 0
        // yet yields bytes, as many under /proc do, is refused by `read_declared`.
        if (::fstat(fd, &st) != 0)
            return base::fail(base::os_error(errno));
        std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
        if (size > limit)
            return base::fail("File exceeds the " + std::to_string(limit / 1048576) + " MiB preview limit");
        return read_declared(size, cancel, [&](std::span<std::uint8_t> b) -> base::Result<std::size_t> {
            return TRY(base::read_some(fd, reinterpret_cast<char*>(b.data()), b.size()));
        });
    }
    if (const auto* member = location.as_archive()) {
        auto archive = TRY(open_archive_source(member->source, context.clone(), cancel));
        return read_archive_entry_bounded(*archive, member->member, limit, context, cancel);
    }
    // A provider without a `read` callback falls through to the final error.
    if (const auto* provider = location.as_provider(); provider && context.providers && context.providers->read) {
        auto bytes = TRY(context.providers->read(provider->path, limit, cancel));
        // A provider's word on its own limit is not taken for it.
        if (bytes.size() > limit)
            return base::fail("Files over 16 MiB require the streaming viewer");
        return bytes;
    }
    return base::fail("This filesystem cannot be read here");
}

base::Result<archive_api::VirtualFile> read_bounded(const panels::PanelLocation& location, const FileSystemContext& context,
                                                    const core::CancelFlag& cancel)
{
    if (cancel.is_set())
        return base::fail("File read cancelled");
    if (const auto* local = location.as_local())
        return archive_api::VirtualFile::open_local(local->path.path());
    if (const auto* member = location.as_archive()) {
        auto archive = TRY(open_archive_source(member->source, context.clone(), cancel));
        auto info = TRY(archive_entry_info(*archive, member->member));
        // An empty result means the member has no window onto the archive's source and must be
        // decoded below; an error ends the call.
        if (auto slice = TRY(archive->reader->open_entry(member->member))) {
            if (slice->length() != info.size)
                return base::fail("Archive entry size does not match its contents");
            // The mark is only ever raised here: one the reader already set stays, and a sensitive
            // archive or an encrypted member adds it.
            slice->set_sensitive(slice->sensitive() || archive->sensitive || info.encrypted);
            return std::move(*slice);
        }
        // Only members that must be decoded are limited; a window returned above may be of any
        // size. The read below checks the same limit, but testing it here first gives this message
        // instead of the one about previews.
        if (info.size > in_memory_limit)
            return base::fail("Compressed or encrypted archive entries over " + std::to_string(in_memory_limit >> 20)
                              + " MiB cannot be opened in memory");
        auto bytes = TRY(read_archive_entry_bounded(*archive, member->member, in_memory_limit, context, cancel));
        auto file = archive_api::VirtualFile::from_bytes(std::move(bytes));
        file.set_sensitive(archive->sensitive || info.encrypted);
        return file;
    }
    if (const auto* provider = location.as_provider(); provider && context.providers && context.providers->source)
        return context.providers->source(provider->path, cancel);
    return base::fail("This filesystem cannot be read here");
}

base::Result<std::string> read_file_bounded_16mib(const panels::PanelLocation& location, const FileSystemContext& context)
{
    // The flag is new and not handed to the caller, so this read cannot be cancelled from outside.
    return read_with_size_checks(location, context, preview_limit, core::new_cancel_flag());
}

// Looks the member up by its exact path in the listing, without decoding anything. A symbolic link
// is refused, not followed.
base::Result<EntryInfo> archive_entry_info(OpenedArchive& archive, const std::string& member)
{
    auto listing = TRY(archive.listing());
    auto it = listing->nodes.find(member);
    if (it == listing->nodes.end())
        return base::fail("Archive entry is missing");
    if (it->second.is_dir || it->second.is_symlink)
        return base::fail("Archive entry is not a regular file");
    return EntryInfo { it->second.size, it->second.encrypted };
}

base::Result<std::string> read_archive_entry_bounded(OpenedArchive& archive, const std::string& member, std::uint64_t limit,
                                                     const FileSystemContext& context, const core::CancelFlag& cancel)
{
    auto info = TRY(archive_entry_info(archive, member));
    // Refuses on the listed size before any decoding. A listing that understates the size gains
    // nothing, because `read_declared` stops the stream at that same size.
    if (info.size > limit)
        return base::fail("Archive previews are limited to " + std::to_string(limit / 1048576) + " MiB");
    ContextUnlocker unlocker(context, ArchiveKey { archive.outer.to_display_string(), archive.backend_id }, cancel);
    // Stays unset until the callback has succeeded, which tells a reader that never called it from
    // an empty member, whose result is an empty string.
    std::optional<std::string> bytes;
    TRY(archive.reader->read_entry(member, unlocker, [&](archive_api::Reader& r) -> base::Result<void> {
        bytes = TRY(read_declared(info.size, cancel, [&](std::span<std::uint8_t> b) { return r.read(b); }));
        return {};
    }));
    if (!bytes)
        return base::fail("Archive extension did not return entry data");
    return std::move(*bytes);
}

namespace {
// Writes from a held chunk: 256 KiB costs the least kernel time per byte of the sizes
// measured (larger writes make the page cache take and clear larger folios, which cost more).
constexpr std::size_t in_place_most = 256 * 1024;
} // namespace

// `buffer` must not be empty, since a read of 0 bytes is taken as the end. After an error or a
// cancellation `fd` may hold part of the member, and discarding it is the caller's task.
base::Result<void> copy_entry_to_file(archive_api::Reader& entry, std::uint64_t declared, std::span<std::uint8_t> buffer,
                                      int fd, const core::CancelFlag& cancel, const std::string& name,
                                      const EntryProgress& progress)
{
    std::uint64_t total = 0;
    auto last = std::chrono::steady_clock::now();
    while (!cancel.is_set()) {
        // A decoder's own chunk is written as it is; other readers fill `buffer`.
        std::span<const std::uint8_t> bytes;
        // The held bytes belong to the reader and are written before it is asked for more. A held
        // span of length 0 marks the end just as a read of 0 does.
        if (auto held = TRY(entry.read_in_place(in_place_most)))
            bytes = *held;
        else
            bytes = buffer.first(TRY(entry.read(buffer)));
        std::size_t n = bytes.size();
        if (n == 0) {
            if (total != declared)
                return base::fail("Archive entry size does not match its contents");
            return {};
        }
        total += n;
        // Tested before the write, so `fd` never receives a byte beyond `declared`.
        if (total > declared)
            return base::fail("Archive entry exceeds its declared size");
        TRY(base::write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), n)));
        auto now = std::chrono::steady_clock::now();
        // `last` starts at entry, so a member copied in under 50 ms reports nothing, and the end
        // brings no report of its own. Callers that need a final figure must give it themselves.
        if (progress && now - last >= std::chrono::milliseconds(50)) {
            progress(name, total);
            last = now;
        }
    }
    // Reached only through cancellation; a complete member returns from inside the loop.
    return {};
}

} // namespace app::archives
