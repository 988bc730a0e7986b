// Test-only: the CommonMark examples (npm commonmark-spec), read
// from its spec.txt.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace text::markdown::testing {

struct SpecExample {
    // Counts from 1 in file order, so example 117 sits at index 116 of the list.
    int number { 0 };
    std::string section;
    std::string markdown;
    std::string html;
};

// Goes line by line through three states. A file that cannot be opened gives an empty list, and an
// example whose closing fence never comes is dropped.
inline std::vector<SpecExample> read_spec_examples(const std::filesystem::path& spec)
{
    std::ifstream in(spec);
    std::vector<SpecExample> out;
    std::string line;
    const std::string fence = "````````````````````````````````";
    std::string section;
    int state = 0;  // 0 outside, 1 markdown, 2 html
    SpecExample current;
    auto untab = [](std::string s) {
        std::string r;
        for (char c : s)
            r += c == '\xe2' ? c : c;
        // The example file writes tabs as "→".
        size_t p;
        // Each arrow is three bytes in UTF-8 and becomes one tab.
        while ((p = r.find("\xe2\x86\x92")) != std::string::npos)
            r.replace(p, 3, "\t");
        return r;
    };
    while (std::getline(in, line)) {
        if (state == 0) {
            if (line.rfind(fence + " example", 0) == 0) {
                state = 1;
                current = {};
                current.section = section;
            } else if (line.rfind("#", 0) == 0) {
                // Headings count only outside examples, where "## Tabs" gives the section "Tabs".
                size_t p = line.find(' ');
                if (p != std::string::npos)
                    section = line.substr(p + 1);
            }
        } else if (state == 1) {
            if (line == ".")
                state = 2;
            else
                current.markdown += untab(line) + "\n";
        } else {
            // Only the bare fence closes an example, so a shorter fence inside it stays content.
            if (line == fence) {
                current.number = static_cast<int>(out.size() + 1);
                out.push_back(current);
                state = 0;
            } else {
                current.html += untab(line) + "\n";
            }
        }
    }
    return out;
}

} // namespace text::markdown::testing
