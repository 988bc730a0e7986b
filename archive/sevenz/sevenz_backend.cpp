/*
 * Reads and writes 7z archives. Opening goes from the 32-byte start header to the trailing header,
 * which may itself be packed or encrypted, and parses that into folders (compressed blocks) and
 * the members laid end to end inside them. A member read builds a chain of readers for its folder,
 * then passes over the earlier members to reach the wanted one; a cursor left mid-folder and a
 * cache of small members, shared by the reads of one archive, spare decoding the same bytes again.
 * Writing puts out one folder per non-empty file, then the header, and fills in the start header
 * last.
 */
#include "archive/sevenz/sevenz_backend.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <lzma.h>
#include <zlib.h>

#include "archive/api/member_cache.hpp"
#include "archive/sevenz/lzma_decoder.hpp"
#include "archive/sevenz/ppmd_decoder.hpp"
#include "base/crypto_library.hpp"
#include "base/processors.hpp"
#include "base/utf8.hpp"

namespace extensions::sevenz {

using namespace archive_api;

namespace {

// 134217728 bytes, or 128 MiB. It is passed to the LZMA and PPMd decoders, since the memory they
// need is declared by the archive and not by the caller.
constexpr std::uint64_t coder_memory_limit = 131072ull * 1024;
// The explicit length matters: a view built from the bare literal would stop at the NUL and be
// empty, and no stored coder would match it.
constexpr std::string_view method_copy("\x00", 1);
constexpr std::string_view method_lzma("\x03\x01\x01", 3);
constexpr std::string_view method_lzma2("\x21", 1);
constexpr std::string_view method_aes("\x06\xf1\x07\x01", 4);
constexpr std::string_view method_delta("\x03", 1);
constexpr std::string_view method_ppmd("\x03\x04\x01", 3);
// read_next_header compares these six bytes with the start of the file, and create writes them as
// the first part of its start header.
const std::string_view signature("7z\xbc\xaf\x27\x1c", 6);
// These texts double as error codes: open_archive and the password trial in read_entry compare
// messages with the constants to tell a wrong password from other failures. open_archive also
// matches the prefixes "7z data" and "7z header", so rewording a message elsewhere in this code
// can change what counts as a rejected password.
constexpr std::string_view wrong_password = "Wrong 7z password or corrupt encrypted data";
constexpr std::string_view password_required = "7z header is encrypted";
constexpr std::string_view block_size_mismatch = "decoded block size does not match its declared size";
constexpr std::string_view memory_limit = "7z coder needs more memory than allowed";

// The tag bytes that introduce header sections and properties. The values belong to the file
// format and cannot be renumbered; kEnd closes a list of sections or properties, so the parsing
// loops run until they meet it.
enum Property : std::uint8_t {
    kEnd = 0, kHeader = 1, kArchiveProperties = 2, kAdditionalStreamsInfo = 3, kMainStreamsInfo = 4, kFilesInfo = 5,
    kPackInfo = 6, kUnpackInfo = 7, kSubStreamsInfo = 8, kSize = 9, kCRC = 10, kFolder = 11, kCodersUnpackSize = 12,
    kNumUnpackStream = 13, kEmptyStream = 14, kEmptyFile = 15, kAnti = 16, kName = 17, kMTime = 20,
    kWinAttributes = 21, kEncodedHeader = 23, kDummy = 25,
};

// One step of a folder's decoding. `id` holds the raw method bytes, compared as a whole with the
// method constants, and `props` is left undecoded until the coder is opened.
struct Coder {
    std::string id;
    std::string props;
    // Stays at one in and one out unless the coder's flag byte announces explicit counts.
    std::uint64_t num_in { 1 }, num_out { 1 };
};

// One independently decoded block. Stream indices run across its coders in order: if coder 0 has
// four inputs and coder 1 has one, coder 0 owns in indices 0 to 3 and coder 1 owns 4. Outputs are
// numbered the same way, and the bind pairs use these folder-wide numbers.
struct Folder {
    std::vector<Coder> coders {};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> bind_pairs {}; // (in index, out index)
    std::vector<std::uint64_t> packed {};                               // in indices fed by pack streams
    std::vector<std::uint64_t> unpack_sizes {};                         // per out stream
    // Checksum of the folder's final output, when the header gives one. For a folder of a single
    // member it also serves as that member's CRC.
    std::optional<std::uint32_t> crc {};
    // How many members lie in the folder's output. One is what holds when the header gives no
    // counts; zero is possible, and parse_database steps over such folders.
    std::uint64_t substreams { 1 };
    // Index into Streams::pack_sizes of the folder's first packed stream; the rest of its packed
    // streams follow directly.
    std::uint64_t first_pack { 0 };

    // The final output is the one that no bind pair feeds to another coder. With outputs 0 and 1
    // and the pair (in 0, out 1), output 1 is consumed inside the folder, so the answer is 0.
    // read_folder reads one pair fewer than there are outputs, so a folder it built has at least
    // one left unbound.
    std::uint64_t main_out() const
    {
        for (std::uint64_t o = 0; o < unpack_sizes.size(); ++o) {
            bool bound = false;
            for (auto& b : bind_pairs)
                bound = bound || b.second == o;
            if (!bound)
                return o;
        }
        return 0;
    }
    // The empty test comes first because main_out answers 0 for a folder without sizes, and that
    // index would not exist.
    std::uint64_t unpack_size() const { return unpack_sizes.empty() ? 0 : unpack_sizes[main_out()]; }
    // AES may sit at any place in the coder list, so the whole list is searched. The answer
    // decides whether a password is asked for and whether members may be cached.
    bool encrypted() const
    {
        return std::any_of(coders.begin(), coders.end(), [](const Coder& c) { return c.id == method_aes; });
    }
};

// The packed side of an archive and how it divides into members. `sub_sizes` and `sub_crcs` run in
// parallel, one entry per member with data, folder after folder, and parse_database hands them out
// in that order.
struct Streams {
    // Counted from the end of the 32-byte start header, not from the start of the file, so each
    // use adds 32.
    std::uint64_t pack_pos { 0 };
    std::uint64_t pack_streams { 0 };
    std::vector<std::uint64_t> pack_sizes {};
    // Where each packed stream starts after the first, the sum of the sizes before it: only
    // as many as such sums do not overflow.
    std::vector<std::uint64_t> pack_offsets {};
    // Their order is also the order in which they claim packed streams.
    std::vector<Folder> folders {};
    std::vector<std::uint64_t> sub_sizes {};
    std::vector<std::optional<std::uint32_t>> sub_crcs {};
};

// One file, directory or other item of the archive. `folder`, `size` and `crc` are filled in only
// for members with a stream; the others keep size 0 and no folder, and readers test `has_stream`
// or `folder` before looking for a block.
struct Member {
    std::string name {};
    bool has_stream { true };
    bool is_dir { false };
    // An anti item marks something to be deleted on extraction, so open_archive leaves it out of
    // the listing.
    bool anti { false };
    // In 100-nanosecond units since the start of 1601; for_each_entry converts it to milliseconds
    // since 1970.
    std::optional<std::uint64_t> mtime {};
    // Windows attributes in the low 16 bits. When bit 0x8000 is set, the high 16 bits carry a Unix
    // mode; member_kind relies on that split.
    std::optional<std::uint32_t> attrib {};
    std::uint64_t size { 0 };
    std::optional<std::uint32_t> crc {};
    std::optional<std::size_t> folder {};
    // Place among the members of the same folder, counting from 0. Comparing it with a cursor's
    // `next_index` tells whether the cursor has already gone past this member.
    std::size_t index_in_folder { 0 };
};

// The parsed header. Members stay in header order, the same order in which their data lies in the
// folders, and indices into `members` serve as their identity throughout the reader.
struct Database {
    Streams streams {};
    std::vector<Member> members {};
    // Member index by folder. SIZE_MAX marks a folder no member starts in, and the vector ends at
    // the last folder that has one, so an index must be checked against its size.
    std::vector<std::size_t> folder_first_member {};
};

// Reads the header's numbers and bytes; every count is checked against what remains.
class HeaderReader {
public:
    // Only a view is held: the header bytes must outlive the reader and the views that bytes()
    // returns.
    explicit HeaderReader(std::string_view data)
        : m_data(data)
    {
    }
    std::size_t remaining() const { return m_data.size() - m_at; }
    base::Result<std::uint8_t> byte()
    {
        if (m_at >= m_data.size())
            return base::fail("7z header is truncated");
        return static_cast<std::uint8_t>(m_data[m_at++]);
    }
    // Reads the variable-length number. Each leading one bit in the first byte announces one more
    // byte, lowest first, and the bits below the first zero are the top of the value. 0x81 0x2C
    // has one leading one, so the value is 0x2C plus 1 << 8, which is 300.
    base::Result<std::uint64_t> number()
    {
        std::uint8_t first = TRY(byte());
        std::uint8_t mask = 0x80;
        std::uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                // The bits under the zero bit sit above the `i` bytes already read, hence the
                // shift by 8 * i.
                std::uint64_t high = first & (mask - 1u);
                return value | (high << (8 * i));
            }
            value |= static_cast<std::uint64_t>(TRY(byte())) << (8 * i);
            mask >>= 1;
        }
        // A first byte of 0xff has no zero bit: the eight bytes that follow are the whole value.
        return value;
    }
    // A count of items each taking at least `min_bytes` of what remains.
    base::Result<std::uint64_t> count(std::uint64_t min_bytes = 1)
    {
        auto n = TRY(number());
        // Refuses an absurd count before anything is sized by it. The bound is one item loose:
        // with 10 bytes left and 2 per item, 6 still passes, so the reads of the items must go on
        // checking for the end themselves.
        if (min_bytes && n > remaining() / min_bytes + 1)
            return base::fail("7z header declares more items than it holds");
        return n;
    }
    // Returns a view into the header, without a copy. The length is compared with what is left
    // before the position moves, so a huge `n` cannot wrap it.
    base::Result<std::string_view> bytes(std::uint64_t n)
    {
        if (n > remaining())
            return base::fail("7z header is truncated");
        auto out = m_data.substr(m_at, static_cast<std::size_t>(n));
        m_at += static_cast<std::size_t>(n);
        return out;
    }
    base::Result<std::uint32_t> u32()
    {
        auto b = TRY(bytes(4));
        return le32(reinterpret_cast<const std::uint8_t*>(b.data()));
    }
    base::Result<std::uint64_t> u64()
    {
        auto b = TRY(bytes(8));
        return le64(reinterpret_cast<const std::uint8_t*>(b.data()));
    }
    // Bits are stored from the highest down: the byte 0xA0 read with n = 3 gives true, false,
    // true. The unused low bits of the last byte are consumed with it.
    base::Result<std::vector<bool>> bits(std::uint64_t n)
    {
        // Checked before the vector is sized. The slack of 8 is caught by byte() once the data
        // runs out.
        if (n > remaining() * 8 + 8)
            return base::fail("7z header is truncated");
        std::vector<bool> out(static_cast<std::size_t>(n));
        std::uint8_t b = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            if (i % 8 == 0)
                b = TRY(byte());
            out[static_cast<std::size_t>(i)] = b & (0x80 >> (i % 8));
        }
        return out;
    }
    // A non-zero first byte means that all `n` are defined, and then no bit vector follows; only a
    // zero byte is followed by one.
    base::Result<std::vector<bool>> defined(std::uint64_t n)
    {
        std::uint8_t all = TRY(byte());
        if (all)
            return std::vector<bool>(static_cast<std::size_t>(n), true);
        return bits(n);
    }
    // Undefined entries take no room in the data: for the bits 1, 0, 1 just two four-byte values
    // follow, landing at indices 0 and 2.
    base::Result<std::vector<std::optional<std::uint32_t>>> digests(std::uint64_t n)
    {
        auto d = TRY(defined(n));
        std::vector<std::optional<std::uint32_t>> out(static_cast<std::size_t>(n));
        for (std::uint64_t i = 0; i < n; ++i)
            if (d[static_cast<std::size_t>(i)])
                out[static_cast<std::size_t>(i)] = TRY(u32());
        return out;
    }
    std::size_t position() const { return m_at; }

private:
    std::string_view m_data;
    std::size_t m_at { 0 };
};

// Parses one folder in its stored order: coders, then bind pairs, then the packed inputs. The
// unpack sizes come in a later section, so the folder returned is incomplete until read_streams
// has filled them in.
base::Result<Folder> read_folder(HeaderReader& r)
{
    Folder f;
    auto coders = TRY(r.count(2));
    if (coders == 0 || coders > 64)
        return base::fail("7z folder has an invalid number of coders");
    // Totals over the coders so far; they bound the folder-wide stream indices checked below.
    std::uint64_t total_in = 0, total_out = 0;
    for (std::uint64_t i = 0; i < coders; ++i) {
        // The low four bits are the length of the method id, 0x10 says that stream counts follow
        // and 0x20 that properties follow. 0x23, for instance, is a three-byte id with properties.
        std::uint8_t flags = TRY(r.byte());
        Coder c;
        c.id = std::string(TRY(r.bytes(flags & 0x0f)));
        if (flags & 0x10) {
            c.num_in = TRY(r.number());
            c.num_out = TRY(r.number());
            // With at most 64 coders this keeps both totals at 4096 or less, and with them the
            // number of pairs and sizes.
            if (c.num_in > 64 || c.num_out > 64)
                return base::fail("7z coder has too many streams");
        }
        if (flags & 0x20)
            c.props = std::string(TRY(r.bytes(TRY(r.number()))));
        if (flags & 0x80)
            return base::fail("7z coder alternatives are not supported");
        total_in += c.num_in;
        total_out += c.num_out;
        f.coders.push_back(std::move(c));
    }
    if (total_out == 0)
        return base::fail("7z folder has no output");
    // Each output but the final one feeds some input, so the format stores one pair fewer than
    // there are outputs and no count.
    for (std::uint64_t i = 0; i + 1 < total_out; ++i) {
        auto in = TRY(r.number()), out = TRY(r.number());
        if (in >= total_in || out >= total_out)
            return base::fail("7z folder binds a missing stream");
        f.bind_pairs.emplace_back(in, out);
    }
    // Tested as a sum because the difference on the next line is unsigned and would wrap when more
    // inputs are bound than exist.
    if (total_in < f.bind_pairs.size() + 1)
        return base::fail("7z folder has no packed stream");
    std::uint64_t packed = total_in - f.bind_pairs.size();
    // A lone packed input is not written in the header; it is the input that no pair mentions. For
    // two coders of one input each and the pair (0, 1), input 0 is bound and input 1 reads from
    // the archive. Several packed inputs are listed explicitly.
    if (packed == 1) {
        for (std::uint64_t in = 0; in < total_in; ++in) {
            bool bound = false;
            for (auto& b : f.bind_pairs)
                bound = bound || b.first == in;
            if (!bound) {
                f.packed.push_back(in);
                break;
            }
        }
    } else
        for (std::uint64_t i = 0; i < packed; ++i)
            f.packed.push_back(TRY(r.number()));
    // Zero for now; only the count is right, and read_streams relies on it to know how many sizes
    // belong to this folder.
    f.unpack_sizes.resize(static_cast<std::size_t>(total_out));
    return f;
}

