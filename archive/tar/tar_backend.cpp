/*
 * Lists, reads and writes TAR archives, plain or compressed. Opening walks the whole archive once
 * and records where each path's member lies, draining a compressed stream so its checks run.
 * Ordinary files of a plain archive are then slices of the source; other members are reached
 * through a forward-moving cursor, in which a decoding thread feeds a walker. A read takes a
 * cursor out of a small pool, owns it while reading and puts it back, so reads in rising ordinal
 * share one pass. The cursor asks one operation at a time for cancellation, and that tie must be
 * cut before the cursor is shared again.
 */
#include "archive/tar/tar_backend.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "archive/api/member_cache.hpp"
#include "base/utf8.hpp"
#include "archive/tar/codecs.hpp"
#include "archive/tar/tar_format.hpp"

namespace extensions::tar {

using namespace archive_api;

namespace {

// What the opening pass learned about one member. The ordinal and header offset come from the
// walker, so a later pass over the same stream meets the same numbers.
struct TarMember {
    std::uint64_t ordinal { 0 };
    std::uint64_t header_offset { 0 }; // in the decoded stream
    // Set just for ordinary files of an uncompressed archive. Without it a read has to go through
    // a cursor, which includes sparse files in a plain archive, because their holes are not
    // stored.
    std::optional<std::uint64_t> offset;
    std::uint64_t size { 0 };
    bool directory { false };
    bool symlink { false };
    // Milliseconds, while the walker gives seconds; zero when the header's time could not be read.
    double modified { 0 };
    std::optional<std::uint32_t> mode;
};

struct Members {
    std::map<std::string, TarMember> by_path;
    std::uint64_t left_out { 0 };
    std::vector<FrameStart> frames; // of a Zstandard stream of several frames, an xz file of several blocks
    std::uint32_t xz_check { 0 };
};

// The guarded check asks whichever operation currently drives the cursor; the decoding
// thread asks it, so the operation is set and cleared under the lock.
struct CursorCheck {
    // Held during the whole check as well as the switch, so once drive(nullptr) returns, no check
    // on the old operation is still running and the operation may go away.
    std::mutex mutex;
    ArchiveUnlocker* unlocker { nullptr };
    void drive(ArchiveUnlocker* u)
    {
        std::lock_guard lock(mutex);
        unlocker = u;
    }
    base::Result<void> check()
    {
        std::lock_guard lock(mutex);
        // With no operation attached the check passes, which lets the decoding thread fill its few
        // chunks between reads.
        return unlocker ? unlocker->check_cancelled() : base::Result<void> {};
    }
};

// One decompressing pass over the archive, positioned after some entry. Its decoding
// thread asks `check` and reads through `stream`, so a cursor always ends whole: the
// walker first, then the stream (its thread stopped and joined), and the check last. A
// cursor assigned over (as a vector shifts its elements) ends that way before it takes
// the other's parts; member-wise assignment would free the check under a running thread.
struct Cursor {
    std::unique_ptr<CursorCheck> check;
    std::unique_ptr<ReadAhead> stream;
    std::unique_ptr<TarWalker> walker;

