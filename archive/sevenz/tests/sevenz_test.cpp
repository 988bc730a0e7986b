#include <gtest/gtest.h>

#include <map>
#include <random>

#include <zlib.h>

#include "archive/api/testing/archive_testing.hpp"
#include "base/fs.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"
#include "archive/sevenz/lzma_decoder.hpp"
#include "archive/sevenz/sevenz_backend.hpp"

using namespace archive_api;
using namespace archive_api::testing;
using base::testing::TempDir;
using extensions::sevenz::sevenz_backend;

namespace {

base::testing::ProcessResult seven(const std::vector<std::string>& args, const std::filesystem::path& cwd = {})
{
    base::testing::ProcessOptions o;
    o.cwd = cwd;
    o.timeout = std::chrono::seconds(120);
    std::vector<std::string> all = { args[0], "-bd", "-y" };
    all.insert(all.end(), args.begin() + 1, args.end());
    return base::testing::run_process("/usr/bin/7z", all, o);
}

base::Result<std::unique_ptr<ArchiveReader>> open_path(const std::filesystem::path& path, ArchiveUnlocker& unlocker)
{
    return sevenz_backend().open(VirtualFile::open_local(path).value(), unlocker);
}

// Counts the guarded reads (each asks whether the operation was cancelled); knows one
// password or none.
class CountingUnlocker final : public ArchiveUnlocker {
public:
    explicit CountingUnlocker(std::string password = {})
        : m_password(std::move(password))
    {
    }
    base::Result<void> check_cancelled() override
    {
        ++checks;
        return {};
    }
    base::Result<SecretText> unlock(std::string_view, const Trial& trial) override
    {
        if (m_password.empty())
            return tl::unexpected(unlock_required());
        if (TRY(trial(m_password)) != TrialOutcome::Accepted)
            return tl::unexpected(unlock_cancelled());
        return SecretText(m_password);
    }
    std::uint64_t checks { 0 };

private:
    std::string m_password;
};

// Both header CRCs of an archive with a plain header, after a test changed the header.
void fix_header_crcs(std::string& bytes)
{
    auto put = [&](std::size_t where, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[where + i] = static_cast<char>(v >> (8 * i));
    };
    std::uint64_t offset = le64(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 12);
    std::uint64_t size = le64(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 20);
    put(28, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()) + 32 + offset, static_cast<uInt>(size))));
    put(8, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()) + 12, 20)));
}

// A 7z archive written byte by byte, with stored (copy) blocks whose header says whatever a
// test wants, however wrong: the packed streams' position and sizes, and for each block its
// size and how many members it holds with the sizes the header lists (all but the last).
struct CraftedBlock {
    std::uint64_t size;
    std::uint64_t members;
    std::vector<std::uint64_t> listed_sizes;
};
std::string crafted_7z(std::uint64_t pack_pos, const std::vector<std::uint64_t>& pack_sizes,
                       const std::vector<CraftedBlock>& blocks, const std::vector<std::string>& names,
                       const std::string& data)
{
    std::string h;
    auto number = [&](std::uint64_t v) {
        h.push_back('\xff');
        for (int i = 0; i < 8; ++i)
            h.push_back(static_cast<char>(v >> (8 * i)));
    };
    h += "\x01\x04\x06"; // header, main streams, pack info
    number(pack_pos);
    number(pack_sizes.size());
    h.push_back('\x09');
    for (auto size : pack_sizes)
        number(size);
    h += std::string("\x00\x07\x0b", 3); // end, unpack info, folders
    number(blocks.size());
    h.push_back('\x00');
    for (std::size_t i = 0; i < blocks.size(); ++i)
        h += std::string("\x01\x01\x00", 3); // one coder: copy
    h.push_back('\x0c');
    for (const auto& b : blocks)
        number(b.size);
    h += std::string("\x00\x08\x0d", 3); // end, substreams, their numbers
    for (const auto& b : blocks)
        number(b.members);
    h.push_back('\x09');
    for (const auto& b : blocks)
        for (auto size : b.listed_sizes)
            number(size);
    h += std::string("\x00\x00\x05", 3); // end, end, files
    number(names.size());
    std::string utf16(1, '\0');
    for (const auto& name : names) {
        for (char c : name)
            utf16 += std::string { c, '\0' };
        utf16 += std::string(2, '\0');
    }
    h.push_back('\x11');
    number(utf16.size());
    h += utf16;
    h += std::string("\x00\x00", 2);
    std::string out = "7z\xbc\xaf\x27\x1c";
    out += std::string("\x00\x04", 2);
    out.resize(32, '\0');
    auto put = [&](std::size_t at, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out[at + i] = static_cast<char>(v >> (8 * i));
    };
    put(12, data.size(), 8);
    put(20, h.size(), 8);
    put(28, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(h.data()), static_cast<uInt>(h.size()))), 4);
    put(8, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data()) + 12, 20)), 4);
    return out + data + h;
}

} // namespace