// Parses a streams section, of the main header or of an encoded one, up to its kEnd. The
// substreams part uses folder sizes and CRCs from the unpack part, so it has to come after it in
// the data. The packed offsets are worked out at the end.
base::Result<Streams> read_streams(HeaderReader& r)
{
    Streams s;
    bool have_sub = false;
    for (;;) {
        std::uint8_t id = TRY(r.byte());
        if (id == kEnd)
            break;
        if (id == kPackInfo) {
            s.pack_pos = TRY(r.number());
            auto n = TRY(r.count());
            s.pack_streams = n;
            for (;;) {
                std::uint8_t p = TRY(r.byte());
                if (p == kEnd)
                    break;
                // The sizes are kept; checksums of packed streams are parsed only to get past
                // them, as the unpacked data has CRCs of its own.
                if (p == kSize)
                    for (std::uint64_t i = 0; i < n; ++i)
                        s.pack_sizes.push_back(TRY(r.number()));
                else if (p == kCRC)
                    TRY(r.digests(n));
                else
                    return base::fail("7z pack info is malformed");
            }
        } else if (id == kUnpackInfo) {
            // A folder count, a byte telling whether the folders are stored elsewhere, and the
            // folders themselves.
            if (TRY(r.byte()) != kFolder)
                return base::fail("7z unpack info is malformed");
            auto n = TRY(r.count(2));
            if (TRY(r.byte()) != 0)
                return base::fail("7z external folders are not supported");
            // Packed streams are not assigned by number in the header. Folders take them in turn:
            // if the first folder uses four, the second one starts at index 4.
            std::uint64_t pack_index = 0;
            for (std::uint64_t i = 0; i < n; ++i) {
                auto f = TRY(read_folder(r));
                f.first_pack = pack_index;
                pack_index += f.packed.size();
                s.folders.push_back(std::move(f));
            }
            if (TRY(r.byte()) != kCodersUnpackSize)
                return base::fail("7z unpack info is malformed");
            // The sizes follow once all folders are described, folder by folder and output by
            // output, so this must run in the same order over the complete list.
            for (auto& f : s.folders)
                for (auto& size : f.unpack_sizes)
                    size = TRY(r.number());
            for (;;) {
                std::uint8_t p = TRY(r.byte());
                if (p == kEnd)
                    break;
                if (p != kCRC)
                    return base::fail("7z unpack info is malformed");
                // Checksums of whole folders; one that is not defined leaves the folder's `crc`
                // empty.
                auto d = TRY(r.digests(s.folders.size()));
                for (std::size_t i = 0; i < d.size(); ++i)
                    s.folders[i].crc = d[i];
            }
        } else if (id == kSubStreamsInfo) {
            // Remembers that the members were described here, since the fallback after the loop
            // would otherwise append a second set of entries.
            have_sub = true;
            std::uint8_t p = TRY(r.byte());
            if (p == kNumUnpackStream) {
                // When this property is absent, each folder keeps its default of one member.
                for (auto& f : s.folders)
                    f.substreams = TRY(r.count());
                p = TRY(r.byte());
            }
            bool sizes = p == kSize;
            // The size of a folder's last member is not stored, being whatever is left: a folder
            // of 100 bytes with stored sizes 30 and 50 gives its third member 20. A folder with
            // one member therefore stores no size at all.
            for (auto& f : s.folders) {
                if (f.substreams == 0)
                    continue;
                std::uint64_t sum = 0;
                for (std::uint64_t i = 0; i + 1 < f.substreams; ++i) {
                    std::uint64_t size = sizes ? TRY(r.number()) : 0;
                    sum += size;
                    s.sub_sizes.push_back(size);
                }
                // This has to precede the subtraction below, which is unsigned.
                if (sum > f.unpack_size())
                    return base::fail("7z substream sizes exceed their block");
                s.sub_sizes.push_back(f.unpack_size() - sum);
            }
            // Without sizes `p` already holds the next property, not handled yet; reading another
            // byte here would lose it.
            if (sizes)
                p = TRY(r.byte());
            // From here on both vectors have one entry per member. Members whose checksum is not
            // given stay empty.
            s.sub_crcs.assign(s.sub_sizes.size(), std::nullopt);
            for (;;) {
                if (p == kEnd)
                    break;
                if (p != kCRC)
                    return base::fail("7z substreams info is malformed");
                // A folder with a single member and a CRC of its own has already given that
                // member's checksum, so the header does not repeat it. Only the other members are
                // counted among the digests to read.
                std::uint64_t unknown = 0;
                for (auto& f : s.folders)
                    unknown += (f.substreams == 1 && f.crc) ? 0 : f.substreams;
                auto d = TRY(r.digests(unknown));
                // `k` walks the digests just read and `at` walks the members, which move apart at
                // each folder that brings its own CRC. With one such folder followed by a folder
                // of two, d[0] lands in sub_crcs[1].
                std::size_t k = 0, at = 0;
                for (auto& f : s.folders) {
                    if (f.substreams == 1 && f.crc)
                        s.sub_crcs[at++] = f.crc;
                    else
                        for (std::uint64_t i = 0; i < f.substreams; ++i)
                            s.sub_crcs[at++] = d[k++];
                }
                p = TRY(r.byte());
            }
        } else
            return base::fail("7z streams info is malformed");
    }
    // With no substreams section each folder is exactly one member, which takes its size and CRC
    // from the folder.
    if (!have_sub)
        for (auto& f : s.folders) {
            s.sub_sizes.push_back(f.unpack_size());
            s.sub_crcs.push_back(f.crc);
        }
    // Checked over the sum because the folders claim streams in turn; their `first_pack` values
    // are running indices into `pack_sizes`.
    std::uint64_t packs = 0;
    for (auto& f : s.folders)
        packs += f.packed.size();
    if (packs > s.pack_sizes.size())
        return base::fail("7z folders need more packed streams than the archive has");
    std::uint64_t at = 0;
    // Sizes 10, 20 and 5 give offsets 0, 10 and 30. The offset is stored before its own size is
    // added, so an overflow costs only the streams after it; pack_stream and open_entry refuse an
    // index that has no offset.
    for (std::uint64_t size : s.pack_sizes) {
        s.pack_offsets.push_back(at);
        if (__builtin_add_overflow(at, size, &at))
            break;
    }
    return s;
}

// ---------------------------------------------------------------- decoding

std::string sha256_key(std::string_view salt, std::string_view password16, std::uint8_t cycles)
{
    std::string key(32, '\0');
    // This cycle value means no hashing: salt and password are joined and cut to 32 bytes, or
    // zero-filled up to that length.
    if (cycles == 0x3f) {
        std::string raw = std::string(salt) + std::string(password16);
        std::memcpy(key.data(), raw.data(), std::min<std::size_t>(32, raw.size()));
        // The joined buffer holds the password in clear.
        wipe(raw.data(), raw.size());
        return key;
    }
    EVP_MD_CTX* ctx = base::crypto().EVP_MD_CTX_new();
    base::crypto().EVP_DigestInit_ex(ctx, base::crypto().EVP_sha256(), nullptr);
    std::uint8_t counter[8] {};
    // 2 to the power of `cycles`, so 19 means 524288 rounds. The rounds all feed one running hash
    // that is finished once; the digest is not hashed again in between.
    std::uint64_t rounds = 1ull << cycles;
    for (std::uint64_t i = 0; i < rounds; ++i) {
        base::crypto().EVP_DigestUpdate(ctx, salt.data(), salt.size());
        base::crypto().EVP_DigestUpdate(ctx, password16.data(), password16.size());
        base::crypto().EVP_DigestUpdate(ctx, counter, 8);
        // Adds one to the 64-bit counter stored lowest byte first, going on to the next byte only
        // when the current one wraps to zero: FF 00 becomes 00 01. The byte order is part of the
        // key derivation.
        for (int b = 0; b < 8 && ++counter[b] == 0; ++b) { }
    }
    unsigned len = 0;
    base::crypto().EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(key.data()), &len);
    base::crypto().EVP_MD_CTX_free(ctx);
    return key;
}

// The password as 7z hashes it: UTF-16LE code units.
SecretText utf16le(std::string_view password)
{
    std::u16string units = base::utf8::to_utf16(password);
    std::string out;
    // A character outside the basic plane arrives as two units and so gives four bytes.
    for (char16_t u : units) {
        out.push_back(static_cast<char>(u & 0xff));
        out.push_back(static_cast<char>(u >> 8));
    }
    SecretText secret(out);
    // Both working buffers hold the password in clear, so they are wiped before their memory is
    // given back.
    wipe(out.data(), out.size());
    wipe(units.data(), units.size() * sizeof(char16_t));
    return secret;
}

// What a 7z AES coder's property bytes say: the exponent for sha256_key, its salt, and the start
// vector, which may be shorter than a cipher block.
struct AesParams {
    std::uint8_t cycles { 0 };
    std::string salt {}, iv {};
};

// The first byte holds the cycle exponent in its low six bits and, in bits 7 and 6, whether salt
// and IV are present. The second holds a length nibble for each, to which the presence bit adds
// one. Encoder writes D3 FF: 19 cycles, a salt of 1 + 15 = 16 bytes and an IV of 16.
base::Result<AesParams> parse_aes(std::string_view props)
{
    AesParams p;
    if (props.empty())
        return base::fail("7z AES properties are missing");
    auto b0 = static_cast<std::uint8_t>(props[0]);
    p.cycles = b0 & 0x3f;
    // With neither salt nor IV there is no second byte to read.
    if ((b0 & 0xc0) == 0)
        return p;
    if (props.size() < 2)
        return base::fail("7z AES properties are malformed");
    auto b1 = static_cast<std::uint8_t>(props[1]);
    std::size_t salt = ((b0 >> 7) & 1) + (b1 >> 4), iv = ((b0 >> 6) & 1) + (b1 & 0x0f);
    if (props.size() < 2 + salt + iv || p.cycles > 24)
        return base::fail("7z AES properties are malformed");
    p.salt = std::string(props.substr(2, salt));
    p.iv = std::string(props.substr(2 + salt, iv));
    return p;
}

// Decrypts AES-256 in CBC mode as a stream. The cipher context carries the chaining from one
// refill to the next, so the input can only be read forwards from its beginning.
class AesDecoder final : public Reader {
public:
    // `size`: the coder's declared output; what lies past it is the cipher's padding.
    AesDecoder(std::unique_ptr<Reader> inner, const std::string& key, std::string iv, std::optional<std::uint64_t> size)
        : m_inner(std::move(inner))
        , m_left(size)
    {
        // A shorter IV is completed with zero bytes, since the cipher reads a full 16.
        iv.resize(16, '\0');
        m_ctx = base::crypto().EVP_CIPHER_CTX_new();
        base::crypto().EVP_DecryptInit_ex(m_ctx, base::crypto().EVP_aes_256_cbc(), nullptr,
            reinterpret_cast<const unsigned char*>(key.data()), reinterpret_cast<const unsigned char*>(iv.data()));
        // 7z fills the last block with plain zeros. With the library's own padding on, the final
        // block would be held back and its end taken for padding bytes.
        base::crypto().EVP_CIPHER_CTX_set_padding(m_ctx, 0);
    }
    ~AesDecoder() override { base::crypto().EVP_CIPHER_CTX_free(m_ctx); }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        // An absent limit does not compare equal to zero, so a stream without a declared size runs
        // until its input ends.
        if (m_left == std::uint64_t { 0 })
            return 0;
        // Refills only once the decrypted buffer is used up; until then calls are served from it,
        // however small their `out` is.
        if (m_out_at == m_out.size()) {
            std::uint8_t in[65536];
            auto n = TRY(read_full(*m_inner, in));
            // CBC works on whole 16-byte blocks. A shorter tail is dropped, and a tail by itself
            // counts as the end.
            n -= n % 16;
            if (n == 0)
                return 0;
            // The cipher's update call may write up to one block more than it is given.
            m_out.resize(n + 16);
            int len = 0;
            base::crypto().EVP_DecryptUpdate(m_ctx, m_out.data(), &len, in, static_cast<int>(n));
            m_out.resize(static_cast<std::size_t>(len));
            m_out_at = 0;
        }
        std::size_t n = std::min(out.size(), m_out.size() - m_out_at);
        // Cuts the stream at the declared size, so the zeros that filled the last block do not
        // reach the next coder as data.
        if (m_left) {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *m_left));
            *m_left -= n;
        }
        std::memcpy(out.data(), m_out.data() + m_out_at, n);
        m_out_at += n;
        return n;
    }

private:
    std::unique_ptr<Reader> m_inner;
    std::optional<std::uint64_t> m_left;
    EVP_CIPHER_CTX* m_ctx;
    std::vector<std::uint8_t> m_out;
    std::size_t m_out_at { 0 };
};

