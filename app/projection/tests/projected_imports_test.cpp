/*
 * Follows the imports of an open component to other components and checks which projected
 * documents are opened and closed on the language server. A small provider turns "use NAME" lines
 * into import statements, so the tests can shape an import graph with plain text files. The
 * fixture's refresh method writes and projects App.astro, runs the refresh and logs each message
 * sent. The imports object lives as long as the test, so a second refresh shows what changed since
 * the first.
 */
#include "app/projection/projected_imports.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/file_uri.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::projection {
namespace {

namespace fs = std::filesystem;

// Projects every line "use NAME" of a component into `import "./NAME";`.
class UseProvider final : public ProjectionProvider {
public:
    std::shared_ptr<const ProjectionProvider> with_cancel_token(CancelToken) const override
    {
        // The provider has no state and its work is short, so a new object serves and the token is
        // ignored.
        return std::make_shared<UseProvider>();
    }
    base::Result<ProjectionResult> project(const fs::path&, std::string_view text) const override
    {
        ProjectionResult result;
        Output output { "main", "typescriptreact", "", {} };
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            if (line.starts_with("use ")) {
                output.text += "import \"./";
                // Steps back over "./" so that the range covers the whole specifier without its
                // quotes. For "use Card" in an empty output the text is 10 characters long here,
                // start is 8, and the end after adding the name is 14.
                std::uint64_t start = output.text.size() - 2;
                output.text += line.substr(4);
                result.metadata.imports.push_back({ start, output.text.size() });
                output.text += "\";\n";
            }
            // The last line may lack a newline. Without this break, npos + 1 would wrap to 0 and
            // the loop would start over.
            if (end == std::string_view::npos)
                break;
            at = end + 1;
        }
        result.outputs.push_back(std::move(output));
        return result;
    }
};

class ProjectedImportsTest : public ::testing::Test {
protected:
    // The open document App.astro with the given text, projected.
    base::Result<void> refresh(const std::string& app_text)
    {
        auto path = dir.write("App.astro", app_text);
        auto record = resolve_projection_imports(provider, *base::path_to_file_uri(path), app_text, dir.path());
        EXPECT_TRUE(record);
        // Kept in a member because the list below holds a pointer to it.
        app = std::move(*record);
        OpenServerDocument open[] = { { *base::path_to_file_uri(path) + ".tsx", &app } };
        return imports.refresh(open, dir.path(), [&](std::string_view method, Json params) -> base::Result<void> {
            // Cuts the folder's URI off, so the log reads the same wherever the temporary folder
            // lies.
            sent.push_back(std::string(method) + " " + params["textDocument"]["uri"].get<std::string>().substr(uri_prefix().size()));
            return {};
        });
    }

    std::string uri_prefix() const { return *base::path_to_file_uri(dir.path()) + "/"; }

    base::testing::TempDir dir;
    std::shared_ptr<const ProjectionProvider> provider = std::make_shared<UseProvider>();
    ProjectedDocument app;
    ProjectedImports imports;
    std::vector<std::string> sent;
};

TEST_F(ProjectedImportsTest, ImportedComponentsOpenOnceAndReopenOrCloseAsTheyChange)
{
    dir.write("Card.astro", "use Button\n");
    dir.write("Button.astro", "use Card\n"); // each imports the other
    dir.write("Twin.astro", "");
    // A real file already has the name that Twin's projection would get, and the expected messages
    // therefore do not open Twin.
    dir.write("Twin.astro.tsx", "export {};\n");
    ASSERT_TRUE(refresh("use Card\nuse Twin\n"));
    EXPECT_EQ(sent, (std::vector<std::string> { "textDocument/didOpen Card.astro.tsx", "textDocument/didOpen Button.astro.tsx" }));
    auto* card = imports.find(uri_prefix() + "Card.astro.tsx");
    ASSERT_TRUE(card);
    // The provider wrote "./Button". The extension was added when the import was resolved to a
    // file.
    EXPECT_EQ(card->projected_text, "import \"./Button.astro\";\n");

    // Unchanged files keep their server documents.
    sent.clear();
    ASSERT_TRUE(refresh("use Card\nuse Twin\n"));
    EXPECT_TRUE(sent.empty());

    // A new time with the same size reopens the file; a file no longer imported closes.
    struct timespec later[2] = { { 2'000'000'000, 0 }, { 2'000'000'000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "Card.astro").c_str(), later, 0), 0);
    // "use Nothin" and "use Button" are both 10 characters, so only the time can reveal the
    // change. Writing updates the time, which is why it is set again afterwards.
    dir.write("Card.astro", "use Nothin\n"); // the same size
    ::utimensat(AT_FDCWD, (dir / "Card.astro").c_str(), later, 0);
    sent.clear();
    ASSERT_TRUE(refresh("use Card\n"));
    // Card now names a component that does not exist, so nothing leads to Button any more and it
    // closes. Twin left the imports too, but it was never opened.
    EXPECT_EQ(sent, (std::vector<std::string> { "textDocument/didClose Card.astro.tsx", "textDocument/didOpen Card.astro.tsx",
                                                "textDocument/didClose Button.astro.tsx" }));
    EXPECT_EQ(imports.entries().size(), 1u);
}

TEST_F(ProjectedImportsTest, ARefreshStopsAt128FilesAndSkipsWhatExceedsTheReadBudget)
{
    std::string app_text;
    // Two files more than the limit, so the cap and not the number of imports decides the count.
    for (int i = 0; i < 130; ++i) {
        dir.write(fmt::format("C{}.astro", i), "");
        app_text += fmt::format("use C{}\n", i);
    }
    ASSERT_TRUE(refresh(app_text));
    EXPECT_EQ(imports.entries().size(), 128u);

    sent.clear();
    // One byte over the budget, so this file cannot fit even when it is the first one read.
    dir.write("Big.astro", std::string(projected_import_budget + 1, 'x'));
    dir.write("Small.astro", "use C0\n");
    ASSERT_TRUE(refresh("use Small\nuse Big\n")); // the last import is walked first
    // Small and the C0 it imports. Big is met before them, so skipping it must not end the walk.
    EXPECT_EQ(imports.entries().size(), 2u);
    EXPECT_TRUE(imports.find(uri_prefix() + "Small.astro.tsx"));
    EXPECT_FALSE(imports.find(uri_prefix() + "Big.astro.tsx"));
}

TEST_F(ProjectedImportsTest, AFailedSendEndsTheRefreshWithItsError)
{
    dir.write("Card.astro", "");
    auto path = dir.write("App.astro", "use Card\n");
    // Built by hand because the fixture's refresh always passes a sender that succeeds.
    app = resolve_projection_imports(provider, *base::path_to_file_uri(path), "use Card\n", dir.path()).value();
    OpenServerDocument open[] = { { "file:///App.astro.tsx", &app } };
    auto result = imports.refresh(open, dir.path(), [](std::string_view, Json) -> base::Result<void> {
        return base::fail("Language server connection closed");
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Language server connection closed");
    // Without a root folder the refresh succeeds even with an empty sender, so it must not need to
    // send anything.
    EXPECT_TRUE(imports.refresh(open, std::nullopt, {}));
}

} // namespace
} // namespace app::projection
