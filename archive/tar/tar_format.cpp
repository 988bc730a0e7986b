/*
 * Parses and writes the 512-byte blocks of a TAR stream. The walker turns headers, with the
 * extended headers before them, into entries, and keeps count of the data and padding still ahead.
 * Content readers lower that same count as they read, so the next step skips exactly what was left
 * unread. A content reader is therefore usable only until the walker moves on. The writer does the
 * reverse: a header, the content checked against its announced size, padding, and zero blocks at
 * the end.
 */
#include "archive/tar/tar_format.hpp"

#include <cstring>

#include <fmt/format.h>

namespace extensions::tar {

using archive_api::Reader;

namespace {

// 1 MiB. It bounds the memory a long-name or PAX header can claim through its size field.
constexpr std::uint64_t extended_header_limit = 1 << 20;

// Text up to the first NUL, or the full width if there is none, as in a name of exactly 100 bytes.
// The view points into the block and must be copied to outlive it.
std::string_view field(const std::uint8_t* block, std::size_t at, std::size_t len)
{
    const char* p = reinterpret_cast<const char*>(block + at);
    std::size_t n = 0;
    while (n < len && p[n] != '\0')
        ++n;
    return { p, n };
}

// Reads a numeric field in either form: octal text such as "0000644" (420), or big-endian binary
// when the top bit is set. A blank field is zero; stray characters, negative values and values
// beyond 64 bits give nothing.
std::optional<std::uint64_t> parse_number(const std::uint8_t* p, std::size_t len)
{
    if (p[0] & 0x80) { // base-256
        if (p[0] & 0x40)
            return std::nullopt; // negative
        std::uint64_t v = p[0] & 0x3f;
        for (std::size_t i = 1; i < len; ++i) {
            // If any of the top eight bits is in use, the shift by eight would lose it.
            if (v >> 56)
                return std::nullopt;
            v = (v << 8) | p[i];
        }
        return v;
    }
    std::size_t i = 0;
    while (i < len && (p[i] == ' ' || p[i] == '\0'))
        ++i;
    std::uint64_t v = 0;
    bool any = false;
    for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
        // Likewise for octal: a value with any of its top three bits set cannot be multiplied by
        // eight.
        if (v >> 61)
            return std::nullopt;
        v = v * 8 + (p[i] - '0');
        any = true;
    }
    // After the digits only spaces and NULs may follow, so "12x" is refused and not read as 10.
    for (; i < len; ++i)
        if (p[i] != ' ' && p[i] != '\0')
            return std::nullopt;
    if (!any)
        return 0;
    return v;
}

// The sum covers the whole block with the checksum field itself counted as eight spaces. Some old
// tar programs added the bytes as signed values, so either sum is accepted: a byte 0xC3 counts as
// 195 in one and -61 in the other.
bool checksum_ok(const std::uint8_t* block)
{
    auto stored = parse_number(block + 148, 8);
    if (!stored)
        return false;
    std::uint64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    for (int i = 0; i < 512; ++i) {
        std::uint8_t b = (i >= 148 && i < 156) ? ' ' : block[i];
        unsigned_sum += b;
        signed_sum += static_cast<std::int8_t>(b);
    }
    return *stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

} // namespace

// Gives false only when the stream ends exactly between blocks; ending inside a block is an error.
// It loops because a stream may return fewer bytes than asked.
base::Result<bool> TarWalker::read_block(std::uint8_t* block)
{
    std::size_t got = 0;
    while (got < 512) {
        auto n = TRY(m_stream.read({ block + got, 512 - got }));
        if (n == 0)
            break;
        got += n;
    }
    m_position += got;
    if (got == 0)
        return false;
    if (got < 512)
        return base::fail("TAR archive is truncated");
    return true;
}

base::Result<void> TarWalker::skip_rest()
{
    // m_left has already been lowered by whatever a content reader took. For an untouched
    // 1000-byte entry this is 1000 + 24 = 1024.
    std::uint64_t skip = m_left + m_padding;
    m_left = m_padding = 0;
    if (skip == 0)
        return {};
    if (m_seekable) {
        if (m_position + skip > m_seekable->length()) {
            if (m_position + skip - m_padding > m_seekable->length())
                return base::fail("TAR archive is truncated");
            m_end = true; // only the padding of the last member is missing
            return {};
        }
        // Position and stream move together, so the next header is read from the right place and
        // its offset is recorded correctly.
        m_position += skip;
        TRY(m_seekable->seek(archive_api::SeekFrom::Start, static_cast<std::int64_t>(m_position)));
        return {};
    }
    // A stream that cannot seek is read and thrown away. Here an early end is a truncated archive,
    // since these bytes were announced by a header.
    std::uint8_t buffer[65536];
    while (skip) {
        auto n = TRY(m_stream.read({ buffer, static_cast<std::size_t>(std::min<std::uint64_t>(skip, sizeof buffer)) }));
        if (n == 0)
            return base::fail("TAR archive is truncated");
        skip -= n;
        m_position += n;
    }
    return {};
}

// Extended header data is bounded: by the bytes present when the length is known, and by
// a fixed cap otherwise; it grows only as bytes arrive.
base::Result<std::string> TarWalker::read_data(std::uint64_t size, std::uint64_t limit)
{
    if (size > limit)
        return base::fail("TAR extended header is too large");
    // The inner minimum keeps the subtraction from wrapping if the position is already past the
    // end.
    if (m_seekable && size > m_seekable->length() - std::min(m_position, m_seekable->length()))
        return base::fail("TAR archive is truncated");
    std::string out;
    // Data fills whole blocks, and the padding is read too so that the stream stops at the next
    // header. A size of 700 reads 1024 bytes and keeps 512, then 188. The limit test above keeps
    // the rounding from overflowing.
    std::uint64_t padded = (size + 511) / 512 * 512;
    std::uint8_t block[512];
    for (std::uint64_t done = 0; done < padded; done += 512) {
        if (!TRY(read_block(block)))
            return base::fail("TAR archive is truncated");
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(512, size - std::min(size, done)));
        out.append(reinterpret_cast<char*>(block), take);
    }
    return out;
}