TEST(SevenZipBackend, ReadsWhat7zWritesWithEveryCoderWeDecode)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += std::to_string(i * 7) + " ";
    dir.write("src/d/a.txt", "alpha\n");
    dir.write("src/d/big.txt", text);
    dir.write("src/b.bin", std::string(5000, 'b'));
    struct Case {
        std::string name;
        std::vector<std::string> flags;
        bool sliced;
    };
    std::vector<Case> cases = {
        { "solid lzma2", { "-ms=on" }, false },          { "lzma", { "-m0=LZMA" }, false },
        { "bcj chain", { "-m0=BCJ", "-m1=LZMA2" }, false }, { "delta chain", { "-m0=Delta:4", "-m1=LZMA2" }, false },
        { "copy", { "-m0=Copy", "-ms=off" }, true },         { "bcj2", { "-mf=BCJ2" }, false },
        { "bcj over ppmd", { "-m0=BCJ", "-m1=PPMd" }, false }, { "delta over ppmd", { "-m0=Delta:2", "-m1=PPMd" }, false },
    };
    for (const auto& c : cases) {
        auto path = dir / (c.name + ".7z");
        std::vector<std::string> args = { "a" };
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.insert(args.end(), { path.string(), "d", "b.bin" });
        ASSERT_EQ(seven(args, dir / "src").exit_code, 0) << c.name;
        NoUnlocker none;
        auto r = open_path(path, none);
        ASSERT_TRUE(r) << c.name << ": " << r.error().chain();
        auto entries = list(**r).value();
        std::vector<std::string> names;
        for (auto& e : entries)
            names.push_back(e.name + (e.is_dir ? "/" : ""));
        EXPECT_EQ(names, (std::vector<std::string> { "b.bin", "d/", "d/a.txt", "d/big.txt" })) << c.name;
        EXPECT_EQ(read_member(**r, "d/big.txt", none).value(), text) << c.name;
        EXPECT_EQ(read_member(**r, "d/a.txt", none).value(), "alpha\n") << c.name;
        auto slice = (*r)->open_entry("d/a.txt").value();
        EXPECT_EQ(slice.has_value(), c.sliced) << c.name;
        if (slice) {
            EXPECT_EQ(read_all(*slice).value(), "alpha\n");
        }
        EXPECT_EQ(read_member(**r, "d", none).error().message(), "7z entry is not a regular file");
        EXPECT_EQ(read_member(**r, "zz", none).error().message(), "7z entry is missing");
    }
    // Machine code exercises BCJ2's converted calls and jumps, and the x86 filter 7z puts over
    // PPMd for programs.
    auto code = base::read_file("/bin/ls").value().substr(0, 120000);
    dir.write("src/prog.bin", code);
    for (std::string method : { "-mf=BCJ2", "-m0=PPMd" }) {
        auto path = dir / "code.7z";
        std::filesystem::remove(path);
        ASSERT_EQ(seven({ "a", method, path.string(), "prog.bin" }, dir / "src").exit_code, 0);
        NoUnlocker none;
        auto r = open_path(path, none).value();
        auto got = read_member(*r, "prog.bin", none);
        ASSERT_TRUE(got) << method << ": " << got.error().chain();
        EXPECT_TRUE(*got == code) << method;
    }
}

// LZMA and LZMA2 streams of every shape 7z writes: a window smaller than the data (it wraps,
// and matches reach across its end), incompressible data in stored chunks between LZMA
// chunks, an end mark after the data, literal and position bits at their limits, a filter
// over LZMA. Each decodes to the very bytes, and a flipped byte gives an error or them.
TEST(SevenZipBackend, LzmaStreamsOfEveryShapeDecode)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    std::mt19937 rng(5);
    std::string noise(150000, '\0');
    for (auto& c : noise)
        c = static_cast<char>(rng());
    std::string text;
    for (int i = 0; text.size() < 400000; ++i)
        text += std::to_string(i % 977 * 31) + (i % 7 ? " " : "\n");
    std::string code = base::read_file("/bin/ls").value().substr(0, 100000);
    dir.write("src/noise.bin", noise);
    dir.write("src/text.txt", text);
    dir.write("src/prog.bin", code);
    const std::map<std::string, std::string> files = { { "noise.bin", noise }, { "text.txt", text }, { "prog.bin", code } };
    for (std::string flags : { "-m0=LZMA2:d=64k", "-m0=LZMA:d=64k", "-m0=LZMA2:d=1m", "-m0=LZMA:eos",
                               "-m0=LZMA:lc=8:lp=4:pb=4", "-m0=LZMA2:lc=0:lp=4:pb=0", "-m0=BCJ -m1=LZMA" }) {
        auto path = dir / "shape.7z";
        std::filesystem::remove(path);
        std::vector<std::string> args = { "a", "-ms=on" };
        for (std::size_t at = 0, space; at < flags.size(); at = space + 1) {
            space = std::min(flags.find(' ', at), flags.size());
            args.push_back(flags.substr(at, space - at));
        }
        args.insert(args.end(), { path.string(), "noise.bin", "text.txt", "prog.bin" });
        ASSERT_EQ(seven(args, dir / "src").exit_code, 0) << flags;
        NoUnlocker none;
        auto r = open_path(path, none);
        ASSERT_TRUE(r) << flags << ": " << r.error().chain();
        for (const auto& [name, bytes] : files) {
            auto got = read_member(**r, name, none);
            ASSERT_TRUE(got) << flags << " " << name << ": " << got.error().chain();
            EXPECT_TRUE(*got == bytes) << flags << " " << name;
        }
        auto archive = base::read_file(path).value();
        std::uint64_t packed_end = 32 + le64(reinterpret_cast<const std::uint8_t*>(archive.data()) + 12);
        for (int k = 0; k < 12; ++k) {
            auto damaged = archive;
            std::size_t at = 32 + static_cast<std::size_t>((packed_end - 32) * static_cast<std::uint64_t>(2 * k + 1) / 24);
            damaged[at] = static_cast<char>(damaged[at] ^ 0x08);
            auto opened = sevenz_backend().open(VirtualFile::from_bytes(damaged), none);
            if (!opened)
                continue;
            for (const auto& [name, bytes] : files) {
                if (auto got = read_member(**opened, name, none)) {
                    EXPECT_TRUE(*got == bytes) << flags << " " << name << " flip at " << at;
                }
            }
        }
    }
}

