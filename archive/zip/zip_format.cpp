/*
 * Parses ZIP structures into member records, opens members as checked streams, and writes members
 * and directories back out. Reading starts at the end of the source: the end record leads to the
 * central directory, whose records give names, sizes and the range in which a member's data must
 * lie. A member stream is built in layers, with raw bytes and decryption at the bottom, inflation
 * where needed, and a size and CRC check on top. The writer collects a record for each member it
 * emits, so `finish` must come last, when it turns those records into the directory. Encryption
 * helpers are shared by both directions.
 */
#include "archive/zip/zip_format.hpp"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <unordered_map>

#include <fmt/format.h>
#include <zlib.h>

#include "base/crypto_library.hpp"
#include "base/utf8.hpp"

namespace extensions::zip {

using archive_api::le16;
using archive_api::le32;
using archive_api::le64;
using archive_api::put16;
using archive_api::put32;
using archive_api::put64;
using archive_api::Reader;
using archive_api::VirtualFile;

namespace {

// Signatures are compared as little-endian values: 0x04034b50 is stored as the bytes 50 4B 03 04,
// beginning with "PK".
constexpr std::uint32_t sig_local = 0x04034b50;
constexpr std::uint32_t sig_central = 0x02014b50;
constexpr std::uint32_t sig_eocd = 0x06054b50;
constexpr std::uint32_t sig_zip64_eocd = 0x06064b50;
constexpr std::uint32_t sig_zip64_locator = 0x07064b50;
constexpr std::uint32_t sig_descriptor = 0x08074b50;
// In a 32-bit size or offset field this value means that the real number is in the ZIP64 extra
// field, so a number equal to it must also be written there.
constexpr std::uint64_t max32 = 0xffffffffu;

base::Error corrupt(std::string_view what) { return base::Error(fmt::format("ZIP archive is corrupt: {}", what)); }

// Covers bytes 0x80 to 0xFF and is indexed by the byte minus 0x80.
const char16_t cp437_high[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC,
    0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310,
    0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF,
    0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

} // namespace

// Any byte has a mapping, so decoding cannot fail. The reservation is a lower bound, as bytes from
// 0x80 up take two or three bytes in UTF-8.
std::string decode_cp437(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else
            base::utf8::append(out, cp437_high[c - 0x80]);
    }
    return out;
}

// Serves error messages; a name in this list does not mean the method can be decoded, since
// `open_member` accepts 0 and 8 alone.
std::string method_name(std::uint16_t method)
{
    switch (method) {
    case 0: return "Stored";
    case 1: return "Shrink";
    case 2: case 3: case 4: case 5: return "Reduce";
    case 6: return "Implode";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 12: return "BZIP2";
    case 14: return "LZMA";
    case 93: return "Zstandard";
    case 95: return "XZ";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES";
    default: return "unknown";
    }
}

// The mode is the upper half of the external attributes. It counts when the maker is Unix (3 in
// the high byte of `version_made`) or when that half is not zero, so a Unix member may yield a
// mode of 0, while a member from another system with a zero half yields none.
std::optional<std::uint32_t> ZipMember::unix_mode() const
{
    std::uint32_t upper = external_attr >> 16;
    if ((version_made >> 8) == 3 || upper != 0)
        return upper;
    return std::nullopt;
}

// The whole type field is compared, not one bit: 0120777 masked with 0170000 leaves 0120000, a
// link, while a regular file leaves 0100000.
bool ZipMember::is_symlink() const
{
    auto mode = unix_mode();
    return mode && (*mode & 0170000) == 0120000;
}

namespace {

// The instant of a local date and minute, or none when that minute does not exist;
// the earlier instant when it happens twice.
std::optional<std::time_t> local_minute(int year, int month, int day, int hour, int minute)
{
    std::optional<std::time_t> best;
    // Both readings of the clock are tried, without and with daylight saving, since an hour
    // repeated in autumn has one instant under each.
    for (int dst : { 0, 1 }) {
        std::tm tm {};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_isdst = dst;
        std::time_t t = std::mktime(&tm);
        // The error value is also the second before 1970, which cannot be meant here because DOS
        // dates begin in 1980.
        if (t == static_cast<std::time_t>(-1))
            continue;
        // `mktime` quietly moves a minute that does not exist, or one given the wrong daylight
        // flag, to another hour. Converting back and comparing the fields discards such answers.
        std::tm back {};
        localtime_r(&t, &back);
        if (back.tm_year != year - 1900 || back.tm_mon != month - 1 || back.tm_mday != day || back.tm_hour != hour
            || back.tm_min != minute)
            continue;
        if (!best || t < *best)
            best = t;
    }
    return best;
}

} // namespace

// Reads the packed fields as local time and returns milliseconds since 1970, or 0 when they name
// no valid moment. Date 22561 is 44·512 + 1·32 + 1, hence 2024-01-01; time 28079 is 13·2048 +
// 45·32 + 15, hence 13:45:30, as seconds are stored in units of two.
double dos_time_to_ms(std::uint16_t date, std::uint16_t time)
{
    if (date == 0 && time == 0)
        return 0;
    int year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    int hour = time >> 11, minute = (time >> 5) & 63, second2 = time & 31;
    static const int days[] = { 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    if (month < 1 || month > 12 || day < 1 || hour >= 24 || minute >= 60 || second2 >= 30)
        return 0;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table allows 29 days in February, so common years are ruled out separately.
    if (day > days[month - 1] || (month == 2 && day == 29 && !leap))
        return 0;
    // mktime is slow (it consults the time zone on every call) and archive members share
    // their minutes: remember recent ones. Time zone changes take effect on a new thread
    // or once the memo is full.
    thread_local std::unordered_map<std::uint32_t, std::optional<std::time_t>> memo;
    thread_local std::string memo_zone;
    const char* zone = std::getenv("TZ");
    // A change of the TZ variable empties the memo, because its instants were computed for the
    // former zone. The size limit bounds the memory held by each thread.
    if (memo.size() > 65536 || memo_zone != (zone ? zone : "")) {
        memo.clear();
        memo_zone = zone ? zone : "";
    }
    // The five seconds bits are cleared, so members of the same minute share one entry and the
    // seconds are added afterwards. A minute that does not exist is remembered too, as an empty
    // value that gives 0.
    std::uint32_t key = (static_cast<std::uint32_t>(date) << 16) | (time & ~31u);
    auto it = memo.find(key);
    if (it == memo.end())
        it = memo.emplace(key, local_minute(year, month, day, hour, minute)).first;
    return it->second ? (static_cast<double>(*it->second) + second2 * 2) * 1000.0 : 0.0;
}

// The inverse of `dos_time_to_ms`, also in local time. Odd seconds round down: 31 is stored as 15
// and reads back as 30.
std::optional<std::pair<std::uint16_t, std::uint16_t>> unix_to_dos(std::int64_t seconds)
{
    // Far outside any calendar year, local-time conversion is meaningless: out of range.
    if (seconds < -(1LL << 40) || seconds > (1LL << 40))
        return std::nullopt;
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm {};
    if (!localtime_r(&t, &tm))
        return std::nullopt;
    int year = tm.tm_year + 1900;
    // The year has seven bits counted from 1980, so 1980 + 127 = 2107 is the last one that fits.
    if (year < 1980 || year > 2107)
        return std::nullopt;
    auto date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    auto time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return std::pair { date, time };
}

// ---------------------------------------------------------------- central directory

namespace {

// The end record after ZIP64 values have been merged in. `position` is where the classic record
// starts, while `cd_end` is where the ZIP64 record starts if there is one.
struct Eocd {
    std::uint64_t position { 0 };
    std::uint64_t records { 0 };
    std::uint64_t cd_size { 0 };
    std::uint64_t cd_offset { 0 };
    std::uint64_t cd_end { 0 }; // where the directory must end in the source
    std::string comment;
};

// The Info-ZIP Unicode Path field (0x7075) that `zip` writes for names it stores in the
// local code page: taken only when its CRC is that of the header name it stands for (a tool
// that renamed the member without knowing the field leaves a stale one) and it is UTF-8.
std::optional<std::string> unicode_path(std::string_view extra, std::string_view raw_name)
{
    std::size_t e = 0;
    while (e + 4 <= extra.size()) {
        const auto* h = reinterpret_cast<const std::uint8_t*>(extra.data() + e);
        std::uint16_t id = le16(h), len = le16(h + 2);
        // A field whose length runs past the block ends the walk; what was read before it still
        // counts.
        if (e + 4 + len > extra.size())
            break;
        // The field holds a version byte, a four-byte CRC and then the name. That puts the name
        // nine bytes after the field's start and makes five the smallest valid length.
        if (id == 0x7075 && len >= 5 && h[4] == 1) {
            auto crc = static_cast<std::uint32_t>(
                ::crc32(0, reinterpret_cast<const Bytef*>(raw_name.data()), static_cast<uInt>(raw_name.size())));
            std::string_view name(extra.data() + e + 9, len - 5);
            if (le32(h + 5) == crc && !name.empty() && base::utf8::is_valid(name))
                return std::string(name);
        }
        e += 4 + len;
    }
    return std::nullopt;
}

// Finds the last end record and replaces its values with those of the ZIP64 record when a locator
// precedes it. Archives spread over several disks are refused.
base::Result<Eocd> find_eocd(const VirtualFile& source)
{
    std::uint64_t length = source.length();
    if (length < 22)
        return base::fail("Not a ZIP archive");
    // The fixed part takes 22 bytes and the comment at most 65535, so the record must start within
    // the last 65557 bytes.
    std::uint64_t tail_len = std::min<std::uint64_t>(length, 22 + 65535);
    std::string tail(static_cast<std::size_t>(tail_len), '\0');
    TRY(source.read_exact_at(length - tail_len, { reinterpret_cast<std::uint8_t*>(tail.data()), tail.size() }));
    const auto* t = reinterpret_cast<const std::uint8_t*>(tail.data());
    std::optional<std::size_t> found;
    // Searches backwards from the last place where 22 bytes still fit. The test decrements first,
    // so the body also runs for index 0 and the unsigned index does not wrap inside it.
    for (std::size_t i = tail.size() - 22 + 1; i-- > 0;) {
        if (le32(t + i) != sig_eocd)
            continue;
        std::size_t comment_len = le16(t + i + 20);
        // The comment must fit in what follows, which filters out chance matches of the signature.
        // Bytes left over after the comment are tolerated.
        if (i + 22 + comment_len <= tail.size()) {
            found = i;
            break;
        }
    }
    if (!found)
        return base::fail("Not a ZIP archive");
    const std::uint8_t* e = t + *found;
    Eocd out;
    out.position = length - tail_len + *found;
    std::uint16_t disk = le16(e + 4), cd_disk = le16(e + 6);
    out.records = le16(e + 10);
    std::uint64_t disk_records = le16(e + 8);
    out.cd_size = le32(e + 12);
    out.cd_offset = le32(e + 16);
    out.comment.assign(reinterpret_cast<const char*>(e + 22), le16(e + 20));
    out.cd_end = out.position;
    // The ZIP64 locator is looked for whenever there is room for it, not only when a classic
    // field is full: `zip` writes the ZIP64 records for any member of 4 GiB or more, and the
    // central directory then ends where the ZIP64 record starts.
    if (out.position >= 20) {
        std::uint8_t loc[20];
        TRY(source.read_exact_at(out.position - 20, loc));
        if (le32(loc) == sig_zip64_locator) {
            // The locator's total disk count may be 0 or 1, and the disk holding the ZIP64 record
            // must be the first.
            if (le32(loc + 16) > 1 || le32(loc + 4) != 0)
                return base::fail("Multi-disk ZIP archives are not supported");
            // The ZIP64 record sits just before the locator; its declared offset may be
            // shifted by a payload in front of the archive.
            if (out.position < 20 + 56)
                return tl::unexpected(corrupt("ZIP64 end record is missing"));
            std::uint64_t at = out.position - 20 - 56;
            std::uint8_t z[56];
            TRY(source.read_exact_at(at, z));
            // The record is not directly in front of the locator when it carries additional data,
            // so the declared offset is tried next. The subtraction below cannot wrap: the
            // position is at least 76 here and the classic record adds 22.
            if (le32(z) != sig_zip64_eocd) {
                std::uint64_t declared = le64(loc + 8);
                if (declared > length - 56)
                    return tl::unexpected(corrupt("ZIP64 end record is missing"));
                at = declared;
                TRY(source.read_exact_at(at, z));
                if (le32(z) != sig_zip64_eocd)
                    return tl::unexpected(corrupt("ZIP64 end record is missing"));
            }
            // Clamping before narrowing keeps a non-zero disk number non-zero; 0x10000 cut to 16
            // bits would pass as disk 0.
            disk = static_cast<std::uint16_t>(std::min<std::uint32_t>(le32(z + 16), 0xffff));
            cd_disk = static_cast<std::uint16_t>(std::min<std::uint32_t>(le32(z + 20), 0xffff));
            // All of these values come from the ZIP64 record, even where the classic field was not
            // full.
            disk_records = le64(z + 24);
            out.records = le64(z + 32);
            out.cd_size = le64(z + 40);
            out.cd_offset = le64(z + 48);
            out.cd_end = at;
        }
    }
    // On a single disk the records on this disk are all the records, so differing counts also
    // point to a split archive.
    if (disk != 0 || cd_disk != 0 || disk_records != out.records)
        return base::fail("Multi-disk ZIP archives are not supported");
    return out;
}

} // namespace

// Turns the directory into members in recorded order, with absolute offsets, checked data ranges
// and an index by name. Any malformed record fails the whole archive rather than dropping one
// member.
base::Result<CentralDirectory> read_central_directory(const VirtualFile& source)
{
    auto eocd = TRY(find_eocd(source));
    if (eocd.cd_size > eocd.cd_end)
        return tl::unexpected(corrupt("central directory extends beyond the archive"));
    // The start is worked out backwards from the end, which stays right when something precedes
    // the archive. With the end at 5000, a size of 800 and a declared offset of 3200, the
    // directory starts at 4200 and offsets must be raised by 1000.
    std::uint64_t cd_start = eocd.cd_end - eocd.cd_size;
    if (cd_start < eocd.cd_offset)
        return tl::unexpected(corrupt("central directory offset is invalid"));
    std::uint64_t shift = cd_start - eocd.cd_offset; // bytes of a payload in front
    // Every record takes at least 46 bytes: a count beyond that is refused before any
    // allocation.
    if (eocd.records > eocd.cd_size / 46)
        return tl::unexpected(corrupt("more central directory records than bytes"));
    // The directory comes through a window, not whole: a large one would be as much fresh
    // memory to fault in. The window holds the largest record (46 + 3 × 65535 bytes).
    constexpr std::size_t window_size = 1u << 20;
    const std::uint64_t cd_size = eocd.cd_size;
    std::string window(static_cast<std::size_t>(std::min<std::uint64_t>(cd_size, window_size)), '\0');
    std::uint64_t window_at = 0; // the directory offset of the window's first byte
    std::size_t window_filled = 0;
    // The `need` bytes at directory offset `at` (no earlier than the window), in the window.
    auto bytes_at = [&](std::uint64_t at, std::size_t need) -> base::Result<const std::uint8_t*> {
        // Bytes from `at` onward that are already present move to the front and the rest is
        // refilled from the source. Callers must ask in ascending order, stay within the
        // directory, and treat earlier pointers as stale after a call.
        if (at + need > window_at + window_filled) {
            auto keep = static_cast<std::size_t>(window_at + window_filled - at);
            std::memmove(window.data(), window.data() + (at - window_at), keep);
            auto take = static_cast<std::size_t>(std::min<std::uint64_t>(window.size() - keep, cd_size - at - keep));
            TRY(source.read_exact_at(cd_start + at + keep, { reinterpret_cast<std::uint8_t*>(window.data()) + keep, take }));
            window_at = at;
            window_filled = keep + take;
        }
        return reinterpret_cast<const std::uint8_t*>(window.data()) + (at - window_at);
    };
    std::uint64_t at = 0;
    CentralDirectory out;
    out.comment = std::move(eocd.comment);
    out.records = eocd.records;
    // The count was bounded by the directory size above, so a forged number cannot ask for more
    // memory than the directory's bytes justify.
    out.members.reserve(static_cast<std::size_t>(eocd.records));
    for (std::uint64_t i = 0; i < eocd.records; ++i) {
        // Compares what remains instead of adding to `at`, so the test cannot overflow.
        if (cd_size - at < 46)
            return tl::unexpected(corrupt("bad central directory record"));
        const std::uint8_t* r = TRY(bytes_at(at, 46));
        if (le32(r) != sig_central)
            return tl::unexpected(corrupt("bad central directory record"));
        ZipMember& m = out.members.emplace_back(); // filled in place: a member is large to move
        m.version_made = le16(r + 4);
        m.version_needed = le16(r + 6);
        m.flags = le16(r + 8);
        m.method = le16(r + 10);
        m.dos_time = le16(r + 12);
        m.dos_date = le16(r + 14);
        m.crc = le32(r + 16);
        m.compressed_size = le32(r + 20);
        m.size = le32(r + 24);
        std::size_t name_len = le16(r + 28), extra_len = le16(r + 30), comment_len = le16(r + 32);
        std::uint16_t disk = le16(r + 34);
        m.internal_attr = le16(r + 36);
        m.external_attr = le32(r + 38);
        m.local_offset = le32(r + 42);
        if (cd_size - at - 46 < name_len + extra_len + comment_len)
            return tl::unexpected(corrupt("central directory record is truncated"));
        // The record is fetched again at its full length, since the first request covered the
        // fixed 46 bytes only and a refill may move them.
        r = TRY(bytes_at(at, 46 + name_len + extra_len + comment_len));
        std::string_view raw(reinterpret_cast<const char*>(r + 46), name_len);
        std::string_view extra(reinterpret_cast<const char*>(r + 46 + name_len), extra_len);
        m.comment.assign(reinterpret_cast<const char*>(r + 46 + name_len + extra_len), comment_len);
        at += 46 + name_len + extra_len + comment_len;
        // Extra fields: ZIP64 sizes are taken out, the AES field is read, others are kept.
        std::size_t e = 0;
        while (e + 4 <= extra.size()) {
            std::uint16_t id = le16(reinterpret_cast<const std::uint8_t*>(extra.data() + e));
            std::uint16_t len = le16(reinterpret_cast<const std::uint8_t*>(extra.data() + e + 2));
            if (e + 4 + len > extra.size())
                break;
            const auto* d = reinterpret_cast<const std::uint8_t*>(extra.data() + e + 4);
            if (id == 0x0001) {
                std::size_t k = 0;
                // The ZIP64 field holds values only for header fields that are full, packed
                // without gaps. If the local offset alone is 0xffffffff, the first eight bytes are
                // that offset.
                auto take = [&](std::uint64_t& field) -> bool {
                    if (field != max32)
                        return true;
                    if (k + 8 > len)
                        return false;
                    field = le64(d + k);
                    k += 8;
                    return true;
                };
                // The order is part of the format: size, compressed size, offset. Changing it
                // would assign the values to the wrong fields.
                if (!take(m.size) || !take(m.compressed_size) || !take(m.local_offset))
                    return tl::unexpected(corrupt("ZIP64 extra field is too short"));
                if (disk == 0xffff && k + 4 <= len)
                    disk = static_cast<std::uint16_t>(std::min<std::uint32_t>(le32(d + k), 0xffff));
            } else {
                // The payload is a vendor version, two vendor letters that are skipped, the key
                // strength at byte 4 and the real method at byte 5.
                if (id == 0x9901 && len >= 7)
                    m.aes = AesInfo { le16(d), d[4], le16(d + 5) };
                // Kept with its four-byte field header, so that the writer can emit it again
                // unchanged. The ZIP64 field is left out because `finish` builds a new one from
                // the actual values.
                m.extra.append(extra.substr(e, 4 + len));
            }
            e += 4 + len;
        }
        // Tested after the extra fields, as a disk number of 0xffff may have been replaced by the
        // one in the ZIP64 field.
        if (disk != 0)
            return base::fail("Multi-disk ZIP archives are not supported");
        if (m.local_offset > UINT64_MAX - shift)
            return tl::unexpected(corrupt("local header offset is invalid"));
        m.local_offset += shift;
        // Names are UTF-8 with bit 11, or as the Unicode Path field gives them; a name made on
        // Unix that is valid UTF-8 is UTF-8 too, as `zip` stores the bytes of a UTF-8 locale
        // without either mark and `unzip`, `7z` and `bsdtar` read them so. CP437 is left for
        // the rest.
        constexpr std::uint8_t made_on_unix = 3;
        if ((m.flags & (1 << 11)) || base::utf8::is_ascii(raw))
            m.name = std::string(raw);
        else if (auto unicode = unicode_path(extra, raw)) {
            m.name = std::move(*unicode);
            // The undecoded bytes are kept whenever the name was converted, because re-encoding
            // the UTF-8 form would not give the bytes the archive holds.
            m.raw_name_if_different = std::string(raw);
        } else if ((m.version_made >> 8) == made_on_unix && base::utf8::is_valid(raw))
            m.name = std::string(raw);
        else {
            m.name = decode_cp437(raw);
            m.raw_name_if_different = std::string(raw);
        }
    }
    // Members whose data ranges overlap (one local header inside another member's data)
    // are refused: a quoted-overlap archive inflates one range many times.
    std::vector<std::size_t> order(out.members.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorts positions rather than members, so the members keep their directory order and the
    // positions used by the index stay right.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return out.members[a].local_offset < out.members[b].local_offset; });
    for (std::size_t k = 0; k < order.size(); ++k) {
        auto& m = out.members[order[k]];
        // A member must fit between its own header and the next one, or the directory for the
        // last. With headers at 0 and 100, the 30 fixed bytes leave room for 70 bytes of data, so
        // 60 pass and 80 do not. Two records pointing at the same header leave a gap of 0 and are
        // refused.
        std::uint64_t next = k + 1 < order.size() ? out.members[order[k + 1]].local_offset : cd_start;
        if (m.local_offset > next || next - m.local_offset < 30 || next - m.local_offset - 30 < m.compressed_size)
            return base::fail("ZIP archive has overlapping or out-of-range members");
        // Kept for `member_data_offset`, which repeats the test once the variable part of the
        // local header is known.
        m.data_limit = next;
    }
    // Stays 0 when the first member opens the source, and becomes larger when something precedes
    // it.
    out.first_local_offset = order.empty() ? cd_start : out.members[order[0]].local_offset;
    out.listed.reserve(out.members.size());
    out.index.reserve(out.members.size());
    // The first member of a name enters the index and the listing; later ones remain in `members`
    // alone.
    for (std::size_t i = 0; i < out.members.size(); ++i)
        if (out.index.insert(out.members, i))
            out.listed.push_back(i);
    return out;
}

// Sizes the table so that this many insertions cause no growth: 100 records ask for 202 slots and
// get 256. Sizes are powers of two because `slot_of` masks the hash.
void NameIndex::reserve(std::size_t records)
{
    if (m_used != 0)
        return; // before the first insertion only
    std::size_t size = 16;
    while (size < 2 * records + 2)
        size *= 2;
    if (size > m_slots.size())
        m_slots.assign(size, 0);
}

// Returns the slot holding the name, or the empty slot where it belongs. The table must not be
// empty, and the search ends because `insert` keeps at least half of the slots free.
std::size_t NameIndex::slot_of(const std::vector<ZipMember>& members, std::string_view name) const
{
    std::size_t mask = m_slots.size() - 1;
    std::size_t at = std::hash<std::string_view> {}(name) & mask;
    // A slot stores the member's position plus one, which leaves 0 to mean empty. Names are not
    // copied, so the same member vector has to be passed in on each call.
    while (m_slots[at] != 0 && members[m_slots[at] - 1].name != name)
        at = (at + 1) & mask;
    return at;
}

// Returns false and changes no entry when the name is already present, so the first member keeps
// it.
bool NameIndex::insert(const std::vector<ZipMember>& members, std::size_t i)
{
    // Grows before the table becomes more than half full. With 16 slots and 8 used, 18 exceeds 16
    // and the new size is the first power of two from 36 up, 64. A table without slots takes the
    // same path and starts with 16.
    if (2 * (m_used + 1) > m_slots.size()) {
        // Grow and put every record back.
        std::vector<std::size_t> old = std::move(m_slots);
        std::size_t size = 16;
        while (size < 4 * (m_used + 1))
            size *= 2;
        m_slots.assign(size, 0);
        // Slots depend on the table size, so old values are placed by hashing their names again
        // instead of being copied across.
        for (std::size_t v : old)
            if (v != 0)
                m_slots[slot_of(members, members[v - 1].name)] = v;
    }
    std::size_t at = slot_of(members, members[i].name);
    if (m_slots[at] != 0)
        return false;
    m_slots[at] = i + 1;
    ++m_used;
    return true;
}

std::optional<std::size_t> NameIndex::find(const std::vector<ZipMember>& members, std::string_view name) const
{
    // `slot_of` would compute its mask from a size of 0, so an index that was never filled is
    // answered here.
    if (m_slots.empty())
        return std::nullopt;
    std::size_t at = slot_of(members, name);
    return m_slots[at] != 0 ? std::optional<std::size_t>(m_slots[at] - 1) : std::nullopt;
}

// The local header has name and extra lengths of its own, which may differ from the directory's,
// so it must be read to find the data. A header at 100 with an 8-byte name and 20 bytes of extra
// fields puts the data at 158.
base::Result<std::uint64_t> member_data_offset(const VirtualFile& source, const ZipMember& member)
{
    std::uint8_t h[30];
    TRY(source.read_exact_at(member.local_offset, h));
    if (le32(h) != sig_local)
        return tl::unexpected(corrupt("bad local header"));
    std::uint64_t data = member.local_offset + 30 + le16(h + 26) + le16(h + 28);
    // The first comparison protects the subtraction in the second from wrapping.
    if (data > member.data_limit || member.data_limit - data < member.compressed_size)
        return base::fail("ZIP archive has overlapping or out-of-range members");
    return data;
}

// ---------------------------------------------------------------- member streams

namespace {

// Traditional PKWARE stream cipher.
struct PkwareKeys {
    std::uint32_t k0 { 0x12345678 }, k1 { 0x23456789 }, k2 { 0x34567890 };
    // One table-driven CRC-32 step without the inversion that zlib's `crc32` applies before and
    // after, which is why that function cannot stand in for it.
    static std::uint32_t crc_byte(std::uint32_t crc, std::uint8_t b)
    {
        static const auto table = [] {
            std::array<std::uint32_t, 256> t {};
            for (std::uint32_t n = 0; n < 256; ++n) {
                std::uint32_t c = n;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
                t[n] = c;
            }
            return t;
        }();
        return table[(crc ^ b) & 0xff] ^ (crc >> 8);
    }
    // The order matters: the new first key feeds the second, and the top byte of the new second
    // key feeds the third.
    void update(std::uint8_t c)
    {
        k0 = crc_byte(k0, c);
        k1 = (k1 + (k0 & 0xff)) * 134775813 + 1;
        k2 = crc_byte(k2, static_cast<std::uint8_t>(k1 >> 24));
    }
    std::uint8_t stream_byte() const
    {
        std::uint32_t t = (k2 & 0xffff) | 2;
        return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
    }
    // Both directions update the keys with the plain byte. Feeding the cipher byte in one of them
    // would make the two key streams drift apart after the first byte.
    std::uint8_t decrypt(std::uint8_t c)
    {
        std::uint8_t p = c ^ stream_byte();
        update(p);
        return p;
    }
    std::uint8_t encrypt(std::uint8_t p)
    {
        std::uint8_t c = p ^ stream_byte();
        update(p);
        return c;
    }
    // Mixing in the password leaves the keys ready for the 12-byte encryption header, which has to
    // pass through before any member data.
    explicit PkwareKeys(std::string_view password)
    {
        for (unsigned char c : password)
            update(c);
    }
    // The keys are enough to continue the stream, so they are erased with the object.
    ~PkwareKeys() { archive_api::wipe(this, sizeof(*this)); }
};

// Strengths other than 1 and 2 are treated as 256-bit, here and in the key length below, so the
// two remain consistent.
std::size_t aes_salt_length(std::uint8_t strength) { return strength == 1 ? 8 : strength == 2 ? 12 : 16; }
std::size_t aes_key_length(std::uint8_t strength) { return strength == 1 ? 16 : strength == 2 ? 24 : 32; }

// WinZip AES: AES-CTR with a little-endian counter from 1, HMAC-SHA1 over the ciphertext.
class AesCtr {
public:
    // ECB mode without padding serves as the bare block function, since OpenSSL's own counter mode
    // counts big-endian. The authentication key has the same length as the cipher key.
    AesCtr(const std::uint8_t* key, std::size_t key_len, const std::uint8_t* mac_key)
    {
        m_ctx = base::crypto().EVP_CIPHER_CTX_new();
        const EVP_CIPHER* cipher = key_len == 16 ? base::crypto().EVP_aes_128_ecb()
            : key_len == 24                      ? base::crypto().EVP_aes_192_ecb()
                                                 : base::crypto().EVP_aes_256_ecb();
        base::crypto().EVP_EncryptInit_ex(m_ctx, cipher, nullptr, key, nullptr);
        base::crypto().EVP_CIPHER_CTX_set_padding(m_ctx, 0);
        m_mac = HMAC_CTX_new_compat(mac_key, key_len);
    }
    ~AesCtr()
    {
        base::crypto().EVP_CIPHER_CTX_free(m_ctx);
        base::crypto().EVP_MAC_CTX_free(m_mac);
        archive_api::wipe(m_block, sizeof m_block);
    }
    // The object owns its OpenSSL contexts, and a copy would free them twice.
    AesCtr(const AesCtr&) = delete;
    AesCtr& operator=(const AesCtr&) = delete;

    void crypt(std::uint8_t* data, std::size_t n, bool decrypting)
    {
        // The authentication code covers the ciphertext, so it is fed before decrypting here and
        // after encrypting below.
        if (decrypting)
            base::crypto().EVP_MAC_update(m_mac, data, n);
        for (std::size_t i = 0; i < n; ++i) {
            // A new key stream block is made only when the last is used up, so data may come in
            // pieces of any length. After 20 bytes, the next call goes on at byte 4 of the second
            // block.
            if (m_used == 16) {
                ++m_counter;
                std::uint8_t ctr[16] {};
                // The counter fills the first eight bytes, lowest byte first, and the other eight
                // stay 0. It is raised before use, so the first block is made from 1.
                for (int b = 0; b < 8; ++b)
                    ctr[b] = static_cast<std::uint8_t>(m_counter >> (8 * b));
                int out_len = 0;
                base::crypto().EVP_EncryptUpdate(m_ctx, m_block, &out_len, ctr, 16);
                m_used = 0;
            }
            data[i] ^= m_block[m_used++];
        }
        if (!decrypting)
            base::crypto().EVP_MAC_update(m_mac, data, n);
    }
    // Keeps the first 10 of the 20 HMAC-SHA1 bytes, as the format stores them. It finalizes the
    // context, so it is to be called once, after all data.
    std::string mac()
    {
        std::uint8_t out[EVP_MAX_MD_SIZE];
        std::size_t len = 0;
        base::crypto().EVP_MAC_final(m_mac, out, &len, sizeof out);
        return std::string(reinterpret_cast<char*>(out), 10);
    }

private:
    static EVP_MAC_CTX* HMAC_CTX_new_compat(const std::uint8_t* key, std::size_t len)
    {
        EVP_MAC* mac = base::crypto().EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX* ctx = base::crypto().EVP_MAC_CTX_new(mac);
        // The context holds its own reference to the algorithm, so this one can be released at
        // once.
        base::crypto().EVP_MAC_free(mac);
        char digest[] = "SHA1";
        OSSL_PARAM params[] = { base::crypto().OSSL_PARAM_construct_utf8_string("digest", digest, 0),
            base::crypto().OSSL_PARAM_construct_end() };
        base::crypto().EVP_MAC_init(ctx, key, len, params);
        return ctx;
    }
    EVP_CIPHER_CTX* m_ctx { nullptr };
    EVP_MAC_CTX* m_mac { nullptr };
    std::uint64_t m_counter { 0 };
    std::uint8_t m_block[16] {};
    // Starts as if a block had just been used up, which makes the first byte generate one.
    std::size_t m_used { 16 };
};

// Derives the AES key, the HMAC key and the two-byte verifier.
std::string aes_derive(std::string_view password, std::string_view salt, std::uint8_t strength)
{
    // The output holds the cipher key, the authentication key and the verifier in a row: 32 + 32 +
    // 2 = 66 bytes for strength 3. The caller has to wipe it after use.
    std::size_t key_len = aes_key_length(strength);
    std::string out(2 * key_len + 2, '\0');
    base::crypto().PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()), 1000,
        static_cast<int>(out.size()), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// The member's raw bytes, decrypted when needed.
class RawReader : public Reader {
public:
    RawReader(VirtualFile data)
        : m_data(std::move(data))
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        auto n = TRY(m_data.read(out));
        if (m_pkware)
            for (std::size_t i = 0; i < n; ++i)
                out[i] = m_pkware->decrypt(out[i]);
        if (m_aes) {
            m_aes->crypt(out.data(), n, true);
            // A read of 0 bytes is taken as the end of the data, so callers must not pass an empty
            // buffer earlier. The flag keeps the code from being finalized a second time.
            if (n == 0 && !m_checked) {
                m_checked = true;
                if (m_aes->mac() != m_expected_mac)
                    return base::fail("ZIP entry failed its authentication check");
            }
        }
        return n;
    }
    // `open_member` fills these in after construction, and at most one of the two ciphers is set.
    VirtualFile m_data;
    std::unique_ptr<PkwareKeys> m_pkware;
    std::unique_ptr<AesCtr> m_aes;
    std::string m_expected_mac;
    bool m_checked { false };
};

class InflateReader : public Reader {
public:
    explicit InflateReader(std::unique_ptr<Reader> inner)
        : m_inner(std::move(inner))
    {
        // Negative window bits select raw Deflate, as ZIP members have no zlib header or trailer.
        inflateInit2(&m_z, -15);
    }
    ~InflateReader() override { inflateEnd(&m_z); }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (m_done || out.empty())
            return 0;
        m_z.next_out = out.data();
        m_z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), 1u << 30));
        // Repeats until at least one byte comes out, because a result of 0 would tell the caller
        // that the stream has ended. Input may well be consumed without producing output.
        while (m_z.next_out == out.data()) {
            if (m_z.avail_in == 0 && !m_eof) {
                auto n = TRY(m_inner->read(m_in));
                if (n == 0)
                    m_eof = true;
                m_z.next_in = m_in;
                m_z.avail_in = static_cast<uInt>(n);
            }
            int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                m_done = true;
                break;
            }
            // No progress with the input exhausted means that the final block never came. Before
            // the end of input, the same code only asks for more and the loop goes on.
            if (rc == Z_BUF_ERROR && m_eof && m_z.avail_in == 0)
                return base::fail("ZIP entry data is truncated");
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return base::fail(fmt::format("ZIP entry data is corrupt ({})", m_z.msg ? m_z.msg : "inflate error"));
        }
        return static_cast<std::size_t>(m_z.next_out - out.data());
    }

