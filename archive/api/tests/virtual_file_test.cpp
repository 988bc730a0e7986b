/*
 * Tests for the windowed file and the small types around it: slicing, seeking, shared sources,
 * guarded reads, member paths, bounded output and secrets. The sharing case writes a real file,
 * because the read buffer it puts under pressure belongs to local files. Error messages are
 * compared literally, so rewording one in the code means changing it here.
 */
#include <gtest/gtest.h>

#include <thread>

#include "archive/api/backend.hpp"
#include "archive/api/virtual_file.hpp"
#include "base/testing/temp_dir.hpp"

using namespace archive_api;

namespace {

std::string read_all(VirtualFile& f)
{
    std::string out;
    // So small a buffer makes the 29000-byte windows below take over four thousand reads each,
    // giving the threads many chances to interleave.
    std::uint8_t buffer[7];
    for (;;) {
        auto n = f.read(buffer);
        EXPECT_TRUE(n.has_value());
        if (!n || *n == 0)
            return out;
        out.append(reinterpret_cast<char*>(buffer), *n);
    }
}

} // namespace

TEST(VirtualFile, ReadsSlicesAndSlicesOfSlices)
{
    auto f = VirtualFile::from_bytes("0123456789abcdef");
    // s covers "456789abcd" and ss starts two bytes into it, at 4 + 2 = 6 of the source, hence
    // "6789a".
    auto s = f.slice(4, 10).value();
    auto ss = s.slice(2, 5).value();
    EXPECT_EQ(read_all(ss), "6789a");
    EXPECT_EQ(ss.start(), 6u);
    EXPECT_EQ(ss.length(), 5u);
    std::uint8_t b[3];
    EXPECT_EQ(ss.read(b).value(), 0u);
    EXPECT_EQ(ss.read(std::span<std::uint8_t>()).value(), 0u);
    // An empty slice right at the end is allowed. Offset 17 lies past the 16 bytes, and at offset
    // 10 only 6 of the 7 bytes asked for remain.
    EXPECT_TRUE(f.slice(16, 0).has_value());
    EXPECT_EQ(f.slice(17, 0).error().message(), "File slice extends beyond its source");
    EXPECT_EQ(f.slice(10, 7).error().message(), "File slice extends beyond its source");
    EXPECT_EQ(s.debug(), "VirtualFile { start: 4, length: 10 }");
}

TEST(VirtualFile, SeeksFromEachBaseAndRefusesInvalidOffsets)
{
    auto empty = VirtualFile::from_bytes("");
    EXPECT_EQ(empty.seek(SeekFrom::End, -1).error().message(), "Invalid file offset");
    auto f = VirtualFile::from_bytes("abcdef");
    EXPECT_EQ(f.seek(SeekFrom::End, -2).value(), 4u);
    EXPECT_EQ(read_all(f), "ef");
    EXPECT_EQ(f.seek(SeekFrom::Current, -3).value(), 3u);
    EXPECT_EQ(f.seek(SeekFrom::Start, 100).value(), 100u);
    std::uint8_t b[4];
    EXPECT_EQ(f.read(b).value(), 0u);
    // Positions are unsigned 64-bit: 100 plus INT64_MAX fits, but adding INT64_MAX once more would
    // reach 2^64 + 98, so that step is refused.
    EXPECT_EQ(f.seek(SeekFrom::Current, INT64_MAX).value(), 100u + static_cast<std::uint64_t>(INT64_MAX));
    EXPECT_EQ(f.seek(SeekFrom::Current, INT64_MAX).error().message(), "Invalid file offset");
}

TEST(VirtualFile, TwoWindowsOverOneLocalFileKeepTheirOwnPositions)
{
    base::testing::TempDir dir;
    std::string content;
    for (int i = 0; i < 30000; ++i)
        content.push_back(static_cast<char>('a' + i % 26));
    auto path = dir.write("f.bin", content);
    auto a = VirtualFile::open_local(path).value();
    auto b = a.slice(10000, 20000).value();
    std::string got_a, got_b;
    std::uint8_t buf[1000];
    // The windows read 10000 bytes apart, more than the 8 KiB buffer they share, so each read
    // displaces what the other had buffered and must still return its own bytes.
    for (int i = 0; i < 20; ++i) {
        auto n = a.read(buf).value();
        got_a.append(reinterpret_cast<char*>(buf), n);
        n = b.read(buf).value();
        got_b.append(reinterpret_cast<char*>(buf), n);
    }
    EXPECT_EQ(got_a, content.substr(0, 20000));
    EXPECT_EQ(got_b, content.substr(10000, 20000));
    // Concurrent readers of one source never see each other's bytes.
    std::vector<std::thread> threads;
    std::atomic<int> bad { 0 };
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Starts 100 bytes apart fall on different letters of the 26-letter pattern, so bytes
            // taken at another thread's offset would show up as a mismatch.
            auto w = a.slice(static_cast<std::uint64_t>(t) * 100, 29000).value();
            auto got = read_all(w);
            if (got != content.substr(static_cast<std::size_t>(t) * 100, 29000))
                ++bad;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(VirtualFile::open_local(dir.path()).error().message(), "Expected a regular file");
}

TEST(VirtualFile, GuardedReaderRefusesReadsOnceTheCheckFails)
{
    bool stop = false;
    GuardedReader r(VirtualFile::from_bytes("abc"), [&]() -> base::Result<void> {
        if (stop)
            return tl::unexpected(unlock_cancelled());
        return {};
    });
    std::uint8_t b[1];
    EXPECT_EQ(r.read(b).value(), 1u);
    stop = true;
    auto e = r.read(b);
    ASSERT_FALSE(e);
    EXPECT_TRUE(is_unlock_cancelled(e.error().context("Open archive x")));
    // The check runs before the file is touched, so the refused read leaves the position after the
    // one byte already read.
    EXPECT_EQ(r.file().position(), 1u);
}

TEST(ArchiveApi, MemberPathsMustBeUtf8AndMemoryOutputKeepsItsLimit)
{
    EXPECT_EQ(check_member_path("a/\xff").error().message(), "Invalid archive member path");
    EXPECT_EQ(check_member_path("a/b").value(), "a/b");
    MemoryWriter w(4, "too big");
    EXPECT_TRUE(w.write(as_bytes("abcd")).has_value());
    EXPECT_EQ(w.write(as_bytes("e")).error().message(), "too big");
    EXPECT_EQ(w.bytes(), "abcd");
    SecretText s("pw");
    SecretText t = s;
    // Wipes only the characters s owns; t was copied earlier and must keep its text.
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(t.view(), "pw");
}
