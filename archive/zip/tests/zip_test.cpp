#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sys/statvfs.h>
#include <zlib.h>

#include "archive/api/testing/archive_testing.hpp"
#include "base/fs.hpp"
#include "base/testing/process.hpp"
#include "base/testing/temp_dir.hpp"
#include "archive/zip/zip_backend.hpp"
#include "archive/zip/zip_format.hpp"

using namespace archive_api;
using namespace archive_api::testing;
using extensions::zip::zip_backend;
using base::testing::run_process;
using base::testing::TempDir;

namespace {

std::unique_ptr<ArchiveReader> open_bytes(const std::string& bytes)
{
    NoUnlocker none;
    auto r = zip_backend().open(VirtualFile::from_bytes(bytes), none);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().chain());
    return r ? std::move(*r) : nullptr;
}

std::unique_ptr<ArchiveReader> open_path(const std::filesystem::path& path)
{
    NoUnlocker none;
    auto r = zip_backend().open(VirtualFile::open_local(path).value(), none);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().chain());
    return r ? std::move(*r) : nullptr;
}

struct TzGuard {
    explicit TzGuard(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TzGuard()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> m_old;
};

} // namespace

TEST(ZipBackend, ReadsWhatInfoZipWritesAndSlicesOnlyStoredMembers)
{
    if (!have_tool("zip"))
        GTEST_SKIP() << "zip missing";
    TempDir dir;
    dir.write("src/docs/a.txt", "alpha\n");
    dir.write("src/docs/sub/b.txt", std::string(100000, 'b'));
    dir.write("src/stored.bin", "stored bytes");
    dir.write("src/caf\xc3\xa9.txt", "utf8 name");
    dir.write("src/cp\x82.txt", "cp437 name");
    run_peer("zip", { "-q", "-r", (dir / "a.zip").string(), "docs", "cp\x82.txt" }, dir / "src");
    if (have_tool("7z")) // 7-Zip sets the UTF-8 flag for such names
        run_peer("7z", { "a", "-bd", "-tzip", "-mcu=on", (dir / "a.zip").string(), "caf\xc3\xa9.txt" }, dir / "src");
    run_peer("zip", { "-q", "-0", (dir / "a.zip").string(), "stored.bin" }, dir / "src");
    auto reader = open_path(dir / "a.zip");
    ASSERT_TRUE(reader);
    auto entries = by_name(*reader);
    NoUnlocker none;
    ASSERT_TRUE(entries.count("docs/"));
    EXPECT_TRUE(entries["docs/"].is_dir);
    EXPECT_EQ(entries["docs/sub/b.txt"].size, 100000u);
    EXPECT_GT(entries["docs/a.txt"].modified, 1.6e12);
    if (have_tool("7z")) {
        EXPECT_TRUE(entries.count("caf\xc3\xa9.txt"));
    }
    EXPECT_EQ(read_member(*reader, "cp\xc3\xa9.txt", none).value(), "cp437 name"); // no UTF-8 flag: CP437
    EXPECT_EQ(read_member(*reader, "docs/sub/b.txt", none).value(), std::string(100000, 'b'));
    if (have_tool("7z")) {
        EXPECT_EQ(read_member(*reader, "caf\xc3\xa9.txt", none).value(), "utf8 name");
    }
    auto slice = reader->open_entry("stored.bin").value();
    ASSERT_TRUE(slice);
    EXPECT_EQ(read_all(*slice).value(), "stored bytes");
    EXPECT_FALSE(reader->open_entry("docs/sub/b.txt").value());
    EXPECT_EQ(reader->open_entry("docs/").error().message(), "ZIP entry is not a readable regular file");
    EXPECT_EQ(read_member(*reader, "docs/", none).error().message(), "ZIP entry is not a regular file");
    EXPECT_EQ(read_member(*reader, "nope", none).error().message(), "ZIP entry is missing");
    EXPECT_EQ(reader->debug().rfind("ZipReader", 0), 0u);
}

