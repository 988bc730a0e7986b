// The diagnostics' presentation: underlines in severity order, row markers painted least
// severe first, and presses on the overview track going to the nearest marker (the more
// severe one on a tie).
#include <gtest/gtest.h>

#include "app/editor/diagnostics_presentation.hpp"

namespace app::editor {
namespace {

const ui_base::input::diagnostics::SeverityColors colors { gui::rgb(0xff0000), gui::rgb(0xffaa00), gui::rgb(0x0000ff), gui::rgb(0x888888) };

language::DiagnosticEntry entry(std::uint64_t start, std::uint64_t end, std::uint8_t severity, std::string_view message)
{
    return { { ::text::ByteCount(start), ::text::ByteCount(end) }, severity, message, std::nullopt };
}

std::string repeated_rows(int rows)
{
    std::string text;
    for (int i = 0; i < rows; ++i)
        text += "xy\n";
    return text;
}

TEST(DiagnosticsPresentation, ErrorsComeFirstAndTheMostSevereMarkerOfARowIsPaintedLast)
{
    ::text::Rope text("let a = b;\nlet c = d;\n");
    // A hint (code 0) and an error (code 1) on row 0, a warning on row 1.
    auto data = build_editor_diagnostics({ entry(4, 5, 0, "hint"), entry(15, 16, 2, "warning"), entry(8, 9, 1, "error") }, text, colors);
    std::vector<std::string> order;
    for (const auto& d : data.underlines)
        order.push_back(d.message);
    EXPECT_EQ(order, (std::vector<std::string> { "error", "warning", "hint" }));
    EXPECT_EQ(data.underlines[2].severity, 4) << "a hint is the editor's severity 4";
    EXPECT_EQ(data.overview, (std::vector<DiagnosticOverviewEntry> { { ::text::ByteCount(0), ::text::ByteCount(8) },
                                 { ::text::ByteCount(11), ::text::ByteCount(15) }, { ::text::ByteCount(0), ::text::ByteCount(4) } }));
    ASSERT_EQ(data.row_markers.size(), 3u);
    EXPECT_EQ(data.row_markers.back().color, colors.error);
    EXPECT_EQ(data.row_markers.front().color, colors.hint);
    EXPECT_EQ(data.row_markers.back().start, ::text::ByteCount(0)) << "from the row's start";
    EXPECT_EQ(data.row_markers.back().end, ::text::ByteCount(11)) << "over the whole row, not on its top edge";
    EXPECT_EQ(data.row_markers[1].start, ::text::ByteCount(11));
    EXPECT_EQ(data.row_markers[1].end, ::text::ByteCount(22));
    // On a last row without a line break the marker ends with the text.
    ::text::Rope unterminated("a\nb");
    auto last = build_editor_diagnostics({ entry(2, 3, 1, "error") }, unterminated, colors);
    ASSERT_EQ(last.row_markers.size(), 1u);
    EXPECT_EQ(last.row_markers[0].start, ::text::ByteCount(2));
    EXPECT_EQ(last.row_markers[0].end, ::text::ByteCount(3));

    // A press on that row's marker goes to the error, the first of equally near entries.
    language::MarkerTrack track { 0, 100, 10, 0, 220 };
    language::DisplayRowsOf display = [](::text::RowCount row) {
        return language::RowDisplay { std::pair { static_cast<std::uint32_t>(row.value), static_cast<std::uint32_t>(row.value + 1) }, 0 };
    };
    EXPECT_EQ(overview_hit(data.overview, text, display, track, 1.0f), ::text::ByteCount(8));
    EXPECT_EQ(overview_hit(data.overview, text, display, track, 90.0f), std::nullopt) << "no marker there";
}

TEST(DiagnosticsPresentation, APressOnOverlappingMarkersGoesToTheNearerCentre)
{
    ::text::Rope text(repeated_rows(1000));
    auto at_row = [](std::uint64_t row) { return row * 3; };
    auto data = build_editor_diagnostics({ entry(at_row(500), at_row(500) + 1, 1, "first"), entry(at_row(540), at_row(540) + 1, 1, "second") },
        text, colors);
    language::MarkerTrack track { 0, 100, 10, 0, 10000 };
    language::DisplayRowsOf display = [](::text::RowCount row) {
        return language::RowDisplay { std::pair { static_cast<std::uint32_t>(row.value), static_cast<std::uint32_t>(row.value + 1) }, 0 };
    };
    EXPECT_EQ(overview_hit(data.overview, text, display, track, 52.5f), ::text::ByteCount(at_row(540)));
    EXPECT_EQ(overview_hit(data.overview, text, display, track, 50.5f), ::text::ByteCount(at_row(500)));
    EXPECT_EQ(overview_hit(data.overview, text, display, { 0, 100, 10, 0, 0 }, 5.0f), std::nullopt) << "no content height yet";
}

} // namespace
} // namespace app::editor
