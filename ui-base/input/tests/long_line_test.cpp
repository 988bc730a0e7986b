// Fields holding very long single lines: a paste of a megabyte of mixed text, and the
// shaping work of a keystroke in such a field.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

#include "base/testing/process.hpp"
#include "ui-base/input/element.hpp"
#include "ui-base/input/tests/input_fixture.hpp"

namespace {

using namespace input_test;
using ui_base::input::state::TextInputState;

// Set in a child process started by the tests below.
constexpr const char* child_env = "OSTREL_TEST_LONG_LINE_CHILD";

std::size_t peak_rss_bytes()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return std::size_t(usage.ru_maxrss) * 1024;
}

// A megabyte of text whose font runs change every few characters: Latin, emoji (a
// fallback font) and Greek.
std::string mixed_text(std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += "ab\xF0\x9F\x98\x80\xCE\xB1\xCE\xB2 ";
    return out;
}

} // namespace

TEST(LongLineChild, PastesAMegabyteOfMixedText)
{
    if (!std::getenv(child_env))
        GTEST_SKIP() << "runs as a child process only";
    InputWindow<TextInputState> input;
    std::size_t before = peak_rss_bytes();
    std::string text = mixed_text(1u << 20);
    input.cx().platform().set_clipboard(gui::ClipboardItem { text });
    input.keys("ctrl-v");
    input.cx().run_until_parked();
    ASSERT_EQ(input.state().value().size(), text.size());
    input.keys("x");
    input.cx().run_until_parked();
    std::printf("before=%zu peak=%zu\n", before, peak_rss_bytes());
}

TEST(LongLine, AMegabytePasteOfMixedTextStaysSmall)
{
    base::testing::ProcessOptions options;
    options.env[child_env] = "1";
    // Freed memory is handed back at once, so the peak is what the input holds.
    options.env["ASAN_OPTIONS"] = "quarantine_size_mb=0:detect_leaks=0";
    options.timeout = std::chrono::seconds(120);
    auto child = base::testing::run_process("/proc/self/exe", { "--gtest_filter=LongLineChild.*" }, options);
    ASSERT_EQ(child.exit_code, 0) << child.out << child.err;
    auto at = child.out.find("before=");
    ASSERT_NE(at, std::string::npos) << child.out;
    std::size_t before = 0, peak = 0;
    ASSERT_EQ(std::sscanf(child.out.c_str() + at, "before=%zu peak=%zu", &before, &peak), 2);
    // What the text, its shaping and its painting add to the process.
    EXPECT_LT(peak - before, std::size_t(100u << 20)) << "before " << before << ", peak " << peak;
}

TEST(LongLine, AKeystrokeReshapesOnlyAroundTheEdit)
{
    InputWindow<TextInputState> input;
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += "word" + std::to_string(i % 97) + ' ';
    input.set(text.substr(0, text.size() / 2) + "|" + text.substr(text.size() / 2));
    input.window().draw();
    const auto& cache = input.state().row_cache();
    for (const char* key : { "x", "backspace", "y" }) {
        std::uint64_t before = cache.bytes_shaped;
        input.keys(key);
        input.window().draw();
        // The piece the edit falls in, and at most its neighbours: never the whole line.
        EXPECT_LT(cache.bytes_shaped - before, std::uint64_t(64u << 10)) << key;
    }
    // The caret's glyphs are there: its position is that of the text before it.
    const auto& s = input.state();
    auto caret = s.bounds_for_range(s.cursor_offset(), s.cursor_offset());
    ASSERT_TRUE(caret);
    EXPECT_EQ(input.state().value().size(), text.size() + 1);
    EXPECT_EQ(ui_base::input::element::offset_for_point(s, { caret->origin.x + gui::px(0.5f), caret->origin.y + gui::px(2) }),
              s.cursor_offset());
}