TEST(ZipBackend, ReadsForcedZip64AndPkwareEncryptionFromInfoZip)
{
    if (!have_tool("zip"))
        GTEST_SKIP() << "zip missing";
    TempDir dir;
    dir.write("src/f.txt", "zip64 body");
    run_peer("zip", { "-q", "-fz", (dir / "z64.zip").string(), "f.txt" }, dir / "src");
    auto z64 = open_path(dir / "z64.zip");
    NoUnlocker none;
    EXPECT_EQ(read_member(*z64, "f.txt", none).value(), "zip64 body");

    run_peer("zip", { "-q", "-P", "secret", (dir / "enc.zip").string(), "f.txt" }, dir / "src");
    auto enc = open_path(dir / "enc.zip");
    EXPECT_TRUE(by_name(*enc)["f.txt"].encrypted);
    EXPECT_TRUE(is_unlock_required(read_member(*enc, "f.txt", none).error()));
    ListUnlocker wrong_then_right({ "wrong", "secret" });
    EXPECT_EQ(read_member(*enc, "f.txt", wrong_then_right).value(), "zip64 body");
    EXPECT_EQ(wrong_then_right.members, std::vector<std::string> { "f.txt" });
    ListUnlocker only_wrong({ "nope" });
    EXPECT_TRUE(is_unlock_cancelled(read_member(*enc, "f.txt", only_wrong).error()));
    EXPECT_FALSE(enc->open_entry("f.txt").value());
}

namespace {

// One stored member named by `raw` with a Unicode Path field for `unicode` whose CRC is
// that of `crc_of`, made on Unix: the field as Info-ZIP writes it for a name in a local
// code page (none of the peers here writes one by itself).
std::string zip_with_unicode_path(std::string_view raw, std::string_view unicode, std::string_view crc_of)
{
    std::string extra;
    put16(extra, 0x7075);
    put16(extra, static_cast<std::uint16_t>(5 + unicode.size()));
    extra.push_back(1);
    put32(extra, static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(crc_of.data()), static_cast<uInt>(crc_of.size()))));
    extra += unicode;
    const std::string body = "body";
    auto crc = static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    std::string local, central, out;
    put32(local, 0x04034b50);
    for (std::uint16_t v : { 10, 0, 0, 0, 0x21 })
        put16(local, v);
    put32(local, crc);
    put32(local, static_cast<std::uint32_t>(body.size()));
    put32(local, static_cast<std::uint32_t>(body.size()));
    put16(local, static_cast<std::uint16_t>(raw.size()));
    put16(local, static_cast<std::uint16_t>(extra.size()));
    local += raw;
    local += extra;
    local += body;
    put32(central, 0x02014b50);
    for (std::uint16_t v : { (3 << 8) | 30, 10, 0, 0, 0, 0x21 })
        put16(central, v);
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(body.size()));
    put32(central, static_cast<std::uint32_t>(body.size()));
    for (std::uint16_t v : std::initializer_list<std::uint16_t> { static_cast<std::uint16_t>(raw.size()), static_cast<std::uint16_t>(extra.size()), 0, 0, 0 })
        put16(central, v);
    put32(central, 0100644u << 16);
    put32(central, 0);
    central += raw;
    central += extra;
    out = local + central;
    put32(out, 0x06054b50);
    for (std::uint16_t v : { 0, 0, 1, 1 })
        put16(out, v);
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, static_cast<std::uint32_t>(local.size()));
    put16(out, 0);
    return out;
}

} // namespace

