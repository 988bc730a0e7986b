// The text search against ripgrep with the same flags: literal and regular expression,
// case-sensitive and not, a regex whose only literal is a common byte and one with classes
// around its literal, over eight trees: a generated source tree of about 200 MB, one of 40
// large files and one of 60,000 small files, copies of the system's C headers with its
// documentation, of the headers joined into large files and of its programs (each built once
// into the cache folder), and the system's C headers and its shared documentation in place.
// Every figure is the median of 11 paired runs, first with all cores, then with the process
// and rg pinned to one core (rg -j1), and one count of user-space instructions of each.
// Trees: OSTREL_BENCH_SEARCH_SOURCE (default: generated under $XDG_CACHE_HOME or
// ~/.cache), OSTREL_BENCH_SEARCH_HEADERS (/usr/include), OSTREL_BENCH_SEARCH_DOCS
// (/usr/share/doc). Usage: bench_search [name-filter]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sched.h>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "app/panels/text_search.hpp"
#include "bench/bench_util.hpp"
#include "search/regex.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int runs = 11;

std::string env_or(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// C-like source text of at least `size` bytes. Rare lines carry the benchmark's literal and
// calls that its regexes find.
void append_source_text(std::mt19937_64& random, std::size_t size, std::string& text)
{
    static const char* words[] = { "int", "static", "const", "return", "struct", "buffer", "length", "size_t", "node",
        "value", "count", "index", "result", "error", "unsigned", "char", "void", "if", "else", "while", "for", "next",
        "prev", "list", "table", "entry", "offset", "flags", "state", "context", "data", "key", "hash", "mutex", "lock",
        "thread", "queue", "stream", "file", "path", "name" };
    constexpr std::size_t word_count = sizeof words / sizeof *words;
    std::size_t goal = text.size() + size;
    while (text.size() < goal) {
        std::uint64_t r = random();
        switch (r % 4096) {
        case 0:
            text += "static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;\n";
            break;
        case 1:
            text += "    /* pthread_mutex_initializer is set up below */\n";
            break;
        case 2:
            text += "    result = table_init (&entry, flags);\n";
            break;
        case 3:
            text += "    queue_INIT(count);\n";
            break;
        case 4:
            text += "    int stream_init = 0; /* not a call */\n";
            break;
        case 5:
            text += "    entry_2(next);\n";
            break;
        default: {
            std::size_t n = 2 + (r >> 12) % 9;
            text.append((r >> 16) % 3 * 4, ' ');
            for (std::size_t i = 0; i < n; ++i) {
                text += words[(r >> (20 + 4 * i)) % word_count];
                text += i + 1 < n ? (i % 3 == 1 ? "_" : " ") : (r % 7 == 0 ? " {\n" : ";\n");
            }
        }
        }
    }
}

// `files` files of `min_size` to `min_size + spread` bytes of source text, `per_folder`
// to a folder, from a fixed seed.
bool generate_tree(const fs::path& root, int files, int per_folder, std::size_t min_size, std::size_t spread)
{
    std::mt19937_64 random(20261228);
    std::error_code ec;
    fs::remove_all(root, ec);
    std::string text;
    for (int file = 0; file < files; ++file) {
        fs::path folder = root / ("lib" + std::to_string(file / (per_folder * 20)))
                          / ("mod" + std::to_string(file / per_folder % 20));
        if (file % per_folder == 0 && (fs::create_directories(folder, ec), ec))
            return false;
        text.clear();
        append_source_text(random, min_size + random() % spread, text);
        std::ofstream out(folder / ("unit" + std::to_string(file) + (file % 3 ? ".c" : ".h")), std::ios::binary);
        out << text;
        if (!out.flush())
            return false;
    }
    return true;
}

// A tree built once by `build` into the cache folder under `name`; empty when it cannot be
// written.
std::string cached(const char* name, const std::function<bool(const fs::path&)>& build)
{
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    fs::path root = cache && *cache ? fs::path(cache) : fs::path(home ? home : "/tmp") / ".cache";
    root /= std::string("ostrel-bench/") + name;
    if (!fs::exists(root / ".complete")) {
        std::fprintf(stderr, "bench search: writing %s\n", root.c_str());
        std::error_code ec;
        fs::remove_all(root / "tree", ec);
        if (!fs::create_directories(root / "tree", ec) || !build(root / "tree"))
            return {};
        std::ofstream(root / ".complete") << "1\n";
    }
    return (root / "tree").string();
}

// A generated tree of source text (see `generate_tree`).
std::string cached_tree(const char* name, int files, int per_folder, std::size_t min_size, std::size_t spread)
{
    return cached(name, [&](const fs::path& root) { return generate_tree(root, files, per_folder, min_size, spread); });
}

// A copy of the system folder `from` as `to`: its files and links, not what the links point at.
bool copy_system_folder(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

// The regular files of a system folder joined into files of at least `size` bytes, in the
// order of their sorted paths.
bool join_system_files(const fs::path& from, const fs::path& to, std::size_t size)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            files.push_back(it->path());
    if (ec)
        return false;
    std::sort(files.begin(), files.end());
    std::ofstream out;
    int count = 0;
    for (const auto& file : files) {
        if (fs::file_size(file, ec) == 0 || ec)
            continue; // nothing to join, and a stream that copies nothing reports a failure
        if (!out.is_open() || out.tellp() >= static_cast<std::streamoff>(size)) {
            out.close();
            out.open(to / ("joined" + std::to_string(count++) + ".h"), std::ios::binary);
        }
        std::ifstream in(file, std::ios::binary);
        out << in.rdbuf();
        if (!out)
            return false;
    }
    return out.flush().good();
}

// About 200 MB: 10,000 files of 4–36 KB in 400 folders.
std::string source_tree()
{
    if (const char* given = std::getenv("OSTREL_BENCH_SEARCH_SOURCE"); given && *given)
        return given;
    return cached_tree("search-source-2", 10000, 25, 4096, 32 * 1024);
}

// User-space instructions of a program: by perf stat where the machine has the counter,
// else by callgrind (about fifty times slower) when OSTREL_BENCH_SEARCH_INSTRUCTIONS is set.
std::optional<double> instructions(const std::vector<std::string>& program, const fs::path& scratch)
{
    static const bool perf = [] {
        return bench::run_quiet({ "sh", "-c", "perf stat -x, -e instructions:u true 2>&1 | grep -q '^[0-9]'" }) == 0;
    }();
    static const bool callgrind = std::getenv("OSTREL_BENCH_SEARCH_INSTRUCTIONS") && bench::have_program("valgrind");
    std::string out = (scratch / "counts").string();
    std::vector<std::string> argv;
    if (perf)
        argv = { "perf", "stat", "-x,", "-e", "instructions:u", "-o", out, "--" };
    else if (callgrind)
        argv = { "valgrind", "--tool=callgrind", "--callgrind-out-file=" + out, "--" };
    else
        return std::nullopt;
    argv.insert(argv.end(), program.begin(), program.end());
    std::error_code ec;
    fs::remove(out, ec);
    bench::run_counting_lines(argv);
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (perf && line.find("instructions") != std::string::npos && std::isdigit(static_cast<unsigned char>(line[0])))
            return std::strtod(line.c_str(), nullptr);
        if (!perf && line.starts_with("summary: "))
            return std::strtod(line.c_str() + 9, nullptr);
    }
    return std::nullopt;
}

