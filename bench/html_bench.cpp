// HTML import of a 1 MiB page against one bare Gumbo parse of it in the same run.
#include <gumbo.h>

#include <cstdio>

#include "bench/bench_util.hpp"
#include "ui-base/text/format/html.hpp"

// Builds one page in memory before any timing, then gives both sides the same bytes.
int main()
{
    std::string page = "<!DOCTYPE html><html><head><title>Bench</title></head><body>\n";
    int n = 0;
    // The size is checked before a section is added, so the page passes 1,048,576 bytes by less
    // than one section, plus the closing tags.
    while (page.size() < (1u << 20)) {
        page += "<h2>Section " + std::to_string(n) + "</h2>\n<p>Some <b>bold</b> and <i>italic</i> text with a "
                "<a href=\"https://example.com/" + std::to_string(n) + "\">link</a>,\n  and   spaces.</p>\n"
                "<ul>\n  <li>one</li>\n  <li>two <code>code</code></li>\n</ul>\n"
                "<pre><code class=\"language-cpp\">int x = " + std::to_string(n) + ";\n</code></pre>\n"
                "<table><tr><td>a</td><td>b</td></tr></table>\n";
        ++n;
    }
    page += "</body></html>\n";
    auto [ours, theirs] = bench::median_of_pairs(
        5, [&] { (void)ui_base::text::format::parse_html_document(page); },
        [&] {
            // Gumbo's tree points into the buffer of `page`, which must stay unchanged until the
            // tree is destroyed.
            GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
            // Must take the options used for the parse, since they carry the deallocator; freeing
            // here also keeps trees from piling up across runs.
            gumbo_destroy_output(&kGumboDefaultOptions, out);
        });
    bench::report("html import 1 MiB", ours, "gumbo parse", theirs);
    return 0;
}
