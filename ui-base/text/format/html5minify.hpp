// Writes a parsed HTML document back as compact HTML: insignificant whitespace collapsed,
// comments and the document type dropped, and the end and start tags that HTML5 parsing
// restores by itself left out. The HTML import parses its input, minifies it with this
// and parses the result again, so its text nodes already carry rendered whitespace.
#pragma once

#include <string>
#include <vector>

struct GumboInternalNode;

namespace ui_base::text::format {

struct MinifySettings {
    bool collapse_whitespace { true };
    bool keep_comments { false };
};

// A child of the document's body as written: where it begins in the output, and whether it
// is an element that ends with its own end tag (or has none), so nothing it opened is left
// for later input to close.
struct MinifiedChild {
    size_t begin { 0 };
    bool element { false };
    bool closed { false };
};

// `document` is Gumbo's document node. With `body_children`, the body's children are noted
// there in order.
void minify_html(std::string& out, const MinifySettings& settings, const GumboInternalNode* document,
                 std::vector<MinifiedChild>* body_children = nullptr);

// Parses `html` with Gumbo and minifies it.
std::string minify_html_text(std::string_view html, const MinifySettings& settings = {});

} // namespace ui_base::text::format
