// Which window takes a forwarded URL, and when a URL expires.
#include <gtest/gtest.h>

#include "app/window/core/forwarded_urls.hpp"

namespace {

using namespace app::window;
using namespace std::chrono_literals;

PendingUrl url(std::optional<std::string> route, std::chrono::steady_clock::time_point received, std::string path = "x")
{
    return PendingUrl { "pub.name", "ostrel://pub.name/" + path, std::move(route), received };
}

TEST(ForwardedUrls, ARouteNamesItsWindowByTheNumberBeforeTheDot)
{
    auto now = std::chrono::steady_clock::now();
    struct Case {
        std::optional<std::string> route;
        std::optional<std::uint64_t> target;
    } cases[] = {
        { std::nullopt, 3 }, { "7.abc", 7 }, { "7.", 7 }, { "7", std::nullopt },
        { "abc.def", std::nullopt }, { ".7", std::nullopt }, { "+7.x", std::nullopt },
    };
    for (const Case& c : cases)
        EXPECT_EQ(url_target_window(url(c.route, now), 3), c.target) << c.route.value_or("(none)");
}

TEST(ForwardedUrls, EachWindowTakesTheFirstUrlForItAndOldOnesExpire)
{
    auto now = std::chrono::steady_clock::now();
    PendingUrlQueue queue;
    queue.entries = { url("9.a", now - 121s, "old"), url("7.b", now, "for-seven"), url(std::nullopt, now, "last-active"),
                      url("7.c", now, "second-for-seven") };
    // Window 5 was active last: it takes the URL without a route, and the expired one goes.
    auto five = take_forwarded_url(queue, 5, 5, now);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->url, "ostrel://pub.name/last-active");
    auto seven = take_forwarded_url(queue, 7, 5, now);
    ASSERT_TRUE(seven);
    EXPECT_EQ(seven->url, "ostrel://pub.name/for-seven");
    ASSERT_EQ(queue.entries.size(), 1u);
    EXPECT_EQ(queue.entries[0].url, "ostrel://pub.name/second-for-seven");
    // A URL nobody takes is gone once 120 s have passed.
    EXPECT_FALSE(take_forwarded_url(queue, 1, 5, now + 120s));
    EXPECT_TRUE(queue.entries.empty());
    EXPECT_EQ(url_prompt_message("pub.name"), "Open an external link in pub.name?");
}

} // namespace
