/*
 * Opens ISO 9660 images and serves their files as windows cut straight from the image, without
 * copying content. open_disc parses everything up front: it scans the volume descriptors, picks
 * one naming scheme (Rock Ridge, then Joliet, then plain names), walks the directories from the
 * root and fills a sorted map. Disc answers listings and lookups from that map and relies on the
 * walk having checked that each extent lies inside the image. Rock Ridge names that are not UTF-8
 * are counted and skipped, while a directory record that fails a check ends the whole open with an
 * error.
 */
#include "archive/iso/iso_backend.hpp"

#include <map>
#include <optional>
#include <set>
#include <vector>

#include "base/utf8.hpp"

namespace extensions::iso {

using namespace archive_api;

namespace {

// The unit in which extents are addressed and directories are laid out; open_disc refuses a chosen
// volume that declares another size.
constexpr std::uint64_t block = 2048;
constexpr std::size_t max_descriptors = 128;
constexpr std::size_t max_depth = 128;
// A budget for all directories of an image together, not for each one.
constexpr std::uint64_t max_directory_bytes = 128ull << 20;
constexpr std::size_t max_path = 4096;
constexpr std::size_t max_entries = 500000;

// Bounds the jumps between continuation areas, which could otherwise point at each other forever.
constexpr std::size_t max_continuations = 16;

// One file, folder or link as the index keeps it. The offset is in bytes from the start of the
// image, already converted from blocks, and modified is in milliseconds since 1970.
struct Record {
    std::uint64_t offset { 0 };
    std::uint64_t size { 0 };
    bool is_dir { false };
    bool is_link { false };
    double modified { 0 };
    std::optional<std::uint32_t> mode {};
};

// The recording time of a directory record (7 bytes at offset 18: years since 1900, month,
// day, hour, minute, second, offset from GMT in 15-minute steps) in ms; 0 when unset.
double record_time(const std::uint8_t* t)
{
    int year = 1900 + t[0], month = t[1], day = t[2], hour = t[3], minute = t[4], second = t[5];
    auto gmt_offset = static_cast<std::int8_t>(t[6]);
    // Also catches a field left all zero, since month 0 is invalid.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return 0;
    // Days from 1970 by the civil-from-days rule, in UTC.
    int y = year - (month <= 2);
    int era = (y >= 0 ? y : y - 399) / 400;
    int yoe = y - era * 400;
    // Years are counted from March, which puts the leap day last and lets one formula give the day
    // of the year. For 2 January 1970, y is 1969, yoe 369, doy 307 and doe 135081, so days becomes
    // 4 * 146097 + 135081 - 719468 = 1.
    int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
    // The recorded time is local, so its offset is taken away: a value of 4 means one hour ahead
    // of GMT and subtracts 3600 seconds.
    std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - gmt_offset * 15 * 60;
    // Times at or before the start of 1970 come out as 0, the same as unset.
    return seconds > 0 ? static_cast<double>(seconds) * 1000.0 : 0;
}

// Paths ordered component by component, each compared byte-wise.
struct ComponentLess {
    // Keeps a folder's contents right behind the folder: "a", "a/b", "a.b". Plain string order
    // would put "a.b" between the two, because '.' sorts before '/'.
    bool operator()(const std::string& a, const std::string& b) const
    {
        std::size_t i = 0, j = 0;
        for (;;) {
            // The path that runs out first sorts first, so a parent comes before its children; if
            // both end together they are equal and neither is less.
            if (i >= a.size() || j >= b.size())
                return i >= a.size() && j < b.size();
            auto ea = a.find('/', i), eb = b.find('/', j);
            std::string_view ca = std::string_view(a).substr(i, ea == std::string::npos ? std::string::npos : ea - i);
            std::string_view cb = std::string_view(b).substr(j, eb == std::string::npos ? std::string::npos : eb - j);
            if (ca != cb)
                return ca < cb;
            i = ea == std::string::npos ? a.size() : ea + 1;
            j = eb == std::string::npos ? b.size() : eb + 1;
        }
    }
};

base::Result<Record> parse_record(const std::uint8_t* r, std::size_t length)
{
    // 34 bytes are the 33 fixed ones plus a name of at least one byte, so callers may read the
    // name length at byte 32 after this succeeds. Interleaved files and files split over several
    // extents are refused, because a Record describes a single contiguous range.
    if (length < 34 || r[26] != 0 || r[27] != 0 || (r[25] & 0x80))
        return base::fail("Unsupported ISO record (interleaved or multi-extent)");
    Record out;
    // Byte 1 counts the extended attribute blocks that stand before the data. An extent at block
    // 20 with one such block starts at (20 + 1) * 2048 = 43008. The sum is 64-bit, so the largest
    // block number cannot overflow it.
    out.offset = (static_cast<std::uint64_t>(le32(r + 2)) + r[1]) * block;
    out.size = le32(r + 10);
    out.is_dir = r[25] & 0x02;
    out.modified = record_time(r + 18);
    return out;
}

base::Result<std::string> decode_name(std::string_view id, bool joliet)
{
    if (joliet) {
        if (id.size() % 2)
            return base::fail("Invalid Joliet name");
        std::string out;
        for (std::size_t i = 0; i < id.size(); i += 2) {
            // Joliet names are big-endian 16-bit units: the bytes 00 41 give "A".
            char32_t u = (static_cast<unsigned char>(id[i]) << 8) | static_cast<unsigned char>(id[i + 1]);
            if (u >= 0xd800 && u <= 0xdbff) {
                if (i + 3 >= id.size())
                    return base::fail("invalid utf-16: lone surrogate found");
                char32_t lo = (static_cast<unsigned char>(id[i + 2]) << 8) | static_cast<unsigned char>(id[i + 3]);
                if (lo < 0xdc00 || lo > 0xdfff)
                    return base::fail("invalid utf-16: lone surrogate found");
                // Joins a surrogate pair into one character: D83D and DE00 give 0x10000 + 0xF400 +
                // 0x200 = 0x1F600. The extra step of two then skips the second half.
                u = 0x10000 + ((u - 0xd800) << 10) + (lo - 0xdc00);
                i += 2;
            } else if (u >= 0xdc00 && u <= 0xdfff)
                return base::fail("invalid utf-16: lone surrogate found");
            base::utf8::append(out, u);
        }
        return out;
    }
    // Plain names are taken byte for byte. Unlike a Rock Ridge name, one that is not UTF-8 makes
    // the whole open fail.
    if (!base::utf8::is_valid(id))
        return base::fail("invalid utf-8 sequence in ISO name");
    return std::string(id);
}

// "NAME.TXT;1" → "NAME.TXT"; "FOLDER.;1" → "FOLDER"; other texts unchanged.
std::string strip_version(std::string name)
{
    auto semi = name.rfind(';');
    if (semi == std::string::npos)
        return name;
    std::string_view v = std::string_view(name).substr(semi + 1);
    if (!v.empty() && v[0] == '+')
        v.remove_prefix(1);
    // At most five digits, so the number built below stays under 100000 and cannot overflow.
    if (v.empty() || v.size() > 5)
        return name;
    std::uint32_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return name;
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    // Version numbers are 16-bit, so "A;70000" is treated as a name that merely contains a
    // semicolon and is kept whole.
    if (n > 65535)
        return name;
    name.resize(semi);
    // A name made only of dots and a version ends up empty here, and safe_name then refuses it.
    while (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

// Each accepted name is exactly one path component. A separator inside a name, or "..", would let
// an entry appear in a folder other than the one that holds it.
bool safe_name(std::string_view n)
{
    return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos
        && n.find('\\') == std::string_view::npos && n.find('\0') == std::string_view::npos;
}

std::string normalise_lookup(std::string_view path)
{
    // Repeated and trailing "/" do not matter; a leading one does.
    std::string out;
    bool leading = !path.empty() && path[0] == '/';
    std::size_t at = 0;
    while (at <= path.size()) {
        auto slash = path.find('/', at);
        auto c = path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
        if (!c.empty()) {
            if (!out.empty())
                out += '/';
            out += c;
        }
        if (slash == std::string_view::npos)
            break;
        at = slash + 1;
    }
    // Stored paths do not begin with "/", so "/a" finds nothing, while "a//b/" is looked up as
    // "a/b".
    return leading ? "/" + out : out;
}

// The opened image: an index that is not changed after construction, plus the source that windows
// are cut from.
class Disc final : public ArchiveReader {
public:
    Disc(VirtualFile source, std::map<std::string, Record, ComponentLess> entries, std::uint64_t left_out)
        : m_source(std::move(source))
        , m_entries(std::move(entries))
        , m_left_out(left_out)
    {
    }
    std::uint64_t left_out() const override { return m_left_out; }
    std::string debug() const override { return "Disc { source: " + m_source.debug() + " }"; }
    base::Result<void> for_each_entry(const std::function<base::Result<void>(const ArchiveEntry&)>& callback) override
    {
        // The map's order lists folders before their contents; an error from the callback ends the
        // walk and is passed on.
        for (const auto& [path, r] : m_entries) {
            ArchiveEntry e;
            e.name = path;
            e.size = r.size;
            e.is_dir = r.is_dir;
            e.is_symlink = r.is_link;
            e.modified = r.modified;
            e.mode = r.mode;
            TRY(callback(e));
        }
        return {};
    }
    base::Result<VirtualFile> slice_of(std::string_view path) const
    {
        auto text = TRY(check_member_path(path));
        auto it = m_entries.find(normalise_lookup(text));
        if (it == m_entries.end())
            return base::fail("Missing ISO member");
        // Folders and links have no content to hand out: a folder's extent holds directory
        // records, and a link is known only by its flag.
        if (it->second.is_dir || it->second.is_link)
            return base::fail("Expected a file");
        // The window shares the image's source and starts at position 0, so several members can be
        // open at once without disturbing each other.
        return m_source.clone().slice(it->second.offset, it->second.size);
    }
    base::Result<void> read_entry(std::string_view path, ArchiveUnlocker&, const ContentConsumer& consumer) override
    {
        auto slice = TRY(slice_of(path));
        return consumer(slice);
    }
    base::Result<std::optional<VirtualFile>> open_entry(std::string_view path) override
    {
        return std::optional<VirtualFile>(TRY(slice_of(path)));
    }

private:
    VirtualFile m_source;
    std::map<std::string, Record, ComponentLess> m_entries;
    std::uint64_t m_left_out { 0 };
};

// What the Rock Ridge entries of one record say: its alternate name, whether it is a link,
// its permission bits.
struct RockRidge {
    std::string name;
    bool link { false };
    std::optional<std::uint32_t> mode;
};

// Walks the system use entries of one record, following continuation areas (CE) within the
// image, a bounded number of times: long names spill into them.
base::Result<RockRidge> read_rock_ridge(const VirtualFile& source, const std::uint8_t* area, std::size_t length)
{
    RockRidge out;
    std::vector<std::uint8_t> continuation;
    // Pass 0 reads the area inside the record itself, and each further pass reads one continuation
    // area, up to 16 of them.
    for (std::size_t hops = 0;; ++hops) {
        std::optional<std::pair<std::uint64_t, std::uint64_t>> next; // offset, length
        std::size_t su = 0;
        while (su + 4 <= length) {
            const std::uint8_t* e = area + su;
            std::size_t elen = e[2];
            // Zero padding after the last entry ends the area here. Without the lower bound, an
            // entry of length 0 would keep the loop in place.
            if (elen < 4 || su + elen > length)
                break;
            // Name pieces from several NM entries are joined in the order met, since a long name
            // may be split between them. Each has five header bytes, so a longer entry is needed
            // to add text. PX keeps only the permission bits: 0100644 becomes 0644. CE is only
            // noted here, because entries after it still belong to this area; block 20 with offset
            // 100 leads to byte 20 * 2048 + 100 = 41060.
            if (e[0] == 'S' && e[1] == 'L')
                out.link = true;
            else if (e[0] == 'N' && e[1] == 'M' && elen > 5)
                out.name.append(reinterpret_cast<const char*>(e + 5), elen - 5);
            else if (e[0] == 'P' && e[1] == 'X' && elen >= 36)
                out.mode = le32(e + 4) & 07777;
            else if (e[0] == 'C' && e[1] == 'E' && elen >= 28)
                next = { static_cast<std::uint64_t>(le32(e + 4)) * block + le32(e + 12), le32(e + 20) };
            su += elen;
        }
        // A continuation that is too large or lies outside the image is not an error: what was
        // gathered so far is used. The range is tested by subtraction, as a sum might wrap.
        if (!next || hops >= max_continuations || next->second > block || next->first > source.length()
            || next->second > source.length() - next->first)
            return out;
        // Resizing may free the memory that area points into. That is harmless at this point, as
        // the target is already copied into next and area is set again below.
        continuation.resize(static_cast<std::size_t>(next->second));
        TRY(source.read_exact_at(next->first, continuation));
        area = continuation.data();
        length = continuation.size();
    }
}

// Rock Ridge is there when the root's own record opens its system use area with the SUSP
// indicator (SP, BE EF).
base::Result<bool> has_rock_ridge(const VirtualFile& source, const Record& root)
{
    // A root too small to hold one record means there is no Rock Ridge rather than a broken image;
    // the directory walk judges the root itself.
    if (root.size < 34 || root.offset > source.length() || source.length() - root.offset < 34)
        return false;
    std::vector<std::uint8_t> b(static_cast<std::size_t>(std::min<std::uint64_t>(root.size, block)));
    TRY(source.read_exact_at(root.offset, b));
    std::size_t len = b[0];
    if (len < 34 || len > b.size())
        return false;
    std::size_t id_len = b[32];
    // The system use area starts at an even position, so a name of even length is followed by a
    // padding byte. A one-byte name gives 33 + 1 = 34, an eight-byte name 33 + 8 + 1 = 42.
    std::size_t su = 33 + id_len + (id_len % 2 == 0 ? 1 : 0);
    return su + 7 <= len && b[su] == 'S' && b[su + 1] == 'P' && b[su + 4] == 0xbe && b[su + 5] == 0xef;
}

base::Result<std::unique_ptr<ArchiveReader>> open_disc(VirtualFile source)
{
    std::optional<Record> primary, joliet_root;
    std::vector<std::uint8_t> d(block);
    for (std::size_t i = 0; i < max_descriptors; ++i) {
        // Descriptors start after 16 reserved sectors, 16 * 2048 = 32768. An image too short to
        // hold the next one fails at this read.
        TRY(source.read_exact_at(32768 + i * block, d));
        if (std::string_view(reinterpret_cast<const char*>(d.data() + 1), 5) != "CD001")
            return base::fail("Expected an ISO 9660 image");
        std::uint8_t type = d[0];
        if (type == 255)
            break;
        // A type 2 descriptor is Joliet only if its escape sequence is "%/@", "%/C" or "%/E";
        // other supplementary volumes are passed over.
        bool is_joliet = type == 2 && d[88] == 0x25 && d[89] == 0x2f && (d[90] == 0x40 || d[90] == 0x43 || d[90] == 0x45);
        // The first primary volume wins, while a later Joliet volume replaces an earlier one.
        bool take = (type == 1 && !primary) || is_joliet;
        if (!take)
            continue;
        if (le16(d.data() + 128) != block)
            return base::fail("Unsupported ISO block size");
        (is_joliet ? joliet_root : primary) = TRY(parse_record(d.data() + 156, 34));
    }
    if (!primary && !joliet_root)
        return base::fail("Missing ISO volume");
    // Rock Ridge names come first, as the Linux tools read them: whole names up to 255
    // bytes, any character, and links. Joliet's (64 characters, UCS-2) serve images without.
    bool rock_ridge = primary && TRY(has_rock_ridge(source, *primary));
    bool joliet = joliet_root && !rock_ridge;
    // Never empty: without a primary volume, rock_ridge is false, and the check above guarantees a
    // Joliet root.
    std::optional<Record> root = joliet ? joliet_root : primary;
    std::uint64_t left_out = 0;

    struct Folder {
        std::string path;
        std::uint64_t offset, size;
        std::size_t depth;
    };
    std::map<std::string, Record, ComponentLess> entries;
    // Folders wait on an explicit stack, so nesting in the image does not deepen the call stack.
    std::vector<Folder> stack { { "", root->offset, root->size, 0 } };
    std::set<std::uint64_t> seen;
    std::uint64_t directory_bytes = 0;
    while (!stack.empty()) {
        Folder folder = stack.back();
        stack.pop_back();
        // Folders are recognised by where their data starts, so one that points back to an
        // ancestor is caught on its second visit. Two folders sharing one extent are refused by
        // the same test.
        if (seen.count(folder.offset) || folder.depth >= max_depth)
            return base::fail("Cyclic or deeply nested ISO");
        seen.insert(folder.offset);
        // directory_bytes does not exceed the limit, so the subtraction cannot wrap; adding first
        // and comparing afterwards would need a check of its own.
        if (folder.size > max_directory_bytes - directory_bytes)
            return base::fail("ISO directory index exceeds 128 MiB");
        directory_bytes += folder.size;
        VirtualFile data = TRY(source.slice(folder.offset, folder.size));
        std::vector<std::uint8_t> b(block);
        // Records do not cross block boundaries, so each block is parsed on its own and only one
        // is held in memory.
        for (std::uint64_t at = 0; at < folder.size; at += block) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, folder.size - at));
            TRY(data.read_exact_at(at, { b.data(), n }));
            std::size_t p = 0;
            while (p < n) {
                std::size_t len = b[p];
                // A zero length marks padding up to the end of this block; more records may follow
                // in the next one.
                if (len == 0)
                    break;
                if (len > n - p)
                    return base::fail("Truncated ISO entry");
                const std::uint8_t* r = b.data() + p;
                p += len;
                Record rec = TRY(parse_record(r, len));
                std::size_t id_len = r[32];
                // The name must end inside its record, or the view below would run into the bytes
                // after it.
                if (33 + id_len > len)
                    return base::fail("Invalid ISO filename");
                std::string_view id(reinterpret_cast<const char*>(r + 33), id_len);
                // One-byte names 0 and 1 stand for the folder itself and its parent; following
                // them would look like a cycle.
                if (id_len == 1 && (id[0] == 0 || id[0] == 1))
                    continue;
                // System use area: Rock Ridge NM (alternate name), SL (a link), PX (mode).
                std::size_t su = 33 + id_len + (id_len % 2 == 0 ? 1 : 0);
                RockRidge rr;
                if (!joliet && su < len)
                    rr = TRY(read_rock_ridge(source, r + su, len - su));
                // The directory flag outranks a link entry, so a folder is still listed as a
                // folder and walked.
                rec.is_link = rr.link && !rec.is_dir;
                rec.mode = rr.mode;
                std::string name;
                if (!rr.name.empty()) {
                    // A name that is not UTF-8 cannot be offered: it is counted with the
                    // unsafe names and the rest of the image opens.
                    if (!base::utf8::is_valid(rr.name)) {
                        // A folder skipped here counts once, and nothing beneath it is walked.
                        ++left_out;
                        continue;
                    }
                    name = rr.name;
                } else
                    name = strip_version(TRY(decode_name(id, joliet)));
                if (!safe_name(name))
                    return base::fail("Unsafe ISO filename");
                std::string path = folder.path.empty() ? name : folder.path + "/" + name;
                // Checked for each entry before it is stored, so the windows slice_of cuts later,
                // and the folders pushed below, lie inside the image.
                if (path.size() > max_path || entries.size() >= max_entries || rec.offset > source.length()
                    || rec.size > source.length() - rec.offset)
                    return base::fail("Invalid or oversized ISO index");
                // Two records giving the same path, for instance "A;1" and "A;2" once their
                // versions are stripped, are refused instead of one hiding the other.
                if (!entries.emplace(path, rec).second)
                    return base::fail("Duplicate ISO entry");
                if (rec.is_dir)
                    stack.push_back({ path, rec.offset, rec.size, folder.depth + 1 });
            }
        }
    }
    return std::unique_ptr<ArchiveReader>(std::make_unique<Disc>(std::move(source), std::move(entries), left_out));
}

// Holds no state and ignores the unlocker, since reading these images involves no password.
class IsoFormat final : public ArchiveBackend {
public:
    std::string_view debug_name() const override { return "Iso"; }
    const ArchiveReadDescriptor& read_descriptor() const override
    {
        static const ArchiveReadDescriptor d { "iso", "ISO 9660", std::string(program_version()), { "iso" }, false };
        return d;
    }
    base::Result<std::unique_ptr<ArchiveReader>> open(VirtualFile source, ArchiveUnlocker&) const override
    {
        return open_disc(std::move(source));
    }
};

} // namespace

const ArchiveBackend& iso_backend()
{
    // Built on first use and kept until the program ends, so the returned reference may be stored.
    static const IsoFormat format;
    return format;
}

} // namespace extensions::iso
