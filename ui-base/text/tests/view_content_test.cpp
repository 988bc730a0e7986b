// A view's content: short replaces shown at once, long ones and appends through the task,
// stale results dropped by generation, appends recognised from the view's text, fading.
#include <gtest/gtest.h>

#include "ui-base/text/view_content.hpp"

using namespace std::chrono_literals;
using namespace ui_base::text;

namespace {

gui::Instant at(gui::Duration d) { return gui::Instant { d }; }

std::string text_of(const RichDocument& doc)
{
    std::string out;
    for (const auto& b : doc.blocks())
        if (auto p = b.as<ParagraphNode>())
            out += p->content.plain_text();
    return out;
}

// Waits until the document shows `want` (or a second passes).
bool shows(ViewContent& view, const std::string& want)
{
    for (int i = 0; i < 100 && text_of(view.document()) != want; ++i)
        view.wait_and_poll(10ms, at(0s));
    return text_of(view.document()) == want;
}

} // namespace

TEST(ViewContent, ShortReplacesShowAtOnceLongOnesWhenTheTaskAnswers)
{
    ViewContent view(ContentFormat::Markdown);
    std::string exact(immediate_parse_limit, 'a');
    view.set_text(exact, at(0s));
    EXPECT_EQ(text_of(view.document()), exact);  // same frame
    std::string longer(immediate_parse_limit + 1, 'b');
    view.set_text(longer, at(0s));
    EXPECT_EQ(text_of(view.document()), exact);  // still the old one
    EXPECT_TRUE(shows(view, longer));
    EXPECT_EQ(view.replace_count(), 2u);
}

TEST(ViewContent, ALargeReplaceFollowedByAShortOneNeverShowsTheLargeOne)
{
    ViewContent view(ContentFormat::Markdown);
    view.set_text(std::string(immediate_parse_limit + 100, 'x'), at(0s));
    view.set_text("short", at(0s));
    EXPECT_EQ(text_of(view.document()), "short");
    // Let the task answer both; the large result is older than the last replace.
    for (int i = 0; i < 20; ++i)
        view.wait_and_poll(10ms, at(0s));
    EXPECT_EQ(text_of(view.document()), "short");
}

TEST(ViewContent, ExtendingMarkdownAppendsAndHtmlAlwaysReplaces)
{
    ViewContent md(ContentFormat::Markdown);
    md.set_text("Hello", at(0s));
    md.set_text("Hello world", at(0s));
    EXPECT_EQ(md.replace_count(), 1u);
    EXPECT_TRUE(shows(md, "Hello world"));
    md.set_text("Hello world", at(0s));  // unchanged: nothing to do
    EXPECT_EQ(md.replace_count(), 1u);

    ViewContent html(ContentFormat::Html);
    html.set_text("<p>a</p>", at(0s));
    html.set_text("<p>a</p><p>b</p>", at(0s));
    EXPECT_EQ(html.replace_count(), 2u);
}

TEST(ViewContent, StreamedTextFadesOnlyWhenFadingIsOn)
{
    ViewContent off(ContentFormat::Markdown);
    off.set_text("Hello", at(0s));
    off.set_text("Hello world", at(1s));
    ASSERT_TRUE(shows(off, "Hello world"));
    EXPECT_TRUE(off.fade().records().empty());

    ViewContent on(ContentFormat::Markdown);
    FadeSetting setting;
    setting.duration = 300ms;
    on.fade().set(setting);
    on.set_text("Hello", at(0s));
    on.set_text("Hello world", at(1s));
    ASSERT_TRUE(shows(on, "Hello world"));
    ASSERT_EQ(on.fade().records().size(), 1u);
    EXPECT_EQ(on.fade().records()[0].ranges.back().end, 11u);
    // A replace drops the records.
    on.set_text("Other", at(2s));
    EXPECT_TRUE(on.fade().records().empty());
}

TEST(PositionMap, KeepsThePrefixShiftsTheSuffixAndLosesWhatChanged)
{
    struct Case {
        const char* old_text;
        const char* new_text;
        size_t position;
        std::optional<size_t> mapped;
    };
    const Case cases[] = {
        { "abcdef", "abcXYZdef", 2, 2 },             // before the change
        { "abcdef", "abcXYZdef", 4, 7 },             // after it: moved by the inserted length
        { "abcdef", "abXdef", 2, std::nullopt },     // the changed byte itself
        { "abcdef", "abcdefgh", 5, 5 },              // the old text is a prefix: nothing moves
        { "abcdefgh", "abcdef", 7, std::nullopt },   // cut off the end
        { "aba", "abba", 1, 2 },                     // prefix and suffix would overlap: the suffix stays whole
        { "aba", "abba", 0, 0 },
        { "same", "same", 3, 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PositionMap::between(c.old_text, c.new_text).map(c.position), c.mapped) << c.old_text << " → " << c.new_text << " @" << c.position;
    PositionMap append { .append = true, .old_length = 4, .new_length = 9 };
    EXPECT_EQ(append.map(3), 3u);
}
