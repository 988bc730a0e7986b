// What the connections prepared before a file operation, applied once the entry changed on
// disk: the edits follow the moved files to their new places, and a batch that no longer fits
// the files is refused whole under the operation's title.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/window/language/file_preparations.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/core/tests/window_fixture.hpp"
#include "base/file_uri.hpp"
#include "base/sha256.hpp"

namespace {

namespace fs = std::filesystem;
using app::language::Json;

Json item(const fs::path& path, std::string_view was, unsigned line, unsigned from, unsigned to, std::string text)
{
    Json digest = Json::array();
    for (unsigned char byte : base::sha256(was))
        digest.push_back(byte);
    Json range { { "start", { { "line", line }, { "character", from } } }, { "end", { { "line", line }, { "character", to } } } };
    return Json { { "uri", *base::path_to_file_uri(path) }, { "digest", std::move(digest) },
        { "edits", Json::array({ Json { { "range", std::move(range) }, { "newText", std::move(text) } } }) } };
}

std::string read(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FilePreparations, PreparedEditsFollowTheMovedFilesAndAStaleBatchChangesNothing)
{
    app::window::fixtures::OpenWindow w;
    fs::path root = fs::canonical(w.place.path());
    fs::create_directories(root / "old");
    const std::string lib = "import { x } from \"../x\";\n";
    const std::string main = "import { f } from \"./old/lib\";\n";
    std::ofstream(root / "old" / "lib.ts") << lib;
    std::ofstream(root / "main.ts") << main;
    // The answers were made before the folder moved: they name old/lib.ts.
    auto prepared = [&](std::string main_was) {
        return std::vector<core::ReplyItem> { app::window::PreparedFileEdits { root,
            Json::array({ item(root / "main.ts", main_was, 0, 19, 28, "./new/lib"), item(root / "old" / "lib.ts", lib, 0, 19, 23, "../../x") }) } };
    };
    fs::rename(root / "old", root / "new");
    auto apply = [&](const std::vector<core::ReplyItem>& items) {
        bool applied = false;
        w.in_window([&](app::window::Ostrel& o, gui::Window& window, gui::Context<app::window::Ostrel>& c) {
            applied = app::window::apply_prepared_file_edits(o, { { items, root / "old", root / "new" } },
                app::window::could_not_update_imports, window, c);
        });
        return applied;
    };
    auto notices = [&] {
        std::vector<std::string> out;
        w.in_window([&](app::window::Ostrel& o, gui::Window&, gui::Context<app::window::Ostrel>&) {
            for (const auto& notice : o.notices.queue())
                out.push_back(notice.title + ": " + notice.text);
        });
        return out;
    };

    // main.ts was edited since the server answered: neither file changes.
    EXPECT_FALSE(apply(prepared("import { f } from \"./elsewhere\";\n")));
    EXPECT_EQ(read(root / "main.ts"), main);
    EXPECT_EQ(read(root / "new" / "lib.ts"), lib);
    ASSERT_EQ(notices().size(), 1u);
    EXPECT_TRUE(notices()[0].starts_with("Could Not Update Imports: ")) << notices()[0];

    // The extension session that answered has closed since: its edits are refused whole.
    auto from_session = prepared(main);
    std::any_cast<app::window::PreparedFileEdits&>(from_session[0]).session = 987654321;
    EXPECT_FALSE(apply(from_session));
    EXPECT_EQ(read(root / "main.ts"), main);
    ASSERT_EQ(notices().size(), 2u);
    EXPECT_EQ(notices()[1], "Could Not Update Imports: The originating extension session has closed");

    EXPECT_TRUE(apply(prepared(main)));
    EXPECT_EQ(read(root / "main.ts"), "import { f } from \"./new/lib\";\n");
    EXPECT_EQ(read(root / "new" / "lib.ts"), "import { x } from \"../../x\";\n");
    // Nothing prepared is nothing to do.
    EXPECT_FALSE(apply({}));
    EXPECT_EQ(notices().size(), 2u);
}

// Two files moved one after the other, each answer made before the operation: the first
// answer's edit of the second file follows it to its new place, and the two edits of the file
// that imports both go in together.
TEST(FilePreparations, TheAnswersOfSeveralMovedEntriesApplyTogetherWhereTheFilesEnded)
{
    app::window::fixtures::OpenWindow w;
    fs::path root = fs::canonical(w.place.path());
    fs::create_directories(root / "sub");
    const std::string main = "import { a } from \"./a\";\nimport { b } from \"./b\";\n";
    const std::string b = "import { a } from \"./a\";\n";
    std::ofstream(root / "main.ts") << main;
    std::ofstream(root / "a.ts") << "export const a = 1;\n";
    std::ofstream(root / "b.ts") << b;
    fs::rename(root / "a.ts", root / "sub" / "a.ts");
    fs::rename(root / "b.ts", root / "sub" / "b.ts");
    auto answer = [&](Json items) { return std::vector<core::ReplyItem> { app::window::PreparedFileEdits { root, std::move(items) } }; };
    std::vector<app::window::PreparedEntry> entries {
        { answer(Json::array({ item(root / "main.ts", main, 0, 19, 22, "./sub/a"), item(root / "b.ts", b, 0, 19, 22, "./sub/a") })),
            root / "a.ts", root / "sub" / "a.ts" },
        { answer(Json::array({ item(root / "main.ts", main, 1, 19, 22, "./sub/b") })), root / "b.ts", root / "sub" / "b.ts" },
    };
    bool applied = false;
    w.in_window([&](app::window::Ostrel& o, gui::Window& window, gui::Context<app::window::Ostrel>& c) {
        applied = app::window::apply_prepared_file_edits(o, entries, app::window::could_not_update_imports, window, c);
    });
    EXPECT_TRUE(applied);
    EXPECT_EQ(read(root / "main.ts"), "import { a } from \"./sub/a\";\nimport { b } from \"./sub/b\";\n");
    // The edit named b.ts where it was before the second move.
    EXPECT_EQ(read(root / "sub" / "b.ts"), "import { a } from \"./sub/a\";\n");
}

} // namespace
