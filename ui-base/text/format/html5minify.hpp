// Writes a parsed HTML document back as compact HTML: insignificant whitespace collapsed,
// comments and the document type dropped, and the end and start tags that HTML5 parsing
// restores by itself left out. Parsing the output again gives the same tree with text
// nodes that already carry rendered whitespace; the HTML import reads that tree straight
// from the first parse through `TextCollapse` and `minified_attribute_value`.
#pragma once

#include <string>
#include <string_view>

struct GumboInternalNode;

namespace ui_base::text::format {

struct MinifySettings {
    bool collapse_whitespace { true };
    bool keep_comments { false };
};

// The text nodes of a document as the minifier writes them, asked for in document order
// (whitespace dropped at the end of one text decides the start of the next): what each
// parses back to (appended to `out`), nothing when nothing of it is written. `newline_before` is set when a
// newline goes ahead that the parser drops again (a preformatted element's first line);
// `raw` when the text is written unescaped (scripts and styles).
class TextCollapse {
public:
    explicit TextCollapse(const MinifySettings& settings)
        : m_settings(settings)
    {
    }
    void append(const GumboInternalNode* node, std::string& out, bool* newline_before = nullptr, bool* raw = nullptr);

private:
    MinifySettings m_settings;
    bool m_preceding_ws { false };
};

// An attribute's value as the minifier writes it (collapsing whitespace): trimmed, each run
// of whitespace one character.
std::string minified_attribute_value(std::string_view value);

// `document` is Gumbo's document node.
void minify_html(std::string& out, const MinifySettings& settings, const GumboInternalNode* document);

// Parses `html` with Gumbo and minifies it.
std::string minify_html_text(std::string_view html, const MinifySettings& settings = {});

} // namespace ui_base::text::format