// Raw streams from xz over data whose matches overlap themselves (distance 1 to 9, runs longer
// than the longest match), reach back to the far end of a 4 KiB window across its wrap, and
// sit beside stored LZMA2 chunks; read back in odd pieces.
TEST(LzmaDecoder, OverlappingAndWrappingMatchesDecodeAsXzWroteThem)
{
    if (!have_tool("xz"))
        GTEST_SKIP();
    TempDir dir;
    std::mt19937 rng(11);
    auto noise = [&](std::size_t n) {
        std::string s(n, '\0');
        for (auto& c : s)
            c = static_cast<char>(rng());
        return s;
    };
    std::string data;
    for (int round = 0; round < 3; ++round) {
        data += std::string(1000, 'a');
        for (std::size_t period : { 2, 3, 5, 7, 8, 9, 16 }) {
            std::string unit = noise(period);
            for (std::size_t i = 0; i < 600; ++i)
                data += unit[i % period];
        }
        // Sources 4096 back and just short of it: the far end of the window, in front of the
        // target once the window has wrapped.
        for (std::size_t period : { 4087u, 4088u, 4092u, 4095u, 4096u }) {
            std::string block = noise(period);
            data += block + block.substr(0, 700);
        }
        for (int i = 0; i < 3000; ++i)
            data += std::to_string(i * 7 % 1013) + (i % 9 ? " " : "\n");
        data += noise(70000); // stored by LZMA2
    }
    dir.write("data", data);
    struct Case {
        std::string filter;
        bool lzma2;
        std::string props;
    };
    auto lzma1 = [](unsigned lc, unsigned lp, unsigned pb, std::uint32_t dict) {
        std::string p(1, static_cast<char>((pb * 5 + lp) * 9 + lc));
        for (int i = 0; i < 4; ++i)
            p += static_cast<char>(dict >> (8 * i));
        return p;
    };
    const Case cases[] = {
        { "--lzma1=dict=4KiB,lc=3,lp=0,pb=2", false, lzma1(3, 0, 2, 4096) },
        { "--lzma1=dict=4KiB,lc=0,lp=2,pb=0,nice=273", false, lzma1(0, 2, 0, 4096) },
        { "--lzma2=dict=4KiB", true, std::string(1, '\0') },
        { "--lzma2=dict=64KiB,nice=273,mode=normal", true, std::string(1, '\x08') },
        { "--lzma2=dict=1MiB,mode=fast", true, std::string(1, '\x10') },
    };
    for (const auto& c : cases) {
        std::filesystem::remove(dir / "data.lz");
        auto made = base::testing::run_process(
            "/usr/bin/xz", { "--format=raw", c.filter, "-k", "--suffix=.lz", (dir / "data").string() });
        ASSERT_EQ(made.exit_code, 0) << c.filter << ": " << made.err;
        auto packed = base::read_file(dir / "data.lz").value();
        auto dec = extensions::sevenz::open_lzma_decoder(
            std::make_unique<VirtualFile>(VirtualFile::from_bytes(packed)), c.lzma2, c.props, data.size(), 1 << 30,
            "too large");
        ASSERT_TRUE(dec) << c.filter << ": " << dec.error().chain();
        std::string got;
        std::uint8_t piece[777];
        for (;;) {
            auto n = (*dec)->read(piece);
            ASSERT_TRUE(n) << c.filter << " at " << got.size() << ": " << n.error().chain();
            if (*n == 0)
                break;
            got.append(reinterpret_cast<const char*>(piece), *n);
        }
        ASSERT_EQ(got.size(), data.size()) << c.filter;
        std::size_t first = std::mismatch(got.begin(), got.end(), data.begin()).first - got.begin();
        EXPECT_EQ(first, data.size()) << c.filter << ": first wrong byte";
    }
}