TEST(ZipBackend, NonAsciiNamesReadAsThePeerToolsShowThem)
{
    if (!have_tool("zip") || !have_tool("unzip") || !have_tool("7z"))
        GTEST_SKIP() << "zip, unzip or 7z missing";
    TempDir dir;
    const std::string name = "\xc3\xbc" "n\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9.txt"; // ünïcödé.txt
    dir.write("src/" + name, "unicode");
    // `zip` in a UTF-8 locale stores the bytes as they are, with neither bit 11 nor a
    // Unicode Path field.
    base::testing::ProcessOptions o;
    o.cwd = dir / "src";
    o.env["LC_ALL"] = "C.UTF-8";
    ASSERT_EQ(run_process("/usr/bin/zip", { "-q", (dir / "zip.zip").string(), name }, o).exit_code, 0);
    auto made_by_zip = open_path(dir / "zip.zip");
    NoUnlocker none;
    EXPECT_TRUE(by_name(*made_by_zip).count(name));
    EXPECT_EQ(read_member(*made_by_zip, name, none).value(), "unicode");

    struct Case {
        const char* what;
        std::string raw, unicode, crc_of, listed;
    };
    const std::string cp437_raw = "na\x94" "ve.txt"; // "naöve.txt" in code page 437
    for (const Case& c : {
             Case { "a Unicode Path field whose CRC matches", cp437_raw, "na\xc3\xaf" "ve.txt", cp437_raw, "na\xc3\xaf" "ve.txt" },
             Case { "a stale Unicode Path field", cp437_raw, "na\xc3\xaf" "ve.txt", "other", "na\xc3\xb6" "ve.txt" },
             Case { "a field that is not UTF-8", cp437_raw, "na\xff" "ve.txt", cp437_raw, "na\xc3\xb6" "ve.txt" },
         }) {
        auto r = open_bytes(zip_with_unicode_path(c.raw, c.unicode, c.crc_of));
        ASSERT_TRUE(r) << c.what;
        auto names = by_name(*r);
        ASSERT_EQ(names.size(), 1u) << c.what;
        EXPECT_EQ(names.begin()->first, c.listed) << c.what;
        EXPECT_EQ(read_member(*r, c.listed, none).value(), "body") << c.what;
    }

    // What we write is shown right by both peers.
    auto ours = dir.write("ours.zip", create_bytes(zip_backend(), { file_entry(name, "x") }).value());
    EXPECT_NE(run_peer("unzip", { "-l", ours.string() }).find(name), std::string::npos);
    base::testing::ProcessOptions utf8;
    utf8.env["LC_ALL"] = "C.UTF-8";
    auto seven = run_process("/usr/bin/7z", { "l", ours.string() }, utf8);
    EXPECT_NE(seven.out.find(name), std::string::npos) << seven.out;
}

TEST(ZipBackend, AMemberOf4GiBFromZipIsListedAndRead)
{
    if (!have_tool("zip"))
        GTEST_SKIP() << "zip missing";
    TempDir dir;
    // The 4 GiB member is a sparse file deflated into about 18 MiB; the room asked for is the
    // archive's with a margin.
    struct statvfs fs {};
    if (::statvfs(dir.path().c_str(), &fs) != 0 || static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize < (256ull << 20))
        GTEST_SKIP() << "less than 256 MiB free in " << dir.path() << " for the 4 GiB member's archive";
    const std::uint64_t big = 4294967296ull + 3;
    std::filesystem::create_directories(dir / "src");
    {
        std::ofstream(dir / "src/big.bin").close();
        std::filesystem::resize_file(dir / "src/big.bin", big);
    }
    dir.write("src/after.txt", "after the big one");
    base::testing::ProcessOptions o;
    o.cwd = dir / "src";
    o.timeout = std::chrono::seconds(240);
    auto made = run_process("/usr/bin/zip", { "-q", "-1", (dir / "big.zip").string(), "big.bin", "after.txt" }, o);
    std::filesystem::remove(dir / "src/big.bin");
    constexpr int zip_write_error = 14; // the disk filled up under zip
    if (made.exit_code == zip_write_error)
        GTEST_SKIP() << "the disk filled up while zip wrote the 4 GiB member's archive in " << dir.path();
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto r = open_path(dir / "big.zip");
    ASSERT_TRUE(r);
    auto names = by_name(*r);
    EXPECT_EQ(names["big.bin"].size, big);
    NoUnlocker none;
    EXPECT_EQ(read_member(*r, "after.txt", none).value(), "after the big one");
    // Read through to its CRC check without holding it.
    std::uint64_t seen = 0;
    bool zeros = true;
    auto read = r->read_entry("big.bin", none, [&](Reader& in) -> base::Result<void> {
        std::vector<std::uint8_t> buffer(1 << 20), nothing(1 << 20);
        for (;;) {
            auto n = TRY(in.read(buffer));
            if (n == 0)
                return {};
            zeros = zeros && std::memcmp(buffer.data(), nothing.data(), n) == 0;
            seen += n;
        }
    });
    EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().chain());
    EXPECT_EQ(seen, big);
    EXPECT_TRUE(zeros);
}

