/*
 * Reads and writes the text form of a destination list. `tokenize_destinations` does the only scan
 * of the separators and quotes and records problems in each piece instead of failing. The strict
 * parse turns those flags into errors, while the split for completion tolerates them and looks at
 * the last piece alone. The switch helper uses the quoting in one direction and the strict parse
 * in the other.
 */
#include "app/panels/destinations.hpp"

namespace app::panels {

namespace {

// A fixed ASCII set, independent of the locale; bytes of multi-byte UTF-8 characters never match
// it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_separator(char c) { return c == ',' || c == ';'; }

std::size_t skip_space(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_space(text[at]))
        ++at;
    return at;
}

std::string_view trim_end(std::string_view text)
{
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::vector<DestinationPiece> tokenize_destinations(std::string_view text)
{
    // The result always holds at least one piece: empty text gives a single empty, unquoted one.
    std::vector<DestinationPiece> pieces;
    std::size_t at = skip_space(text, 0);
    while (true) {
        DestinationPiece piece;
        piece.start = at;
        if (at < text.size() && text[at] == '"') {
            piece.quoted = true;
            piece.closed = false;
            ++at;
            while (at < text.size()) {
                if (text[at] == '"') {
                    // A doubled quote is one literal quote and does not end the entry: "a""b" in
                    // quotes reads as a"b.
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        piece.value += '"';
                        at += 2;
                        continue;
                    }
                    piece.closed = true;
                    ++at;
                    break;
                }
                piece.value += text[at++];
            }
            at = skip_space(text, at);
            // Text glued to a closing quote belongs to no entry; skip to the next separator.
            if (piece.closed && at < text.size() && !is_separator(text[at])) {
                piece.stray_text = true;
                // Quotes inside the stray text still hide separators, so in `"a" "b,c"; d` the
                // next entry is d and not c.
                bool quoted = false;
                while (at < text.size() && (quoted || !is_separator(text[at]))) {
                    if (text[at] == '"')
                        quoted = !quoted;
                    ++at;
                }
            }
        } else {
            std::size_t end = at;
            while (end < text.size() && !is_separator(text[end]))
                ++end;
            // Leading white space was skipped already. A quote in the middle of an unquoted entry
            // is an ordinary character.
            piece.value = std::string(trim_end(text.substr(at, end - at)));
            at = end;
        }
        pieces.push_back(std::move(piece));
        // Stopping on a separator means another entry follows, even an empty one: "a;" gives "a"
        // and then an empty piece starting at 2.
        if (at >= text.size())
            return pieces;
        at = skip_space(text, at + 1); // past the separator
    }
}

base::Result<std::vector<std::string>> parse_destination_list(std::string_view text)
{
    std::vector<std::string> out;
    for (auto& piece : tokenize_destinations(text)) {
        // Checked before emptiness, so a lone opening quote is reported as unclosed and not as a
        // missing folder. The first bad entry decides the error.
        if (!piece.closed)
            return base::fail("Close the quoted destination path");
        if (piece.value.empty())
            return base::fail("Enter a folder for each destination");
        if (piece.stray_text)
            return base::fail("Separate paths with commas or semicolons");
        out.push_back(std::move(piece.value));
    }
    return out;
}

std::string quote_destination(std::string_view path)
{
    std::string out;
    out.reserve(path.size() + 2);
    out += '"';
    for (char c : path) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

DestinationSplit split_last_destination(std::string_view text, bool multiple)
{
    if (!multiple)
        return { {}, std::string(text) };
    auto pieces = tokenize_destinations(text);
    // `back` needs a non-empty list, which the tokenizer guarantees even for empty text.
    const DestinationPiece& last = pieces.back();
    DestinationSplit split { std::string(text.substr(0, last.start)), {} };
    // `closed` is not asked for, so a path still being typed after its opening quote already comes
    // out unescaped.
    if (last.quoted && !last.stray_text) {
        split.destination = last.value;
        return split;
    }
    // Unquoted (or malformed) entries are shown as typed, trailing white space included,
    // with quotes at either end dropped and doubled quotes made single.
    std::string_view raw = text.substr(last.start);
    while (!raw.empty() && raw.front() == '"')
        raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == '"')
        raw.remove_suffix(1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        split.destination += raw[i];
        if (raw[i] == '"' && i + 1 < raw.size() && raw[i + 1] == '"')
            ++i;
    }
    return split;
}

std::string destinations_text_after_switch(std::string_view text, bool on)
{
    if (on) {
        // Without quoting, "/x, y" would be read as two entries once the list is on.
        if (text.find_first_of(",;\"") != std::string_view::npos)
            return quote_destination(text);
        return std::string(text);
    }
    // `"/x, y"; /b` becomes /x, y and the rest is dropped. A trailing separator makes the parse
    // fail, so "/a;" stays as typed.
    auto list = parse_destination_list(text);
    if (list && !list->empty())
        return list->front();
    return std::string(text);
}

} // namespace app::panels
