// Workspace edits on real files in a temporary folder: all or nothing, one item a file, kept
// permission bits and hard links, refusals, races between reading and writing, restores.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/operations/workspace_edits.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "base/sha256.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::operations {
namespace {

namespace fs = std::filesystem;

std::string uri(const fs::path& path) { return *base::path_to_file_uri(path); }
std::string read(const fs::path& path) { return *base::read_file(path); }

// Replaces the first "old" of row 0 with "new" (rows and columns as a server gives them).
ProtocolTextEdit rename_at(std::uint64_t row, std::uint64_t column, std::uint64_t length, std::string text)
{
    return { { ::text::RowCount(row), ::text::Utf16Count(column) },
        { ::text::RowCount(row), ::text::Utf16Count(column + length) }, std::move(text) };
}

struct Fixture {
    base::testing::TempDir dir;
    fs::path a = dir.write("ws/a.ts", "export function greet() {}\n");
    fs::path b = dir.write("ws/b.ts", "import { greet } from './a';\ngreet();\n");
    fs::path c = dir.write("ws/c.ts", "greet(); greet();\n");
    WorkspaceEditContext context { { dir.path() / "ws" }, {}, {}, {}, {} };

    std::vector<FileTextEdits> rename_batch() const
    {
        return {
            { uri(a), std::nullopt, { rename_at(0, 16, 5, "hello") } },
            { uri(b), std::nullopt, { rename_at(0, 9, 5, "hello"), rename_at(1, 0, 5, "hello") } },
            { uri(c), std::nullopt, { rename_at(0, 0, 5, "hello"), rename_at(0, 9, 5, "hello") } },
        };
    }
    bool untouched() const
    {
        return read(a) == "export function greet() {}\n" && read(b) == "import { greet } from './a';\ngreet();\n"
            && read(c) == "greet(); greet();\n";
    }
};

TEST(WorkspaceEdits, EditsApplyInTheirPlaceWhateverOrderTheyCameIn)
{
    ::text::Rope text("one two\r\nthree\n");
    auto at = [](std::uint64_t row, std::uint64_t column) { return ::text::Position { ::text::RowCount(row), ::text::Utf16Count(column) }; };
    struct Case {
        const char* what;
        std::vector<ProtocolTextEdit> edits;
        std::optional<std::string> result; // none: refused
    };
    const Case cases[] = {
        { "a replacement listed before an insertion at its start", { { at(0, 4), at(0, 7), "2" }, { at(0, 4), at(0, 4), ">" } },
          "one >2\r\nthree\n" },
        { "two insertions at one point keep their order", { { at(0, 3), at(0, 3), "a" }, { at(0, 3), at(0, 3), "b" } },
          "oneab two\r\nthree\n" },
        { "later edits listed first", { { at(1, 0), at(1, 5), "3" }, { at(0, 0), at(0, 3), "1" } }, "1 two\r\n3\n" },
        // The end of a CRLF line's content is before its CR.
        { "an insertion at the end of a CRLF line", { { at(0, 7), at(0, 7), "!" } }, "one two!\r\nthree\n" },
        { "overlapping edits", { { at(0, 0), at(0, 5), "" }, { at(0, 4), at(0, 7), "" } }, std::nullopt },
        { "a position past its line", { { at(0, 9), at(0, 9), "" } }, std::nullopt },
    };
    for (const auto& c : cases) {
        auto resolved = resolve_text_edits(text, c.edits);
        ASSERT_EQ(resolved.has_value(), c.result.has_value()) << c.what;
        if (!resolved)
            continue;
        std::string out = text.to_string();
        for (auto it = resolved->rbegin(); it != resolved->rend(); ++it)
            out.replace(it->range.start.value, it->range.end.value - it->range.start.value, it->text);
        EXPECT_EQ(out, *c.result) << c.what;
    }
}

TEST(WorkspaceEdits, ABatchChangesEveryFileAndKeepsTheirModes)
{
    Fixture f;
    ::chmod(f.b.c_str(), 0640);
    // b.ts has a second name: it is written in place, so both names show the new text.
    fs::path link = f.dir.path() / "ws/b-link.ts";
    fs::create_hard_link(f.b, link);
    // c.ts belongs to another user (where the test may give it away): written in place, it
    // keeps its owner.
    bool given_away = ::geteuid() == 0 && ::chown(f.c.c_str(), 65534, 65534) == 0;
    struct stat before_c {};
    ::stat(f.c.c_str(), &before_c);
    auto outcome = apply_workspace_text_edits(f.rename_batch(), f.context);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->files_written, 3u);
    EXPECT_EQ(read(f.a), "export function hello() {}\n");
    EXPECT_EQ(read(f.b), "import { hello } from './a';\nhello();\n");
    EXPECT_EQ(read(link), read(f.b));
    EXPECT_EQ(read(f.c), "hello(); hello();\n");
    struct stat st {};
    ::stat(f.b.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_nlink, 2u);
    if (given_away) {
        struct stat after_c {};
        ::stat(f.c.c_str(), &after_c);
        EXPECT_EQ(after_c.st_uid, 65534u);
        EXPECT_EQ(after_c.st_ino, before_c.st_ino);
    }
    for (const auto& entry : fs::directory_iterator(f.dir.path() / "ws"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
}

// A file named twice, also through a link, refuses the batch: the second item's positions
// were made for a text the first changes.
TEST(WorkspaceEdits, AFileNamedTwiceRefusesTheBatch)
{
    Fixture f;
    fs::path alias = f.dir.path() / "ws/alias.ts";
    fs::create_symlink(f.c, alias);
    for (const fs::path& second : { f.c, alias }) {
        std::vector<FileTextEdits> batch {
            { uri(f.c), std::nullopt, { rename_at(0, 0, 5, "hello") } },
            { uri(f.a), std::nullopt, { rename_at(0, 16, 5, "hello") } },
            { uri(second), base::sha256_hex("greet(); greet();\n"), { rename_at(0, 9, 5, "hello") } },
        };
        auto outcome = apply_workspace_text_edits(batch, f.context);
        ASSERT_FALSE(outcome) << second;
        EXPECT_EQ(outcome.error().message(), "Duplicate workspace edit target: " + fs::canonical(f.c).string());
        EXPECT_TRUE(f.untouched());
    }
}

// An open file is not written: each of its editors gets the change against its own text, with
// the holder and editor it was listed under.
TEST(WorkspaceEdits, OpenFilesGoToEachOfTheirEditors)
{
    Fixture f;
    std::vector<FileTextEdits> batch {
        { uri(f.c), std::nullopt, { rename_at(0, 0, 5, "hello"), rename_at(0, 9, 5, "hello") } },
        { uri(f.a), std::nullopt, { rename_at(0, 16, 5, "hello") } },
    };
    f.context.editor_texts = [&](const fs::path& p) {
        std::vector<OpenEditorText> open;
        if (p == fs::canonical(f.a)) {
            open.push_back({ 1, 10, ::text::Rope("export function greet() {}\n") });
            // The other window's editor of the file has a line of its own above.
            open.push_back({ 2, 20, ::text::Rope("export function greet() {}\n// theirs\n") });
        }
        return open;
    };
    auto outcome = apply_workspace_text_edits(batch, f.context);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->files_written, 1u);
    EXPECT_EQ(read(f.c), "hello(); hello();\n");
    EXPECT_EQ(read(f.a), "export function greet() {}\n");
    ASSERT_EQ(outcome->editor_changes.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& change = outcome->editor_changes[i];
        EXPECT_EQ(change.path, fs::canonical(f.a));
        EXPECT_EQ(change.holder, i + 1);
        EXPECT_EQ(change.editor, (i + 1) * 10);
        ASSERT_EQ(change.replacements.size(), 1u);
        EXPECT_EQ(change.replacements[0].expected, "greet");
        EXPECT_EQ(change.replacements[0].text, "hello");
    }
    // Edits made for one text refuse the batch when another editor of the file shows another.
    batch[1].digest = base::sha256_hex("export function greet() {}\n");
    auto refused = apply_workspace_text_edits(batch, f.context);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("Contents changed during workspace edit"), std::string::npos);
}