// Skips what is left of the current entry, gathers any extended headers, and returns the entry
// they describe, or nothing at the end. Once the end has been met, further calls keep returning
// nothing.
base::Result<std::optional<TarEntry>> TarWalker::next()
{
    TRY(skip_rest());
    // Content readers refer to this entry, so one made for the previous entry must not be used
    // after this point.
    m_current.reset();
    if (m_end)
        return std::optional<TarEntry>();
    // Taken before any extended header, so a walker started at this offset later reads the long
    // name and PAX records again and builds the same entry.
    const std::uint64_t header_offset = m_position;
    std::optional<std::string> long_name;
    std::map<std::string, std::string> pax;
    for (;;) {
        std::uint8_t block[512];
        // An archive that stops between blocks without its closing zero blocks is accepted as
        // ended.
        if (!TRY(read_block(block))) {
            m_end = true;
            return std::optional<TarEntry>();
        }
        bool zero = true;
        for (auto b : block)
            zero = zero && b == 0;
        // Tested before the checksum: a zero block sums to 256, its eight assumed spaces, while
        // its stored value is 0, so it would be refused as a bad header. One zero block is enough
        // to end the walk.
        if (zero) {
            m_end = true;
            return std::optional<TarEntry>();
        }
        if (!checksum_ok(block))
            return base::fail("TAR header checksum is invalid");
        char type = static_cast<char>(block[156]);
        auto size = parse_number(block + 124, 12);
        if (!size)
            return base::fail("TAR header size is invalid");
        // Both kinds carry their text as data blocks, which must be consumed to reach the next
        // header. The 'K' text is read and dropped.
        if (type == 'L' || type == 'K') {
            std::string data = TRY(read_data(*size, extended_header_limit));
            if (type == 'L')
                long_name = std::string(field(reinterpret_cast<const std::uint8_t*>(data.data()), 0, data.size()));
            continue;
        }
        // Records have the form "length key=value" and a newline, the length counting the whole
        // record. In "12 path=a/b\n" the space is at 2, so the record text is the 8 characters
        // from 3 and the next record starts at 12.
        if (type == 'x') {
            std::string data = TRY(read_data(*size, extended_header_limit));
            std::size_t at = 0;
            while (at < data.size()) {
                std::size_t space = data.find(' ', at);
                if (space == std::string::npos)
                    return base::fail("TAR extended header is malformed");
                std::uint64_t len = 0;
                for (std::size_t i = at; i < space; ++i) {
                    // Stopping once the length exceeds the data keeps the multiplication below
                    // from overflowing on a long row of digits.
                    if (data[i] < '0' || data[i] > '9' || len > data.size())
                        return base::fail("TAR extended header is malformed");
                    len = len * 10 + static_cast<std::uint64_t>(data[i] - '0');
                }
                // The length must reach past its own digits and space, stay inside the data, and
                // end on a newline. The bounds test comes before the index that relies on it.
                if (len <= space - at + 1 || at + len > data.size() || data[at + len - 1] != '\n')
                    return base::fail("TAR extended header is malformed");
                std::string record = data.substr(space + 1, at + len - 1 - space - 1);
                std::size_t eq = record.find('=');
                if (eq == std::string::npos)
                    return base::fail("TAR extended header is malformed");
                // A key given twice keeps its later value. The map is local to this call, so
                // records apply to this one entry.
                pax[record.substr(0, eq)] = record.substr(eq + 1);
                at += len;
            }
            continue;
        }
        TarEntry e;
        // Extended headers take no number, but every entry returned does, including types the
        // caller ignores; that keeps ordinals equal from one pass to another.
        e.ordinal = m_ordinal++;
        e.header_offset = header_offset;
        e.type = type;
        // GNU archives have a space as the sixth byte, so they do not match "ustar" below and
        // their prefix area is not taken for part of the name.
        std::string_view magic = field(block, 257, 6);
        std::string name(field(block, 0, 100));
        if (magic == "ustar" && block[262] == 0) { // POSIX ustar: a prefix may precede the name
            std::string_view prefix = field(block, 345, 155);
            if (!prefix.empty())
                name = std::string(prefix) + "/" + name;
        }
        // A GNU long name overrides the name in the block, and a PAX path, applied further down,
        // overrides both.
        if (long_name)
            name = *long_name;
        // stored_size is what the archive holds and what must be skipped; size is what a reader of
        // the content sees. They part for sparse files.
        e.stored_size = *size;
        e.size = *size;
        if (auto mt = parse_number(block + 136, 12))
            e.mtime_seconds = static_cast<double>(*mt);
        if (auto mode = parse_number(block + 100, 8))
            e.mode = static_cast<std::uint32_t>(*mode & 07777);
        if (type == 'S') {
            // Old GNU sparse: four runs in the header, more in extension blocks.
            auto add_runs = [&](const std::uint8_t* at, int count) -> base::Result<void> {
                for (int i = 0; i < count; ++i) {
                    auto off = parse_number(at + i * 24, 12), len = parse_number(at + i * 24 + 12, 12);
                    if (!off || !len)
                        return base::fail("TAR sparse map is invalid");
                    // Unused slots in the map are zero and are passed over.
                    if (*off == 0 && *len == 0)
                        continue;
                    e.sparse.emplace_back(*off, *len);
                }
                return {};
            };
            // Four runs of 24 bytes from 386 end at 482, where the continuation flag stands,
            // followed by the full size at 483.
            TRY(add_runs(block + 386, 4));
            auto real = parse_number(block + 483, 12);
            if (!real)
                return base::fail("TAR sparse map is invalid");
            e.size = *real;
            bool extended = block[482] != 0;
            int blocks = 0;
            while (extended) {
                // Each extension block holds 21 runs (504 bytes) and then its own flag. The cap
                // allows 86016 extra runs, so a chain of set flags cannot grow the map without
                // end.
                if (++blocks > 4096)
                    return base::fail("TAR sparse map is too large");
                std::uint8_t ext[512];
                if (!TRY(read_block(ext)))
                    return base::fail("TAR archive is truncated");
                TRY(add_runs(ext, 21));
                extended = ext[504] != 0;
            }
            // Runs must rise without overlapping, add up to the stored bytes and end within the
            // full size; the content reader walks them in order and relies on this. Runs (0, 512)
            // and (4096, 512) need 1024 stored bytes and a size of at least 4608.
            std::uint64_t stored = 0, end = 0;
            for (auto& [off, len] : e.sparse) {
                if (off < end || len > UINT64_MAX - off)
                    return base::fail("TAR sparse map is invalid");
                end = off + len;
                stored += len;
            }
            if (stored != e.stored_size || end > e.size)
                return base::fail("TAR sparse map is invalid");
        }
        // PAX values replace those of the header block. Keys of the PAX sparse format only set a
        // flag, which the caller uses to leave the entry out.
        for (const auto& [key, value] : pax) {
            if (key == "path")
                e.path = value;
            else if (key == "size") {
                std::uint64_t v = 0;
                for (char c : value) {
                    // The bound leaves room for any last digit, so v * 10 + 9 still fits in 64
                    // bits.
                    if (c < '0' || c > '9' || v > (UINT64_MAX - 9) / 10)
                        return base::fail("TAR extended header is malformed");
                    v = v * 10 + static_cast<std::uint64_t>(c - '0');
                }
                e.size = e.stored_size = v;
            } else if (key == "mtime") {
                // PAX times may have a fraction of a second. Text left over after the number
                // clears the time, the header's value included.
                char* end = nullptr;
                double v = std::strtod(value.c_str(), &end);
                e.mtime_seconds = (end && *end == '\0') ? std::optional(v) : std::nullopt;
            } else if (key.rfind("GNU.sparse.", 0) == 0)
                e.pax_gnu_sparse = true;
        }
        if (!pax.count("path"))
            e.path = name;
        // Taken after any sparse extension blocks, so it points at the first stored byte.
        e.data_offset = m_position;
        // Headers of links, folders and devices carry no data even when their size says so.
        bool has_data = type != '1' && type != '2' && type != '3' && type != '4' && type != '5' && type != '6';
        if (!has_data)
            e.stored_size = type == 'S' ? e.stored_size : 0;
        m_left = e.stored_size;
        // The outer remainder turns 512 into 0 for sizes that fill their last block: 1000 gives
        // 24, 1024 gives 0.
        m_padding = (512 - e.stored_size % 512) % 512;
        // A copy stays in the walker because content readers refer to it, while the caller gets
        // its own.
        m_current = e;
        return std::optional<TarEntry>(std::move(e));
    }
}

