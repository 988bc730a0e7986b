// Reading files for the editor and writing its text back, on real files in a temporary
// folder: the write saves in place (the inode, links and permissions stay), and stops as a
// conflict whenever the disk is not what the editor last saw.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/editor/documents.hpp"
#include "app/archives/opened.hpp"
#include "archive/api/testing/archive_testing.hpp"
#include "archive/zip/zip_backend.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/testing/unprivileged.hpp"
#include "gui/elements/div.hpp"
#include "gui/platform/test/test_app_context.hpp"
#include "ui-base/root/root.hpp"
#include "ui-components/notification/tests/window_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::editor;
using base::testing::TempDir;

// Gives the raw bytes on disk, with no decoding, so marks and encodings can be compared byte by
// byte. A file that cannot be read fails the test through value().
std::string read(const fs::path& path) { return base::read_file(path).value(); }

// Counts the folder's direct entries without descending into subfolders. The save tests use it to
// notice a temporary file that a write left behind.
std::size_t entries_in(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(EditorFiles, LoadsTextAndRefusesWhatIsNotText)
{
    TempDir dir;
    auto text = dir.write("a.rs", "fn main() {}\n");
    auto loaded = load_for_editing(text);
    ASSERT_TRUE(loaded) << loaded.error().chain();
    EXPECT_EQ(loaded->text, "fn main() {}\n");
    // The digest is the hash of the file's bytes. A later write compares it with the disk to tell
    // whether another program changed the file.
    EXPECT_EQ(loaded->stamp.digest, base::content_hash("fn main() {}\n"));

    // The NUL case gives its length explicitly, because a string built from the bare literal would
    // end at the NUL. In the second case 0xE9 opens a three-byte UTF-8 sequence, but a line break
    // follows it, so the text does not decode.
    struct Case {
        const char* what;
        std::string bytes;
        // Left empty where just the refusal matters and not its wording.
        std::string message;
    } cases[] = {
        { "a NUL byte", std::string("ab\0cd", 5), "The file contains binary data" },
        { "bytes that are no UTF-8", "caf\xe9\n", "" },
    };
    for (const auto& c : cases) {
        auto path = dir.write("bad", c.bytes);
        auto refused = load_for_editing(path);
        ASSERT_FALSE(refused) << c.what;
        if (!c.message.empty()) {
            EXPECT_EQ(refused.error().message(), c.message) << c.what;
        }
    }
    EXPECT_FALSE(load_for_editing(dir.path())) << "a folder";

    // One byte over the editor's limit (a sparse file): the editor says where to go instead.
    auto large = dir.write("large.log", "");
    // Growing the file by its size alone avoids writing more than 16 MiB of data in the test.
    std::filesystem::resize_file(large, app::panels::text_limit_bytes + 1);
    auto refused = load_for_editing(large);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "File exceeds the 16 MiB text editor limit. Use Edit as Hex to edit bytes.");
}

