/*
 * Pins down how JSON becomes protocol records and how records are written back, down to the exact
 * error texts. Tables pair a reader for one record type with an input and the expected outcome,
 * success being the text "ok". Separate checks look at which alternative of a variant was chosen
 * and at the serialized output. Objects are read by member name, arrays by position, and untagged
 * choices take the first alternative that reads.
 */
#include <gtest/gtest.h>

#include "app/language/feature_records.hpp"

namespace {

using namespace app::language;

// Flattens a read into one comparable string. The instantiations share one signature whatever T
// is, so a table can hold readers of different record types as plain function pointers.
template <typename T>
std::string outcome(const char* text)
{
    auto read = read_record<T>(Json::parse(text));
    return read ? "ok" : read.error().message();
}

// One table row. The reader travels with its input, so the loops need not know the record type,
// and the expected text is compared by content because read returns a std::string.
struct Case {
    std::string (*read)(const char*);
    const char* json;
    const char* outcome;
};

// An untagged choice reports one generic text when no alternative reads and hides the inner
// reason: the edit without a range fails as DocumentChanges, with no word about the range. Outside
// such a choice the precise cause comes through, as with the missing `newText` under `changes`.
TEST(ProtocolRecords, EditsReadByTheRecordRules)
{
    // The array form needs its positions filled even for optional members: [null,null] fails and
    // [null,null,null] reads. The number in the message is not always the length of the array,
    // since [] reports 1. A digest is exactly 32 numbers from 0 to 255, so 31 elements or a 256
    // are refused. The tag of a ResourceOp may be a name or an index, where 2 stands for `delete`
    // and 3 is out of range; in array form the tag comes first, which is why [] lacks `kind`.
    const Case cases[] = {
        { outcome<TextEdit>, R"({"range":[[0,0],[0,1]],"newText":"x","other":1})", "ok" },
        { outcome<WorkspaceEdit>, R"({"documentChanges":[{"textDocument":{"uri":"file:///a","version":1},"edits":[{"newText":"x","annotationId":"a"}]}]})",
            "data did not match any variant of untagged enum DocumentChanges" },
        { outcome<WorkspaceEdit>, R"({"documentChanges":[]})", "ok" },
        { outcome<WorkspaceEdit>, R"({"documentChanges":[{"kind":"move","uri":"file:///a"}]})", "data did not match any variant of untagged enum DocumentChanges" },
        { outcome<WorkspaceEdit>, R"([])", "invalid length 1, expected struct WorkspaceEdit with 3 elements" },
        { outcome<WorkspaceEdit>, R"([null,null])", "invalid length 2, expected struct WorkspaceEdit with 3 elements" },
        { outcome<WorkspaceEdit>, R"([null,null,null])", "ok" },
        { outcome<WorkspaceEdit>, R"({"changes":{"file:///a b":[]}})", "invalid URI `file:///a b`: unexpected character at index 9" },
        { outcome<WorkspaceEdit>, R"({"changes":{"file:///a":[{"range":[[0,0],[0,0]]}]}})", "missing field `newText`" },
        { outcome<WorkspaceTextEdit>, R"({"uri":"file:///a","edits":[]})", "missing field `digest`" },
        { outcome<WorkspaceTextEdit>, R"({"uri":"file:///a","digest":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]})", "missing field `edits`" },
        { outcome<WorkspaceTextEdit>, R"({"uri":"file:///a","digest":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"edits":[]})",
            "invalid length 31, expected an array of length 32" },
        { outcome<WorkspaceTextEdit>, R"({"uri":"file:///a","digest":[256,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"edits":[]})",
            "invalid value: integer `256`, expected u8" },
        { outcome<WorkspaceTextEdit>, R"({"uri":"file:///a","digest":[255,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,7],"edits":[]})", "ok" },
        { outcome<ResourceOp>, R"({"kind":2,"uri":"file:///a"})", "ok" },
        { outcome<ResourceOp>, R"({"kind":3,"uri":"file:///a"})", "invalid value: integer `3`, expected variant index 0 <= i < 3" },
        { outcome<ResourceOp>, R"({"kind":"move","uri":"file:///a"})", "unknown variant `move`, expected one of `create`, `rename`, `delete`" },
        { outcome<ResourceOp>, R"({"uri":"file:///a"})", "missing field `kind`" },
        { outcome<ResourceOp>, R"([])", "missing field `kind`" },
        { outcome<ResourceOp>, R"(["rename","file:///a","file:///b",null,null])", "ok" },
        { outcome<ResourceOp>, R"("create")", "invalid type: string \"create\", expected internally tagged enum ResourceOp" },
        { outcome<ChangeAnnotation>, R"(["Rename",null])", "invalid length 2, expected struct ChangeAnnotation with 3 elements" },
        { outcome<CompletionTextEdit>, R"({"newText":"x"})", "data did not match any variant of untagged enum CompletionTextEdit" },
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed JSON
    // tells which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.json), c.outcome) << c.json;
}

TEST(ProtocolRecords, ChoicesTakeTheFirstAlternativeThatReads)
{
    // Unknown members are ignored, so a plain TextEdit would also accept the first edit and lose
    // its annotationId. The annotated form therefore has to be tried first; the second edit lacks
    // the id and falls through to the plain form. The null version is accepted.
    auto document = read_record<TextDocumentEdit>(Json::parse(
        R"({"textDocument":{"uri":"file:///a","version":null},"edits":[{"range":[[0,0],[0,0]],"newText":"x","annotationId":"a"},{"range":[[0,0],[0,0]],"newText":"y"}]})"));
    ASSERT_TRUE(document) << document.error().message();
    ASSERT_EQ(document->edits.size(), 2u);
    EXPECT_EQ(std::get<AnnotatedTextEdit>(document->edits[0]).annotation_id, "a");
    EXPECT_EQ(std::get<TextEdit>(document->edits[1]).new_text, "y");

    // The create entry has no textDocument, so the list cannot be read as plain document edits.
    // The whole list then falls to the operations alternative, and even its ordinary edit arrives
    // wrapped in a DocumentChangeOperation.
    auto operations = read_record<WorkspaceEdit>(Json::parse(
        R"({"documentChanges":[{"kind":"create","uri":"file:///n"},{"textDocument":{"uri":"file:///n","version":null},"edits":[]}]})"));
    ASSERT_TRUE(operations) << operations.error().message();
    const auto& list = std::get<std::vector<DocumentChangeOperation>>(*operations->document_changes);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::get<CreateFile>(std::get<ResourceOp>(list[0])), (CreateFile { "file:///n", std::nullopt, std::nullopt }));
    EXPECT_TRUE(std::holds_alternative<TextDocumentEdit>(list[1]));

    // An empty list fits both list alternatives, so the order alone decides, and callers get the
    // vector of plain document edits.
    auto plain = read_record<WorkspaceEdit>(Json::parse(R"({"documentChanges":[]})"));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::holds_alternative<std::vector<TextDocumentEdit>>(*plain->document_changes));

    // Without a `range` the plain edit cannot be read, which leaves the insert and replace form.
    auto insert_replace = read_record<CompletionTextEdit>(Json::parse(R"({"newText":"x","insert":[[0,0],[0,1]],"replace":[[0,0],[0,2]]})"));
    ASSERT_TRUE(insert_replace);
    EXPECT_TRUE(std::holds_alternative<InsertReplaceEdit>(*insert_replace));
    auto both = read_record<CompletionTextEdit>(Json::parse(R"({"range":[[0,0],[0,1]],"newText":"x","insert":[[0,0],[0,1]],"replace":[[0,0],[0,2]]})"));
    ASSERT_TRUE(both);
    EXPECT_TRUE(std::holds_alternative<TextEdit>(*both)) << "a range makes it a plain edit";

    // The array form of an Edit is start, end and new text; an empty text is a valid value, here a
    // deletion of columns 0 to 3.
    auto edit = read_record<Edit>(Json::parse(R"([[0,0],[0,3],""])"));
    ASSERT_TRUE(edit);
    EXPECT_EQ(*edit, (Edit { { 0, 0 }, { 0, 3 }, "" }));
}

// A record read on its own and the same record inside a choice fail differently: the kind `html`
// names the two allowed values when MarkupContent is read directly, but only the HoverContents
// text when it sits in a hover.
TEST(ProtocolRecords, CompletionHoverAndSignatureRecords)
{
    // A bare array is a complete response by itself, while the object form needs `isIncomplete`;
    // one bad item rejects the whole list. The numbers 99 and 7 for kind and tags read fine, so
    // unfamiliar values do not cost the item. A parameter label given by offsets takes exactly two
    // non-negative numbers, as in [3,8]. 4294967296 is 2^32, one more than a u32 can hold.
    const Case cases[] = {
        { outcome<CompletionResponse>, R"([{"label":"a"}])", "ok" },
        { outcome<CompletionResponse>, R"({"isIncomplete":false,"items":[]})", "ok" },
        { outcome<CompletionResponse>, R"({"items":[]})", "data did not match any variant of untagged enum CompletionResponse" },
        { outcome<CompletionResponse>, R"([{"label":"a"},{"label":1}])", "data did not match any variant of untagged enum CompletionResponse" },
        { outcome<CompletionItem>, R"({"kind":1})", "missing field `label`" },
        { outcome<CompletionItem>, R"({"label":"a","documentation":5})", "data did not match any variant of untagged enum Documentation" },
        { outcome<CompletionItem>, R"({"label":"a","command":"go"})", "invalid type: string \"go\", expected struct Command" },
        { outcome<CompletionItem>, R"({"label":"a","kind":99,"tags":[7]})", "ok" },
        { outcome<Hover>, R"({"contents":"text"})", "ok" },
        { outcome<Hover>, R"({"contents":{"language":"ts","value":"x"}})", "ok" },
        { outcome<Hover>, R"({"contents":{"kind":"markdown","value":"x"}})", "ok" },
        { outcome<Hover>, R"({"contents":["a",{"language":"ts","value":"x"}]})", "ok" },
        { outcome<Hover>, R"({"contents":{"kind":"html","value":"x"}})", "data did not match any variant of untagged enum HoverContents" },
        { outcome<MarkupContent>, R"({"kind":"html","value":"x"})", "unknown variant `html`, expected `plaintext` or `markdown`" },
        { outcome<Hover>, R"({"range":[[0,0],[0,1]]})", "missing field `contents`" },
        { outcome<SignatureHelp>, R"({"signatures":[{"label":"f a, b","parameters":[{"label":[3,8]}]}]})", "ok" },
        { outcome<SignatureHelp>, R"({"signatures":[{"label":"f","parameters":[{"label":[3]}]}]})", "data did not match any variant of untagged enum ParameterLabel" },
        { outcome<SignatureHelp>, R"({"signatures":[{"label":"f","parameters":[{"label":[3,8,9]}]}]})", "data did not match any variant of untagged enum ParameterLabel" },
        { outcome<SignatureHelp>, R"({"signatures":[{"label":"f","parameters":[{"label":[-1,2]}]}]})", "data did not match any variant of untagged enum ParameterLabel" },
        { outcome<SignatureHelp>, R"({"signatures":[],"activeParameter":4294967296})", "invalid value: integer `4294967296`, expected u32" },
        { outcome<SignatureHelp>, R"({"signatures":[],"activeParameter":-1})", "invalid value: integer `-1`, expected u32" },
        { outcome<InlineCompletionItem>, R"({"insertText":"x","range":[[0,0],[0,1]]})", "ok" },
        { outcome<InlineCompletionItem>, R"({"range":[[0,0],[0,1]]})", "missing field `insertText`" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.json), c.outcome) << c.json;

    // The parts of a mixed list are joined by a blank line, and the language of a code part does
    // not show up in the text.
    auto hover = read_record<Hover>(Json::parse(R"({"contents":["one",{"language":"ts","value":"two"}]})"));
    ASSERT_TRUE(hover);
    EXPECT_EQ(text_of(hover->contents), "one\n\ntwo");
}

TEST(ProtocolRecords, ACompletionItemIsWrittenBackInDeclarationOrder)
{
    // The members come in scrambled order and the ranges in array form, so the expected text below
    // cannot be a mere echo of the input.
    auto item = read_record<CompletionItem>(Json::parse(
        R"({"data":null,"deprecated":false,"label":"f","textEdit":{"newText":"f","insert":[[0,0],[0,1]],"replace":[[0,0],[0,2]]},
            "documentation":{"kind":"markdown","value":"d"},"command":{"title":"t","command":"c"},"labelDetails":{"detail":"sig"}})"));
    ASSERT_TRUE(item) << item.error().message();
    // Whatever form was read, ranges are written as objects with start and end. Values that were
    // given are kept even if they look empty: `deprecated` stays false, and an explicit null in
    // `data` is written as null and not dropped.
    EXPECT_EQ(to_json(*item).dump(),
        R"({"label":"f","labelDetails":{"detail":"sig"},"documentation":{"kind":"markdown","value":"d"},"deprecated":false,)"
        R"("textEdit":{"newText":"f","insert":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"replace":{"start":{"line":0,"character":0},"end":{"line":0,"character":2}}},)"
        R"("command":{"title":"t","command":"c"},"data":null})");
    // A second read of the written form must give an equal record, so nothing is lost or altered
    // on the way out.
    auto again = read_record<CompletionItem>(to_json(*item));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *item);

    // `data` belongs to the server and is passed through untouched: z stays before a, and 2.0 does
    // not shrink to 2.
    auto keeps_data = read_record<CompletionItem>(Json::parse(R"({"label":"g","data":{"z":1,"a":2.0}})"));
    ASSERT_TRUE(keeps_data);
    EXPECT_EQ(to_json(*keeps_data).dump(), R"({"label":"g","data":{"z":1,"a":2.0}})");
}

TEST(ProtocolRecords, TokenRenameAndInlayRecords)
{
    // Token data is a list of u32 values, and the text separates a wrong value from a wrong type:
    // -1 is an integer out of range, 1.5 is no integer at all. A nested `range` without its
    // placeholder fits no rename form.
    const Case cases[] = {
        { outcome<SemanticTokensLegend>, R"({"tokenTypes":[],"tokenModifiers":[]})", "ok" },
        { outcome<SemanticTokensLegend>, R"({"tokenTypes":[]})", "missing field `tokenModifiers`" },
        { outcome<SemanticTokens>, R"({"data":[]})", "ok" },
        { outcome<SemanticTokens>, R"({"resultId":"1"})", "missing field `data`" },
        { outcome<SemanticTokens>, R"({"data":[1,-1]})", "invalid value: integer `-1`, expected u32" },
        { outcome<SemanticTokens>, R"({"data":[1.5]})", "invalid type: floating point `1.5`, expected u32" },
        { outcome<PrepareRenameResponse>, R"({"start":{"line":0,"character":1},"end":{"line":0,"character":2},"placeholder":"p"})", "ok" },
        { outcome<PrepareRenameResponse>, R"({"range":[[0,1],[0,2]]})", "data did not match any variant of untagged enum PrepareRenameResponse" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.json), c.outcome) << c.json;

    // With start and end at the top level the placeholder is just an unknown member, so it is
    // dropped without an error.
    auto bare = read_record<PrepareRenameResponse>(Json::parse(R"({"start":[0,1],"end":[0,2],"placeholder":"p"})"));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(std::holds_alternative<ProtocolRange>(*bare)) << "a valid range is the first form";
    // Here the range is nested, so the bare range fails for want of a start, and the form that
    // keeps the placeholder is reached.
    auto placeholder = read_record<PrepareRenameResponse>(Json::parse(R"({"range":[[0,1],[0,2]],"placeholder":"p"})"));
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(std::get<RangeWithPlaceholder>(*placeholder).placeholder, "p");
    auto fallback = read_record<PrepareRenameResponse>(Json::parse(R"({"defaultBehavior":true})"));
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(std::get<DefaultBehavior>(*fallback).default_behavior);

    // A label is reduced to plain text, whether it comes as a string or as parts.
    EXPECT_EQ(read_inlay_label(Json::parse(R"("x: number")")).value(), "x: number");
    // Part values are joined without a separator, "name" + ": " + "Type", and the tooltip is left
    // out. An empty list gives an empty text, not an error.
    EXPECT_EQ(read_inlay_label(Json::parse(R"([{"value":"name"},{"value":": ","tooltip":"t"},{"value":"Type"}])")).value(), "name: Type");
    EXPECT_EQ(read_inlay_label(Json::parse(R"([])")).value(), "");
    // A part without `value` fails the whole label, even though its tooltip is well formed.
    auto broken = read_inlay_label(Json::parse(R"([{"tooltip":"t"}])"));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().message(), "data did not match any variant of untagged enum Label");
}

TEST(ProtocolRecords, CodeActionsAreLiteralsWithCommandObjects)
{
    // Only the title is required. A command has to be an object, so the bare string "fix.it" is
    // refused, and `disabled` needs its reason once it is present. Errors of nested records come
    // through unchanged: the severity 2.0 of a diagnostic inside the action is a float and is not
    // rounded to an i32.
    const Case cases[] = {
        { outcome<CodeAction>, R"({"title":"Fix"})", "ok" },
        { outcome<CodeAction>, R"({"kind":"quickfix"})", "missing field `title`" },
        { outcome<CodeAction>, R"({"title":"Fix","command":"fix.it"})", "invalid type: string \"fix.it\", expected struct Command" },
        { outcome<CodeAction>, R"({"title":"Fix","command":{"title":"Fix","command":"fix.it"}})", "ok" },
        { outcome<CodeAction>, R"({"title":"Fix","disabled":{}})", "missing field `reason`" },
        { outcome<CodeAction>, R"({"title":"Fix","diagnostics":[{"range":[[0,0],[0,1]],"message":"m","severity":2.0}]})", "invalid type: floating point `2.0`, expected i32" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.json), c.outcome) << c.json;
}

} // namespace