private:
    std::unique_ptr<Reader> m_inner;
    z_stream m_z {};
    std::uint8_t m_in[65536];
    bool m_eof { false };
    bool m_done { false };
};

// Holds the stream to the declared size and CRC.
class CheckedReader : public Reader {
public:
    CheckedReader(std::unique_ptr<Reader> inner, std::uint64_t size, std::optional<std::uint32_t> crc)
        : m_inner(std::move(inner))
        , m_size(size)
        , m_crc(crc)
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (m_finished)
            return 0;
        // One byte past the declared size is asked for, so a member that inflates beyond
        // it is caught without inflating the rest.
        std::uint64_t left = m_size - m_done;
        // For a declared size of 5, the first read asks for up to 6 bytes. Once 5 have arrived it
        // asks for 1, and a byte received then exceeds what is left and fails.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left + 1));
        // The request is kept at one byte or more, because `RawReader` takes a read of 0 bytes for
        // the end of the data.
        if (want == 0)
            want = 1;
        std::uint8_t extra;
        std::span<std::uint8_t> target = out.size() ? out.first(want) : std::span<std::uint8_t>(&extra, 1);
        auto n = TRY(m_inner->read(target));
        if (n > left)
            return base::fail("ZIP entry is larger than its declared size");
        // Size and CRC are judged on the read that finds the end, so a caller has to read until 0
        // to learn the verdict.
        if (n == 0) {
            m_finished = true;
            if (m_done != m_size)
                return base::fail("ZIP entry is shorter than its declared size");
            if (m_crc && m_running != *m_crc)
                return base::fail("ZIP entry failed its CRC-32 check");
            return 0;
        }
        m_running = static_cast<std::uint32_t>(crc32(m_running, target.data(), static_cast<uInt>(n)));
        m_done += n;
        return n;
    }

