/*
 * Checks the ISO reader through its public backend, once on an image made by xorriso and otherwise
 * on images put together byte by byte in memory. For those, descriptor() writes a volume that
 * names the block of its root folder, folder() fills that block with records, and record_bytes()
 * encodes the records for both. open_image() then hands the bytes to the backend, and names()
 * flattens the listing for comparison. Block numbers are picked by hand and must agree between
 * these calls; a later write to the same place replaces the earlier one.
 */
#include <gtest/gtest.h>

#include <random>

#include "archive/api/testing/archive_testing.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"
#include "archive/iso/iso_backend.hpp"

using namespace archive_api;
using namespace archive_api::testing;
using base::testing::TempDir;
using extensions::iso::iso_backend;

namespace {

// Builds small images by hand: a primary (or Joliet) volume at block 16, a terminator,
// and folders whose records the test spells out.
struct IsoRecord {
    // The name exactly as stored: with its version suffix, or already in UTF-16 for a Joliet
    // folder.
    std::string id;
    // In blocks of 2048 bytes from the start of the image, while size is in bytes.
    std::uint32_t extent;
    std::uint32_t size;
    bool dir { false };
    std::string system_use {};
};

// Encodes one directory record: 33 fixed bytes, the name, a pad byte when the name's length is
// even, then the system use area. "A;1" gives 33 + 3 = 36 bytes with no pad; "NAME;ABC" gives 33 +
// 8 + 1 = 42.
std::string record_bytes(const IsoRecord& r)
{
    std::string out(33, '\0');
    out += r.id;
    if (r.id.size() % 2 == 0)
        out.push_back('\0');
    out += r.system_use;
    // Set once everything is appended, as the length covers the system use area too. It is a
    // single byte, so a record must stay within 255.
    out[0] = static_cast<char>(out.size());
    // Only the little-endian copies of extent and size are filled in; the big-endian copies that
    // follow each of them stay zero. A size of 2048 is stored as 0, 8, 0, 0.
    for (int i = 0; i < 4; ++i) {
        out[2 + i] = static_cast<char>(r.extent >> (8 * i));
        out[10 + i] = static_cast<char>(r.size >> (8 * i));
    }
    out[25] = r.dir ? 2 : 0;
    out[32] = static_cast<char>(r.id.size());
    return out;
}

struct Image {
    // Forty zeroed blocks, so extents up to 39 exist. The zeros after a folder's last record read
    // as a record of length 0, which ends the list.
    std::string bytes = std::string(2048 * 40, '\0');
    void descriptor(int index, int type, std::uint32_t root_extent, std::uint32_t root_size, bool joliet = false)
    {
        std::size_t at = 32768 + static_cast<std::size_t>(index) * 2048;
        bytes[at] = static_cast<char>(type);
        bytes.replace(at + 1, 5, "CD001");
        bytes[at + 6] = 1;
        // The escape sequence, not the type alone, marks a supplementary volume as Joliet.
        if (joliet)
            bytes.replace(at + 88, 3, "\x25\x2f\x45");
        bytes[at + 128] = 0;
        bytes[at + 129] = 8; // 2048
        // A terminator has no root folder. The root record is 33 bytes plus a one-byte name,
        // exactly the 34 the descriptor has room for.
        if (type != 255)
            bytes.replace(at + 156, 34, record_bytes({ std::string(1, '\0'), root_extent, root_size, true }).substr(0, 34));
    }
    // Writes the records for the folder itself and its parent first, as ISO 9660 requires, then
    // the given ones. Both state a size of one block, so all the records together must fit in 2048
    // bytes.
    void folder(std::uint32_t extent, std::uint32_t parent, const std::vector<IsoRecord>& records)
    {
        std::string data = record_bytes({ std::string(1, '\0'), extent, 2048, true })
            + record_bytes({ std::string(1, '\1'), parent, 2048, true });
        for (const auto& r : records)
            data += record_bytes(r);
        bytes.replace(static_cast<std::size_t>(extent) * 2048, data.size(), data);
    }
    void file(std::uint32_t extent, const std::string& content) { bytes.replace(static_cast<std::size_t>(extent) * 2048, content.size(), content); }
};

// Correct for ASCII only: each character becomes a zero byte and itself, so 16 characters take 32
// bytes.
std::string utf16be(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out.push_back('\0');
        out.push_back(c);
    }
    return out;
}

