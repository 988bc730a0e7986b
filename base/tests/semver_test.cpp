#include <gtest/gtest.h>

#include "base/semver.hpp"

namespace {

using namespace base::semver;

Version v(const char* text) { return *parse(text); }

TEST(SemVer, OrdersByPrecedenceAndRefusesWhatIsNoVersion)
{
    // Each below the next.
    const char* ascending[] = { "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                                "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0", "10.0.0" };
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i];
    EXPECT_EQ(v("1.2.3+build.5"), v("1.2.3"));
    EXPECT_EQ(v("1.2.3-rc.1+b").text(), "1.2.3-rc.1+b");
    for (const char* bad : { "", "1", "1.2", "1.2.3.4", "v1.2.3", "a.b.c", "1.2.3-", "1.2.3-a..b", "1.2.x",
                             "99999999999999999999.0.0" })
        EXPECT_FALSE(parse(bad)) << bad;
    EXPECT_FALSE(parse(std::string(300, '1')));
}

TEST(SemVerRange, ReadsNpmsGrammar)
{
    struct Case {
        const char* range;
        std::vector<const char*> inside;
        std::vector<const char*> outside;
    };
    const Case cases[] = {
        { "*", { "0.0.0", "99.0.0" }, {} },
        { "", { "1.0.0" }, {} },
        { "1.2.3", { "1.2.3" }, { "1.2.4" } },
        { "=1.2.3", { "1.2.3" }, { "1.2.2" } },
        { "1", { "1.0.0", "1.9.9" }, { "2.0.0", "2.0.0-0", "0.9.0" } },
        { "1.2.x", { "1.2.0", "1.2.9" }, { "1.3.0" } },
        { ">1", { "2.0.0" }, { "1.9.9" } },
        { ">1.2.3", { "1.2.4" }, { "1.2.3" } },
        { ">= 1.2", { "1.2.0" }, { "1.1.9" } },
        { "<1.2", { "1.1.9" }, { "1.2.0", "1.2.0-rc.1" } },
        { "<=1.2", { "1.2.9" }, { "1.3.0" } },
        { "<=1.2.3", { "1.2.3" }, { "1.2.4" } },
        { "~1.2.3", { "1.2.3", "1.2.9" }, { "1.3.0", "1.2.2" } },
        { "~1", { "1.5.0" }, { "2.0.0" } },
        { "^1.2.3", { "1.2.3", "1.9.0" }, { "2.0.0", "1.2.2" } },
        { "^0.2.3", { "0.2.9" }, { "0.3.0" } },
        { "^0.0.3", { "0.0.3" }, { "0.0.4" } },
        { "^0", { "0.9.0" }, { "1.0.0" } },
        { "1.2 - 2.3.4", { "1.2.0", "2.3.4" }, { "2.3.5", "1.1.9" } },
        { "1.2.3 - 2", { "2.9.9" }, { "3.0.0" } },
        { ">=1.0.0 <2.0.0", { "1.5.0" }, { "2.0.0" } },
        { "^20 || ^22", { "20.1.0", "22.15.0" }, { "21.0.0", "23.0.0" } },
        { ">2 <1", {}, { "1.5.0", "3.0.0" } },
    };
    for (const auto& c : cases) {
        auto range = parse_range(c.range);
        ASSERT_TRUE(range) << c.range << ": " << range.error().chain();
        for (const char* in : c.inside)
            EXPECT_TRUE(range->contains(v(in))) << c.range << " holds " << in;
        for (const char* out : c.outside)
            EXPECT_FALSE(range->contains(v(out))) << c.range << " leaves out " << out;
    }
    for (const char* bad : { "banana", ">=x.2", "1.2.3.4", "~>", "^1.2.3.", "1 - " })
        EXPECT_FALSE(parse_range(bad)) << bad;
}

TEST(SemVerRange, IntersectsIntervalsAtTheirBounds)
{
    auto a = parse_range(">=1.0.0 <=2.0.0")->alternatives[0];
    auto b = parse_range(">=2.0.0")->alternatives[0];
    auto c = parse_range(">2.0.0")->alternatives[0];
    auto both = intersect(a, b);
    ASSERT_TRUE(both);
    EXPECT_TRUE(both->contains(v("2.0.0")));
    EXPECT_FALSE(both->contains(v("1.9.9")));
    EXPECT_FALSE(intersect(a, c));
}

} // namespace