    Cursor() = default;
    // The default move is enough here because a new cursor has nothing to end. The walker refers
    // to the stream, and the stream to the check, by heap address, so moving the three pointers
    // leaves those references valid.
    Cursor(Cursor&&) noexcept = default;
    Cursor& operator=(Cursor&& other) noexcept
    {
        if (this != &other) {
            end();
            walker = std::move(other.walker);
            stream = std::move(other.stream);
            check = std::move(other.check);
        }
        return *this;
    }
    ~Cursor() { end(); }

private:
    void end()
    {
        // The order matters: the walker refers to the stream, and the stream's thread may be
        // calling the check until the stream is destroyed.
        walker.reset();
        stream.reset();
        check.reset();
    }
};

// A cursor from the start, or from `frame` (a frame start of the stream) when it is given.
base::Result<Cursor> make_cursor(const VirtualFile& source, Compression compression, const FrameStart* frame = nullptr,
                                 std::uint64_t ordinal = 0, std::uint64_t header_offset = 0, std::uint32_t xz_check = 0,
                                 ArchiveUnlocker* driver = nullptr)
{
    Cursor c;
    c.check = std::make_unique<CursorCheck>();
    c.check->drive(driver); // the skip to the member reads under the operation's checks
    // The reader's callback takes this plain pointer and not `c`, since `c` is moved out to the
    // caller while the check stays at its address.
    CursorCheck* check = c.check.get();
    // A frame start cuts the source at its compressed offset and keeps everything after it, so the
    // cursor can walk on past that frame into later ones.
    VirtualFile from = frame ? TRY(source.slice(frame->compressed, source.length() - frame->compressed)) : source.clone();
    auto guarded = std::make_unique<GuardedReader>(std::move(from), [check] { return check->check(); });
    // A slice at an xz block begins with a block header and not a stream header, so it needs the
    // block decoder and the check type taken from the stream. A Zstandard frame is complete in
    // itself and goes to the ordinary decoder.
    c.stream = std::make_unique<ReadAhead>(frame && compression == Compression::Xz
                                               ? make_xz_block_decoder(std::move(guarded), xz_check)
                                               : make_decoder(compression, std::move(guarded)));
    c.walker = std::make_unique<TarWalker>(*c.stream, nullptr);
    if (frame) {
        // Decoded bytes of the frame before the entry's first header are passed over.
        std::uint64_t skip = header_offset - frame->decoded;
        // The caller must pick a frame whose decoded offset is not beyond the header, or the
        // subtraction above would wrap. For a frame at 1048576 and a header at 1050624, 2048 bytes
        // are read and dropped.
        std::vector<std::uint8_t> buffer(65536);
        while (skip) {
            auto n = TRY(c.stream->read(std::span(buffer).first(static_cast<std::size_t>(std::min<std::uint64_t>(skip, buffer.size())))));
            if (n == 0)
                return base::fail("TAR entry is missing");
            skip -= n;
        }
        // Comes after the skip, when the stream stands on the member's first header. It gives the
        // walker the ordinal and offset a pass from the start would have reached, so read_entry
        // can compare ordinals.
        c.walker->start_at(ordinal, header_offset);
    }
    return c;
}

// Turns a stored path into the map's key: "././dir/" becomes "dir", while "./", "." and "/" name
// no member and give nothing. Both the opening pass and is_member use it, and their keys must
// agree for passing members to be recognised.
std::optional<std::string> normalise(std::string path)
{
    while (path.rfind("./", 0) == 0)
        path.erase(0, 2);
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    if (path.empty() || path == ".")
        return std::nullopt;
    return path;
}

// Serves reads from the map made at opening, which does not change afterwards. The shared state
// that does change is the pool of cursors and the cache of small members.
class TarArchiveReader final : public ArchiveReader {
public:
    TarArchiveReader(VirtualFile source, Members members, Compression compression)
        : m_source(std::move(source))
        , m_members(std::move(members.by_path))
        , m_left_out(members.left_out)
        , m_frames(std::move(members.frames))
        , m_xz_check(members.xz_check)
        , m_compression(compression)
    {
    }

    std::string debug() const override { return "TarReader { source: " + m_source.debug() + " }"; }

    base::Result<void> for_each_entry(const std::function<base::Result<void>(const ArchiveEntry&)>& callback) override
    {
        // Entries come in path order, the map's order, and not in archive order; read_order gives
        // the latter.
        for (const auto& [path, m] : m_members) {
            ArchiveEntry e;
            e.name = path;
            e.size = m.size;
            e.modified = m.modified;
            e.is_dir = m.directory;
            e.is_symlink = m.symlink;
            e.mode = m.mode;
            TRY(callback(e));
        }
        return {};
    }

    // The pointer stays good for the reader's lifetime, because the map is not altered after
    // construction. Folders and links are refused here, so the callers below deal only in files
    // with content.
    base::Result<const TarMember*> find(std::string_view path) const
    {
        auto text = TRY(check_member_path(path));
        auto it = m_members.find(text);
        if (it == m_members.end())
            return base::fail("TAR entry is missing");
        if (it->second.directory || it->second.symlink)
            return base::fail("TAR entry is not a regular file");
        return &it->second;
    }