TEST(SevenZipBackend, CodersWeDoNotDecodeAreNamedAndDamagedBlocksNeverReadAsWhole)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += std::to_string(i * 13) + " ";
    dir.write("src/a.txt", text);
    struct Case {
        std::vector<std::string> flags;
        std::string name;
    };
    for (const Case& c : { Case { { "-m0=Deflate" }, "Deflate" }, Case { { "-m0=Deflate64" }, "Deflate64" },
                           Case { { "-m0=BZip2" }, "BZip2" }, Case { { "-m0=RISCV", "-m1=LZMA2" }, "RISC-V" } }) {
        auto path = dir / (c.name + ".7z");
        std::vector<std::string> args = { "a" };
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.insert(args.end(), { path.string(), "a.txt" });
        ASSERT_EQ(seven(args, dir / "src").exit_code, 0) << c.name;
        NoUnlocker none;
        auto r = open_path(path, none);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(read_member(**r, "a.txt", none).error().message(), "Unsupported 7z coder: " + c.name);
    }
    // One flipped byte in the packed data: an error, or the member's very bytes.
    auto path = dir / "lzma2.7z";
    ASSERT_EQ(seven({ "a", "-m0=LZMA2", path.string(), "a.txt" }, dir / "src").exit_code, 0);
    auto bytes = base::read_file(path).value();
    std::uint64_t packed_end = 32 + le64(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 12);
    int caught = 0;
    for (int k = 0; k < 30; ++k) {
        auto damaged = bytes;
        std::size_t at = 32 + static_cast<std::size_t>((packed_end - 32) * static_cast<std::uint64_t>(k) / 30);
        damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
        NoUnlocker none;
        auto r = sevenz_backend().open(VirtualFile::from_bytes(damaged), none);
        auto got = r ? read_member(**r, "a.txt", none) : base::Result<std::string>(tl::unexpected(r.error()));
        if (!got)
            ++caught;
        else
            EXPECT_EQ(*got, text) << "flip at " << at;
    }
    EXPECT_GE(caught, 28);
}

TEST(SevenZipBackend, PpmdBlocksMadeBy7zDecodeAtEveryOrderAndMemorySize)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    // Words repeat (long contexts), noise escapes to order 0, a run fills binary contexts.
    std::mt19937 rng(7);
    const char* words[] = { "archive", "panel", "folder", "the", "of", "copy", "entry", "a", "stream", "model" };
    std::string prose, noise, run(70000, 'z');
    while (prose.size() < 1000000)
        prose += std::string(words[rng() % 10]) + (rng() % 9 == 0 ? ".\n" : " ");
    for (int i = 0; i < 200000; ++i)
        noise += static_cast<char>(rng() % (i < 100000 ? 256 : 16));
    dir.write("src/prose.txt", prose);
    dir.write("src/noise.bin", noise);
    dir.write("src/run", run);
    dir.write("src/empty", "");
    // Small memories run the model out of room again and again: the decoder must restart
    // and reuse freed blocks exactly where the encoder did.
    for (std::string method : { "PPMd", "PPMd:o=2:mem=64k", "PPMd:o=16:mem=1m", "PPMd:o=32:mem=2m", "PPMd:o=32:mem=128m" }) {
        auto path = dir / "ppmd.7z";
        std::filesystem::remove(path);
        ASSERT_EQ(seven({ "a", "-ms=on", "-m0=" + method, path.string(), "prose.txt", "noise.bin", "run", "empty" }, dir / "src").exit_code, 0)
            << method;
        NoUnlocker none;
        auto r = open_path(path, none).value();
        for (auto [name, bytes] : { std::pair { "prose.txt", &prose }, { "noise.bin", &noise }, { "run", &run } }) {
            auto got = read_member(*r, name, none);
            ASSERT_TRUE(got) << method << " " << name << ": " << got.error().chain();
            EXPECT_TRUE(got.value() == *bytes) << method << " " << name;
        }
        EXPECT_EQ(read_member(*r, "empty", none).value(), "");
    }
}

TEST(SevenZipBackend, DamagedPpmdBlocksEndInAnError)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += std::to_string(i * 31 % 977) + (i % 11 ? " " : "\n");
    dir.write("src/t.txt", text);
    dir.write("src/u.txt", text.substr(100, 2000));
    auto path = dir / "p.7z";
    ASSERT_EQ(seven({ "a", "-ms=on", "-m0=PPMd:o=8:mem=1m", "-mhc=off", path.string(), "t.txt", "u.txt" }, dir / "src").exit_code, 0);
    auto good = base::read_file(path).value();
    NoUnlocker none;
    {
        // A flipped byte inside the packed stream: a corrupt-data or CRC error, never a member.
        std::string m = good;
        m[32 + 40] = static_cast<char>(m[32 + 40] ^ 0x5a);
        auto r = sevenz_backend().open(VirtualFile::from_bytes(m), none).value();
        EXPECT_FALSE(read_member(*r, "t.txt", none));
    }
    {
        // Properties asking for more model memory than a coder may use.
        auto at = good.find(std::string("\x03\x04\x01\x05", 4), 32);
        ASSERT_NE(at, std::string::npos);
        std::string m = good;
        m[at + 8] = 0x7f; // the top byte of the model size
        fix_header_crcs(m);
        auto r = sevenz_backend().open(VirtualFile::from_bytes(m), none).value();
        EXPECT_EQ(read_member(*r, "t.txt", none).error().message(), "7z coder needs more memory than allowed");
    }
    for (std::size_t cut = 0; cut < good.size(); cut += 7)
        exercise(sevenz_backend(), good.substr(0, cut));
    for (std::uint32_t seed = 1; seed <= 100; ++seed) {
        std::mt19937 rng(seed);
        std::string m = good;
        for (int i = 0; i < 1 + static_cast<int>(rng() % 4); ++i)
            m[32 + rng() % (m.size() - 32)] = static_cast<char>(rng());
        exercise(sevenz_backend(), m);
    }
}