namespace {

// Reads the content of the walker's current entry, filling in the holes of sparse files. The byte
// count and position are the walker's own, held by reference, so a reader dropped halfway leaves
// the walker knowing how much to skip.
class EntryReaderImpl : public Reader {
public:
    EntryReaderImpl(Reader& stream, std::uint64_t& left, std::uint64_t& position, const TarEntry& entry)
        : m_stream(stream)
        , m_left(left)
        , m_position(position)
        , m_entry(entry)
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (out.empty())
            return 0;
        if (m_entry.type != 'S')
            return read_stored(out);
        // Sparse: runs of stored data at their offsets, zeros between.
        if (m_logical >= m_entry.size)
            return 0;
        // Moves past finished runs. With runs (0, 512) and (4096, 512) and size 8192, position 512
        // selects the second run: 3584 zeros follow, then 512 stored bytes, then 3584 zeros to the
        // end.
        while (m_run < m_entry.sparse.size()
               && m_logical >= m_entry.sparse[m_run].first + m_entry.sparse[m_run].second)
            ++m_run;
        std::uint64_t limit = m_entry.size - m_logical;
        if (m_run < m_entry.sparse.size() && m_logical >= m_entry.sparse[m_run].first) {
            std::uint64_t in_run = m_entry.sparse[m_run].first + m_entry.sparse[m_run].second - m_logical;
            // Limited to the current run, so stored bytes do not spill into the hole after it.
            auto n = TRY(read_stored(out.first(static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), in_run)))));
            if (n == 0)
                return base::fail("TAR archive is truncated");
            m_logical += n;
            return n;
        }
        // The position is before the next run or past the last one, so this length is above zero,
        // and a return of 0 keeps meaning the end.
        std::uint64_t hole = m_run < m_entry.sparse.size() ? m_entry.sparse[m_run].first - m_logical : limit;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({ out.size(), hole, limit }));
        std::memset(out.data(), 0, n);
        m_logical += n;
        return n;
    }

    // No value means the caller has to use read; an empty span means the entry has ended. The
    // bytes belong to the stream beneath.
    base::Result<std::optional<std::span<const std::uint8_t>>> read_in_place(std::size_t most) override
    {
        if (m_entry.type == 'S')
            return std::nullopt; // its holes are made here, not held by the stream
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(most, m_left));
        if (want == 0)
            return std::optional(std::span<const std::uint8_t>());
        auto held = TRY(m_stream.read_in_place(want));
        if (!held)
            return std::nullopt;
        if (held->empty())
            return base::fail("TAR archive is truncated");
        m_left -= held->size();
        m_position += held->size();
        return held;
    }

