// The code editor's text area on the test platform: keystroke to painted frame in a generated
// 16 MiB, 300,000-line file against the same in a 16 KiB file (the ratio printed), and a width
// change that rewraps the big file, against the 200 ms it may take. Soft wrap is on (the text
// area always wraps). Highlighting joins when the editor view does.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "gui/line_wrapper.hpp"
#include "ui-base/input/display_map.hpp"
#include "ui-base/input/tests/input_fixture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace input_test;
using ui_base::input::state::TextareaState;

std::string source(std::size_t bytes, std::size_t lines)
{
    std::string out;
    const std::size_t per_line = bytes / lines;
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        std::string line = "    let value_" + std::to_string(i) + " = compute(alpha, beta, \"text\") + " + std::to_string(i) + ";";
        while (line.size() + 1 < per_line)
            line += " // filler words for a longer line";
        line.resize(per_line - 1);
        out += line;
        out += '\n';
    }
    out.resize(bytes);
    return out;
}

struct Figures {
    double median;
    double p99;
};

Figures keystrokes(const std::string& text)
{
    InputWindow<TextareaState> input;
    input.update([](auto& s, auto&, auto&) {
        ui_base::input::mode::CodeEditorSetting setting;
        setting.rows = 40;
        s.set_mode(setting);
    });
    std::size_t caret = text.find('\n', text.size() / 2);
    input.set(text.substr(0, caret) + "|" + text.substr(caret));
    input.window().draw();
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        auto start = Clock::now();
        input.keys(i % 2 ? "backspace" : "x");
        input.window().draw();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return { times[times.size() / 2], times[times.size() * 99 / 100] };
}

double rewrap(const std::string& text)
{
    gui::TextSystem text_system { gui::FontSet::Pinned };
    ui_base::input::display_map::DisplayMap map;
    gui::FontDescriptor font { "DejaVu Sans Mono" };
    map.set_font(font, 14, text_system);
    // Lines of about 460 px: they wrap at both widths, so every line is wrapped again.
    map.set_wrap_width(400, text_system);
    map.ensure_wrapped(::text::Rope(text), 1, text_system);
    auto start = Clock::now();
    map.set_wrap_width(300, text_system);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main()
{
    std::string big = source(16u << 20, 300000);
    std::string small = source(16u << 10, 300);
    Figures b = keystrokes(big);
    Figures s = keystrokes(small);
    fmt::print("bench editor-keystroke-16mib-median: ours {:.6f} s, 16 KiB file {:.6f} s, ratio {:.2f}\n", b.median, s.median,
        b.median / s.median);
    fmt::print("bench editor-keystroke-16mib-p99: ours {:.6f} s, 16 KiB file {:.6f} s, ratio {:.2f}\n", b.p99, s.p99,
        b.p99 / s.p99);
    double width = rewrap(big);
    fmt::print("bench editor-rewrap-16mib: ours {:.4f} s, 200 ms goal 0.2000 s, ratio {:.2f}\n", width, width / 0.2);
    return 0;
}