struct Case {
    const char* name;
    const char* pattern;
    bool regex;
    bool match_case;
};

struct Tree {
    std::string name;
    std::string root;
};

// One search of ours, as the benchmark times it; returns the matching lines and whether
// the match budget ended the search.
std::pair<std::uint64_t, bool> search_once(const std::string& root, const Case& c, const search::Regex& matcher)
{
    app::panels::TextSearchRequest request;
    request.root = root;
    request.text = c.pattern;
    request.match_case = c.match_case;
    auto outcome
        = c.regex ? app::panels::run_text_search_with(request, matcher) : app::panels::run_text_search(request);
    if (!outcome)
        return { 0, false };
    std::uint64_t lines = 0;
    for (const auto& file : outcome->files) {
        std::set<std::uint32_t> numbers;
        for (const auto& m : file.matches)
            numbers.insert(m.line);
        lines += numbers.size();
    }
    return { lines, outcome->summary.find("First 10,000") != std::string::npos };
}

base::Result<search::Regex> matcher_for(const Case& c, const std::string& pattern)
{
    return search::Regex::compile(pattern,
        { c.match_case ? search::RegexCase::Sensitive : search::RegexCase::Insensitive, search::RegexText::Utf, true });
}

base::Result<search::Regex> matcher_for(const Case& c) { return matcher_for(c, c.pattern); }