TEST(SevenZipBackend, EncryptedHeadersAndMembersAskForThePassword)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    dir.write("src/s.txt", "secret");
    auto hidden = dir / "hidden.7z", open_names = dir / "names.7z";
    ASSERT_EQ(seven({ "a", "-ppw", "-mhe=on", hidden.string(), "s.txt" }, dir / "src").exit_code, 0);
    ASSERT_EQ(seven({ "a", "-ppw", open_names.string(), "s.txt" }, dir / "src").exit_code, 0);
    ListUnlocker cancel;
    auto r = open_path(hidden, cancel);
    ASSERT_FALSE(r);
    EXPECT_TRUE(is_unlock_cancelled(r.error()));
    ListUnlocker right({ "wrong", "pw" });
    auto h = open_path(hidden, right).value();
    EXPECT_EQ(right.members, std::vector<std::string> { "" });
    ListUnlocker again({ "pw" });
    EXPECT_EQ(read_member(*h, "s.txt", again).value(), "secret");
    NoUnlocker none;
    auto n = open_path(open_names, none).value();
    EXPECT_TRUE(list(*n).value()[0].encrypted);
    EXPECT_TRUE(is_unlock_required(read_member(*n, "s.txt", none).error()));
    ListUnlocker member({ "bad", "pw" });
    EXPECT_EQ(read_member(*n, "s.txt", member).value(), "secret");
    EXPECT_FALSE(n->open_entry("s.txt").value());
}

namespace {

// A solid archive of three stored members under the password "pw" (one block), whose first
// member's text is `solid_first_member`; and where the block's digests start in its header.
const std::string solid_first_member = "first member text, no crc here\n";

bool make_solid_three_members(TempDir& dir, const std::filesystem::path& path)
{
    dir.write("src/a.txt", solid_first_member);
    dir.write("src/b.txt", "second member\n");
    dir.write("src/c.txt", "third\n");
    return seven({ "a", "-m0=Copy", "-ms=100f10m", "-mhc=off", "-ppw", path.string(), "a.txt", "b.txt", "c.txt" }, dir / "src").exit_code == 0;
}

std::size_t solid_digests_at(const std::string& bytes, const std::string& first)
{
    std::string digests = "\x0a\x01";
    auto c0 = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(first.data()), static_cast<uInt>(first.size())));
    for (int i = 0; i < 4; ++i)
        digests.push_back(static_cast<char>(c0 >> (8 * i)));
    return bytes.find(digests, 32);
}

} // namespace

// A member without a CRC cannot tell a wrong password by itself: a stored block decrypts to
// bytes of the right length whatever the key, so only the later members' CRCs show that the
// key was wrong. ("100f10m" makes 7z put stored files into one block.)
TEST(SevenZipBackend, AWrongPasswordForAMemberWithoutACrcIsRefusedByTheRestOfItsBlock)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    const std::string first = solid_first_member;
    auto path = dir / "solid.7z";
    ASSERT_TRUE(make_solid_three_members(dir, path));
    auto bytes = base::read_file(path).value();
    // The digests of the block's three members, all defined, become a bit field that leaves
    // the first one out.
    auto at = solid_digests_at(bytes, first);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 2 + 4, std::string("\x0a\x00\x60", 3));
    std::uint64_t header_size = le64(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 20) - 3;
    for (int i = 0; i < 8; ++i)
        bytes[20 + i] = static_cast<char>(header_size >> (8 * i));
    fix_header_crcs(bytes);

    NoUnlocker none;
    auto opened = sevenz_backend().open(VirtualFile::from_bytes(bytes), none);
    ASSERT_TRUE(opened) << opened.error().chain();
    auto& r = *opened;
    ListUnlocker wrong_then_right({ "nope", "pw" });
    auto read = read_member(*r, "a.txt", wrong_then_right);
    ASSERT_TRUE(read) << read.error().chain();
    EXPECT_EQ(*read, first);
    EXPECT_EQ(wrong_then_right.prompts, 2);
    ListUnlocker wrong({ "nope" });
    auto refused = read_member(*r, "a.txt", wrong);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is_unlock_cancelled(refused.error()));
    ListUnlocker right({ "pw" });
    EXPECT_EQ(read_member(*r, "b.txt", right).value(), "second member\n");
    // The block ends at its declared size, before the cipher's padding.
    auto last = read_member(*r, "c.txt", right);
    ASSERT_TRUE(last) << last.error().chain();
    EXPECT_EQ(*last, "third\n");
}

