// Inlay hint replies converted against real texts: what does not fit is skipped while the
// rest of the answer stays, padding, labels in parts, and replies of the wrong shape.
#include <gtest/gtest.h>

#include "app/editor/inlay_hints.hpp"

namespace app::editor {
namespace {

using language::Json;
using Inlay = ui_base::input::display_map::Inlay;

Json hint(std::uint32_t line, std::uint32_t character, Json label)
{
    return Json { { "position", { { "line", line }, { "character", character } } }, { "label", std::move(label) } };
}

TEST(InlayHintConversion, HintsThatFitBecomeOffsetsAndTheOthersAreSkipped)
{
    // Row 1 holds a letter, an emoji outside the Basic Multilingual Plane and a letter.
    ::text::Rope text("let x = f(1);\na\xF0\x9F\x98\x80" "b");
    Json padded = hint(0, 5, ": number");
    padded["paddingLeft"] = true;
    padded["paddingRight"] = true;
    Json reply = Json::array({
        hint(0, 10, "n:"),
        hint(5, 0, "past the end"),
        hint(0, 2, "\n"),
        hint(0, 3, ""),
        hint(1, 2, "inside the pair"),
        hint(1, 3, Json::array({ { { "value", "a" } }, { { "value", "b" } } })),
        hint(0, 40, "past the row"),
        padded,
    });
    auto converted = convert_inlay_hints(text, reply);
    ASSERT_TRUE(converted) << converted.error().message();
    EXPECT_EQ(*converted, (std::vector<Inlay> { { 10, "n:" }, { 14 + 5, "ab" }, { 5, " : number " } }));
}

TEST(InlayHintConversion, NullIsNoHintsAndOtherShapesAreErrors)
{
    ::text::Rope text("x");
    auto none = convert_inlay_hints(text, Json());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(convert_inlay_hints(text, Json::object()));
    EXPECT_FALSE(convert_inlay_hints(text, Json::array({ { { "label", "x" } } })));
    auto label = convert_inlay_hints(text, Json::array({ hint(0, 0, 3) }));
    ASSERT_FALSE(label);
    EXPECT_EQ(label.error().message(), "data did not match any variant of untagged enum Label");
}

} // namespace
} // namespace app::editor
