// A literal and a regular-expression search over a large source tree (a hard-linked
// copy of /usr/include and /usr/share/doc), against ripgrep with the same pattern.
// Usage: bench_search [folder ...] (default /usr/include /usr/share/doc).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/panels/text_search.hpp"
#include "base/testing/temp_dir.hpp"
#include "bench/bench_util.hpp"
#include "search/regex.hpp"

namespace fs = std::filesystem;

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
    for (const auto& source : sources) {
        std::string target = (dir.path() / fs::path(source).filename()).string();
        if (bench::run_quiet({ "cp", "-al", source, target }) != 0
            && bench::run_quiet({ "cp", "-r", source, target }) != 0) {
            std::fprintf(stderr, "bench search: cannot copy %s\n", source.c_str());
            return 1;
        }
    }
    std::string root = dir.path().string();

    struct Case {
        const char* name;
        const char* pattern;
        bool literal;
    };
    const Case cases[] = {
        { "search-literal", "PTHREAD_MUTEX_INITIALIZER", true },
        { "search-regex", "\\w+_init\\s*\\(", false },
    };
    for (const auto& c : cases) {
        app::panels::TextSearchRequest request;
        request.root = root;
        request.text = c.pattern;
        request.match_case = !c.literal;
        std::size_t files = 0;
        double ours = bench::best_of(3, [&] {
            base::Result<app::panels::TextSearchOutcome> outcome;
            if (c.literal) {
                outcome = app::panels::run_text_search(request);
            } else {
                auto matcher = search::Regex::compile(c.pattern, { search::RegexCase::Sensitive, search::RegexText::Utf, true });
                outcome = app::panels::run_text_search_with(request, *matcher);
            }
            files = outcome ? outcome->files.size() : 0;
        });
        std::vector<std::string> rg = { "rg", "--no-messages", "-n" };
        if (c.literal) {
            rg.push_back("-i");
            rg.push_back("-F");
        }
        rg.push_back("-e");
        rg.push_back(c.pattern);
        rg.push_back(root);
        double theirs = bench::best_of(3, [&] { bench::run_quiet(rg); });
        bench::report(c.name, ours, "rg", theirs);
        if (files == 0)
            std::fprintf(stderr, "bench %s: no files matched\n", c.name);
    }
    return 0;
}
