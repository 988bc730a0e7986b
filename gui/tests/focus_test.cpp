#include <gtest/gtest.h>

#include "gui/focus.hpp"

namespace {

using gui::FocusHandle;
using gui::FocusId;
using gui::FocusRegistry;

TEST(FocusHandle, CountedWithWeakForms)
{
    auto registry = std::make_shared<FocusRegistry>();
    gui::WeakFocusHandle weak;
    FocusId first;
    {
        FocusHandle a(registry);
        first = a.id();
        weak = a.downgrade();
        FocusHandle b = a;
        EXPECT_EQ(a, b);
        EXPECT_TRUE(weak.upgrade());
        FocusHandle moved = std::move(b);
        EXPECT_EQ(registry->live_count(), 1u);
    }
    EXPECT_FALSE(weak.upgrade());
    EXPECT_FALSE(registry->is_alive(first));
    EXPECT_EQ(registry->live_count(), 0u);

    // The slot is reused under a new generation: the old id names nothing.
    FocusHandle c(registry);
    EXPECT_EQ(c.id().slot, first.slot);
    EXPECT_NE(c.id(), first);
    EXPECT_FALSE(weak.upgrade());

    // A handle outliving its registry's owner keeps the registry.
    auto weak_c = c.downgrade();
    registry.reset();
    EXPECT_TRUE(weak_c.upgrade());
    EXPECT_TRUE(c.tab_stop());
    EXPECT_EQ(c.set_tab_index(3).tab_index(), 3);
}

TEST(TabOrder, TabIndexThenTreeOrderWithWrapping)
{
    auto id = [](std::uint32_t n) { return FocusId { n, 0 }; };
    // Tree order 1..6; 3 is no tab stop; 5 comes first by its index, 6 last.
    gui::TabOrder order({
        { id(1), 0, true },
        { id(2), 0, true },
        { id(3), 0, false },
        { id(4), 0, true },
        { id(5), -1, true },
        { id(6), 2, true },
    });
    EXPECT_EQ(order.order(), (std::vector<FocusId> { id(5), id(1), id(2), id(4), id(6) }));
    struct Case {
        std::optional<FocusId> from;
        std::optional<FocusId> next, previous;
    } cases[] = {
        { std::nullopt, id(5), id(6) },
        { id(5), id(1), id(6) },
        { id(2), id(4), id(1) },
        { id(6), id(5), id(4) },
        { id(3), id(4), id(2) },  // focused without being a tab stop
        { id(99), id(5), id(6) }, // not in this frame
    };
    for (const auto& c : cases) {
        EXPECT_EQ(order.next(c.from), c.next) << (c.from ? c.from->slot : 0);
        EXPECT_EQ(order.previous(c.from), c.previous) << (c.from ? c.from->slot : 0);
    }
    EXPECT_EQ(gui::TabOrder({}).next(std::nullopt), std::nullopt);
}

} // namespace
