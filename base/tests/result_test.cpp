#include <gtest/gtest.h>

#include "base/result.hpp"

namespace {

using base::Error;
using base::Result;

Result<int> parse_digit(char c)
{
    if (c < '0' || c > '9')
        return base::fail("not a digit");
    return c - '0';
}

Result<int> sum_digits(const std::string& s)
{
    int total = 0;
    for (char c : s)
        total += TRY_CONTEXT(parse_digit(c), "Could not add '" + s + "'");
    return total;
}

Result<void> check_positive(int v)
{
    if (v <= 0)
        return base::fail("not positive");
    return {};
}

Result<int> doubled_positive(int v)
{
    TRY(check_positive(v));
    return 2 * v;
}

TEST(Result, ChainsCausesAndShowsOutermostOrWhole)
{
    Error e = Error("No such file or directory").context("Could not read 'a'").context("Could Not Open");
    EXPECT_EQ(e.message(), "Could Not Open");
    EXPECT_EQ(e.chain(), "Could Not Open: Could not read 'a': No such file or directory");
    ASSERT_EQ(e.messages().size(), 3u);
}

TEST(Result, ACancellationKeepsItsKindThroughItsContexts)
{
    Error cancelled = Error::cancelled("Archive operation cancelled").context("Copy a.zip").context("Copy Failed");
    EXPECT_TRUE(cancelled.is_cancelled());
    EXPECT_EQ(cancelled.chain(), "Copy Failed: Copy a.zip: Archive operation cancelled");
    // The words alone do not make a cancellation.
    EXPECT_FALSE(Error("Archive operation cancelled").is_cancelled());
    EXPECT_NE(Error::cancelled("x"), Error("x"));
}

TEST(Result, TryPropagatesErrorsAndValues)
{
    EXPECT_EQ(sum_digits("123").value(), 6);
    auto bad = sum_digits("1x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain(), "Could not add '1x': not a digit");

    EXPECT_EQ(doubled_positive(4).value(), 8);
    EXPECT_EQ(doubled_positive(0).error().message(), "not positive");

    auto wrapped = base::context(Result<int>(base::fail("inner")), "outer");
    EXPECT_EQ(wrapped.error().chain(), "outer: inner");
    EXPECT_EQ(base::context(Result<int>(5), "outer").value(), 5);
}

} // namespace
