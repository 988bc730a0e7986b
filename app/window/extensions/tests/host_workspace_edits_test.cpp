// A host's workspace edit: its entries read as file edits (an entry without edits is nothing to
// do), and real files changed all or nothing inside the host's trusted root.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/hosts/tests/recording_host.hpp"
#include "app/window/editor/host_workspace_edits.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/extensions/vscode_extensions.hpp"
#include "base/file_uri.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using base::json::Value;

// The SHA-256 of the text as a JSON array of 32 numbers. Reading each byte as unsigned char keeps
// it in 0 to 255; a plain char could give negative numbers.
Value digest(std::string_view text)
{
    Value out = Value::array();
    for (unsigned char byte : base::sha256(text))
        out.push_back(byte);
    return out;
}

// One file's text edits in the form a host sends them. `base` is the text the host claims to have
// edited, and it is not read from disk, so a test can pass a text that differs from the file and
// get a stale digest. The path must convert to a URI, since the result is dereferenced unchecked.
Value entry(const fs::path& path, std::string_view base, Value edits)
{
    return Value { { "uri", *base::path_to_file_uri(path) }, { "digest", digest(base) }, { "edits", std::move(edits) } };
}

// An edit within a single line, from character `from` up to but not including `to`. Equal
// positions insert: replace(0, 4, 4, "!") turns "beta" into "beta!".
Value replace(unsigned line, unsigned from, unsigned to, std::string text)
{
    return Value { { "range", { { "start", { { "line", line }, { "character", from } } }, { "end", { { "line", line }, { "character", to } } } } },
        { "newText", std::move(text) } };
}