// The load and both writes go through the symbolic link, while the checks look at the file behind
// it. Writing a new file and renaming it over the old one would fail here: the inode would change
// and the hard link would keep the old text.
TEST(EditorFiles, SavesInPlaceKeepingTheInodeTheLinkTheModeAndHardLinks)
{
    TempDir dir;
    // The first text is longer than the one saved over it, 17 bytes against 8, so a write in place
    // that did not cut the file would leave a visible tail.
    auto real = dir.write("dotfiles/config.toml", "old = 1 and more\n");
    ::chmod(real.c_str(), 0640);
    fs::create_symlink(real, dir / "config.toml");
    fs::create_hard_link(real, dir / "dotfiles/also.toml");
    auto loaded = load_for_editing(dir / "config.toml");
    ASSERT_TRUE(loaded);
    // Taken from the real path before the write, as the reference for the inode comparison below.
    struct stat before {};
    ASSERT_EQ(::stat(real.c_str(), &before), 0);

    auto written = write_document(dir / "config.toml", "new = 2\n", loaded->stamp.encoding, loaded->stamp.digest, false);
    ASSERT_TRUE(written) << written.error().error.chain();
    EXPECT_TRUE(fs::is_symlink(dir / "config.toml"));
    EXPECT_EQ(read(real), "new = 2\n");
    EXPECT_EQ(read(dir / "dotfiles/also.toml"), "new = 2\n") << "the hard link sees the save";
    struct stat after {};
    ASSERT_EQ(::stat(real.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // Both names still lead to the same file: config.toml and also.toml. The symbolic link does
    // not count as a hard link.
    EXPECT_EQ(after.st_nlink, 2u);
    // The mask drops the file type bits from st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // The two entries are the file and its hard link. The symbolic link lies one folder up and is
    // not counted.
    EXPECT_EQ(entries_in(real.parent_path()), 2u) << "no temporary file left";
    EXPECT_EQ(written->digest, base::content_hash("new = 2\n"));

    // The stamp the write returns is what the next write compares with.
    auto again = write_document(dir / "config.toml", "new = 3\n", written->encoding, written->digest, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(read(real), "new = 3\n");
}

TEST(EditorFiles, AFileTheUserMadeReadOnlyRefusesTheSaveAndKeepsItsBytes)
{
    TempDir dir;
    auto path = dir.write("notes.txt", "keep me\n");
    auto loaded = load_for_editing(path);
    ASSERT_TRUE(loaded);
    ::chmod(path.c_str(), 0444);
    // A privileged user such as root may write a file despite mode 0444, so the test gives up its
    // privileges first. Where that has no effect the refusal cannot be observed, and the test is
    // skipped.
    base::testing::Unprivileged nobody(dir.path());
    if (!nobody.effective())
        GTEST_SKIP() << "permission checks do not apply";
    // Force overrides a conflict with the disk but not the file's permissions, so both passes must
    // fail in the same way.
    for (bool force : { false, true }) {
        auto written = write_document(path, "edited\n", loaded->stamp.encoding, loaded->stamp.digest, force);
        ASSERT_FALSE(written) << force;
        // No conflict is set, which keeps a refused permission apart from a file that changed on
        // disk. Writing anyway would not help here.
        EXPECT_FALSE(written.error().conflict) << force;
        EXPECT_EQ(written.error().error.message(), base::os_error(EACCES)) << force;
        EXPECT_EQ(read(path), "keep me\n") << force;
        EXPECT_EQ(entries_in(dir.path()), 1u) << force;
    }
}

// Each case sets up what the editor saw, lets another program act, and tries two writes: a plain
// one, which must stop as a conflict and leave the disk alone, and a forced one, which must go
// through.
TEST(EditorFiles, AWriteStopsWhenTheDiskIsNotWhatTheEditorSaw)
{
    struct Case {
        const char* what;
        bool file_before;          // a file is there when the editor's text was read
        const char* outside;       // what another program leaves there (nullptr: removes it)
        bool expected_none;        // the editor saw no file (a new document, Save as)
        bool conflict_exists;
    } cases[] = {
        { "changed by another program", true, "theirs\n", false, true },
        { "removed by another program", true, nullptr, false, false },
        { "a new destination that exists", false, "theirs\n", true, true },
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto path = dir / "notes.txt";
        // Stays empty when the editor never read a file there. As the expected digest, empty means
        // that no file should exist at the path.
        std::optional<base::ContentHash> seen;
        if (c.file_before)
            seen = load_for_editing(dir.write("notes.txt", "mine\n"))->stamp.digest;
        if (c.outside)
            dir.write("notes.txt", c.outside);
        else
            fs::remove(path);
        auto written = write_document(path, "edited\n", {}, c.expected_none ? std::nullopt : seen, false);
        ASSERT_FALSE(written) << c.what;
        ASSERT_TRUE(written.error().conflict) << c.what;
        // Tells the two kinds of conflict apart: true when a file with other content is there,
        // false when the file the editor had read is gone.
        EXPECT_EQ(written.error().conflict->exists, c.conflict_exists) << c.what;
        EXPECT_EQ(written.error().error.message(), "The file changed on disk. Your edits are still open.");
        if (c.outside) {
            EXPECT_EQ(read(path), c.outside) << c.what << ": the other program's text stays";
        } else {
            EXPECT_FALSE(fs::exists(path)) << c.what;
        }
        // The user's answer "write anyway".
        auto forced = write_document(path, "edited\n", {}, seen, true);
        // The forced write overwrites the other program's text, and in the case of the removed
        // file it creates the file anew.
        ASSERT_TRUE(forced) << c.what;
        EXPECT_EQ(read(path), "edited\n") << c.what;
        EXPECT_EQ(entries_in(dir.path()), 1u) << c.what;
    }
}

TEST(EditorFiles, ANewFileAndItsEncodingAndAFolderThatIsMissing)
{
    TempDir dir;
    // With no expected digest and no file on disk the two agree, so creating the file is not a
    // conflict.
    auto written = write_document(dir / "new.txt", "hello\n", {}, std::nullopt, false);
    ASSERT_TRUE(written);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "new.txt").c_str(), &st), 0);
    // The mode has to be what an ordinary program would create: 0666 less the umask, for example
    // 0644 with a umask of 022. The umask can be read only by setting it, so the lambda sets 0 and
    // puts the old value back at once.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());

    // A file with a byte-order mark keeps it.
    auto bom = dir.write("bom.txt", "\xEF\xBB\xBFtext\n");
    auto loaded = load_for_editing(bom);
    ASSERT_TRUE(loaded);
    // The mark is not part of the text the editor shows. It travels in the stamp's encoding, and
    // the write puts it back in front of the new text.
    EXPECT_EQ(loaded->text, "text\n");
    ASSERT_TRUE(write_document(bom, "more\n", loaded->stamp.encoding, loaded->stamp.digest, false));
    EXPECT_EQ(read(bom), "\xEF\xBB\xBFmore\n");

    auto missing = write_document(dir / "no" / "such.txt", "x", {}, std::nullopt, false);
    ASSERT_FALSE(missing);
    // A missing folder is a plain error, not a conflict, since no file on disk disagrees with the
    // editor.
    EXPECT_FALSE(missing.error().conflict);
}

