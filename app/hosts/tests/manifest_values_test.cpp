/*
 * Checks how values that a host sends or declares are read: language ids, pattern strings and the
 * selection of an input box. The tests compare inputs with expected results and share no state.
 * Pattern strings go through nonempty_strings for a whole value, and through the ManifestValues
 * cursor for one match at a time.
 */
#include <gtest/gtest.h>

#include "app/hosts/manifest_values.hpp"

namespace {

using app::hosts::known_language_ids;
using base::json::Value;

TEST(ManifestValues, KnownLanguageIdsAreTheBuiltInOnesWithTheHostsOwnEachOnceSorted)
{
    std::set<std::string> builtin = known_language_ids({});
    EXPECT_EQ(builtin.size(), 19u);
    EXPECT_TRUE(builtin.contains("plaintext"));
    EXPECT_TRUE(builtin.contains("html"));
    EXPECT_FALSE(builtin.contains("HTML")) << "ids are compared as they are";

    // "toml" is already built in, so adding two names to the 19 gives 20: only "zig" is new.
    std::set<std::string> with_host = known_language_ids({ "toml", "zig" });
    std::set<std::string> expected = builtin;
    expected.insert("zig");
    EXPECT_EQ(with_host, expected);
}

TEST(ManifestValues, OnlyNonEmptyStringsCountAsPatternsInAListOrAlone)
{
    struct Case {
        const char* json;
        std::vector<std::string> strings;
    } cases[] = {
        { R"(["", 3, "*.conf"])", { "*.conf" } },
        { R"("*.conf")", { "*.conf" } },
        { R"("")", {} },
        { R"(null)", {} },
        { R"([])", {} },
        { R"(["a.json", {"x": 1}, ["b"], "c.json"])", { "a.json", "c.json" } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::hosts::nonempty_strings(Value::parse(c.json)), c.strings) << c.json;

    // The cursor uses up what it skips: the next call goes on after the match.
    Value list = Value::parse(R"([1, "one", false, "two"])");
    // The cursor passes over 1 to give "one", over false to give "two", and then has nothing left.
    app::hosts::ManifestValues values(list);
    EXPECT_EQ(values.next_nonempty_string(), "one");
    EXPECT_EQ(values.next_nonempty_string(), "two");
    EXPECT_EQ(values.next_nonempty_string(), std::nullopt);
}

TEST(HostInputSelection, AHostsSelectionLandsOnTheCharactersItCounts)
{
    // Units are UTF-16 positions as a host counts them, bytes are offsets in the UTF-8 value.
    // Positions past the end stop at the end: in the four-byte character plus "a", unit 9 becomes
    // byte 5. The "pick" kind gives no selection even though its units are set.
    struct Case {
        const char* kind;
        std::string value;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> units;
        std::optional<std::pair<std::size_t, std::size_t>> bytes;
    } cases[] = {
        { "input", "hello", { { 1, 3 } }, { { 1, 3 } } },
        // One character above U+FFFF (two units, four bytes), then "a"; a unit inside the pair
        // counts from the character's start.
        { "input", "\xF0\x9F\x98\x80" "a", { { 1, 2 } }, { { 0, 4 } } },
        { "input", "\xF0\x9F\x98\x80" "a", { { 2, 9 } }, { { 4, 5 } } },
        { "input", "h\xC3\xA9" "llo", { { 4, 2 } }, { { 5, 5 } } }, // the end raised to the start
        { "input", "", { { 0, 4 } }, { { 0, 0 } } },
        { "input", "hello", std::nullopt, std::nullopt },
        { "pick", "hello", { { 1, 3 } }, std::nullopt },
    };
    for (const Case& c : cases) {
        app::hosts::QuickInputState state;
        state.kind = c.kind;
        state.value = c.value;
        state.value_selection = c.units;
        EXPECT_EQ(app::hosts::input_selection_bytes(state), c.bytes) << c.kind << " " << c.value;
    }
}

} // namespace
