// The extension command table after a context change: every command of 20 installed fixture
// extensions checked for the palette (its palette conditions) and for its enablement against
// a context of the size a window builds, against the 1 ms the window allows.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/hosts/vscode_manifest.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"

namespace fs = std::filesystem;
using base::json::Value;

// Builds the fixture folder, scans it once, then times 200 passes over the result. The exit code
// tells only whether the table was big enough: a median above the budget is printed as a ratio
// over 1 and still returns 0.
int main()
{
    base::testing::TempDir temp;
    const fs::path hello = fs::path(OSTREL_COMMAND_FIXTURES) / "hello";
    for (int i = 0; i < 20; ++i) {
        fs::path folder = temp / "extensions" / ("hello" + std::to_string(i));
        fs::create_directories(folder);
        fs::copy(hello, folder, fs::copy_options::recursive);
        std::ifstream in(folder / "package.json");
        auto manifest = Value::parse(in);
        manifest["name"] = "hello" + std::to_string(i);
        // Each copy also asks for a pattern, a membership and a comparison.
        manifest["contributes"]["menus"]["commandPalette"] = Value::array({
            Value { { "command", "hello.pick" }, { "when", "resourceFilename =~ /^notes\\.(txt|md)$/i && editorLangId in supportedLanguages" } },
            Value { { "command", "hello.insert" }, { "when", "editorTextFocus && !editorReadonly && config.editor.tabSize >= 2" } },
        });
        // Opening the output empties the file `in` was reading, so the parse has to be finished by
        // here. The temporary stream closes at the end of the statement, before the scan reads the
        // file.
        std::ofstream(folder / "package.json") << manifest.dump();
    }
    std::vector<std::string> problems;
    auto installed = app::hosts::scan_vscode_extensions(temp / "extensions", "en", {}, problems);
    std::size_t commands = 0;
    for (const auto& extension : installed)
        commands += extension.commands.size();
    Value context = Value::object();
    // Flat keys with dots in their names, true for even numbers; with the eight below the context
    // holds 48.
    for (int i = 0; i < 40; ++i)
        context["hello" + std::to_string(i) + ".ready"] = i % 2 == 0;
    // These values let both added conditions hold: notes.txt fits the pattern, plaintext is in the
    // list and 4 >= 2.
    context["editorTextFocus"] = true;
    context["editorReadonly"] = false;
    context["editorLangId"] = "plaintext";
    context["resourceFilename"] = "notes.txt";
    context["resourceExtname"] = ".txt";
    context["supportedLanguages"] = Value::array({ "markdown", "plaintext" });
    context["config.editor.tabSize"] = 4;
    context["config.hello.greeting"] = "Hey";
    std::size_t holding = 0;
    // Starts from zero on each pass, so the count printed at the end is that of run 199, where
    // editorTextFocus is false. Enablement is evaluated only for commands the palette shows.
    auto pass = [&] {
        holding = 0;
        for (const auto& extension : installed)
            for (const auto& command : extension.commands)
                holding += command.shown_in_palette(context) && command.enablement.evaluate(context);
    };
    std::vector<double> times;
    for (int run = 0; run < 200; ++run) {
        // Set before the clock starts, so the time covers the evaluation alone.
        context["editorTextFocus"] = run % 2 == 0; // the context change
        auto start = std::chrono::steady_clock::now();
        pass();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // 200 commands means an average of ten per extension.
    if (installed.size() != 20 || commands < 200) {
        std::fprintf(stderr, "the fixture table is too small: %zu extensions, %zu commands\n", installed.size(), commands);
        return 1;
    }
    double ours = bench::median(times);
    std::printf("bench when_command_table_20_extensions: ours %.6f s, budget 0.0010 s, ratio %.3f (%zu commands, %zu hold)\n", ours,
                ours / 0.001, commands, holding);
    return 0;
}