private:
    base::Result<std::size_t> read_stored(std::span<std::uint8_t> out)
    {
        // Bounded by the entry's remaining bytes, so a reader cannot run into the padding or the
        // next header.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_left));
        if (want == 0)
            return 0;
        auto n = TRY(m_stream.read(out.first(want)));
        if (n == 0)
            return base::fail("TAR archive is truncated");
        m_left -= n;
        m_position += n;
        return n;
    }
    Reader& m_stream;
    std::uint64_t& m_left;
    std::uint64_t& m_position;
    const TarEntry& m_entry;
    // Position in the expanded content, holes included; m_left counts stored bytes only.
    std::uint64_t m_logical { 0 };
    std::size_t m_run { 0 };
};

} // namespace

// Needs a current entry, that is, a preceding next() that returned one. All readers made for an
// entry share one count, so a second continues where the first stopped.
std::unique_ptr<Reader> TarWalker::content()
{
    return std::make_unique<EntryReaderImpl>(m_stream, m_left, m_position, *m_current);
}

// ---------------------------------------------------------------- writer

namespace {

void put_octal(std::uint8_t* at, std::size_t len, std::uint64_t value)
{
    // len-1 digits and a NUL; base-256 when the digits do not suffice.
    if (len - 1 < 22 && value >> (3 * (len - 1))) {
        // A 12-byte field holds 11 octal digits, so sizes from 8589934592 (8 GiB) come here. That
        // value puts 0x02 in byte 7 and zeros after it, which parse_number reads back.
        std::memset(at, 0, len);
        at[0] = 0x80;
        for (std::size_t i = len; i-- > 1;) {
            at[i] = static_cast<std::uint8_t>(value & 0xff);
            value >>= 8;
        }
        return;
    }
    // A mode of 0644 in an 8-byte field becomes "0000644" and a NUL.
    std::string digits = fmt::format("{:0{}o}", value, len - 1);
    std::memcpy(at, digits.data(), len - 1);
    at[len - 1] = 0;
}

} // namespace