TEST(SevenZipBackend, ArchivesWeCreateAreAcceptedBy7z)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    ArchiveInputEntry timed = file_entry("t.txt", "timed", 0600);
    timed.modified = Timestamp { 1600000000, 0 };
    std::vector<ArchiveInputEntry> entries = { folder_entry("d"), file_entry("d/a.txt", std::string(50000, 'a')), timed,
                                               file_entry("empty", "") };
    for (std::string level : { "store", "fast", "normal", "maximum" }) {
        auto path = dir.write(level + ".7z", create_bytes(sevenz_backend(), entries, { { "compression", level } }).value());
        auto t = seven({ "t", path.string() });
        EXPECT_EQ(t.exit_code, 0) << level << t.out;
        auto l = seven({ "l", "-slt", path.string() });
        EXPECT_NE(l.out.find("Path = d/a.txt"), std::string::npos);
        EXPECT_NE(l.out.find(level == "store" ? "Method = Copy" : "Method = LZMA2"), std::string::npos) << l.out;
        EXPECT_NE(l.out.find("Attributes = A -rw-------"), std::string::npos);
        EXPECT_NE(l.out.find("Modified = 2020-09-1"), std::string::npos);
        NoUnlocker none;
        auto r = sevenz_backend().open(VirtualFile::open_local(path).value(), none).value();
        EXPECT_EQ(read_member(*r, "empty", none).value(), "");
        EXPECT_EQ(read_member(*r, "d/a.txt", none).value(), std::string(50000, 'a'));
    }
    auto encrypted = dir.write("enc.7z", create_bytes(sevenz_backend(), entries, { { "password", "p\xc3\xa4ss" } }).value());
    auto tested = seven({ "t", "-pp\xc3\xa4ss", encrypted.string() });
    EXPECT_EQ(tested.exit_code, 0) << tested.out << tested.err;
    EXPECT_NE(seven({ "l", "-pwrong", encrypted.string() }).exit_code, 0); // names need the password
    NoUnlocker none;
    EXPECT_TRUE(is_unlock_required(sevenz_backend().open(VirtualFile::open_local(encrypted).value(), none).error()));
    MemoryWriter out;
    OptionValues bad;
    bad.emplace("compression", SecretText("ultra"));
    EXPECT_EQ(sevenz_backend().create(entries, bad, out).error().message(), "Unknown 7z compression setting");
}

// Members of a block each are compressed several at once and still land in the entries'
// order, each read back as it was given: small ones over many runs, one that proves far
// larger than it said, a large one between them. A member that cannot be read fails the
// archive with its error.
TEST(SevenZipBackend, MembersCompressedTogetherKeepTheirOrderAndBytes)
{
    std::mt19937 rng(9);
    std::vector<std::string> contents;
    std::vector<ArchiveInputEntry> entries;
    for (int i = 0; i < 300; ++i) {
        std::string bytes(1000 + rng() % 20000, '\0');
        for (auto& ch : bytes)
            ch = static_cast<char>('a' + rng() % (i % 7 + 2));
        contents.push_back(bytes);
        entries.push_back(file_entry("m" + std::to_string(i), bytes));
    }
    std::string grown(1536 * 1024, 'g'), large(3 << 20, 'L');
    for (std::size_t i = 0; i < grown.size(); i += 101)
        grown[i] = static_cast<char>(rng());
    entries[40] = file_entry("m40", grown);
    entries[40].size = 10; // it grew after it was looked at
    contents[40] = grown;
    entries[200] = file_entry("m200", large);
    contents[200] = large;
    auto bytes = create_bytes(sevenz_backend(), entries, { { "compression", "fast" } });
    ASSERT_TRUE(bytes) << bytes.error().message();
    TempDir dir;
    auto path = dir.write("many.7z", *bytes);
    NoUnlocker none;
    auto r = sevenz_backend().open(VirtualFile::open_local(path).value(), none).value();
    for (std::size_t i = 0; i < contents.size(); ++i)
        ASSERT_TRUE(read_member(*r, "m" + std::to_string(i), none).value() == contents[i]) << i;
    if (have_tool("7z")) {
        EXPECT_EQ(seven({ "t", path.string() }).exit_code, 0);
    }

    entries[120].content = [](const ContentConsumer&) -> base::Result<void> { return base::fail("the disk went away"); };
    auto failed = create_bytes(sevenz_backend(), entries, { { "compression", "fast" } });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "the disk went away");
}

TEST(SevenZipBackend, PathsAreNormalisedAndDuplicatesRefused)
{
    auto dup = create_bytes(sevenz_backend(), { file_entry(".\\a.txt", "1"), file_entry("a.txt", "2") }).value();
    NoUnlocker none;
    auto r = sevenz_backend().open(VirtualFile::from_bytes(dup), none);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Duplicate 7z entry: a.txt");
    auto dots = create_bytes(sevenz_backend(), { folder_entry("./"), folder_entry("."), file_entry("b", "x"), file_entry("a/x", "y"), folder_entry("a") }).value();
    auto d = sevenz_backend().open(VirtualFile::from_bytes(dots), none).value();
    std::vector<std::string> names;
    auto entries = list(*d).value();
    for (auto& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string> { "a", "a/x", "b" }));
}