private:
    std::unique_ptr<Reader> m_inner;
    std::uint64_t m_size;
    std::optional<std::uint32_t> m_crc;
    std::uint64_t m_done { 0 };
    std::uint32_t m_running { 0 };
    bool m_finished { false };
};

} // namespace

// Builds the layers for one member. A missing password gives the unlock-required error and a
// failed check gives the wrong-password message, which callers tell apart from damage by its text.
base::Result<std::unique_ptr<Reader>> open_member(const VirtualFile& source, const ZipMember& member,
                                                  std::optional<std::string_view> password)
{
    if (member.flags & (1 << 6))
        return base::fail("Strongly encrypted ZIP entries are not supported");
    std::uint16_t method = member.method;
    bool aes = member.encrypted() && member.method == 99;
    if (aes) {
        if (!member.aes)
            return base::fail("ZIP entry is missing its AES extra field");
        // From here on the method is the one inside the encryption, as 99 itself cannot be
        // decoded.
        method = member.aes->method;
    }
    if (method != 0 && method != 8)
        return base::fail(fmt::format("Unsupported ZIP compression method {} ({})", method, method_name(method)));
    std::uint64_t data_offset = TRY(member_data_offset(source, member));
    std::uint64_t data_len = member.compressed_size;
    std::uint64_t skip = 0;
    // Begins over an empty source, so the cipher can be attached before the exact range of the
    // data is known.
    auto raw = std::make_unique<RawReader>(VirtualFile::from_bytes(""));
    if (member.encrypted()) {
        if (!password)
            return tl::unexpected(archive_api::unlock_required());
        if (aes) {
            std::size_t salt_len = aes_salt_length(member.aes->strength);
            // Salt, verifier and authentication code must be present even for empty data; the test
            // also protects the subtraction further down.
            if (data_len < salt_len + 2 + 10)
                return base::fail("Compressed size of AES data is invalid");
            std::string head(salt_len + 2, '\0');
            TRY(source.read_exact_at(data_offset, { reinterpret_cast<std::uint8_t*>(head.data()), head.size() }));
            std::string keys = aes_derive(*password, head.substr(0, salt_len), member.aes->strength);
            std::size_t key_len = aes_key_length(member.aes->strength);
            // The last two derived bytes are compared with those stored after the salt, so a wrong
            // password is usually noticed before any data is decrypted.
            bool ok = keys.compare(2 * key_len, 2, head, salt_len, 2) == 0;
            if (!ok) {
                archive_api::wipe(keys.data(), keys.size());
                return base::fail(std::string(wrong_password_message));
            }
            raw->m_aes = std::make_unique<AesCtr>(reinterpret_cast<const std::uint8_t*>(keys.data()), key_len,
                                                  reinterpret_cast<const std::uint8_t*>(keys.data()) + key_len);
            archive_api::wipe(keys.data(), keys.size());
            std::string mac(10, '\0');
            TRY(source.read_exact_at(data_offset + data_len - 10,
                                     { reinterpret_cast<std::uint8_t*>(mac.data()), mac.size() }));
            raw->m_expected_mac = mac;
            // Leaves just the ciphertext. With strength 3, a compressed size of 128 means 18 bytes
            // skipped in front, 10 left off at the end and 100 of data.
            skip = salt_len + 2;
            data_len -= salt_len + 2 + 10;
        } else {
            if (data_len < 12)
                return base::fail("ZIP entry encryption header is truncated");
            std::uint8_t head[12];
            TRY(source.read_exact_at(data_offset, head));
            raw->m_pkware = std::make_unique<PkwareKeys>(*password);
            std::uint8_t last = 0;
            // All 12 bytes must pass through the cipher, not only the checked one, because the
            // keys have to advance to where the member data begins.
            for (auto b : head)
                last = raw->m_pkware->decrypt(b);
            // With flag bit 3 the CRC was not known when the header was written, so the high byte
            // of the time serves as the check value instead.
            std::uint8_t check = (member.flags & 8) ? static_cast<std::uint8_t>(member.dos_time >> 8)
                                                    : static_cast<std::uint8_t>(member.crc >> 24);
            if (last != check)
                return base::fail(std::string(wrong_password_message));
            skip = 12;
            data_len -= 12;
        }
    }
    raw->m_data = TRY(source.slice(data_offset + skip, data_len));
    std::unique_ptr<Reader> stream = std::move(raw);
    // Inflation sits above decryption because the data was compressed before it was encrypted.
    if (method == 8)
        stream = std::make_unique<InflateReader>(std::move(stream));
    // Vendor version 2 members carry no usable CRC (`add_file` writes 0 for them), so comparing it
    // would reject good data.
    bool crc_known = !(aes && member.aes->vendor_version == 2);
    return std::unique_ptr<Reader>(
        std::make_unique<CheckedReader>(std::move(stream), member.size, crc_known ? std::optional(member.crc) : std::nullopt));
}

