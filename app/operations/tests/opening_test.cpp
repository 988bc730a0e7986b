// Opening entries: the name rules, the decision Enter makes, and the desktop opener run
// as a real process (a recording stand-in for xdg-open that writes down its arguments).
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "app/operations/desktop_opener.hpp"
#include "app/operations/opening.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace app::operations;
using namespace std::chrono_literals;

// Checks opening an entry in three stages: the rules that read a type from a name, the choice
// decide_activation makes from an entry and its inputs, and DesktopOpener starting a real program.
// The rules and the choice are tables whose rows are compared field by field. For the opener,
// SetUp writes a shell script that stores its arguments in a record file, and recorded() reads
// them back through slurp. After open() the tests poll that record, which works because slurp
// gives an empty string for a file that does not exist yet.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), {} };
}

TEST(OpeningRules, KeysLanguagesImagesAndMedia)
{
    struct Case {
        const char* name;
        // Lower-cased last extension with its dot, or the whole lower-cased name when there is no
        // extension: "x.tar.GZ" gives ".gz", "Makefile" gives "makefile". A leading dot alone
        // starts no extension, so ".bashrc" stays whole. Lower-casing reaches beyond ASCII, as
        // "ÉCOLE" shows.
        const char* key;
        const char* language;
        bool image;
        // Wider than the image flag: pictures set both, while "clip.MkV" is media without being an
        // image.
        bool media;
    } cases[] = {
        { "a.LOG", ".log", "text", false, false },
        { "Makefile", "makefile", "text", false, false },
        { ".bashrc", ".bashrc", "text", false, false },
        { "notes.md", ".md", "markdown", false, false },
        { "Build.RS", ".rs", "rust", false, false },
        { "x.tar.GZ", ".gz", "text", false, false },
        { "app.mts", ".mts", "typescript", false, false },
        // TSX has a grammar of its own (JSX inside TypeScript), under VS Code's id.
        { "App.TSX", ".tsx", "typescriptreact", false, false },
        { "lib.pyi", ".pyi", "python", false, false },
        { "photo.PNG", ".png", "text", true, true },
        { "clip.MkV", ".mkv", "text", false, true },
        { "icon.svg", ".svg", "text", true, true },
        { "ÄRGER.TXT", ".txt", "text", false, false },
        { "ÉCOLE", "école", "text", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(viewer_presentation_key(fs::path("/d") / c.name), c.key);
        EXPECT_EQ(editor_language_for_path(fs::path("/d") / c.name), c.language);
        EXPECT_EQ(image_format_for(fs::path("/d") / c.name).has_value(), c.image);
        // Takes the bare name, where the three calls above take a full path.
        EXPECT_EQ(builtin_media_name(c.name), c.media);
    }
    // The root has no file name, so its key is empty rather than "/".
    EXPECT_EQ(viewer_presentation_key("/"), "");
    EXPECT_EQ(image_format_for("/d/p.JPEG"), ImageFormat::Jpeg);
    EXPECT_FALSE(builtin_media_name("photo.avif"));
    EXPECT_TRUE(is_video_path("clip.WebM"));
    EXPECT_FALSE(is_video_path("photo.png"));
    // The whole name is a dotfile's stem here, so there is no extension to match.
    EXPECT_FALSE(is_video_path(".mp4"));
}

TEST(Activation, WhatEnterAndADoubleClickDo)
{
    using Kind = Activation::Kind;
    // Carries no full stop; the expected messages below show that one is added when the warning
    // becomes a sentence.
    const std::string rlo_warning = "Name contains characters that reverse the displayed text";
    struct Case {
        const char* what;
        ActivatedEntry entry;
        ActivationInputs inputs;
        Kind kind;
        std::string title;
        std::string message;
        // True just where being a program is the sole reason to ask. A name warning turns it off,
        // since that question comes up even with confirmation switched off.
        bool offer_dont_ask;
        bool view_only;
    };
    // Fixes the third input, the archive flag, to false. The archive row needs it true and
    // therefore writes its inputs out in full.
    auto in = [](bool running, bool confirm, std::optional<std::string> warning = {}, std::string safe = "") {
        return ActivationInputs { running, confirm, false, std::move(warning), std::move(safe) };
    };
    // An entry reads name, path, local, folder, mode. Either an extension or an execute bit makes
    // a program: setup.EXE asks with mode 0644, and run-me asks because of 0755. With both a
    // warning and a program type, as for x.sh, the title is the program one and the warning comes
    // first in the message. Without the first input, a double click, even a.exe with 0755 opens
    // inside.
    std::vector<Case> cases {
        { "a folder", { "dir", "/d/dir", true, true, 0755 }, in(true, true), Kind::EnterFolder, "", "", false, false },
        { "an archive", { "a.zip", "/d/a.zip", true, false, 0644 }, { true, true, true, {}, "a.zip" },
          Kind::BrowseArchive, "", "", false, false },
        { "setup.EXE without execute bits", { "setup.EXE", "/d/setup.EXE", true, false, 0644 },
          in(true, true, {}, "setup.EXE"), Kind::Ask, "Run Program?",
          "Open “setup.EXE” with the system?\nIts real file type is .exe, which the system runs as a program, script, "
          "installer or link.",
          true, false },
        { "an executable script", { "run-me", "/d/run-me", true, false, 0755 }, in(true, true, {}, "run-me"), Kind::Ask,
          "Run Program?",
          "Open “run-me” with the system?\nIt is marked as executable, so the system may run it as a program.", true,
          false },
        { "an executable script, not confirmed", { "run-me", "/d/run-me", true, false, 0755 }, in(true, false),
          Kind::HandToDesktop, "", "", false, false },
        { "a name ending in a dot", { "notes.", "/d/notes.", true, false, 0644 }, in(true, true), Kind::HandToDesktop,
          "", "", false, false },
        { "a deceptive name", { "report.pdf", "/d/r", true, false, 0644 }, in(true, false, rlo_warning, "report.pdf"),
          Kind::Ask, "Open Suspicious File?",
          "Open “report.pdf” with the system?\nName contains characters that reverse the displayed text.", false,
          false },
        { "a deceptive program", { "x.sh", "/d/x.sh", true, false, 0644 }, in(true, true, rlo_warning, "x.sh"), Kind::Ask,
          "Run Program?",
          "Open “x.sh” with the system?\nName contains characters that reverse the displayed text.\nIts real file type "
          "is .sh, which the system runs as a program, script, installer or link.",
          false, false },
        { "a plain file", { "a.txt", "/d/a.txt", true, false, 0644 }, in(true, true), Kind::HandToDesktop, "", "", false,
          false },
        { "a remote file", { "a.txt", "/r/a.txt", false, false, 0644 }, in(true, true), Kind::OpenInside, "", "", false,
          true },
        { "a double click on a program", { "a.exe", "/d/a.exe", true, false, 0755 }, in(false, true), Kind::OpenInside,
          "", "", false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto got = decide_activation(c.entry, c.inputs);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.title, c.title);
        EXPECT_EQ(got.message, c.message);
        EXPECT_EQ(got.offer_dont_ask, c.offer_dont_ask);
        EXPECT_EQ(got.view_only, c.view_only);
    }
}

class OpenerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        recorder = tmp / "fake-xdg-open";
        // The script ends each argument with a zero byte, which no argument can contain, so spaces
        // and newlines inside a path survive. The stream is a temporary and closes at the end of
        // this statement; a script still open for writing could not be executed on Linux.
        std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"" << (tmp / "record").string() << "\"\n";
        fs::permissions(recorder, fs::perms::owner_all);
    }
    // Splits the record at its zero bytes. For "--flag", zero, "/x", zero, start moves from 0 to 7
    // to 10 and two arguments come out. Bytes after the last zero are dropped, so a missing, empty
    // or half-written record never yields a partial argument.
    std::vector<std::string> recorded()
    {
        std::string bytes = slurp(tmp / "record");
        std::vector<std::string> args;
        for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            args.push_back(bytes.substr(start, end - start));
        return args;
    }
    base::testing::TempDir tmp;
    fs::path recorder;
};