// Checks the decision alone, with no file involved: reload_step gets the result of a disk check,
// the document's state and the digest of its current text, and names what to do.
TEST(EditorFiles, AChangedFileIsReadAgainOnlyForACleanDocument)
{
    using Result = app::panels::DocumentCheckResult;
    // The document holds the text with this digest, and the file's new text has the other one.
    auto digest = base::content_hash("a");
    auto other = base::content_hash("b");
    struct Case {
        const char* what;
        Result::Reloaded reloaded;
        bool failed;
        bool unchanged;
        bool unsaved;
        bool saving;
        // The digest of the text the check was made against. When it differs from the document's
        // current digest, the result belongs to a text the document no longer holds and is
        // ignored.
        base::ContentHash checked;
        ReloadStep step;
    } cases[] = {
        { "clean, new text", { "b", other, false }, false, false, false, false, digest, ReloadStep::Reload },
        { "unsaved edits stay", { "b", other, false }, false, false, true, false, digest, ReloadStep::Ignore },
        { "a save is running", { "b", other, false }, false, false, false, true, digest, ReloadStep::Ignore },
        { "checked against an older text", { "b", other, false }, false, false, false, false, other, ReloadStep::Ignore },
        { "the file no longer reads", {}, true, false, false, false, digest, ReloadStep::KeepError },
        { "the same text again", {}, false, true, false, false, digest, ReloadStep::ClearError },
    };
    for (const auto& c : cases) {
        Result result;
        result.digest = c.checked;
        // The outcome holds one alternative at a time. The reloaded column is used only when both
        // flags are false, which is why the rows that set one of them leave it empty.
        if (c.failed)
            result.outcome = Result::Failed { base::Error("Expected a regular file") };
        else if (c.unchanged)
            result.outcome = Result::Unchanged {};
        else
            result.outcome = c.reloaded;
        EXPECT_EQ(reload_step(result, c.unsaved, c.saving, digest), c.step) << c.what;
    }
}