// ---------------------------------------------------------------- writer

namespace {

// `add_file` calls this twice, first with provisional sizes and then with the real ones, to write
// over the same place. The length must therefore depend on the name, the extra fields and `zip64`,
// and not on the sizes.
std::string local_header(const ZipMember& m, bool zip64)
{
    std::string h;
    put32(h, sig_local);
    put16(h, m.version_needed);
    put16(h, m.flags);
    put16(h, m.method);
    put16(h, m.dos_time);
    put16(h, m.dos_date);
    put32(h, m.crc);
    put32(h, zip64 ? static_cast<std::uint32_t>(max32) : static_cast<std::uint32_t>(m.compressed_size));
    put32(h, zip64 ? static_cast<std::uint32_t>(max32) : static_cast<std::uint32_t>(m.size));
    std::string extra;
    if (zip64) {
        put16(extra, 0x0001);
        put16(extra, 16);
        // The ZIP64 field puts the size first, the reverse of the two 32-bit fields above.
        put64(extra, m.size);
        put64(extra, m.compressed_size);
    }
    extra += m.extra;
    put16(h, static_cast<std::uint16_t>(m.raw_name().size()));
    put16(h, static_cast<std::uint16_t>(extra.size()));
    h += m.raw_name();
    h += extra;
    return h;
}

// Seven payload bytes: version, vendor letters, strength and real method, in the layout that
// `read_central_directory` takes apart.
std::string aes_extra(std::uint8_t strength, std::uint16_t method)
{
    std::string e;
    put16(e, 0x9901);
    put16(e, 7);
    put16(e, 2);
    e += "AE";
    e.push_back(static_cast<char>(strength));
    put16(e, method);
    return e;
}

class WriterSink {
public:
    WriterSink(archive_api::SeekableWriter& out)
        : m_out(out)
    {
    }
    // Encrypts in the caller's buffer, so anything that needs the plain bytes, such as the CRC,
    // must be done before.
    base::Result<void> write(std::uint8_t* data, std::size_t n)
    {
        if (m_pkware)
            for (std::size_t i = 0; i < n; ++i)
                data[i] = m_pkware->encrypt(data[i]);
        if (m_aes)
            m_aes->crypt(data, n, false);
        m_written += n;
        return m_out.write({ data, n });
    }
    archive_api::SeekableWriter& m_out;
    std::unique_ptr<PkwareKeys> m_pkware;
    std::unique_ptr<AesCtr> m_aes;
    // Counts the bytes that pass through here. This includes the 12-byte traditional header, but
    // not the AES salt, verifier and authentication code, which are written around the sink.
    std::uint64_t m_written { 0 };
};

// Flag bits 1 and 2 tell readers roughly which level was used; decoding does not depend on them.
std::uint16_t deflate_level_flags(int level)
{
    if (level >= 8)
        return 2;
    if (level == 2)
        return 4;
    if (level == 1)
        return 6;
    return 0;
}

} // namespace

