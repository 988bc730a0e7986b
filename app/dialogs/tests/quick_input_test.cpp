#include <gtest/gtest.h>

#include "app/dialogs/modal_state.hpp"
#include "app/dialogs/quick_input.hpp"

using namespace app::dialogs;
using nlohmann::json;

namespace {

struct Host {
    std::vector<json> events;
    QuickInputSink sink()
    {
        return [this](json event) { events.push_back(std::move(event)); };
    }
    std::vector<std::string> kinds() const
    {
        std::vector<std::string> out;
        for (const auto& e : events)
            out.push_back(e["kind"]);
        return out;
    }
};

QuickInputRow row(std::string id, std::string label, bool separator = false)
{
    QuickInputRow r;
    r.id = std::move(id);
    r.label = std::move(label);
    r.separator = separator;
    return r;
}

QuickInputFields pick(std::vector<QuickInputRow> rows)
{
    QuickInputFields fields;
    fields.kind = "pick";
    fields.rows = std::move(rows);
    return fields;
}

std::vector<std::string> visible_labels(const QuickInput& input)
{
    std::vector<std::string> out;
    for (std::size_t i : input.visible())
        out.push_back(input.rows()[i].label);
    return out;
}

} // namespace

TEST(QuickInput, FilterHidesRowsAndTheirOrphanedSeparators)
{
    Host host;
    QuickInput input(7, host.sink(), pick({ row("1", "Cab"), row("s", "Animals", true), row("2", "Dog") }));
    EXPECT_EQ(visible_labels(input), (std::vector<std::string> { "Cab", "Animals", "Dog" }));
    input.set_value("ab");
    EXPECT_EQ(visible_labels(input), std::vector<std::string> { "Cab" });
    input.set_value("");
    EXPECT_EQ(visible_labels(input).size(), 3u);

    auto always = pick({ row("1", "Cab"), row("2", "Dog") });
    (*always.rows)[1].always_show = true;
    (*always.rows)[0].description = "pet";
    QuickInput shown(8, nullptr, always);
    shown.set_value("pet");
    EXPECT_EQ(visible_labels(shown), std::vector<std::string> { "Dog" }); // descriptions not searched
}

TEST(QuickInput, AcceptSendsValueSelectionAndAcceptInOrder)
{
    Host host;
    {
        QuickInput input(7, host.sink(), pick({ row("1", "Cab") }));
        host.events.clear();
        input.set_value("zzz"); // nothing visible: no active row
        host.events.clear();
        input.accept();
        EXPECT_TRUE(host.events.empty()); // no "accept" without an active row
        input.set_value("c");
        host.events.clear();
        input.accept();
        EXPECT_EQ(host.kinds(), (std::vector<std::string> { "selection", "accept" }));
        EXPECT_EQ(host.events[0]["ids"], json::array({ "1" }));
    }
    // Releasing the state sends "hide" once.
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events.back()["kind"], "hide");
    auto kinds = host.kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "hide"), 1);

    Host many;
    auto fields = pick({ row("1", "a"), row("2", "b") });
    fields.can_select_many = true;
    QuickInput input(9, many.sink(), fields);
    many.events.clear();
    input.accept();
    EXPECT_EQ(many.kinds(), std::vector<std::string> { "accept" });
    EXPECT_TRUE(input.selection().empty());
    input.hide();
    input.hide();
    auto many_kinds = many.kinds();
    EXPECT_EQ(std::count(many_kinds.begin(), many_kinds.end(), "hide"), 1);
}

TEST(QuickInput, KeysMoveTheActiveRowAndUpdatesApplyOnlyTheirFields)
{
    Host host;
    QuickInput input(7, host.sink(), pick({ row("1", "a"), row("2", "b"), row("3", "c"), row("4", "d"), row("5", "e") }));
    input.set_active("2");
    input.move_active(8);
    EXPECT_EQ(input.active(), "5");
    input.move_active(-1);
    EXPECT_EQ(input.active(), "4");
    input.move_active(-8);
    EXPECT_EQ(input.active(), "1");

    host.events.clear();
    auto titled = pick({});
    titled.rows.reset();
    titled.title = "Changed";
    input.update(titled, std::vector<std::string> { "title" });
    EXPECT_TRUE(host.events.empty()); // no refilter, no "active"
    EXPECT_EQ(input.rows().size(), 5u); // rows without an update stay

    input.set_selection({ "1", "5" });
    host.events.clear();
    input.update(pick({ row("1", "a"), row("2", "b") }), std::vector<std::string> { "items" });
    ASSERT_FALSE(host.events.empty());
    EXPECT_EQ(host.events[0]["kind"], "selection");
    EXPECT_EQ(host.events[0]["ids"], json::array({ "1" }));
}

TEST(QuickInput, TitlesPlaceholdersHeightsAndTheModalKind)
{
    QuickInputFields box;
    box.kind = "input";
    QuickInput plain(1, nullptr, box);
    EXPECT_EQ(plain.title_text(), "Enter a value");
    EXPECT_EQ(plain.placeholder_text(), "Value");

    auto stepped = pick({ row("1", "a"), row("2", "b"), row("3", "c") });
    stepped.title = "Choose";
    stepped.step = 2;
    stepped.total_steps = 3;
    QuickInput three(2, nullptr, stepped);
    EXPECT_EQ(three.title_text(), "Choose (2/3)");
    EXPECT_EQ(three.placeholder_text(), "Choose");
    EXPECT_FLOAT_EQ(three.list_height(), 90);

    std::vector<QuickInputRow> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(row(std::to_string(i), "r"));
    twelve[3].detail = "more";
    QuickInput tall(3, nullptr, pick(twelve));
    EXPECT_FLOAT_EQ(tall.list_height(), 352);

    auto staying = pick({});
    staying.ignore_focus_out = true;
    ModalSurface surface;
    surface.open(QuickInputModal { std::make_shared<QuickInput>(4, nullptr, staying) });
    EXPECT_FALSE(surface.click_outside());
    EXPECT_TRUE(surface.state);
}

TEST(QuickInput, ButtonLabelsAndPlaces)
{
    QuickInputButton back;
    back.back = true;
    back.tooltip = "Back";
    QuickInputButton toggle;
    toggle.tooltip = "Match Case";
    toggle.toggle = true;
    toggle.checked = true;
    toggle.location = 3;
    QuickInputButton beside;
    beside.tooltip = "Refresh";
    beside.location = 2;
    EXPECT_EQ(quick_input_button_label(back), "← Back");
    EXPECT_EQ(quick_input_button_label(toggle), "✓ Match Case");
    toggle.checked = false;
    EXPECT_EQ(quick_input_button_label(toggle), "Match Case");
    std::vector<QuickInputButton> buttons = { back, toggle, beside };
    EXPECT_EQ(quick_input_buttons_at(buttons, 1), std::vector<std::size_t> { 0 });
    EXPECT_EQ(quick_input_buttons_at(buttons, 2), std::vector<std::size_t> { 2 });
    EXPECT_EQ(quick_input_buttons_at(buttons, 3), std::vector<std::size_t> { 1 });
}