TEST(ZipBackend, AWrongTraditionalPasswordThatPassesItsCheckByteIsAskedAgain)
{
    if (!have_tool("zip"))
        GTEST_SKIP() << "zip missing";
    TempDir dir;
    std::string text;
    for (int i = 0; i < 3000; ++i)
        text += std::to_string(i * 31) + "\n";
    dir.write("src/f.txt", text);
    dir.write("src/s.bin", text);
    run_peer("zip", { "-q", "-P", "secret", (dir / "enc.zip").string(), "f.txt" }, dir / "src");
    run_peer("zip", { "-q", "-0", "-P", "secret", (dir / "enc.zip").string(), "s.bin" }, dir / "src");
    auto source = VirtualFile::open_local(dir / "enc.zip").value();
    auto cd = extensions::zip::read_central_directory(source).value();
    auto r = open_path(dir / "enc.zip");
    for (const auto& member : cd.members) {
        // About one wrong password in 256 passes the one-byte check.
        std::optional<std::string> lucky;
        for (int i = 0; i < 20000 && !lucky; ++i) {
            std::string candidate = "guess" + std::to_string(i);
            if (extensions::zip::open_member(source, member, candidate))
                lucky = candidate;
        }
        ASSERT_TRUE(lucky) << member.name;
        ListUnlocker unlocker({ *lucky, "secret" });
        EXPECT_EQ(read_member(*r, member.name, unlocker).value(), text) << member.name;
        EXPECT_EQ(unlocker.prompts, 2) << member.name;
    }
}

TEST(ZipBackend, ArchivesWeCreateAreAcceptedByThePeers)
{
    if (!have_tool("unzip") || !have_tool("7z"))
        GTEST_SKIP() << "unzip or 7z missing";
    TempDir dir;
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += std::to_string(i);
    std::vector<ArchiveInputEntry> entries = { folder_entry("docs"), file_entry("docs/a.txt", "alpha", 0600),
                                               file_entry("docs/big.txt", big), file_entry("\xc3\xa9t\xc3\xa9.txt", "x") };
    for (std::string level : { "store", "fast", "normal", "maximum" }) {
        auto bytes = create_bytes(zip_backend(), entries, { { "compression", level } }).value();
        auto path = dir.write("plain-" + level + ".zip", bytes);
        run_peer("unzip", { "-tq", path.string() });
        auto listed = run_peer("unzip", { "-Z1", path.string() });
        EXPECT_NE(listed.find("docs/\n"), std::string::npos);
        EXPECT_NE(listed.find("\xc3\xa9t\xc3\xa9.txt"), std::string::npos) << listed;
        auto r = open_bytes(bytes);
        NoUnlocker none;
        EXPECT_EQ(read_member(*r, "docs/big.txt", none).value(), big);
    }
    auto encrypted = create_bytes(zip_backend(), entries, { { "password", "p\xc3\xa4ss" } }).value();
    auto path = dir.write("aes.zip", encrypted);
    run_peer("7z", { "t", "-pp\xc3\xa4ss", path.string() });
    auto r = open_bytes(encrypted);
    auto listed = by_name(*r);
    EXPECT_TRUE(listed["docs/a.txt"].encrypted);
    EXPECT_FALSE(listed["docs/"].encrypted);
    ListUnlocker unlocker({ "bad", "p\xc3\xa4ss" });
    EXPECT_EQ(read_member(*r, "docs/big.txt", unlocker).value(), big);
    EXPECT_EQ(create_bytes(zip_backend(), entries, { { "compression", "ultra" } }).error().message(),
              "Unknown ZIP compression setting");
}

