/*
 * Checks the JSON form of window sessions, tabs and cursor positions in both directions. Sample
 * values are written, compared as exact text or read back, and compared again as values. Reading
 * accepts objects as well as arrays in declaration order, and the failure tables pin the message
 * given for malformed input. Draft text stays out of this JSON, so a session read back carries the
 * draft's details without its content.
 */
#include <gtest/gtest.h>

#include "app/state/window_session.hpp"

using namespace app::state;

namespace {

// Leaves text unset, since the JSON does not carry it; a draft with text would not compare equal
// after being read back.
TextDraft sample_draft()
{
    TextDraft draft;
    draft.id = 4;
    draft.target = LocalTarget { "/home/u/notes.txt" };
    draft.codec = DraftCodec { "UTF-8", true };
    draft.saved.len = 12;
    draft.saved.digest.fill(7);
    draft.settings_root = "/home/u";
    draft.language = "plaintext";
    draft.forced_text = true;
    // The order here is line, character, vertical scroll, horizontal scroll. The JSON puts
    // scroll_x before scroll_y, so the last two are swapped between the two forms.
    draft.cursor = CursorPosition { 3, 2, -240.5, 1.5f };
    return draft;
}

// Mixes tab kinds and moves most layout values off their defaults, for example split 0.25 instead
// of 0.5 and font size 14 instead of 13. A member lost in writing or reading would come back as
// its default and break the comparison. The fractions are exact in binary floating point, so
// equality can be tested directly.
WindowSession sample_session()
{
    WindowSession session;
    session.id = 3;
    DirectoryTab directory { SavedLocation::local_path("/home/u"), {}, 2.5f };
    directory.columns.push_back(
        SavedColumn { SavedLocation::local_path("/home/u"), std::string("a.txt"), std::nullopt, ColumnSort::Size });
    session.panes[0].tabs = { directory, sample_draft(), ProcessesTab {}, NamedCollectionTab { 9 } };
    session.panes[0].active = 1;
    base::json::Value state = { { "n", 1 } };
    session.panes[1].tabs = {
        FileTab { SavedLocation::local_path("/etc/hosts"), true, ByteMode::Dump },
        TemporaryTab { { { SavedLocation::local_path("/a"), false }, { SavedLocation::local_path("/b"), true } } },
        WebviewTab {
            SavedLocation { SavedLocation::Provider { "ext://x/y" } }, "pub.ext", "Preview", "md", state },
    };
    session.layout.active_pane = 1;
    session.layout.presentations = { Presentation::Details, Presentation::Columns };
    session.layout.split = 0.25f;
    session.layout.show_hidden = true;
    session.layout.font_size = 14.0f;
    session.layout.terminal_height = 300.0f;
    session.layout.terminal_visible = true;
    session.placement = WindowPlacement { 10.0f, 20.0f, 800.0f, 600.5f, false };
    return session;
}

} // namespace

TEST(WindowSession, WritesCompactJsonInDeclarationOrderAndReadsItBack)
{
    WindowSession session;
    session.id = 1;
    session.panes[0].tabs = { DirectoryTab { SavedLocation::local_path("/tmp"), {}, 0.0f } };
    session.panes[1].tabs = { FileTab { SavedLocation::local_path("/tmp/a"), false, std::nullopt } };
    auto text = window_session_json(session);
    ASSERT_TRUE(text) << text.error().chain();
    // Pins the stored format byte for byte: member order, null written out for an absent byte_mode
    // or placement, and whole floats written with ".0".
    EXPECT_EQ(*text,
        R"({"id":1,"panes":[{"tabs":[{"kind":"directory","path":"/tmp","columns":[],"scroll_x":0.0}],"active":0},)"
        R"({"tabs":[{"kind":"file","path":"/tmp/a","readonly":false,"byte_mode":null}],"active":0}],"active":0,)"
        R"("presentations":["brief","brief"],"split":0.5,"show_hidden":false,"font_size":13.0,)"
        R"("terminal_height":240.0,"terminal_visible":false,"panels_visible":true,"placement":null})");

    WindowSession full = sample_session();
    auto full_text = window_session_json(full);
    ASSERT_TRUE(full_text) << full_text.error().chain();
    EXPECT_EQ(full_text->find("\"text\":"), std::string::npos) << "draft text never goes into the JSON";
    auto back = read_window_session(*full_text);
    ASSERT_TRUE(back) << back.error().chain();
    EXPECT_EQ(*back, full);
    // Writing the session that was read gives the same bytes, so repeated saves do not drift.
    EXPECT_EQ(*window_session_json(*back), *full_text);
}

