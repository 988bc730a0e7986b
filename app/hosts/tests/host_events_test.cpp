/*
 * Checks how JSON text becomes typed event records: what absent fields turn into, and which input
 * is refused with which message. Both tests go through `read`, which reads the text directly and,
 * when that works, reads it again from an already parsed value. `error_of` reduces the outcome to
 * one string, so refusals can stand in a table of expected fragments. Accepted records are checked
 * member by member, after an assertion that the read succeeded wherever a failure would make the
 * following lines meaningless.
 */
#include <gtest/gtest.h>

#include "app/hosts/host_events.hpp"

namespace {

using namespace app::hosts;

// From the message text, where a repeated key is still seen; half the cases go through the
// buffered value the dispatcher hands over.
template <typename T>
base::Result<T> read(const char* text)
{
    auto from_text = base::json::read<T>(text);
    auto value = base::json::parse(text);
    // The second route is checked only for text that was accepted. A refusal is therefore tested
    // on the text route alone, and the result of that route is what the caller gets.
    if (from_text && value) {
        EXPECT_TRUE(read_host_record<T>(*value)) << text;
    }
    return from_text;
}

template <typename T>
std::string error_of(const char* text)
{
    auto record = read<T>(text);
    // "(read)" marks input that was accepted, so a table entry expecting a refusal can notice it.
    // Otherwise the whole chain of error texts is returned.
    return record ? std::string("(read)") : record.error().chain();
}

TEST(HostEvents, ReadEachRecordWithItsDefaults)
{
    auto catalog = read<Catalog>(R"({"commands":["b","a","b"],"documents":[],"language":false,"trusted":true,"other":1})");
    ASSERT_TRUE(catalog) << catalog.error().chain();
    EXPECT_TRUE(catalog->extensions.empty());
    // The commands land in a set, so the repeated "b" collapses and the order sent is lost. The
    // unknown member `other` does no harm.
    EXPECT_EQ(catalog->commands, (std::set<std::string> { "a", "b" }));
    EXPECT_FALSE(catalog->root);

    auto folds = read<Folds>(R"({"uri":"file:///a","ranges":[]})");
    ASSERT_TRUE(folds);
    EXPECT_FALSE(folds->revision);
    EXPECT_TRUE(folds->ranges.empty());
    auto some = read<Folds>(R"({"uri":"file:///a","revision":"3","ranges":[[1,4],[6,9]]})");
    ASSERT_TRUE(some);
    // Each range is a two-element array read into a pair. An array of three is refused in the next
    // test.
    EXPECT_EQ(some->ranges[1], (std::pair<std::uint64_t, std::uint64_t> { 6, 9 }));

    auto message = read<MessageRequest>(
        R"({"id":7,"command":null,"severity":"warning","extension":"x.y","message":"m","detail":null,"actions":["OK"]})");
    ASSERT_TRUE(message) << message.error().chain();
    // `activating` is absent here while `detail` is an explicit null, and both read as unset.
    EXPECT_FALSE(message->activating);
    EXPECT_FALSE(message->detail);
    EXPECT_EQ(message->severity, MessageSeverity::Warning);

    auto update = read<SettingUpdate>(R"({"key":"editor.tabSize","remove":true})");
    ASSERT_TRUE(update) << update.error().chain();
    EXPECT_TRUE(update->remove);
    // A removal needs no `value`; the member then holds JSON null.
    EXPECT_TRUE(update->value.is_null());

    auto button = read<QuickInputButton>(R"({"id":3,"label":"Back","back":true})");
    ASSERT_TRUE(button);
    EXPECT_FALSE(button->icon);
    EXPECT_FALSE(button->toggled);
    EXPECT_FALSE(button->location);
    auto placed = read<QuickInputButton>(R"({"id":3,"label":"L","back":false,"icon":{"name":"gear"},"toggled":true,"location":2})");
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->icon->name, "gear");
    EXPECT_EQ(placed->location, 2);

    auto rule = read<CommentRule>(R"({"handle":1,"language":"js","comments":{"lineComment":"//"}})");
    ASSERT_TRUE(rule);
    EXPECT_EQ((*rule->comments)["lineComment"], "//");
    auto decorations = read<FileDecorations>(R"({"handle":1,"generation":2,"action":"register","roots":["/w"]})");
    ASSERT_TRUE(decorations);
    // `roots` arrives as plain strings and is stored as paths, while the absent `items` gives an
    // empty list.
    EXPECT_EQ(decorations->roots, std::vector<std::filesystem::path> { "/w" });
    EXPECT_TRUE(decorations->items.empty());
    auto offers = read<TransferOffers>(R"({"id":"t1","offers":[{"title":"Paste as text","yields":["text"]}]})");
    ASSERT_TRUE(offers);
    EXPECT_FALSE(offers->offers[0].kind);
    // The temporary result lives until the end of the full expression, so reaching into it here is
    // valid.
    EXPECT_FALSE(read<ResourceEditOptions>("{}")->recursive);
    EXPECT_TRUE(read<ResourceEditOptions>(R"({"recursive":true})")->recursive);
}

TEST(HostEvents, RefuseMissingRepeatedAndOutOfRangeFields)
{
    // The numbers probe the limits of the types: 300 does not fit into a u8, which ends at 255,
    // and an id cannot be negative.
    const std::pair<std::string, std::string> cases[] = {
        { error_of<Catalog>(R"({"documents":[],"language":false,"trusted":true})"), "missing field `commands`" },
        { error_of<Folds>(R"({"uri":"u","ranges":[[1,2,3]]})"), "invalid length" },
        { error_of<MessageRequest>(R"({"id":1,"severity":"fatal","extension":"x","message":"m","actions":[]})"),
          "unknown variant `fatal`" },
        { error_of<QuickInputButton>(R"({"id":1,"label":"L","back":false,"location":300})"), "expected u8" },
        { error_of<ProgressBegin>(R"({"id":1,"title":"T","cancellable":false,"activating":false})"),
          "missing field `notification`" },
        { error_of<MessageRequest>(R"({"id":-1,"severity":"info","extension":"x","message":"m","actions":[]})"), "" },
        { error_of<TransferRegistration>(R"({"uri":"a","uri":"b","modes":[]})"), "duplicate field `uri`" },
    };
    // The first check proves that the input was refused at all, the second that it was for the
    // expected reason. A fragment is enough, as the chain may carry more text around it.
    for (const auto& [error, expected] : cases) {
        EXPECT_NE(error, "(read)") << expected;
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

} // namespace