TEST(ZipBackend, CompressionChoicesSetMethodAndLevelFlags)
{
    struct Case {
        std::string choice;
        std::uint16_t method;
        std::uint16_t level_bits;
    };
    for (const auto& c : std::vector<Case> { { "store", 0, 0 }, { "fast", 8, 6 }, { "normal", 8, 0 }, { "maximum", 8, 2 } }) {
        auto bytes = create_bytes(zip_backend(), { file_entry("f", "data data data") }, { { "compression", c.choice } }).value();
        auto cd = extensions::zip::read_central_directory(VirtualFile::from_bytes(bytes)).value();
        EXPECT_EQ(cd.members[0].method, c.method) << c.choice;
        EXPECT_EQ(cd.members[0].flags & 6, c.level_bits) << c.choice;
    }
}

TEST(ZipBackend, DosTimesFollowTheCalendarAndLocalTimeRules)
{
    TzGuard tz("Europe/Berlin");
    auto dos = [](int y, int mo, int d) { return static_cast<std::uint16_t>(((y - 1980) << 9) | (mo << 5) | d); };
    auto t = [](int h, int mi, int s) { return static_cast<std::uint16_t>((h << 11) | (mi << 5) | (s / 2)); };
    struct Case {
        std::uint16_t date, time;
        bool valid;
    };
    std::vector<Case> cases = {
        { dos(2021, 6, 1), t(12, 0, 0), true },   { dos(2021, 6, 1), t(24, 0, 0), false },
        { dos(2021, 0, 1), t(12, 0, 0), false },  { dos(2021, 2, 29), t(1, 0, 0), false },
        { dos(2020, 2, 29), t(1, 0, 0), true },   { dos(2021, 3, 28), t(2, 30, 0), false }, // skipped hour
        { dos(2021, 6, 1), t(12, 60, 0), false }, { dos(2021, 6, 1), static_cast<std::uint16_t>(t(12, 0, 0) | 30), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(extensions::zip::dos_time_to_ms(c.date, c.time) != 0, c.valid) << c.date << " " << c.time;
    // 02:30 on 2021-10-31 happens twice: the earlier instant (summer time, UTC+2) wins.
    EXPECT_EQ(extensions::zip::dos_time_to_ms(dos(2021, 10, 31), t(2, 30, 0)), 1635640200000.0);
    auto back = extensions::zip::unix_to_dos(1635640200).value();
    EXPECT_EQ(back.first, dos(2021, 10, 31));
    EXPECT_FALSE(extensions::zip::unix_to_dos(0).has_value()); // 1970: before DOS time
}

TEST(ZipBackend, CreationTimeModeAndFolderRules)
{
    ArchiveInputEntry f = file_entry("f.txt", "x", 04755);
    f.modified = Timestamp { 1622548800, 0 };
    ArchiveInputEntry old = file_entry("old.txt", "y");
    old.modified = Timestamp { 100, 0 };
    auto bytes = create_bytes(zip_backend(), { f, old, folder_entry("dir"), folder_entry("keep\\") }).value();
    auto cd = extensions::zip::read_central_directory(VirtualFile::from_bytes(bytes)).value();
    ASSERT_EQ(cd.members.size(), 4u);
    EXPECT_EQ(cd.members[0].unix_mode().value(), 0100755u);
    EXPECT_NE(extensions::zip::dos_time_to_ms(cd.members[0].dos_date, cd.members[0].dos_time), 0);
    EXPECT_EQ(cd.members[1].dos_date, (0 << 9) | (1 << 5) | 1); // outside the DOS range: 1980-01-01
    EXPECT_EQ(cd.members[2].name, "dir/");
    EXPECT_EQ(cd.members[2].unix_mode().value(), 040755u);
    EXPECT_EQ(cd.members[3].name, "keep\\");
    auto r = open_bytes(bytes);
    EXPECT_TRUE(by_name(*r)["keep\\"].is_dir);
}

TEST(ZipBackend, EditRemovesByComponentReplacesAndAppendsInByteOrder)
{
    auto original = create_bytes(zip_backend(), { folder_entry("docs"), file_entry("docs/a.txt", "a"),
                                                  file_entry("docs/sub/b.txt", "b"), file_entry("docs2/x", "x"),
                                                  file_entry("keep.txt", "old", 0600) },
                                 { { "compression", "store" } })
                        .value();
    auto r = open_bytes(original);
    ArchiveEdit edit;
    edit.removals = { "docs" };
    edit.additions = { file_entry("keep.txt", "new"), file_entry("a.txt", "1"), file_entry("B.txt", "2"),
                       folder_entry("c") };
    ListUnlocker none;
    MemoryWriter out;
    ASSERT_TRUE(r->write(edit, none, out).has_value());
    auto edited = open_bytes(out.bytes());
    std::vector<std::string> names;
    auto listed = list(*edited).value();
    for (auto& e : listed)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string> { "docs2/x", "keep.txt", "B.txt", "a.txt", "c/" }));
    EXPECT_EQ(read_member(*edited, "keep.txt", none).value(), "new");
    auto cd = extensions::zip::read_central_directory(VirtualFile::from_bytes(out.bytes())).value();
    EXPECT_EQ(cd.members[1].method, 0);               // the replaced member keeps its method
    EXPECT_EQ(cd.members[1].unix_mode().value() & 0777, 0600u); // and its permissions
    if (have_tool("unzip")) {
        TempDir dir;
        run_peer("unzip", { "-tq", dir.write("e.zip", out.bytes()).string() });
    }
    // Removing and adding one path drops the old member and appends the new one.
    ArchiveEdit both;
    both.removals = { "keep.txt" };
    both.additions = { file_entry("keep.txt", "again") };
    MemoryWriter out2;
    ASSERT_TRUE(r->write(both, none, out2).has_value());
    auto e2 = open_bytes(out2.bytes());
    EXPECT_EQ(list(*e2).value().back().name, "keep.txt");
    EXPECT_EQ(read_member(*e2, "keep.txt", none).value(), "again");
    // A folder cannot be replaced by a file.
    ArchiveEdit bad;
    bad.additions = { file_entry("docs", "x") };
    MemoryWriter out3;
    EXPECT_EQ(r->write(bad, none, out3).error().message(), "Only regular ZIP files can be edited");
}