// Covers where the encoding and the indentation come from, the folder's settings before the user's
// and a language block before the plain key, and then how the chosen encoding acts on loading and
// saving.
TEST(EditorFiles, TheEncodingSettingReadsFilesWithoutAMarkAndTheSaveKeepsIt)
{
    TempDir dir;
    fs::create_directories(dir / "project" / ".vscode");
    fs::create_directories(dir / "project" / "src");
    fs::create_directories(dir / "loose");
    // The plain key and the Rust block name different encodings, so the result shows which one was
    // used: windows1251 for a.txt and windows1252 for a.rs.
    dir.write("project/.vscode/settings.json", R"({ "files.encoding": "windows1251", "[rust]": { "files.encoding": "latin1" } })");
    auto project = (dir / "project").lexically_normal();
    struct Case {
        const char* what;
        fs::path file;
        std::string user; // the user settings' value, "" for none
        bool trusted;
        std::optional<std::string> language;
        // UTF-8 is the fallback and is reported as none. An unset key, the value utf8 and an
        // unknown name therefore all give the same result.
        std::optional<std::string> expected; // the encoding's id, none for UTF-8
    } cases[] = {
        { "nothing set", dir / "loose" / "a.txt", "", false, std::nullopt, std::nullopt },
        { "the user's setting", dir / "loose" / "a.txt", "latin1", false, std::nullopt, "windows1252" },
        { "utf8 is no choice of its own", dir / "loose" / "a.txt", "utf8", false, std::nullopt, std::nullopt },
        { "an unknown name", dir / "loose" / "a.txt", "no-such-encoding", false, std::nullopt, std::nullopt },
        { "a trusted folder's settings", project / "src" / "a.txt", "latin1", true, std::nullopt, "windows1251" },
        { "its language block", project / "src" / "a.rs", "", true, "rust", "windows1252" },
        // Trust holds back only restricted keys, and this one is not.
        { "an untrusted folder's settings", project / "src" / "a.txt", "latin1", false, std::nullopt, "windows1251" },
    };
    for (const auto& c : cases) {
        // New settings for every case, so that a user value or a trusted folder does not carry
        // over to the next one.
        app::settings::Settings settings;
        if (!c.user.empty())
            settings.vscode.configuration["files.encoding"] = c.user;
        if (c.trusted)
            settings.trusted_folders.push_back(project);
        auto encoding = configured_file_encoding(c.file, settings, c.language);
        EXPECT_EQ(encoding ? std::optional(encoding->id()) : std::nullopt, c.expected) << c.what;
    }

    // Indentation comes the same way, key by key: 2 columns of spaces unless set otherwise.
    dir.write("project/.vscode/settings.json", R"({ "editor.tabSize": 8, "[python]": { "editor.insertSpaces": false } })");
    app::settings::Settings settings;
    settings.vscode.configuration["editor.tabSize"] = 4;
    // The language block wins over the plain key next to it: a.go gets 3 columns, not 4.
    settings.vscode.configuration["[go]"] = { { "editor.insertSpaces", false }, { "editor.tabSize", 3 } };
    EXPECT_EQ(configured_indentation(dir / "loose" / "a.txt", {}, std::nullopt), (Indentation { 2, true }));
    EXPECT_EQ(configured_indentation(dir / "loose" / "a.txt", settings, std::nullopt), (Indentation { 4, true }));
    EXPECT_EQ(configured_indentation(dir / "loose" / "a.go", settings, "go"), (Indentation { 3, false }));
    // The two values come from different places: the 8 from the folder's plain key, which beats
    // the user's 4, and the tabs from the folder's Python block.
    EXPECT_EQ(configured_indentation(project / "src" / "a.py", settings, "python"), (Indentation { 8, false }));
    settings.vscode.configuration["editor.tabSize"] = 0;
    // A tab size of 0 is not used, and the default of 2 takes its place.
    EXPECT_EQ(configured_indentation(dir / "loose" / "a.txt", settings, std::nullopt).tab_size, 2u) << "out of bounds";

    // Read in the setting's encoding, written back in it; a mark still wins over the setting.
    auto cyrillic = dir.write("project/src/note.txt", "\xcf\xf0\xe8\xe2\xe5\xf2\n"); // "Привет" in windows-1251
    app::panels::TextEncoding cp1251 = *app::panels::parse_encoding_name("windows1251");
    // The second argument is the encoding for a file without a mark.
    auto loaded = load_for_editing(cyrillic, cp1251);
    ASSERT_TRUE(loaded) << loaded.error().chain();
    EXPECT_EQ(loaded->text, "Привет\n");
    ASSERT_TRUE(write_document(cyrillic, "Привет!\n", loaded->stamp.encoding, loaded->stamp.digest, false));
    // One byte for each of the six letters shows that the save used windows-1251. In UTF-8 they
    // would take twelve.
    EXPECT_EQ(read(cyrillic), "\xcf\xf0\xe8\xe2\xe5\xf2!\n");
    auto marked = dir.write("project/src/marked.txt", "\xEF\xBB\xBFПривет\n");
    auto with_mark = load_for_editing(marked, cp1251);
    ASSERT_TRUE(with_mark);
    EXPECT_EQ(with_mark->text, "Привет\n");
    // The stamp names the encoding that was really used, not the one passed in, so a later save
    // would keep the mark.
    EXPECT_EQ(with_mark->stamp.encoding.id(), "utf8bom");

    // Bytes the encoding does not decode are not replaced: the file does not open and stays.
    auto broken = dir.write("loose/broken.txt", "caf\xe9\n");
    // The empty encoding stands for UTF-8 without a mark. Opening the file with replacement
    // characters would lose the original byte at the next save.
    auto refused = load_for_editing(broken, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Invalid utf8 text");
    EXPECT_EQ(read(broken), "caf\xe9\n");
}

} // namespace