// Runs a liblzma raw filter chain over another reader. start() must have succeeded before the
// first read. The stream begins as LZMA_STREAM_INIT, so the destructor's lzma_end is also right
// when start() failed or was not called.
class LzmaDecoder final : public Reader {
public:
    LzmaDecoder(std::unique_ptr<Reader> inner)
        : m_inner(std::move(inner))
    {
    }
    ~LzmaDecoder() override { lzma_end(&m_z); }
    base::Result<void> start(std::vector<lzma_filter> filters)
    {
        // liblzma has no count parameter and finds the end of the chain by this entry. The coder
        // that reads the packed bytes has to be the last one before it.
        filters.push_back({ LZMA_VLI_UNKNOWN, nullptr });
        lzma_ret rc = lzma_raw_decoder(&m_z, filters.data());
        if (rc == LZMA_MEMLIMIT_ERROR || rc == LZMA_MEM_ERROR)
            return base::fail(std::string(memory_limit));
        if (rc != LZMA_OK)
            return base::fail("7z coder could not start");
        return {};
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        // liblzma can take in input without giving anything out, and a return of 0 would mean the
        // end to the caller. So this loops until there is at least one byte, the stream ends or an
        // error occurs.
        while (!m_done && !out.empty()) {
            // `next_in` points into `m_in`, so the buffer may be refilled only when liblzma has
            // used up what it holds.
            if (m_z.avail_in == 0 && !m_eof) {
                auto n = TRY(m_inner->read(m_in));
                m_eof = n == 0;
                m_z.next_in = m_in;
                m_z.avail_in = n;
            }
            m_z.next_out = out.data();
            m_z.avail_out = out.size();
            // Once the input has ended liblzma must be told so; it can then finish, or report a
            // truncated stream instead of asking for more.
            lzma_ret rc = lzma_code(&m_z, m_eof ? LZMA_FINISH : LZMA_RUN);
            std::size_t produced = out.size() - m_z.avail_out;
            if (rc == LZMA_STREAM_END)
                m_done = true;
            else if (rc != LZMA_OK)
                return base::fail(rc == LZMA_BUF_ERROR ? "7z data is truncated" : "7z data is corrupt");
            // What was decoded goes out before the end of input is judged; a truncated stream thus
            // fails on a later call, after its good bytes.
            if (produced)
                return produced;
            // No input left, nothing produced and still no end mark: another turn could make no
            // progress.
            if (m_eof && m_z.avail_in == 0 && rc == LZMA_OK)
                return base::fail("7z data is truncated");
        }
        return 0;
    }

private:
    std::unique_ptr<Reader> m_inner;
    lzma_stream m_z = LZMA_STREAM_INIT;
    std::uint8_t m_in[65536];
    bool m_eof { false };
    bool m_done { false };
};

// Owns the options liblzma's property decoder allocates.
struct FilterOptions {
    // Allocated with calloc, hence released with free. The filters themselves hold bare pointers
    // to these.
    std::vector<void*> owned;
    ~FilterOptions()
    {
        for (void* p : owned)
            free(p);
    }
};

// The name 7-Zip gives a coder we do not decode, by its method id; the id in hex for one
// that has no name here.
std::string coder_name(std::string_view id)
{
    static const std::map<std::string, std::string_view> names = {
        { std::string("\x04\x01\x08", 3), "Deflate" },
        { std::string("\x04\x01\x09", 3), "Deflate64" },
        { std::string("\x04\x02\x02", 3), "BZip2" },
        { std::string("\x0b", 1), "RISC-V" },
        { std::string("\x04\x03\x01", 3), "Rar1" },
        { std::string("\x04\x03\x02", 3), "Rar2" },
        { std::string("\x04\x03\x03", 3), "Rar3" },
        { std::string("\x04\x03\x05", 3), "Rar5" },
        { std::string("\x04\xf7\x11\x01", 4), "Zstandard" },
        { std::string("\x04\xf7\x11\x02", 4), "Brotli" },
        { std::string("\x04\xf7\x11\x04", 4), "LZ4" },
        { std::string("\x04\xf7\x11\x05", 4), "LZ5" },
        { std::string("\x04\xf7\x11\x06", 4), "Lizard" },
    };
    if (auto it = names.find(std::string(id)); it != names.end())
        return std::string(it->second);
    // Two digits per byte with leading zeros kept, so an id of bytes 0x03 0x7F reads 037F.
    std::string hex;
    for (unsigned char ch : id)
        hex += "0123456789ABCDEF"[ch >> 4], hex += "0123456789ABCDEF"[ch & 15];
    return hex;
}

// A filter of a chain liblzma runs (delta, the branch converters).
base::Result<lzma_filter> decode_filter(const Coder& c, FilterOptions& owned)
{
    // Maps one 7z coder to the liblzma filter that undoes it. Option blocks are handed to `owned`
    // as soon as they exist, so a failure later in the chain still releases them.
    if (c.id == method_delta) {
        auto* o = static_cast<lzma_options_delta*>(calloc(1, sizeof(lzma_options_delta)));
        owned.owned.push_back(o);
        o->type = LZMA_DELTA_TYPE_BYTE;
        // The property byte is the distance less one: a byte of 3 means that each byte is a
        // difference from the one 4 places back.
        o->dist = c.props.empty() ? 1 : static_cast<std::uint8_t>(c.props[0]) + 1u;
        return lzma_filter { LZMA_FILTER_DELTA, o };
    }
    // The branch converters by 7z method id. They go without options, which liblzma takes as a
    // start offset of zero.
    static const std::map<std::string, lzma_vli> bcj = {
        { std::string("\x03\x03\x01\x03", 4), LZMA_FILTER_X86 },   { std::string("\x03\x03\x02\x05", 4), LZMA_FILTER_POWERPC },
        { std::string("\x03\x03\x04\x01", 4), LZMA_FILTER_IA64 },  { std::string("\x03\x03\x05\x01", 4), LZMA_FILTER_ARM },
        { std::string("\x03\x03\x07\x01", 4), LZMA_FILTER_ARMTHUMB }, { std::string("\x03\x03\x08\x05", 4), LZMA_FILTER_SPARC },
        { std::string("\x0a", 1), LZMA_FILTER_ARM64 },
    };
    if (auto it = bcj.find(c.id); it != bcj.end())
        return lzma_filter { it->second, nullptr };
    return base::fail("Unsupported 7z coder: " + coder_name(c.id));
}

// A borrowed pointer, null when no password was given. It is needed only while a folder is being
// opened: the key is derived then, and the decoder is given the key and not the password.
struct Password {
    const SecretText* utf16 { nullptr };
};

// BCJ2: x86 branch targets moved into two side streams (calls, jumps) and a range-coded
// stream of flags saying which branch opcodes were converted.
class Bcj2Decoder final : public Reader {
public:
    Bcj2Decoder(std::unique_ptr<Reader> main, std::unique_ptr<Reader> call, std::unique_ptr<Reader> jump,
                std::unique_ptr<Reader> rc, std::uint64_t size)
        : m_main(std::move(main))
        , m_call(std::move(call))
        , m_jump(std::move(jump))
        , m_rc(std::move(rc))
        , m_size(size)
    {
        // 1024 of 2048 is an even chance, the starting state of the range coder's adaptive bits;
        // encoder and decoder must begin alike.
        for (auto& p : m_probs)
            p = 1024;
    }
    // Copies the main stream through. After each byte that may end a branch opcode it decodes one
    // flag, and a set flag means that the four address bytes come from a side stream and not from
    // the main one. All state lives in members, so a call may stop at any output byte, even inside
    // an address.
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        if (!m_started) {
            m_started = true;
            // The range coder opens with five bytes, and as `m_code` has 32 bits the first one is
            // shifted out again. The flag is set beforehand so that this happens once.
            for (int i = 0; i < 5; ++i)
                m_code = (m_code << 8) | TRY(byte(*m_rc, m_rc_buf));
        }
        std::size_t n = 0;
        while (n < out.size() && m_out < m_size) {
            // `m_pending_len` counts down from 4, so 4 minus it yields indices 0 to 3. This comes
            // before the main stream because the address belongs directly after its opcode, even
            // when `out` filled up in between.
            if (m_pending_len) {
                out[n++] = m_pending[4 - m_pending_len--];
                ++m_out;
                continue;
            }
            std::uint8_t b = TRY(byte(*m_main, m_main_buf));
            out[n++] = b;
            ++m_out;
            // E8 (call), E9 (jump), and 80 to 8F after a 0F (the long conditional jumps) are the
            // bytes that carry a flag; others pass straight through.
            if (!((b & 0xfe) == 0xe8 || (m_prev == 0x0f && (b & 0xf0) == 0x80))) {
                m_prev = b;
                continue;
            }
            // An opcode that is the last output byte has no address after it, and no flag is read
            // for it.
            if (m_out == m_size)
                break;
            // Each kind of branch has its own statistics: a call is judged by the byte before it,
            // giving 256 slots, while E9 and the conditional jumps have one slot each. That makes
            // the 258 entries of `m_probs`.
            std::uint16_t& prob = b == 0xe8 ? m_probs[m_prev] : b == 0xe9 ? m_probs[256] : m_probs[257];
            // The share of the range that stands for a zero flag, in 2048ths. At the start it is
            // (0xffffffff >> 11) * 1024 = 2147482624, about half.
            std::uint32_t bound = (m_range >> 11) * prob;
            bool bit;
            if (m_code < bound) {
                m_range = bound;
                // Moves the estimate a thirty-second of the way towards the flag just seen: from
                // 1024, a zero gives 1056 and a one gives 992.
                prob = static_cast<std::uint16_t>(prob + ((2048 - prob) >> 5));
                bit = false;
            } else {
                m_range -= bound;
                m_code -= bound;
                prob = static_cast<std::uint16_t>(prob - (prob >> 5));
                bit = true;
            }
            // Renormalises by one byte when the range gets short, before the next flag needs its
            // precision.
            if (m_range < (1u << 24)) {
                m_range <<= 8;
                m_code = (m_code << 8) | TRY(byte(*m_rc, m_rc_buf));
            }
            // A clear flag means the address was left as it was, so its bytes simply follow in the
            // main stream.
            if (!bit) {
                m_prev = b;
                continue;
            }
            // Only E8 uses the call stream; E9 and the conditional jumps share the other one.
            Reader& side = b == 0xe8 ? *m_call : *m_jump;
            auto& buf = b == 0xe8 ? m_call_buf : m_jump_buf;
            std::uint32_t src = 0;
            // Side stream addresses are stored highest byte first, unlike the operands in the
            // program, which are written lowest first below.
            for (int i = 0; i < 4; ++i)
                src = (src << 8) | TRY(byte(side, buf));
            // Turns the absolute target back into a displacement from the end of the instruction.
            // `m_out` already counts the opcode: for one at offset 100 it is 101, the operand ends
            // at 105, and a stored target of 512 becomes 407, put out as 97 01 00 00. The 32-bit
            // arithmetic wraps on purpose for backward branches.
            std::uint32_t dest = src - static_cast<std::uint32_t>(m_out + 4);
            for (int i = 0; i < 4; ++i)
                m_pending[i] = static_cast<std::uint8_t>(dest >> (8 * i));
            m_pending_len = 4;
            // The last address byte is the context for the next opcode, just as if it had come
            // through the main stream.
            m_prev = static_cast<std::uint8_t>(dest >> 24);
        }
        return n;
    }

private:
    // A small read buffer for each of the four inputs, because the decoder takes them a byte at a
    // time.
    struct Buffered {
        std::uint8_t data[16384];
        std::size_t at { 0 }, size { 0 };
    };
    // Decoding stops by the declared size and not by the end of an input, so running dry whenever
    // a byte is wanted means that data is missing.
    static base::Result<std::uint8_t> byte(Reader& r, Buffered& b)
    {
        if (b.at == b.size) {
            b.size = TRY(r.read(b.data));
            b.at = 0;
            if (b.size == 0)
                return base::fail("7z data is truncated");
        }
        return b.data[b.at++];
    }
    // All four are owned here and advance independently of one another.
    std::unique_ptr<Reader> m_main, m_call, m_jump, m_rc;
    Buffered m_main_buf, m_call_buf, m_jump_buf, m_rc_buf;
    std::uint64_t m_size;
    std::uint64_t m_out { 0 };
    std::uint16_t m_probs[258];
    std::uint32_t m_range { 0xffffffff }, m_code { 0 };
    std::uint8_t m_prev { 0 };
    std::uint8_t m_pending[4] {};
    int m_pending_len { 0 };
    bool m_started { false };
};

// A stream as LZMA2 uncompressed chunks: the first resets the dictionary, the end mark comes
// last. liblzma's filters can then run over the output of a coder of ours.
class StoredLzma2 final : public Reader {
public:
    explicit StoredLzma2(std::unique_ptr<Reader> inner)
        : m_inner(std::move(inner))
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        // Builds the next chunk only when the previous one has been handed out in full; a chunk
        // may be spread over many calls.
        if (m_at == m_chunk.size()) {
            if (m_ended)
                return 0;
            // Three header bytes and at most 65536 of data, the most that the 16-bit length field
            // can express.
            m_chunk.resize(3 + 65536);
            std::size_t n = TRY(read_full(*m_inner, std::span<std::uint8_t>(m_chunk).subspan(3)));
            if (n == 0) {
                // A single zero byte is LZMA2's end mark. It also covers empty input, which
                // becomes just that byte.
                m_chunk.assign(1, 0x00);
                m_ended = true;
            } else {
                // 0x01 is an uncompressed chunk that resets the dictionary, which LZMA2 requires
                // of the first one; 0x02 is one that does not.
                m_chunk[0] = m_first ? 0x01 : 0x02;
                // The length is stored less one, high byte first: 300 bytes give 299, or 01 2B,
                // and 65536 give FF FF.
                m_chunk[1] = static_cast<std::uint8_t>((n - 1) >> 8);
                m_chunk[2] = static_cast<std::uint8_t>(n - 1);
                m_chunk.resize(3 + n);
                m_first = false;
            }
            m_at = 0;
        }
        std::size_t k = std::min(out.size(), m_chunk.size() - m_at);
        std::memcpy(out.data(), m_chunk.data() + m_at, k);
        m_at += k;
        return k;
    }

private:
    std::unique_ptr<Reader> m_inner;
    std::vector<std::uint8_t> m_chunk {};
    std::size_t m_at { 0 };
    bool m_first { true };
    bool m_ended { false };
};

// Keeps liblzma's filter options alive as long as the stream over them.
struct Holder final : Reader {
    std::unique_ptr<Reader> inner;
    std::shared_ptr<FilterOptions> options;
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override { return inner->read(out); }
};