// A Rock Ridge NM field: signature, total length, version 1, flags 0, name. "rock name" gives a
// length of 5 + 9 = 14. The explicit count of 2 keeps the zero flags byte, at which a plain
// literal would end.
std::string nm(const std::string& name) { return std::string("NM") + static_cast<char>(5 + name.size()) + std::string("\1\0", 2) + name; }

base::Result<std::unique_ptr<ArchiveReader>> open_image(const std::string& bytes)
{
    NoUnlocker none;
    return iso_backend().open(VirtualFile::from_bytes(bytes), none);
}

// Keeps the reader's order, so comparing the result also checks how the listing is sorted.
std::vector<std::string> names(ArchiveReader& r)
{
    std::vector<std::string> out;
    auto entries = list(r).value();
    for (auto& e : entries)
        out.push_back(e.name + (e.is_dir ? "/" : ""));
    return out;
}

} // namespace

TEST(IsoBackend, ReadsXorrisoImagesByTheirRockRidgeNamesBeforeJoliet)
{
    if (!have_tool("xorriso"))
        GTEST_SKIP();
    TempDir dir;
    dir.write("src/README.TXT", "readme");
    // 5000 bytes fill two blocks and 904 bytes of a third, so the content has to end inside a
    // block.
    dir.write("src/Mixed Case/long file name.txt", std::string(5000, 'l'));
    // Longer than Joliet's 64 characters, with a ";" and an emoji Joliet cannot keep.
    const std::string long_name = std::string(100, 'a') + ";v1 \xf0\x9f\x8e\x89.txt";
    dir.write("src/" + long_name, "long");
    dir.write("src/private.txt", "mine");
    std::filesystem::permissions(dir / "src/private.txt", std::filesystem::perms(0600));
    dir.write("src/bad\xff", "not utf-8");
    std::filesystem::create_symlink("README.TXT", dir / "src/link");
    base::testing::ProcessOptions o;
    o.timeout = std::chrono::seconds(60);
    o.env["LC_ALL"] = "C"; // names go in as the bytes they are
    auto iso = dir / "x.iso";
    // -J and -R write both sets of names, so the reader has to choose. -R keeps file modes as they
    // are, where -r would widen the 0600 checked below.
    auto r = base::testing::run_process("/usr/bin/xorriso", { "-as", "mkisofs", "-quiet", "-J", "-R", "-o", iso.string(), (dir / "src").string() }, o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    NoUnlocker none;
    auto disc = iso_backend().open(VirtualFile::open_local(iso).value(), none).value();
    auto entries = by_name(*disc);
    std::vector<std::string> listed;
    for (auto& [name, e] : entries)
        listed.push_back(name);
    EXPECT_EQ(listed, (std::vector<std::string> { "Mixed Case", "Mixed Case/long file name.txt", "README.TXT", long_name, "link", "private.txt" }));
    EXPECT_EQ(disc->left_out(), 1u); // the name that is not UTF-8, counted, the rest open
    EXPECT_TRUE(entries["link"].is_symlink);
    EXPECT_EQ(read_member(*disc, "link", none).error().message(), "Expected a file");
    EXPECT_EQ(entries["private.txt"].mode, 0600u);
    EXPECT_GT(entries["README.TXT"].modified, 1.6e12);
    EXPECT_EQ(read_member(*disc, long_name, none).value(), "long");
    // Doubled and trailing slashes in a member path are accepted; the leading slash tried further
    // down is not.
    EXPECT_EQ(read_member(*disc, "Mixed Case//long file name.txt/", none).value(), std::string(5000, 'l'));
    auto slice = disc->open_entry("README.TXT").value();
    ASSERT_TRUE(slice);
    EXPECT_EQ(read_all(*slice).value(), "readme");
    EXPECT_EQ(read_member(*disc, "Mixed Case", none).error().message(), "Expected a file");
    EXPECT_EQ(read_member(*disc, "nope", none).error().message(), "Missing ISO member");
    EXPECT_EQ(read_member(*disc, "/README.TXT", none).error().message(), "Missing ISO member");
    // Only the ASCII start of the name is compared, since under LC_ALL=C the tool may print the
    // emoji escaped.
    if (have_tool("bsdtar")) {
        auto t = base::testing::run_process("/usr/bin/bsdtar", { "-tf", iso.string() }, o);
        EXPECT_NE(t.out.find(std::string(100, 'a') + ";v1 "), std::string::npos) << t.out; // the peer reads the same name
    }
}

TEST(IsoBackend, NamesFollowVolumeAndVersionRules)
{
    Image img;
    img.descriptor(0, 1, 20, 2048);
    img.descriptor(1, 255, 0, 0);
    // A numeric version is dropped, and so is the dot left at the end of "FOLDER.;1". "NAME;ABC"
    // and "NAME;" have no digits after the semicolon and stay whole. An NM name replaces the ISO
    // one. Four files share block 30, each with its own size, which is no error.
    img.folder(20, 20, { { "README.TXT;1", 30, 6 }, { "FOLDER.;1", 21, 2048, true }, { "NAME;ABC", 30, 1 }, { "NAME;", 30, 2 },
                         { "ISO;1", 30, 3, false, nm("rock name") } });
    img.folder(21, 20, {});
    img.file(30, "hello!");
    auto disc = open_image(img.bytes).value();
    EXPECT_EQ(names(*disc), (std::vector<std::string> { "FOLDER/", "NAME;", "NAME;ABC", "README.TXT", "rock name" }));
    NoUnlocker none;
    EXPECT_EQ(read_member(*disc, "README.TXT", none).value(), "hello!");
    // A Joliet descriptor after a second primary one still wins.
    Image j;
    j.descriptor(0, 1, 20, 2048);
    // Its root is block 22 rather than 20, so the names listed show which volume was walked.
    j.descriptor(1, 2, 22, 2048, true);
    j.descriptor(2, 1, 20, 2048);
    j.descriptor(3, 255, 0, 0);
    j.folder(20, 20, { { "SHORT;1", 30, 1 } });
    j.folder(22, 22, { { utf16be("Long Joliet Name"), 30, 1 } });
    EXPECT_EQ(names(*open_image(j.bytes).value()), std::vector<std::string> { "Long Joliet Name" });
}

TEST(IsoBackend, HostileImagesFailWithClearErrors)
{
    // Valid descriptors with an empty block 20: each case writes its own root folder there, or
    // damages a descriptor so that the folder does not matter.
    auto base_image = [] {
        Image img;
        img.descriptor(0, 1, 20, 2048);
        img.descriptor(1, 255, 0, 0);
        return img;
    };
    struct Case {
        std::string name;
        std::function<void(Image&)> build;
        std::string error;
    };
    // The messages are compared in full, so each case must fail for its own reason. "A;1" and
    // "A;2" collide because both become "A" without their versions, and BIG claims 1 GiB in an
    // image of 81920 bytes.
    std::vector<Case> cases = {
        { "folder containing itself", [](Image& i) { i.folder(20, 20, { { "LOOP", 20, 2048, true } }); }, "Cyclic or deeply nested ISO" },
        { "folder pointing at its parent", [](Image& i) {
              i.folder(20, 20, { { "A", 21, 2048, true } });
              // A loop of two steps, 20 to 21 and back, which comparing a folder with itself alone
              // would miss. "UP" is an ordinary entry, unlike the parent record, which may point
              // back.
              i.folder(21, 20, { { "UP", 20, 2048, true } });
          }, "Cyclic or deeply nested ISO" },
        { "extent beyond the image", [](Image& i) { i.folder(20, 20, { { "BIG;1", 30, 1u << 30 } }); }, "Invalid or oversized ISO index" },
        { "dot-dot name", [](Image& i) { i.folder(20, 20, { { "X;1", 30, 1, false, nm("..") } }); }, "Unsafe ISO filename" },
        { "slash in name", [](Image& i) { i.folder(20, 20, { { "X;1", 30, 1, false, nm("a/b") } }); }, "Unsafe ISO filename" },
        { "duplicate", [](Image& i) { i.folder(20, 20, { { "A;1", 30, 1 }, { "A;2", 30, 1 } }); }, "Duplicate ISO entry" },
        { "not CD001", [](Image& i) { i.bytes[32769] = 'X'; }, "Expected an ISO 9660 image" },
        { "block size", [](Image& i) { i.bytes[32768 + 129] = 4; }, "Unsupported ISO block size" },
        { "interleaved", [](Image& i) {
              i.folder(20, 20, {});
              // Byte 26 of the folder's own record, its first, is the interleave unit size. It has
              // to be set after folder(), which would overwrite it.
              i.bytes[20 * 2048 + 26] = 1;
          }, "Unsupported ISO record (interleaved or multi-extent)" },
        { "no volume", [](Image& i) { i.bytes[32768] = 3; i.folder(20, 20, {}); }, "Missing ISO volume" },
    };
    for (auto& c : cases) {
        // A fresh image each time, so damage from one case does not reach the next.
        Image img = base_image();
        c.build(img);
        auto r = open_image(img.bytes);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
    // Three bytes cannot be split into UTF-16 units. The only volume here is the Joliet one, and
    // the error concerns the name, not a missing volume.
    Image odd;
    odd.descriptor(0, 2, 20, 2048, true);
    odd.descriptor(1, 255, 0, 0);
    odd.folder(20, 20, { { "abc", 30, 1 } });
    EXPECT_EQ(open_image(odd.bytes).error().message(), "Invalid Joliet name");
    EXPECT_EQ(iso_backend().create_descriptor(), nullptr);
    MemoryWriter out;
    EXPECT_EQ(iso_backend().create({}, {}, out).error().message(), "This format cannot create archives");
}

TEST(IsoBackend, EveryTruncationAndSeededMutationEndsInAnErrorOrAListing)
{
    Image img;
    img.descriptor(0, 1, 20, 2048);
    img.descriptor(1, 255, 0, 0);
    img.folder(20, 20, { { "A;1", 30, 10 }, { "D", 21, 2048, true } });
    img.folder(21, 20, { { "B;1", 31, 5, false, nm("bee") } });
    // Block 31, holding the content of B, is the last one in use; the empty blocks behind it are
    // cut off.
    std::string bytes = img.bytes.substr(0, 32 * 2048);
    // Starts with an empty input. As 97 shares no factor with 2048, the cuts fall at shifting
    // offsets within blocks and records.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 97)
        exercise(iso_backend(), bytes.substr(0, cut));
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        // The generator's sequence is fixed by the standard, so a failing seed gives the same
        // bytes again on any platform.
        std::mt19937 rng(seed);
        std::string m = bytes;
        // Changes one to six bytes; the limit is drawn anew before each pass. The two ranges cover
        // blocks 16 and 17, the descriptors, and 20 and 21, the folders.
        for (int i = 0; i < 1 + static_cast<int>(rng() % 6); ++i) {
            // Mostly in the descriptors and folders, where the parsing is.
            std::size_t at = rng() % 2 ? 32768 + rng() % 4096 : 20 * 2048 + rng() % 4096;
            m[at] = static_cast<char>(rng());
        }
        exercise(iso_backend(), m);
    }
}
