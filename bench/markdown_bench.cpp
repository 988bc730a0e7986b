// Markdown import against the cmark-gfm program rendering the same 1 MiB file, and the
// cost of streaming 256 KiB in 64-byte appends against one whole parse.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/bench_util.hpp"
#include "ui-base/text/content_parse.hpp"
#include "ui-base/text/format/markdown.hpp"

namespace fs = std::filesystem;
using namespace ui_base::text;

namespace {

// Repeats the spec file until there are at least `size` bytes, then cuts to exactly that many. An
// empty result means there was nothing to read, and `main` takes it as the sign to skip the whole
// benchmark.
std::string spec_text(size_t size)
{
    std::ifstream in(fs::path(OSTREL_NODE_MODULES) / "commonmark-spec/spec.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string one = ss.str();
    // A file that fails to open also ends up here as an empty string. Without this return the loop
    // below would still finish, but with a text of nothing but newlines, and `main` would measure
    // that.
    if (one.empty())
        return {};
    std::string out;
    while (out.size() < size)
        out += one + "\n\n";
    // The cut counts bytes, so the text may stop in the middle of a line or construct.
    out.resize(size);
    return out;
}

} // namespace

int main()
{
    std::string text = spec_text(1 << 20);
    if (text.empty()) {
        std::printf("bench markdown: skipped (npm commonmark-spec is not installed)\n");
        return 0;
    }
    auto options = default_import_options();
    if (bench::have_program("cmark-gfm")) {
        fs::path file = fs::temp_directory_path() / "ostrel-bench-markdown.md";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before cmark-gfm opens it.
        std::ofstream(file, std::ios::binary) << text;
        auto [ours, theirs] = bench::median_of_pairs(
            5, [&] { (void)format::import_markdown(text, options, 0); },
            [&] {
                bench::run_quiet({ "cmark-gfm", "-e", "table", "-e", "strikethrough", "-e", "autolink", "-e",
                                   "tasklist", "-e", "footnotes", file.string() });
            });
        fs::remove(file);
        bench::report("markdown import 1 MiB", ours, "cmark-gfm", theirs);
    } else {
        std::printf("bench markdown: skipped (cmark-gfm is not installed)\n");
    }

    // Streaming: all parse work over 64-byte appends against one whole parse.
    std::string stream = text.substr(0, 256 << 10);
    double whole = bench::best_of(3, [&] { (void)format::import_markdown(stream, options, 0); });
    auto start = std::chrono::steady_clock::now();
    RichDocument doc = new_empty_document();
    // 262,144 bytes in steps of 64 make 4,096 appends, each parsed before the next starts.
    for (size_t pos = 0; pos < stream.size(); pos += 64) {
        ContentUpdate u { stream.substr(pos, 64), true, options, 0 };
        auto next = parse_content(ContentFormat::Markdown, std::move(doc), u);
        if (next)
            doc = std::move(*next);
    }
    double streamed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bench::report("markdown stream 256 KiB in 64-byte appends", streamed, "one whole parse", whole);

    // The UI thread's part of an append: numbering it and handing it to the parse task,
    // and taking the results that came back.
    auto [sender, results] = base::channel<ParseResult>();
    std::vector<double> ui_times;
    {
        ContentParseTask task(ContentFormat::Markdown, sender);
        ResultOrder order;
        for (size_t pos = 0; pos < stream.size(); pos += 64) {
            // The clock starts before `substr`, so copying the chunk counts towards the append's
            // time.
            auto t0 = std::chrono::steady_clock::now();
            task.send({ stream.substr(pos, 64), true, options, order.number_update() });
            // Takes only the results that have already arrived, none or several, so a slow parse
            // does not hold up this loop.
            while (auto r = results.try_recv())
                (void)order.accept(r->sequence);
            ui_times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    // The median needs sorted times: of 4,096 samples, index 2,048 is the upper of the two middle
    // ones.
    std::sort(ui_times.begin(), ui_times.end());
    std::printf("bench markdown stream ui thread: median per append %.7f s (goal 0.001 s)\n",
                ui_times[ui_times.size() / 2]);
    return 0;
}