// liblzma runs filters over its own coders only: a stream decoded here reaches them framed
// as uncompressed LZMA2 chunks (7z puts BCJ over LZMA and PPMd for programs).
base::Result<std::unique_ptr<Reader>> under_filters(std::unique_ptr<Reader> decoded, std::vector<lzma_filter> filters,
                                                    std::shared_ptr<FilterOptions> owned)
{
    auto* o = static_cast<lzma_options_lzma*>(calloc(1, sizeof(lzma_options_lzma)));
    if (!o)
        return base::fail(std::string(memory_limit));
    // Handed over at once, so that it is released whichever way this function ends.
    owned->owned.push_back(o);
    lzma_lzma_preset(o, 0);
    // The stored chunks contain no references to earlier data, so the dictionary need not match
    // the size the data was packed with.
    o->dict_size = 1u << 20;
    // The LZMA2 decoder must be the last of the chain, as it is the one that reads the framed
    // input. The converters before it then run on its output.
    filters.push_back({ LZMA_FILTER_LZMA2, o });
    auto dec = std::make_unique<LzmaDecoder>(std::make_unique<StoredLzma2>(std::move(decoded)));
    TRY(dec->start(filters));
    auto holder = std::make_unique<Holder>();
    holder->inner = std::move(dec);
    holder->options = std::move(owned);
    return std::unique_ptr<Reader>(std::move(holder));
}

// Decodes a folder's coder graph: each output is made from its coder's inputs, which are
// packed streams or other coders' outputs.
class FolderGraph {
public:
    // Holds the source, the streams and the folder by reference; they have to stay alive while
    // output() builds the chain.
    FolderGraph(const VirtualFile& source, const Streams& s, const Folder& f, const Password& password,
                GuardedReader::Check check)
        : m_source(source)
        , m_s(s)
        , m_f(f)
        , m_password(password)
        , m_check(std::move(check))
    {
        // Prefix sums that turn a coder's number into its first folder-wide stream index. Coders
        // with 4, 1 and 1 inputs get first inputs 0, 4 and 5.
        std::uint64_t in = 0, out = 0;
        for (const auto& c : f.coders) {
            m_first_in.push_back(in);
            m_first_out.push_back(out);
            in += c.num_in;
            out += c.num_out;
        }
    }

    // Opens whatever feeds input `in`: a packed stream of the archive, or the output of another
    // coder, in which case the work goes back to output(). The packed list is searched first.
    base::Result<std::unique_ptr<Reader>> input(std::uint64_t in, int depth)
    {
        // Bind pairs come from the header and may form a loop. Each step from coder to coder adds
        // one, and since a folder has no more than 64 coders, a proper chain stays within the
        // limit.
        if (depth > 64)
            return base::fail("7z folder coders do not form a chain");
        for (std::size_t k = 0; k < m_f.packed.size(); ++k)
            if (m_f.packed[k] == in)
                return pack_stream(m_f.first_pack + k);
        for (auto& b : m_f.bind_pairs)
            if (b.first == in)
                return output(b.second, depth + 1);
        return base::fail("7z folder binds a missing stream");
    }

    // Opens the coder that makes `out`, after opening its inputs by recursion. Copy, PPMd, AES and
    // BCJ2 are handled one coder at a time; LZMA and the liblzma filters are gathered into a chain
    // further down.
    base::Result<std::unique_ptr<Reader>> output(std::uint64_t out, int depth)
    {
        std::size_t c = coder_of_out(out);
        if (c >= m_f.coders.size())
            return base::fail("7z folder binds a missing stream");
        const Coder& coder = m_f.coders[c];
        std::uint64_t size = out < m_f.unpack_sizes.size() ? m_f.unpack_sizes[static_cast<std::size_t>(out)] : 0;
        if (coder.id == std::string("\x03\x03\x01\x1b", 4)) {
            if (coder.num_in != 4 || coder.num_out != 1)
                return base::fail("7z BCJ2 coder is malformed");
            // The inputs have a fixed order: main, call, jump, then the range-coded flags. Each
            // may lead to a coder chain of its own.
            auto main = TRY(input(m_first_in[c], depth));
            auto call = TRY(input(m_first_in[c] + 1, depth));
            auto jump = TRY(input(m_first_in[c] + 2, depth));
            auto rc = TRY(input(m_first_in[c] + 3, depth));
            return std::unique_ptr<Reader>(std::make_unique<Bcj2Decoder>(std::move(main), std::move(call), std::move(jump), std::move(rc), size));
        }
        if (coder.num_in != 1 || coder.num_out != 1)
            return base::fail("Unsupported 7z coder with several streams");
        // Stored data needs no decoder, so the coder's input stands in for its output.
        if (coder.id == method_copy)
            return input(m_first_in[c], depth);
        if (coder.id == method_ppmd) {
            auto inner = TRY(input(m_first_in[c], depth));
            return open_ppmd_decoder(std::move(inner), coder.props, size, coder_memory_limit, memory_limit);
        }
        if (coder.id == method_aes) {
            // This message reaches open_archive through decode_header as the sign that a password
            // has to be asked for.
            if (!m_password.utf16)
                return base::fail(std::string(password_required));
            auto p = TRY(parse_aes(coder.props));
            auto inner = TRY(input(m_first_in[c], depth));
            std::string key = sha256_key(p.salt, m_password.utf16->view(), p.cycles);
            // Tells AesDecoder where the data ends and the cipher's filling begins; left empty
            // when the header has no size for this output.
            std::optional<std::uint64_t> declared;
            if (out < m_f.unpack_sizes.size())
                declared = size;
            auto aes = std::make_unique<AesDecoder>(std::move(inner), key, p.iv, declared);
            // The cipher context keeps its own key schedule, so this copy is no longer needed.
            wipe(key.data(), key.size());
            return std::unique_ptr<Reader>(std::move(aes));
        }
        // Filters stack down to an LZMA or PPMd coder.
        auto owned = std::make_shared<FilterOptions>();
        // Walks from the outermost coder inwards. For an x86 converter over LZMA, the first turn
        // adds the converter and follows the bind pair, and the second finds LZMA and opens it
        // with the converter stacked on top.
        std::vector<lzma_filter> filters;
        std::size_t at = c;
        std::uint64_t at_out = out;
        // liblzma takes at most four filters in a chain: up to three converters here, plus the
        // LZMA2 that under_filters adds.
        for (int guard = 0; guard < 4; ++guard) {
            const Coder& k = m_f.coders[at];
            if (k.num_in != 1 || k.num_out != 1)
                return base::fail("Unsupported 7z coder chain");
            // The chain's own coder, decoded here; liblzma runs the filters over it.
            bool lzma = k.id == method_lzma || k.id == method_lzma2;
            // PPMd as the outermost coder has returned above already, so here it always lies under
            // at least one filter.
            if (lzma || (k.id == method_ppmd && !filters.empty())) {
                auto packed = TRY(input(m_first_in[at], depth));
                // The size of this inner coder's own output, which need not be that of the output
                // asked for.
                std::uint64_t size = m_f.unpack_sizes[static_cast<std::size_t>(at_out)];
                auto decoded = lzma ? TRY(open_lzma_decoder(std::move(packed), k.id == method_lzma2, k.props, size,
                                                            coder_memory_limit, memory_limit))
                                    : TRY(open_ppmd_decoder(std::move(packed), k.props, size, coder_memory_limit, memory_limit));
                if (filters.empty())
                    return decoded;
                return under_filters(std::move(decoded), std::move(filters), std::move(owned));
            }
            filters.push_back(TRY(decode_filter(k, *owned)));
            std::optional<std::uint64_t> next;
            // Finds the output that feeds this filter's only input.
            for (auto& b : m_f.bind_pairs)
                if (b.first == m_first_in[at])
                    next = b.second;
            // The filter reads straight from a packed stream, with no compression coder below it;
            // such a chain is refused.
            if (!next)
                break;
            at_out = *next;
            at = coder_of_out(at_out);
            if (at >= m_f.coders.size())
                break;
        }
        return base::fail("Unsupported 7z coder chain");
    }

    std::uint64_t main_out() const { return m_f.main_out(); }

private:
    // The half-open test also passes over coders without outputs. SIZE_MAX stands for no such
    // coder, and callers compare it with the number of coders.
    std::size_t coder_of_out(std::uint64_t out) const
    {
        for (std::size_t c = 0; c < m_f.coders.size(); ++c)
            if (out >= m_first_out[c] && out < m_first_out[c] + m_f.coders[c].num_out)
                return c;
        return SIZE_MAX;
    }
    // `index` counts over the whole archive, not within the folder. The returned reader runs
    // `m_check` as it goes, which is how a long decode can be cancelled.
    base::Result<std::unique_ptr<Reader>> pack_stream(std::uint64_t index)
    {
        if (index >= m_s.pack_sizes.size())
            return base::fail("Missing 7z packed stream");
        // The offsets can be fewer than the sizes when their sum overflowed, so both lengths are
        // tested.
        if (index >= m_s.pack_offsets.size())
            return base::fail("Missing 7z packed stream offset");
        // A sum that wraps would pass the range test at a wrong place.
        std::uint64_t offset = 0;
        // The stream starts at 32 + pack_pos + its offset: with pack_pos 0, a second stream behind
        // one of 100 bytes starts at 132. The size is compared with what is left after that point,
        // so no sum of offset and size is formed.
        std::uint64_t size = m_s.pack_sizes[static_cast<std::size_t>(index)];
        if (__builtin_add_overflow(std::uint64_t(32), m_s.pack_pos, &offset)
            || __builtin_add_overflow(offset, m_s.pack_offsets[static_cast<std::size_t>(index)], &offset)
            || offset > m_source.length() || size > m_source.length() - offset)
            return base::fail("7z packed stream extends beyond the archive");
        return std::unique_ptr<Reader>(std::make_unique<GuardedReader>(TRY(m_source.slice(offset, size)), m_check));
    }

    const VirtualFile& m_source;
    const Streams& m_s;
    const Folder& m_f;
    Password m_password;
    GuardedReader::Check m_check;
    std::vector<std::uint64_t> m_first_in, m_first_out;
};

// The decoded stream of a folder, over its packed streams in `source`.
base::Result<std::unique_ptr<Reader>> open_folder(const VirtualFile& source, const Streams& s, const Folder& f,
                                                  const Password& password, GuardedReader::Check check)
{
    // The graph is needed only for building; what is returned is the outermost reader, which owns
    // those below it.
    FolderGraph graph(source, s, f, password, std::move(check));
    return graph.output(graph.main_out(), 0);
}

// The first `size` bytes of a stream, CRC-checked when a CRC is known.
class MemberReader final : public Reader {
public:
    // Borrows the folder's stream: one is made for each member in turn, and what it leaves unread
    // is where the next one starts.
    MemberReader(Reader& inner, std::uint64_t size, std::optional<std::uint32_t> crc)
        : m_inner(inner)
        , m_left(size)
        , m_crc(crc)
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        // The checksum is compared on the read after the last byte, not on the read that delivers
        // it. A consumer has to read on until it gets 0 for the check to take place.
        if (m_left == 0) {
            if (m_crc && !m_checked) {
                m_checked = true;
                if (m_running != *m_crc)
                    return base::fail("7z entry failed its CRC check");
            }
            return 0;
        }
        // Never asks for more than the member has left, as further bytes would be taken from the
        // member after it.
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_left));
        auto n = TRY(m_inner.read(out.first(want)));
        // The block ended while its header still promised bytes for this member.
        if (n == 0)
            return base::fail("7z entry is missing from its compression block");
        m_running = static_cast<std::uint32_t>(crc32(m_running, out.data(), static_cast<uInt>(n)));
        m_left -= n;
        return n;
    }
    // Lets read_with tell whether a consumer took the whole member, and so whether the shared
    // stream now stands at the next one.
    bool done() const { return m_left == 0; }

private:
    Reader& m_inner;
    std::uint64_t m_left;
    std::optional<std::uint32_t> m_crc;
    std::uint32_t m_running { 0 };
    bool m_checked { false };
};

// Unwraps the trailing header until the plain one appears. An encoded header is a streams section
// describing one folder whose output is the next header, possibly encoded again. A plain header is
// returned on the first turn, and more than three layers of wrapping are refused.
base::Result<std::string> decode_header(const VirtualFile& source, std::string_view next, const Password& password)
{
    HeaderReader r(next);
    std::string current(next);
    for (int depth = 0; depth < 4; ++depth) {
        HeaderReader h(current);
        std::uint8_t id = TRY(h.byte());
        if (id == kHeader)
            return current;
        if (id != kEncodedHeader)
            return base::fail("7z header is malformed");
        auto s = TRY(read_streams(h));
        if (s.folders.empty())
            return base::fail("7z header is malformed");
        const Folder& f = s.folders[0];
        // Tested before any decoding, so open_archive's first attempt without a password learns
        // quickly that one is needed.
        if (f.encrypted() && !password.utf16)
            return base::fail(std::string(password_required));
        std::uint64_t size = f.unpack_size();
        // The size is a number from the archive and is about to be allocated; 256 MiB is the
        // ceiling.
        if (size > 256ull << 20)
            return base::fail("7z header is too large");
        // The check given here always succeeds, so cancellation is not noticed during the decode;
        // the trial in open_archive asks for it afterwards.
        auto stream = TRY(open_folder(source, s, f, password, [] { return base::Result<void>(); }));
        std::string out(static_cast<std::size_t>(size), '\0');
        auto n = read_full(*stream, { reinterpret_cast<std::uint8_t*>(out.data()), out.size() });
        // Three signs of a bad header: a read error, a length other than the declared one, or a
        // CRC that differs. The CRC comes last because it covers the buffer only when that was
        // filled.
        bool bad = !n || *n != size || (f.crc && static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()))) != *f.crc);
        // A wrong key yields noise, which can fail in any decoder in any way. For an encrypted
        // folder each failure is therefore reported as a wrong password.
        if (bad)
            return base::fail(f.encrypted() ? std::string(wrong_password) : (n ? "7z header failed its CRC check" : n.error().message()));
        current = std::move(out);
    }
    return base::fail("7z header is malformed");
}

