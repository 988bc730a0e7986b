// The rich text view in list mode on the test platform: wheel steps through a document of
// 10,000 Markdown blocks (paragraphs with inline styles, headings, lists and code), each
// step timed until its frame is painted. The median frame is set against the 4 ms it may
// take, and against the same steps through a document of 1,000 blocks (as long as the steps reach).
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "gui/platform/test/test_app_context.hpp"
#include "gui/window.hpp"
#include "ui-base/text/text_view_state.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using ui_base::text::TextViewOptions;
using ui_base::text::TextViewState;

std::string document(int blocks)
{
    std::string out;
    for (int i = 0; i < blocks; ++i) {
        switch (i % 10) {
        case 0:
            out += "## Section " + std::to_string(i) + "\n\n";
            break;
        case 5:
            out += "- first point of " + std::to_string(i) + "\n- second point with `code`\n\n";
            break;
        case 8:
            out += "```\nlet value = " + std::to_string(i) + ";\n```\n\n";
            break;
        default:
            out += "Paragraph " + std::to_string(i)
                + " has **bold** and *italic* words, a [link](https://example.com) and enough text to wrap"
                  " onto a second line in a window of ordinary width.\n\n";
        }
    }
    return out;
}

double median_frame(int blocks)
{
    gui::TestAppContext cx;
    TextViewOptions options;
    options.list_mode = true;
    auto view = cx.new_entity<TextViewState>([options](gui::Context<TextViewState>& c) { return TextViewState(c, options); });
    std::string text = document(blocks);
    view.update(cx.app(), [&](TextViewState& v, gui::Context<TextViewState>& c) {
        v.set_text(text, c);
        v.wait_for_parse(std::chrono::seconds(60), c);
    });
    gui::WindowOptions wo;
    wo.bounds = gui::Bounds<gui::Pixels> { { gui::px(0), gui::px(0) }, { gui::px(800), gui::px(900) } };
    auto window = cx.open_window(wo, [view](gui::Window&, gui::App&) { return view; });
    window.draw();
    std::vector<double> times;
    gui::Point<gui::Pixels> at { gui::px(400), gui::px(450) };
    for (int i = 0; i < 300; ++i) {
        // Down for most steps, back up now and then: blocks measured before are reused.
        float dy = i % 10 == 9 ? 120.f : -60.f;
        auto start = Clock::now();
        window.simulate_scroll(at, gui::ScrollDelta::pixels(gui::px(0), gui::px(dy)));
        window.draw();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    double big = median_frame(10000);
    double small = median_frame(1000);
    fmt::print("bench richtext-scroll-10000-blocks: ours {:.6f} s, 4 ms goal 0.004000 s, ratio {:.2f}\n", big, big / 0.004);
    fmt::print("bench richtext-scroll-10000-vs-1000-blocks: ours {:.6f} s, 1000 blocks {:.6f} s, ratio {:.2f}\n", big, small,
        big / small);
    return 0;
}