TEST(ZipBackend, EditsOfEncryptedArchivesAskForTheMembersPassword)
{
    auto original = create_bytes(zip_backend(), { file_entry("s.txt", "secret data"), file_entry("t.txt", "more") },
                                 { { "password", "pw" } })
                        .value();
    auto r = open_bytes(original);
    {
        ArchiveEdit edit;
        edit.additions = { file_entry("new.txt", "fresh") };
        ListUnlocker unlocker({ "pw" });
        MemoryWriter out;
        ASSERT_TRUE(r->write(edit, unlocker, out).has_value());
        EXPECT_EQ(unlocker.members, std::vector<std::string> { "s.txt" });
        auto edited = open_bytes(out.bytes());
        EXPECT_TRUE(by_name(*edited)["new.txt"].encrypted);
        ListUnlocker again({ "pw" });
        EXPECT_EQ(read_member(*edited, "new.txt", again).value(), "fresh");
        EXPECT_EQ(read_member(*edited, "s.txt", again).value(), "secret data");
    }
    {
        ArchiveEdit edit;
        edit.removals = { "t.txt" };
        ListUnlocker cancel;
        MemoryWriter out;
        EXPECT_TRUE(is_unlock_cancelled(r->write(edit, cancel, out).error()));
    }
    // Replacing a PKWARE member keeps traditional encryption, checked by unzip.
    if (have_tool("zip") && have_tool("unzip")) {
        TempDir dir;
        dir.write("src/f.txt", "pk");
        run_peer("zip", { "-q", "-P", "pw", (dir / "pk.zip").string(), "f.txt" }, dir / "src");
        auto pk = open_path(dir / "pk.zip");
        ArchiveEdit edit;
        edit.additions = { file_entry("f.txt", "replaced") };
        ListUnlocker unlocker({ "pw" });
        MemoryWriter out;
        ASSERT_TRUE(pk->write(edit, unlocker, out).has_value()) << "";
        auto path = dir.write("pk2.zip", out.bytes());
        run_peer("unzip", { "-tq", "-P", "pw", path.string() });
        EXPECT_EQ(run_peer("unzip", { "-p", "-P", "pw", path.string(), "f.txt" }), "replaced");
    }
}

