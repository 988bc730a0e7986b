/*
 * Compares SHA-256 digests with published values and checks the length, alphabet and freshness of
 * random names and tokens.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/random.hpp"
#include "base/sha256.hpp"

namespace {

TEST(Sha256, KnownDigests)
{
    EXPECT_EQ(base::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(base::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Text fed in pieces must hash like the joined text, so the split between "a" and "bc" leaves
    // no trace in the digest.
    base::Sha256 h;
    h.update("a");
    h.update("bc");
    EXPECT_EQ(h.finish(), base::sha256("abc"));
}

TEST(Random, TokensAreLowerHexAndFresh)
{
    std::set<std::string> seen;
    // 64 hex digits stand for 32 bytes, so a repeat within 100 tokens would mean the source is not
    // random.
    for (int i = 0; i < 100; ++i) {
        auto token = base::random_token_hex();
        ASSERT_EQ(token.size(), 64u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 100u);
    auto name = base::random_alnum(6);
    EXPECT_EQ(name.size(), 6u);
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
}

} // namespace