namespace {

// Builds the location of a member from the path of the zip file and the member's name, making a
// handle with each call.
app::panels::PanelLocation member_of(const fs::path& zip, const std::string& member)
{
    return app::panels::PanelLocation::archive(
        app::archives::make_handle(app::panels::PanelLocation::local(zip), extensions::zip::zip_backend()), member);
}

// A context for archive access with prompting switched off, since nobody is there to answer in a
// test.
app::archives::FileSystemContext quiet_context()
{
    app::archives::FileSystemContext c;
    c.unlock = std::make_shared<app::archives::ArchiveUnlockService>(0, std::nullopt);
    c.may_prompt = false;
    return c;
}

TEST(EditorFiles, AFileInsideAnArchiveKeepsItsEncodingAndTheArchiveIsWhatTheDiskCheckWatches)
{
    using archive_api::testing::file_entry;
    TempDir dir;
    // The mark 0xFF 0xFE followed by two UTF-16 code units, low byte first. The length of 6 is
    // given because the text contains NUL bytes.
    const std::string utf16 { "\xFF\xFE" "h\0i\0", 6 };
    auto zip = dir.write("a.zip", archive_api::testing::create_bytes(extensions::zip::zip_backend(),
                                                                      { file_entry("wide.txt", utf16),
                                                                        file_entry("blob", std::string("a\0b", 3)),
                                                                        file_entry("note.txt", "\xcf\xf0\xe8\xe2\xe5\xf2\n") })
                                      .value());
    auto wide = member_of(zip, "wide.txt");
    auto loaded = load_member_for_editing(wide, quiet_context());
    ASSERT_TRUE(loaded) << loaded.error().chain();
    EXPECT_EQ(loaded->text, "hi");
    EXPECT_TRUE(loaded->stamp.encoding.bom);
    // The digest covers the member's own bytes, while the state below belongs to the archive file.
    // A write to another member changes the archive file but not this digest.
    EXPECT_EQ(loaded->stamp.digest, base::content_hash(utf16));
    EXPECT_EQ(loaded->stamp.state, app::panels::file_state_at_path(zip)) << "the archive file's state";

    auto written = write_member_document(wide, "ho", loaded->stamp.encoding, loaded->stamp.digest, false, quiet_context());
    ASSERT_TRUE(written) << written.error().error.chain();
    const std::string expected { "\xFF\xFE" "h\0o\0", 6 };
    EXPECT_EQ(written->digest, base::content_hash(expected));
    // The write changed the archive file, so the state returned has to be the one after the write.
    // The old state would make the editor's own save look like a change from outside.
    EXPECT_EQ(written->state, app::panels::file_state_at_path(zip));
    // Reads through a new location instead of the one used for the write, to see what the archive
    // now holds.
    auto again = load_member_for_editing(member_of(zip, "wide.txt"), quiet_context());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, "ho");
    EXPECT_EQ(again->stamp.digest, base::content_hash(expected)) << "written back in UTF-16 with its mark";