TEST_F(OpenerTest, ThePathIsOneArgumentAndNoShellSeesIt)
{
    // Holds a space, a semicolon, both forms of command substitution, both quote characters and a
    // newline. A shell that parsed this name would split it or run one of the touch commands.
    fs::path nasty = tmp / "a b; touch pwned $(touch pwned2) `touch pwned3` 'q\"\nline.pdf";
    std::ofstream(nasty) << "x";
    // Commands are tried in order. The first program does not exist, so the second must run, with
    // its own fixed argument ahead of the path.
    DesktopOpener opener({ { (tmp / "missing-opener").string() }, { recorder.string(), "--flag" } });
    EXPECT_EQ(opener.open_and_wait(nasty), 0);
    EXPECT_EQ(recorded(), (std::vector<std::string> { "--flag", nasty.string() }));
    // The touch commands use relative names, so their files would land in the working directory;
    // both that and the temporary directory are checked.
    for (const char* name : { "pwned", "pwned2", "pwned3" })
        EXPECT_FALSE(fs::exists(tmp / name) || fs::exists(name)) << name;
}

TEST_F(OpenerTest, OpenReturnsAtOnceAndTheHandlerStillRuns)
{
    DesktopOpener opener({ { recorder.string() } });
    opener.open(tmp / "doc.odt");
    // Waits at most 200 times 20 ms, about 4 s, and leaves as soon as one complete argument can be
    // read.
    for (int i = 0; i < 200 && recorded().empty(); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(recorded(), std::vector<std::string> { (tmp / "doc.odt").string() });
    // With no command that can be started, the result is -1, which a program's own exit status
    // cannot be.
    EXPECT_EQ(DesktopOpener({ { (tmp / "none").string() } }).open_and_wait(tmp / "doc.odt"), -1);
}

// A handler that ends badly is heard of with its status, named in the notice text; one that
// succeeds calls nothing.
TEST_F(OpenerTest, AFailingHandlerReportsItsStatus)
{
    fs::path failing = tmp / "failing-opener";
    std::ofstream(failing) << "#!/bin/sh\nexit 4\n";
    fs::permissions(failing, fs::perms::owner_all);
    std::promise<int> heard;
    // The opener object is gone at the end of this statement, so the status must reach the promise
    // without the test keeping the opener alive.
    DesktopOpener({ { failing.string() } }).open(tmp / "doc.odt", [&](int status) { heard.set_value(status); });
    auto future = heard.get_future();
    // Stops the test if no status comes within 10 s; the get() below would otherwise block without
    // limit.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), 4);

    // Atomic because the callback may run on another thread than the one that reads the flag.
    std::atomic<bool> called { false };
    DesktopOpener({ { recorder.string() } }).open(tmp / "fine.odt", [&](int) { called = true; });
    for (int i = 0; i < 200 && recorded().empty(); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_EQ(recorded(), std::vector<std::string> { (tmp / "fine.odt").string() });
    // The record can be complete before the script has exited. Checking at once could pass merely
    // because the exit status had not been handled yet.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(called);

    struct Case {
        int status;
        std::string text;
    };
    // Statuses 3, 4 and -1 have their own sentences, -1 being what open_and_wait returned above
    // when nothing started. Another value, such as 9, falls back to a sentence that carries the
    // number.
    for (const Case& c : std::vector<Case> {
             { 3, "Could not open /d/a.odt: no application is set up to open it." },
             { 4, "Could not open /d/a.odt: the application that opens it failed." },
             { -1, "Could not open /d/a.odt: no desktop opener (xdg-open or gio) could be started." },
             { 9, "Could not open /d/a.odt: the desktop opener ended with status 9." },
         })
        EXPECT_EQ(opener_failure_text("/d/a.odt", c.status), c.text);
}

} // namespace