TEST(ZipBackend, EditRefusesPrependedPayloadsAndDuplicateNames)
{
    auto bytes = create_bytes(zip_backend(), { file_entry("a", "1") }).value();
    auto sfx = open_bytes("#!payload\n" + bytes);
    NoUnlocker none;
    EXPECT_EQ(read_member(*sfx, "a", none).value(), "1");
    MemoryWriter out;
    EXPECT_EQ(sfx->write({}, none, out).error().message(),
              "ZIPs with a prepended payload or duplicate entry names cannot be edited");
    auto dup = create_bytes(zip_backend(), { file_entry("a", "1"), file_entry("a", "2") }).value();
    auto d = open_bytes(dup);
    EXPECT_EQ(list(*d).value().size(), 1u);
    EXPECT_EQ(read_member(*d, "a", none).value(), "1"); // the first record of a name wins
    EXPECT_EQ(d->write({}, none, out).error().message(),
              "ZIPs with a prepended payload or duplicate entry names cannot be edited");
}

TEST(ZipBackend, EveryOneOfThousandsOfMembersIsFoundByName)
{
    std::vector<ArchiveInputEntry> entries;
    for (int i = 0; i < 3000; ++i)
        entries.push_back(file_entry("d" + std::to_string(i % 7) + "/m" + std::to_string(i), std::to_string(i * 13)));
    auto r = open_bytes(create_bytes(zip_backend(), entries, { { "compression", "store" } }).value());
    NoUnlocker none;
    EXPECT_EQ(list(*r).value().size(), 3000u);
    for (int i = 0; i < 3000; i += 7)
        EXPECT_EQ(read_member(*r, "d" + std::to_string(i % 7) + "/m" + std::to_string(i), none).value(), std::to_string(i * 13));
    EXPECT_EQ(read_member(*r, "d0/m1", none).error().message(), "ZIP entry is missing");
}

TEST(ZipBackend, ADirectoryLargerThanItsReadWindowListsEveryRecordInOrder)
{
    // Names of up to 4,000 bytes (in components of 200): a directory of some 2.5 MB, whose records straddle the
    // edges of the window it is read through.
    std::vector<ArchiveInputEntry> entries;
    std::vector<std::string> names;
    for (int i = 0; i < 1300; ++i) {
        std::string name = "f" + std::to_string(i);
        for (std::size_t left = (i * 2654435761u) % 4000; left > 0; left -= std::min<std::size_t>(left, 200))
            name += "/" + std::string(std::min<std::size_t>(left, 199), static_cast<char>('a' + i % 26));
        names.push_back(name);
        entries.push_back(file_entry(name, std::to_string(i)));
    }
    auto created = create_bytes(zip_backend(), entries, { { "compression", "store" } });
    ASSERT_TRUE(created) << created.error().chain();
    auto bytes = *created;
    auto read = extensions::zip::read_central_directory(VirtualFile::from_bytes(bytes));
    ASSERT_TRUE(read) << read.error().chain();
    const auto& cd = *read;
    ASSERT_EQ(cd.members.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(cd.members[i].name, names[i]) << i;
    auto r = open_bytes(bytes);
    NoUnlocker none;
    for (int i = 0; i < 1300; i += 97)
        EXPECT_EQ(read_member(*r, names[static_cast<std::size_t>(i)], none).value(), std::to_string(i));
}

namespace {

// Keeps only the bytes near the start and the end of a huge output.
class SparseWriter final : public SeekableWriter {
public:
    base::Result<void> write(std::span<const std::uint8_t> bytes) override
    {
        for (std::size_t i = 0; m_position + i < 4096 && i < bytes.size(); ++i)
            head[m_position + i] = static_cast<char>(bytes[i]);
        m_position += bytes.size();
        m_end = std::max(m_end, m_position);
        return {};
    }
    base::Result<std::uint64_t> position() override { return m_position; }
    base::Result<void> seek_to(std::uint64_t offset) override
    {
        m_position = offset;
        return {};
    }
    std::string head = std::string(4096, '\0');

private:
    std::uint64_t m_position { 0 }, m_end { 0 };
};

class ZeroReader final : public Reader {
public:
    explicit ZeroReader(std::uint64_t size)
        : m_left(size)
    {
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), m_left));
        if (!m_zeroed) {
            std::fill(out.begin(), out.end(), 0);
            m_zeroed = true;
        }
        m_left -= n;
        return n;
    }

