#include "app/dialogs/svg_colors.hpp"

#include <gtest/gtest.h>

namespace {

using app::dialogs::rewrite_display_p3;

TEST(SvgColors, DisplayP3ColourAttributesBecomeSrgbAndEverythingElseStays)
{
    struct Case {
        const char* svg;
        std::optional<std::string> out; // none: used unchanged
    };
    const Case cases[] = {
        { "<svg><rect fill=\"color(display-p3 1 0 0)\"/></svg>", "<svg><rect fill=\"#ff0000ff\"/></svg>" },
        { "<svg><rect fill='color(display-p3 0 1 0 / 0.5)'/></svg>", "<svg><rect fill='#00ff0080'/></svg>" },
        // Spaces around the value are replaced with it; percentages and none are components.
        { "<svg><stop stop-color=\"  COLOR(display-p3 100% none 0%)  \"/></svg>", "<svg><stop stop-color=\"#ff0000ff\"/></svg>" },
        // A grey stays grey: both spaces share the transfer curve and the white point.
        { "<svg>\n<g stroke=\"color(display-p3 0.5 0.5 0.5)\" svg:flood-color=\"color(display-p3 1 1 1 / 50%)\"></g></svg>",
          "<svg>\n<g stroke=\"#808080ff\" svg:flood-color=\"#ffffff80\"></g></svg>" },
        { "<svg><rect stroke=\"url(#g) color(display-p3 1 0 0)\"/></svg>", std::nullopt },
        { "<svg><rect style=\"fill: color(display-p3 1 0 0)\" Fill=\"color(display-p3 1 0 0)\"/></svg>", std::nullopt },
        { "<svg><rect fill=\"color(display-p3 1 0)\"/></svg>", std::nullopt },
        { "<svg><rect fill=\"color(srgb 1 0 0)\"/><!-- display-p3 --></svg>", std::nullopt },
        { "<svg><rect fill=\"color(display-p3 1 0 0)\"></svg>", std::nullopt },           // not well-formed
        { "<!DOCTYPE svg><svg><rect fill=\"color(display-p3 1 0 0)\"/></svg>", std::nullopt }, // document type
        { "<svg><rect fill=\"#123\"/></svg>", std::nullopt },                              // nothing to do
        { "<svg><text fill=\"color(display-p3 1 0 0)\">\xff</text></svg>", std::nullopt },    // not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(rewrite_display_p3(c.svg), c.out) << c.svg;
}

} // namespace
