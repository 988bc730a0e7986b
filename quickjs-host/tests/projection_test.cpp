/*
 * Runs small JavaScript functions through the script projection and checks the generated text, its
 * byte ranges or the error chain. A script receives a name and a text and answers with a text and
 * spans; the spans are given in UTF-16 units and come back as byte ranges of both texts. The
 * helpers turn script source into a projection, so most cases are plain strings. The remaining
 * tests cover size limits, ending a running call through a shared counter, and loading a script
 * from a folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/testing/temp_dir.hpp"
#include "quickjs-host/projection.hpp"

namespace {

using namespace quickjs_host;
using namespace std::chrono_literals;

ProjectionCounter counter() { return std::make_shared<std::atomic<std::uint64_t>>(0); }

// The default argument is evaluated anew at each call, so projections made without a counter do
// not share one and cannot end each other's calls.
ScriptProjection projection(const std::string& script, ProjectionCounter with = counter())
{
    return ScriptProjection(std::make_shared<const std::string>(script), std::move(with));
}

// Answers with the text and spans given, whatever the document.
std::string answering(const std::string& text, const std::string& spans)
{
    // Doubled braces come out of fmt as single ones. Both arguments are pasted in as JavaScript
    // source, so a text must bring its own quotes.
    return fmt::format("(name, text) => ({{ text: {}, spans: {} }})", text, spans);
}

TEST(ScriptProjection, MapsUtf16RunsToBytesOfBothTexts)
{
    // "a", one character outside the Basic Multilingual Plane (two units, four bytes), "b".
    const std::string document = "a\U0001F600b";
    struct Case {
        std::string spans;
        std::string error; // empty: projected
        ProjectedSpan first {};
    };
    // A triple is document start, generated start and length. The document has 4 units in 6 bytes,
    // the generated text 5 units in 7 bytes. So [0, 1, 4] covers document units 0 to 4, bytes 0 to
    // 6, and generated units 1 to 5, bytes 1 to 7. Start 2 splits the document's pair, and 3 + 2 =
    // 5 lies past the document's end.
    const Case cases[] = {
        { "[[3, 0, 1]]", "", { { 5, 6 }, { 0, 1 } } },
        { "[[0, 1, 4]]", "", { { 0, 6 }, { 1, 7 } } }, // ends at the end of both texts
        { "[[1, 3, 0]]", "", { { 1, 1 }, { 5, 5 } } }, // empty, on boundaries
        { "[[2, 0, 1]]", "Invalid UTF-16 start" },
        { "[[3, 0, 2]]", "Invalid UTF-16 end" },
        { "[[0, 0, 5]]", "Invalid UTF-16 end" },
        { "[[0, 2, 1]]", "Invalid UTF-16 start" }, // inside the generated pair
        { "[[0, 0]]", "invalid length" },
        { "[[0, 0, 1, 2]]", "invalid length" },
        { "[[-1, 0, 1]]", "invalid" },
    };
    for (const auto& c : cases) {
        auto projected = projection(answering(R"("x\u{1F600}yz")", c.spans)).project("/p/App.vue", document);
        if (c.error.empty()) {
            ASSERT_TRUE(projected) << c.spans << ": " << projected.error().chain();
            ASSERT_EQ(projected->size(), 1u);
            EXPECT_EQ((*projected)[0].id, "template");
            EXPECT_EQ((*projected)[0].language_id, "typescriptreact");
            EXPECT_EQ((*projected)[0].text, "x\U0001F600yz");
            ASSERT_EQ((*projected)[0].spans.size(), 1u);
            EXPECT_EQ((*projected)[0].spans[0], c.first) << c.spans;
        } else {
            ASSERT_FALSE(projected) << c.spans;
            EXPECT_NE(projected.error().chain().find(c.error), std::string::npos)
                << c.spans << ": " << projected.error().chain();
        }
    }
}

TEST(ScriptProjection, RefusesScriptsAndAnswersOutsideItsContract)
{
    struct Case {
        std::string script;
        std::string error;
    };
    // The span case sits one past its limit; 65536 spans are accepted after the loop. The async
    // function fails on a missing field because its promise is read as the answer, not awaited.
    const Case cases[] = {
        { "42", "Invalid projection function: TypeError" },
        { "(name, text) => {", "Invalid projection function: SyntaxError" },
        { "() => undefined", "TypeError" },
        { "() => { for (;;) {} }", "Projection failed or exceeded its limits: InternalError: interrupted" },
        { "() => { throw new Error('no'); }", "Projection failed or exceeded its limits: Error: no" },
        { "() => { const f = () => f(); return f(); }", "Projection failed or exceeded its limits: " },
        { "() => ({ extra: 1, text: 't', spans: [] })", "unknown field `extra`" },
        { "() => ({ text: 't' })", "missing field `spans`" },
        { "() => ({ text: 'x'.repeat(4 * 1024 * 1024 + 1), spans: [] })", "Projection output too large" },
        { "() => ({ text: '', spans: Array(65537).fill([0, 0, 0]) })", "Too many projection spans" },
        { "async () => ({ text: '', spans: [] })", "missing field `text`" },
    };
    for (const auto& c : cases) {
        auto projected = projection(c.script).project("a.vue", "");
        ASSERT_FALSE(projected) << c.script;
        EXPECT_EQ(projected.error().chain().substr(0, c.error.size()), c.error) << c.script << ": "
                                                                                 << projected.error().chain();
        if (c.error == "TypeError") {
            EXPECT_EQ(projected.error().chain().find("Projection failed"), std::string::npos);
        }
    }
    EXPECT_TRUE(projection("() => ({ text: '', spans: Array(65536).fill([0, 0, 0]) })")
                    .project("a.vue", ""));
}

TEST(ScriptProjection, GivesTheNameAndTextAndKeepsItsOwnSerialiser)
{
    // The script replaces JSON.stringify while it runs, yet its answer must still arrive whole.
    // Its closing line comment would swallow any code joined to it on the same line.
    auto projected = projection("(name, text) => { JSON.stringify = () => 'broken'; "
                                "return { text: name + ':' + text, spans: [] }; } // a closing comment")
                         .project("/work/App.vue", "<b/>");
    ASSERT_TRUE(projected) << projected.error().chain();
    EXPECT_EQ((*projected)[0].text, "App.vue:<b/>");

    const std::string exact(max_projection_input_bytes, 'a');
    EXPECT_TRUE(projection("(name, text) => ({ text: String(text.length), spans: [] })").project("a", exact));
    // The function would throw if it were called, so the size message shows that the input is
    // refused first.
    auto over = projection("() => { throw 1; }").project("a", exact + "a");
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "Projection input too large");
}

TEST(ScriptProjection, ANewerGenerationEndsTheRunningCall)
{
    auto shared = counter();
    auto looping = projection("() => { for (;;) {} }").with_counter(shared);
    std::thread advance([&] {
        std::this_thread::sleep_for(30ms);
        shared->fetch_add(1);
    });
    const auto began = std::chrono::steady_clock::now();
    auto projected = looping.project("a", "");
    // Joined before the assertions: a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable terminates the process.
    advance.join();
    ASSERT_FALSE(projected);
    // 42 is the length of the expected prefix, its trailing space included.
    EXPECT_EQ(projected.error().chain().substr(0, 42), "Projection failed or exceeded its limits: ");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 200ms);
}

TEST(ScriptProjection, ReadsItsScriptOnlyFromInsideTheExtension)
{
    base::testing::TempDir dir;
    dir.write("ext/project.js", "() => ({ text: '', spans: [] })");
    dir.write("ext/large.js", std::string(max_projection_script_bytes + 1, ' '));
    dir.write("outside.js", "() => ({ text: '', spans: [] })");
    EXPECT_TRUE(ScriptProjection::from_file(dir / "ext", "project.js", counter()));
    // In order: a path out of the folder, a file one byte over the limit, a missing file and the
    // folder itself.
    for (const char* bad : { "../outside.js", "large.js", "missing.js", "." }) {
        auto loaded = ScriptProjection::from_file(dir / "ext", bad, counter());
        ASSERT_FALSE(loaded) << bad;
        EXPECT_EQ(loaded.error().message(), "Invalid projection script path or size") << bad;
    }
}

} // namespace