private:
    std::uint64_t m_left;
    bool m_zeroed { false };
};

bool local_header_has_zip64(const std::string& head) { return archive_api::le32(reinterpret_cast<const std::uint8_t*>(head.data()) + 22) == 0xffffffffu; }

} // namespace

TEST(ZipBackend, Zip64SizesStartAtExactly4294967295Bytes)
{
    for (std::uint64_t size : { 4294967295ull, 4294967294ull }) {
        ArchiveInputEntry e;
        e.path = "big";
        e.size = size;
        e.content = [size](const ContentConsumer& consumer) {
            ZeroReader r(size);
            return consumer(r);
        };
        SparseWriter out;
        OptionValues options;
        options.emplace("compression", SecretText("store"));
        ASSERT_TRUE(zip_backend().create({ e }, options, out).has_value());
        EXPECT_EQ(local_header_has_zip64(out.head), size == 4294967295ull) << size;
    }
}

TEST(ZipBackend, HostileArchivesFailWithClearErrors)
{
    auto good = create_bytes(zip_backend(), { file_entry("a.txt", std::string(5000, 'a')), file_entry("b.txt", "bee") }).value();
    auto cd = extensions::zip::read_central_directory(VirtualFile::from_bytes(good)).value();
    auto patch32 = [](std::string s, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (8 * i));
        return s;
    };
    std::size_t cd_start = good.size() - 22 - (46 + 5) * 2;
    struct Case {
        std::string name;
        std::string bytes;
        std::string expected; // in the open error, or in the read error of a.txt
    };
    std::string inflating = patch32(good, cd_start + 24, 100);                // declared size 100 of 5000
    std::string overlapping = patch32(good, cd_start + 51 + 42, 0);           // b.txt's header = a.txt's
    std::string counts = good;
    counts[counts.size() - 12] = counts[counts.size() - 14] = '\xff';         // 0xff02 records
    counts[counts.size() - 11] = counts[counts.size() - 13] = '\x7f';
    std::string flipped = good;
    flipped[cd.members[1].local_offset - 5] ^= 0x01;                           // inside a.txt's data
    std::string method = patch32(good, cd_start + 10, 12 | (0 << 16));
    method[cd_start + 12] = good[cd_start + 12];
    std::vector<Case> cases = {
        { "inflates beyond declared size", inflating, "ZIP entry is larger than its declared size" },
        { "overlapping members", overlapping, "ZIP archive has overlapping or out-of-range members" },
        { "record count beyond the bytes", counts, "more central directory records than bytes" },
        { "flipped data byte", flipped, "" },
        { "unsupported method", method, "Unsupported ZIP compression method 12 (BZIP2)" },
        { "not a zip", "plain text", "Not a ZIP archive" },
    };
    for (const auto& c : cases) {
        NoUnlocker none;
        auto opened = zip_backend().open(VirtualFile::from_bytes(c.bytes), none);
        std::string message;
        if (!opened)
            message = opened.error().chain();
        else {
            auto read = read_member(**opened, "a.txt", none);
            ASSERT_FALSE(read.has_value()) << c.name;
            message = read.error().chain();
        }
        EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
    }
}

TEST(ZipBackend, EveryTruncationAndSeededMutationEndsInAnErrorOrAListing)
{
    auto good = create_bytes(zip_backend(), { folder_entry("d"), file_entry("d/a.txt", std::string(3000, 'x')),
                                              file_entry("s.txt", "stored?") },
                             { { "password", "" } })
                    .value();
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        exercise(zip_backend(), good.substr(0, cut));
    auto aes = create_bytes(zip_backend(), { file_entry("e.txt", "enc") }, { { "password", "pw" } }).value();
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        const std::string& base = seed % 2 ? good : aes;
        std::string m = base;
        int flips = 1 + static_cast<int>(rng() % 8);
        for (int i = 0; i < flips; ++i)
            m[rng() % m.size()] = static_cast<char>(rng());
        exercise(zip_backend(), m);
    }
}
