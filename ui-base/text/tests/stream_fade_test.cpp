// Streamed text fading in: ranges for appended bytes only, common prefixes after a
// rewrite, staggered words, CJK characters, resets and covering over time.
#include <gtest/gtest.h>

#include "ui-base/text/content_parse.hpp"
#include "ui-base/text/stream_fade.hpp"

using namespace std::chrono_literals;
using namespace ui_base::text;

namespace {

RichDocument append(const RichDocument& doc, std::string text)
{
    ContentUpdate u { std::move(text), true, nullptr, 0 };
    auto next = parse_content(ContentFormat::Markdown, doc, u);
    EXPECT_TRUE(next);
    return next ? *next : doc;
}

gui::Instant at(gui::Duration d) { return gui::Instant { d }; }

FadeSetting fading(gui::Duration duration, gui::Duration stagger = {})
{
    FadeSetting s;
    s.duration = duration;
    s.stagger = stagger;
    return s;
}

// Streams `first`, then `second`, and returns the fade after the second update.
StreamFade stream(const std::string& first, const std::string& second, FadeSetting setting)
{
    StreamFade fade;
    fade.set(setting);
    RichDocument a = append(new_empty_document(), first);
    RichDocument b = append(a, second);
    fade.mark_pushed(first.size());
    fade.update(a.blocks(), b.blocks(), at(1s));
    return fade;
}

} // namespace

TEST(StreamFade, OffByDefault)
{
    StreamFade fade;
    fade.mark_pushed(0);
    RichDocument a = append(new_empty_document(), "word");
    fade.update({}, a.blocks(), at(0s));
    EXPECT_TRUE(fade.records().empty());
}

TEST(StreamFade, AppendedBytesOfTheLastParagraphFade)
{
    StreamFade fade = stream("# Title\n\nHello", " world", fading(300ms));
    ASSERT_EQ(fade.records().size(), 1u);
    EXPECT_EQ(fade.records()[0].key, (LeafKey { 9, 0 }));
    EXPECT_EQ(fade.records()[0].ranges, (std::vector<FadeRange> { { 5, 11, at(1s) } }));
}

TEST(StreamFade, ARewrittenEndFadesFromTheCommonPrefix)
{
    // "x *a b" shows its star; the closing "*" makes the text "x a b": the fade restarts after "x ".
    StreamFade fade = stream("x *a b", "*", fading(300ms));
    ASSERT_EQ(fade.records().size(), 1u);
    EXPECT_EQ(fade.records()[0].ranges.front().start, 2u);
}

TEST(StreamFade, WordsStaggerWhenTheyFitTheDurationAndCjkFadesPerCharacter)
{
    StreamFade three = stream("a", " one two three", fading(300ms, 50ms));
    ASSERT_EQ(three.records().size(), 1u);
    const auto& r = three.records()[0].ranges;
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].start_at, at(1s));
    EXPECT_EQ(r[1].start_at, at(1s) + 50ms);
    EXPECT_EQ(r[2].start_at, at(1s) + 100ms);

    StreamFade ten = stream("a", " 1 2 3 4 5 6 7 8 9 10", fading(300ms, 50ms));
    for (const auto& range : ten.records()[0].ranges)
        EXPECT_EQ(range.start_at, at(1s));
    EXPECT_EQ(ten.records()[0].ranges.size(), 10u);

    StreamFade cjk = stream("a", "\xE4\xB8\xAD\xE6\x96\x87", fading(300ms, 10ms));
    EXPECT_EQ(cjk.records()[0].ranges.size(), 2u);
}

TEST(StreamFade, ResetDropsRecordsAndCoverRunsOut)
{
    StreamFade fade = stream("Hello", " world", fading(300ms));
    ASSERT_FALSE(fade.records().empty());
    FadeRange range = fade.records()[0].ranges[0];
    EXPECT_FLOAT_EQ(fade.cover(range, at(0s)), 1);  // a start in the future: fully covered
    EXPECT_FLOAT_EQ(fade.cover(range, at(1s)), 1);
    float mid = fade.cover(range, at(1s) + 150ms);
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 1);
    EXPECT_TRUE(fade.prune(at(1s) + 100ms));
    EXPECT_FALSE(fade.prune(at(1s) + 300ms));  // finished: nothing left to refresh for

    StreamFade again = stream("Hello", " world", fading(300ms));
    again.request_reset();
    again.update({}, {}, at(2s));
    EXPECT_TRUE(again.records().empty());
}
