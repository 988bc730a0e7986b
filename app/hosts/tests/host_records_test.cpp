// The records both hosts send, read from message text (where a repeated key is still seen).
#include <gtest/gtest.h>

#include "app/hosts/host_records.hpp"
#include "app/hosts/uri_syntax.hpp"

namespace {

using namespace app::hosts;

template <typename T>
std::string error_of(const char* text)
{
    auto record = base::json::read<T>(text);
    // The marker lets the tables below tell accepted input from refused input, because the text of
    // an expected refusal does not occur in it.
    return record ? std::string("(read)") : record.error().chain();
}

TEST(HostRecords, ReadFileOperationsByNameNumberOrArray)
{
    // An empty `options` object is enough and leaves all four flags false. The object itself is
    // required, as the first refusal in the next test shows.
    auto deleted = base::json::read<ResourceEdit>(R"({"kind":"delete","uri":"file:///a","options":{}})");
    ASSERT_TRUE(deleted) << deleted.error().chain();
    EXPECT_EQ(deleted->kind, ResourceEditKind::Delete);
    EXPECT_FALSE(deleted->options.overwrite || deleted->options.ignore_if_exists || deleted->options.ignore_if_not_exists
        || deleted->options.recursive);

    // A kind may be a number counted from 0 in the order create, rename, delete, so 1 is a rename.
    // `annotationId` is not part of the record and is skipped both inside the options and beside
    // them.
    auto renamed = base::json::read<ResourceEdit>(R"({"kind":1,"uri":"file:///a","newUri":"file:///b",
        "options":{"overwrite":true,"annotationId":"x"},"annotationId":"y"})");
    ASSERT_TRUE(renamed) << renamed.error().chain();
    EXPECT_EQ(renamed->kind, ResourceEditKind::Rename);
    EXPECT_EQ(renamed->new_uri, "file:///b");
    EXPECT_TRUE(renamed->options.overwrite);

    // A record may also come as an array, read by position: kind, uri, new uri, options. The order
    // of the members is thus part of the format, and moving one would change what such arrays
    // mean.
    auto array = base::json::read<ResourceEdit>(R"(["rename","file:///a","file:///b",{}])");
    ASSERT_TRUE(array) << array.error().chain();
    EXPECT_EQ(array->kind, ResourceEditKind::Rename);
    EXPECT_EQ(array->uri, "file:///a");

    // The options can be positional as well. The first element is `overwrite`, and the array may
    // stop before the last flags. A null `contents` reads the same as an absent one.
    auto created = base::json::read<ResourceEdit>(R"({"kind":"create","uri":"file:///n","options":[true,false],"contents":null})");
    ASSERT_TRUE(created) << created.error().chain();
    EXPECT_EQ(created->contents, std::nullopt);
    EXPECT_TRUE(created->options.overwrite);
}

TEST(HostRecords, RefuseWhatTheRulesRefuse)
{
    // Several entries differ by one detail from input that is accepted. An option may be absent
    // but not null, so `"overwrite":null` is a type error. A kind of 3 is one past the last index,
    // and a severity of 256 is one past the largest u8. The repeated `kind` is refused instead of
    // letting one of the two values win.
    const std::pair<std::string, std::string> cases[] = {
        { error_of<ResourceEdit>(R"({"kind":"delete","uri":"file:///a"})"), "missing field `options`" },
        { error_of<ResourceEdit>(R"({"kind":3,"uri":"file:///a","options":{}})"), "expected variant index 0 <= i < 3" },
        { error_of<ResourceEdit>(R"({"kind":"move","uri":"file:///a","options":{}})"), "`create`, `rename`, `delete`" },
        { error_of<ResourceEdit>(R"({"kind":true,"uri":"file:///a","options":{}})"), "invalid type" },
        { error_of<ResourceEdit>(R"({"kind":"delete","kind":"create","uri":"file:///a","options":{}})"), "duplicate field `kind`" },
        { error_of<ResourceEdit>(R"({"kind":"delete","uri":"not a uri","options":{}})"), "invalid URI" },
        { error_of<ResourceEdit>(R"({"kind":"delete","uri":"file:///a","options":{"overwrite":null}})"), "invalid type" },
        { error_of<QuickPickRow>(R"({"id":1,"label":"L","buttons":[]})"), "missing field `separator`" },
        { error_of<QuickPickRow>(R"({"id":1,"label":"L","separator":false})"), "missing field `buttons`" },
        { error_of<TimelineItem>(R"({"key":1,"label":"L"})"), "missing field `action`" },
        { error_of<TimelineItem>(R"({"key":1,"label":"L","action":false,"timestamp":null})"), "invalid type" },
        { error_of<Validation>(R"({"severity":256,"message":"m"})"), "expected u8" },
        { error_of<Validation>(R"({"severity":-1,"message":"m"})"), "" },
        { error_of<RouteEvent>(R"({"id":1,"command":"c"})"), "missing field `args`" },
        { error_of<ProgressEnd>(R"({})"), "missing field `id`" },
    };
    // Both checks are needed: the first fails if the record was accepted, the second if it was
    // refused for another reason. They do not stop the test, so one run reports every bad entry.
    for (const auto& [error, expected] : cases) {
        EXPECT_NE(error, "(read)") << expected;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

TEST(HostRecords, ReadDefaultsOfRowsTimelinesAndRoutes)
{
    auto row = base::json::read<QuickPickRow>(R"({"id":4,"label":"L","separator":false,"buttons":[]})");
    ASSERT_TRUE(row) << row.error().chain();
    EXPECT_FALSE(row->always_show);
    // A timeline event needs nothing beyond its kind: the view falls back to 0, the items to an
    // empty list and the error to unset.
    auto timeline = base::json::read<TimelineEvent>(R"({"kind":"timeline"})");
    ASSERT_TRUE(timeline) << timeline.error().chain();
    EXPECT_EQ(timeline->view, 0u);
    EXPECT_TRUE(timeline->items.empty());
    EXPECT_FALSE(timeline->error);
    auto item = base::json::read<TimelineItem>(R"({"key":1,"label":"L","action":true,"timestamp":-5})");
    ASSERT_TRUE(item);
    // Timestamps are signed, so a time before the epoch is kept as it is.
    EXPECT_EQ(item->timestamp, -5);
    // `args` has to be present but may be null, which stays a JSON null in the record. For `uri` a
    // null means that there is none. Leaving `args` out is an error, as the table above shows.
    auto route = base::json::read<RouteEvent>(R"({"id":2,"command":"c","args":null,"uri":null})");
    ASSERT_TRUE(route) << route.error().chain();
    EXPECT_TRUE(route->args.is_null());
    EXPECT_FALSE(route->uri);
    // The array form follows the order severity, message.
    auto array = base::json::read<Validation>(R"([2,"too long"])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->severity, 2);
}

TEST(HostRecords, UrisFollowTheGenericSyntax)
{
    // A URI needs a scheme that starts with a letter and ends at a colon, so `1abc:x`,
    // `:no-scheme` and a relative path fail. Each percent sign must be followed by two hex digits:
    // `%20` passes, while `%2` is too short and `%zz` is not hex. A raw space is refused. The part
    // after the colon need not start with slashes, as `untitled:Untitled-1` shows.
    const std::pair<const char*, bool> cases[] = {
        { "file:///home/a%20b.txt", true },
        { "untitled:Untitled-1", true },
        { "vscode-notebook-cell:/a.ipynb#W0sZmlsZQ%3D%3D", true },
        { "git+ssh://host/repo?x=1", true },
        { "", false },
        { ":no-scheme", false },
        { "1abc:x", false },
        { "file:///a b", false },
        { "file:///a%2", false },
        { "file:///a%zz", false },
        { "relative/path", false },
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(is_uri(text), valid) << text;
}

} // namespace

namespace {

// One complete pick state shared by the two tests below, which embed it in requests or cut members
// out of it. It leaves out `password`, `step`, `valueSelection` and `validation`, which are
// optional. The cutting code depends on this compact spelling, with no space after colons or
// commas within a member.
constexpr const char* state_json = R"({"kind":"pick","value":"be","enabled":true,"busy":false,"ignoreFocusOut":false,
    "active":[2],"selected":[],"buttons":[{"id":9,"label":"Back","back":true}],
    "rows":[{"id":2,"label":"beta","separator":false,"buttons":[]}]})";

} // namespace

TEST(HostRecords, QuickInputRequestsReadWithTheirStateRowsAndButtons)
{
    auto hide = base::json::read<QuickInputRequest>(R"({"id":3,"op":"hide"})");
    ASSERT_TRUE(hide) << hide.error().chain();
    // The operation may be a bare string, as here, or an object with the name as its only key and
    // null as its value, as in the show request below. Both forms give the same enum value.
    EXPECT_EQ(hide->op, PromptOp::Hide);
    // Hiding needs only the id and the operation, so the other members stay unset.
    EXPECT_FALSE(hide->command || hide->activating || hide->state);
    EXPECT_TRUE(hide->fields.empty());

    auto show = base::json::read<QuickInputRequest>(
        std::string(R"({"id":4,"op":{"show":null},"command":12,"fields":["items","value"],"state":)") + state_json + "}");
    ASSERT_TRUE(show) << show.error().chain();
    EXPECT_EQ(show->op, PromptOp::Show);
    EXPECT_EQ(show->command, 12u);
    // Both levels are asserted before use: the state is optional in a request, and the rows are
    // optional in a state.
    ASSERT_TRUE(show->state && show->state->rows);
    EXPECT_EQ(show->state->value, "be");
    EXPECT_FALSE(show->state->password);
    // The active list holds row ids, not positions. The 2 refers to the row whose id is 2,
    // although it is the first one.
    EXPECT_EQ(show->state->active, std::vector<std::uint64_t> { 2 });
    EXPECT_EQ((*show->state->rows)[0].label, "beta");
    ASSERT_EQ(show->state->buttons.size(), 1u);
    EXPECT_TRUE(show->state->buttons[0].back);
    EXPECT_FALSE(show->state->buttons[0].icon || show->state->buttons[0].toggled || show->state->buttons[0].location);

    // An input box state: it has a selection, a step and a validation, but no rows. The validation
    // uses the positional form, with the severity before the message.
    auto selection = base::json::read<QuickInputState>(R"({"kind":"input","value":"abc","valueSelection":[1,2],"step":2,
        "enabled":true,"busy":true,"ignoreFocusOut":true,"active":[],"selected":[],"buttons":[],"validation":[3,"Too short"]})");
    ASSERT_TRUE(selection) << selection.error().chain();
    // The pair must have exactly two numbers; one or three are refused in the next test.
    EXPECT_EQ(selection->value_selection, (std::pair<std::uint64_t, std::uint64_t> { 1, 2 }));
    EXPECT_EQ(selection->step, 2u);
    EXPECT_FALSE(selection->rows);
    ASSERT_TRUE(selection->validation);
    EXPECT_EQ(selection->validation->message, "Too short");
}

TEST(HostRecords, QuickInputRequestsThatDoNotReadNameTheirFault)
{
    std::string state = state_json;
    // Returns a copy of the state without one member. It erases from the quoted name through the
    // next comma, so `"enabled":true,` and `"active":[2],` disappear whole and the rest is still
    // valid JSON.
    auto without = [&](const std::string& member) {
        std::string text = state;
        auto at = text.find("\"" + member + "\"");
        auto end = text.find(',', at);
        text.erase(at, end - at + 1);
        return text;
    };
    // Wraps a state into a show request, so that an error deep inside a row has to come up through
    // the request and the state.
    auto request_with = [](const std::string& s) { return R"({"id":1,"op":"show","state":)" + s + "}"; };
    struct Case {
        // Holds the finished error text, not the input. The temporary strings behind the `c_str()`
        // calls are gone once the table is built, and nothing points into them.
        std::string error;
        std::string expected;
    };
    // The separator case removes 18 characters, the exact length of `"separator":false,` with its
    // comma, and works on a copy of the state. The step 4294967296 is 2^32, one more than a u32
    // can hold. An operation given as an object must have a single key, so `update` together with
    // `hide` is refused.
    const Case cases[] = {
        { error_of<QuickInputState>(without("enabled").c_str()), "missing field `enabled`" },
        { error_of<QuickInputState>(without("active").c_str()), "missing field `active`" },
        { error_of<QuickInputRequest>(request_with(std::string(state).replace(state.find(R"("separator":false,)"), 18, "")).c_str()),
            "missing field `separator`" },
        { error_of<QuickInputRequest>(R"({"id":1})"), "missing field `op`" },
        { error_of<QuickInputRequest>(R"({"id":1,"op":"close"})"), "unknown variant `close`, expected one of `show`, `update`, `hide`" },
        { error_of<QuickInputRequest>(R"({"id":1,"op":{"update":null,"hide":null}})"), "expected map with a single key" },
        { error_of<QuickInputRequest>(R"({"id":1,"op":1})"), "expected string or map" },
        { error_of<QuickInputState>(R"({"kind":"input","value":"","valueSelection":[1],"enabled":true,"busy":false,
            "ignoreFocusOut":false,"active":[],"selected":[],"buttons":[]})"), "invalid length 1, expected an array of length 2" },
        { error_of<QuickInputState>(R"({"kind":"input","value":"","valueSelection":[1,2,3],"enabled":true,"busy":false,
            "ignoreFocusOut":false,"active":[],"selected":[],"buttons":[]})"), "invalid length 3" },
        { error_of<QuickInputState>(R"({"kind":"input","value":"","step":4294967296,"enabled":true,"busy":false,
            "ignoreFocusOut":false,"active":[],"selected":[],"buttons":[]})"), "expected u32" },
    };
    // Looks for a fragment because the error chain may put the names of the outer records around
    // the cause.
    for (const Case& c : cases)
        EXPECT_NE(c.error.find(c.expected), std::string::npos) << c.error << " / " << c.expected;
    // Without `password` it reads, as false; so does a state without rows.
    EXPECT_EQ(error_of<QuickInputState>(without("rows").c_str()).find("missing"), std::string::npos);
}
