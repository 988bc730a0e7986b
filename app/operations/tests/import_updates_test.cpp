// Import updates on real files: a moved folder's files edited at their new places, one edit
// proposed by two servers applied once, disagreeing answers and edits outside a server's
// folder refused before anything changes.
#include <gtest/gtest.h>

#include "app/operations/import_updates.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::operations {
namespace {

namespace fs = std::filesystem;

// Both helpers dereference the result unchecked, so they are for absolute paths and for files that
// exist.
std::string uri(const fs::path& path) { return *base::path_to_file_uri(path); }
std::string read(const fs::path& path) { return *base::read_file(path); }

// Builds an edit within one row. Row and column count from 0, columns in UTF-16 code units, and
// the end is exclusive: column 19 with length 5 replaces columns 19 to 23.
ProtocolTextEdit replace(std::uint64_t row, std::uint64_t column, std::uint64_t length, std::string text)
{
    return { { ::text::RowCount(row), ::text::Utf16Count(column) }, { ::text::RowCount(row), ::text::Utf16Count(column + length) },
        std::move(text) };
}

// The members are initialised in the order they are declared, so `dir` must stay first and the
// files are written before the constructor body moves their folder. `user` and `inner` keep the
// paths from before the move.
struct MovedFolder {
    base::testing::TempDir dir;
    // Symbolic links in the temporary path are resolved first and "ws" is appended afterwards,
    // because canonical() needs an existing path and "ws" is not there yet.
    fs::path ws = fs::canonical(dir.path()) / "ws";
    fs::path user = dir.write("ws/main.ts", "import { a } from './src/a';\n");
    fs::path inner = dir.write("ws/src/b.ts", "import { a } from './a';\n");
    fs::path from = ws / "src";
    fs::path to = ws / "lib";
    WorkspaceEditContext context { { ws }, {}, {}, {}, {} };
    // The third file has to be in place before the rename. When a test begins, the move is done on
    // disk and `from` no longer exists.
    MovedFolder()
    {
        dir.write("ws/src/a.ts", "export const a = 1;\n");
        fs::rename(from, to);
    }
};

TEST(ImportUpdates, EditsFollowTheMovedFilesAndAnEditProposedTwiceIsAppliedOnce)
{
    MovedFolder f;
    // In the text of main.ts the quote stands at column 18, so columns 19 to 23 are "./src". The
    // "/a" behind them is kept, which gives "./lib/a".
    auto fix_main = replace(0, 19, 5, "./lib");
    // Both sets carry the same edit of main.ts. It is merged into one, so together with b.ts two
    // files are written and not three.
    std::vector<ImportUpdateSet> sets {
        { f.ws, { { uri(f.user), std::nullopt, { fix_main } }, { uri(f.inner), std::nullopt, { replace(0, 19, 3, "./a.ts") } } } },
        { f.ws, { { uri(f.user), std::nullopt, { fix_main } } } },
    };
    auto applied = update_imports_on_move(sets, f.from, f.to, f.context);
    ASSERT_TRUE(applied) << applied.error().chain();
    EXPECT_EQ(read(f.user), "import { a } from './lib/a';\n");
    // The edit was addressed to ws/src/b.ts, a path that is gone by now, and has to land in
    // ws/lib/b.ts.
    EXPECT_EQ(read(f.to / "b.ts"), "import { a } from './a.ts';\n") << "the edit named the file before the move";
    EXPECT_EQ(applied->files_written, 2u);
}

TEST(ImportUpdates, ProblemsAreRefusedBeforeAnyFileChanges)
{
    MovedFolder f;
    // This folder lies beside "ws" in the same temporary directory, hence outside the only folder
    // the server answers for.
    fs::path outside = f.dir.write("other/c.ts", "x\n");
    struct Case {
        const char* what;
        std::vector<ImportUpdateSet> sets;
        std::string error;
    };
    // In the first case the edits touch columns 0 and 1 and do not overlap, so the differing "aa"
    // and "bb" alone cause the refusal. The second case puts a valid edit of main.ts ahead of the
    // bad one, which shows that everything is checked before the first write.
    const Case cases[] = {
        { "two answers made against different texts",
            { { f.ws, { { uri(f.user), "aa", { replace(0, 0, 1, "I") } } } }, { f.ws, { { uri(f.user), "bb", { replace(0, 1, 1, "M") } } } } },
            "Import updates disagree about the original contents" },
        { "a file outside the server's folder",
            { { f.ws, { { uri(f.user), std::nullopt, { replace(0, 0, 1, "I") } }, { uri(outside), std::nullopt, { replace(0, 0, 1, "y") } } } } },
            "Import update outside the workspace: " + outside.string() },
        { "a file that is not local", { { f.ws, { { "https://example.com/a.ts", std::nullopt, { replace(0, 0, 1, "I") } } } } },
            "Import updates require local files" },
    };
    // One moved folder serves all the cases. This works because a refused update leaves the files
    // as they were.
    for (const auto& c : cases) {
        auto applied = update_imports_on_move(c.sets, f.from, f.to, f.context);
        ASSERT_FALSE(applied) << c.what;
        EXPECT_EQ(applied.error().message(), c.error) << c.what;
        EXPECT_EQ(read(f.user), "import { a } from './src/a';\n") << c.what;
        EXPECT_EQ(read(outside), "x\n") << c.what;
    }
    // Answers without edits change nothing and report nothing.
    auto empty = update_imports_on_move({ { f.ws, {} } }, f.from, f.to, f.context);
    ASSERT_TRUE(empty);
    // An empty answer is a success with a count of 0, not an error.
    EXPECT_EQ(empty->files_written, 0u);
}

} // namespace
} // namespace app::operations