// A rename the user asked for reaches every file the server names: a header in include/
// beside the src/ folder the edit was asked from is written with the others.
TEST(WorkspaceEdits, AnEditTheUserAskedForReachesFilesOutsideTheFolders)
{
    Fixture f;
    fs::path header = f.dir.write("include/greet.h", "int greet();\n");
    auto batch = f.rename_batch();
    batch.push_back({ uri(header), base::sha256_hex("int greet();\n"), { rename_at(0, 4, 5, "hello") } });
    f.context.anywhere = true;
    auto outcome = apply_workspace_text_edits(batch, f.context);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(outcome->files_written, 4u);
    EXPECT_EQ(read(header), "int hello();\n");
    EXPECT_EQ(read(f.a), "export function hello() {}\n");
    // The checks still hold there: edits made for another text refuse the whole batch.
    f.dir.write("include/greet.h", "int greet();\n");
    batch.back().digest = base::sha256_hex("other");
    auto refused = apply_workspace_text_edits(batch, f.context);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("Contents changed during workspace edit"), std::string::npos);
    EXPECT_EQ(read(header), "int greet();\n");
}

TEST(WorkspaceEdits, RefusedBatchesWriteNothing)
{
    struct Case {
        const char* what;
        std::function<void(Fixture&, std::vector<FileTextEdits>&)> change;
        std::string message; // what the error starts with or holds
    };
    const Case cases[] = {
        { "an empty batch", [](Fixture&, auto& batch) { batch.clear(); }, "The language server returned no edits" },
        { "a file outside the workspace", [](Fixture& f, auto& batch) {
             batch.push_back({ uri(f.dir.write("elsewhere.ts", "greet\n")), std::nullopt, { rename_at(0, 0, 5, "hello") } });
         }, "is outside the workspace folders and not open in an editor" },
        { "a remote file", [](Fixture&, auto& batch) { batch.push_back({ "sftp://host/x.ts", std::nullopt, {} }); },
            "Workspace edits require local files" },
        { "overlapping ranges", [](Fixture&, auto& batch) { batch[2].edits.push_back(rename_at(0, 2, 5, "x")); },
            "Language server returned invalid or overlapping text ranges" },
        { "a column past the line", [](Fixture&, auto& batch) { batch[0].edits[0] = rename_at(0, 40, 2, "x"); },
            "Language server returned invalid or overlapping text ranges" },
        { "edits made for other text", [](Fixture&, auto& batch) { batch[1].digest = base::sha256_hex("other"); },
            "Contents changed during workspace edit" },
        { "a file being saved", [](Fixture& f, auto&) { f.context.busy = [](const fs::path& p) { return p.filename() == "c.ts"; }; },
            "Pending changes or a save in progress for" },
        { "a file changed after it was read", [](Fixture& f, auto&) {
             f.context.after_reads = [&f] { f.dir.write("ws/c.ts", "greet(); greet(); // more\n"); };
         }, "changed during workspace edit" },
        { "a file replaced after it was read", [](Fixture& f, auto&) {
             f.context.after_reads = [&f] {
                 fs::remove(f.b);
                 f.dir.write("ws/b.ts", "import { greet } from './a';\ngreet();\n");
             };
         }, "was replaced during workspace edit" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        auto batch = f.rename_batch();
        c.change(f, batch);
        auto outcome = apply_workspace_text_edits(batch, f.context);
        ASSERT_FALSE(outcome);
        EXPECT_NE(outcome.error().message().find(c.message), std::string::npos) << outcome.error().message();
        if (std::string_view(c.what) != "a file changed after it was read" && std::string_view(c.what) != "a file replaced after it was read")
            EXPECT_TRUE(f.untouched());
        else
            EXPECT_EQ(read(f.a), "export function greet() {}\n");
    }
}

TEST(WorkspaceEdits, AFailedWritePutsBackEveryFileAlreadyReplaced)
{
    Fixture f;
    // a.ts and b.ts are renamed into place, then c.ts fails: b.ts and a.ts are put back.
    std::vector<fs::path> replaced;
    f.context.before_replace = [&](const fs::path& p) -> base::Result<void> {
        replaced.push_back(p.filename());
        if (p.filename() == "c.ts")
            return tl::unexpected(base::Error("No space left on device"));
        return {};
    };
    auto outcome = apply_workspace_text_edits(f.rename_batch(), f.context);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message().rfind("Could not edit ", 0), 0u) << outcome.error().message();
    EXPECT_NE(outcome.error().message().find("No space left on device"), std::string::npos);
    EXPECT_EQ(replaced, (std::vector<fs::path> { "a.ts", "b.ts", "c.ts" }));
    EXPECT_TRUE(f.untouched());
    for (const auto& entry : fs::directory_iterator(f.dir.path() / "ws"))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".tmp")) << entry.path();
}

} // namespace
} // namespace app::operations