    base::Result<void> read_entry(std::string_view path, ArchiveUnlocker& unlocker, const ContentConsumer& consumer) override
    {
        const TarMember* m = TRY(find(path));
        if (m->offset) {
            VirtualFile slice = TRY(m_source.slice(*m->offset, m->size));
            return consumer(slice);
        }
        // A cached member needs no cursor, so a read that goes backwards to a small member does
        // not force a new decoding pass.
        if (auto kept = m_kept.find(m->ordinal)) {
            TRY(unlocker.check_cancelled());
            VirtualFile file = VirtualFile::from_shared_bytes(kept);
            return consumer(file);
        }
        // The cursor comes out of the pool and belongs to this read alone, with no operation
        // attached yet.
        Cursor cursor = TRY(take_cursor(*m, unlocker));
        cursor.check->drive(&unlocker);
        // Whichever way the read ends, the decoding thread (which goes on a few chunks
        // ahead for the next read) stops asking this operation.
        struct Release {
            Cursor& c;
            ~Release()
            {
                // Declared after the cursor, this runs before the cursor is destroyed. After a
                // give_back the cursor has been moved from and its check is null; touching the
                // pooled one here could detach another read's operation.
                if (c.check)
                    c.check->drive(nullptr);
            }
        } release { cursor };
        for (;;) {
            TRY(unlocker.check_cancelled());
            auto entry = TRY(cursor.walker->next());
            if (!entry)
                return base::fail("TAR entry is missing");
            // The cursor stands before the wanted member. Small files it passes are cached,
            // because their bytes are decoded anyway and a later read of them would otherwise need
            // a fresh cursor.
            if (entry->ordinal < m->ordinal) {
                if (entry->size <= MemberCache::passed_member_limit && is_member(*entry))
                    TRY(keep(*entry, *cursor.walker));
                continue;
            }
            // Ordinals only rise, so a greater one means the wanted entry was not met where the
            // opening pass saw it.
            if (entry->ordinal > m->ordinal)
                return base::fail("TAR entry is missing");
            // A small member is read whole before the consumer runs. The walker no longer depends
            // on what the consumer does, so the cursor goes back to the pool even when the
            // consumer fails.
            if (m->size <= MemberCache::read_member_limit) {
                auto bytes = TRY(read_whole(*cursor.walker, m->size));
                m_kept.add(m->ordinal, bytes);
                VirtualFile file = VirtualFile::from_shared_bytes(bytes);
                auto result = consumer(file);
                // Detach before giving back: once in the pool the cursor may be taken by another
                // read, which attaches its own operation.
                cursor.check->drive(nullptr);
                give_back(std::move(cursor));
                return result;
            }
            auto content = cursor.walker->content();
            auto result = consumer(*content);
            // The content reader refers to counters inside the walker, so it has to go before the
            // cursor can pass to another read.
            content.reset();
            // After a failure the stream may be broken or cancelled, so the cursor is dropped and
            // not pooled. A consumer that succeeds without reading everything does no harm, as the
            // walker skips what is left.
            if (result) {
                cursor.check->drive(nullptr);
                give_back(std::move(cursor));
            }
            return result;
        }
    }

    base::Result<std::optional<VirtualFile>> open_entry(std::string_view path) override
    {
        const TarMember* m = TRY(find(path));
        // An empty result says the member cannot be opened in place, being in a compressed archive
        // or sparse; it is not an error.
        if (!m->offset)
            return std::optional<VirtualFile>();
        return std::optional<VirtualFile>(TRY(m_source.slice(*m->offset, m->size)));
    }

    std::optional<std::uint64_t> read_order(std::string_view path) const override
    {
        auto it = m_members.find(std::string(path));
        if (it == m_members.end())
            return std::nullopt;
        // Reading members by rising ordinal lets one cursor serve them all, while a falling one
        // needs the cache, another cursor or a new pass.
        return it->second.ordinal;
    }