// One solid block of the files under `src`, encrypted with `password` when it is not empty.
static bool make_solid(const std::filesystem::path& src, const std::filesystem::path& path, const std::string& password)
{
    std::filesystem::remove(path);
    std::vector<std::string> args = { "a", "-ms=on", "-mx=1" };
    if (!password.empty())
        args.push_back("-p" + password);
    args.insert(args.end(), { path.string(), "." });
    return seven(args, src).exit_code == 0;
}

TEST(SevenZipBackend, SolidBlockCursorReadsRisingMembersInOnePass)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    for (int i = 0; i < 8; ++i)
        dir.write("src/m" + std::to_string(i), std::string(200000, static_cast<char>('a' + i)));
    // An encrypted block's cursor goes on only with the password that opened it.
    for (std::string password : { "", "pw" }) {
        auto path = dir / "solid.7z";
        ASSERT_TRUE(make_solid(dir / "src", path, password));
        auto count = [&](bool rising) {
            NoUnlocker none;
            auto r = open_path(path, none).value();
            CountingUnlocker u(password);
            for (int k = 0; k < 8; ++k) {
                int i = rising ? k : 7 - k;
                EXPECT_EQ(read_member(*r, "m" + std::to_string(i), u).value(), std::string(200000, static_cast<char>('a' + i)));
            }
            return u.checks;
        };
        auto rising = count(true), falling = count(false);
        EXPECT_LT(rising * 2, falling) << password << ": " << rising << " vs " << falling;
        if (!password.empty()) {
            // After a cursor was kept, a wrong password neither continues it nor reads.
            NoUnlocker none;
            auto r = open_path(path, none).value();
            CountingUnlocker right(password), wrong("nope");
            EXPECT_TRUE(read_member(*r, "m0", right));
            EXPECT_FALSE(read_member(*r, "m1", wrong));
            EXPECT_EQ(read_member(*r, "m1", right).value(), std::string(200000, 'b'));
        }
    }
}

// A solid block is decoded only forwards: members read already, and small ones passed on the
// way to another, are kept (never those of an encrypted block), so a tree read again and
// again in any order is not decoded from the block's start each time.
TEST(SevenZipBackend, MembersOfASolidBlockReadOrPassedAreKept)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    std::mt19937 rng(5);
    std::vector<std::string> bodies;
    constexpr int members = 60;
    for (int i = 0; i < members; ++i) {
        std::string body(3000, '\0');
        for (auto& c : body)
            c = static_cast<char>('a' + rng() % 26);
        bodies.push_back(body);
        dir.write("src/m" + std::to_string(i), body);
    }
    for (std::string password : { "", "pw" }) {
        auto path = dir / "solid.7z";
        ASSERT_TRUE(make_solid(dir / "src", path, password));
        NoUnlocker none;
        auto r = open_path(path, none).value();
        std::vector<std::uint64_t> checks;
        for (int pass = 0; pass < 2; ++pass) {
            CountingUnlocker u(password);
            for (int i = members - 1; i >= 0; --i) {
                auto got = read_member(*r, "m" + std::to_string(i), u);
                ASSERT_TRUE(got) << password << " m" << i << ": " << got.error().chain();
                ASSERT_EQ(*got, bodies[static_cast<std::size_t>(i)]) << password << " m" << i;
            }
            checks.push_back(u.checks);
        }
        if (password.empty()) {
            // One guarded check per read once the first read passed all the others.
            EXPECT_EQ(checks[1], std::uint64_t(members));
        } else {
            // An encrypted block is decoded again for every read.
            EXPECT_GT(checks[1], std::uint64_t(2 * members));
        }
    }
}

TEST(SevenZipBackend, DictionariesOver128MiBAreRefused)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    dir.write("src/f.txt", "small");
    auto path = dir / "dict.7z";
    ASSERT_EQ(seven({ "a", "-m0=LZMA2", "-mhc=off", path.string(), "f.txt" }, dir / "src").exit_code, 0);
    auto bytes = base::read_file(path).value();
    // The plain header names coder 21 with one property byte; 40 asks for a 4 GiB dictionary.
    auto at = bytes.find(std::string("\x21\x01", 2), 32);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] = 40;
    fix_header_crcs(bytes);
    NoUnlocker none;
    auto r = sevenz_backend().open(VirtualFile::from_bytes(bytes), none).value();
    EXPECT_EQ(read_member(*r, "f.txt", none).error().message(), "7z coder needs more memory than allowed");
}

