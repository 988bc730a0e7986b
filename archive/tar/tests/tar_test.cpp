/*
 * Checks the TAR backend from outside: archives made by the tar, xz and zstd tools or by the
 * backend's own writer are opened, listed and read back, and the bytes compared with what went in.
 * Other tests cut, mutate or flip bytes and look for an error or for unchanged content. How much
 * decoding a read costs is measured by passing it an unlocker that counts its cancellation checks,
 * so several tests compare those counts rather than times. The last two tests leave the backend
 * aside and drive the read-ahead thread directly, through short reads, pauses and stalls. Tests
 * that depend on outside tools skip themselves when a tool they look for is absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/api/testing/archive_testing.hpp"
#include "base/fs.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"
#include "archive/tar/codecs.hpp"
#include "archive/tar/tar_backend.hpp"

using namespace archive_api;
using namespace archive_api::testing;
using base::testing::run_process;
using base::testing::TempDir;
using extensions::tar::tar_backend;

namespace {

// Counts the guarded reads an operation makes.
class CountingUnlocker final : public ArchiveUnlocker {
public:
    base::Result<void> check_cancelled() override
    {
        // The check that is refused is counted too. With cancel_after = 2 the first two checks
        // pass and the third fails; with 0 the very first one fails; unset, none does.
        ++checks;
        if (cancel_after && checks > *cancel_after)
            return tl::unexpected(unlock_cancelled());
        return {};
    }
    // Asking for a password is an error here, so a read that needed one would fail instead of
    // waiting.
    base::Result<SecretText> unlock(std::string_view, const Trial&) override { return tl::unexpected(unlock_required()); }
    std::uint64_t checks { 0 };
    std::optional<std::uint64_t> cancel_after;
};

// EXPECT_TRUE records a failure but lets the test run on, and the result is then null. Use this
// for bytes that must open; tests that expect open to fail call the backend themselves.
std::unique_ptr<ArchiveReader> open_bytes(const std::string& bytes)
{
    // This unlocker is gone when the function returns, while the reader lives on, so each later
    // read is given an unlocker of its own.
    NoUnlocker none;
    auto r = tar_backend().open(VirtualFile::from_bytes(bytes), none);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().chain());
    return r ? std::move(*r) : nullptr;
}

struct Flavour {
    // Serves also as the suffix of the archive's file name and as the label in failure messages.
    std::string option; // create option value
    // Empty for the uncompressed flavour. An empty string must not be passed to tar as an
    // argument, so users of the table test for it or skip that flavour.
    std::string tar_flag;
};
const std::vector<Flavour> flavours = { { "none", "" }, { "gzip", "-z" }, { "bzip2", "-j" }, { "xz", "-J" }, { "zstd", "--zstd" } };

} // namespace

TEST(TarBackend, ReadsWhatGnuTarWritesInEveryCompression)
{
    if (!have_tool("tar"))
        GTEST_SKIP();
    TempDir dir;
    dir.write("src/d/a.txt", "alpha");
    // 70000 bytes fill 136 blocks of 512 and 368 bytes of another, so the walker has 144 bytes of
    // padding to step over before the next header.
    dir.write("src/d/b.txt", std::string(70000, 'b'));
    std::filesystem::permissions(dir / "src/d/a.txt", std::filesystem::perms(0640));
    ASSERT_EQ(::mkfifo((dir / "src/fifo").c_str(), 0644), 0);
    // Both names share one inode. tar stores the data under the first name it meets and writes the
    // other as a link entry.
    ASSERT_EQ(::link((dir / "src/d/a.txt").c_str(), (dir / "src/hard").c_str()), 0);
    std::filesystem::create_symlink("d/a.txt", dir / "src/sym");
    // The byte 0xff cannot occur in UTF-8, so this name is invalid whatever surrounds it.
    dir.write("src/bad\xff", "not utf-8");
    for (const auto& f : flavours) {
        std::vector<std::string> args = { "--format=gnu", "-cf", (dir / ("a." + f.option)).string() };
        if (!f.tar_flag.empty())
            args.insert(args.begin(), f.tar_flag);
        // The order matters: "d" goes before "hard", so d/a.txt is the entry that carries the data
        // and "hard" becomes the link. Swapped, the expectations for the two would swap as well.
        args.insert(args.end(), { "d", "fifo", "hard", "sym", "bad\xff" });
        run_peer("tar", args, dir / "src");
        NoUnlocker none;
        auto r = tar_backend().open(VirtualFile::open_local(dir / ("a." + f.option)).value(), none);
        ASSERT_TRUE(r) << f.option << ": " << r.error().chain();
        auto entries = by_name(**r);
        std::vector<std::string> names;
        for (auto& [n, e] : entries)
            names.push_back(n);
        // FIFOs and names that are not UTF-8 are left out; both links list as links.
        EXPECT_EQ(names, (std::vector<std::string> { "d", "d/a.txt", "d/b.txt", "hard", "sym" })) << f.option;
        // The FIFO is missing from the listing too but does not add to this count, hence 1 and not
        // 2.
        EXPECT_EQ((*r)->left_out(), 1u) << f.option; // the name that is not UTF-8, counted
        EXPECT_EQ(entries["d/a.txt"].mode, 0640u) << f.option;
        EXPECT_TRUE(entries["hard"].is_symlink);
        EXPECT_TRUE(entries["sym"].is_symlink);
        EXPECT_TRUE(entries["d"].is_dir);
        // 1.6e12 is September 2020 in milliseconds since 1970. The file was written a moment ago,
        // so a time left in seconds, around 1.7e9, would fail here.
        EXPECT_GT(entries["d/a.txt"].modified, 1.6e12);
        EXPECT_EQ(read_member(**r, "d/b.txt", none).value(), std::string(70000, 'b'));
        // A link is listed but has no content of its own to read; its error differs from the one
        // for a name the archive does not hold.
        EXPECT_EQ(read_member(**r, "hard", none).error().message(), "TAR entry is not a regular file");
        EXPECT_EQ(read_member(**r, "nope", none).error().message(), "TAR entry is missing");
        // Direct access to a member's bytes is offered for the plain archive, where they lie in
        // the file as they are. For a compressed one the answer is an empty optional and not an
        // error, since value() would throw on an error.
        EXPECT_EQ((*r)->open_entry("d/a.txt").value().has_value(), f.option == "none");
    }
}

TEST(TarBackend, ArchivesWeCreateAreReadByTarAndBsdtar)
{
    if (!have_tool("tar") || !have_tool("bsdtar"))
        GTEST_SKIP();
    TempDir dir;
    // 5 + 150 + 4 = 159 characters, more than the 100-byte name field of a TAR header holds, so
    // the writer has to use a GNU long-name entry.
    std::string long_name = "deep/" + std::string(150, 'n') + ".txt";
    ArchiveInputEntry timed = file_entry("t.txt", "timed", 0600);
    timed.modified = Timestamp { 1600000000, 5 };
    std::vector<ArchiveInputEntry> entries = { folder_entry("deep"), file_entry(long_name, "long"), timed,
                                               file_entry("big.bin", std::string(300000, 'z')) };
    for (const auto& f : flavours) {
        auto bytes = create_bytes(tar_backend(), entries, { { "compression", f.option } }).value();
        auto path = dir.write("ours." + f.option, bytes);
        auto listed = run_peer("bsdtar", { "-tf", path.string() });
        EXPECT_NE(listed.find(long_name), std::string::npos) << f.option << listed;
        auto verbose = run_peer("tar", { "-tvf", path.string() });
        // 1600000000 seconds is 2020-09-13 12:26:40 UTC; the pattern stops before the last digit
        // of the day. The 5 is the length of "timed", and the owner is written as 0/0.
        EXPECT_NE(verbose.find("-rw------- 0/0               5 2020-09-1"), std::string::npos) << verbose;
        // The folder was given no time here and is expected to show as the start of 1970.
        EXPECT_NE(verbose.find("drwxr-xr-x 0/0               0 1970-01-01"), std::string::npos) << verbose;
        auto r = open_bytes(bytes);
        NoUnlocker none;
        EXPECT_EQ(read_member(*r, long_name, none).value(), "long");
    }
    auto gz = create_bytes(tar_backend(), entries, { { "compression", "gzip" } }).value();
    // The fixed gzip header: magic, method 8, no flags, a zero time, and 0xff for an unknown
    // system. With no clock time in it, the header is the same on each run. The length 10 must be
    // given, as the literal holds zero bytes that would otherwise end the string early.
    EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10));
    auto zst = create_bytes(tar_backend(), entries, { { "compression", "zstd" } }).value();
    EXPECT_EQ(zst.substr(0, 4), "\x28\xb5\x2f\xfd");
    MemoryWriter out;
    OptionValues brotli;
    brotli.emplace("compression", SecretText("brotli"));
    EXPECT_EQ(tar_backend().create(entries, brotli, out).error().message(), "Unknown TAR compression setting");
    // An unknown setting has to be refused before the first byte goes out, so that no partial
    // archive is left in the writer.
    EXPECT_TRUE(out.bytes().empty());
}

TEST(TarBackend, CompressionIsRecognisedByContentAndPathsAreNormalised)
{
    // Four inputs become two entries: "./a" and "a" are the same path, "./b/" becomes "b", and "."
    // names the root and is not listed.
    auto plain = create_bytes(tar_backend(), { file_entry("./a", "first"), file_entry("a", "second"), folder_entry("./b/"),
                                               file_entry(".", "dot") })
                     .value();
    auto r = open_bytes(plain); // named as it may be, content decides
    auto entries = list(*r).value();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].name, "b");
    NoUnlocker none;
    // When a path occurs twice, the later entry wins, as it does when tar extracts over an earlier
    // file.
    EXPECT_EQ(read_member(*r, "a", none).value(), "second");
    // Zero bytes open as an archive without entries, not as an error.
    auto empty = open_bytes("");
    EXPECT_TRUE(list(*empty).value().empty());
}

TEST(TarBackend, SparseFilesReadThroughAndPaxSparseIsLeftOut)
{
    if (!have_tool("tar"))
        GTEST_SKIP();
    TempDir dir;
    {
        // The file has to exist first, because the open below does not pass O_CREAT.
        dir.write("src/sparse", "");
        int fd = ::open((dir / "src/sparse").c_str(), O_WRONLY);
        // Writing 4 bytes at 150000 leaves a hole before them, and growing the file to 200000
        // leaves another from 150004 on. tar -S can then store a map of the data runs instead of
        // the zeros.
        ASSERT_EQ(::pwrite(fd, "data", 4, 150000), 4);
        ASSERT_EQ(::ftruncate(fd, 200000), 0);
        ::close(fd);
    }
    run_peer("tar", { "--format=gnu", "-S", "-cf", (dir / "gnu.tar").string(), "sparse" }, dir / "src");
    run_peer("tar", { "--format=pax", "-S", "-cf", (dir / "pax.tar").string(), "sparse" }, dir / "src");
    NoUnlocker none;
    auto gnu = tar_backend().open(VirtualFile::open_local(dir / "gnu.tar").value(), none).value();
    auto got = read_member(*gnu, "sparse", none).value();
    // The length is the real size of the file, not the few bytes stored, so the holes must have
    // been filled in by the reader.
    ASSERT_EQ(got.size(), 200000u);
    EXPECT_EQ(got.substr(150000, 4), "data");
    auto pax = tar_backend().open(VirtualFile::open_local(dir / "pax.tar").value(), none).value();
    EXPECT_TRUE(list(*pax).value().empty());
    // The PAX archive itself opens without error; its sparse member is dropped from the list and
    // shows up in this count.
    EXPECT_EQ(pax->left_out(), 1u);
}

TEST(TarBackend, ForwardCursorReadsRisingOrdinalsInOnePass)
{
    std::vector<ArchiveInputEntry> entries;
    for (int i = 0; i < 10; ++i)
        entries.push_back(file_entry("m" + std::to_string(i), std::string(100000, static_cast<char>('a' + i))));
    auto xz = create_bytes(tar_backend(), entries, { { "compression", "xz" } }).value();
    // Reads the ten members once each, upwards or downwards, and returns how many guarded reads
    // that took.
    auto count_reads = [&](bool rising) {
        // A new reader for each direction, so nothing kept from the first run makes the second one
        // cheaper.
        auto r = open_bytes(xz);
        CountingUnlocker u;
        for (int k = 0; k < 10; ++k) {
            int i = rising ? k : 9 - k;
            auto got = read_member(*r, "m" + std::to_string(i), u).value();
            EXPECT_EQ(got, std::string(100000, static_cast<char>('a' + i)));
        }
        return u.checks;
    };
    auto rising = count_reads(true);
    auto falling = count_reads(false);
    // Rising order passes about 10 member lengths in all. If each falling read started again from
    // the front, it would pass 10 + 9 + ... + 1 = 55, so a factor of 3 leaves a wide margin.
    EXPECT_LT(rising * 3, falling) << rising << " vs " << falling;
    // A cancelled operation stops at the next guarded read.
    auto r = open_bytes(xz);
    CountingUnlocker cancel;
    // "m9" is the last member and the reader is new, so more than two checks lie on the way to it.
    cancel.cancel_after = 2;
    EXPECT_TRUE(is_unlock_cancelled(read_member(*r, "m9", cancel).error()));
}

// A compressed stream is decoded only forwards: members read already, and small ones passed
// on the way to another, are kept, so a tree read again and again in any order is not decoded
// again each time; what is kept stays within its bound.
TEST(TarBackend, MembersReadOrPassedAreKeptWithinABound)
{
    struct Case {
        std::string compression;
        int members;
        std::size_t size;
        bool all_kept; // whether every member fits what is kept
    };
    // 40 members of 3000 bytes are about 120 KB and all fit; 200 of 60000 are about 12 MB and do
    // not.
    const std::vector<Case> cases = { { "gzip", 40, 3000, true }, { "zstd", 40, 3000, true },
        { "gzip", 200, 60000, false } };
    for (const auto& c : cases) {
        std::vector<ArchiveInputEntry> entries;
        // The letters repeat after 26 members, so m0 and m26 are both filled with 'a'. The number
        // at the end keeps their bodies apart, and a kept body handed out under the wrong name is
        // noticed.
        auto body = [&](int i) { return std::string(c.size, static_cast<char>('a' + i % 26)) + std::to_string(i); };
        for (int i = 0; i < c.members; ++i)
            entries.push_back(file_entry("m" + std::to_string(i), body(i)));
        auto bytes = create_bytes(tar_backend(), entries, { { "compression", c.compression } }).value();
        auto r = open_bytes(bytes);
        for (int pass = 0; pass < 2; ++pass) {
            // The count starts anew for each pass while the reader stays, so the second pass shows
            // what the first one left behind.
            CountingUnlocker u;
            // The last member goes first: reaching it decodes the whole stream and passes all the
            // others.
            for (int i = c.members - 1; i >= 0; --i) {
                auto got = read_member(*r, "m" + std::to_string(i), u);
                ASSERT_TRUE(got) << c.compression << " m" << i << ": " << got.error().chain();
                ASSERT_EQ(*got, body(i)) << c.compression << " m" << i;
            }
            // After the first read passed all the others, each read is one guarded check;
            // past the bound, the oldest were let go and are decoded again.
            std::uint64_t kept_reads = static_cast<std::uint64_t>(c.members);
            // The first pass is not held to this number, since its first read still has to decode
            // the stream.
            if (c.all_kept && pass == 1) {
                EXPECT_EQ(u.checks, kept_reads) << c.compression;
            }
            if (!c.all_kept) {
                EXPECT_GT(u.checks, kept_reads) << c.compression << " pass " << pass;
            }
        }
    }
}

TEST(TarBackend, HostileArchivesFailWithClearErrors)
{
    auto plain = create_bytes(tar_backend(), { file_entry("a", std::string(3000, 'a')), file_entry("b", "bee") }).value();
    // The last file cut short: its data would lie beyond the archive.
    NoUnlocker none;
    // 1512 bytes hold the whole header of "a" but 1000 of its 3000 bytes. Opening already fails,
    // before a member is read.
    auto cut = tar_backend().open(VirtualFile::from_bytes(plain.substr(0, 512 + 1000)), none);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message(), "TAR entry extends beyond the archive");
    // A PAX size far beyond the file is refused before anything is allocated.
    std::string pax = plain;
    std::string record = "30 size=99999999999999999999\n";
    // The record is stored as a file's content, so the borrowed header already carries the right
    // size; the type and the checksum are all that must change.
    auto header = create_bytes(tar_backend(), { file_entry("x", record) }).value().substr(0, 512);
    // Offset 156 is the type flag, and 'x' marks a PAX header that applies to the entry after it.
    header[156] = 'x';
    // Recompute the checksum after changing the type.
    std::memset(header.data() + 148, ' ', 8);
    // The checksum is the sum of all 512 header bytes with its own eight bytes at 148 counted as
    // spaces, which is why they are blanked first. The bytes are added as unsigned char, so values
    // above 127 do not subtract.
    unsigned sum = 0;
    for (unsigned char c : header)
        sum += c;
    // Six octal digits and a zero byte take seven of the eight places, and the last keeps its
    // space. The largest possible sum, 512 * 255 = 130560, is 377000 in octal and still fits.
    std::snprintf(header.data() + 148, 8, "%06o", sum);
    // Data is padded to a full 512-byte block, so the next header starts where the walker looks
    // for it.
    std::string pax_archive = header + record + std::string(512 - record.size(), '\0') + plain;
    auto big = tar_backend().open(VirtualFile::from_bytes(pax_archive), none);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().message(), "TAR extended header is malformed");
    // A flipped header byte is a checksum error, not a member.
    std::string flipped = plain;
    // Byte 10 lies in the name field. Flipping its lowest bit moves the sum by one while the
    // stored checksum stays the same.
    flipped[10] ^= 1;
    EXPECT_EQ(tar_backend().open(VirtualFile::from_bytes(flipped), none).error().message(), "TAR header checksum is invalid");
}

TEST(TarBackend, EveryTruncationAndSeededMutationEndsInAnErrorOrAListing)
{
    std::vector<ArchiveInputEntry> entries = { folder_entry("d"), file_entry("d/a", std::string(2000, 'q')),
                                               file_entry(std::string(120, 'l'), "long") };
    for (const auto& f : flavours) {
        auto bytes = create_bytes(tar_backend(), entries, { { "compression", f.option } }).value();
        // 7 does not divide 512, so the cuts in the plain archive drift through many positions
        // within a block: at most 586 cuts instead of 4096.
        std::size_t step = f.option == "none" ? 7 : 1;
        for (std::size_t cut = 0; cut < std::min<std::size_t>(bytes.size(), 4096); cut += step)
            exercise(tar_backend(), bytes.substr(0, cut));
        for (std::uint32_t seed = 1; seed <= 60; ++seed) {
            // A fixed seed gives the same numbers on each run, so a failing case can be repeated.
            // Adding or reordering calls to rng changes what every seed stands for.
            std::mt19937 rng(seed);
            std::string m = bytes;
            // The condition draws a new number each round. At least one byte is written, since 0
            // is below any bound drawn, and at most six.
            for (int i = 0; i < 1 + static_cast<int>(rng() % 6); ++i)
                m[rng() % std::min<std::size_t>(m.size(), 3000)] = static_cast<char>(rng());
            exercise(tar_backend(), m);
        }
    }
}

TEST(TarBackend, OneFlippedByteInACompressedStreamNeverPassesAsWholeBytes)
{
    if (!have_tool("tar") || !have_tool("gzip") || !have_tool("xz") || !have_tool("zstd"))
        GTEST_SKIP() << "tar, gzip, xz or zstd missing";
    TempDir dir;
    std::mt19937 rng(7);
    std::string text;
    static const char* words[] = { "panel ", "archive ", "stream ", "check ", "block ", "frame ", "\n" };
    while (text.size() < 60000)
        text += words[rng() % 7];
    dir.write("src/member.txt", text);
    for (std::string flag : { "-z", "-J", "--zstd" }) {
        auto archive = dir / ("a" + flag + ".tar");
        run_peer("tar", { flag, "-cf", archive.string(), "member.txt" }, dir / "src");
        auto bytes = base::read_file(archive).value();
        int caught = 0, flips = 40;
        for (int k = 0; k < flips; ++k) {
            auto damaged = bytes;
            // Spreads the flips evenly from byte 12 towards the end: for 10012 bytes they fall at
            // 12, 262, 512 and so on. The first 12 bytes stay whole, which covers gzip's fixed
            // 10-byte header and xz's 12-byte stream header.
            std::size_t at = 12 + (bytes.size() - 12) * static_cast<std::size_t>(k) / static_cast<std::size_t>(flips);
            damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
            NoUnlocker none;
            auto r = tar_backend().open(VirtualFile::from_bytes(damaged), none);
            // Damage may show while the archive is being opened and listed, or not until the
            // member is read; either counts as caught.
            if (!r) {
                ++caught;
                continue;
            }
            auto got = read_member(**r, "member.txt", none);
            if (!got) {
                ++caught;
                continue;
            }
            // What is offered as whole is the member's very bytes.
            EXPECT_EQ(*got, text) << flag << " flip at " << at;
        }
        // Two flips per format may go unnoticed, but even those had to yield the exact text above.
        EXPECT_GE(caught, flips - 2) << flag;
    }
    // The damaged entry is named.
    auto bytes = base::read_file(dir / "a-z.tar").value();
    // A gzip stream ends with four bytes of CRC-32 and four of length, so the sixth byte from the
    // end is the third of the CRC. The data still decodes to the right bytes, and the fault shows
    // up in the final check alone.
    bytes[bytes.size() - 6] = static_cast<char>(bytes[bytes.size() - 6] ^ 1); // the CRC-32
    NoUnlocker none;
    auto r = tar_backend().open(VirtualFile::from_bytes(bytes), none);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Damaged TAR entry: member.txt");
}

TEST(TarBackend, AMemberOfManyFrameZstandardOrManyBlockXzIsReadFromItsOwnFrame)
{
    if (!have_tool("tar") || !have_tool("zstd") || !have_tool("split") || !have_tool("xz"))
        GTEST_SKIP() << "tar, zstd, xz or split missing";
    TempDir dir;
    std::mt19937 rng(3);
    std::vector<std::string> bodies;
    for (int i = 0; i < 32; ++i) {
        // The sizes grow by 97 bytes per member, so members begin at varying places within the
        // frames. Random bytes hardly compress, which keeps the compressed input large enough for
        // the counts to differ.
        std::string body(65536 + static_cast<std::size_t>(i) * 97, '\0');
        for (auto& c : body)
            c = static_cast<char>(rng());
        // Numbers from 100 to 131 all have three digits, and the last member is m131.
        dir.write("src/m" + std::to_string(100 + i), body);
        bodies.push_back(body);
    }
    std::vector<std::string> args = { "-cf", (dir / "a.tar").string() };
    for (int i = 0; i < 32; ++i)
        args.push_back("m" + std::to_string(100 + i));
    run_peer("tar", args, dir / "src");
    // Frames made apart and joined, as pzstd writes them: each decodes on its own.
    std::filesystem::create_directory(dir / "parts");
    // 200000 is no multiple of 512, so the cuts ignore entry borders and a member may run from one
    // frame into the next.
    run_peer("split", { "-b", "200000", (dir / "a.tar").string(), "part." }, dir / "parts");
    std::string joined;
    std::vector<std::filesystem::path> parts;
    for (auto& e : std::filesystem::directory_iterator(dir / "parts"))
        parts.push_back(e.path());
    // A directory is iterated in no particular order. split's suffixes (aa, ab, ...) sort in the
    // order of the pieces, and joined in any other order the frames would not decode to the
    // archive.
    std::sort(parts.begin(), parts.end());
    ASSERT_GT(parts.size(), 5u);
    for (const auto& part : parts) {
        run_peer("zstd", { "-q", "-3", part.string(), "-o", part.string() + ".zst" });
        joined += base::read_file(part.string() + ".zst").value();
    }
    dir.write("frames.tar.zst", joined);
    // The same archive as a single frame, to compare against: its last member cannot be reached
    // without decoding from the start.
    run_peer("zstd", { "-q", "-3", (dir / "a.tar").string(), "-o", (dir / "one.tar.zst").string() });

    auto last_read_checks = [&](const std::string& name) {
        NoUnlocker none;
        auto r = tar_backend().open(VirtualFile::open_local(dir / name).value(), none).value();
        CountingUnlocker counting;
        // Counted on a reader just opened, with an unlocker that no other read uses. The reads in
        // falling order get another one, so the returned number is the cost of reaching m131
        // alone.
        EXPECT_EQ(read_member(*r, "m131", counting).value(), bodies[31]) << name;
        // Every member in falling order: each read finds its frame again.
        for (int i = 31; i >= 0; --i)
            EXPECT_EQ(read_member(*r, "m" + std::to_string(100 + i), none).value(), bodies[static_cast<std::size_t>(i)]) << name << " " << i;
        return counting.checks;
    };
    // xz writes blocks of the size asked, each with its own check, and an index of them.
    auto blocks = base::testing::run_process("/usr/bin/xz", { "-q", "-c", "--block-size=200000", (dir / "a.tar").string() });
    ASSERT_EQ(blocks.exit_code, 0);
    dir.write("blocks.tar.xz", blocks.out);
    auto single = base::testing::run_process("/usr/bin/xz", { "-q", "-c", (dir / "a.tar").string() });
    dir.write("one.tar.xz", single.out);
    for (auto [many, one] : { std::pair<const char*, const char*> { "frames.tar.zst", "one.tar.zst" }, { "blocks.tar.xz", "one.tar.xz" } }) {
        auto from_frame = last_read_checks(many);
        auto from_start = last_read_checks(one);
        // The archive is about 2.1 MB and a frame holds 200000 bytes, so reading one or two frames
        // should cost well under a quarter of a pass through everything.
        EXPECT_LT(from_frame * 4, from_start) << many << ": " << from_frame << " against " << from_start;
    }
}

namespace {

std::size_t threads_of_this_process()
{
    std::size_t n = 0;
    // Linux lists each thread of the process as one directory here.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

} // namespace

// Reads that jump about the archive keep a few cursors and let the oldest go; each one let
// go is stopped with its decoding thread, so no read waits on a cursor that is gone.
TEST(TarBackend, MembersReadOutOfArchiveOrderFinishInEveryCompression)
{
    if (!have_tool("tar") || !have_tool("bzip2") || !have_tool("xz") || !have_tool("zstd"))
        GTEST_SKIP() << "tar, bzip2, xz or zstd missing";
    TempDir dir;
    std::mt19937 rng(11);
    static const char* words[] = { "panel ", "member ", "cursor ", "thread ", "block ", "frame ", "\n" };
    std::vector<std::string> names, bodies;
    for (int i = 0; i < 300; ++i) {
        std::string body;
        // Bodies run from 200 to 1499 bytes, plus the rest of the last word.
        std::size_t size = 200 + rng() % 1300;
        while (body.size() < size)
            body += words[rng() % 7];
        char name[16];
        std::snprintf(name, sizeof name, "d/m%03d.txt", i);
        names.push_back(name);
        bodies.push_back(body);
        dir.write("src/" + names.back(), body);
    }
    // The archive holds the members shuffled, so path order is not archive order.
    std::vector<std::size_t> stored(names.size());
    std::iota(stored.begin(), stored.end(), 0);
    std::shuffle(stored.begin(), stored.end(), rng);
    std::string list;
    for (auto i : stored)
        list += names[i] + "\n";
    // A long member last keeps every decoding thread busy after its read.
    std::string filler;
    while (filler.size() < 4'000'000)
        filler += std::string(words[rng() % 7]) + std::to_string(rng());
    dir.write("src/z-filler", filler);
    list += "z-filler\n";
    dir.write("list", list);
    // Taken before this test opens a reader, so threads that were already running are not blamed
    // on the cursors.
    const std::size_t before = threads_of_this_process();
    for (const auto& f : flavours) {
        if (f.option == "none")
            continue;
        auto archive = dir / ("a.tar." + f.option);
        run_peer("tar", { f.tar_flag, "--format=gnu", "-cf", archive.string(), "-T", (dir / "list").string() }, dir / "src");
        NoUnlocker none;
        // The reader is destroyed at the end of each round. The thread limit below relies on that,
        // as it is measured against the same starting count for every flavour.
        auto r = tar_backend().open(VirtualFile::open_local(archive).value(), none);
        ASSERT_TRUE(r) << f.option << ": " << r.error().chain();
        // Both directions use the same reader, so the second starts with the cursors and members
        // the first one left.
        for (bool reverse : { false, true }) {
            for (std::size_t k = 0; k < names.size(); ++k) {
                std::size_t i = reverse ? names.size() - 1 - k : k;
                auto got = read_member(**r, names[i], none);
                ASSERT_TRUE(got) << f.option << " " << names[i] << ": " << got.error().chain();
                ASSERT_EQ(*got, bodies[i]) << f.option << " " << names[i];
            }
        }
        // Only the few kept cursors still decode ahead.
        EXPECT_LE(threads_of_this_process(), before + 4) << f.option;
        // A cancelled read through a kept cursor stops.
        CountingUnlocker cancel;
        cancel.cancel_after = 0;
        // stored[150] names a member from the middle of the archive. With cancel_after at 0 the
        // first check is refused, so the read must make at least one check even if the member was
        // read before.
        auto cancelled = read_member(**r, names[stored[names.size() / 2]], cancel);
        ASSERT_FALSE(cancelled) << f.option;
        EXPECT_TRUE(is_unlock_cancelled(cancelled.error())) << f.option << ": " << cancelled.error().chain();
    }
}

// The decoding thread fills the chunks the reader has finished with again: every byte
// still comes out once and in order, across many chunks, reads of odd sizes and pauses.
TEST(TarReadAhead, HandsOutEveryByteInOrderAcrossReusedChunks)
{
    std::mt19937 rng(11);
    std::string bytes(5 * 1024 * 1024 + 12345, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(rng());
    extensions::tar::ReadAhead ahead(std::make_unique<VirtualFile>(VirtualFile::from_bytes(bytes)));
    std::string out;
    std::vector<std::uint8_t> buffer(300000);
    for (std::size_t round = 0;; ++round) {
        // Sizes jump about between 1 and 300000: round 0 asks for 1 byte, round 1 for 7920, round
        // 38 wraps round to 923. The 1 matters, because a request for 0 bytes would return 0 and
        // look like the end.
        std::size_t want = 1 + (round * 7919) % buffer.size();
        auto n = ahead.read(std::span(buffer).first(want));
        ASSERT_TRUE(n);
        if (*n == 0)
            break;
        out.append(reinterpret_cast<const char*>(buffer.data()), *n);
        // Rounds 0, 17, 34 and so on pause the decoding; the next read has to set it going again
        // without losing or repeating a byte.
        if (round % 17 == 0)
            ahead.pause();
    }
    EXPECT_EQ(out.size(), bytes.size());
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of random bytes.
    EXPECT_TRUE(out == bytes);
}

// Either side may wait long enough to stop polling and sleep until the other wakes it:
// a source that stalls, a reader that stops between reads. Every byte still comes out,
// in order, read in place or copied, and neither side is left asleep.
TEST(TarReadAhead, ASourceOrAReaderThatStallsIsWokenAndLosesNothing)
{
    std::mt19937 rng(12);
    std::string bytes(3 * 1024 * 1024 + 4321, '\0');
    for (auto& c : bytes)
        c = static_cast<char>(rng());
    // Reads the bytes, holding up the read that starts at `stall_at` for a while.
    struct StallingSource final : Reader {
        // Held by reference and read while ReadAhead runs, so the string must outlive it; it is
        // declared before the loop that creates each ReadAhead.
        const std::string& bytes;
        std::size_t at { 0 }, stall_at;
        StallingSource(const std::string& b, std::size_t s)
            : bytes(b)
            , stall_at(s)
        {
        }
        base::Result<std::size_t> read(std::span<std::uint8_t> out) override
        {
            // Stalls when a read starts exactly at this offset. SIZE_MAX is never reached and so
            // means no stall.
            if (at == stall_at)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::size_t n = std::min(out.size(), bytes.size() - at);
            // No read gives more than 64 KiB. As long as each request is at least that large, the
            // position moves in steps of 65536 and lands on 20 * 65536 = 1310720, well inside the
            // 3150049 bytes.
            n = std::min<std::size_t>(n, 65536);
            std::memcpy(out.data(), bytes.data() + at, n);
            at += n;
            return n;
        }
    };
    struct Case {
        const char* name;
        std::size_t source_stall; // a multiple of 64 KiB, or none
        bool reader_stalls;
        bool in_place;
    };
    for (const Case& c : { Case { "source stalls", 20 * 65536, false, true }, Case { "reader stalls", SIZE_MAX, true, true },
                           Case { "reader stalls, copying", SIZE_MAX, true, false } }) {
        extensions::tar::ReadAhead ahead(std::make_unique<StallingSource>(bytes, c.source_stall),
                                         extensions::tar::ReadAheadDepth { 65536, 4 });
        std::string out;
        std::vector<std::uint8_t> buffer(100000);
        for (;;) {
            // The window is one buffer wide, starting at the middle, 1575024. A read adds at most
            // 100000 bytes, so the loop cannot jump over it and stalls at least once.
            if (c.reader_stalls && out.size() >= bytes.size() / 2 && out.size() < bytes.size() / 2 + buffer.size())
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::span<const std::uint8_t> got;
            if (c.in_place) {
                auto held = ahead.read_in_place(buffer.size());
                // Both the result and the value inside it must be present. The end of the data
                // comes as an empty span, not as a missing one.
                ASSERT_TRUE(held && *held) << c.name;
                got = **held;
            } else {
                auto n = ahead.read(buffer);
                ASSERT_TRUE(n) << c.name;
                got = std::span(buffer).first(*n);
            }
            if (got.empty())
                break;
            // The bytes read in place are copied out at once, before the next call can reuse the
            // chunk they lie in.
            out.append(reinterpret_cast<const char*>(got.data()), got.size());
        }
        EXPECT_EQ(out.size(), bytes.size()) << c.name;
        EXPECT_TRUE(out == bytes) << c.name;
    }
}
