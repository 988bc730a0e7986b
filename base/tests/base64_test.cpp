/*
 * Checks the Base64 codec both ways: listed text must decode to its bytes and encode back to the
 * identical text, and altered forms must be refused with one fixed message.
 */
#include <gtest/gtest.h>

#include "base/base64.hpp"

namespace {

TEST(Base64, DecodesCanonicalTextAndRefusesEverythingElse)
{
    // In the last pair '+' is 62 and '/' is 63, so the text is 111110 111111 111110 111111, which
    // regroups to fb ff bf.
    const std::pair<const char*, const char*> good[] = {
        { "", "" }, { "Zg==", "f" }, { "Zm8=", "fo" }, { "Zm9v", "foo" }, { "Zm9vYmFy", "foobar" }, { "+/+/", "\xfb\xff\xbf" },
    };
    for (const auto& [text, bytes] : good) {
        auto decoded = base::decode_base64(text);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(*decoded, bytes) << text;
        EXPECT_EQ(base::encode_base64(bytes), text);
    }
    // Missing padding, bad characters, whitespace, padding inside, non-zero unused bits, URL alphabet.
    for (const char* bad : { "Zg", "Zg=", "Zm9v\n", "Zm 9", "Zg==Zg==", "Z===", "Zh==", "Zm9=", "-_-_", "Zm=v" }) {
        auto decoded = base::decode_base64(bad);
        ASSERT_FALSE(decoded) << bad;
        EXPECT_EQ(decoded.error().message(), "Invalid base64 text");
    }
}

} // namespace
