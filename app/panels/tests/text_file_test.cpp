/*
 * Checks how text documents are saved, watched for outside changes and loaded, using real files in
 * a temporary folder. A save carries the digest of the content the caller last saw, and goes ahead
 * if the disk still matches it; otherwise the error describes the external change. The disk check
 * compares a recorded file state first, then the content, and sends its results over a channel
 * that the fixture drains afterwards. Loading returns the digest and encoding that the next save
 * needs, so the last test joins both halves in a round trip.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/panels/text_file.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

using namespace app::panels;
namespace fs = std::filesystem;

namespace {

// The result is dereferenced without a check, so call this for files that exist. Absence is tested
// with fs::exists instead.
std::string read(const fs::path& path) { return *base::read_file(path); }

std::vector<std::string> folder_names(const fs::path& folder)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(SaveTextFileLocked, InPlaceWhenUnchangedKeepsInodeModeAndLinks)
{
    base::testing::TempDir dir;
    // The old text is 26 bytes and the new one 3, so a save that overwrote the start without
    // shortening the file would leave a visible tail.
    auto path = dir.write("doc.txt", "old content that is longer");
    ::chmod(path.c_str(), 0640);
    // A hard link shares the inode. If the save wrote a new file and renamed it over doc.txt,
    // link.txt would keep the old text and the inode number would differ.
    fs::create_hard_link(path, dir / "link.txt");
    struct stat before;
    ::stat(path.c_str(), &before);

    auto saved = save_text_file_locked(path, content_hash("old content that is longer"), "new");
    ASSERT_TRUE(saved) << saved.error().error.message();
    EXPECT_EQ(read(path), "new");
    EXPECT_EQ(read(dir / "link.txt"), "new");
    struct stat after;
    ::stat(path.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
}

TEST(SaveTextFileLocked, RefusesOutsideChanges)
{
    base::testing::TempDir dir;
    auto path = dir.write("doc.txt", "theirs");
    // The digest stands for what the editor read, and the disk holds something else. The save must
    // refuse before writing, and hand back the digest of what is there now.
    auto changed = save_text_file_locked(path, content_hash("mine as read"), "edits");
    ASSERT_FALSE(changed);
    ASSERT_TRUE(changed.error().external_change);
    EXPECT_EQ(changed.error().error.message(), "The file changed on disk. Your edits are still open.");
    EXPECT_EQ(changed.error().external_change->current, content_hash("theirs"));
    EXPECT_EQ(read(path), "theirs");

    // No expected digest although the file exists: also a conflict.
    auto appeared = save_text_file_locked(path, std::nullopt, "edits");
    ASSERT_FALSE(appeared);
    EXPECT_TRUE(appeared.error().external_change);
    EXPECT_EQ(read(path), "theirs");

    fs::remove(path);
    auto vanished = save_text_file_locked(path, content_hash("theirs"), "edits");
    ASSERT_FALSE(vanished);
    ASSERT_TRUE(vanished.error().external_change);
    // An external change without a current digest means the file is gone, which lets a caller tell
    // deletion from modification.
    EXPECT_FALSE(vanished.error().external_change->current);
    EXPECT_FALSE(fs::exists(path)); // not recreated
}

TEST(SaveTextFileLocked, NewFileLeavesNoTemporaryName)
{
    base::testing::TempDir dir;
    // No expected digest means that no file is expected at this path. The same argument is a
    // conflict in the test above, where the file exists.
    auto saved = save_text_file_locked(dir / "new.txt", std::nullopt, "hello");
    ASSERT_TRUE(saved) << saved.error().error.message();
    EXPECT_EQ(read(dir / "new.txt"), "hello");
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string> { "new.txt" });
    struct stat st;
    ::stat((dir / "new.txt").c_str(), &st);
    // The umask can be read only by setting it, so it is set to 0 and put back at once. With a
    // mask of 022, the expected mode is 0666 & ~022 = 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);

    // A bare name has no parent path, so there is no folder to create the file in, and the save
    // fails instead of using the working directory.
    auto missing = save_text_file_locked("just-a-name", std::nullopt, "x");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().error.message(), "Missing destination folder");
}

TEST(SaveTextFileLocked, LockedFileFailsAtOnce)
{
    base::testing::TempDir dir;
    auto path = dir.write("doc.txt", "a");
    // flock locks belong to the open file description, not to the process. This separate open
    // therefore conflicts with the one made by the save, although both are in the same process.
    int other = ::open(path.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    // The lock is held until the close below, on this same thread. A save that waited for it would
    // never return.
    auto saved = save_text_file_locked(path, content_hash("a"), "b");
    ::close(other);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().error.message(),
              "Could not lock the file for saving: lock acquisition failed because the operation would block");
    EXPECT_EQ(read(path), "a");
}

TEST(SaveTextFileLocked, FailedWriteDoesNotBlockTheNextSave)
{
    base::testing::TempDir dir;
    auto path = dir.write("doc.txt", "short");
    // 64 KiB of data against the 16 KiB limit below makes the write stop after a quarter.
    std::string big(64 * 1024, 'x');
    // A file-size limit makes the write fail part way, as a full disk or an I/O error would.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved_limit;
    ::getrlimit(RLIMIT_FSIZE, &saved_limit);
    struct rlimit limit = saved_limit;
    // Only the soft limit is lowered, so it can be raised again without privileges. Writing past
    // it raises SIGXFSZ, which ends the process by default; with the signal ignored, the write
    // returns an error instead.
    limit.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto failed = save_text_file_locked(path, content_hash("short"), big);
    ::setrlimit(RLIMIT_FSIZE, &saved_limit);
    std::signal(SIGXFSZ, old_handler);
    // The limit and the handler are restored before this first assertion. A failing ASSERT leaves
    // the function, and the rest of the process would otherwise keep the small limit.
    ASSERT_FALSE(failed);
    EXPECT_FALSE(failed.error().external_change);
    EXPECT_EQ(failed.error().error.message(), "File too large (os error 27)");
    // The blocks were reserved, so the write itself failed and left a torn file behind.
    EXPECT_EQ(read(path).size(), 16u * 1024);

    // The retry of the same save goes ahead on what the failed write left.
    auto retried = save_text_file_locked(path, content_hash("short"), big);
    // The retry still passes the digest of "short", while the disk holds 16 KiB of the failed
    // write. It succeeds because the torn content is recognised as the save's own and not taken
    // for an outside change.
    ASSERT_TRUE(retried) << retried.error().error.message();
    EXPECT_EQ(read(path), big);
    // Someone else's change afterwards is still refused.
    base::write_file_atomic(path, "theirs");
    EXPECT_FALSE(save_text_file_locked(path, content_hash(big), "mine"));
}

namespace {

// Holds one file and the check recorded for it. The state and digest are taken in the constructor,
// so whatever a test does to the file afterwards counts as an outside change.
struct CheckFixture {
    base::testing::TempDir dir;
    fs::path path;
    // A placeholder, since the real check needs the path and the content. The constructor body
    // replaces it once the file is written.
    DocumentCheck check { PanelLocation::local("/"), {}, 0, {}, false, false, {} };

    explicit CheckFixture(const std::string& content, bool read_only = false)
    {
        path = dir.write("doc.txt", content);
        check = DocumentCheck { PanelLocation::local(path), file_state_at_path(path), 7, content_hash(content), read_only,
                                false, TextEncoding {} };
    }

    // The check has sent its results by the time it returns, so try_recv can drain the channel
    // without waiting. The recorded check is not updated, so a second run compares with the
    // original state again.
    std::vector<DocumentCheckResult> run()
    {
        auto [tx, rx] = base::channel<DocumentCheckResult>();
        check_documents_on_disk({ check }, tx);
        std::vector<DocumentCheckResult> out;
        while (auto r = rx.try_recv())
            out.push_back(std::move(*r));
        return out;
    }

    void rewrite(const std::string& content)
    {
        // Append or replace in place with a different time so the state differs.
        base::write_file_atomic(path, content);
    }
};

} // namespace

TEST(CheckDocumentsOnDisk, OutcomesTable)
{
    struct Row {
        const char* name;
        std::string before;
        std::string after;
        bool read_only;
        TextEncoding encoding;
        bool lossy;
        // Compared with the index of the outcome variant, so these numbers depend on the order of
        // its alternatives.
        int outcome; // 0 unchanged, 1 reloaded, 2 failed
        // True when a read-only document kept its old content and gained text after a complete
        // line. "a\n" to "a\nb\n" qualifies; "abc" to "abcd" does not, because the last line
        // itself changed.
        bool appended;
        std::string text_or_error;
    };
    // The string with the NUL needs its explicit length 3, or it would end at "a". The byte E9 is
    // invalid as UTF-8 but is é in Windows-1252, and the three bytes of the last row cannot be
    // split into 16-bit units.
    const Row rows[] = {
        { "touched, same bytes", "a\n", "a\n", false, {}, false, 0, false, "" },
        { "line appended", "a\n", "a\nb\n", true, {}, false, 1, true, "a\nb\n" },
        { "rewritten longer", "a\n", "x\ny\n", true, {}, false, 1, false, "x\ny\n" },
        { "unfinished line grew", "abc", "abcd", true, {}, false, 1, false, "abcd" },
        { "grew but not read-only", "a\n", "a\nb\n", false, {}, false, 1, false, "a\nb\n" },
        { "binary now", "a", std::string("a\0b", 3), false, {}, false, 2, false, "The file now contains binary data" },
        { "invalid UTF-8", "a", "a\xff", false, {}, false, 2, false, "The file is no longer valid UTF-8" },
        { "lossy document", "a", "a\xff", false, {}, true, 1, false, "a\uFFFD" },
        { "legacy encoding", "a", "\xE9", false, { Encoding::Windows1252, false }, false, 1, false, "é" },
        { "bad UTF-16", "", "abc", false, { Encoding::Utf16Le, true }, false, 2, false, "Invalid utf16le text" },
    };
    for (const auto& row : rows) {
        CheckFixture f(row.before, row.read_only);
        f.check.encoding = row.encoding;
        f.check.lossy_utf8 = row.lossy;
        f.rewrite(row.after);
        auto results = f.run();
        ASSERT_EQ(results.size(), 1u) << row.name;
        const auto& r = results[0];
        EXPECT_EQ(r.document, 7u);
        // The result repeats the digest the check started from, which ties it to the content it
        // was made for. The digest of the new content is in the reloaded outcome.
        EXPECT_EQ(r.digest, content_hash(row.before));
        EXPECT_EQ(static_cast<int>(r.outcome.index()), row.outcome) << row.name;
        if (const auto* reloaded = std::get_if<DocumentCheckResult::Reloaded>(&r.outcome)) {
            EXPECT_EQ(reloaded->text, row.text_or_error) << row.name;
            EXPECT_EQ(reloaded->appended, row.appended) << row.name;
            EXPECT_EQ(reloaded->hash, content_hash(row.after));
        }
        if (const auto* failed = std::get_if<DocumentCheckResult::Failed>(&r.outcome)) {
            EXPECT_EQ(failed->error.message(), row.text_or_error) << row.name;
        }
    }
}

TEST(CheckDocumentsOnDisk, SkipsUnchangedStatesProvidersAndHonoursTheLimit)
{
    CheckFixture same("a");
    // An equal file state gives no result at all. The Unchanged outcome in the table is for a file
    // whose state differs but whose bytes are the same.
    EXPECT_TRUE(same.run().empty());

    CheckFixture provider("a");
    provider.check.location = PanelLocation::provider(ProviderPath { "ftp", { "h", "a" } });
    // The blank state does not describe the file on disk, so an equal state cannot be why the
    // result is empty; the provider location is.
    provider.check.state = FileState {};
    EXPECT_TRUE(provider.run().empty());

    CheckFixture limit("");
    // The limit is inclusive: exactly text_limit_bytes still loads, and one byte more fails below.
    limit.rewrite(std::string(text_limit_bytes, 'a'));
    auto at_limit = limit.run();
    ASSERT_EQ(at_limit.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DocumentCheckResult::Reloaded>(at_limit[0].outcome));
    limit.rewrite(std::string(text_limit_bytes + 1, 'a'));
    auto over = limit.run();
    ASSERT_EQ(over.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<DocumentCheckResult::Failed>(over[0].outcome));
    EXPECT_EQ(std::get<DocumentCheckResult::Failed>(over[0].outcome).error.message(),
              "The file exceeds the 16 MiB text limit");

    CheckFixture gone("a");
    fs::remove(gone.path);
    auto missing = gone.run();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(std::get<DocumentCheckResult::Failed>(missing[0].outcome).error.message(),
              "No such file or directory (os error 2)");
}

TEST(LoadTextFile, MarksLimitAndRoundTripWithSave)
{
    base::testing::TempDir dir;
    // The length 6 is given because the text holds zero bytes: two for the mark, then two per
    // letter. A hex escape takes in every hex digit after it, so a letter from a to f directly
    // after \xFE would change the byte.
    auto utf16 = dir.write("u16.txt", std::string("\xFF\xFEh\0i\0", 6));
    // The default encoding is asked for, but the byte order mark in the file decides.
    auto loaded = load_text_file(utf16, TextEncoding {});
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->text, "hi");
    EXPECT_EQ(loaded->encoding, (TextEncoding { Encoding::Utf16Le, true }));

    // Edit and save with the digest of what was loaded: the mark is kept.
    auto bytes = encode_text_for_save(loaded->encoding, "ho");
    ASSERT_TRUE(bytes);
    // The digest covers the raw bytes on disk, mark included, and not the decoded text. Otherwise
    // this save would be refused as an outside change.
    ASSERT_TRUE(save_text_file_locked(utf16, loaded->digest, *bytes));
    EXPECT_EQ(read(utf16), std::string("\xFF\xFEh\0o\0", 6));

    auto latin = dir.write("latin.txt", "caf\xE9");
    EXPECT_EQ(load_text_file(latin, TextEncoding { Encoding::Windows1252, false })->text, "café");
    // The same bytes loaded one line up as Windows-1252. Loading does not guess another encoding
    // when the requested one fails.
    EXPECT_EQ(load_text_file(latin, TextEncoding {}).error().message(), "Invalid utf8 text");

    auto big = dir.write("big.txt", std::string(text_limit_bytes + 1, 'a'));
    EXPECT_EQ(load_text_file(big, TextEncoding {}).error().message(), "The file exceeds the 16 MiB text limit");
    EXPECT_EQ(load_text_file(dir.path(), TextEncoding {}).error().message(), "Expected a regular file");
}