// Whether our search finds exactly what PCRE2 alone finds: the same pattern behind a
// callout, which the literal prefilter does not read.
bool same_as_pcre2_alone(const std::string& root, const Case& c, const search::Regex& matcher)
{
    app::panels::TextSearchRequest request;
    request.root = root;
    request.text = c.pattern;
    request.match_case = c.match_case;
    auto plain = matcher_for(c, "(?C)(?:" + (c.regex ? c.pattern : search::Regex::escape(c.pattern)) + ")");
    auto fast = c.regex ? app::panels::run_text_search_with(request, matcher) : app::panels::run_text_search(request);
    auto slow = app::panels::run_text_search_with(request, *plain);
    if (!fast || !slow || fast->summary != slow->summary || fast->files.size() != slow->files.size())
        return false;
    for (std::size_t i = 0; i < fast->files.size(); ++i)
        if (fast->files[i].location.to_display_string() != slow->files[i].location.to_display_string()
            || fast->files[i].matches != slow->files[i].matches)
            return false;
    return true;
}

void compare(const Tree& tree, const Case& c, const fs::path& scratch)
{
    std::string name = std::string("search-") + c.name + "-" + tree.name;
    auto matcher = matcher_for(c);
    if (!matcher) {
        std::fprintf(stderr, "bench %s: %s\n", name.c_str(), matcher.error().message().c_str());
        return;
    }
    std::uint64_t our_lines = 0;
    bool our_budget_hit = false;
    auto ours = [&] { std::tie(our_lines, our_budget_hit) = search_once(tree.root, c, *matcher); };
    std::vector<std::string> rg = { "rg", "--no-messages", "-n" };
    if (!c.match_case)
        rg.push_back("-i");
    if (!c.regex)
        rg.push_back("-F");
    rg.insert(rg.end(), { "-e", c.pattern, tree.root });
    // rg's output goes through a pipe: it takes /dev/null as a sign to stop at the first match.
    std::uint64_t rg_lines = 0;
    auto theirs = [&] { rg_lines = bench::run_counting_lines(rg); };

    if (!same_as_pcre2_alone(tree.root, c, *matcher)) // also warms the page cache
        std::fprintf(stderr, "bench %s: the results differ from those of PCRE2 alone\n", name.c_str());
    theirs();
    auto [mine, other] = bench::median_of_pairs(runs, ours, theirs);
    bench::report(name, mine, "rg", other);
    if (our_lines != rg_lines || our_budget_hit)
        std::fprintf(stderr, "bench %s: %llu matching lines, rg %llu%s\n", name.c_str(),
            static_cast<unsigned long long>(our_lines), static_cast<unsigned long long>(rg_lines),
            our_budget_hit ? " (match budget reached)" : "");

    // One core each: the process is pinned while its workers start, rg runs with -j1 on
    // the same core.
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    sched_setaffinity(0, sizeof one, &one);
    std::vector<std::string> rg1 = rg;
    rg1.insert(rg1.begin() + 1, "-j1");
    auto [mine1, other1] = bench::median_of_pairs(runs, ours, [&] { bench::run_counting_lines(rg1); });
    bench::report(name + "-1thread", mine1, "rg -j1", other1);

    std::error_code ec;
    auto self = fs::read_symlink("/proc/self/exe", ec).string();
    auto our_count = instructions({ self, "--once", tree.root, c.name }, scratch);
    auto their_count = instructions(rg1, scratch);
    if (our_count && their_count)
        std::printf("bench %s-instructions: ours %.4g instructions, rg -j1 %.4g instructions, ratio %.2f\n",
            name.c_str(), *our_count, *their_count, *our_count / *their_count);
    std::fflush(stdout);
    sched_setaffinity(0, sizeof all, &all);
}

