// The UI actions read from key-binding arguments, their errors and schemas.
#include <gtest/gtest.h>

#include "app/commands/actions.hpp"
#include "gui/action.hpp"

namespace {

using namespace app::commands;
using json = nlohmann::json;

// Objects are read by member name and arrays by position, and both forms must give the same
// action.
TEST(Actions, StructsReadFromObjectsOrArrays)
{
    EXPECT_EQ(RunCommand::from_json(json { { "id", "copy" } }).value().id, "copy");
    EXPECT_EQ(RunCommand::from_json(json::array({ "copy" })).value().id, "copy");
    // The unknown member `x` is ignored, not refused.
    EXPECT_EQ(RunCommand::from_json(json { { "id", "copy" }, { "x", 1 } }).value().id, "copy");
    // Array elements fill the members in order: 12 goes to the first, true to the second.
    auto find = FindAt::from_json(json::array({ 12, true })).value();
    EXPECT_EQ(find, (FindAt { 12, true }));
    // A variant is an object with one member named after the alternative. Editor takes its single
    // number bare, while Explorer below takes an array of three.
    auto resource = ResourceCommand::from_json(json::parse(R"({"pane": 1, "target": {"Editor": 7}, "command": "a.b"})")).value();
    EXPECT_EQ(resource.pane, 1u);
    EXPECT_EQ(resource.target, (Target { Target::Editor { 7 } }));
    EXPECT_EQ(resource.command, "a.b");
    auto explorer = Target::from_json(json::parse(R"({"Explorer": [1, 2, 3]})")).value();
    EXPECT_EQ(explorer, (Target { Target::Explorer { 1, 2, 3 } }));
    EXPECT_EQ(ExtensionShortcut::from_json(json::array({ "c", "m" })).value(), (ExtensionShortcut { "c", "m" }));
    EXPECT_EQ(FilterAction::from_json("Next").value().step, FilterAction::Step::Next);
}

// The messages are compared in full, so a change of wording in a reader must be repeated here.
TEST(Actions, BadArgumentsFailWithTheReadersText)
{
    struct Case {
        const char* what;
        base::Result<void> result;
        std::string expected;
    };
    // The readers return results of different types. `check` drops the value and keeps the error,
    // so that all of them fit `Case::result`.
    auto check = [](auto result) -> base::Result<void> {
        if (!result)
            return tl::unexpected(result.error());
        return {};
    };
    // Arrays fail on their length, whether too long or too short, before any missing element is
    // named; an object names its missing field instead.
    const Case cases[] = {
        { "missing id", check(RunCommand::from_json(json::object())), "missing field `id`" },
        { "too long", check(RunCommand::from_json(json::array({ "copy", "x" }))),
          "invalid length 2, expected struct RunCommand with 1 element" },
        { "FindAt short", check(FindAt::from_json(json::array({ 1 }))), "invalid length 1, expected struct FindAt with 2 elements" },
        { "ResourceCommand short", check(ResourceCommand::from_json(json::array({ 1 }))),
          "invalid length 1, expected struct ResourceCommand with 3 elements" },
        { "ExtensionShortcut short", check(ExtensionShortcut::from_json(json::array())),
          "invalid length 0, expected struct ExtensionShortcut with 2 elements" },
        { "explorer of two", check(Target::from_json(json::parse(R"({"Explorer": [1, 2]})"))),
          "invalid length 2, expected tuple variant Target::Explorer with 3 elements" },
        { "wrong type", check(RunCommand::from_json(json { { "id", 5 } })), "invalid type: integer `5`, expected a string" },
        { "lower-case variant", check(FilterAction::from_json("next")),
          "unknown variant `next`, expected one of `Previous`, `Next`, `Close`" },
        { "negative pane", check(ResourceCommand::from_json(json::parse(R"({"pane": -1, "target": {"Editor": 7}, "command": "a"})"))),
          "invalid type: integer `-1`, expected u32" },
    };
    // A case that unexpectedly succeeds ends the test, since there is no error to read from it. A
    // differing text is only recorded, and the loop goes on.
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error().message(), c.expected) << c.what;
    }
}

// Covers the path from a registered name and JSON arguments to a typed action, and the schema
// published for each name.
TEST(Actions, RegisteredUnderTheirNamesWithSchemas)
{
    gui::ActionRegistry registry;
    // The registry starts without these actions, so this has to run before the first `build` or
    // `schema`.
    register_command_actions(registry);
    auto built = registry.build("ostrel::RunCommand", json { { "id", "palette" } });
    ASSERT_TRUE(built);
    EXPECT_EQ(built->get<RunCommand>().id, "palette");
    // The name is known, as its schema is read below, so it is the lower-case variant that makes
    // this fail.
    EXPECT_FALSE(registry.build("ostrel::FilterAction", "next"));
    EXPECT_EQ(*registry.schema("ostrel::RunCommand"),
              json::parse(R"({"type": "object", "properties": {"id": {"type": "string"}}, "required": ["id"]})"));
    EXPECT_EQ(*registry.schema("ostrel::FilterAction"), json::parse(R"({"type": "string", "enum": ["Previous", "Next", "Close"]})"));
    auto resource = *registry.schema("ostrel::ResourceCommand");
    // The target's schema is not inlined: the reference ends in the same key that is looked up
    // under `$defs` next.
    EXPECT_EQ(resource["properties"]["target"]["$ref"], "#/$defs/ostrel::app::resource_menus::Target");
    auto target = resource["$defs"]["ostrel::app::resource_menus::Target"];
    // Explorer is the second alternative, at index 1. Its limit of 3 agrees with the three-element
    // array read in the first test.
    EXPECT_EQ(target["oneOf"][1]["properties"]["Explorer"]["maxItems"], 3);
    // Both structs have two members and neither is optional, which matches the "with 2 elements"
    // errors above.
    for (auto name : { "ostrel::FindAt", "ostrel::ExtensionShortcut" })
        EXPECT_EQ((*registry.schema(name))["required"].size(), 2u) << name;
}

} // namespace