base::Result<void> TarWriter::header(std::string_view name, char type, std::uint32_t mode, std::int64_t mtime,
                                     std::uint64_t size)
{
    std::uint8_t block[512] {};
    // Cuts a name at 100 bytes; add has by then written the full name in a record of its own.
    std::memcpy(block, name.data(), std::min<std::size_t>(name.size(), 100));
    put_octal(block + 100, 8, mode);
    put_octal(block + 108, 8, 0);
    put_octal(block + 116, 8, 0);
    put_octal(block + 124, 12, size);
    put_octal(block + 136, 12, static_cast<std::uint64_t>(std::max<std::int64_t>(mtime, 0)));
    block[156] = static_cast<std::uint8_t>(type);
    // The GNU form of the magic, eight bytes with the literal's closing NUL, which goes with the
    // 'L' records used for long names.
    std::memcpy(block + 257, "ustar  ", 8);
    // The field must hold spaces while the block is summed, since that is how checksum_ok and
    // other readers count it.
    std::memset(block + 148, ' ', 8);
    std::uint32_t sum = 0;
    for (auto b : block)
        sum += b;
    // Six octal digits suffice: 512 bytes of 255 sum to 130560, which is 377000 in octal.
    std::string chk = fmt::format("{:06o}", sum);
    std::memcpy(block + 148, chk.data(), 6);
    block[154] = 0;
    block[155] = ' ';
    m_written += 512;
    return m_out.write(block);
}

base::Result<void> TarWriter::add(std::string_view path, char type, std::uint32_t mode, std::int64_t mtime,
                                  std::uint64_t size, Reader* content)
{
    // Readers end a name at its first NUL, so such a path would come back shortened.
    if (path.find('\0') != std::string_view::npos)
        return base::fail("TAR member path contains a NUL byte");
    // A path of exactly 100 bytes fits the field without a NUL. A 150-byte one is written first as
    // an 'L' record of size 151, its NUL included, padded to 512 bytes; the size goes into the
    // header before the padding is added.
    if (path.size() > 100) {
        std::string long_name(path);
        long_name.push_back('\0');
        TRY(header("././@LongLink", 'L', 0644, 0, long_name.size()));
        long_name.resize((long_name.size() + 511) / 512 * 512, '\0');
        TRY(m_out.write(archive_api::as_bytes(long_name)));
        m_written += long_name.size();
    }
    TRY(header(path, type, mode, mtime, size));
    if (!content)
        return {};
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t done = 0;
    for (;;) {
        auto n = TRY(content->read(buffer));
        if (n == 0)
            break;
        // `done` does not exceed `size`, so the subtraction cannot wrap. The header with its size
        // is already written, so content of another length can only fail the archive.
        if (n > size - done)
            return base::fail("TAR entry content is longer than its size");
        TRY(m_out.write({ buffer.data(), n }));
        done += n;
    }
    if (done != size)
        return base::fail("TAR entry content is shorter than its size");
    std::uint64_t pad = (512 - size % 512) % 512;
    if (pad) {
        std::uint8_t zeros[512] {};
        TRY(m_out.write({ zeros, static_cast<std::size_t>(pad) }));
    }
    m_written += size + pad;
    return {};
}

// To be called once, after the last member. One 1000-byte file has written 1536 bytes; with the
// two blocks that is 2560, rounded up to 10240, so 8704 zeros follow.
base::Result<void> TarWriter::finish()
{
    // Two zero blocks, then up to a whole 10 KiB record as tar itself writes.
    std::uint64_t total = m_written + 1024;
    std::uint64_t padded = (total + 10239) / 10240 * 10240;
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(padded - m_written), 0);
    return m_out.write(zeros);
}

} // namespace extensions::tar
