/*
 * Checks how raw server replies become editor results: text edits, definition targets, formatting
 * changes and inline suggestions, along with the hit test for diagnostic markers on a scroll
 * track. Most tests are tables of cases run through one conversion, with the outcome often
 * flattened to a string so that values and errors compare alike. Replies from several connections
 * are passed as a list, in which each entry is an answer or a failure. Positions arrive as lines
 * and UTF-16 columns and are resolved against a text::Rope.
 */
#include <gtest/gtest.h>

#include "app/language/results.hpp"

namespace {

using namespace app::language;

// `answer("null")` is a success that holds JSON null, which the cases keep apart from a `failure`.
// A server with nothing to say is not one that broke.
base::Result<Json> answer(const char* json) { return Json::parse(json); }
base::Result<Json> failure(const char* text) { return base::fail(text); }

const char* location_a = R"({"uri":"file:///a.ts","range":{"start":{"line":1,"character":2},"end":{"line":1,"character":7}}})";

// Edits are sorted by start and then by end, and equal ranges keep their given order. In the first
// case the insertion at 1-1 is listed second but sorts before the replacement 1-3, giving "iX" and
// not "Xi".
TEST(Results, HostTextEditsSortByStartThenEnd)
{
    auto edit = [](std::uint32_t l1, std::uint32_t c1, std::uint32_t l2, std::uint32_t c2, std::string text) {
        return TextEdit { { { l1, c1 }, { l2, c2 } }, std::move(text) };
    };
    struct Case {
        const char* name;
        const char* text;
        std::vector<TextEdit> edits;
        std::optional<std::string> replacement; // the one replacement, or none when refused
    } cases[] = {
        { "an insertion before a replacement at its start", "abcdef", { edit(0, 1, 0, 3, "X"), edit(0, 1, 0, 1, "i") }, "iX" },
        { "insertions at one place keep their order", "abcdef", { edit(0, 2, 0, 2, "a"), edit(0, 2, 0, 2, "b") }, "ab" },
        { "touching edits", "abcdef", { edit(0, 3, 0, 4, "Y"), edit(0, 1, 0, 3, "X") }, "XY" },
        { "overlapping edits", "abcdef", { edit(0, 1, 0, 3, "X"), edit(0, 2, 0, 4, "Y") }, std::nullopt },
        { "the end of a line before its carriage return", "abc\r\ndef", { edit(0, 3, 0, 3, "!") }, "!" },
        { "no edits", "abc", {}, std::nullopt },
    };
    for (const auto& c : cases) {
        // Only the replacement text is compared, so a case does not pin the range it covers.
        // Overlapping edits and an empty list both count as no replacement.
        auto resolved = resolve_host_text_edits(text::Rope(c.text), c.edits);
        EXPECT_EQ(resolved ? std::optional<std::string>(resolved->text) : std::nullopt, c.replacement) << c.name;
    }
}

TEST(Results, DefinitionsMergeOverConnectionsInEveryShape)
{
    // The target range (0:0 to 3:1) and the selection inside it (0:16 to 0:21) differ on purpose,
    // so the result shows which of them was used.
    std::string link = R"([{"originSelectionRange":{"start":{"line":0,"character":4},"end":{"line":0,"character":9}},
        "targetUri":"file:///b.ts","targetRange":{"start":{"line":0,"character":0},"end":{"line":3,"character":1}},
        "targetSelectionRange":{"start":{"line":0,"character":16},"end":{"line":0,"character":21}}}])";
    // One answer is enough for success, even when it is null. An error comes out only when every
    // connection failed, and then it is the last one. Duplicate targets are merged whether they
    // came bare or in an array, and asking nobody gives an empty list.
    struct Case {
        const char* name;
        std::vector<base::Result<Json>> outcomes;
        std::string result; // the location list, or the error
    } cases[] = {
        { "one Location", { answer(location_a) }, R"([{"uri":"file:///a.ts","range":{"start":{"line":1,"character":2},"end":{"line":1,"character":7}}}])" },
        { "the same target twice", { answer(location_a), answer((std::string("[") + location_a + "]").c_str()) },
            R"([{"uri":"file:///a.ts","range":{"start":{"line":1,"character":2},"end":{"line":1,"character":7}}}])" },
        { "a LocationLink shows its selection", { answer(link.c_str()) },
            R"([{"uri":"file:///b.ts","range":{"start":{"line":0,"character":16},"end":{"line":0,"character":21}}}])" },
        { "null from everyone", { answer("null"), answer("null") }, "[]" },
        { "a failure beside an answer", { failure("Language server request timed out"), answer("null") }, "[]" },
        { "only failures", { failure("first"), failure("last") }, "error: last" },
        { "a link without its selection", { answer(R"([{"targetUri":"file:///b.ts","targetRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}}])") },
            "error: data did not match any variant of untagged enum GotoDefinitionResponse" },
        { "nothing asked", {}, "[]" },
    };
    for (const auto& c : cases) {
        auto list = location_list_results(c.outcomes);
        EXPECT_EQ(list ? list->dump() : "error: " + list.error().message(), c.result) << c.name;
    }

    text::Rope text("let y = twice(2);\n");
    auto editor = definitions_for_editor({ answer(link.c_str()) }, text);
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->size(), 1u);
    ASSERT_TRUE((*editor)[0].origin);
    EXPECT_EQ((*editor)[0].origin->first, (text::CharPoint { text::rows(0), text::chars(4) }));
    EXPECT_EQ((*editor)[0].link.target_range.end.line, 3u) << "targets stay in the other file's coordinates";
}

// A marker is 6 px high and is hit when the pointer lies on it, edges included. The reported
// distance is measured from its centre.
TEST(Results, ADiagnosticMarkerSitsOnItsRowAndStaysOnTheTrack)
{
    text::Rope text("zero\none\ntwo\nthree\n");
    // No wrapping: row r is display row r, except row 2, folded into row 1.
    DisplayRowsOf display = [](text::RowCount row) {
        // A folded row has no span of its own and names the display row that stands in for it,
        // here 1. Its marker is centred in that row's 32..64 band, at 48.
        if (row.value == 2)
            return RowDisplay { std::nullopt, 1 };
        std::uint32_t r = std::uint32_t(row.value);
        return RowDisplay { std::pair { r, r + 1 }, 0 };
    };
    // Rows of 16 px in 64 px of content on a 128 px track: 32 px a row, exact in floats.
    MarkerTrack track { 0, 128, 16, 0, 64 };
    // For offset 14, inside row 3, the bottom edge is at 128 and a centred marker would cover
    // 125..131. Moved up to 122..128 its centre is 125, which is why the pointer there has
    // distance 0.
    struct Case {
        std::uint64_t offset;
        float pointer;
        std::optional<float> distance;
    } cases[] = {
        { 5, 32.0f, 0.0f }, // start of row 1: a 6 px marker centred on its top edge, 29..35
        { 5, 29.0f, 3.0f }, // the top edge is on it
        { 5, 35.0f, 3.0f }, // so is the bottom edge
        { 5, 35.5f, std::nullopt },
        { 6, 64.0f, 0.0f },  // inside row 1: centred on its bottom edge
        { 10, 48.0f, 0.0f }, // folded row 2: one display row at the fold, 32..64
        { 10, 32.0f, 16.0f },
        { 14, 64.0f, std::nullopt },
        { 14, 125.0f, 0.0f }, // at the end: pushed up to stay on the track, 122..128
    };
    for (const auto& c : cases) {
        auto hit = diagnostic_marker_hit(text::bytes(c.offset), 7, text, display, track, c.pointer);
        EXPECT_EQ(hit.has_value(), c.distance.has_value()) << c.offset << " at " << c.pointer;
        if (hit && c.distance) {
            EXPECT_FLOAT_EQ(hit->distance, *c.distance) << c.offset << " at " << c.pointer;
            EXPECT_EQ(hit->payload, 7u);
        }
    }
    // A track shorter than a marker: the marker starts at its top.
    auto tiny = diagnostic_marker_hit(text::bytes(0), 1, text, display, MarkerTrack { 10, 4, 16, 0, 64 }, 15.5f);
    // The track covers 10..14, but the marker starts at 10 and covers 10..16. Its centre is 13, so
    // the pointer at 15.5 still hits, at distance 2.5.
    ASSERT_TRUE(tiny);
    EXPECT_FLOAT_EQ(tiny->distance, 2.5f);
}

} // namespace

namespace {

// Builds one edit as JSON text, so the cases can join several into an array with commas. Going
// through dump() escapes the new text properly.
std::string edit_json(int l1, int c1, int l2, int c2, const char* text)
{
    return Json { { "range", { { "start", { { "line", l1 }, { "character", c1 } } }, { "end", { { "line", l2 }, { "character", c2 } } } } },
        { "newText", text } }
        .dump();
}

} // namespace

// Either all edits merge into one replacement or the whole reply is refused: a single bad edit
// voids the good ones beside it.
TEST(Results, FormattingEditsBecomeOneReplacementOrAreRefusedWhole)
{
    // "😀" is two UTF-16 units; line 1 is "\tb();" after a CR LF.
    text::Rope text("a  = 1;\r\n\tb();\n😀x\n");
    struct Case {
        const char* name;
        base::Result<Json> reply;
        std::string result; // "start-end:text", "none", or the error
    } cases[] = {
        { "null", answer("null"), "none" },
        { "an empty array", answer("[]"), "none" },
        { "one edit", answer(("[" + edit_json(0, 1, 0, 3, " ") + "]").c_str()), "1-3: " },
        { "reverse order applies in document order",
            answer(("[" + edit_json(1, 0, 1, 1, "  ") + "," + edit_json(0, 1, 0, 3, " ") + "]").c_str()), "1-10: = 1;\r\n  " },
        { "touching edits and two insertions at one place",
            answer(("[" + edit_json(0, 0, 0, 1, "A") + "," + edit_json(0, 1, 0, 1, "x") + "," + edit_json(0, 1, 0, 1, "y") + "]").c_str()),
            "0-1:Axy" },
        { "the array form of an edit", answer(R"([[{"start":{"line":2,"character":2},"end":{"line":2,"character":3}},"y"]])"), "19-20:y" },
        { "overlapping", answer(("[" + edit_json(0, 0, 0, 3, "") + "," + edit_json(0, 2, 0, 4, "") + "]").c_str()),
            std::string(invalid_formatting_edits) },
        { "a line past the end", answer(("[" + edit_json(0, 0, 9, 0, "") + "]").c_str()), std::string(invalid_formatting_edits) },
        { "a column past its line", answer(("[" + edit_json(1, 6, 1, 6, "") + "]").c_str()), std::string(invalid_formatting_edits) },
        { "inside a surrogate pair", answer(("[" + edit_json(2, 1, 2, 2, "") + "]").c_str()), std::string(invalid_formatting_edits) },
        { "an end before its start", answer(("[" + edit_json(0, 3, 0, 1, "") + "]").c_str()), std::string(invalid_formatting_edits) },
        { "a member missing", answer(R"([{"newText":"x"}])"), "missing field `range`" },
        { "the request failed", failure("Language server request timed out"), "Language server request timed out" },
    };
    for (auto& c : cases) {
        auto result = check_formatting_edits(c.reply, text);
        // Three outcomes are told apart: an error, a success with nothing to change, and a
        // replacement. A failed request keeps its own message and is not reported as invalid
        // edits.
        std::string got = !result ? result.error().message()
            : !*result            ? "none"
                                  : std::to_string((*result)->start.value) + "-" + std::to_string((*result)->end.value) + ":" + (*result)->text;
        EXPECT_EQ(got, c.result) << c.name;
    }
}

// Suggestions from several connections end up in one list, so the connection number is added to
// each command's arguments. Accepting a suggestion can then be sent back to the server that made
// it.
TEST(Results, InlineSuggestionsOfEveryConnectionCarryTheirConnectionNumber)
{
    text::Rope text("let ab = 1;\nx\n");
    std::vector<InlineCompletionOutcome> outcomes;
    // The object form with `items` contributes nothing: only a plain array is taken.
    outcomes.push_back({ 1, answer(R"({"items":[{"insertText":"lost"}]})") });
    outcomes.push_back({ 2, answer(R"([{"insertText":"abc","range":{"start":{"line":0,"character":4},"end":{"line":0,"character":99}},
        "command":{"title":"t","command":"c","arguments":[1,2]}},
        {"insertText":"def","command":{"title":"t","command":"c"}},
        ["ghi",null,null,null,2]])") });
    // The second item has no insertText, and that drops the whole reply, including the valid item
    // before it.
    outcomes.push_back({ 3, answer(R"([{"insertText":"kept out"},{"filterText":"no insertText"}])") });
    outcomes.push_back({ 4, failure("Language server request timed out") });
    outcomes.push_back({ 5, answer("null") });
    auto items = convert_inline_completion(outcomes, text);
    // Connections 1, 3, 4 and 5 each fail to contribute for a different reason, and none of them
    // disturbs the three items of connection 2.
    ASSERT_EQ(items.size(), 3u) << "only connection 2's array counts";
    EXPECT_EQ(items[0].insert_text, "abc");
    ASSERT_TRUE(items[0].range);
    EXPECT_EQ(items[0].range->first, (text::CharPoint { text::rows(0), text::chars(4) }));
    // Column 99 is cut to 11, the length of the first line. Formatting edits with such a column
    // are refused instead.
    EXPECT_EQ(items[0].range->second, (text::CharPoint { text::rows(0), text::chars(11) })) << "clamped to the line's end";
    ASSERT_TRUE(items[0].command && items[0].command->arguments);
    // The connection number goes last: arguments 1 and 2 become 1, 2, 2. A command without
    // arguments gets a list that holds just the number.
    EXPECT_EQ(Json(*items[0].command->arguments).dump(), "[1,2,2]");
    EXPECT_EQ(Json(*items[1].command->arguments).dump(), "[2]");
    // This item came as an array, where the place of a value decides its meaning: the format is
    // the fifth element.
    EXPECT_EQ(items[2].insert_text_format, 2);
    EXPECT_FALSE(items[2].command);

    auto acceptance = inline_acceptance(*items[0].command);
    ASSERT_TRUE(acceptance);
    EXPECT_EQ(acceptance->session, 2u) << "the host's one argument comes first, the connection second";
    EXPECT_EQ(acceptance->id.dump(), "1");
    // Its argument list is just the connection number, so there is no id left to report and the
    // result is empty.
    EXPECT_FALSE(inline_acceptance(*items[1].command)) << "no host id before the number";
}