TEST(SevenZipBackend, EveryTruncationAndSeededMutationEndsInAnErrorOrAListing)
{
    auto good = create_bytes(sevenz_backend(), { folder_entry("d"), file_entry("d/a", std::string(3000, 'q')), file_entry("s", "short") },
                             { { "compression", "fast" } })
                    .value();
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        exercise(sevenz_backend(), good.substr(0, cut));
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        std::string m = good;
        for (int i = 0; i < 1 + static_cast<int>(rng() % 6); ++i)
            m[rng() % m.size()] = static_cast<char>(rng());
        exercise(sevenz_backend(), m);
    }
}

// Headers whose sizes and positions wrap around, point past their streams or leave a block
// without members: a member is sliced or read with exactly its bytes, or the read fails;
// never are other bytes of the archive handed out as the member.
TEST(SevenZipBackend, CraftedHeadersNeverSliceOrReadOtherBytes)
{
    const std::uint64_t top = UINT64_MAX;
    struct Case {
        std::string name;
        std::uint64_t pack_pos;
        std::vector<std::uint64_t> pack_sizes;
        std::vector<CraftedBlock> blocks;
        std::vector<std::string> names;
        std::string member;
        std::string sliced; // the slice's bytes, or the error it fails with
        bool slices;
    };
    const std::string data = "0123456789";
    const std::vector<Case> cases {
        { "a sound block", 0, { 10 }, { { 10, 3, { 3, 3 } } }, { "a", "b", "c" }, "c", "6789", true },
        { "a block without members before one", 0, { 4, 6 }, { { 4, 0, {} }, { 6, 1, {} } }, { "a" }, "a", "456789", true },
        // The sizes before the last wrap around to 1: the last seems to start at 1.
        { "member sizes that wrap", 0, { 10 }, { { 10, 3, { top, 2 } } }, { "a", "b", "c" }, "c",
          "Invalid 7z member offset", false },
        { "a member starting past its block", 0, { 10 }, { { 10, 3, { top, 2 } } }, { "a", "b", "c" }, "b",
          "7z entry extends beyond its block", false },
        // 32 + the position wraps around to the signature header.
        { "a packed stream position that wraps", top - 15, { 10 }, { { 10, 2, { 3 } } }, { "a", "b" }, "a",
          "Invalid 7z member offset", false },
        { "packed sizes that wrap before the stream", 0, { top - 7, 10 }, { { top - 7, 1, {} }, { 10, 1, {} } },
          { "a", "b" }, "b", "Invalid 7z member offset", false },
        { "packed sizes whose sum wraps", 0, { top, 2, 10 }, { { top, 1, {} }, { 2, 1, {} }, { 10, 1, {} } },
          { "a", "b", "c" }, "c", "Missing 7z packed stream offset", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = crafted_7z(c.pack_pos, c.pack_sizes, c.blocks, c.names, data);
        NoUnlocker none;
        auto opened = sevenz_backend().open(VirtualFile::from_bytes(bytes), none);
        ASSERT_TRUE(opened) << opened.error().chain();
        auto sliced = (*opened)->open_entry(c.member);
        auto read = read_member(**opened, c.member, none);
        if (c.slices) {
            ASSERT_TRUE(sliced) << sliced.error().chain();
            ASSERT_TRUE(*sliced);
            EXPECT_EQ(read_all(**sliced).value(), c.sliced);
            EXPECT_EQ(read.value(), c.sliced);
        } else {
            ASSERT_FALSE(sliced) << (*sliced ? read_all(**sliced).value() : "none");
            EXPECT_EQ(sliced.error().message(), c.sliced);
            EXPECT_FALSE(read) << *read;
        }
    }
}

// An encrypted block whose header declares one byte less than it holds: with the right
// password every member decodes, and the block still ends a byte late. That is a damaged
// archive, said as such, not a wrong password to ask again for.
TEST(SevenZipBackend, ABlockOfTheWrongSizeFailsThePasswordTrialAsAnError)
{
    if (!have_tool("7z"))
        GTEST_SKIP();
    TempDir dir;
    const std::string first = solid_first_member;
    auto path = dir / "solid.7z";
    ASSERT_TRUE(make_solid_three_members(dir, path));
    auto bytes = base::read_file(path).value();
    // No member keeps its CRC, so only the block's end can tell.
    auto at = solid_digests_at(bytes, first);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 2 + 12, std::string("\x0a\x00\x00", 3));
    // The copy coder's output (the block's size, listed after the cipher's) one byte short.
    const std::string sizes = "\x0c\x33\x33";
    at = bytes.find(sizes, 32);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 2] = '\x32';
    std::uint64_t header_size = le64(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 20) - 11;
    for (int i = 0; i < 8; ++i)
        bytes[20 + i] = static_cast<char>(header_size >> (8 * i));
    fix_header_crcs(bytes);

    NoUnlocker none;
    auto opened = sevenz_backend().open(VirtualFile::from_bytes(bytes), none);
    ASSERT_TRUE(opened) << opened.error().chain();
    ListUnlocker right({ "pw" });
    auto read = read_member(**opened, "a.txt", right);
    ASSERT_FALSE(read);
    EXPECT_FALSE(is_unlock_cancelled(read.error()));
    EXPECT_EQ(read.error().message(), "decoded block size does not match its declared size");
    EXPECT_EQ(right.prompts, 1);
}