    std::uint64_t left_out() const override { return m_left_out; }

private:
    // Whether a passing entry is the member its path names (a path given twice is the later
    // entry's) and a plain file, whose bytes a read of that member would get.
    bool is_member(const TarEntry& entry) const
    {
        // These types are treated as files, as in build_members. PAX sparse files are excluded
        // because the map leaves them out, and members already cached are not read again.
        char t = entry.type;
        if (!(t == '0' || t == '\0' || t == '7' || t == 'S') || entry.pax_gnu_sparse || m_kept.contains(entry.ordinal))
            return false;
        auto path = normalise(entry.path);
        if (!path)
            return false;
        auto it = m_members.find(*path);
        // Comparing ordinals settles duplicates: if "a" is entry 3 and again entry 9, the map
        // holds 9, and entry 3 is passed without being cached.
        return it != m_members.end() && it->second.ordinal == entry.ordinal && !it->second.directory && !it->second.symlink;
    }
    // The content of the walker's current entry, read whole.
    static base::Result<std::shared_ptr<const std::string>> read_whole(TarWalker& walker, std::uint64_t size)
    {
        return MemberCache::read_whole(*walker.content(), size);
    }
    base::Result<void> keep(const TarEntry& entry, TarWalker& walker)
    {
        // Uses up the entry's content; the walker's next step then has only padding to skip. A
        // failure here also ends the read that was passing by.
        m_kept.add(entry.ordinal, TRY(read_whole(walker, entry.size)));
        return {};
    }

    // A kept cursor that has not yet passed the member and has no frame start between it
    // and the member; else a fresh one from the member's frame (or the stream's start).
    base::Result<Cursor> take_cursor(const TarMember& m, ArchiveUnlocker& unlocker)
    {
        const FrameStart* frame = nullptr;
        // Frame starts are in stream order, so the last match is the nearest one at or before the
        // member's header.
        for (const auto& f : m_frames)
            if (f.decoded <= m.header_offset)
                frame = &f;
        {
            std::lock_guard lock(m_mutex);
            // With frames at decoded offsets 0, 4 MiB and 8 MiB and a member at 9 MiB, a cursor at
            // 5 MiB is passed over, since starting at 8 MiB decodes less; one at 8.5 MiB is taken.
            // An equal ordinal is fine, as that entry is still to come.
            for (auto it = m_cursors.begin(); it != m_cursors.end(); ++it)
                if (it->walker->next_ordinal() <= m.ordinal
                    && (!frame || it->walker->next_offset() >= frame->decoded)) {
                    Cursor c = std::move(*it);
                    m_cursors.erase(it);
                    return c;
                }
        }
        // The first frame is the start of the stream, where the ordinary decoder begins without
        // any skip.
        if (frame && frame->decoded == 0)
            frame = nullptr;
        auto made = make_cursor(m_source, m_compression, frame, m.ordinal, m.header_offset, m_xz_check, &unlocker);
        if (made)
            made->check->drive(nullptr); // until read_entry drives it, with its release
        return made;
    }
    void give_back(Cursor cursor)
    {
        // The oldest cursor let go waits for its decoding thread; that wait is not made
        // under the lock another read needs.
        std::optional<Cursor> oldest;
        // Taken after `oldest` is declared, so it is released before `oldest` is destroyed and its
        // thread joined. Swapping the two lines would hold the lock through that wait.
        std::lock_guard lock(m_mutex);
        m_cursors.push_back(std::move(cursor));
        // Returned cursors join at the back, so when a fifth arrives the front one has been
        // waiting longest.
        if (m_cursors.size() > kept_cursors) {
            oldest.emplace(std::move(m_cursors.front()));
            m_cursors.erase(m_cursors.begin());
        }
    }

