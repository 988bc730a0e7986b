/*
 * Checks how a provider's answer becomes a projected document and how positions, ranges, edits and
 * locations travel between that document and its source. Most cases share a fixture that writes a
 * small package to a temporary folder, hands a fixed answer to resolve_projection_imports and
 * questions the resulting record. Three texts are involved: the source, the generated text the
 * spans refer to, and the projected text in which import specifiers have been replaced. A
 * projected position therefore goes back through the rewrites first and through the spans second.
 * The byte numbers belong to the exact strings of the fixture, so a change to either text means
 * working them out again.
 */
#include "app/projection/projection.hpp"
#include "app/projection/script_provider.hpp"

#include <gtest/gtest.h>

#include "base/file_uri.hpp"
#include "base/testing/temp_dir.hpp"

namespace app::projection {
namespace {

namespace fs = std::filesystem;

// A provider that answers every call with the same result.
class FixedProvider final : public ProjectionProvider {
public:
    explicit FixedProvider(base::Result<ProjectionResult> result)
        : m_result(std::move(result))
    {
    }
    std::shared_ptr<const ProjectionProvider> with_cancel_token(CancelToken) const override
    {
        // The token can be ignored because the answer is already there and no work is left to
        // cancel.
        return std::make_shared<FixedProvider>(m_result);
    }
    // Hands out a copy, so the stored answer, be it a result or an error, serves any number of
    // calls.
    base::Result<ProjectionResult> project(const fs::path&, std::string_view) const override { return m_result; }

private:
    base::Result<ProjectionResult> m_result;
};

// Lines and characters count from zero and the end is exclusive: range(1, 0, 1, 5) is the first
// five characters of the second line.
ProtocolRange range(std::uint32_t l0, std::uint32_t c0, std::uint32_t l1, std::uint32_t c1)
{
    return { { l0, c0 }, { l1, c1 } };
}

TEST(ProjectionPositions, OnlyPositionsThatConvertBackToThemselvesHaveAnOffset)
{
    // The emoji takes bytes 3 to 7 but two UTF-16 units, so "c" is character 2 of its line and
    // byte 7 of the text. The literal is split before "c" because that letter is a hex digit and
    // would otherwise be read as part of the escape \x80.
    std::string text = "ab\n\xF0\x9F\x98\x80" "c\n";
    LineIndex lines(text);
    struct Case {
        ProtocolPosition position;
        std::optional<std::size_t> offset;
    };
    const Case cases[] = {
        { { 0, 0 }, 0 }, { { 0, 2 }, 2 }, { { 0, 3 }, std::nullopt }, // past the end of its line
        { { 1, 0 }, 3 }, { { 1, 1 }, std::nullopt },                 // between the halves of a surrogate pair
        { { 1, 2 }, 7 }, { { 1, 3 }, 8 }, { { 2, 0 }, 9 },
        { { 3, 0 }, std::nullopt },                                    // no such line
    };
    for (const auto& c : cases) {
        EXPECT_EQ(offset_at_position_exact(text, lines, c.position), c.offset)
            << c.position.line << ":" << c.position.character;
        // Where an offset exists, the way back must give the same position, so the two functions
        // are held to being inverses.
        if (c.offset) {
            EXPECT_EQ(position_at_offset(text, lines, *c.offset), c.position);
        }
    }
}

TEST(ProjectionPositions, RewritesShiftOffsetsAndHideTheInsideOfASpecifier)
{
    // Each rewrite gives the generated range and then the projected one. The first grows from 5 to
    // 10 bytes, so the second starts at 35 instead of 30; it shrinks from 2 bytes to 1, which
    // leaves a shift of 4 for everything after it.
    std::vector<ImportRewrite> rewrites { { 10, 15, 10, 20 }, { 30, 32, 35, 36 } };
    struct Case {
        std::uint64_t offset;
        RewriteDirection direction;
        MappedOffset expected;
    };
    using D = RewriteDirection;
    // The flag says whether the offset has an exact counterpart. Projected 12 lies inside the
    // first replacement and yields its start with false, while both ends, 10 and 20, are exact. In
    // the other direction an offset inside the generated specifier, such as 12, goes to the start
    // of the replacement and counts as exact. Projected 40 lies after both and loses 4.
    const Case cases[] = {
        { 5, D::ProjectedToGenerated, { true, 5 } },   { 10, D::ProjectedToGenerated, { true, 10 } },
        { 12, D::ProjectedToGenerated, { false, 10 } }, { 20, D::ProjectedToGenerated, { true, 15 } },
        { 25, D::ProjectedToGenerated, { true, 20 } },  { 36, D::ProjectedToGenerated, { true, 32 } },
        { 40, D::ProjectedToGenerated, { true, 36 } },  { 12, D::GeneratedToProjected, { true, 10 } },
        { 15, D::GeneratedToProjected, { true, 20 } },  { 31, D::GeneratedToProjected, { true, 35 } },
        { 33, D::GeneratedToProjected, { true, 37 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(map_through_rewrites(rewrites, c.offset, c.direction), c.expected) << c.offset;
}

// A component file whose script block is projected, importing a component of a package.
class ProjectedComponent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each file serves one outcome of import resolution: one that is rewritten, one with
        // another extension, and one whose folder name contains a quote.
        dir.write("node_modules/ui/Card.astro", "<card/>\n");
        dir.write("node_modules/ui/Other.ts", "export {};\n");
        dir.write("node_modules/q'ui/Card.astro", "<card/>\n");
        source_path = dir.write("src/App.astro", source);
        uri = *base::path_to_file_uri(source_path);
    }

    // The imports are byte ranges in the generated text that cover a specifier without its quotes;
    // "ui/Card" is 15 to 22.
    static ProjectionResult result(std::string generated, std::vector<ByteRange> imports)
    {
        Output output { "main", "typescriptreact", std::move(generated), {} };
        // Each pair is a source range followed by a generated range of the same length. The second
        // and third touch at source byte 15 and generated byte 31, which the tests use to probe
        // the border between spans.
        output.spans = {
            { { 0, 7 }, { 15, 22 } },  // "<script" stands for the specifier
            { { 9, 15 }, { 25, 31 } }, // "const "
            { { 15, 21 }, { 31, 37 } } // "x = 1;"
        };
        Metadata metadata;
        metadata.imports = std::move(imports);
        return { { std::move(output) }, std::move(metadata) };
    }

    // Also used for answers that are errors: resolving must succeed even then, with the failure
    // kept inside the record.
    ProjectedDocument project(base::Result<ProjectionResult> answer, std::optional<fs::path> root)
    {
        auto provider = std::make_shared<FixedProvider>(std::move(answer));
        auto record = resolve_projection_imports(provider, uri, source, root);
        EXPECT_TRUE(record) << record.error().message();
        return std::move(*record);
    }

    base::testing::TempDir dir;
    // Set before SetUp runs, which writes it to src/App.astro. The record is built from this
    // string and not from the file, so the two have to agree.
    std::string source = "<script\n\nconst x = 1;\n</script>\n";
    std::string generated = "import C from \"ui/Card\";\nconst x = 1;\n";
    fs::path source_path;
    std::string uri;
};

TEST_F(ProjectedComponent, ImportsInsideTheRootAreRewrittenAndRangesMapExactly)
{
    // Source line 2 starts at byte 9; the spans above are written against that text.
    source = "<script\n\nconst x = 1;\n</script>\n";
    auto record = project(result(generated, { { 15, 22 } }), dir.path());
    // The specifier becomes a path relative to the folder of App.astro, with the extension filled
    // in.
    EXPECT_EQ(record.projected_text, "import C from \"../node_modules/ui/Card.astro\";\nconst x = 1;\n");
    ASSERT_EQ(record.imports.size(), 1u);
    // The record holds the canonical path, so the expected one must have its links resolved too,
    // in case the temporary folder is reached through one.
    EXPECT_EQ(record.imports[0].path, fs::canonical(dir / "node_modules/ui/Card.astro"));
    // The 7 bytes of "ui/Card" become 29, so everything behind the specifier moves by 22.
    EXPECT_EQ(record.rewrites, (std::vector<ImportRewrite> { { 15, 22, 15, 44 } }));

    struct Case {
        ProtocolRange projected;
        std::optional<ProtocolRange> source;
    };
    const Case cases[] = {
        { range(1, 0, 1, 5), range(2, 0, 2, 5) },   // inside the first script span
        { range(1, 7, 1, 8), range(2, 7, 2, 8) },   // inside the second
        { range(1, 6, 1, 6), std::nullopt },        // where one span ends and the next begins
        { range(1, 4, 1, 8), std::nullopt },        // across two spans
        { range(0, 15, 0, 15), range(0, 0, 0, 0) }, // the first character of the rewritten specifier
        { range(0, 16, 0, 16), std::nullopt },      // inside it
        { range(0, 44, 0, 44), range(0, 7, 0, 7) }, // after it, shifted by the difference of the ends
        { range(0, 0, 0, 3), std::nullopt },        // generated text no span covers
        { range(1, 40, 1, 41), std::nullopt },      // past the end of the line
    };
    for (const auto& c : cases) {
        auto mapped = map_range_to_source(record, c.projected);
        EXPECT_EQ(mapped, c.source) << c.projected.start.line << ":" << c.projected.start.character;
    }
    // The result is in offsets of the generated text, before any rewrite: 10 lies one byte into
    // "const ", so it becomes 26.
    EXPECT_EQ(map_source_range_to_generated(record, { 10, 12 }), (std::vector<ByteRange> { { 26, 28 } }));
    // Bytes 14 to 16 reach over the border at 15. Such a range is not split into two parts; it
    // gives none.
    EXPECT_EQ(map_source_range_to_generated(record, { 14, 16 }), std::vector<ByteRange> {});
}

TEST_F(ProjectedComponent, ImportsOfAnotherFileTypeOutsideTheRootOrNeedingQuotesStayAsGenerated)
{
    struct Case {
        const char* name;
        std::string generated;
        fs::path root;
    };
    // The case with "src" as root uses the import that is rewritten elsewhere, so only the
    // narrower root can make the difference.
    const Case cases[] = {
        { "another extension", "import C from \"ui/Other\";\nconst x = 1;\n", dir.path() },
        { "outside the root", "import C from \"ui/Card\";\nconst x = 1;\n", dir / "src" },
        { "a quote in the relative form", "import C from \"q'ui/Card\";\nconst x = 1;\n", dir.path() },
        { "unresolved", "import C from \"ui/Nothing\";\nconst x = 1;\n", dir.path() },
    };
    for (const auto& c : cases) {
        // The specifiers differ in length, so the end is looked up: the search from 15 finds the
        // closing quote, 23 for "ui/Other".
        std::uint64_t end = c.generated.find('"', 15);
        auto record = project(result(c.generated, { { 15, end } }), c.root);
        EXPECT_EQ(record.projected_text, c.generated) << c.name;
        EXPECT_TRUE(record.imports.empty()) << c.name;
        EXPECT_TRUE(record.rewrites.empty()) << c.name;
    }
    // Without a root nothing is resolved at all.
    auto record = project(result(generated, { { 15, 22 } }), std::nullopt);
    EXPECT_EQ(record.projected_text, generated);
}

TEST_F(ProjectedComponent, AFailedOrUnusableProjectionIsAnEmptyModuleThatMapsNothing)
{
    // Two answers are unusable although the provider succeeded: one has a second output, the other
    // a language that is not "typescriptreact".
    auto two = result(generated, {});
    two.outputs.push_back(two.outputs.front());
    auto plain = result(generated, {});
    plain.outputs.front().language = "typescript";
    struct Case {
        base::Result<ProjectionResult> answer;
        std::string message;
    };
    const Case cases[] = {
        { base::fail("Projection timed out"), "Projection timed out" },
        { two, "Expected one TSX projection" },
        { plain, "Expected one TSX projection" },
    };
    for (const auto& c : cases) {
        auto record = project(c.answer, dir.path());
        EXPECT_EQ(record.projected_text, "export {};");
        ASSERT_TRUE(record.failure());
        EXPECT_EQ(*record.failure(), c.message);
        EXPECT_EQ(map_range_to_source(record, range(0, 0, 0, 1)), std::nullopt);
        Json value = language::to_json(range(0, 0, 0, 1));
        EXPECT_FALSE(remap_range_value(&record, value));
    }
    auto provider = std::make_shared<FixedProvider>(result(generated, {}));
    // A URI that is not a local file is an error of the call itself, unlike a failed projection,
    // which still gives a record.
    auto remote = resolve_projection_imports(provider, "sftp://host/App.astro", source, std::nullopt);
    ASSERT_FALSE(remote);
    EXPECT_EQ(remote.error().message(), "Expected local projection");
}

TEST_F(ProjectedComponent, EditsOfARewrittenSpecifierAreDroppedAndEditsBesideItMap)
{
    auto record = project(result(generated, { { 15, 22 } }), dir.path());
    auto edit = [](ProtocolRange r) { return Json { { "range", language::to_json(r) }, { "newText", "y" } }; };
    // Characters 20 to 21 lie inside the rewritten specifier, which takes up 15 to 44 of the
    // projected line. The source has no such text, so the edit can't be carried over.
    Json overlapping = edit(range(0, 20, 0, 21));
    EXPECT_FALSE(remap_text_edit_value(&record, overlapping));
    Json touching = edit(range(0, 44, 0, 44)); // at the specifier's end: only touches it
    ASSERT_TRUE(remap_text_edit_value(&record, touching));
    EXPECT_EQ(touching["range"], language::to_json(range(0, 7, 0, 7)));
    // A completion edit may carry two ranges instead of one, and both have to be mapped in place.
    Json insert_replace { { "newText", "y" }, { "insert", language::to_json(range(1, 0, 1, 1)) },
                          { "replace", language::to_json(range(1, 0, 1, 5)) } };
    ASSERT_TRUE(remap_text_edit_value(&record, insert_replace));
    EXPECT_EQ(insert_replace["replace"], language::to_json(range(2, 0, 2, 5)));
    Json unmapped_replace = insert_replace;
    unmapped_replace["replace"] = language::to_json(range(1, 4, 1, 8));
    EXPECT_FALSE(remap_text_edit_value(&record, unmapped_replace));
    // Without projection the value stays as it came.
    Json plain = edit(range(0, 20, 0, 21));
    // A null document means that the text is not projected, which counts as success.
    EXPECT_TRUE(remap_text_edit_value(nullptr, plain));
    EXPECT_EQ(plain, edit(range(0, 20, 0, 21)));
}

TEST_F(ProjectedComponent, LocationsIntoAProjectedFileTurnIntoItsSourceAndTheComponentIntoItsStart)
{
    auto answer = result(generated, { { 15, 22 } });
    // Generated bytes 31 to 37 are "x = 1;", marked here as the place where the component is
    // defined.
    answer.metadata.component = ByteRange { 31, 37 };
    auto record = project(answer, dir.path());
    std::string projected_uri = uri + ".tsx";
    // The lookup has three answers: a record for a projected file, an engaged optional holding
    // null for a file known to be plain, and an empty optional for an unknown target. Returning
    // nullptr gives the second, not the third.
    ProjectedLookup lookup = [&](std::string_view target) -> std::optional<const ProjectedDocument*> {
        if (target == projected_uri)
            return &record;
        if (target == "file:///plain.ts")
            return nullptr;
        return std::nullopt;
    };
    Json location { { "uri", projected_uri }, { "range", language::to_json(range(1, 0, 1, 5)) } };
    ASSERT_TRUE(remap_location_value(lookup, nullptr, location));
    EXPECT_EQ(location["uri"], uri);
    EXPECT_EQ(location["range"], language::to_json(range(2, 0, 2, 5)));

    Json component { { "uri", projected_uri }, { "range", language::to_json(range(1, 7, 1, 8)) } };
    ASSERT_TRUE(remap_location_value(lookup, nullptr, component));
    EXPECT_EQ(component["range"], language::to_json(range(0, 0, 0, 0)));

    // The wide range crosses two spans and has no source, but the selection maps, so the link
    // survives with the selection used for both.
    Json link { { "targetUri", projected_uri }, { "targetRange", language::to_json(range(1, 4, 1, 8)) },
                { "targetSelectionRange", language::to_json(range(1, 0, 1, 2)) } };
    ASSERT_TRUE(remap_location_value(lookup, nullptr, link));
    EXPECT_EQ(link["targetSelectionRange"], language::to_json(range(2, 0, 2, 2)));
    EXPECT_EQ(link["targetRange"], link["targetSelectionRange"]);

    // The same unmappable range in a plain location has no second range to fall back on, so the
    // location is dropped.
    Json unmapped { { "uri", projected_uri }, { "range", language::to_json(range(1, 4, 1, 8)) } };
    EXPECT_FALSE(remap_location_value(lookup, nullptr, unmapped));
    // A location in a plain file passes through untouched, whatever its range says.
    Json elsewhere { { "uri", "file:///plain.ts" }, { "range", language::to_json(range(9, 0, 9, 1)) } };
    Json unchanged = elsewhere;
    EXPECT_TRUE(remap_location_value(lookup, nullptr, elsewhere));
    EXPECT_EQ(elsewhere, unchanged);
    // A uri that is a number is refused rather than thrown on.
    Json no_uri { { "uri", 5 }, { "range", language::to_json(range(0, 0, 0, 0)) } };
    EXPECT_FALSE(remap_location_value(lookup, nullptr, no_uri));
}

TEST(ProjectionRecords, ByteRangesAreStrictAndMetadataComponentIsOptional)
{
    struct Case {
        const char* json;
        const char* error; // null: reads
    };
    // A range may be an object or an array of two. The column in an error points to the offending
    // part: the quote that opens "extra" is character 24, the minus sign character 11, and a
    // missing field is reported at the start of the object.
    const Case ranges[] = {
        { R"({"start": 1, "end": 2})", nullptr },
        { "[1, 2]", nullptr },
        { R"({"start": 1, "end": 2, "extra": 0})", "unknown field `extra`, expected `start` or `end` at line 1 column 24" },
        { R"({"start": -1, "end": 2})", "invalid value: integer `-1`, expected u64 at line 1 column 11" },
        { R"({"start": 1})", "missing field `end` at line 1 column 1" },
    };
    for (const auto& c : ranges) {
        auto read = base::json::read<ByteRange>(c.json);
        if (!c.error)
            EXPECT_TRUE(read) << c.json << ": " << read.error().message();
        else if (read)
            ADD_FAILURE() << c.json << " read";
        else
            EXPECT_EQ(read.error().message(), c.error) << c.json;
    }
    // The two forms may be mixed within one span.
    auto span = base::json::read<Span>(R"([[0, 1], {"start": 2, "end": 3}])");
    ASSERT_TRUE(span);
    EXPECT_EQ(*span, (Span { { 0, 1 }, { 2, 3 } }));
    // A component that is left out and one that is null read the same.
    for (const char* json : { R"({"imports": [], "diagnostics": []})", R"({"imports": [], "diagnostics": [], "component": null})" }) {
        auto metadata = base::json::read<Metadata>(json);
        ASSERT_TRUE(metadata) << metadata.error().message();
        EXPECT_EQ(metadata->component, std::nullopt);
    }
    // As an array, the metadata is read by position: imports, diagnostics, component.
    auto full = base::json::read<Metadata>(R"([[[1, 2]], [[[0, 1], "bad"]], [3, 4]])");
    ASSERT_TRUE(full) << full.error().message();
    EXPECT_EQ(full->diagnostics, (std::vector<ProjectionDiagnostic> { { { 0, 1 }, "bad" } }));
    EXPECT_EQ(full->component, (ByteRange { 3, 4 }));
}

} // namespace
} // namespace app::projection

namespace app::projection {
namespace {

TEST(ScriptProjections, AScriptsDocumentMapsBackThroughItsSpans)
{
    // The script copies the source's second line behind a fixed header.
    auto script = std::make_shared<const std::string>(
        "(name, text) => ({ text: '// ' + name + '\\n' + text.split('\\n')[1], spans: [[text.indexOf('\\n') + 1, name.length + 4, 5]] })");
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto provider = std::make_shared<ScriptProjectionProvider>(quickjs_host::ScriptProjection(script, counter));
    auto record = resolve_projection_imports(provider, "file:///w/App.vue", "<t>\nlet a", std::nullopt);
    ASSERT_TRUE(record) << record.error().message();
    ASSERT_FALSE(record->failure()) << *record->failure();
    EXPECT_EQ(record->projected_text, "// App.vue\nlet a");
    EXPECT_EQ(map_range_to_source(*record, range(1, 4, 1, 5)), range(1, 4, 1, 5));
    // The header was made by the script and no span covers it.
    EXPECT_EQ(map_range_to_source(*record, range(0, 0, 0, 2)), std::nullopt);
    // The provider made for another token must still run the script, here on a different name and
    // text.
    auto again = provider->with_cancel_token(std::make_shared<std::atomic<std::uint64_t>>(0))->project("x.vue", "a\nlet b");
    EXPECT_TRUE(again) << again.error().chain();
}

} // namespace
} // namespace app::projection
