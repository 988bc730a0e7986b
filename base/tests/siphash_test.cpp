#include "base/siphash.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string bytes_up_to(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s.push_back(static_cast<char>(i));
    return s;
}

TEST(SipHash, ReferenceVectorsOfTwoFour)
{
    base::SipKey key { 0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL };
    EXPECT_EQ(base::siphash("", key, 2, 4), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(base::siphash(bytes_up_to(15), key, 2, 4), 0xa129ca6149be45e5ULL);
}

// Values of a widely deployed SipHash-1-3 with both keys zero.
TEST(SipHash, OneThreeWithZeroKeys)
{
    EXPECT_EQ(base::siphash13("hello"), 16350172494705860510ULL);
    base::SipHasher h;
    h.write_u64(5);
    h.write("hel");
    h.write("lo");
    EXPECT_EQ(h.finish(), 9754003402134539932ULL);
}

} // namespace
