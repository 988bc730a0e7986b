/*
 * Checks type-erased actions, their registry and the rules for their names. The small action types
 * at the top each stand for one way of relating to JSON: no fields, fields without a JSON form, an
 * object with a required field, and an enumeration. The registry test registers them together and
 * drives them through one table of names, arguments and expected results.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "gui/action.hpp"

namespace {

using gui::Action;
using nlohmann::json;

using Cancel = gui::UnitAction<"ui::Cancel">;
using SelectUp = gui::UnitAction<"ui::SelectUp">;

// Has fields and no JSON form.
struct Confirm {
    // Having no `from_json` does not stop registration: the name becomes known, and building it
    // fails with an error that names the action.
    static constexpr std::string_view action_name = "ui::Confirm";
    bool secondary { false };
    bool operator==(const Confirm&) const = default;
};

// A command action read from {"id": …}.
struct RunCommand {
    static constexpr std::string_view action_name = "ostrel::RunCommand";
    std::string id;
    bool operator==(const RunCommand&) const = default;

    static base::Result<RunCommand> from_json(const json& j)
    {
        // The presence check has to come before `j["id"]`: on a const json, indexing a missing key
        // is undefined behaviour, not an insertion. Other members are ignored, so {"id": "copy",
        // "x": 1} still gives "copy".
        if (!j.is_object() || !j.contains("id"))
            return base::fail("missing field `id`");
        if (!j["id"].is_string())
            return base::fail("invalid type for `id`, expected a string");
        return RunCommand { j["id"].get<std::string>() };
    }
    static json json_schema()
    {
        return { { "type", "object" }, { "properties", { { "id", { { "type", "string" } } } } },
            { "required", { "id" } } };
    }
};

// A unit enumeration, read from its variant's name.
struct FilterAction {
    static constexpr std::string_view action_name = "ostrel::FilterAction";
    enum class Kind { Previous, Next, Close } kind { Kind::Next };
    bool operator==(const FilterAction&) const = default;

    static base::Result<FilterAction> from_json(const json& j)
    {
        // Stays empty for numbers, null or an object with several keys; an empty text matches no
        // variant, so those inputs end in the same error as a misspelt name.
        std::string text;
        // Two spellings are accepted: the bare string "Close", or an object whose single key is
        // the variant, as in {"Close": null}. The value under that key is not looked at.
        if (j.is_string())
            text = j.get<std::string>();
        else if (j.is_object() && j.size() == 1)
            text = j.begin().key();
        // The comparison is exact, so "next" does not match "Next".
        for (auto [n, k] : { std::pair { "Previous", Kind::Previous }, { "Next", Kind::Next }, { "Close", Kind::Close } })
            if (text == n)
                return FilterAction { k };
        return base::fail("unknown variant, expected one of `Previous`, `Next`, `Close`");
    }
    static json json_schema() { return { { "type", "string" }, { "enum", { "Previous", "Next", "Close" } } }; }
};

// Another type under a name that is taken.
struct OtherCancel {
    // Deliberately the name of `Cancel` on a distinct type, so that registering both must abort.
    static constexpr std::string_view action_name = "ui::Cancel";
    bool operator==(const OtherCancel&) const = default;
};

TEST(Action, EqualByTypeAndFields)
{
    Action a = Confirm { true };
    Action b = Confirm { true };
    Action c = Confirm { false };
    Action d = Cancel {};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(Action(Cancel {}), d);
    EXPECT_NE(Action(Cancel {}), Action(SelectUp {}));
    EXPECT_EQ(a.name(), "ui::Confirm");
    EXPECT_EQ(d.name(), "ui::Cancel");

    // Copies are independent clones.
    Action copy = a;
    // Assigning a different type to `a` must leave `copy` with its `Confirm` and the field value
    // true.
    a = Cancel {};
    EXPECT_EQ(copy.get<Confirm>().secondary, true);
    EXPECT_TRUE(a.is<Cancel>());
    EXPECT_EQ(copy.get_if<Cancel>(), nullptr);
    EXPECT_TRUE(Action(gui::NoAction {}).is_no_action());
}

TEST(Action, ReadingAnotherTypeAborts)
{
    Action a = Cancel {};
    // The message gives the held type first and the requested one second.
    EXPECT_DEATH((void)a.get<Confirm>(), "ui::Cancel is not ui::Confirm");
}

TEST(Action, RegistryBuildsFromJson)
{
    gui::ActionRegistry registry;
    gui::register_actions<Cancel, Confirm, RunCommand, FilterAction>(registry);

    struct Case {
        const char* name;
        // nlohmann turns a braced list of pairs that start with a string into an object, so { {
        // "id", "copy" } } is {"id": "copy"}.
        json args;
        std::optional<Action> built; // none: fails with `error`
        // Compared only in rows where `built` is empty.
        const char* error = "";
    } cases[] = {
        { "ostrel::RunCommand", { { "id", "copy" } }, Action(RunCommand { "copy" }) },
        { "ostrel::RunCommand", { { "id", "copy" }, { "x", 1 } }, Action(RunCommand { "copy" }) },
        { "ostrel::RunCommand", json::object(), std::nullopt, "missing field `id`" },
        { "ostrel::FilterAction", "Next", Action(FilterAction { FilterAction::Kind::Next }) },
        { "ostrel::FilterAction", { { "Close", nullptr } }, Action(FilterAction { FilterAction::Kind::Close }) },
        { "ostrel::FilterAction", "next", std::nullopt, "unknown variant, expected one of `Previous`, `Next`, `Close`" },
        { "ui::Cancel", nullptr, Action(Cancel {}) },
        { "ui::Cancel", json::object(), Action(Cancel {}) },
        { "ui::Cancel", { { "a", 1 } }, std::nullopt, "ui::Cancel takes no arguments" },
        { "gui::NoAction", nullptr, Action(gui::NoAction {}) },
        { "ui::Confirm", nullptr, std::nullopt, "ui::Confirm cannot be built from JSON" },
        { "ui::Missing", nullptr, std::nullopt, "no action named ui::Missing" },
    };
    for (const auto& c : cases) {
        auto built = registry.build(c.name, c.args);
        if (c.built) {
            // An assertion that ends the test, because the next line dereferences the result.
            ASSERT_TRUE(built) << c.name << " " << c.args.dump() << ": " << built.error().message();
            EXPECT_EQ(*built, *c.built) << c.name << " " << c.args.dump();
        } else {
            ASSERT_FALSE(built) << c.name << " " << c.args.dump();
            EXPECT_EQ(built.error().message(), c.error) << c.name;
        }
    }

    // nlohmann's default object sorts its keys, hence "enum" before "type" although the schema is
    // written the other way round.
    EXPECT_EQ(registry.schema("ostrel::FilterAction")->dump(), R"({"enum":["Previous","Next","Close"],"type":"string"})");
    EXPECT_EQ(registry.schema("ostrel::RunCommand")->at("required"), json::array({ "id" }));
    // A unit action is registered but has no schema to offer.
    EXPECT_FALSE(registry.schema("ui::Cancel"));
    EXPECT_TRUE(registry.contains("gui::NoAction"));
    auto names = registry.names();
    EXPECT_EQ(names.front(), "gui::NoAction");
    // Four registered above plus `gui::NoAction`, which the registry holds without being asked.
    EXPECT_EQ(names.size(), 5u);
}

TEST(Action, NamesAreQualified)
{
    for (const char* ok : { "ui::Cancel", "ostrel::RunCommand", "a::b::C", "grid_layout::MoveLeft" })
        EXPECT_TRUE(gui::is_valid_action_name(ok)) << ok;
    // In order: no namespace, an empty first part, an empty last part, a single colon, a space, a
    // leading digit, and an empty part in the middle.
    for (const char* bad : { "Cancel", "::Cancel", "ui::", "ui:Cancel", "ui::Can cel", "1ui::X", "a::::B" })
        EXPECT_FALSE(gui::is_valid_action_name(bad)) << bad;

    using Bad = gui::UnitAction<"Bad">;
    gui::ActionRegistry registry;
    // The statement of a death test runs in a child process, so `registry` is still unchanged here
    // when `Cancel` is added.
    EXPECT_DEATH(registry.add<Bad>(), "invalid action name");
    using Twin = gui::UnitAction<"ui::Cancel">;
    // Has to be registered first: both the accepted twin and the rejected `OtherCancel` are
    // measured against this entry.
    registry.add<Cancel>();
    registry.add<Twin>(); // the same type under the same name is fine
    EXPECT_DEATH(registry.add<OtherCancel>(), "action name registered twice");
}

} // namespace
