/*
 * Checks how completion and hover answers become what the editor shows. Outcomes from one or more
 * connections go in with the text and a byte cursor, and come out as one filtered, ordered list
 * whose edits are byte ranges. An item of that list can be passed back later together with a
 * resolve reply, which fills in its details. Hover contents are reduced to one text with an
 * optional byte range.
 */
#include <gtest/gtest.h>

#include "app/language/completions.hpp"

namespace {

using namespace app::language;

base::Result<Json> answer(const std::string& json) { return Json::parse(json); }
base::Result<Json> failure(const char* text) { return base::fail(text); }

// Joins the labels in list order, so one string comparison covers both which items stayed and how
// they were sorted; a failed list becomes its message after "error: ".
std::string labels(const base::Result<std::vector<ConvertedCompletion>>& list)
{
    if (!list)
        return "error: " + list.error().message();
    std::string out;
    for (const auto& item : *list)
        out += (out.empty() ? "" : " ") + item.item["label"].get<std::string>();
    return out;
}

// The names go into the JSON unescaped, so they must hold no quotes or backslashes.
std::string items(std::initializer_list<const char*> names)
{
    std::string out = "[";
    for (const char* name : names)
        out += std::string(out.size() > 1 ? "," : "") + R"({"label":")" + name + R"("})";
    return out + "]";
}

// For the word fb the exact match leads, then fbx which starts with it, xfb which contains it, and
// FooBar which has its letters in order but in another case; bar has no f and drops out. In the
// sorting case the preselected d comes first, then c without a sort text, then a and b, which
// share z and are ordered by label. An error is passed over when another connection answered, even
// with null.
TEST(Completions, AnswersAreMergedFilteredAndOrderedAgainstTheTypedPrefix)
{
    struct Case {
        const char* name;
        std::string text; // "|" marks the cursor
        std::vector<base::Result<Json>> outcomes;
        std::string result;
    } cases[] = {
        { "scores by how the prefix matches", "x.fb|", { answer(items({ "FooBar", "xfb", "bar", "fbx", "fb" })) }, "fb fbx xfb FooBar" },
        { "an empty word keeps everything", "x.|", { answer(items({ "b", "a" })) }, "a b" },
        { "the same item from two connections once", "|",
            { answer(items({ "a" })), answer(R"({"isIncomplete":true,"items":[{"label":"a"},{"label":"c"}]})") }, "a c" },
        { "null beside an error is an empty list", "|", { answer("null"), failure("boom") }, "" },
        { "only errors give the last", "|", { failure("first"), failure("last") }, "error: last" },
        { "a list without isIncomplete is malformed", "|", { answer(R"({"items":[]})") },
            "error: data did not match any variant of untagged enum CompletionResponse" },
        { "one unreadable item spoils the whole reply", "|", { answer(R"([{"label":"a"},{"label":"b","command":"go"}])") },
            "error: data did not match any variant of untagged enum CompletionResponse" },
        { "a list without items is malformed", "|", { answer(R"({"isIncomplete":false})") },
            "error: data did not match any variant of untagged enum CompletionResponse" },
        { "preselect, then sort text, then label", "|",
            { answer(R"([{"label":"c"},{"label":"b","sortText":"z"},{"label":"a","sortText":"z"},{"label":"d","preselect":true}])") },
            "d c a b" },
        { "an edit that starts before the word sets the prefix", "x.|",
            { answer(R"([{"label":"x.foo","textEdit":{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":2}},"newText":"x.foo"}},
                        {"label":"other","textEdit":{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":2}},"newText":"other"}}])") },
            "x.foo" },
        { "the word runs over non-ASCII letters and $", "ÿ$é|", { answer(items({ "ÿ$éa", "e" })) }, "ÿ$éa" },
    };
    for (auto& c : cases) {
        // The cursor is a byte offset, as find counts bytes: ÿ$é takes 2 + 1 + 2 bytes, so its
        // cursor is 5 and all of it is the word.
        auto bar = c.text.find('|');
        std::string text = c.text.substr(0, bar) + c.text.substr(bar + 1);
        std::vector<CompletionOutcome> outcomes;
        for (auto& outcome : c.outcomes)
            outcomes.push_back({ outcome, 1, 1 });
        EXPECT_EQ(labels(convert_completion_response(outcomes, text::Rope(text), text::bytes(bar))), c.result) << c.name;
    }
}