// The whole file as text. A file that cannot be opened reads as an empty string, so the tests ask
// fs::exists when they mean that a file is gone.
std::string read(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs host_file_edits alone, without a window or real files; the paths under /w are only names.
// An entry with an empty edit list yields no file edit, while a single bad range refuses the whole
// list even when a good edit stands before it.
TEST(HostWorkspaceEdits, EntriesBecomeFileEditsAndAnEntryWithoutEditsIsNothingToDo)
{
    const fs::path file = "/w/a.txt";
    struct Case {
        const char* what;
        Value files;
        std::size_t entries; // when read
        const char* error; // else
    } cases[] = {
        { "no files", Value::array(), 0, nullptr },
        { "a file without edits", Value::array({ entry(file, "x", Value::array()) }), 0, nullptr },
        { "one edit", Value::array({ entry(file, "x", Value::array({ replace(0, 0, 1, "y") })) }), 1, nullptr },
        { "a file operation", Value::array({ Value { { "kind", "rename" }, { "uri", "file:///w/a" }, { "newUri", "file:///w/b" } } }), 0,
            "Renaming, creating and deleting files is not supported here" },
        { "a short digest", Value::array({ Value { { "uri", "file:///w/a" }, { "digest", Value::array({ 1, 2 }) }, { "edits", Value::array() } } }), 0,
            "Contents changed during workspace edit" },
        { "a negative position", Value::array({ entry(file, "x", Value::array({ replace(0, 0, 1, "y"), Value { { "range", { { "start", { { "line", -1 }, { "character", 0 } } },
            { "end", { { "line", 0 }, { "character", 0 } } } } }, { "newText", "" } } })) }), 0,
            "Language server returned invalid or overlapping text ranges" },
        { "no text", Value::array({ entry(file, "x", Value::array({ Value { { "range", replace(0, 0, 0, "")["range"] } } })) }), 0,
            "Language server returned invalid or overlapping text ranges" },
    };
    for (const Case& c : cases) {
        // This local hides the read() helper above for the rest of the loop body.
        auto read = app::window::host_file_edits(c.files);
        if (c.error) {
            ASSERT_FALSE(read) << c.what;
            EXPECT_EQ(read.error().message(), c.error) << c.what;
        } else {
            ASSERT_TRUE(read) << c.what << ": " << read.error().chain();
            EXPECT_EQ(read->size(), c.entries) << c.what;
        }
    }
}

// Three edits run in turn on the same files. The two refused ones start with a valid change to
// a.txt, so finding "alpha" untouched shows that one bad entry holds back the good one too. The
// last edit relies on both files still having their first text.
TEST(HostWorkspaceEdits, FilesChangeAllOrNothingAndOnlyInsideTheHostsTrustedRoot)
{
    app::window::fixtures::OpenWindow w;
    // The temporary folder may be reached through a symbolic link. Resolving it once gives the
    // trusted folder, the catalog's root and the entries' URIs the same spelling.
    fs::path root = fs::canonical(w.place.path());
    base::testing::TempDir elsewhere;
    fs::path a = root / "a.txt", b = root / "b.txt", outside = elsewhere.path() / "c.txt";
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before an edit reads it.
    std::ofstream(a) << "alpha\n";
    std::ofstream(b) << "beta\n";
    std::ofstream(outside) << "gamma\n";
    app::hosts::testing::RecordingHost host;
    Value catalog { { "kind", "catalog" }, { "catalog", { { "extensions", Value::array() }, { "commands", Value::array() },
        { "documents", Value::array() }, { "root", root.string() }, { "language", false }, { "trusted", true } } } };
    // Trusts the root, sends the catalog, then applies the edit, all in one window pass. The
    // catalog comes first because it tells the window this host's root, and it goes through the
    // same sink as the edit. The result is carried out of the callback by reference.
    auto apply = [&](Value files) {
        base::Result<void> out;
        w.in_window([&](app::window::Ostrel& o, gui::Window& window, gui::Context<app::window::Ostrel>& c) {
            o.settings.settings.trusted_folders = { root };
            app::window::dispatch_host_window_event(o, 1, host.sink, catalog, window, c);
            out = app::window::apply_host_workspace_edit(o, host.sink, files, window, c);
        });
        return out;
    };

    // The second file's digest is of another text: neither file changes.
    auto refused = apply(Value::array({ entry(a, "alpha\n", Value::array({ replace(0, 0, 5, "ALPHA") })),
        entry(b, "not beta\n", Value::array({ replace(0, 0, 4, "BETA") })) }));
    EXPECT_FALSE(refused);
    EXPECT_EQ(read(a), "alpha\n");
    EXPECT_EQ(read(b), "beta\n");

    // A file outside the root is not the host's to change.
    auto far = apply(Value::array({ entry(a, "alpha\n", Value::array({ replace(0, 0, 5, "ALPHA") })),
        entry(outside, "gamma\n", Value::array({ replace(0, 0, 5, "GAMMA") })) }));
    EXPECT_FALSE(far);
    EXPECT_EQ(read(a), "alpha\n");
    EXPECT_EQ(read(outside), "gamma\n");

    // b.txt is named twice: the entry without edits adds nothing, and the other inserts at
    // character 4, just before the newline.
    auto applied = apply(Value::array({ entry(a, "alpha\n", Value::array({ replace(0, 0, 5, "ALPHA") })), entry(b, "beta\n", Value::array()),
        entry(b, "beta\n", Value::array({ replace(0, 4, 4, "!") })) }));
    ASSERT_TRUE(applied) << applied.error().chain();
    EXPECT_EQ(read(a), "ALPHA\n");
    EXPECT_EQ(read(b), "beta!\n");
}

// The same rename, create and delete run first with a text edit that fails and later with one that
// fits. The failing edit names B/x.txt, a path that exists only once A has been renamed, and its
// digest is of another text. So the earlier operations must be undone for the checks to hold.
TEST(HostWorkspaceEdits, FileOperationsRunInOrderWithTheTextEditsAndAreTakenBackWithThem)
{
    app::window::fixtures::OpenWindow w;
    fs::path root = fs::canonical(w.place.path());
    fs::create_directories(root / "A");
    std::ofstream(root / "A" / "x.txt") << "in A\n";
    std::ofstream(root / "old.txt") << "old\n";
    app::hosts::testing::RecordingHost host;
    auto catalog = [&](const fs::path& folder) {
        return Value { { "kind", "catalog" }, { "catalog", { { "extensions", Value::array() }, { "commands", Value::array() },
            { "documents", Value::array() }, { "root", folder.string() }, { "language", false }, { "trusted", true } } } };
    };
    // Takes the folder as a parameter so that the trusted folder and the catalog's root can be
    // moved away from the files together.
    auto apply = [&](Value files, const fs::path& folder) {
        base::Result<void> out;
        w.in_window([&](app::window::Ostrel& o, gui::Window& window, gui::Context<app::window::Ostrel>& c) {
            o.settings.settings.trusted_folders = { folder };
            app::window::dispatch_host_window_event(o, 1, host.sink, catalog(folder), window, c);
            out = app::window::apply_host_workspace_edit(o, host.sink, files, window, c);
        });
        return out;
    };
    auto uri = [](const fs::path& path) { return *base::path_to_file_uri(path); };
    Value rename_a { { "kind", "rename" }, { "uri", uri(root / "A") }, { "newUri", uri(root / "B") }, { "options", Value::object() } };
    Value create { { "kind", "create" }, { "uri", uri(root / "new.txt") }, { "options", Value::object() }, { "contents", "bmV3Cg==" } };
    Value remove { { "kind", "delete" }, { "uri", uri(root / "old.txt") }, { "options", Value::object() } };

    // The text edit of the renamed file does not fit its text: nothing stays changed.
    auto refused = apply(Value::array({ rename_a, create, remove, entry(root / "B" / "x.txt", "not in A\n", Value::array({ replace(0, 0, 2, "out") })) }), root);
    EXPECT_FALSE(refused);
    EXPECT_EQ(read(root / "A" / "x.txt"), "in A\n");
    EXPECT_FALSE(fs::exists(root / "B"));
    EXPECT_FALSE(fs::exists(root / "new.txt"));
    EXPECT_EQ(read(root / "old.txt"), "old\n");

    // Outside the host's trusted root no file operation runs.
    base::testing::TempDir elsewhere;
    // Here the host does have a trusted root, but it is another folder, so the refusal comes from
    // where old.txt lies and not from missing trust.
    auto far = apply(Value::array({ remove }), fs::canonical(elsewhere.path()));
    EXPECT_FALSE(far);
    EXPECT_EQ(read(root / "old.txt"), "old\n");

    // A text edit before the rename goes with the file to its new place.
    auto applied = apply(Value::array({ entry(root / "A" / "x.txt", "in A\n", Value::array({ replace(0, 0, 2, "out") })), rename_a, create, remove }), root);
    // The edit names A/x.txt, its place before the rename, and replaces characters 0 to 2, so "in
    // A" becomes "out A" and is then found under B.
    ASSERT_TRUE(applied) << applied.error().chain();
    EXPECT_EQ(read(root / "B" / "x.txt"), "out A\n");
    EXPECT_EQ(read(root / "new.txt"), "new\n");
    EXPECT_FALSE(fs::exists(root / "old.txt"));
    EXPECT_FALSE(fs::exists(root / "A"));
    std::size_t aside = 0;
    // Counts the direct children of the root whose names begin with the prefix; each match adds
    // one.
    for (const auto& item : fs::directory_iterator(root))
        aside += item.path().filename().string().starts_with(".ostrel-edit-");
    EXPECT_EQ(aside, 0u) << "nothing is left set aside";
}

// Asks workspace_edit_refusal about run 7 under six states of the window. Each refused case has
// one thing wrong and the rest right, so its message can come from that condition alone. The last
// case has everything in place and expects no refusal.
TEST(HostWorkspaceEdits, AnEditOfTheRunningCommandIsRefusedWithTheReasonWhenItsEditorRunOrTextMoved)
{
    app::window::fixtures::OpenWindow w;
    fs::path file = fs::canonical(w.place.path()) / "notes.txt";
    std::ofstream(file) << "notes\n";
    base::testing::TempDir hosts;
    std::uint64_t editor = 0, version = 0;
    w.in_window([&](app::window::Ostrel& o, gui::Window& window, gui::Context<app::window::Ostrel>& c) {
        app::window::scan_vscode_extensions(o, c.app());
        // The registry keeps its files in the test's own temporary folder. The cases below begin
        // and end commands on it directly, without running an extension.
        o.vscode->registry.emplace(hosts.path() / "hosts", hosts.path() / "state.sqlite3", [](app::hosts::HostItem) {},
                                   std::make_shared<app::state::ExtensionLogs>());
        app::window::open_editor_file(o, 0, file, false, window, c);
    });
    // Finds the opened document by its path, in a pass after the one that opened it, and keeps its
    // id and text version as the values that count as unchanged.
    w.in_window([&](app::window::Ostrel& o, gui::Window&, gui::Context<app::window::Ostrel>& c) {
        for (const auto& [id, document] : o.editors.documents)
            if (document.path == file) {
                editor = id;
                version = document.view.read(c.app()).text_version();
            }
    });
    // Zero stands for not found. The cases are built from this id, so the test stops here without
    // one.
    ASSERT_NE(editor, 0u) << "the editor did not open";
    struct Case {
        const char* what;
        std::optional<std::uint64_t> run_editor;
        std::optional<std::uint64_t> running; // the pending run, none when no run is pending
        std::uint64_t edit_version;
        // The exact message expected, or none when the edit may go ahead.
        std::optional<std::string_view> refusal;
    } cases[] = {
        { "a run without an editor", std::nullopt, 7, version, "This operation requires an editor" },
        { "the run's editor closed", editor + 1000, 7, version, "Editor closed" },
        { "another run pending", editor, 8, version, "The originating command changed" },
        { "no run pending", editor, std::nullopt, version, "The originating command changed" },
        { "the text changed since", editor, 7, version + 1, "The source document changed" },
        { "all as the edit was made", editor, 7, version, std::nullopt },
    };
    for (const Case& c : cases)
        w.in_window([&](app::window::Ostrel& o, gui::Window&, gui::Context<app::window::Ostrel>& cx) {
            auto& vs = *o.vscode;
            vs.run_editor = c.run_editor;
            // The window is shared by all cases, so the run left by the previous one is ended
            // first. Without this, "no run pending" would still find run 8 from the case before
            // it.
            if (auto pending = vs.registry->running_command())
                vs.registry->end_command(pending->id);
            if (c.running)
                vs.registry->begin_command(*c.running, "pub.one", "edit", app::hosts::HostClock::now());
            // The edit always claims to come from run 7, so a pending run 8 counts as another
            // command.
            EXPECT_EQ(app::window::workspace_edit_refusal(o, 7, c.edit_version, cx.app()), c.refusal) << c.what;
        });
}

} // namespace