// Streams one file without knowing its sizes beforehand: a provisional header, the data, then a
// return to fill in the header. The output must therefore support seeking, and a failure midway
// leaves a partial member behind and no record of it.
base::Result<void> ZipWriter::add_file(std::string_view name, const MemberOptions& o, Reader& content)
{
    if (name.size() > 0xffff)
        return base::fail("ZIP member name is too long");
    ZipMember m;
    m.name = std::string(name);
    m.version_made = (3 << 8) | 63;
    m.flags = base::utf8::is_ascii(name) ? 0 : (1 << 11);
    m.method = o.method;
    if (o.method == 8)
        m.flags |= deflate_level_flags(o.level);
    m.dos_date = o.dos_date;
    m.dos_time = o.dos_time;
    m.external_attr = o.mode << 16;
    m.version_needed = o.method == 8 ? 20 : 10;
    if (o.zip64)
        m.version_needed = 45;
    if (o.encryption != Encryption::None) {
        if (!o.password)
            return base::fail(std::string(wrong_password_message));
        m.flags |= 1;
    }
    if (o.encryption == Encryption::Aes) {
        // The header shows 99, and the real method moves into the extra field. `version_needed` is
        // raised from the earlier values to the one AES requires.
        m.method = 99;
        m.version_needed = 51;
        m.aes = AesInfo { 2, o.aes_strength, o.method };
        m.extra = aes_extra(o.aes_strength, o.method);
    }
    if (o.encryption == Encryption::Pkware)
        m.flags |= 8; // the check byte then comes from the time, known before the data
    m.local_offset = TRY(m_out.position());
    std::string header = local_header(m, o.zip64);
    TRY(put(header));

    WriterSink sink(m_out);
    if (o.encryption == Encryption::Aes) {
        std::size_t salt_len = aes_salt_length(o.aes_strength);
        std::string salt(salt_len, '\0');
        if (base::crypto().RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size()))
            != 1)
            return base::fail("Could not initialize ZIP encryption");
        std::string keys = aes_derive(o.password->view(), salt, o.aes_strength);
        std::size_t key_len = aes_key_length(o.aes_strength);
        // The salt and the verifier precede the data in the clear, as a reader needs them before
        // it can decrypt anything.
        TRY(put(salt));
        TRY(put(std::string_view(keys).substr(2 * key_len, 2)));
        sink.m_aes = std::make_unique<AesCtr>(reinterpret_cast<const std::uint8_t*>(keys.data()), key_len,
                                              reinterpret_cast<const std::uint8_t*>(keys.data()) + key_len);
        archive_api::wipe(keys.data(), keys.size());
    } else if (o.encryption == Encryption::Pkware) {
        sink.m_pkware = std::make_unique<PkwareKeys>(o.password->view());
        std::uint8_t head[12];
        if (base::crypto().RAND_bytes(head, 11) != 1)
            return base::fail("Could not initialize ZIP encryption");
        // The byte `open_member` will look for, given that bit 3 is set. Sending the header
        // through the sink encrypts it and advances the keys as the reader's will.
        head[11] = static_cast<std::uint8_t>(m.dos_time >> 8);
        TRY(sink.write(head, 12));
    }
    std::uint64_t data_start = sink.m_written;

    std::vector<std::uint8_t> in(8192);
    std::vector<std::uint8_t> out(65536);
    std::uint32_t crc = 0;
    std::uint64_t total = 0;
    z_stream z {};
    bool deflating = o.method == 8;
    if (deflating && deflateInit2(&z, o.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return base::fail("Could not start ZIP compression");
    // Releases the compressor on all the early returns below, including those hidden in TRY.
    struct Ender {
        z_stream* z;
        bool on;
        ~Ender()
        {
            if (on)
                deflateEnd(z);
        }
    } ender { &z, deflating };
    for (;;) {
        auto n = TRY(content.read(in));
        // Must run before the sink, which overwrites the stored bytes when it encrypts.
        crc = static_cast<std::uint32_t>(crc32(crc, in.data(), static_cast<uInt>(n)));
        total += n;
        if (!deflating) {
            if (n == 0)
                break;
            TRY(sink.write(in.data(), n));
            continue;
        }
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        // An empty read means the content has ended, and one more round with Z_FINISH flushes what
        // the compressor still holds. An empty file thus still gets a valid Deflate stream.
        int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            rc = deflate(&z, flush);
            if (rc == Z_STREAM_ERROR)
                return base::fail("ZIP compression failed");
            std::size_t have = out.size() - z.avail_out;
            if (have)
                TRY(sink.write(out.data(), have));
        } while (z.avail_out == 0);
        if (n == 0)
            break;
    }
    std::uint64_t compressed = sink.m_written;
    if (sink.m_aes) {
        std::string mac = sink.m_aes->mac();
        TRY(put(mac));
        // Adds what bypassed the sink: 100 data bytes with strength 3 give 100 + 2 + 16 + 10 =
        // 128.
        compressed += 2 + aes_salt_length(o.aes_strength) + 10;
    }
    (void)data_start;
    m.crc = (o.encryption == Encryption::Aes) ? 0 : crc;
    m.size = total;
    m.compressed_size = compressed;
    // The sizes are known only now, and the header has no room for wide ones if `zip64` was not
    // set at the start. Incompressible content can exceed the limit through its compressed size
    // alone.
    if (!o.zip64 && (total >= max32 || compressed >= max32))
        return base::fail("ZIP member exceeds 4 GiB without ZIP64 sizes");
    // The end is noted first, since writing must go on there after the header has been filled in.
    std::uint64_t end = TRY(m_out.position());
    TRY(m_out.seek_to(m.local_offset));
    TRY(put(local_header(m, o.zip64)));
    TRY(m_out.seek_to(end));
    // Repeats the CRC and sizes after the data, as bit 3 promises, in the width the header
    // announced. Here the compressed size comes first, unlike in the ZIP64 field.
    if (m.flags & 8) {
        std::string d;
        put32(d, sig_descriptor);
        put32(d, m.crc);
        if (o.zip64) {
            put64(d, compressed);
            put64(d, total);
        } else {
            put32(d, static_cast<std::uint32_t>(compressed));
            put32(d, static_cast<std::uint32_t>(total));
        }
        TRY(put(d));
    }
    m_written.push_back(std::move(m));
    return {};
}

