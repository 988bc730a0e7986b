/*
 * Pins down how version text is cut into numbers, with a table for version_components and call by
 * call for next_version_component.
 */
#include <gtest/gtest.h>

#include "app/packages/extension_version.hpp"

namespace {

// A part counts only if it is all digits and fits in 32 bits. Any other part still holds its place
// as zero, so "1..2" gives 1, 0, 2. The cut at the dash comes first: "+1.-2" becomes "+1.", two
// zeros.
TEST(ExtensionVersion, ComponentsStopAtTheFirstDashAndOddPartsReadAsZero)
{
    struct Case {
        std::string_view text;
        std::vector<std::uint32_t> components;
    };
    const Case cases[] {
        { "2.10.0", { 2, 10, 0 } },
        { "2.9.9", { 2, 9, 9 } },
        { "1.2.3-beta", { 1, 2, 3 } },
        { "1.2-rc.1", { 1, 2 } },
        { "1.x", { 1, 0 } },
        { "", { 0 } },
        { "1..2", { 1, 0, 2 } },
        { "1.", { 1, 0 } },
        { "4294967295.4294967296", { 4294967295u, 0 } },
        { "+1.2a. 3", { 0, 0, 0 } },
        { "+1.-2", { 0, 0 } },
        { "-beta", { 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::packages::version_components(c.text), c.components) << c.text;
    // Components compare as numbers: 2.10.0 is the later version.
    EXPECT_GT(app::packages::version_components("2.10.0"), app::packages::version_components("2.9.9"));
}

TEST(ExtensionVersion, TheIteratorEndsAfterTheLastPart)
{
    app::packages::VersionParts parts("7.1");
    EXPECT_EQ(app::packages::next_version_component(parts), 7u);
    EXPECT_EQ(app::packages::next_version_component(parts), 1u);
    EXPECT_EQ(app::packages::next_version_component(parts), std::nullopt);
    // A call past the end must keep returning nullopt.
    EXPECT_EQ(app::packages::next_version_component(parts), std::nullopt);
}

} // namespace