TEST(WindowSession, ReadingRules)
{
    const std::string panes = R"([{"tabs":[],"active":0},{"tabs":[],"active":0}])";
    // Builds a valid session object without a placement and adds extra just before the closing
    // brace, so extra must begin with a comma. The font size is the integer 13, which is accepted
    // for a float member.
    auto with = [&](const std::string& extra) {
        return R"({"id":2,"panes":)" + panes
            + R"(,"active":7,"presentations":["brief","icons"],"split":0.5,"show_hidden":true,"font_size":13,)"
              R"("terminal_height":240.0,"terminal_visible":false,"panels_visible":true)"
            + extra + "}";
    };
    // Placement absent, null, and unknown members at any level.
    auto absent = read_window_session(with(""));
    ASSERT_TRUE(absent) << absent.error().chain();
    EXPECT_FALSE(absent->placement);
    // There are two panes, yet 7 is read as it stands. The reader does not limit the index, so
    // code that uses it cannot rely on its range.
    EXPECT_EQ(absent->layout.active_pane, 7u);
    EXPECT_TRUE(read_window_session(with(R"(,"placement":null,"extra":{"deep":[1,2]})")));

    // The array forms of the session, its panes and its placement.
    auto array = read_window_session(
        R"([5,[[[],0],[[{"kind":"processes"}],0]],0,["details","details"],0.5,false,13.0,240.0,false,true,[1,2,3,4,true]])");
    ASSERT_TRUE(array) << array.error().chain();
    EXPECT_EQ(array->id, 5u);
    EXPECT_TRUE(array->placement->maximized);

    struct Case {
        std::string text;
        std::string message;
    };
    // Cases built with with() break one thing in a valid session; the others stop at the first
    // problem. A second split is reported as a duplicate although it is also a string, so the
    // repeat is noticed before its value is decoded. With id -1 the bad value is named, not the
    // missing panes.
    const Case failures[] = {
        { with(R"(,"placement":{"x":1,"y":2,"width":3,"height":4})"), "missing field `maximized`" },
        { with(R"(,"id":3)"), "duplicate field `id`" },
        { "[5]", "invalid length 1, expected struct WindowSession with 11 elements" },
        { R"({"id":1})", "missing field `panes`" },
        { R"({"id":1,"panes":[{"tabs":[],"active":0}]})", "invalid length 1" },
        { R"({"id":1,"panes":[{"tabs":[],"active":0},{"tabs":[],"active":0},{"tabs":[],"active":0}]})",
            "invalid length 3" },
        { R"({"id":-1})", "invalid value: integer `-1`" },
        { with(R"(,"split":"0.5")"), "duplicate field `split`" },
        { with("").replace(with("").find("0.5"), 3, "null"), "invalid type: null" },
        { with("").replace(with("").find("\"icons\""), 7, "\"list\""), "unknown variant `list`" },
        { with("") + " x", "" },
    };
    for (const Case& c : failures) {
        auto result = read_window_session(c.text);
        ASSERT_FALSE(result) << c.text;
        // Searches the whole chain, because the specific message may sit below outer errors that
        // add context.
        EXPECT_NE(result.error().chain().find(c.message), std::string::npos) << result.error().chain();
    }
}

