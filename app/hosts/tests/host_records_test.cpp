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
    return record ? std::string("(read)") : record.error().chain();
}

TEST(HostRecords, ReadFileOperationsByNameNumberOrArray)
{
    auto deleted = base::json::read<ResourceEdit>(R"({"kind":"delete","uri":"file:///a","options":{}})");
    ASSERT_TRUE(deleted) << deleted.error().chain();
    EXPECT_EQ(deleted->kind, ResourceEditKind::Delete);
    EXPECT_FALSE(deleted->options.overwrite || deleted->options.ignore_if_exists || deleted->options.ignore_if_not_exists
        || deleted->options.recursive);

    auto renamed = base::json::read<ResourceEdit>(R"({"kind":1,"uri":"file:///a","newUri":"file:///b",
        "options":{"overwrite":true,"annotationId":"x"},"annotationId":"y"})");
    ASSERT_TRUE(renamed) << renamed.error().chain();
    EXPECT_EQ(renamed->kind, ResourceEditKind::Rename);
    EXPECT_EQ(renamed->new_uri, "file:///b");
    EXPECT_TRUE(renamed->options.overwrite);

    auto array = base::json::read<ResourceEdit>(R"(["rename","file:///a","file:///b",{}])");
    ASSERT_TRUE(array) << array.error().chain();
    EXPECT_EQ(array->kind, ResourceEditKind::Rename);
    EXPECT_EQ(array->uri, "file:///a");

    auto created = base::json::read<ResourceEdit>(R"({"kind":"create","uri":"file:///n","options":[true,false],"contents":null})");
    ASSERT_TRUE(created) << created.error().chain();
    EXPECT_EQ(created->contents, std::nullopt);
    EXPECT_TRUE(created->options.overwrite);
}

TEST(HostRecords, RefuseWhatTheRulesRefuse)
{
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
    auto timeline = base::json::read<TimelineEvent>(R"({"kind":"timeline"})");
    ASSERT_TRUE(timeline) << timeline.error().chain();
    EXPECT_EQ(timeline->view, 0u);
    EXPECT_TRUE(timeline->items.empty());
    EXPECT_FALSE(timeline->error);
    auto item = base::json::read<TimelineItem>(R"({"key":1,"label":"L","action":true,"timestamp":-5})");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->timestamp, -5);
    auto route = base::json::read<RouteEvent>(R"({"id":2,"command":"c","args":null,"uri":null})");
    ASSERT_TRUE(route) << route.error().chain();
    EXPECT_TRUE(route->args.is_null());
    EXPECT_FALSE(route->uri);
    auto array = base::json::read<Validation>(R"([2,"too long"])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->severity, 2);
}

TEST(HostRecords, UrisFollowTheGenericSyntax)
{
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