TEST(Completions, ItemsGetAnEditInBytesAndResolveDataOfTheirConnection)
{
    // "é" is two bytes and one UTF-16 unit: the edit's ranges are byte offsets.
    text::Rope text("é\nlet fo");
    // The 4 and 9 after the answer are the session and revision that the resolve record must
    // carry.
    std::vector<CompletionOutcome> outcomes { { answer(R"j([{"label":"foo","detail":"foo","data":{"id":7}},
        {"label":"four","insertText":"four()","kind":3,
         "additionalTextEdits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"e"}]},
        {"label":"fob","textEdit":{"insert":{"start":{"line":1,"character":4},"end":{"line":1,"character":6}},
                                   "replace":{"start":{"line":1,"character":4},"end":{"line":1,"character":6}},"newText":"fob"}}])j"),
        4, 9 } };
    auto list = convert_completion_response(outcomes, text, text::bytes(text.len().value));
    ASSERT_TRUE(list) << list.error().message();
    ASSERT_EQ(list->size(), 3u);
    // The three labels start with the typed fo and have no sort text, so they come back ordered by
    // label and not as the reply listed them.
    const auto& fob = (*list)[0];
    const auto& foo = (*list)[1];
    const auto& four = (*list)[2];
    EXPECT_EQ(fob.edit, (CompletionByteEdit { { text::bytes(7), text::bytes(9) }, "fob" }));
    ASSERT_TRUE(fob.replace_range);
    EXPECT_EQ(*fob.replace_range, (text::ByteRange { text::bytes(7), text::bytes(9) }));
    // No edit of its own: the word before the cursor is replaced by the label or insert text.
    EXPECT_EQ(foo.edit, (CompletionByteEdit { { text::bytes(7), text::bytes(9) }, "foo" }));
    EXPECT_EQ(four.edit.new_text, "four()");
    ASSERT_EQ(four.additional_edits.size(), 1u);
    EXPECT_EQ(four.additional_edits[0], (CompletionByteEdit { { text::bytes(0), text::bytes(2) }, "e" }));
    // A detail that only repeats the label is dropped; data becomes the resolve record with
    // the item as it came.
    EXPECT_FALSE(foo.item.contains("detail"));
    auto resolve = completion_resolve_data(foo.item);
    ASSERT_TRUE(resolve);
    EXPECT_EQ(resolve->session, 4u);
    EXPECT_EQ(resolve->revision, 9u);
    // The dump pins the order of the members too, and still has the detail that the converted item
    // lost.
    EXPECT_EQ(resolve->original.dump(), R"({"label":"foo","detail":"foo","data":{"id":7}})");
    EXPECT_FALSE(completion_resolve_data(four.item));
}

// The held item stays the base and the reply is laid over it: label and main edit remain even when
// the reply names others. A null reply changes nothing, while a failed request or a reply without
// a label is an error.
TEST(Completions, AResolveReplyChangesOnlyDetailDocumentationAndExtraEdits)
{
    text::Rope text("ab");
    auto list = convert_completion_response({ { answer(R"([{"label":"ab","detail":"old","data":1}])"), 1, 1 } }, text, text::bytes(2));
    ASSERT_TRUE(list);
    ConvertedCompletion held = list->at(0);

    auto same = convert_completion_item(answer("null"), held, text);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->item, held.item);

    auto merged = convert_completion_item(answer(R"({"label":"other","detail":"new","documentation":{"kind":"markdown","value":"doc"},
        "textEdit":{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"newText":"zz"},
        "additionalTextEdits":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"newText":"x"}]})"),
        held, text);
    ASSERT_TRUE(merged) << merged.error().message();
    EXPECT_EQ(merged->item["label"], "ab");
    EXPECT_EQ(merged->item["detail"], "new");
    EXPECT_EQ(markup_text(merged->item["documentation"]), "doc");
    EXPECT_EQ(merged->edit, held.edit);
    ASSERT_EQ(merged->additional_edits.size(), 1u);

    EXPECT_FALSE(convert_completion_item(failure("gone"), held, text));
    EXPECT_FALSE(convert_completion_item(answer(R"({"detail":"no label"})"), held, text));
}

// A hover without visible text counts as no hover, and a no-break space is not visible text
// either. A marked string with a language becomes a block fenced by tildes, and a blank line
// separates the parts.
TEST(Completions, HoverContentsInEveryShapeBecomeText)
{
    text::Rope text("let value = 1");
    struct Case {
        const char* name;
        const char* answer;
        const char* text; // none: no hover
    } cases[] = {
        { "markup", R"({"contents":{"kind":"markdown","value":"**x**"}})", "**x**" },
        { "a plain string", R"({"contents":"plain"})", "plain" },
        { "marked strings", R"({"contents":[{"language":"ts","value":"let value: number"},"doc"]})", "~~~ts\nlet value: number\n~~~\n\ndoc" },
        { "null", "null", nullptr },
        { "empty contents", R"({"contents":""})", nullptr },
        { "white space alone", R"({"contents":{"kind":"markdown","value":" \n\u00a0\n "}})", nullptr },
    };
    for (const auto& c : cases) {
        auto hover = read_hover_response(Json::parse(c.answer), text);
        ASSERT_TRUE(hover) << c.name;
        // Success with an empty optional means no hover; a reply without contents is an error
        // instead, as the last check shows.
        EXPECT_EQ(hover->has_value(), c.text != nullptr) << c.name;
        if (*hover && c.text) {
            EXPECT_EQ((*hover)->text, c.text) << c.name;
        }
    }
    auto ranged = read_hover_response(Json::parse(R"({"contents":"v","range":{"start":{"line":0,"character":4},"end":{"line":0,"character":9}}})"), text);
    ASSERT_TRUE(ranged && *ranged && (*ranged)->range);
    EXPECT_EQ(*(*ranged)->range, (text::ByteRange { text::bytes(4), text::bytes(9) }));
    EXPECT_FALSE(read_hover_response(Json::parse(R"({"range":null})"), text));
}

} // namespace
