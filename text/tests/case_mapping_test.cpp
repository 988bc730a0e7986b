#include <gtest/gtest.h>

#include "text/case_mapping.hpp"

namespace text {
namespace {

TEST(CaseMapping, LowerCaseIsUnicodesFullMapping)
{
    const std::pair<std::string, std::string> cases[] = {
        { ".ASTRO", ".astro" },
        { "ÄÖÜ.Md", "äöü.md" },
        { "\xC4\xB0", "i\xCC\x87" }, // dotted capital I becomes two code points
        { "\xFF.TXT", "\xFF.TXT" }, // not UTF-8: left alone
        { "", "" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(unicode_lower(in), out) << in;
}

} // namespace
} // namespace text