    // A stale digest is a conflict the window asks about; binary members do not open.
    auto stale = write_member_document(wide, "x", loaded->stamp.encoding, loaded->stamp.digest, false, quiet_context());
    ASSERT_FALSE(stale);
    ASSERT_TRUE(stale.error().conflict);
    EXPECT_TRUE(stale.error().conflict->exists);
    // This member has a NUL byte and no mark, so it counts as binary. The UTF-16 member has NUL
    // bytes too, but its mark says how to read them.
    auto blob = load_member_for_editing(member_of(zip, "blob"), quiet_context());
    ASSERT_FALSE(blob);
    EXPECT_EQ(blob.error().message(), binary_file_message);

    // The disk check of a member document looks at the archive file.
    EditorDocuments documents;
    EditorDocument document;
    document.id = 4;
    document.path = wide.to_display_string();
    document.member = wide;
    // The stamp of the last successful write, so the document matches the archive as it is now.
    document.stamp = *written;
    documents.add(std::move(document));
    auto checks = disk_checks(documents);
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].location, wide);
    EXPECT_EQ(checks[0].state, app::panels::file_state_at_path(zip));

    // A member without a mark is read in the encoding the settings give and written back in it.
    auto note = member_of(zip, "note.txt");
    auto cp1251 = *app::panels::parse_encoding_name("windows1251");
    auto cyrillic = load_member_for_editing(note, quiet_context(), cp1251);
    ASSERT_TRUE(cyrillic) << cyrillic.error().chain();
    EXPECT_EQ(cyrillic->text, "Привет\n");
    ASSERT_TRUE(write_member_document(note, "Привет!\n", cyrillic->stamp.encoding, cyrillic->stamp.digest, false, quiet_context()));
    // Compares digests instead of texts, which proves the stored bytes are windows-1251 and not a
    // UTF-8 form of the same letters.
    EXPECT_EQ(base::content_hash(std::string("\xcf\xf0\xe8\xe2\xe5\xf2!\n")),
              load_member_for_editing(member_of(zip, "note.txt"), quiet_context(), cp1251)->stamp.digest);
    EXPECT_FALSE(load_member_for_editing(member_of(zip, "note.txt"), quiet_context())) << "not UTF-8";
}

} // namespace

namespace {

// An empty view for the window's root. The test needs a window for its editor states but nothing
// drawn in it.
struct Blank {
    gui::AnyElement render(gui::Window&, gui::Context<Blank>&) { return gui::AnyElement(gui::div()); }
};

} // namespace