base::Result<void> ZipWriter::add_directory(std::string_view name, const MemberOptions& o)
{
    ZipMember m;
    m.name = std::string(name);
    m.version_made = (3 << 8) | 63;
    m.version_needed = 20;
    m.flags = base::utf8::is_ascii(name) ? 0 : (1 << 11);
    m.method = 0;
    m.dos_date = o.dos_date;
    m.dos_time = o.dos_time;
    // The Unix mode goes into the upper half, while 0x10 is the DOS directory attribute for
    // readers that look at the lower half.
    m.external_attr = (o.mode << 16) | 0x10;
    m.local_offset = TRY(m_out.position());
    TRY(put(local_header(m, false)));
    m_written.push_back(std::move(m));
    return {};
}

// Moves a member without decoding it, so its method, encryption and local extra fields stay as
// they were. Only its offset changes in the record that `finish` will write.
base::Result<void> ZipWriter::copy_member(const VirtualFile& source, const ZipMember& member)
{
    std::uint8_t h[30];
    TRY(source.read_exact_at(member.local_offset, h));
    if (le32(h) != sig_local)
        return tl::unexpected(corrupt("bad local header"));
    std::uint64_t header_len = 30 + le16(h + 26) + le16(h + 28);
    std::uint64_t data = TRY(member_data_offset(source, member));
    ZipMember m = member;
    m.local_offset = TRY(m_out.position());
    // Header and data are copied as they are, in blocks.
    std::vector<std::uint8_t> buffer(65536);
    // The range runs from the local header to the end of the data, so the header's own name and
    // extra fields come along. A descriptor behind the data is not part of it.
    std::uint64_t at = member.local_offset, end = data + member.compressed_size;
    (void)header_len;
    while (at < end) {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - at));
        TRY(source.read_exact_at(at, { buffer.data(), n }));
        TRY(m_out.write({ buffer.data(), n }));
        at += n;
    }
    // The descriptor is built anew from the directory's values, because in the source it may have
    // either width and may lack the signature.
    if (member.flags & 8) {
        std::string d;
        put32(d, sig_descriptor);
        put32(d, member.crc);
        bool wide = member.size >= max32 || member.compressed_size >= max32;
        if (!wide) {
            // A local ZIP64 field promises 8-byte descriptor sizes.
            std::string_view local_extra;
            std::string hx(le16(h + 28), '\0');
            TRY(source.read_exact_at(member.local_offset + 30 + le16(h + 26),
                                     { reinterpret_cast<std::uint8_t*>(hx.data()), hx.size() }));
            for (std::size_t e = 0; e + 4 <= hx.size();) {
                auto* q = reinterpret_cast<const std::uint8_t*>(hx.data() + e);
                if (le16(q) == 0x0001)
                    wide = true;
                e += 4 + le16(q + 2);
            }
        }
        if (wide) {
            put64(d, member.compressed_size);
            put64(d, member.size);
        } else {
            put32(d, static_cast<std::uint32_t>(member.compressed_size));
            put32(d, static_cast<std::uint32_t>(member.size));
        }
        TRY(put(d));
    }
    m_written.push_back(std::move(m));
    return {};
}