// Turns a plain header into a Database. The sections have a fixed order: archive properties,
// additional streams, main streams, files; `id` holds the next tag at each step. The members take
// their data from the streams, which are therefore read first.
base::Result<Database> parse_database(std::string_view header)
{
    HeaderReader r(header);
    if (TRY(r.byte()) != kHeader)
        return base::fail("7z header is malformed");
    Database db;
    std::uint8_t id = TRY(r.byte());
    if (id == kArchiveProperties) {
        // Archive properties are passed over: a type, a length and that many bytes each, closed by
        // a zero type.
        for (;;) {
            auto t = TRY(r.byte());
            if (t == 0)
                break;
            TRY(r.bytes(TRY(r.number())));
        }
        id = TRY(r.byte());
    }
    if (id == kAdditionalStreamsInfo)
        return base::fail("7z additional streams are not supported");
    if (id == kMainStreamsInfo) {
        db.streams = TRY(read_streams(r));
        id = TRY(r.byte());
    }
    if (id == kFilesInfo) {
        auto n = TRY(r.count());
        db.members.resize(static_cast<std::size_t>(n));
        // `empty_stream` has one bit per member. The other two have one bit per member without a
        // stream, so they need an index of their own.
        std::vector<bool> empty_stream(db.members.size(), false), empty_file, anti;
        for (;;) {
            std::uint8_t p = TRY(r.byte());
            if (p == kEnd)
                break;
            // Each property carries its length, so unknown ones can be passed over whole, and the
            // reader `d` over just these bytes cannot run into the next property.
            auto size = TRY(r.number());
            std::string_view data = TRY(r.bytes(size));
            HeaderReader d(data);
            switch (p) {
            case kEmptyStream: empty_stream = TRY(d.bits(n)); break;
            case kEmptyFile: {
                // The number of bits is the number of members marked in kEmptyStream, so that
                // property has to come earlier in the header; without it the count is zero.
                std::uint64_t empties = std::count(empty_stream.begin(), empty_stream.end(), true);
                empty_file = TRY(d.bits(empties));
                break;
            }
            case kAnti: {
                std::uint64_t empties = std::count(empty_stream.begin(), empty_stream.end(), true);
                anti = TRY(d.bits(empties));
                break;
            }
            case kName: {
                if (TRY(d.byte()) != 0)
                    return base::fail("7z external names are not supported");
                // Names lie one after another in member order, as UTF-16 units ended by a zero
                // unit, with no lengths given.
                for (auto& m : db.members) {
                    std::u16string name;
                    for (;;) {
                        // Separate declarators are evaluated left to right, which puts the low
                        // byte first.
                        auto lo = TRY(d.byte()), hi = TRY(d.byte());
                        char16_t u = static_cast<char16_t>(lo | (hi << 8));
                        if (u == 0)
                            break;
                        name.push_back(u);
                    }
                    m.name = base::utf8::from_utf16(name);
                }
                break;
            }
            case kMTime: {
                auto defined = TRY(d.defined(n));
                if (TRY(d.byte()) != 0)
                    return base::fail("7z external times are not supported");
                // Only members marked as defined have a value stored, so the reader advances just
                // for those.
                for (std::size_t i = 0; i < db.members.size(); ++i)
                    if (defined[i])
                        db.members[i].mtime = TRY(d.u64());
                break;
            }
            case kWinAttributes: {
                auto defined = TRY(d.defined(n));
                if (TRY(d.byte()) != 0)
                    return base::fail("7z external attributes are not supported");
                for (std::size_t i = 0; i < db.members.size(); ++i)
                    if (defined[i])
                        db.members[i].attrib = TRY(d.u32());
                break;
            }
            default: break; // times we do not use, dummies, start positions
            }
        }
        // Members are matched to folders only after all properties are read, since the
        // empty-stream bits decide who takes data. Members with data go to folders in turn. With
        // folders of 2 and 1 members and the list A, directory, B, C: A is 0 in folder 0, B is 1
        // in folder 0, and C is 0 in folder 1.
        std::size_t empty_index = 0, stream_index = 0, folder = 0, in_folder = 0;
        for (std::size_t i = 0; i < db.members.size(); ++i) {
            auto& m = db.members[i];
            m.has_stream = !empty_stream[i];
            if (!m.has_stream) {
                // A member without data is a directory unless its kEmptyFile bit is set; a missing
                // bit counts as not set.
                bool is_empty_file = empty_index < empty_file.size() && empty_file[empty_index];
                m.anti = empty_index < anti.size() && anti[empty_index];
                m.is_dir = !is_empty_file;
                ++empty_index;
                continue;
            }
            // A loop and not a single step, because folders holding no members may lie in between.
            while (folder < db.streams.folders.size() && in_folder >= db.streams.folders[folder].substreams) {
                ++folder;
                in_folder = 0;
            }
            if (folder >= db.streams.folders.size() || stream_index >= db.streams.sub_sizes.size())
                return base::fail("7z header has more file streams than blocks");
            // Folders that were passed over keep SIZE_MAX as their first member.
            if (in_folder == 0)
                db.folder_first_member.resize(folder + 1, SIZE_MAX), db.folder_first_member[folder] = i;
            m.folder = folder;
            m.index_in_folder = in_folder++;
            // Runs over all folders, in step with how read_streams filled the two lists.
            m.size = db.streams.sub_sizes[stream_index];
            m.crc = db.streams.sub_crcs[stream_index];
            ++stream_index;
        }
    }
    return db;
}

enum class Kind { File, Dir, Link, Special };

// A Unix mode, when present, is looked at first. 0x81A48020 has bit 0x8000 set and 0x81A4 on top,
// which is octal 100644, a regular file. Type bits of zero say nothing, and the decision falls to
// the Windows attributes and then to the header's directory mark.
Kind member_kind(const Member& m)
{
    if (m.attrib && (*m.attrib & 0x8000)) {
        std::uint32_t type = (*m.attrib >> 16) & 0170000;
        if (type == 0120000)
            return Kind::Link;
        // Devices, pipes and sockets: open_archive leaves these out of the listing.
        if (type != 0 && type != 0100000 && type != 0040000)
            return Kind::Special;
    }
    // 0x400 is the Windows reparse point attribute, which is treated as a link.
    if (m.attrib && (*m.attrib & 0x400))
        return Kind::Link;
    return m.is_dir ? Kind::Dir : Kind::File;
}

// Makes the key under which a member is listed. ".\docs\" becomes "./docs/", then "docs/", then
// "docs". Names with nothing left give no key, and the member is not listed.
std::optional<std::string> normalise(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    while (name.rfind("./", 0) == 0)
        name.erase(0, 2);
    while (!name.empty() && name.back() == '/')
        name.pop_back();
    if (name.empty() || name == ".")
        return std::nullopt;
    return name;
}

// A block decoder positioned after some members of its block.
struct BlockCursor {
    // The operation driving the cursor; its cancellation test guards every read.
    std::shared_ptr<ArchiveUnlocker*> driver { std::make_shared<ArchiveUnlocker*>(nullptr) };
    // The folder `stream` belongs to; a cursor is of use only to members of that folder.
    std::size_t folder { 0 };
    std::size_t next_index { 0 }; // index within the folder of the next member to pass
    std::size_t next_member { 0 }; // member list position after the last one passed
    // Stands at the first byte of member `next_index` of the folder. This is what makes the cursor
    // reusable, so it may be stored only after whole members have been read.
    std::unique_ptr<Reader> stream {};
    // For an encrypted block: a keyed hash of the password that decoded it (empty otherwise),
    // so that only the same password continues it.
    std::string password_tag {};
};

// Serves one opened archive. `m_db` does not change after construction, so pointers and indices
// into its members stay valid. Reads share the kept cursor, taken and stored under `m_mutex`, and
// the cache of small members.
class SevenZipReader final : public ArchiveReader {
public:
    SevenZipReader(VirtualFile source, Database db, std::map<std::string, std::size_t> members)
        : m_source(std::move(source))
        , m_db(std::move(db))
        , m_members(std::move(members))
    {
        // The tag key is this reader's own: a tag says nothing outside it.
        m_tag_key.resize(32);
        if (base::crypto().RAND_bytes(reinterpret_cast<unsigned char*>(m_tag_key.data()), 32) != 1)
            m_tag_key.clear(); // no tags: encrypted blocks are decoded from their start each time
    }
    ~SevenZipReader() override { wipe(m_tag_key.data(), m_tag_key.size()); }
    std::string debug() const override { return "SevenZipReader { source: " + m_source.debug() + " }"; }
    base::Result<void> for_each_entry(const std::function<base::Result<void>(const ArchiveEntry&)>& callback) override
    {
        // The map gives path order; read_order tells where the member lies in the archive.
        for (const auto& [path, i] : m_members) {
            const Member& m = m_db.members[i];
            ArchiveEntry e;
            e.name = path;
            e.size = m.size;
            constexpr std::uint64_t epoch = 116444736000000000ull;
            // The epoch constant is the start of 1970 in 100-nanosecond units since 1601, and
            // dividing by 10000 leaves milliseconds: a time 10000000 units after it gives 1000.
            // Missing or earlier times give 0.
            e.modified = m.mtime && *m.mtime > epoch ? static_cast<double>((*m.mtime - epoch) / 10000) : 0;
            Kind k = member_kind(m);
            e.is_dir = k == Kind::Dir;
            e.is_symlink = k == Kind::Link;
            // Only permission bits that are not all zero are reported, so a member without Unix
            // rights leaves `mode` unset.
            if (m.attrib && (*m.attrib & 0x8000) && ((*m.attrib >> 16) & 07777))
                e.mode = (*m.attrib >> 16) & 07777;
            e.encrypted = m.folder && m_db.streams.folders[*m.folder].encrypted();
            TRY(callback(e));
        }
        return {};
    }
    // Finds a member whose content can be read: links and directories fail here although they are
    // listed. The pointer goes into `m_db.members`, and place_of and read_with rely on it being
    // that very element.
    base::Result<const Member*> find(std::string_view path) const
    {
        auto text = TRY(check_member_path(path));
        auto it = m_members.find(text);
        if (it == m_members.end())
            return base::fail("7z entry is missing");
        const Member& m = m_db.members[it->second];
        if (member_kind(m) != Kind::File)
            return base::fail("7z entry is not a regular file");
        return &m;
    }
    // The place in the member list. Reading members in this order lets the cursor move only
    // forwards, so a shared block is decoded once and not anew for each of its members.
    std::optional<std::uint64_t> read_order(std::string_view path) const override
    {
        auto it = m_members.find(std::string(path));
        return it == m_members.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
    }

    // Decodes `m`'s block up to it and hands its stream to `consumer`; a cursor left before
    // a later member of the same block is kept for the next read.
    // HMAC-SHA-256 of the password's 7z form under this reader's key; empty without a key.
    std::string password_tag(const SecretText& form) const
    {
        // Without a tag nothing can be recognised later: read_entry then tries the password in
        // full, and read_with stores no cursor for an encrypted block.
        if (m_tag_key.empty())
            return {};
        std::string tag(32, '\0');
        unsigned len = 32;
        if (!base::crypto().HMAC(base::crypto().EVP_sha256(), m_tag_key.data(), static_cast<int>(m_tag_key.size()),
                reinterpret_cast<const unsigned char*>(form.view().data()), form.view().size(),
                reinterpret_cast<unsigned char*>(tag.data()), &len))
            return {};
        return tag;
    }
    // A kept cursor of `m`'s block that has not passed `m` and was opened with `tag`.
    bool cursor_reaches(const Member& m, const std::string& tag)
    {
        // Only a look: another read may take the cursor before read_with gets to it. read_with
        // therefore tests again, and decodes the block from its start if the cursor is gone.
        std::lock_guard lock(m_mutex);
        return m_cursor && m_cursor->folder == *m.folder && m_cursor->next_index <= m.index_in_folder
            && m_cursor->password_tag == tag;
    }

    // How far a read goes past the wanted member: a password trial on a member without a CRC
    // has nothing to check it by, so it reads the block through (the later members' CRCs and
    // the block's declared size then tell a wrong password).
    enum class ReadThrough { Member, BlockUnlessChecked };

    // Takes over a matching cursor or opens the block anew, passes the members before `m`, gives
    // `m` to the consumer, and stores the cursor again if later members remain. Without
    // `keep_cursor`, as in a password trial, it neither uses nor leaves any shared state.
    base::Result<void> read_with(const Member& m, const Password& password, ArchiveUnlocker& unlocker,
                                 const ContentConsumer& consumer, bool keep_cursor, const std::string& tag = {},
                                 ReadThrough through = ReadThrough::Member)
    {
        const Folder& f = m_db.streams.folders[*m.folder];
        BlockCursor cursor;
        if (keep_cursor) {
            // The cursor is moved out, so no two reads can drive one stream, and the lock is not
            // held while decoding. A read that fails does not put it back, and the next one starts
            // afresh.
            std::lock_guard lock(m_mutex);
            if (m_cursor && m_cursor->folder == *m.folder && m_cursor->next_index <= m.index_in_folder
                && m_cursor->password_tag == tag) {
                cursor = std::move(*m_cursor);
                m_cursor.reset();
            }
        }
        if (!cursor.stream) {
            cursor.folder = *m.folder;
            cursor.password_tag = tag;
            // The stream may outlive this call, while `unlocker` belongs to it. So the check
            // captures the shared cell instead, whose pointer is set for each operation and
            // cleared before the cursor is stored.
            auto driver = cursor.driver;
            cursor.stream = TRY(open_folder(m_source, m_db.streams, f, password, [driver]() -> base::Result<void> {
                if (*driver)
                    return (*driver)->check_cancelled();
                return {};
            }));
        }
        *cursor.driver = &unlocker;
        // Members of an encrypted block are never kept: their text stays where it was.
        bool keeping = keep_cursor && !f.encrypted();
        // A new cursor starts at the folder's first member, a kept one behind the last member it
        // passed. `next_index` is compared as well, to skip what the stream has already gone
        // beyond.
        std::size_t first = std::max(m_db.folder_first_member[*m.folder], cursor.next_member);
        for (std::size_t i = first; i < m_db.members.size(); ++i) {
            const Member& other = m_db.members[i];
            // Folders and empty files may sit between the members of a block.
            if (!other.has_stream || other.index_in_folder < cursor.next_index)
                continue;
            // The members of a folder follow one another in the list, with only members without
            // data in between, so the first one from another folder ends the search.
            if (!other.folder || *other.folder != *m.folder)
                break;
            // The cursor is moved on before the member is read. Should reading fail, it is dropped
            // together with its stream, so it cannot end up stored half-way.
            cursor.next_member = i + 1;
            MemberReader r(*cursor.stream, other.size, other.crc);
            cursor.next_index = other.index_in_folder + 1;
            if (&other == &m) {
                // A small member is read whole and cached before the consumer sees it, which also
                // runs its CRC check first. A larger one, or one of an encrypted block, is
                // streamed.
                if (keeping && m.size <= MemberCache::read_member_limit) {
                    auto bytes = TRY(MemberCache::read_whole(r, m.size));
                    m_kept.add(i, bytes);
                    VirtualFile file = VirtualFile::from_shared_bytes(bytes);
                    TRY(consumer(file));
                } else {
                    TRY(consumer(r));
                }
                // With a CRC the consumer's full read has already checked the password, and
                // nothing more is decoded.
                if (through == ReadThrough::BlockUnlessChecked && !m.crc) {
                    auto rest = read_block_rest(cursor, i + 1, *m.folder);
                    *cursor.driver = nullptr;
                    return rest;
                }
                // The block's last member read whole: the block must end there, at its
                // declared size, or something in it decoded wrongly.
                if (r.done() && m.index_in_folder + 1 == f.substreams) {
                    // One byte of room is enough: a stream that ends where it should gives 0.
                    std::uint8_t extra[1];
                    if (TRY(cursor.stream->read(extra)) != 0)
                        return base::fail(std::string(block_size_mismatch));
                }
                *cursor.driver = nullptr;
                // A cursor past the block's last member has nothing left to reach.
                if (keep_cursor && r.done() && cursor.next_index < f.substreams && (!f.encrypted() || !tag.empty())) {
                    // Only a member read to its end leaves the stream at the next one; a consumer
                    // that stopped early leaves nothing to keep. This replaces any cursor that
                    // another read has stored in the meantime.
                    std::lock_guard lock(m_mutex);
                    m_cursor = std::move(cursor);
                }
                return {};
            }
            // Members on the way have to be decoded in any case, so small ones are kept for a
            // later read. Reading one whole also moves the stream past it.
            if (keeping && other.size <= MemberCache::passed_member_limit && !m_kept.contains(i)) {
                m_kept.add(i, TRY(MemberCache::read_whole(r, other.size)));
                continue;
            }
            // There is no way to skip inside a compressed block. Draining also compares the
            // member's CRC, so damage earlier in the block shows up here.
            TRY(drain(r));
        }
        return base::fail("7z entry is missing from its compression block");
    }
    // Pointer arithmetic on the member list: `m` must be an element of it and not a copy.
    std::size_t place_of(const Member& m) const { return static_cast<std::size_t>(&m - m_db.members.data()); }

