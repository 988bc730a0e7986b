// A literal and a regular-expression search against ripgrep with the same pattern, over
// two trees: a large source tree (a hard-linked copy of /usr/include and /usr/share/doc)
// and a clone of this repository with a large folder its .gitignore leaves out, so that
// the ignore rules are part of the walk. Each figure is the median of paired runs.
// Usage: bench_search [folder ...] (default /usr/include /usr/share/doc).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/panels/text_search.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"
#include "search/regex.hpp"

namespace fs = std::filesystem;

namespace {

bool link_copy(const std::string& source, const std::string& target)
{
    return bench::run_quiet({ "cp", "-al", source, target }) == 0 || bench::run_quiet({ "cp", "-r", source, target }) == 0;
}

struct Case {
    const char* name;
    const char* pattern;
    bool literal;
};

void compare(const std::string& label, const std::string& root, const Case& c)
{
    app::panels::TextSearchRequest request;
    request.root = root;
    request.text = c.pattern;
    request.match_case = !c.literal;
    std::size_t files = 0;
    auto matcher = search::Regex::compile(c.pattern, { search::RegexCase::Sensitive, search::RegexText::Utf, true });
    auto ours = [&] {
        auto outcome = c.literal ? app::panels::run_text_search(request) : app::panels::run_text_search_with(request, *matcher);
        files = outcome ? outcome->files.size() : 0;
    };
    std::vector<std::string> rg = { "rg", "--no-messages", "-n" };
    if (c.literal) {
        rg.push_back("-i");
        rg.push_back("-F");
    }
    rg.push_back("-e");
    rg.push_back(c.pattern);
    rg.push_back(root);
    ours(); // warm the page cache for both
    bench::run_quiet(rg);
    auto [mine, theirs] = bench::median_of_pairs(7, ours, [&] { bench::run_quiet(rg); });
    bench::report(std::string(c.name) + label, mine, "rg", theirs);
    if (files == 0)
        std::fprintf(stderr, "bench %s%s: no files matched\n", c.name, label.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i)
        sources.emplace_back(argv[i]);
    if (sources.empty())
        sources = { "/usr/include", "/usr/share/doc" };
    if (!bench::have_program("rg")) {
        std::printf("bench search: skipped, ripgrep (Debian package ripgrep) is not installed\n");
        return 0;
    }
    // One root holding copies of every source; hard links make the copy instant.
    base::testing::TempDir dir;
    fs::create_directories(dir / "tree");
    for (const auto& source : sources) {
        if (!link_copy(source, (dir / "tree" / fs::path(source).filename()).string())) {
            std::fprintf(stderr, "bench search: cannot copy %s\n", source.c_str());
            return 1;
        }
    }
    // A checked-out repository with .gitignore files, and a large folder that one of them
    // leaves out.
    std::string repo = (dir / "repo").string();
    bool have_repo = bench::run_quiet({ "git", "clone", "-q", "--no-local", OSTREL_SOURCE_DIR, repo }) == 0
                     && link_copy(sources.front(), repo + "/vendored");
    if (have_repo) {
        std::ofstream(repo + "/.gitignore", std::ios::app) << "/vendored/\n";
    }

    const Case cases[] = {
        { "search-literal", "PTHREAD_MUTEX_INITIALIZER", true },
        { "search-regex", "\\w+_init\\s*\\(", false },
    };
    for (const auto& c : cases)
        compare("", (dir / "tree").string(), c);
    if (have_repo) {
        const Case repo_cases[] = {
            { "search-literal", "std::string_view", true },
            { "search-regex", "\\w+_init\\s*\\(", false },
        };
        for (const auto& c : repo_cases)
            compare("-gitignore", repo, c);
    } else {
        std::fprintf(stderr, "bench search: cannot clone %s\n", OSTREL_SOURCE_DIR);
    }
    return 0;
}