TEST(WindowSession, TabReadingRules)
{
    // Decodes a single tab without a session around it. The input must be well-formed JSON,
    // because only the tab rules are under test; out is handed on only when decoding succeeds.
    auto tab = [](const std::string& text) {
        auto node = base::json::parse_document(text);
        EXPECT_TRUE(node);
        SavedTab out;
        auto result = decode(*node, out);
        return result ? base::Result<SavedTab>(std::move(out)) : base::Result<SavedTab>(tl::unexpect, result.error());
    };
    // The kind is found even when it is not the first member, and absent columns and scroll_x take
    // their defaults.
    auto directory = tab(R"({"path":"/x","kind":"directory"})");
    ASSERT_TRUE(directory) << directory.error().chain();
    EXPECT_TRUE(std::get<DirectoryTab>(*directory).columns.empty());
    EXPECT_EQ(std::get<DirectoryTab>(*directory).scroll_x, 0.0f);

    // In array form the kind comes first and the members follow without names. The trailing null
    // still counts: the same array without it is among the failures below.
    auto webview = tab(R"(["webview","/p","owner","title","type",null])");
    ASSERT_TRUE(webview) << webview.error().chain();
    EXPECT_EQ(std::get<WebviewTab>(*webview).title, "title");
    // Unknown members of an object are ignored, whereas an extra array element is an error, as
    // ["processes",1] shows below.
    EXPECT_TRUE(std::holds_alternative<ProcessesTab>(tab(R"({"kind":"processes","extra":1})").value()));
    EXPECT_TRUE(std::holds_alternative<ProcessesTab>(tab(R"(["processes"])").value()));

    // A byte mode may be a bare name or an object with that name as its single key, holding null
    // or an empty object. Any other content, such as {"Hex":1}, is refused below.
    for (const char* mode : { R"("Dump")", R"({"Hex":null})", R"({"Hex":{}})" }) {
        auto file = tab(std::string(R"({"kind":"file","path":"/x","readonly":false,"byte_mode":)") + mode + "}");
        ASSERT_TRUE(file) << mode << ": " << file.error().chain();
        EXPECT_EQ(std::get<FileTab>(*file).byte_mode, std::string(mode) == R"("Dump")" ? ByteMode::Dump : ByteMode::Hex);
    }

    // The two halves enclose a codec value, so a case can vary the codec alone. They leave out
    // settings_root and language, which are optional.
    const std::string draft_head = R"({"kind":"draft","id":1,"target":{"Local":"/a"},"codec":)";
    const std::string draft_tail
        = R"(,"saved":{"len":0,"digest":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0]},)"
          R"("forced_text":false,"cursor":[[5,2],0.0,10.0]})";
    auto lower = tab(draft_head + R"([" utf-8 ",false])" + draft_tail);
    ASSERT_TRUE(lower) << lower.error().chain();
    // The name is trimmed and brought to its standard spelling when read, so " utf-8 " and "UTF-8"
    // give equal drafts.
    EXPECT_EQ(std::get<TextDraft>(*lower).codec.encoding, "UTF-8");
    // In the array form the horizontal scroll, 0.0, comes before the vertical, 10.0; the struct
    // holds them the other way round.
    EXPECT_EQ(std::get<TextDraft>(*lower).cursor, (CursorPosition { 5, 2, 10.0, 0.0f }));
    EXPECT_FALSE(std::get<TextDraft>(*lower).language);

    struct Case {
        std::string text;
        std::string message;
    };
    // Names are matched by exact case, so "hex" is not "Hex". The short draft cases lack a codec
    // and more, but the error found is the one about target, which is therefore reported ahead of
    // those missing members. The two cases with several keys show that an enum object must hold
    // exactly one.
    const Case failures[] = {
        { R"({"kind":"editor","path":"/x"})", "unknown variant `editor`, expected one of `draft`, `webview`" },
        { R"({"path":"/x"})", "missing field `kind`" },
        { R"({"kind":"file","path":"/x","readonly":true,"byte_mode":"Text"})", "unknown variant `Text`" },
        { R"({"kind":"file","path":{"nothing":1},"readonly":true})",
            "data did not match any variant of untagged enum SavedLocation" },
        { R"({"kind":"directory","path":"/x","columns":[{"path":"/x","cursor":null,"first":null,"sort":"Date"}]})",
            "unknown variant `Date`" },
        { draft_head + R"(["no-such-codec",false])" + draft_tail, "unknown draft encoding" },
        { R"({"kind":"draft","id":1,"target":{"Remote":"/a"}})",
            "unknown variant `Remote`, expected `Local` or `Untitled`" },
        { R"({"kind":"file","path":"/x","readonly":true,"byte_mode":"hex"})", "unknown variant `hex`, expected `Hex` or `Dump`" },
        { R"({"kind":"file","path":"/x","readonly":true,"byte_mode":{"Hex":1}})", "invalid type: integer `1`, expected unit" },
        { R"({"kind":"file","path":"/x","readonly":true,"byte_mode":{"Hex":null,"Dump":null}})",
            "invalid value: map, expected map with a single key" },
        { R"({"kind":"draft","id":1,"target":{"Untitled":{"path":"no scheme","uri":"u","language":"l"}}})",
            "Expected a filesystem protocol URI" },
        { R"({"kind":"draft","id":1,"target":"Local"})", "invalid type: unit variant, expected newtype variant" },
        { R"({"kind":"draft","id":1,"target":"Untitled"})", "invalid type: unit variant, expected struct variant" },
        { R"({"kind":"draft","id":1,"target":{}})", "invalid value: map, expected map with a single key" },
        { R"({"kind":"draft","id":1,"target":{"Local":"/a","Untitled":{}}})",
            "invalid value: map, expected map with a single key" },
        { R"({"kind":"draft","id":1,"target":5})", "expected string or map" },
        { R"({"kind":"temporary","entries":[["/a"]]})", "invalid length 1" },
        { R"({"kind":"namedCollection"})", "missing field `id`" },
        { R"({"kind":3})", "invalid type: integer `3`, expected variant identifier" },
        { R"(["webview","/p","owner","title","type"])", "struct variant SavedTab::Webview with 5 elements" },
        { R"(["processes",1])", "invalid length 1, expected 0 elements in sequence" },
        { R"(["namedCollection",1,2])", "invalid length 2, expected 1 element in sequence" },
        { R"([])", "missing field `kind`" },
        { R"(5)", "expected internally tagged enum SavedTab" },
        { R"({"kind":"file","path":["zip","/a.zip","m"],"readonly":true})",
            "data did not match any variant of untagged enum SavedLocation" },
    };
    for (const Case& c : failures) {
        auto result = tab(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_NE(result.error().chain().find(c.message), std::string::npos) << result.error().chain();
    }
}

TEST(WindowSession, PathsThatAreNotUtf8CannotBeWritten)
{
    WindowSession session;
    // Linux file names may hold any byte except zero and the slash, but JSON text has to be valid
    // UTF-8. Writing fails here instead of replacing the byte, since a changed path would name a
    // different file.
    session.panes[0].tabs = { DirectoryTab { SavedLocation::local_path("/tmp/\xff"), {}, 0.0f } };
    auto text = window_session_json(session);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), "path contains invalid UTF-8 characters");
}