const Case cases[] = {
    { "literal", "PTHREAD_MUTEX_INITIALIZER", false, true },
    { "literal-i", "PTHREAD_MUTEX_INITIALIZER", false, false },
    { "regex", "\\w+_init\\s*\\(", true, true },
    { "regex-i", "\\w+_init\\s*\\(", true, false },
    // Its only required literal is "_", a byte on most lines: no prefilter helps.
    { "regex-weak", "\\w+_\\d+\\(", true, true },
    // Two classes around a rare literal.
    { "regex-stderr", "fprintf\\s*\\(\\s*stderr", true, true },
};

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--once") {
        // One search under an instruction counter: bench_search --once ROOT CASE
        for (const auto& c : cases)
            if (c.name == std::string(argv[3]))
                search_once(argv[2], c, *matcher_for(c));
        return 0;
    }
    std::string filter = argc > 1 ? argv[1] : "";
    if (!bench::have_program("rg")) {
        std::printf("bench search: skipped, ripgrep (Debian package ripgrep) is not installed\n");
        return 0;
    }
    std::vector<Tree> trees;
    if (std::string source = source_tree(); !source.empty())
        trees.push_back({ "source", source });
    else
        std::fprintf(stderr, "bench search: cannot write the generated source tree\n");
    trees.push_back({ "headers", env_or("OSTREL_BENCH_SEARCH_HEADERS", "/usr/include") });
    trees.push_back({ "docs", env_or("OSTREL_BENCH_SEARCH_DOCS", "/usr/share/doc") });
    // Large files, where reading dominates: 40 files of 8–9 MiB, about 340 MB.
    if (std::string large = cached_tree("search-large-1", 40, 10, 8 << 20, 1 << 20); !large.empty())
        trees.push_back({ "large", large });
    // Many small files, where the walk and the opening of files dominate: 60,000 files of
    // 200 bytes to 2 KB in 600 folders.
    if (std::string small = cached_tree("search-small-1", 60000, 100, 200, 2000); !small.empty())
        trees.push_back({ "small", small });

    // Copies of the system's sources: its C headers beside its documentation (about 350 MB,
    // text mostly, compressed files among it), the headers joined into files of 8 MiB, and
    // its programs (mostly binaries, scripts among them).
    if (std::string c_docs = cached("search-c-docs-1",
            [](const fs::path& root) {
                return copy_system_folder("/usr/include", root / "include")
                    && copy_system_folder("/usr/share/doc", root / "doc");
            });
        !c_docs.empty())
        trees.push_back({ "c-docs", c_docs });
    if (std::string joined
        = cached("search-joined-1", [](const fs::path& root) { return join_system_files("/usr/include", root, 8 << 20); });
        !joined.empty())
        trees.push_back({ "large-c", joined });
    if (std::string programs
        = cached("search-binaries-1", [](const fs::path& root) { return copy_system_folder("/usr/bin", root / "bin"); });
        !programs.empty())
        trees.push_back({ "binaries", programs });

    char scratch_template[] = "/tmp/ostrel-bench-search-XXXXXX";
    const char* scratch = ::mkdtemp(scratch_template);
    for (const auto& tree : trees) {
        if (!fs::is_directory(tree.root)) {
            std::fprintf(stderr, "bench search: %s is not a folder\n", tree.root.c_str());
            continue;
        }
        for (const auto& c : cases)
            if ((std::string(c.name) + "-" + tree.name).find(filter) != std::string::npos)
                compare(tree, c, scratch ? scratch : "/tmp");
    }
    if (scratch) {
        std::error_code ec;
        fs::remove_all(scratch, ec);
    }
    return 0;
}
