// The editor's language features on large inputs: TextMate highlighting of a 1 MiB TypeScript
// file against vscode-textmate on the same grammar and file under Node.js, and re-highlighting
// the rows in view after one keystroke in that file.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/editor/textmate.hpp"
#include "app/operations/workspace_edits.hpp"
#include "base/file_uri.hpp"
#include "base/fs.hpp"
#include "bench/bench_util.hpp"
#include "textmate/registry.hpp"

namespace {

// About 1 MiB of TypeScript: classes, generics, template strings, regular expressions and
// comments, with names that differ from block to block.
std::string typescript_text()
{
    std::string out;
    // The size is checked before a block is added, so the text ends with a whole block and passes
    // 1 MiB by less than one block.
    for (int i = 0; out.size() < (1u << 20); ++i) {
        std::ostringstream b;
        b << "// Block " << i << ": a shape and its area.\n"
          << "export interface Shape" << i << " { readonly kind: \"circle\" | \"square\"; size?: number }\n"
          << "export async function area" << i << "<T extends Shape" << i << ">(shape: T, scale = " << i
          << "): Promise<number> {\n"
          << "  const text = await load(`${shape.kind}-${scale}.txt`, 'utf8');\n"
          << "  const re = /^[a-z]+\\d*$/gi;\n"
          << "  if (re.test(text)) { return shape.size ?? 1; }\n"
          << "  return shape.kind === 'circle' ? Math.PI * (shape.size ?? 1) ** 2 : text.length * " << i << ";\n"
          << "}\n"
          << "class Box" << i << "<T> implements Iterable<T> {\n"
          << "  #items: T[] = [];\n"
          << "  constructor(private readonly name: string) {}\n"
          << "  *[Symbol.iterator]() { yield* this.#items; }\n"
          << "  get size(): number { return this.#items.length; } /* size */\n"
          << "}\n";
        out += b.str();
    }
    return out;
}

// getline drops the line feed and it is put back here, because the tokenizer is fed whole lines.
// The generated text ends in a line feed, so the lines joined together equal it exactly.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

// Runs the Node.js script through a shell and returns the seconds it prints as its first output.
// The result is -1 when the pipe cannot be opened or the output does not start with a number.
double run_reference(const std::string& file)
{
    std::string command = std::string(OSTREL_BENCH_NODE) + " " + OSTREL_BENCH_SOURCE + "/textmate_reference.mjs "
        + OSTREL_NODE_MODULES + " source.ts " + file;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    double seconds = -1;
    // This read blocks until the script prints or ends, so the pipe is closed only after the
    // number is in.
    if (std::fscanf(pipe, "%lf", &seconds) != 1)
        seconds = -1;
    ::pclose(pipe);
    return seconds;
}

} // namespace