    VirtualFile m_source;
    std::map<std::string, TarMember> m_members;
    std::uint64_t m_left_out { 0 };
    std::vector<FrameStart> m_frames;
    std::uint32_t m_xz_check { 0 };
    Compression m_compression;
    static constexpr std::size_t kept_cursors = 4;
    // Guards m_cursors. A cursor taken out is used without the lock because no other read can
    // reach it.
    std::mutex m_mutex;
    std::vector<Cursor> m_cursors;
    // Keyed by ordinal and not by path, so two entries with the same path cannot be confused.
    MemberCache m_kept;
};

// Makes the one full pass at opening. Given a taker and a compressed stream, it also hands each
// ordinary file's content over as it goes by, saving a second decoding.
base::Result<Members> build_members(const VirtualFile& source, Compression compression, ArchiveUnlocker& unlocker,
                                    const MemberTaker* take = nullptr)
{
    Members out;
    auto& members = out.by_path;
    std::string last; // the entry whose data the stream was in
    VirtualFile plain = source.clone();
    // Declared after `out`, since the decoder writes frame starts into out.frames and must be
    // destroyed first.
    std::unique_ptr<Reader> stream;
    if (compression != Compression::None)
        stream = std::make_unique<ReadAhead>(make_decoder(compression,
                                                          std::make_unique<GuardedReader>(source.clone(), [&unlocker] {
                                                              return unlocker.check_cancelled();
                                                          }),
                                                          &out.frames),
                                             streaming_depth);
    // A plain archive is also given as seekable, so the walker jumps over member data and opening
    // reads little more than headers.
    TarWalker walker(stream ? *stream : static_cast<Reader&>(plain), stream ? nullptr : &plain);
    for (;;) {
        TRY(unlocker.check_cancelled());
        auto next = walker.next();
        if (!next) {
            // A cancellation is returned as it is, so callers can still recognise it, and damage
            // before the first entry has no name to add.
            if (last.empty() || is_unlock_cancelled(next.error()))
                return tl::unexpected(next.error());
            return tl::unexpected(next.error().context("Damaged TAR entry: " + last));
        }
        auto& entry = *next;
        if (!entry) {
            // The stream is read to its very end so that its own checks (gzip CRC-32 and
            // size, xz and Zstandard checksums) pass before any member is offered as whole.
            if (stream) {
                auto rest = drain(*stream);
                if (!rest)
                    return tl::unexpected(is_unlock_cancelled(rest.error()) || last.empty()
                                              ? rest.error()
                                              : rest.error().context("Damaged TAR entry: " + last));
            }
            // The xz decoder records no starts of its own, so they are read from the file's index,
            // after the whole stream has decoded without error.
            if (compression == Compression::Xz)
                out.frames = TRY(xz_block_starts(source, out.xz_check));
            break;
        }
        // Set before the filters below, so damage inside an entry that is not listed is still
        // reported with its name, made printable if it is not UTF-8.
        last = base::utf8::lossy(entry->path);
        char t = entry->type;
        bool file = t == '0' || t == '\0' || t == '7' || t == 'S';
        bool dir = t == '5';
        // Hard and symbolic links are both listed as links with size zero, and find refuses to
        // read either.
        bool link = t == '1' || t == '2';
        if (!file && !dir && !link)
            continue;
        // Counted, so the reader can report how many entries it could not offer. Device nodes and
        // other types are passed over above without being counted.
        if (entry->pax_gnu_sparse || !base::utf8::is_valid(entry->path)) {
            ++out.left_out;
            continue;
        }
        // A file entry whose name ends in a slash is a folder, as old archives wrote it. This must
        // be tested before normalise strips the slash.
        if (file && !entry->path.empty() && entry->path.back() == '/' && t != 'S')
            dir = true, file = false;
        auto path = normalise(entry->path);
        if (!path)
            continue;
        TarMember m;
        m.ordinal = entry->ordinal;
        m.header_offset = entry->header_offset;
        m.size = dir || link ? 0 : entry->size;
        m.directory = dir;
        m.symlink = link;
        m.modified = entry->mtime_seconds ? *entry->mtime_seconds * 1000.0 : 0.0;
        m.mode = entry->mode;
        if (compression == Compression::None && file && t != 'S') {
            // The first test keeps the subtraction in the second from wrapping. With 1024 bytes,
            // data at 512 and size 600, 512 remain and the open fails.
            if (entry->data_offset > source.length() || source.length() - entry->data_offset < entry->size)
                return base::fail("TAR entry extends beyond the archive");
            m.offset = entry->data_offset;
        }
        // A compressed stream's member passes here once; a plain one is read in place later.
        if (take && *take && stream && file && t != 'S') {
            // The taker need not read to the end; the walker's next step skips the rest. A path
            // given twice is handed over twice, in archive order.
            auto content = walker.content();
            TRY((*take)(PassingMember { *path, m.size, m.mode, m.modified }, *content));
        }
        // A later entry replaces an earlier one of the same path, as extracting in order would,
        // even when one is a folder and the other a file.
        members[*path] = m;
    }
    return out;
}

class TarFormat final : public ArchiveBackend {
public:
    std::string_view debug_name() const override { return "TarFormat"; }
    const ArchiveReadDescriptor& read_descriptor() const override
    {
        static const ArchiveReadDescriptor d { "ostrel.tar", "TAR Archives", std::string(program_version()),
                                               { "tar", "tar.gz", "tgz", "tar.bz2", "tbz2", "tbz", "tar.xz", "txz",
                                                 "tar.zst", "tzst" },
                                               false };
        return d;
    }
    const ArchiveCreateDescriptor* create_descriptor() const override
    {
        // The choice ids here have to match the strings create compares; an id it does not know
        // makes it fail.
        static const ArchiveCreateDescriptor d {
            "TAR",
            "tar",
            { { "compression", "Compression", ArchiveCreateOption::Kind::Choice,
                { { "none", "None", {} }, { "gzip", "gzip", "tar.gz" }, { "bzip2", "bzip2", "tar.bz2" },
                  { "xz", "xz", "tar.xz" }, { "zstd", "Zstandard", "tar.zst" } },
                "none" } },
        };
        return &d;
    }
    base::Result<std::unique_ptr<ArchiveReader>> open(VirtualFile source, ArchiveUnlocker& unlocker) const override
    {
        return open_taking(std::move(source), unlocker, {});
    }
    base::Result<std::unique_ptr<ArchiveReader>> open_taking(VirtualFile source, ArchiveUnlocker& unlocker,
                                                             const MemberTaker& take) const override
    {
        std::uint8_t head[6];
        VirtualFile probe = source.clone();
        // A source shorter than six bytes gives a smaller count, and only the bytes read are
        // examined.
        auto n = TRY(read_full(probe, head));
        Compression compression = detect_compression({ head, n });
        auto members = TRY(build_members(source, compression, unlocker, &take));
        return std::unique_ptr<ArchiveReader>(
            std::make_unique<TarArchiveReader>(std::move(source), std::move(members), compression));
    }
    base::Result<void> create(const std::vector<ArchiveInputEntry>& entries, const OptionValues& options,
                              SeekableWriter& output) const override
    {
        Compression c = Compression::None;
        if (auto it = options.find("compression"); it != options.end()) {
            auto v = it->second.view();
            if (v == "none")
                c = Compression::None;
            else if (v == "gzip")
                c = Compression::Gzip;
            else if (v == "bzip2")
                c = Compression::Bzip2;
            else if (v == "xz")
                c = Compression::Xz;
            else if (v == "zstd")
                c = Compression::Zstd;
            else
                return base::fail("Unknown TAR compression setting");
        }
        auto encoder = make_encoder(c, output);
        TarWriter writer(*encoder);
        for (const auto& e : entries) {
            auto path = TRY(check_member_path(e.path));
            // A missing or negative time is written as zero.
            std::int64_t mtime = e.modified && e.modified->seconds > 0 ? e.modified->seconds : 0;
            if (e.content) {
                // Only the permission bits are kept, so 04755 is written as 0755; files default to
                // 0644 and folders to 0755.
                std::uint32_t mode = e.mode ? (*e.mode & 0777) : 0644;
                TRY(e.content([&](Reader& content) { return writer.add(path, '0', mode, mtime, e.size, &content); }));
            } else {
                std::uint32_t mode = e.mode ? (*e.mode & 0777) : 0755;
                TRY(writer.add(path, '5', mode, mtime, 0, nullptr));
            }
        }
        // The writer's closing zero blocks pass through the encoder, so they must be written
        // before the encoder completes its own format.
        TRY(writer.finish());
        return encoder->finish();
    }
};

} // namespace

const ArchiveBackend& tar_backend()
{
    static const TarFormat format;
    return format;
}

} // namespace extensions::tar