// Writes the directory and the end records behind the last member. Members must not be added
// afterwards, as they would land behind the end record.
base::Result<void> ZipWriter::finish(std::string_view comment)
{
    std::uint64_t cd_start = TRY(m_out.position());
    std::string cd;
    for (const auto& m : m_written) {
        std::string z64;
        // Only values that do not fit are added, in the order the reader takes them. A size of 5
        // GiB, a compressed size of 1 GiB and an offset of 6 GiB give 16 bytes: the size, then the
        // offset.
        if (m.size >= max32)
            put64(z64, m.size);
        if (m.compressed_size >= max32)
            put64(z64, m.compressed_size);
        if (m.local_offset >= max32)
            put64(z64, m.local_offset);
        std::string extra;
        if (!z64.empty()) {
            put16(extra, 0x0001);
            put16(extra, static_cast<std::uint16_t>(z64.size()));
            extra += z64;
        }
        extra += m.extra;
        put32(cd, sig_central);
        put16(cd, m.version_made);
        put16(cd, std::max<std::uint16_t>(m.version_needed, z64.empty() ? 0 : 45));
        put16(cd, m.flags);
        put16(cd, m.method);
        put16(cd, m.dos_time);
        put16(cd, m.dos_date);
        put32(cd, m.crc);
        // Large values are clamped to the marker that sends a reader to the ZIP64 field built
        // above, so the limit used here must be the same.
        put32(cd, static_cast<std::uint32_t>(std::min(m.compressed_size, max32)));
        put32(cd, static_cast<std::uint32_t>(std::min(m.size, max32)));
        put16(cd, static_cast<std::uint16_t>(m.raw_name().size()));
        put16(cd, static_cast<std::uint16_t>(extra.size()));
        put16(cd, static_cast<std::uint16_t>(m.comment.size()));
        put16(cd, 0);
        put16(cd, m.internal_attr);
        put32(cd, m.external_attr);
        put32(cd, static_cast<std::uint32_t>(std::min(m.local_offset, max32)));
        cd += m.raw_name();
        cd += extra;
        cd += m.comment;
        // Flushes about every 1 MiB, so that an archive with very many members does not need its
        // whole directory in memory.
        if (cd.size() >= (1u << 20)) {
            TRY(put(cd));
            cd.clear();
        }
    }
    TRY(put(cd));
    std::uint64_t cd_end = TRY(m_out.position());
    std::uint64_t cd_size = cd_end - cd_start;
    std::uint64_t count = m_written.size();
    std::string tail;
    // The limits themselves already require ZIP64, since full fields are markers; 65535 members
    // therefore use the wide record and 65534 do not.
    bool zip64 = count >= 0xffff || cd_size >= max32 || cd_start >= max32;
    if (zip64) {
        put32(tail, sig_zip64_eocd);
        // The record states its size without its first 12 bytes, the signature and this field: 56
        // - 12 = 44.
        put64(tail, 44);
        put16(tail, (3 << 8) | 63);
        put16(tail, 45);
        put32(tail, 0);
        put32(tail, 0);
        put64(tail, count);
        put64(tail, count);
        put64(tail, cd_size);
        put64(tail, cd_start);
        put32(tail, sig_zip64_locator);
        put32(tail, 0);
        // The ZIP64 record starts where the directory ends and stands directly before this
        // locator, which is where `find_eocd` looks first.
        put64(tail, cd_end);
        put32(tail, 1);
    }
    put32(tail, sig_eocd);
    put16(tail, 0);
    put16(tail, 0);
    put16(tail, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xffff)));
    put16(tail, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xffff)));
    put32(tail, static_cast<std::uint32_t>(std::min(cd_size, max32)));
    put32(tail, static_cast<std::uint32_t>(std::min(cd_start, max32)));
    // The length field has 16 bits, so a longer comment is cut to 65535 bytes.
    std::string_view c = comment.substr(0, 0xffff);
    put16(tail, static_cast<std::uint16_t>(c.size()));
    tail += c;
    return put(tail);
}

} // namespace extensions::zip
