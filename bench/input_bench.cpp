// A keystroke in a single-line field that holds 1 MiB of ASCII words: the time from the
// key to the finished frame, against the 16 ms a frame may take at 60 Hz. No other tool
// types into our field, so the goal is the reference.
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "ui-base/input/tests/input_fixture.hpp"
#include "bench/bench_util.hpp"

namespace {

using bench::median;

using Clock = std::chrono::steady_clock;
using namespace input_test;
using ui_base::input::state::TextInputState;

std::string words(std::size_t size)
{
    const std::vector<std::string> list = { "alpha", "beta", "gamma", "delta", "x", "value", "return", "42", "path/to",
        "file.txt", "--option=1", "const" };
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> pick(0, list.size() - 1);
    std::string out;
    while (out.size() < size) {
        out += list[pick(rng)];
        out += ' ';
    }
    out.resize(size);
    return out;
}

// Median seconds of one keystroke and its frame, with the caret at `at` (0..1 of the text).
double keystroke(double at)
{
    InputWindow<TextInputState> input;
    std::string text = words(1u << 20);
    std::size_t caret = static_cast<std::size_t>(static_cast<double>(text.size()) * at);
    input.set(text.substr(0, caret) + "|" + text.substr(caret));
    input.window().draw();
    std::vector<double> times;
    for (int i = 0; i < 40; ++i) {
        auto start = Clock::now();
        input.keys(i % 2 ? "backspace" : "x");
        input.window().draw();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    return median(times);
}

} // namespace

int main()
{
    constexpr double goal = 0.016;
    for (auto [name, at] : { std::pair { "end", 1.0 }, std::pair { "middle", 0.5 }, std::pair { "start", 0.0 } }) {
        double ours = keystroke(at);
        fmt::print("bench input-keystroke-1mib-{}: ours {:.6f} s, 16 ms goal {:.6f} s, ratio {:.3f}\n", name, ours, goal,
                   ours / goal);
    }
    return 0;
}
