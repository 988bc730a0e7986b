#include "ui-components/list/list.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/platform/test/test_app_context.hpp"

namespace ui_components::list {
namespace {

struct Delegate {
    std::vector<std::size_t> counts { 3 };
    std::size_t selected_row { 0 };
    std::vector<std::string>* log { nullptr };
    std::size_t sections_count() const { return counts.size(); }
    std::size_t items_count(std::size_t s) const { return counts[s]; }
    void set_selected_index(std::optional<IndexPath> ix) { selected_row = ix ? ix->row : 0; }
    void confirm(bool secondary) { log->push_back(fmt::format("confirm {} {}", selected_row, secondary)); }
    void cancel() { log->push_back("cancel"); }
};

TEST(ListRowsTest, MovesWrapOverItemsOnly)
{
    auto rows = build_rows({ 2, 0, 1 });
    ASSERT_EQ(rows.size(), 7u); // header, 2 items, footer; header, 1 item, footer
    struct Case {
        bool down;
        std::optional<IndexPath> from;
        IndexPath to;
    };
    const Case cases[] = {
        { true, std::nullopt, { 0, 0, 0 } },
        { true, IndexPath { 0, 0, 0 }, { 0, 1, 0 } },
        { true, IndexPath { 0, 1, 0 }, { 2, 0, 0 } }, // across the empty section
        { true, IndexPath { 2, 0, 0 }, { 0, 0, 0 } }, // wraps
        { true, IndexPath { 5, 5, 0 }, { 0, 0, 0 } }, // a stale selection starts over
        { false, std::nullopt, { 2, 0, 0 } },          // from (0, 0, 0): wraps to the last
        { false, IndexPath { 2, 0, 0 }, { 0, 1, 0 } },
        { false, IndexPath { 9, 9, 0 }, { 2, 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.down ? next_item(rows, c.from) : prev_item(rows, c.from), c.to);
    EXPECT_EQ(next_item({}, IndexPath { 1, 1, 0 }), IndexPath {});
    EXPECT_EQ((IndexPath { 0, 3, 0 }).to_string(), "IndexPath(section: 0, row: 3, column: 0)");
}

TEST(ListStateTest, EventsSelectionAndCancel)
{
    gui::TestAppContext cx;
    std::vector<std::string> log;
    auto list = cx.app().new_entity<ListState<Delegate>>([&](auto&) { return ListState<Delegate>(Delegate { { 3 }, 0, &log }); });
    std::vector<ListEvent::Kind> events;
    auto sub = cx.app().subscribe<ListEvent>(list, [&](auto, const ListEvent& e, gui::App&) { events.push_back(e.kind); });
    auto on = [&](auto fn) { list.update(cx.app(), [&](ListState<Delegate>& l, auto& c) { fn(l, c); }); cx.run_until_parked(); };

    on([](auto& l, auto& c) {
        l.refresh_rows();
        l.confirm(false, c); // nothing selected: nothing happens
        l.select_next(c);
        l.select_next(c);
    });
    EXPECT_EQ(list.read(cx.app()).selected_index(), (IndexPath { 0, 1, 0 }));
    EXPECT_EQ(list.read(cx.app()).deferred_scroll()->first, (IndexPath { 0, 1, 0 }));
    on([](auto& l, auto& c) { l.on_item_click({ 0, 2, 0 }, ClickModifier::Secondary, c); });
    EXPECT_EQ(log, std::vector<std::string> { "confirm 2 true" });
    on([](auto& l, auto& c) { l.cancel(c); });
    EXPECT_FALSE(list.read(cx.app()).selected_index());
    EXPECT_EQ(events, (std::vector<ListEvent::Kind> { ListEvent::Kind::Select, ListEvent::Kind::Select,
                          ListEvent::Kind::Confirm, ListEvent::Kind::Cancel }));

    on([](auto& l, auto& c) {
        l.selectable = false;
        l.select_next(c);
        l.on_item_click({ 0, 0, 0 }, ClickModifier::None, c);
    });
    EXPECT_FALSE(list.read(cx.app()).selected_index());
    EXPECT_EQ(log.size(), 2u);
}

} // namespace
} // namespace ui_components::list
