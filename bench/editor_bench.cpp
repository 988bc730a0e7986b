// The code editor on the test platform: keystroke to painted frame in a generated 16 MiB,
// 300,000-line file against the same in a 16 KiB file (typed in turn, the ratio printed), with soft wrap on
// and off; paging through the big file coloured by the Rust grammar; and a width change that
// rewraps the big file, against the 200 ms it may take. The text is in the editor's
// monospace family, as the editor component shows it.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui/line_wrapper.hpp"
#include "ui-base/input/display_map.hpp"
#include "ui-base/input/tests/input_fixture.hpp"
#include "ui-components/highlighter/capture_names.hpp"
#include "ui-components/highlighter/input_adapter.hpp"
#include "ui-components/theme/registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace input_test;
using ui_base::input::state::EditorState;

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

// The same size as Rust the grammar accepts: the statements inside functions of 50 lines.
std::string rust_source(std::size_t bytes, std::size_t lines)
{
    std::string out;
    const std::size_t per_line = bytes / lines;
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        if (i % 50 == 0)
            out += "fn block_" + std::to_string(i) + "() {\n";
        std::string line = "    let value_" + std::to_string(i) + " = compute(alpha, beta, \"text\") + " + std::to_string(i) + ";";
        while (line.size() + 1 < per_line)
            line += " // filler words";
        line.resize(std::max(line.size(), per_line - 1));
        out += line;
        out += '\n';
        if (i % 50 == 49)
            out += "}\n";
    }
    out += "}\n";
    return out;
}

struct Figures {
    double median;
    double p99;
};

Figures figures(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return { times[times.size() / 2], times[times.size() * 99 / 100] };
}

void open_editor(InputWindow<EditorState>& input, bool wrap, bool highlighted)
{
    // The family the editor component shows code in.
    input.set_font_family("DejaVu Sans Mono");
    input.update([&](auto& s, auto&, auto& cx) {
        ui_base::input::mode::CodeEditorSetting setting;
        setting.rows = 40;
        if (highlighted)
            setting.language = "rust";
        s.set_mode(setting);
        s.set_soft_wrap(wrap, cx);
        if (highlighted) {
            auto resolver = ui_components::highlighter::make_style_resolver(*ui_components::theme::default_highlight_theme());
            s.mode_data().style_resolver = [resolver](std::string_view name) { return (*resolver)(name); };
            s.set_syntax_adapter_factory(ui_components::highlighter::syntax_adapter_factory(), cx);
        }
    });
}

void open_at_middle(InputWindow<EditorState>& input, const std::string& text, bool wrap)
{
    open_editor(input, wrap, false);
    std::size_t caret = text.find('\n', text.size() / 2);
    input.set(text.substr(0, caret) + "|" + text.substr(caret));
    input.window().draw();
}

// Keystrokes typed in turn into the big and the small file: a loaded machine slows both alike.
// A thousand of each, so that the 99th percentile is not just the one or two slowest of them.
std::pair<Figures, Figures> keystrokes(const std::string& big, const std::string& small, bool wrap)
{
    InputWindow<EditorState> big_input;
    InputWindow<EditorState> small_input;
    open_at_middle(big_input, big, wrap);
    open_at_middle(small_input, small, wrap);
    std::vector<double> big_times;
    std::vector<double> small_times;
    for (int i = 0; i < 2000; ++i) {
        auto& input = i % 2 ? small_input : big_input;
        auto start = Clock::now();
        input.keys(i % 4 < 2 ? "x" : "backspace");
        input.window().draw();
        (i % 2 ? small_times : big_times).push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return { figures(std::move(big_times)), figures(std::move(small_times)) };
}

// Page down through the coloured text once the background parse has installed its tree.
Figures paging(const std::string& text)
{
    InputWindow<EditorState> input;
    open_editor(input, true, false);
    input.set("|" + text);
    open_editor(input, true, true);
    while (input.state().syntax_adapter() && input.state().syntax_adapter()->pending()) {
        input.cx().run_until_parked();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    input.window().draw();
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
        auto start = Clock::now();
        input.keys("pagedown");
        input.window().draw();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (input.state().mode_data().styled_rows == 0)
        fmt::print("paging: no rows were coloured\n");
    return figures(std::move(times));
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
    for (bool wrap : { true, false }) {
        auto [b, s] = keystrokes(big, small, wrap);
        const char* name = wrap ? "wrapped" : "unwrapped";
        fmt::print("bench editor-keystroke-16mib-{}-median: ours {:.6f} s, 16 KiB file {:.6f} s, ratio {:.2f}\n", name, b.median, s.median,
            b.median / s.median);
        fmt::print("bench editor-keystroke-16mib-{}-p99: ours {:.6f} s, 16 KiB file {:.6f} s, ratio {:.2f}\n", name, b.p99, s.p99, b.p99 / s.p99);
    }
    Figures pages = paging(rust_source(16u << 20, 300000));
    fmt::print("bench editor-page-highlighted-16mib-median: ours {:.6f} s, 4 ms goal 0.004000 s, ratio {:.2f}\n", pages.median, pages.median / 0.004);
    fmt::print("bench editor-page-highlighted-16mib-p99: ours {:.6f} s, 10 ms goal 0.010000 s, ratio {:.2f}\n", pages.p99, pages.p99 / 0.010);
    double width = rewrap(big);
    fmt::print("bench editor-rewrap-16mib: ours {:.4f} s, 200 ms goal 0.2000 s, ratio {:.2f}\n", width, width / 0.2);
    return 0;
}
