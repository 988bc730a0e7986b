// The parses of the HTML import: the input, and the minified text parsed again, each as one
// document or, when it is long, in pieces parsed at once whose bodies are joined into one tree.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui-base/text/format/gumbo_util.hpp"
#include "ui-base/text/format/html5minify.hpp"

namespace ui_base::text::format {

// A piece starts at a child of the body only where parsing the text before it leaves the
// parser as it is at the start of a fresh body: nothing open but html and body, no formatting
// element to reopen, no form pending, plain text ahead and an element last in the body. Each
// piece but the last is parsed with a probe after it that shows this; when a probe fails, or a
// piece could not be parsed, the text is parsed whole instead. The tree is then the one parse
// of the whole text would build, with the body's children in order under the first piece's body.
class MinifiedParse {
public:
    // `body_children` are the minifier's notes of where the body's children begin; at most
    // `parts` pieces, parsed on at most `threads` threads at once (0: one for each piece), and
    // one parse for a text shorter than `min_bytes`.
    // `parsed` is told of every piece whose probe holds, on the piece's own thread, with its
    // body and how many of the body's children are the text's (the probe's left out); again on
    // the calling thread for a piece parsed anew as the last. Whether the pieces were joined is
    // known only afterwards, from pieces() and body().
    using PieceParsed = std::function<void(size_t piece, const GumboNode* body, size_t children)>;
    MinifiedParse(std::string_view minified, const std::vector<MinifiedChild>& body_children, unsigned parts,
                  size_t min_bytes, unsigned threads = 0, const PieceParsed& parsed = {});
    // The same for a text as it came, before the minifier: the first parse of the import.
    struct InputText {};
    MinifiedParse(InputText, std::string_view html, unsigned parts, size_t min_bytes, unsigned threads = 0);
    MinifiedParse(const MinifiedParse&) = delete;
    MinifiedParse& operator=(const MinifiedParse&) = delete;

    // Null only when the parser could not build a document.
    const GumboNode* root() const;
    // How many pieces the text was parsed in (1 when whole).
    size_t pieces() const { return m_pieces.empty() ? 1 : m_pieces.size(); }
    // The joined body when the text was parsed in pieces; null when whole.
    const GumboNode* body() const { return m_body; }

private:
    struct Piece {
        std::string text;
        std::unique_ptr<GumboParse> parse;
    };
    // `doctype` is written before every later piece.
    bool parse_in_pieces(std::string_view text, const std::vector<size_t>& cuts, std::string_view doctype,
                         const PieceParsed& parsed);

    unsigned m_threads;
    std::vector<Piece> m_pieces;
    // The joined body's children; the first piece's body reads them from here.
    std::vector<void*> m_body_children;
    const GumboNode* m_body { nullptr };
    std::unique_ptr<GumboParse> m_whole;
};

} // namespace ui_base::text::format
