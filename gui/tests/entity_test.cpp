#include <gtest/gtest.h>

#include "gui/platform/test/test_app_context.hpp"

namespace {

using namespace gui;

struct Counter {
    int count { 0 };
};

TEST(Entity, CreateReadUpdate)
{
    TestAppContext cx;
    auto counter = cx.new_entity<Counter>([](Context<Counter>&) { return Counter { 1 }; });
    EXPECT_EQ(counter.read(cx).count, 1);
    counter.update(cx, [](Counter& c, Context<Counter>&) { c.count = 5; });
    EXPECT_EQ(counter.read(cx).count, 5);
}

} // namespace