// For each case the saved text is loaded into an editor, edited step by step, and compared with
// the saved digest. A match makes the document clean again, and it is reported once for a version
// of the text.
TEST(EditorFiles, ATextEditedBackToTheSavedBytesIsCleanOnce)
{
    gui::TestAppContext cx;
    ui_components::testing::init_app(cx);
    std::optional<gui::Window*> window;
    auto handle = ui_base::root::Root::open_window(cx.app(), {}, [&](gui::Window& w, gui::App& app) {
        // The callback is where the window can be reached, so its address is kept for the editor
        // states created below.
        window = &w;
        return app.new_entity<Blank>([](auto&) { return Blank {}; });
    });
    ASSERT_TRUE(handle && window);
    gui::Window& w = **window;
    struct Case {
        const char* name;
        const char* saved; // the file's text
        app::panels::TextEncoding encoding;
        // Each offset refers to the text as the earlier edits left it. In the third case x goes in
        // at 3, which moves the space to 4, and deleting there gives "letxa;": 7 bytes with the
        // line break, as before, but not the same ones.
        std::vector<std::pair<std::size_t, const char*>> edits; // (offset, insert) or (offset, nullptr: delete a byte)
        bool read_only;
        // Whether the edited text counts as the saved one. A read-only document gives false even
        // when its text is back to what it was.
        bool matches;
    } cases[] = {
        { "a character typed and deleted", "let a;\n", {}, { { 3, "x" }, { 3, nullptr } }, false, true },
        { "one byte more", "let a;\n", {}, { { 3, "x" } }, false, false },
        { "the same length, other bytes", "let a;\n", {}, { { 3, "x" }, { 4, nullptr } }, false, false },
        { "read-only", "let a;\n", {}, { { 3, "x" }, { 3, nullptr } }, true, false },
        { "UTF-8 with a mark", "caf\xC3\xA9\n", { app::panels::Encoding::Utf8, true }, { { 0, "x" }, { 0, nullptr } }, false, true },
        { "a character Windows-1252 cannot hold", "abc\n", { app::panels::Encoding::Windows1252, false }, { { 0, "\xE4\xB8\xAD" }, { 0, nullptr }, { 0, nullptr }, { 0, nullptr } }, false, false },
    };
    for (const auto& c : cases) {
        EditorDocument document;
        document.read_only = c.read_only;
        document.view = cx.app().new_entity<EditorState>([&](gui::Context<EditorState>& ec) { return EditorState(w, ec); });
        document.view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& ec) { s.set_value(c.saved, w, ec); });
        // The digest is that of the encoded bytes a save would write, mark included, and not of
        // the editor's UTF-8 text.
        auto bytes = app::panels::encode_text_for_save(c.encoding, c.saved);
        ASSERT_TRUE(bytes) << c.name;
        document.stamp.digest = base::content_hash(*bytes);
        document.stamp.encoding = c.encoding;
        // Read after set_value, since filling the editor is not an edit by the user. Without this
        // the document would start out as changed.
        document.saved_version = document.view.read(cx.app()).text_version();
        // The version is still the saved one, so there is no return to the saved text to report.
        EXPECT_FALSE(text_matches_saved_file(document, cx.app())) << c.name << ": nothing changed";
        for (auto [offset, insert] : c.edits)
            document.view.update(cx.app(), [&](EditorState& s, gui::Context<EditorState>& ec) {
                ::text::ByteCount at(offset);
                // An insertion replaces the empty range at the offset. A deletion replaces the one
                // byte there with nothing.
                s.apply_edits({ { ::text::ByteRange { at, insert ? at : at + ::text::ByteCount(1) }, insert ? insert : "" } }, w, ec);
            });
        EXPECT_EQ(text_matches_saved_file(document, cx.app()), c.matches) << c.name;
        // This comes after the comparison, since a match found there is what makes the document
        // clean although its version has moved on.
        EXPECT_EQ(has_unsaved_changes(document, cx.app()), !c.matches) << c.name;
        EXPECT_FALSE(text_matches_saved_file(document, cx.app())) << c.name << ": that version was already matched";
    }
}

TEST(EditorFiles, TheStatusLineSaysWhereTheTextStands)
{
    struct Case {
        // The three flags are saving, read-only and unchanged, in this order, followed by an
        // optional encoding name and an optional reload error. Saving is shown before Modified and
        // Read only before Saved. The optional parts are added behind a middle dot when they are
        // set.
        EditorStatus status;
        const char* text;
    } cases[] = {
        { { false, false, true }, "Saved" },
        { { false, false, false }, "Modified \u00b7 F2 / Ctrl+S to save" },
        { { true, false, false }, "Saving\u2026" },
        { { false, true, true }, "Read only" },
        { { false, true, true, "UTF-16" }, "Read only \u00b7 UTF-16" },
        { { false, false, true, std::nullopt, "Permission denied" }, "Saved \u00b7 Could not reload: Permission denied" },
        { { false, false, false, "Latin-1", "gone" }, "Modified \u00b7 F2 / Ctrl+S to save \u00b7 Latin-1 \u00b7 Could not reload: gone" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(editor_status_text(c.status), c.text);
}