    // Reads the members of `folder` from `first` on through, CRCs checked, and then the end of
    // the block, which must come at its declared size.
    base::Result<void> read_block_rest(BlockCursor& cursor, std::size_t first, std::size_t folder)
    {
        // Makes the same walk as read_with, but only to check: nothing is cached or handed on, and
        // the cursor is of no use afterwards.
        for (std::size_t i = first; i < m_db.members.size(); ++i) {
            const Member& other = m_db.members[i];
            if (!other.has_stream || other.index_in_folder < cursor.next_index)
                continue;
            if (!other.folder || *other.folder != folder)
                break;
            MemberReader r(*cursor.stream, other.size, other.crc);
            cursor.next_index = other.index_in_folder + 1;
            TRY(drain(r));
        }
        std::uint8_t extra[1];
        if (TRY(cursor.stream->read(extra)) != 0)
            return base::fail(std::string(block_size_mismatch));
        return {};
    }

    // Three ways: a member without data gives empty content; one in a plain block comes from the
    // cache or from read_with; one in an encrypted block first has its password settled by a trial
    // and is then read for the consumer.
    base::Result<void> read_entry(std::string_view path, ArchiveUnlocker& unlocker, const ContentConsumer& consumer) override
    {
        const Member* m = TRY(find(path));
        if (!m->has_stream || !m->folder) {
            if (m->size != 0)
                return base::fail("Missing 7z data stream");
            auto empty = VirtualFile::from_bytes("");
            return consumer(empty);
        }
        if (*m->folder >= m_db.streams.folders.size())
            return base::fail("Missing 7z compression block");
        const Folder& f = m_db.streams.folders[*m->folder];
        if (!f.encrypted()) {
            // The cache is asked before the cursor, since a hit needs no decoding and leaves the
            // cursor where it is.
            if (auto kept = m_kept.find(place_of(*m))) {
                // Nothing is read from the source here, so the check that the stream would have
                // made is made by hand.
                TRY(unlocker.check_cancelled());
                VirtualFile file = VirtualFile::from_shared_bytes(kept);
                return consumer(file);
            }
            return read_with(*m, {}, unlocker, consumer, true);
        }
        // Called with a candidate password; it decides by decoding, because the format stores
        // nothing to compare a password with.
        auto trial = [&](std::string_view candidate) -> base::Result<TrialOutcome> {
            SecretText form = utf16le(candidate);
            // The password that read the earlier members of this block through, CRCs checked,
            // is the right one: the kept cursor goes on from there instead of a new pass.
            if (auto tag = password_tag(form); !tag.empty() && cursor_reaches(*m, tag))
                return TrialOutcome::Accepted;
            // Reads the member and throws the bytes away, so that CRC and sizes are checked before
            // the consumer gets anything. No cursor is kept from a trial.
            auto r = read_with(*m, Password { &form }, unlocker, [](Reader& s) { return drain(s).map([](auto) {}); }, false, {},
                               ReadThrough::BlockUnlessChecked);
            if (r)
                return TrialOutcome::Accepted;
            // A cancelled read fails as well and would look like a wrong password, so this must
            // come before the verdict.
            TRY(unlocker.check_cancelled());
            // The members decoded and checked out, and the block still ended elsewhere than
            // its header says: no password makes that right.
            if (r.error().message() == block_size_mismatch)
                return tl::unexpected(r.error());
            return candidate.empty() ? tl::unexpected(r.error()) : base::Result<TrialOutcome>(TrialOutcome::Rejected);
        };
        // The accepted trial gave nothing to the consumer, so the member is decoded again below,
        // unless a kept cursor serves. The tag stored with the new cursor spares later members of
        // the block the trial.
        SecretText password = TRY(unlocker.unlock(path, trial));
        SecretText form = utf16le(password.view());
        return read_with(*m, Password { &form }, unlocker, consumer, true, password_tag(form));
    }

    // A block of one member is decoded for it alone (an empty file has none); the kept
    // cursor, the only state reads share besides the locked cache, is never one of such a block.
    bool reads_alone(std::string_view path) const override
    {
        auto it = m_members.find(std::string(path));
        if (it == m_members.end())
            return false;
        const Member& m = m_db.members[it->second];
        if (member_kind(m) != Kind::File)
            return false;
        if (!m.has_stream)
            return true; // an empty file decodes nothing
        if (!m.folder || *m.folder >= m_db.streams.folders.size())
            return false;
        const Folder& f = m_db.streams.folders[*m.folder];
        // Encrypted blocks answer false here and in reads_in_turn alike.
        return f.substreams == 1 && !f.encrypted();
    }

    // The block's cursor is taken and given back under the lock, and a block that several
    // share goes on from where the last read left it.
    bool reads_in_turn(std::string_view path) const override
    {
        auto it = m_members.find(std::string(path));
        if (it == m_members.end())
            return false;
        const Member& m = m_db.members[it->second];
        if (member_kind(m) != Kind::File || !m.has_stream || !m.folder || *m.folder >= m_db.streams.folders.size())
            return false;
        const Folder& f = m_db.streams.folders[*m.folder];
        return f.substreams > 1 && !f.encrypted();
    }

    // Gives direct access to a stored member as a slice of the archive. An empty result means
    // there is no such view, for want of data or because the block is coded, and read_entry has to
    // be used. The bytes are not read here, so no CRC is compared.
    base::Result<std::optional<VirtualFile>> open_entry(std::string_view path) override
    {
        const Member* m = TRY(find(path));
        if (!m->folder || !m->has_stream)
            return std::optional<VirtualFile>();
        if (*m->folder >= m_db.streams.folders.size())
            return base::fail("Missing 7z compression block");
        const Folder& f = m_db.streams.folders[*m->folder];
        if (f.coders.size() != 1 || f.coders[0].id != method_copy)
            return std::optional<VirtualFile>();
        const Streams& s = m_db.streams;
        if (f.first_pack >= s.pack_streams)
            return base::fail("Missing 7z packed stream");
        if (f.first_pack >= s.pack_sizes.size())
            return base::fail("Missing 7z packed stream size");
        std::uint64_t pack_size = s.pack_sizes[static_cast<std::size_t>(f.first_pack)];
        // Stored data has the same length packed and unpacked. The offsets below rest on that,
        // since they add up unpacked sizes and apply them to packed bytes.
        if (pack_size != f.unpack_size())
            return base::fail("7z stored block has inconsistent sizes");
        if (*m->folder >= m_db.folder_first_member.size() || m_db.folder_first_member[*m->folder] == SIZE_MAX)
            return base::fail("Missing first 7z member in block");
        std::size_t first = m_db.folder_first_member[*m->folder];
        auto index = static_cast<std::size_t>(m - m_db.members.data());
        if (first > index || index >= m_db.members.size())
            return base::fail("Invalid 7z member range");
        // Every sum is checked: a header's sizes that wrap would pass the range test and
        // slice the wrong bytes.
        std::uint64_t offset = 0;
        // Adds up the members stored before this one in the block: after members of 10 and 25
        // bytes, the third starts at 35. Members without data add nothing.
        for (std::size_t i = first; i < index; ++i)
            if (m_db.members[i].has_stream && __builtin_add_overflow(offset, m_db.members[i].size, &offset))
                return base::fail("Invalid 7z member offset");
        if (offset > pack_size || m->size > pack_size - offset)
            return base::fail("7z entry extends beyond its block");
        if (f.first_pack >= s.pack_offsets.size())
            return base::fail("Missing 7z packed stream offset");
        // The start header, the packed area's position, the packed stream's offset in it and the
        // member's offset in the block, added one at a time.
        std::uint64_t start = 32;
        if (__builtin_add_overflow(start, s.pack_pos, &start)
            || __builtin_add_overflow(start, s.pack_offsets[static_cast<std::size_t>(f.first_pack)], &start)
            || __builtin_add_overflow(start, offset, &start))
            return base::fail("Invalid 7z member offset");
        return std::optional<VirtualFile>(TRY(m_source.slice(start, m->size)));
    }

private:
    VirtualFile m_source;
    Database m_db;
    std::map<std::string, std::size_t> m_members;
    // Guards `m_cursor` only, and is held just to move it in or out.
    std::mutex m_mutex;
    std::optional<BlockCursor> m_cursor;
    std::string m_tag_key;
    MemberCache m_kept;
};

// Reads the start header and the trailing header it points to. Bytes 0 to 5 are the signature, 6
// and 7 the version, 8 to 11 the CRC of the 20 bytes that follow, and these hold the trailing
// header's offset, size and CRC. The result may still be encoded and is empty for an empty
// archive.
base::Result<std::string> read_next_header(const VirtualFile& source)
{
    std::uint8_t sig[32];
    TRY(source.read_exact_at(0, sig));
    if (std::string_view(reinterpret_cast<char*>(sig), 6) != signature)
        return base::fail("Not a 7z archive");
    if (sig[6] != 0)
        return base::fail("Unsupported 7z version");
    std::uint64_t offset = le64(sig + 12), size = le64(sig + 20);
    std::uint32_t crc = le32(sig + 28);
    // Checked before the offset and size taken from those same bytes are put to use.
    if (static_cast<std::uint32_t>(crc32(0, sig + 12, 20)) != le32(sig + 8))
        return base::fail("7z start header failed its CRC check");
    // What may remain for the header is the length less 32 less the offset: a file of 1000 bytes
    // with offset 900 leaves room for 68. The min keeps the unsigned subtraction from wrapping
    // when the offset is within 32 bytes of the end.
    if (offset > source.length() || size > source.length() - 32 - std::min(offset, source.length() - 32) || size > (256u << 20))
        return base::fail("7z header lies beyond the archive");
    std::string next(static_cast<std::size_t>(size), '\0');
    // The stored offset counts from the end of the start header.
    TRY(source.read_exact_at(32 + offset, { reinterpret_cast<std::uint8_t*>(next.data()), next.size() }));
    if (static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(next.data()), static_cast<uInt>(next.size()))) != crc)
        return base::fail("7z header failed its CRC check");
    return next;
}

// Gets the plain header, asking for a password only if the header itself is encrypted, and builds
// the map of listed paths. An archive with encrypted files but a readable header opens without a
// password; read_entry asks for it later.
base::Result<std::unique_ptr<ArchiveReader>> open_archive(VirtualFile source, ArchiveUnlocker& unlocker)
{
    std::string next = TRY(read_next_header(source));
    // An archive without a trailing header is valid and has no entries.
    if (next.empty())
        return std::unique_ptr<ArchiveReader>(std::make_unique<SevenZipReader>(std::move(source), Database {}, std::map<std::string, std::size_t> {}));
    auto header = decode_header(source, next, {});
    if (!header && header.error().message() == password_required) {
        // Carries the header decoded by the accepted trial out of the lambda, so it need not be
        // decoded twice.
        std::optional<std::string> held;
        auto trial = [&](std::string_view candidate) -> base::Result<TrialOutcome> {
            SecretText form = utf16le(candidate);
            auto h = decode_header(source, next, Password { &form });
            if (h) {
                held = std::move(*h);
                return TrialOutcome::Accepted;
            }
            TRY(unlocker.check_cancelled());
            auto m = h.error().message();
            // Noise from a wrong key can fail as bad data, a bad header or an excessive memory
            // demand, so these count as a rejected password. Other errors are passed on and end
            // the attempts.
            if (m == wrong_password || m == password_required || m == memory_limit || m.rfind("7z data", 0) == 0
                || m.rfind("7z header", 0) == 0)
                return TrialOutcome::Rejected;
            return tl::unexpected(h.error());
        };
        // The empty path stands for the archive as a whole, as no member is known yet.
        SecretText password = TRY(unlocker.unlock("", trial));
        if (!held)
            return base::fail("7z header could not be unlocked");
        header = std::move(*held);
    }
    if (!header)
        return tl::unexpected(header.error());
    auto db = TRY(parse_database(*header));
    std::map<std::string, std::size_t> members;
    for (std::size_t i = 0; i < db.members.size(); ++i) {
        const Member& m = db.members[i];
        // Left out of the map only. The entry stays in `db.members`, because the positions of
        // other members in their blocks depend on its size.
        if (m.anti || member_kind(m) == Kind::Special)
            continue;
        auto path = normalise(m.name);
        if (!path)
            continue;
        // Compared after normalising, so "a" and "./a" collide. A later one cannot quietly replace
        // an earlier one.
        if (!members.emplace(*path, i).second)
            return base::fail("Duplicate 7z entry: " + *path);
    }
    return std::unique_ptr<ArchiveReader>(std::make_unique<SevenZipReader>(std::move(source), std::move(db), std::move(members)));
}

