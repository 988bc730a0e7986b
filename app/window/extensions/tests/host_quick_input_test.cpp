// The window's side of a host's quick input: the host's state as the modal shows it, and the
// modal's events with the host's own numeric keys.
#include <gtest/gtest.h>

#include "app/window/language/host_quick_input.hpp"

namespace {

using app::window::host_quick_input_event;
using app::window::quick_input_fields;

// The modal names rows and buttons by string keys while the host uses numbers, so "10" has to come
// back as 10. Only keys are converted: the typed value "12" stays a string, and a null item stays
// null.
TEST(HostQuickInput, TheModalsEventsCarryTheHostsNumbersAndTheInputsId)
{
    struct Case {
        const char* event;
        const char* sent;
    };
    // In the last case 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer
    // holds. Each bad key becomes null in its own position, so the list keeps its length of four.
    const Case cases[] = {
        { R"({"kind":"accept"})", R"({"id":3,"kind":"accept"})" },
        { R"({"kind":"value","value":"12"})", R"({"id":3,"kind":"value","value":"12"})" },
        { R"({"kind":"selection","ids":["10","11"]})", R"({"id":3,"kind":"selection","ids":[10,11]})" },
        { R"({"kind":"active","ids":[]})", R"({"id":3,"kind":"active","ids":[]})" },
        { R"({"kind":"button","button":"7","item":null})", R"({"id":3,"kind":"button","button":7,"item":null})" },
        { R"({"kind":"button","button":"2","item":"10"})", R"({"id":3,"kind":"button","button":2,"item":10})" },
        { R"({"kind":"viewAction","command":"tree.open","item":"10"})", R"({"id":3,"kind":"viewAction","command":"tree.open","item":10})" },
        // Keys the host never gave do not turn into some other row.
        { R"({"kind":"selection","ids":["x","","18446744073709551616","-1"]})",
            R"({"id":3,"kind":"selection","ids":[null,null,null,null]})" },
    };
    // Both sides are compared as parsed JSON, so spacing and the order of keys do not matter.
    for (const Case& c : cases)
        EXPECT_EQ(nlohmann::json::parse(host_quick_input_event(3, nlohmann::json::parse(c.event)).dump()),
            nlohmann::json::parse(c.sent))
            << c.event;
}

// The opposite direction to the events: numeric ids in the host's state turn into the strings the
// modal works with, so 4 becomes "4".
TEST(HostQuickInput, TheHostsStateKeepsItsRowsButtonsAndValidation)
{
    auto state
        = base::json::read<app::hosts::QuickInputState>(R"({"kind":"input","title":"Name","step":2,"totalSteps":3,
        "value":"ab","enabled":true,"busy":true,"ignoreFocusOut":false,"password":true,"active":[4],"selected":[5],
        "buttons":[{"id":8,"label":"Back","back":true},{"id":9,"label":"Wrap","back":false,"toggled":true,"location":2,
        "icon":{"name":"wrap"}}],"validation":{"severity":2,"message":"Short"},
        "rows":[{"id":4,"label":"four","separator":false,"alwaysShow":true,"detail":"d","buttons":[{"id":1,"label":"x","back":false}],"context":"file"},
        {"id":5,"label":"","separator":true,"buttons":[]}]})");
    // Fatal, because the next line dereferences the result.
    ASSERT_TRUE(state) << state.error().message();
    auto fields = quick_input_fields(*state);
    EXPECT_EQ(fields.kind, "input");
    EXPECT_EQ(fields.title, "Name");
    EXPECT_EQ(fields.step, 2u);
    EXPECT_EQ(fields.total_steps, 3u);
    EXPECT_EQ(fields.value, "ab");
    EXPECT_TRUE(fields.busy);
    EXPECT_TRUE(fields.password);
    EXPECT_EQ(fields.active, std::vector<std::string> { "4" });
    EXPECT_EQ(fields.selected, std::vector<std::string> { "5" });
    ASSERT_EQ(fields.buttons.size(), 2u);
    EXPECT_TRUE(fields.buttons[0].back);
    // Button 8 carries no `toggled` at all and is therefore a plain button, while button 9 has it
    // set to true and comes out as both a toggle and checked.
    EXPECT_FALSE(fields.buttons[0].toggle);
    EXPECT_EQ(fields.buttons[1].id, "9");
    EXPECT_TRUE(fields.buttons[1].toggle && fields.buttons[1].checked);
    EXPECT_EQ(fields.buttons[1].location, 2);
    EXPECT_EQ(fields.buttons[1].theme_icon, "wrap");
    ASSERT_TRUE(fields.validation);
    EXPECT_EQ(*fields.validation, (std::pair<int, std::string> { 2, "Short" }));
    // The rows are optional as a whole, so their presence and then their count are asserted before
    // anything is indexed.
    ASSERT_TRUE(fields.rows);
    ASSERT_EQ(fields.rows->size(), 2u);
    EXPECT_EQ((*fields.rows)[0].id, "4");
    EXPECT_TRUE((*fields.rows)[0].always_show);
    EXPECT_EQ((*fields.rows)[0].detail, "d");
    EXPECT_EQ((*fields.rows)[0].buttons.size(), 1u);
    EXPECT_TRUE((*fields.rows)[1].separator);
    EXPECT_EQ((*fields.rows)[0].context, "file");
    // Row 5 has no `context` in the JSON, and that absence is kept as nullopt and not turned into
    // an empty string.
    EXPECT_EQ((*fields.rows)[1].context, std::nullopt);
}

} // namespace
