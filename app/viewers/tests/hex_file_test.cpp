/*
 * Tests three parts of the hex viewer: saving byte edits in place, telling binary from text by a
 * sample, and choosing how a file opens for editing. The save tests take a fingerprint, build an
 * overlay of old and new bytes against the content of that moment, pass both to the save and read
 * the file back. The opening tests turn each result into a short string, so that one comparison
 * covers errors, bytes and text. The last test does the same through a provider hook that reads
 * from an FTP server.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <vector>

#include "app/archives/provider_files.hpp"
#include "app/archives/unlock.hpp"
#include "app/remote/documents.hpp"
#include "app/viewers/hex_file.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "core/sys.hpp"
#include "remote/api/testing/vsftpd_server.hpp"
#include "remote/ftp/ftp_backend.hpp"

namespace {

using namespace app::viewers;
using app::panels::PanelLocation;
using base::testing::TempDir;

std::string read(const std::filesystem::path& path) { return base::read_file(path).value(); }

// Fails the n-th write (from 1) and, when asked, every data sync, with EIO.
class FailingSys : public core::Sys {
public:
    int fail_write { 0 };
    bool fail_sync { false };
    // Counts failed writes too, from 1 for the first, so a `fail_write` of 0 matches none of them.
    int writes { 0 };
    ssize_t write(int fd, const void* buffer, std::size_t count) override
    {
        // Only the one write fails. With `fail_write` 2 the first goes through, the second gives
        // EIO and the third goes through again, which leaves the save able to put old bytes back.
        if (++writes == fail_write) {
            errno = EIO;
            return -1;
        }
        return core::Sys::write(fd, buffer, count);
    }
    int fdatasync(int fd) override
    {
        // Unlike the write, this fails on each call while the flag is set, so a sync after putting
        // the bytes back fails as well.
        if (fail_sync) {
            errno = EIO;
            return -1;
        }
        return core::Sys::fdatasync(fd);
    }
};

// Pairs each new byte with the one `file` holds at that offset, which becomes the old value in the
// overlay: "abc" with { 0, 'z' } gives 0 -> { 'a', 'z' }. Offsets must lie inside `file`, since
// the index is not checked.
HexOverlay edits_at(const std::string& file, std::vector<std::pair<std::uint64_t, char>> changes)
{
    HexOverlay edits;
    for (auto [offset, byte] : changes)
        edits[offset] = { static_cast<std::uint8_t>(file[offset]), static_cast<std::uint8_t>(byte) };
    return edits;
}

TEST(HexSave, AdjacentEditsFormOneRunAndOthersStartNewOnes)
{
    const std::string file = "0123456789abcdef";
    // Offsets 10, 11 and 12 touch and merge into one run. Offset 13 is not edited, so 14 starts a
    // second run although only one byte lies between them.
    auto runs = group_edit_runs(edits_at(file, { { 10, 'X' }, { 11, 'Y' }, { 12, 'Z' }, { 14, 'W' } }));
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0], (EditRun { 10, "abc", "XYZ" }));
    EXPECT_EQ(runs[1], (EditRun { 14, "e", "W" }));
}

TEST(HexSave, WritesOnlyTheEditedBytesAndGivesTheNewState)
{
    TempDir dir;
    const std::string file = "0123456789abcdef";
    auto path = dir.write("f.bin", file);
    auto opened = file_fingerprint_at_path(path).value();
    // Offset 15 is the last byte of the file, so this also covers an edit that ends exactly at the
    // end.
    auto saved = save_hex_edits(path, opened, edits_at(file, { { 0, 'A' }, { 1, 'B' }, { 15, 'Z' } }));
    ASSERT_TRUE(saved) << saved.error().chain();
    EXPECT_EQ(read(path), "AB23456789abcdeZ");
    // The same inode means the bytes went into the existing file and no new file was renamed over
    // it.
    EXPECT_EQ(saved->inode, opened.inode);
    // The returned state is what the next save compares with.
    EXPECT_TRUE(save_hex_edits(path, *saved, edits_at(read(path), { { 2, '!' } })));
    EXPECT_EQ(read(path), "AB!3456789abcdeZ");
}

TEST(HexSave, RefusesAFileThatChangedOrWasReplacedAndWritesNothing)
{
    // `change` is a plain function pointer, so its lambdas can capture nothing. `after` holds what
    // the outside change left, without the refused 'x' at offset 3.
    struct Case {
        std::string name;
        void (*change)(const std::filesystem::path&);
        std::string error;
        std::string after;
    };
    const std::vector<Case> cases {
        { "grown", [](const std::filesystem::path& p) { ASSERT_TRUE(base::write_file_atomic(p, "0123456789abcdef+")); },
          "File changed on disk. Your edits are still open.", "0123456789abcdef+" },
        { "same size and times, other bytes",
          [](const std::filesystem::path& p) {
              // The times are read before the write so that they can be put back after it. Size
              // and modification time then match the fingerprint, and the save has to notice the
              // change by something else.
              struct stat st {};
              ::stat(p.c_str(), &st);
              int fd = ::open(p.c_str(), O_WRONLY);
              ASSERT_EQ(::pwrite(fd, "Q", 1, 3), 1);
              // Must come after the write, because writing moves the modification time itself.
              struct timespec times[2] = { st.st_atim, st.st_mtim };
              ::futimens(fd, times);
              ::close(fd);
          },
          "File changed on disk. Your edits are still open.", "012Q456789abcdef" },
        { "replaced by a rename",
          [](const std::filesystem::path& p) { ASSERT_TRUE(base::write_file_atomic(p, "0123456789abcdef")); },
          "File changed on disk. Your edits are still open.", "0123456789abcdef" },
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = "0123456789abcdef";
        auto path = dir.write("f.bin", file);
        // Taken before the change, so it describes a file that the save no longer finds.
        auto opened = file_fingerprint_at_path(path).value();
        c.change(path);
        // The overlay expects '3' at offset 3. The grown and the replaced file still hold it
        // there, so a comparison of old bytes alone would let those two through.
        auto saved = save_hex_edits(path, opened, edits_at(file, { { 3, 'x' } }));
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().chain(), c.error) << c.name;
        EXPECT_EQ(read(path), c.after) << c.name;
    }
}

TEST(HexSave, RefusesEditsPastTheEndAndAFileLockedByAnotherHolder)
{
    TempDir dir;
    auto path = dir.write("f.bin", "abc");
    auto opened = file_fingerprint_at_path(path).value();
    // "abc" has offsets 0 to 2, so 3 is the first one past the end: a save may replace bytes but
    // not lengthen the file.
    HexOverlay past { { 3, { 0, 1 } } };
    EXPECT_EQ(save_hex_edits(path, opened, past).error().chain(), "Edit extends beyond the end of the file");

    // An flock belongs to the open file description, so this second open conflicts with the save's
    // own lock even within one process.
    int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    // The save must not wait for the lock: its holder is this same thread, which would never get
    // to release it.
    EXPECT_EQ(save_hex_edits(path, opened, edits_at("abc", { { 0, 'z' } })).error().chain(),
              "Could not lock the file for saving: lock acquisition failed because the operation would block");
    ::close(other);
    EXPECT_EQ(read(path), "abc");
}

TEST(HexSave, AFailedWriteOrSyncPutsTheOldBytesBack)
{
    struct Case {
        std::string name;
        int fail_write;
        bool fail_sync;
        std::string error;
    };
    // The edits at 1, 4 and 8 do not touch, so they make three runs. In the first case 'a' is
    // already in the file when the second write fails, and it has to be taken out again. In the
    // second case all writes succeed but every sync fails, so the error carries EIO twice: once
    // for the save and once for the restore.
    const std::vector<Case> cases {
        { "second of three runs", 2, false,
          "Save failed. The affected bytes were restored.: Input/output error (os error 5)" },
        { "the data sync", 0, true,
          "Save failed and could not restore the affected bytes: Input/output error (os error 5): Input/output error (os "
          "error 5)" },
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string file = "0123456789";
        auto path = dir.write("f.bin", file);
        auto opened = file_fingerprint_at_path(path).value();
        FailingSys failing;
        failing.fail_write = c.fail_write;
        failing.fail_sync = c.fail_sync;
        // The lambda ends the override's scope with the save, before the file is read back for the
        // check.
        base::Result<SavedFileState> saved = [&] {
            core::SysOverride over(failing);
            return save_hex_edits(path, opened, edits_at(file, { { 1, 'a' }, { 4, 'b' }, { 8, 'c' } }));
        }();
        ASSERT_FALSE(saved) << c.name;
        EXPECT_EQ(saved.error().chain(), c.error) << c.name;
        // Holds for the second case too, although its error says the restore failed: the old bytes
        // were written, and only their sync failed.
        EXPECT_EQ(read(path), file) << c.name;
    }
}

TEST(BinarySample, ZerosAndInvalidUtf8AreBinaryButACutOffCharacterOfAPartialSampleIsNot)
{
    // `complete` tells whether the sample reaches the end of the file, which decides how an
    // unfinished last character counts.
    struct Case {
        std::string sample;
        bool complete;
        bool binary;
    };
    // The same "caf\xC3" appears with both values of `complete` and gets opposite answers. \xFF
    // can begin no UTF-8 character, so it is binary even in a partial sample. The sample with a
    // zero byte gives its length, as the string would otherwise end at the zero.
    const std::vector<Case> cases {
        { "plain text", true, false },
        { std::string("a\0b", 3), false, true },
        { "caf\xC3\xA9", true, false },
        { "caf\xC3", false, false }, // cut off by the sample's end
        { "caf\xC3", true, true }, // the file ends inside it
        { "caf\xFF", false, true },
        { "\xE2\x82", false, false },
        { "\xED\xA0\x80", false, true }, // a surrogate
        { "\xC0\xAF", false, true }, // overlong
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_binary_sample(c.sample, c.complete), c.binary) << c.sample << " " << c.complete;
}

TEST(OpenForEditing, ChoosesBinaryOrTextByContentExtensionAndSize)
{
    TempDir dir;
    app::archives::FileSystemContext ctx;
    // Gives the error text, "binary", or "text" with the encoding and " lenient" when that flag is
    // set.
    auto kind = [&](const std::filesystem::path& path, bool viewer, Presentation p = Presentation::Auto) -> std::string {
        auto opened = open_for_editing(PanelLocation::local(path), viewer, p, ctx);
        if (!opened)
            return opened.error().chain();
        if (std::holds_alternative<OpenedBinary>(*opened))
            return "binary";
        const auto& text = std::get<OpenedText>(*opened);
        return "text " + text.encoding + (text.lenient ? " lenient" : "");
    };
    // 20 << 20 is 20,971,520 bytes, 4 MiB over the text editor's limit.
    const std::string big(20u << 20, 'a');
    auto large = dir.write("large.txt", big);
    EXPECT_EQ(kind(large, false), "File exceeds the 16 MiB text editor limit. Use Edit as Hex to edit bytes.");
    // The same file that was refused for editing opens as bytes in the viewer.
    EXPECT_EQ(kind(large, true), "binary");

    // The extension wins over content that is plain text, but only in lower case: "tool.EXE" below
    // goes by its content.
    EXPECT_EQ(kind(dir.write("tool.exe", "just text"), false), "binary");
    EXPECT_EQ(kind(dir.write("tool.EXE", "just text"), false), "text utf8");
    // The byte order mark FF FE makes this UTF-16, although its zero bytes would otherwise count
    // as binary.
    EXPECT_EQ(kind(dir.write("u16.txt", std::string("\xFF\xFEh\0i\0", 6)), false), "text utf16le");
    EXPECT_EQ(kind(dir.write("nul.txt", std::string("h\0i", 3)), false), "binary");
    // Reuses the file written just above. An asked-for presentation overrides the automatic
    // choice, which was binary.
    EXPECT_EQ(kind(dir / "nul.txt", true, Presentation::Text), "text utf8 lenient");
    EXPECT_EQ(kind(dir / "nul.txt", true, Presentation::Hex), "binary");

    // 64 KiB of ASCII then a two-byte character across the sample's end: still text.
    std::string across(65535, 'a');
    // After 65,535 letters, C3 is the last byte of a 64 KiB sample and A9 the first one beyond it.
    across += "\xC3\xA9";
    across += std::string(40000, 'b');
    EXPECT_EQ(kind(dir.write("across.txt", across), false), "text utf8");
    // Here the same lead byte ends the file itself, so nothing can complete it.
    EXPECT_EQ(kind(dir.write("cut.txt", "abc\xC3"), false), "binary");

    EXPECT_EQ(kind(dir.path(), true), "Expected a regular file");
    // A named pipe with no writer is refused at once instead of waiting for one.
    ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(kind(dir.path() / "pipe", false), "Expected a regular file");
}

TEST(OpenForEditing, ABinaryLocalFileCarriesTheStateASaveNeeds)
{
    TempDir dir;
    auto path = dir.write("f.bin", std::string("\x01\x02\x00", 3));
    auto opened = open_for_editing(PanelLocation::local(path), true, Presentation::Auto, {}).value();
    auto& binary = std::get<OpenedBinary>(opened);
    ASSERT_TRUE(binary.state);
    EXPECT_EQ(binary.source.length(), 3u);
    // The state equals a fresh fingerprint, the value that the save tests pass to
    // `save_hex_edits`.
    EXPECT_TRUE(saved_file_state_eq(*binary.state, file_fingerprint_at_path(path).value()));
}

// Files of a real FTP server, opened the way the window opens a saved connection's files.
TEST(OpenForEditing, AServersFileIsSampledWhereItIsAndALargeBinaryOpensInTheHexView)
{
    remote_testing::VsftpdServer server;
    ASSERT_EQ(server.error(), "");
    remote_ftp::FtpSettings settings;
    settings.endpoint = server.endpoint();
    settings.root = server.profile_root();
    std::shared_ptr<const remote_api::RemoteBackend> backend = remote_ftp::make_ftp_backend(std::move(settings)).value();
    const std::uint64_t large = 20u << 20;
    server.put("big.txt", std::string(large, 'a'));
    // Text at its start and end; a zero byte only in the middle sample.
    std::string middle(large, 'a');
    // Offset 10,485,860, just past the middle. A sample of the start or the end alone would call
    // this file text.
    middle[large / 2 + 100] = '\0';
    server.put("middle.txt", middle);
    server.put("small.txt", "hello\n");
    server.put("small.dat", std::string("\x01\x00\x02", 3));

    // The hook captures this by reference, so changing it further down also affects the copy of
    // the hook inside `ctx`.
    bool versioned = true;
    app::archives::ProviderFiles files;
    files.edit_source = [&](const app::panels::ProviderPath& file, const core::CancelFlag& cancel)
        -> base::Result<std::optional<app::archives::ProviderEditSource>> {
        app::remote::RemotePlace place { backend, file.components.back(), "FTP" };
        // A failure returns from the hook here and reaches `kind` as the opening error, as
        // "gone.txt" shows.
        auto opened = TRY(app::remote::open_remote_for_editing(place, false, cancel));
        // The flag can only take a version away; it cannot claim one the server did not give.
        return app::archives::ProviderEditSource { std::move(opened.source), versioned && opened.versioned };
    };
    app::archives::FileSystemContext ctx;
    // Copies `files`, so the hook has to be set before this line.
    ctx.providers = std::make_shared<const app::archives::ProviderFiles>(files);
    auto kind = [&](const std::string& name, bool viewer) -> std::string {
        // The hook looks only at the last component, so "Work" plays no part in finding the file.
        auto location = PanelLocation::provider(app::panels::ProviderPath { "ftp", { "Work", name } });
        auto opened = open_for_editing(location, viewer, Presentation::Auto, ctx);
        if (!opened)
            return opened.error().chain();
        // The expected strings have no " with a state", so the table also checks that server files
        // carry none.
        if (auto* binary = std::get_if<OpenedBinary>(&*opened))
            return "binary of " + std::to_string(binary->source.length()) + (binary->state ? " with a state" : "");
        return "text " + std::get<OpenedText>(*opened).text;
    };
    struct Case {
        const char* name;
        bool viewer;
        std::string opens;
    };
    const std::string large_binary = "binary of " + std::to_string(large);
    // "middle.txt" is over the text limit as well, yet it opens for editing, because the limit
    // does not hold for bytes.
    const Case cases[] = {
        { "big.txt", false, "File exceeds the 16 MiB text editor limit. Use F3 to preview it." },
        { "big.txt", true, large_binary },
        { "middle.txt", false, large_binary },
        { "small.txt", false, "text hello\n" },
        { "small.dat", false, "binary of 3" },
        { "gone.txt", false, "Remote file not found: gone.txt" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kind(c.name, c.viewer), c.opens) << c.name << (c.viewer ? " viewed" : " edited");

    // Without a version a save could not write over exactly what was read: editing is
    // refused, viewing and bytes are not.
    versioned = false;
    EXPECT_EQ(kind("small.txt", false), "The S3 server did not provide a usable ETag for editing. Use F3 to preview the object.");
    EXPECT_EQ(kind("small.txt", true), "text hello\n");
    EXPECT_EQ(kind("small.dat", false), "binary of 3");
}

} // namespace