// ---------------------------------------------------------------- writing

void put_number(std::string& out, std::uint64_t v)
{
    // The 7z variable-length form: one leading byte whose high bits say how many follow.
    int extra = 0;
    // Counts the extra bytes: each adds seven bits of range. 300 does not fit 7 bits but does fit
    // 14, so it needs one.
    while (extra < 8 && v >= (1ull << (7 * (extra + 1))))
        ++extra;
    if (extra == 8) {
        out.push_back(static_cast<char>(0xff));
        put64(out, v);
        return;
    }
    // The shift leaves `extra` leading ones in the low byte: 0xff00 >> 1 ends in 0x80. For 300 the
    // top bits, 300 >> 8 = 1, are added to give 0x81, and 0x2C follows. HeaderReader::number reads
    // this back.
    std::uint8_t first = static_cast<std::uint8_t>(0xff00 >> extra);
    first |= static_cast<std::uint8_t>(v >> (8 * extra));
    out.push_back(static_cast<char>(first));
    for (int i = 0; i < extra; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// What the header must record about a folder already written. The CRC and `unpack_size` describe
// the original content. `pack_size` counts the bytes in the archive, including the zeros that fill
// the last cipher block, which `compressed_size` leaves out.
struct WrittenFolder {
    std::vector<Coder> coders {}; // coder 0 is the compression, coder 1 AES when encrypting
    std::uint64_t pack_size { 0 };
    std::uint64_t unpack_size { 0 };
    std::uint64_t compressed_size { 0 }; // output of the compression coder (AES input)
    std::uint32_t crc { 0 };
};

// Writes folders one after another to `out`, encrypting each when a password is given. Output and
// password are borrowed and must outlive it.
class Encoder {
public:
    Encoder(SeekableWriter& out, const SecretText* password)
        : m_out(out)
        , m_password(password)
    {
    }
    // Compresses `content` into one folder; `lzma1` for the header.
    base::Result<WrittenFolder> folder(Reader& content, std::optional<std::uint32_t> preset, bool lzma1,
                                       std::uint64_t size_hint = UINT64_MAX)
    {
        // Returns the sizes, CRC and coder properties gathered while the data streams through;
        // they are known only at the end, which is why the header is written after the data.
        WrittenFolder w;
        lzma_options_lzma opt {};
        lzma_stream z = LZMA_STREAM_INIT;
        // Releases the liblzma state on each way out, including the early returns hidden in TRY.
        struct End {
            lzma_stream* z;
            ~End() { lzma_end(z); }
        } end { &z };
        // No preset means stored, except for the header, which is always compressed.
        bool copy = !preset && !lzma1;
        lzma_filter filters[2] = { { LZMA_VLI_UNKNOWN, nullptr }, { LZMA_VLI_UNKNOWN, nullptr } };
        if (!copy) {
            lzma_lzma_preset(&opt, lzma1 ? 5 : *preset);
            // A dictionary larger than the data only costs time (its tables are set up per
            // block): shrink it to the data, as 7-Zip does.
            if (size_hint < opt.dict_size) {
                // The smallest power of two from 4096 up that holds the data: a hint of 5000 gives
                // 8192. The hint only sizes the dictionary, so a wrong one costs compression and
                // not correctness.
                std::uint32_t dict = 4096;
                while (dict < size_hint)
                    dict <<= 1;
                opt.dict_size = dict;
            }
            // The header's LZMA stream carries no end marker: its size is in the header.
            filters[0] = { lzma1 ? LZMA_FILTER_LZMA1EXT : LZMA_FILTER_LZMA2, &opt };
            if (lzma_raw_encoder(&z, filters) != LZMA_OK)
                return base::fail("7z compression could not start");
            // The property bytes are encoded for the plain filter id and stored with the coder,
            // because a decoder needs them to set itself up. LZMA has five of them, LZMA2 one.
            lzma_filter plain = { lzma1 ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, &opt };
            lzma_filter plain_chain[2] = { plain, { LZMA_VLI_UNKNOWN, nullptr } };
            std::uint32_t size = 0;
            lzma_properties_size(&size, plain_chain);
            std::string props(size, '\0');
            lzma_properties_encode(plain_chain, reinterpret_cast<std::uint8_t*>(props.data()));
            w.coders.push_back({ std::string(lzma1 ? method_lzma : method_lzma2), props });
        } else
            w.coders.push_back({ std::string(method_copy), "" });
        EVP_CIPHER_CTX* aes = nullptr;
        // Holds the address of the pointer and not its value, since the context is created only
        // later, if at all.
        struct Free {
            EVP_CIPHER_CTX** c;
            ~Free() { base::crypto().EVP_CIPHER_CTX_free(*c); }
        } free_aes { &aes };
        std::string pending; // cipher input not yet a whole block
        if (m_password) {
            // New for each folder, so equal files do not encrypt to equal bytes; the price is a
            // key derivation per folder.
            std::uint8_t salt[16], iv[16];
            if (base::crypto().RAND_bytes(salt, 16) != 1 || base::crypto().RAND_bytes(iv, 16) != 1)
                return base::fail("Could not initialize 7z encryption: the system random source failed");
            std::string props;
            // 19 cycles with salt and IV both present, followed by two nibbles of 15 that mean 16
            // bytes each. parse_aes reads the same layout, and the 19 must agree with the value
            // given to sha256_key below.
            props.push_back(static_cast<char>(19 | 0x80 | 0x40));
            props.push_back(static_cast<char>((15 << 4) | 15));
            props.append(reinterpret_cast<char*>(salt), 16);
            props.append(reinterpret_cast<char*>(iv), 16);
            SecretText form = utf16le(m_password->view());
            std::string key = sha256_key(std::string_view(reinterpret_cast<char*>(salt), 16), form.view(), 19);
            aes = base::crypto().EVP_CIPHER_CTX_new();
            base::crypto().EVP_EncryptInit_ex(
                aes, base::crypto().EVP_aes_256_cbc(), nullptr, reinterpret_cast<unsigned char*>(key.data()), iv);
            base::crypto().EVP_CIPHER_CTX_set_padding(aes, 0);
            wipe(key.data(), key.size());
            // Must be pushed after the compression coder: put_folder binds coder 1's output to
            // coder 0's input.
            w.coders.push_back({ std::string(method_aes), props });
        }
        // The single way out for compressed or stored bytes. It counts them before encryption, and
        // with AES holds back what does not fill a block: of 40 pending bytes, 32 are encrypted
        // and 8 wait.
        auto emit = [&](const std::uint8_t* data, std::size_t n) -> base::Result<void> {
            w.compressed_size += n;
            if (!aes) {
                w.pack_size += n;
                return m_out.write({ data, n });
            }
            pending.append(reinterpret_cast<const char*>(data), n);
            std::size_t whole = pending.size() / 16 * 16;
            if (whole == 0)
                return {};
            // Room for the one extra block that the cipher's update call may write.
            std::vector<std::uint8_t> enc(whole + 16);
            int len = 0;
            base::crypto().EVP_EncryptUpdate(
                aes, enc.data(), &len, reinterpret_cast<const unsigned char*>(pending.data()), static_cast<int>(whole));
            pending.erase(0, whole);
            w.pack_size += static_cast<std::uint64_t>(len);
            return m_out.write({ enc.data(), static_cast<std::size_t>(len) });
        };
        std::vector<std::uint8_t> in(65536), out(65536);
        for (;;) {
            auto n = TRY(content.read(in));
            // CRC and size are taken from the content as read, before any coding, as readers check
            // them after decoding.
            w.crc = static_cast<std::uint32_t>(crc32(w.crc, in.data(), static_cast<uInt>(n)));
            w.unpack_size += n;
            if (copy) {
                if (n == 0)
                    break;
                TRY(emit(in.data(), n));
                continue;
            }
            z.next_in = in.data();
            z.avail_in = n;
            // A read of 0 bytes is the end of the content, and liblzma is then told to finish.
            lzma_action action = n == 0 ? LZMA_FINISH : LZMA_RUN;
            lzma_ret rc;
            // Repeats while the output buffer was filled, since more may be waiting inside
            // liblzma, and when finishing until the end of the stream is reported. Otherwise the
            // next piece of input is needed.
            do {
                z.next_out = out.data();
                z.avail_out = out.size();
                rc = lzma_code(&z, action);
                if (rc != LZMA_OK && rc != LZMA_STREAM_END)
                    return base::fail("7z compression failed");
                TRY(emit(out.data(), out.size() - z.avail_out));
            } while (z.avail_out == 0 || (action == LZMA_FINISH && rc != LZMA_STREAM_END));
            if (n == 0)
                break;
        }
        // Between 1 and 15 bytes can be left over; 5 of them get 11 zeros. Readers drop the zeros
        // again because the header gives `compressed_size` as the AES coder's output.
        if (aes && !pending.empty()) {
            std::uint8_t zeros[16] {};
            std::size_t pad = 16 - pending.size();
            w.compressed_size -= 0;
            std::string padded = pending + std::string(reinterpret_cast<char*>(zeros), pad);
            pending.clear();
            std::uint8_t enc[32];
            int len = 0;
            base::crypto().EVP_EncryptUpdate(aes, enc, &len, reinterpret_cast<const unsigned char*>(padded.data()), 16);
            w.pack_size += static_cast<std::uint64_t>(len);
            TRY(m_out.write({ enc, static_cast<std::size_t>(len) }));
        }
        return w;
    }

private:
    SeekableWriter& m_out;
    const SecretText* m_password;
};

// Bytes in memory read as a stream; then, where `rest` is given (the stream they were read
// from), what is left of it.
class BytesReader final : public Reader {
public:
    // Borrows both the bytes and `rest`. With `rest`, the end of the bytes is not the end of the
    // stream.
    explicit BytesReader(std::span<const std::uint8_t> bytes, Reader* rest = nullptr)
        : m_bytes(bytes)
        , m_rest(rest)
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        // Comes first because the memory path would return 0 at this point, which a caller takes
        // for the end.
        if (m_at == m_bytes.size() && m_rest)
            return m_rest->read(out);
        std::size_t n = std::min(out.size(), m_bytes.size() - m_at);
        std::memcpy(out.data(), m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    Reader* m_rest;
    std::size_t m_at { 0 };
};

// Where a block compressed away from the archive goes until its turn to be written.
class HeldWriter final : public SeekableWriter {
public:
    // Collects a whole block in memory, so that blocks finished out of order can still be written
    // in order.
    base::Result<void> write(std::span<const std::uint8_t> bytes) override
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return {};
    }
    base::Result<std::uint64_t> position() override { return m_bytes.size(); }
    // Going to the current end is allowed, as it changes nothing; other targets are refused,
    // because write only appends.
    base::Result<void> seek_to(std::uint64_t offset) override
    {
        if (offset != m_bytes.size())
            return base::fail("7z block buffer cannot seek");
        return {};
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// Files of a block each, compressed several at once: the members' bytes are read in the
// archive's order by the caller, compressed on a few threads, and written in that order, so
// the archive is the one a single thread writes.
class BlockRun {
public:
    // A batch is bounded by count and by bytes: at most 64 files and 8 MiB are held before it must
    // be flushed.
    static constexpr std::size_t most_files = 64;
    static constexpr std::uint64_t most_bytes = 8 << 20;
    static constexpr std::uint64_t file_limit = 1 << 20; // larger ones are compressed as they are read

    explicit BlockRun(std::uint32_t preset) : m_preset(preset) { }
    // The caller flushes when this says no. An empty batch has room for any file up to
    // `file_limit`, so after a flush the file fits.
    bool room_for(std::uint64_t size) const { return m_jobs.size() < most_files && m_bytes + size <= most_bytes; }
    bool empty() const { return m_jobs.empty(); }
    // Holds the bytes of the entry at `index`, declared `size` bytes long. One that proves
    // larger than held members may be is compressed as it is read, after the ones held.
    base::Result<void> add(std::size_t index, std::uint64_t size, const ContentProvider& content, Encoder& encoder,
                           SeekableWriter& out, std::vector<std::optional<WrittenFolder>>& folders)
    {
        // `size` is only what the entry declares; the bytes actually delivered decide whether it
        // is held. `encoder` must write to the same `out` that flush uses, as both may be called
        // here.
        Job job;
        job.index = index;
        job.size = size;
        bool held = true;
        TRY(content([&](Reader& r) -> base::Result<void> {
            std::uint8_t chunk[65536];
            for (;;) {
                std::size_t n = TRY(r.read(chunk));
                if (n == 0)
                    return {};
                job.bytes.insert(job.bytes.end(), chunk, chunk + n);
                // Stops with the bytes read so far still in the job; the rest is left in the
                // content stream.
                if (job.bytes.size() > file_limit)
                    break;
            }
            held = false;
            // The held files come earlier in the archive, so their blocks must be written before
            // this one starts writing.
            TRY(flush(out, folders));
            // Plays back what was already taken from the stream and then goes on with the stream
            // itself.
            BytesReader rest(job.bytes, &r);
            folders[index] = TRY(encoder.folder(rest, m_preset, false, size));
            return {};
        }));
        if (!held)
            return {};
        m_bytes += job.bytes.size();
        m_jobs.push_back(std::move(job));
        return {};
    }
    // Compresses what is held and writes it to `out`; each entry's block lands in `folders`.
    base::Result<void> flush(SeekableWriter& out, std::vector<std::optional<WrittenFolder>>& folders)
    {
        // Shared ticket counter: each job index is handed to exactly one thread, so a job's fields
        // need no lock.
        std::atomic<std::size_t> next { 0 };
        auto work = [&] {
            for (std::size_t i; (i = next++) < m_jobs.size();) {
                Job& job = m_jobs[i];
                BytesReader in(job.bytes);
                // An encoder and an output buffer per job; no password, because create uses
                // batches only for unencrypted archives.
                Encoder encoder(job.out, nullptr);
                job.folder = encoder.folder(in, m_preset, false, job.size);
                // The input is let go as soon as it is compressed, so that input and output of the
                // whole batch are not held together.
                job.bytes = {};
            }
        };
        // At most four threads and no more than there are jobs. An empty batch gives 0, and then
        // nothing is started.
        std::size_t threads = std::min<std::size_t>(m_jobs.size(), std::clamp(base::usable_processors(), 1u, 4u));
        std::vector<std::thread> helpers;
        // Starts at 1 because the calling thread works too.
        for (std::size_t t = 1; t < threads; ++t)
            helpers.emplace_back(work);
        work();
        // The results may be looked at only after this.
        for (auto& t : helpers)
            t.join();
        // Empties the batch before anything can fail below, so it is ready for new files in any
        // case.
        auto jobs = std::move(m_jobs);
        m_jobs.clear();
        m_bytes = 0;
        // Written in the order added and not in the order finished; this keeps the archive
        // independent of the number of threads.
        for (auto& job : jobs) {
            if (!job.folder)
                return tl::unexpected(job.folder.error());
            TRY(out.write(job.out.bytes()));
            folders[job.index] = std::move(*job.folder);
        }
        return {};
    }

private:
    // One file of a batch: its bytes going in, its compressed block and its folder data coming
    // out.
    struct Job {
        std::size_t index { 0 };
        std::uint64_t size { 0 }; // as declared: it sizes the dictionary
        std::vector<std::uint8_t> bytes {};
        HeldWriter out {};
        base::Result<WrittenFolder> folder { WrittenFolder {} };
    };
    std::uint32_t m_preset;
    std::vector<Job> m_jobs {};
    std::uint64_t m_bytes { 0 };
};

// The counterpart of read_folder for the two shapes written here: a compression or copy coder
// alone, or one fed by AES.
void put_folder(std::string& h, const WrittenFolder& f)
{
    put_number(h, f.coders.size());
    // Coder 0 produces the output; with AES, coder 1 (AES) feeds it from the packed stream.
    for (const auto& c : f.coders) {
        // The id's length, with 0x20 when properties follow: 0x21 for LZMA2 and 0x24 for AES. The
        // flag for stream counts is not needed, as each coder has one input and one output.
        std::uint8_t flags = static_cast<std::uint8_t>(c.id.size()) | (c.props.empty() ? 0 : 0x20);
        h.push_back(static_cast<char>(flags));
        h += c.id;
        if (!c.props.empty()) {
            put_number(h, c.props.size());
            h += c.props;
        }
    }
    // The one bind pair. Input 1 is left as the packed one, and since there is just one, its index
    // is not written. Output 0 stays unbound, so it is the folder's result.
    if (f.coders.size() == 2) {
        put_number(h, 0); // coder 0's input
        put_number(h, 1); // is coder 1's output
    }
}

// Writes the section that read_streams parses. `pack_pos` counts from the end of the start header.
// With `substreams` the CRCs go in as those of members, as the main header needs; without it they
// belong to the folders, as for an encoded header.
void put_streams(std::string& h, const std::vector<WrittenFolder>& folders, std::uint64_t pack_pos, bool substreams)
{
    h.push_back(kPackInfo);
    put_number(h, pack_pos);
    put_number(h, folders.size());
    h.push_back(kSize);
    for (auto& f : folders)
        put_number(h, f.pack_size);
    h.push_back(kEnd);
    h.push_back(kUnpackInfo);
    h.push_back(kFolder);
    put_number(h, folders.size());
    // Zero says that the folders follow here and are not stored elsewhere.
    h.push_back(0);
    for (auto& f : folders)
        put_folder(h, f);
    h.push_back(kCodersUnpackSize);
    for (auto& f : folders) {
        // The order follows the coders: what coder 0 yields, then what AES yields.
        put_number(h, f.unpack_size);
        if (f.coders.size() == 2) // what AES yields: the compressed bytes, without the padding
            put_number(h, f.compressed_size);
    }
    if (!substreams) {
        h.push_back(kCRC);
        // One means that all checksums are present, so no bit vector follows.
        h.push_back(1);
        for (auto& f : folders)
            put32(h, f.crc);
    }
    h.push_back(kEnd);
    if (substreams) {
        h.push_back(kSubStreamsInfo);
        // Neither counts nor sizes are written: each folder holds one member, whose size is that
        // of the folder.
        h.push_back(kCRC);
        h.push_back(1);
        for (auto& f : folders)
            put32(h, f.crc);
        h.push_back(kEnd);
    }
    h.push_back(kEnd);
}

// The inverse of HeaderReader::bits, first bit highest: true, false, true becomes 0xA0, with the
// unused low bits zero.
void put_bits(std::string& out, const std::vector<bool>& bits)
{
    std::uint8_t b = 0;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i])
            b |= static_cast<std::uint8_t>(0x80 >> (i % 8));
        if (i % 8 == 7) {
            out.push_back(static_cast<char>(b));
            b = 0;
        }
    }
    if (bits.size() % 8)
        out.push_back(static_cast<char>(b));
}

// Has no state of its own, so the one shared instance can serve any number of archives.
class SevenZipFormat final : public ArchiveBackend {
public:
    std::string_view debug_name() const override { return "SevenZipFormat"; }
    const ArchiveReadDescriptor& read_descriptor() const override
    {
        static const ArchiveReadDescriptor d { "ostrel.7z", "7-Zip Archives", std::string(program_version()), { "7z" }, false };
        return d;
    }
    const ArchiveCreateDescriptor* create_descriptor() const override
    {
        // The option and choice names here are the strings that create looks up; the two have to
        // be changed together.
        static const ArchiveCreateDescriptor d {
            "7z",
            "7z",
            {
                { "compression", "Compression", ArchiveCreateOption::Kind::Choice,
                  { { "store", "Store", {} }, { "fast", "LZMA2 Fast", {} }, { "normal", "LZMA2 Normal", {} }, { "maximum", "LZMA2 Maximum", {} } },
                  "normal" },
                { "password", "Password (AES-256, optional)", ArchiveCreateOption::Kind::Secret, {}, "" },
            },
        };
        return &d;
    }
    base::Result<std::unique_ptr<ArchiveReader>> open(VirtualFile source, ArchiveUnlocker& unlocker) const override
    {
        return open_archive(std::move(source), unlocker);
    }
    // Writes the members' data first, then works out the header from what was written, and fills
    // in the start header last. `output` must be able to seek. The first loop over the entries
    // produces the blocks and the second the metadata, both in the entries' order, which ties the
    // two together.
    base::Result<void> create(const std::vector<ArchiveInputEntry>& entries, const OptionValues& options,
                              SeekableWriter& output) const override
    {
        // The same as "normal", for callers that do not give the option. An empty preset means
        // stored.
        std::optional<std::uint32_t> preset = 5;
        if (auto it = options.find("compression"); it != options.end()) {
            auto v = it->second.view();
            if (v == "store")
                preset.reset();
            else if (v == "fast")
                preset = 1;
            else if (v == "normal")
                preset = 5;
            else if (v == "maximum")
                preset = 7;
            else
                return base::fail("Unknown 7z compression setting");
        }
        // An empty password text counts as none and leaves the archive unencrypted.
        const SecretText* password = nullptr;
        if (auto it = options.find("password"); it != options.end() && !it->second.empty())
            password = &it->second;
        // Leaves room for the start header, which holds the place, size and CRC of a header not
        // yet made.
        TRY(output.seek_to(32));
        Encoder encoder(output, password);
        std::vector<WrittenFolder> folders;
        std::vector<bool> empty_stream, empty_file;
        std::string names;
        // The leading zero byte says that the names follow here and are not stored elsewhere.
        names.push_back(0);
        std::string mtimes, attribs;
        std::vector<bool> mtime_defined;
        // The members' blocks, in the entries' order; small ones are compressed several at once.
        std::vector<std::optional<WrittenFolder>> blocks(entries.size());
        // Batches serve compressed, unencrypted archives; the others go through `encoder` one file
        // at a time.
        std::optional<BlockRun> run;
        if (preset && !password)
            run.emplace(*preset);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            TRY(check_member_path(e.path));
            // Directories, and files declared empty, get no block; the header alone describes
            // them.
            if (!e.content || e.size == 0)
                continue;
            // Small files are gathered, and a full batch is written before the next file is added.
            if (run && e.size <= BlockRun::file_limit) {
                if (!run->room_for(e.size))
                    TRY(run->flush(output, blocks));
                TRY(run->add(i, e.size, e.content, encoder, output, blocks));
                continue;
            }
            // Held files precede this one, so they have to be written before its data goes
            // straight to the output.
            if (run && !run->empty())
                TRY(run->flush(output, blocks));
            TRY(e.content([&](Reader& content) -> base::Result<void> {
                blocks[i] = TRY(encoder.folder(content, preset, false, e.size));
                return {};
            }));
        }
        if (run && !run->empty())
            TRY(run->flush(output, blocks));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            auto path = TRY(check_member_path(e.path));
            bool file = static_cast<bool>(e.content);
            // Keeps the nine permission bits and adds the file type; without a mode, files get
            // 0644 and directories 0755.
            std::uint32_t mode = (file ? 0100000u : 0040000u) | (e.mode ? (*e.mode & 0777u) : (file ? 0644u : 0755u));
            // The mode in the high half, the bit that announces it, and the Windows archive (0x20)
            // or directory (0x10) attribute. A file with mode 0644 gives 0x81A48020, which
            // member_kind takes apart again.
            put32(attribs, (mode << 16) | 0x8000 | (file ? 0x20 : 0x10));
            std::optional<WrittenFolder>& folder = blocks[i];
            bool stream = folder && folder->unpack_size > 0;
            empty_stream.push_back(!stream);
            // One bit per entry without data, not per entry: true for an empty file, false for a
            // directory.
            if (!stream)
                empty_file.push_back(file);
            if (stream)
                folders.push_back(*folder);
            for (char16_t u : base::utf8::to_utf16(path)) {
                names.push_back(static_cast<char>(u & 0xff));
                names.push_back(static_cast<char>(u >> 8));
            }
            // A zero unit ends each name; this is how the reader finds the next one.
            names.push_back(0);
            names.push_back(0);
            bool has_time = false;
            // -11644473600 is the start of 1601 in seconds from 1970, the earliest time the format
            // can express. An earlier one is left undefined.
            if (e.modified && e.modified->seconds >= -11644473600LL) {
                // Computed in 128 bits, since the product can exceed 64 before the range is
                // tested. Second 0 gives 116444736000000000.
                __int128 units = (static_cast<__int128>(e.modified->seconds) + 11644473600LL) * 10000000 + e.modified->nanoseconds / 100;
                if (units <= static_cast<__int128>(UINT64_MAX)) {
                    put64(mtimes, static_cast<std::uint64_t>(units));
                    has_time = true;
                }
            }
            mtime_defined.push_back(has_time);
        }
        std::string h;
        h.push_back(kHeader);
        if (!folders.empty()) {
            h.push_back(kMainStreamsInfo);
            put_streams(h, folders, 0, true);
        }
        h.push_back(kFilesInfo);
        put_number(h, entries.size());
        // Both properties are left out when each entry has data. kEmptyStream must come first,
        // because a reader needs it to know how many bits kEmptyFile has.
        if (std::find(empty_stream.begin(), empty_stream.end(), true) != empty_stream.end()) {
            std::string bits;
            put_bits(bits, empty_stream);
            h.push_back(kEmptyStream);
            put_number(h, bits.size());
            h += bits;
            bits.clear();
            put_bits(bits, empty_file);
            h.push_back(kEmptyFile);
            put_number(h, bits.size());
            h += bits;
        }
        h.push_back(kName);
        put_number(h, names.size());
        h += names;
        {
            std::string t;
            // When each time is known, one byte replaces the bit vector. If not, the bits tell
            // which entries the stored times belong to.
            bool all = std::all_of(mtime_defined.begin(), mtime_defined.end(), [](bool b) { return b; });
            t.push_back(all ? 1 : 0);
            if (!all)
                put_bits(t, mtime_defined);
            t.push_back(0);
            t += mtimes;
            h.push_back(kMTime);
            put_number(h, t.size());
            h += t;
        }
        {
            std::string a;
            // All attributes are defined, and they are not stored elsewhere.
            a.push_back(1);
            a.push_back(0);
            a += attribs;
            h.push_back(kWinAttributes);
            put_number(h, a.size());
            h += a;
        }
        // The first closes the files section, the second the header itself.
        h.push_back(kEnd);
        h.push_back(kEnd);

        // The length of the data written so far, which is also where the header's own packed
        // stream begins. It has to be taken before the header is encoded to the same output.
        std::uint64_t pack_end = TRY(output.position()) - 32;
        // The header goes compressed with LZMA, and encrypted too when a password is set.
        BytesReader header_bytes(as_bytes(h));
        // The header is stored like a member's folder but with LZMA. As `encoder` has the
        // password, an encrypted archive hides its names as well.
        WrittenFolder hf = TRY(encoder.folder(header_bytes, std::nullopt, true, h.size()));
        std::string next;
        // The short section left in clear: it says where the packed header lies and how to decode
        // it, and is what decode_header meets first.
        next.push_back(kEncodedHeader);
        put_streams(next, { hf }, pack_end, false);
        TRY(output.write(as_bytes(next)));
        std::string start;
        // The encoded header follows the packed one, so its offset is all the data plus the packed
        // header. Offset, size and CRC make 20 bytes, and their own CRC goes in front of them.
        put64(start, pack_end + hf.pack_size);
        put64(start, next.size());
        put32(start, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(next.data()), static_cast<uInt>(next.size()))));
        std::string sig(signature);
        // Format version 0.4. The signature, two version bytes, a 4-byte CRC and the 20 bytes of
        // `start` fill exactly the 32 bytes left free at the beginning.
        sig.push_back(0);
        sig.push_back(4);
        put32(sig, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(start.data()), static_cast<uInt>(start.size()))));
        sig += start;
        std::uint64_t end = TRY(output.position());
        TRY(output.seek_to(0));
        TRY(output.write(as_bytes(sig)));
        // Leaves the output at the end of the archive and not just behind the start header.
        return output.seek_to(end);
    }
};

} // namespace

const ArchiveBackend& sevenz_backend()
{
    // Built on the first call, which the language makes once even with several threads, and kept
    // until the program ends, so callers may hold on to the reference.
    static const SevenZipFormat format;
    return format;
}

} // namespace extensions::sevenz