// Covers the cursor format alone, as object and as array, outside any draft.
TEST(CursorPosition, ReadsBothFormsAndNamesWhatIsWrong)
{
    auto object = read_cursor_position(R"({"position":{"line":12,"character":4},"scroll_x":0.0,"scroll_y":-240.5})");
    ASSERT_TRUE(object);
    // The vertical scroll, -240.5, is third in the struct although scroll_y is last in the JSON.
    EXPECT_EQ(*object, (CursorPosition { 12, 4, -240.5, 0.0f }));
    EXPECT_EQ(
        cursor_position_json(*object), R"({"position":{"line":12,"character":4},"scroll_x":0.0,"scroll_y":-240.5})");
    EXPECT_EQ(*read_cursor_position("[[5,2],0.0,10.0]"), (CursorPosition { 5, 2, 10.0, 0.0f }));

    // Arrays must have the exact length, so both two and four elements fail. 4294967296 is 2^32,
    // one more than 32 unsigned bits can hold. When both scroll members are missing, scroll_x is
    // the one named, and a repeated member is an error even if both values agree.
    const std::pair<const char*, const char*> failures[] = {
        { R"({"position":{"line":5,"character":2}})", "missing field `scroll_x`" },
        { "[[5,2],0.0]", "struct CursorPosition with 3 elements" },
        { "[[5],0.0,1.0]", "struct Position with 2 elements" },
        { "[[5,2],0.0,1.0,4]", "invalid length 4" },
        { "[[5,4294967296],0.0,1.0]", "invalid value" },
        { R"({"position":[1,2],"position":[1,2],"scroll_x":0,"scroll_y":0})", "duplicate field `position`" },
    };
    for (auto [text, message] : failures) {
        auto result = read_cursor_position(text);
        ASSERT_FALSE(result) << text;
        EXPECT_NE(result.error().chain().find(message), std::string::npos) << result.error().chain();
    }
}