int main()
{
    const std::string text = typescript_text();
    // The process id keeps two benchmarks running at once from writing the same file.
    const std::string file = "/tmp/ostrel-bench-highlight-" + std::to_string(::getpid()) + ".ts";
    {
        // The inner scope closes the stream, so the whole text is written out before the Node.js
        // process opens the file.
        std::ofstream out(file, std::ios::binary);
        out << text;
    }
    auto lines = lines_of(text);
    auto registry = app::editor::builtin_grammar_registry();

    std::vector<double> ours, theirs;
    // Each run times both sides one after the other, so a slow spell of the machine tends to touch
    // both medians.
    for (int run = 0; run < 5; ++run) {
        auto started = std::chrono::steady_clock::now();
        // The lookup lies inside the timed part, so whatever the registry does to supply the
        // grammar counts as our time.
        auto grammar = registry->grammar("source.ts");
        auto state = grammar->initial_state();
        std::size_t tokens = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The state left by one line is the input of the next, which carries comments and
            // strings across line ends. Lines must therefore go in order, and only the first is
            // flagged as the start of the text.
            auto result = grammar->tokenize_line(lines[i], state, i == 0);
            tokens += result.tokens.size();
            state = std::move(result.state);
        }
        ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        // What is kept is the time the script reports, not how long the pipe was open.
        theirs.push_back(run_reference(file));
        // A run without a single token measured no highlighting, so the program ends with an error
        // before it reports a figure.
        if (tokens == 0)
            return 1;
    }
    bench::report("textmate_highlight_1mib_typescript", bench::median(ours), "vscode-textmate", bench::median(theirs));

    // One keystroke in the middle of the file: the highlighter drops the lines from the edited
    // one on, and the next frame asks for the 60 rows in view.
    auto highlighter = app::editor::TextMateHighlighter::create("typescript", "source.ts", registry);
    ::text::Rope rope(text);
    highlighter->invalidate_from(rope, 0);
    // Each name gets the same default style, so no theme lookup enters the time.
    auto resolver = [](std::string_view) -> std::optional<gui::HighlightStyle> { return gui::HighlightStyle {}; };
    const std::uint64_t row = rope.line_feeds().value / 2;
    // This untimed request covers the text from its start to 60 rows past the middle, so the first
    // timed keystroke does not pay for the rows above it.
    highlighter->styles({ ::text::ByteCount(0), rope.row_start(::text::RowCount(row + 60)) }, resolver);
    std::vector<double> keystrokes;
    for (int run = 0; run < 20; ++run) {
        // Inserting "x" adds no line feed, so the middle row keeps its number and its start, and
        // each run types at the same offset.
        auto at = rope.row_start(::text::RowCount(row)) + ::text::ByteCount(4);
        ::text::Rope edited = rope;
        // The edit is made on a copy before the clock starts; only the invalidation and the new
        // styles are timed.
        edited.replace({ at, at }, "x");
        auto started = std::chrono::steady_clock::now();
        highlighter->invalidate_from(edited, row);
        // The 60 rows run from 20 above the edited row to 39 below it, so the request spans rows
        // before and after the point of invalidation.
        auto spans = highlighter->styles(
            { edited.row_start(::text::RowCount(row - 20)), edited.row_start(::text::RowCount(row + 40)) }, resolver);
        keystrokes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        if (spans.empty())
            return 1;
        // The next run types into the text this one left, which grows by one byte a run.
        rope = std::move(edited);
    }
    bench::report_goal("textmate_rehighlight_after_keystroke", bench::median(keystrokes), 0.002);
    std::remove(file.c_str());

    // A rename across 500 files: the workspace edit against writing the same contents with a
    // plain loop of temporary file and rename.
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("ostrel-bench-rename-" + std::to_string(::getpid()));
    // Builds the folder anew, because a finished run leaves newName in the files and the edits
    // expect oldName at fixed columns.
    auto make_files = [&] {
        fs::remove_all(root);
        fs::create_directories(root);
        for (int i = 0; i < 500; ++i) {
            std::string body = "import { oldName } from './lib';\n";
            for (int j = 0; j < 40; ++j)
                body += "export const value" + std::to_string(j) + " = oldName(" + std::to_string(i) + ");\n";
            base::write_file_atomic(root / ("f" + std::to_string(i) + ".ts"), body);
        }
    };
    std::vector<app::operations::FileTextEdits> batch;
    std::vector<std::pair<fs::path, std::string>> expected;
    for (int i = 0; i < 500; ++i) {
        app::operations::FileTextEdits item;
        fs::path path = root / ("f" + std::to_string(i) + ".ts");
        item.uri = *base::path_to_file_uri(path);
        // "import { " is 9 units long, so the 7 letters of oldName lie in columns 9 to 16, the end
        // not included.
        item.edits.push_back({ { ::text::RowCount(0), ::text::Utf16Count(9) }, { ::text::RowCount(0), ::text::Utf16Count(16) }, "newName" });
        std::string body = "import { newName } from './lib';\n";
        for (int j = 0; j < 40; ++j) {
            // The text before the name gives its column: for j = 7 it is 18 + 1 + 3 = 22 long, so
            // the edit covers 22 to 29 in row 8. All of it is ASCII, so the byte count equals the
            // UTF-16 count.
            std::string line = "export const value" + std::to_string(j) + " = ";
            item.edits.push_back({ { ::text::RowCount(j + 1), ::text::Utf16Count(line.size()) },
                { ::text::RowCount(j + 1), ::text::Utf16Count(line.size() + 7) }, "newName" });
            body += line + "newName(" + std::to_string(i) + ");\n";
        }
        batch.push_back(std::move(item));
        expected.emplace_back(path, std::move(body));
    }
    app::operations::WorkspaceEditContext context;
    context.workspace_folders = { root };
    bool ok = true;
    // After a failure ok stays false and both sides skip their work; the meaningless times are
    // never reported, since main returns 1 below.
    auto [rename_ours, rename_loop] = bench::median_of_pairs(
        5,
        [&] { ok = ok && app::operations::apply_workspace_text_edits(batch, context).has_value(); },
        [&] {
            for (const auto& [path, body] : expected)
                ok = ok && base::write_file_atomic(path, body).has_value();
        },
        make_files);
    // The folder goes before ok is checked, so a failed run leaves no files behind either.
    fs::remove_all(root);
    if (!ok)
        return 1;
    bench::report("rename_across_500_files", rename_ours, "temporary file + rename loop", rename_loop);
    return 0;
}
