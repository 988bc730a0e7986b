// Writes a parsed HTML document back as compact HTML: insignificant whitespace collapsed,
// comments and the document type dropped, and the end and start tags that HTML5 parsing
// restores by itself left out. The HTML import parses its input, minifies it with this
// and parses the result again, so its text nodes already carry rendered whitespace.
#pragma once

#include <string>

struct GumboInternalNode;

namespace ui_base::text::format {

struct MinifySettings {
    bool collapse_whitespace { true };
    bool keep_comments { false };
};

// `document` is Gumbo's document node.
void minify_html(std::string& out, const MinifySettings& settings, const GumboInternalNode* document);

// Parses `html` with Gumbo and minifies it.
std::string minify_html_text(std::string_view html, const MinifySettings& settings = {});

} // namespace ui_base::text::format
