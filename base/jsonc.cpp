/*
 * Parses JSON with comments and edits it as text, so that comments, order and layout outside an
 * edit survive. The parser builds two views in one pass: a Node tree of byte offsets and a plain
 * json::Value. Document holds the text and both views. set and remove find their place by the
 * offsets, build a whole new text and pass it to replace_body, which parses it before taking it
 * over, so the three stay in step and a text that does not parse changes nothing. Such a
 * replacement ends the life of pointers and views into the document.
 */
#include "base/jsonc.hpp"

#include <fmt/format.h>

namespace base::jsonc {

namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

// Recursive descent over a view of the text. Comments and one trailing comma are allowed, but
// names need double quotes, and `[,1]` fails with "expected value".
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) { }

    Result<std::pair<Node, json::Value>> document()
    {
        TRY(skip_trivia());
        Node root;
        json::Value value;
        TRY(parse_value(root, value, 0));
        TRY(skip_trivia());
        if (m_pos < m_text.size())
            return error("trailing characters");
        return std::pair { std::move(root), std::move(value) };
    }

private:
    json::Location location() const
    {
        json::Location at;
        // Counts from the start of the text each time. This runs when an error is made, so a good
        // text pays nothing for it.
        for (std::size_t i = 0; i < m_pos && i < m_text.size(); ++i) {
            if (m_text[i] == '\n') {
                ++at.line;
                at.column = 1;
            } else {
                ++at.column;
            }
        }
        return at;
    }

    tl::unexpected<Error> error(std::string_view message) const
    {
        return fail(json::error_at(location(), message));
    }

    bool at_end() const { return m_pos >= m_text.size(); }
    // Has no bounds check of its own; call it when at_end() is false.
    char peek() const { return m_text[m_pos]; }

    Result<void> skip_trivia()
    {
        while (!at_end()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') {
                while (!at_end() && peek() != '\n')
                    ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '*') {
                std::size_t close = m_text.find("*/", m_pos + 2);
                if (close == std::string_view::npos)
                    return error("unterminated block comment");
                m_pos = close + 2;
            } else {
                break;
            }
        }
        return {};
    }

    // The end of a string token starting at the quote under the cursor.
    Result<std::size_t> string_end() const
    {
        std::size_t i = m_pos + 1;
        while (i < m_text.size()) {
            char c = m_text[i];
            if (c == '"')
                return i + 1;
            // The character after a backslash is stepped over unseen, so an escaped quote does not
            // end the token: `"a\"b"` is taken as six characters. Whether the escape is valid is
            // left to scalar.
            if (c == '\\')
                ++i;
            else if (c == '\n')
                break;
            ++i;
        }
        return error("EOF while parsing a string");
    }

    // Scalars go through the strict reader so that their rules are the same everywhere.
    Result<json::Value> scalar(std::size_t end)
    {
        auto parsed = json::parse(m_text.substr(m_pos, end - m_pos));
        if (!parsed) {
            std::string message = parsed.error().message();
            // The strict reader saw the token alone, so its position is cut off and the one in the
            // whole text is used instead. If the message has no such part, `cut` is npos and
            // substr keeps it all.
            auto cut = message.rfind(" at line ");
            return error(message.substr(0, cut));
        }
        // Moved after success, so the error above is placed at the start of the token.
        m_pos = end;
        return std::move(*parsed);
    }

    // Fills `node` with offsets and `value` with the content of the same value. Trivia must be
    // skipped beforehand, as the span begins right at the cursor.
    Result<void> parse_value(Node& node, json::Value& value, int depth)
    {
        if (at_end())
            return error("EOF while parsing a value");
        node.span.begin = m_pos;
        char c = peek();
        if (c == '{' || c == '[') {
            // Refused before recursing, so the nesting of the text cannot use up the stack.
            if (depth >= json::max_depth)
                return error("recursion limit exceeded");
            TRY(c == '{' ? parse_object(node, value, depth + 1) : parse_array(node, value, depth + 1));
        } else if (c == '"') {
            value = TRY(scalar(TRY(string_end())));
        } else {
            std::size_t end = m_pos;
            while (end < m_text.size()) {
                char t = m_text[end];
                if (t == ',' || t == '}' || t == ']' || t == ':' || t == ' ' || t == '\t' || t == '\r' || t == '\n'
                    || t == '/')
                    break;
                ++end;
            }
            if (end == m_pos)
                return error("expected value");
            value = TRY(scalar(end));
        }
        node.span.end = m_pos;
        return {};
    }

    Result<void> parse_array(Node& node, json::Value& value, int depth)
    {
        node.kind = Node::Kind::Array;
        value = json::Value::array();
        ++m_pos;
        for (;;) {
            TRY(skip_trivia());
            if (at_end())
                return error("EOF while parsing a list");
            // Tested at the top of the loop, so `[1,]` ends here after its comma, with one item.
            if (peek() == ']') {
                ++m_pos;
                return {};
            }
            Node item;
            json::Value item_value;
            TRY(parse_value(item, item_value, depth));
            node.items.push_back(std::move(item));
            value.push_back(std::move(item_value));
            TRY(skip_trivia());
            if (at_end())
                return error("EOF while parsing a list");
            if (peek() == ',') {
                ++m_pos;
            } else if (peek() != ']') {
                return error("expected `,` or `]`");
            }
        }
    }

    Result<void> parse_object(Node& node, json::Value& value, int depth)
    {
        node.kind = Node::Kind::Object;
        value = json::Value::object();
        ++m_pos;
        for (;;) {
            TRY(skip_trivia());
            if (at_end())
                return error("EOF while parsing an object");
            if (peek() == '}') {
                ++m_pos;
                return {};
            }
            if (peek() != '"')
                return error("key must be a string");
            Member member;
            member.key_span.begin = m_pos;
            json::Value key = TRY(scalar(TRY(string_end())));
            // The key is stored with its escapes resolved, while key_span covers the token as
            // written, quotes included.
            member.key = key.get<std::string>();
            member.key_span.end = m_pos;
            TRY(skip_trivia());
            if (at_end() || peek() != ':')
                return error(at_end() ? "EOF while parsing an object" : "expected `:`");
            ++m_pos;
            TRY(skip_trivia());
            json::Value member_value;
            TRY(parse_value(member.value, member_value, depth));
            // A repeated key overwrites the earlier value here, while node.members keeps both.
            value[member.key] = std::move(member_value);
            TRY(skip_trivia());
            if (at_end())
                return error("EOF while parsing an object");
            if (peek() == ',') {
                // Kept because remove has to delete this comma and set has to know whether one is
                // there.
                member.comma = m_pos;
                ++m_pos;
            } else if (peek() != '}') {
                node.members.push_back(std::move(member));
                return error("expected `,` or `}`");
            }
            node.members.push_back(std::move(member));
        }
    }

    std::string_view m_text;
    std::size_t m_pos { 0 };
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// New lines follow the file's own line ends.
std::string_view newline_of(std::string_view text)
{
    // A single CRLF anywhere decides for the whole text.
    return text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

std::size_t line_start(std::string_view text, std::size_t offset)
{
    // Gives 0 on the first line; an offset just after a line break comes back unchanged.
    while (offset > 0 && text[offset - 1] != '\n')
        --offset;
    return offset;
}

// From `offset`, past blanks and comments that end on the same line; stops before the
// line break or the first other character.
std::size_t skip_same_line_trivia(std::string_view text, std::size_t offset)
{
    for (;;) {
        while (offset < text.size() && is_blank(text[offset]))
            ++offset;
        if (text.substr(offset, 2) == "//") {
            while (offset < text.size() && text[offset] != '\n' && text[offset] != '\r')
                ++offset;
            return offset;
        }
        if (text.substr(offset, 2) == "/*") {
            std::size_t close = text.find("*/", offset + 2);
            if (close == std::string_view::npos || text.substr(offset, close - offset).find('\n') != std::string_view::npos)
                return offset;
            offset = close + 2;
            continue;
        }
        return offset;
    }
}

// The indentation one level deeper than the object's own line: the document's first
// indented line sets the unit, two spaces otherwise.
std::string child_indent(std::string_view text, const Node& object)
{
    std::string unit = "  ";
    // Lines of blanks alone are passed over. In `{\n\t"a": 1` the unit is one tab, so an object
    // whose own line is indented by one tab gives its members two.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '\n' && is_blank(text[i + 1])) {
            std::size_t j = i + 1;
            while (j < text.size() && is_blank(text[j]))
                ++j;
            if (j < text.size() && text[j] != '\n' && text[j] != '\r') {
                unit = std::string(text.substr(i + 1, j - i - 1));
                break;
            }
        }
    }
    return std::string(line_indent(text, object.span.begin)) + unit;
}

} // namespace

// Returns a view into `text`. Callers also compare its length with the distance from the line's
// start, to learn whether a token comes first on its line.
std::string_view line_indent(std::string_view text, std::size_t offset)
{
    std::size_t start = line_start(text, offset);
    std::size_t end = start;
    while (end < text.size() && is_blank(text[end]))
        ++end;
    return text.substr(start, end - start);
}

Result<std::string> indented_value(const json::Value& value, std::string_view indent, std::string_view newline)
{
    std::string pretty = TRY(json::write(value));
    std::string out;
    out.reserve(pretty.size());
    for (char c : pretty) {
        // Line breaks here are layout, since JSON writes those inside strings as escapes. The
        // first line gets no indent because it follows the key.
        if (c == '\n') {
            out += newline;
            out += indent;
        } else {
            out += c;
        }
    }
    return out;
}

const Member* find_member(const Node& object, std::string_view key)
{
    // The last of repeated keys wins, which keeps this in agreement with the plain value.
    const Member* found = nullptr;
    for (const Member& member : object.members)
        if (member.key == key)
            found = &member;
    return found;
}

Result<Document> Document::parse(std::string_view text)
{
    Document doc;
    // Offsets in the tree count from after the marks. Several marks may be dropped here, but
    // text() writes one back.
    while (text.substr(0, bom.size()) == bom) {
        text.remove_prefix(bom.size());
        doc.m_bom = true;
    }
    TRY(doc.replace_body(std::string(text)));
    return doc;
}

Result<void> Document::replace_body(std::string body)
{
    // Parser views `body`, so the move has to wait until parsing is done. The tree stays right
    // after the move because it holds offsets, not pointers. A failure returns before the document
    // is touched.
    auto [root, value] = TRY(Parser(body).document());
    m_body = std::move(body);
    m_root = std::move(root);
    m_value = std::move(value);
    return {};
}

std::string Document::text() const { return m_bom ? std::string(bom) + m_body : m_body; }

json::Value Document::value() const { return m_value; }

// An empty path gives the root. A missing name gives null, while a name whose value is not an
// object is an error, so callers can tell the two apart.
Result<const Node*> Document::find_object(std::span<const std::string> path) const
{
    const Node* node = &m_root;
    if (!node->is_object())
        return fail("Expected a settings object");
    for (const std::string& name : path) {
        const Member* member = find_member(*node, name);
        if (!member)
            return nullptr;
        if (!member->value.is_object())
            return fail("Expected a settings object");
        node = &member->value;
    }
    return node;
}

// Adds or replaces `key` in the object at `path`. Objects missing along the path are not created
// but reported as an error. The text is changed in one of three ways: over the old value, into an
// empty object, or after the last member.
Result<void> Document::set(std::span<const std::string> path, std::string_view key, const json::Value& value)
{
    const Node* object = TRY(find_object(path));
    if (!object)
        return fail("Expected a settings object");
    std::string_view text = m_body;
    std::string_view nl = newline_of(text);
    std::string body;

    if (const Member* member = find_member(*object, key)) {
        // Replace the value where it stands.
        const json::Value* current = &m_value;
        // find_object has already walked the same path, so these names exist.
        for (const std::string& name : path)
            current = &current->at(name);
        // An equal value leaves the text alone, whatever its layout. A rewrite would drop the
        // comments inside the old value.
        if (json::equal(current->at(std::string(key)), value))
            return {};
        std::string replacement = TRY(indented_value(value, line_indent(text, member->key_span.begin), nl));
        body = std::string(text.substr(0, member->value.span.begin)) + replacement
            + std::string(text.substr(member->value.span.end));
        return replace_body(std::move(body));
    }

    // Written as JSON so that quotes and backslashes in the key are escaped.
    std::string key_text = TRY(json::write(json::Value(std::string(key)), json::Style::Compact));
    std::size_t open = object->span.begin;
    // The span ends just past the closing brace, so this is the brace itself.
    std::size_t close = object->span.end - 1;
    bool multi_line = text.substr(open, close - open).find('\n') != std::string_view::npos;

    if (object->members.empty()) {
        std::string indent = child_indent(text, *object);
        std::string member = key_text + ": " + TRY(indented_value(value, indent, nl));
        std::size_t close_line = line_start(text, close);
        // True when the closing brace is on a later line than the opening one with blanks alone
        // before it: `{\n}` becomes `{\n  "a": 1\n}`.
        if (multi_line && close_line > open && line_indent(text, close).size() == close - close_line) {
            // The closing brace has a line of its own: the member goes just above it,
            // after whatever comments the object holds.
            body = std::string(text.substr(0, close_line)) + indent + member + std::string(nl)
                + std::string(text.substr(close_line));
        } else {
            // Goes right behind the opening brace, ahead of comments, so that it cannot land
            // inside a line comment. For `{}` the closing brace is moved to a line of its own as
            // well.
            std::string insert = std::string(nl) + indent + member;
            if (!multi_line)
                insert += std::string(nl) + std::string(line_indent(text, open));
            body = std::string(text.substr(0, open + 1)) + insert + std::string(text.substr(open + 1));
        }
        return replace_body(std::move(body));
    }

    const Member& last = object->members.back();
    bool own_line = line_indent(text, last.key_span.begin).size() == last.key_span.begin - line_start(text, last.key_span.begin);
    std::size_t after_value = last.value.span.end;
    // Comments may stand between the value and its comma, so the comma's own offset is used where
    // there is one.
    std::size_t after_comma = last.comma ? *last.comma + 1 : after_value;
    std::size_t at = skip_same_line_trivia(text, after_comma);
    bool line_ends = at >= text.size() || text[at] == '\n' || text[at] == '\r';

    std::string insert;
    // A line of its own is used when the last member starts its line and at most comments follow
    // it there.
    if (own_line && multi_line && line_ends) {
        std::string indent(line_indent(text, last.key_span.begin));
        insert = std::string(nl) + indent + key_text + ": " + TRY(indented_value(value, indent, nl));
    } else {
        // A one-line object stays on one line.
        at = after_comma;
        insert = " " + key_text + ": " + TRY(json::write(value, json::Style::Compact));
    }
    // A missing comma goes right behind the value, since a line comment would swallow it further
    // on: `"a": 1 // x` becomes `"a": 1, // x` with the new member below. A trailing comma already
    // there becomes the separator, and none is put after the new member.
    body = std::string(text.substr(0, after_value)) + (last.comma ? "" : ",")
        + std::string(text.substr(after_value, at - after_value)) + insert + std::string(text.substr(at));
    return replace_body(std::move(body));
}

// Deletes every member named `key`, the last one first, and tells whether there was one. The
// object is looked up again on each pass because replace_body has replaced the tree. A missing
// object counts as nothing to remove.
Result<bool> Document::remove(std::span<const std::string> path, std::string_view key)
{
    bool removed = false;
    for (;;) {
        const Node* object = TRY(find_object(path));
        if (!object)
            return removed;
        std::size_t index = object->members.size();
        for (std::size_t i = 0; i < object->members.size(); ++i)
            if (object->members[i].key == key)
                index = i;
        if (index == object->members.size())
            return removed;

        std::string_view text = m_body;
        const Member& member = object->members[index];
        bool is_last = index + 1 == object->members.size();
        // A member that ends the list takes the comma before it along.
        std::optional<std::size_t> previous_comma;
        // A member with a trailing comma of its own takes that one instead, and the comma before
        // it then becomes the trailing one.
        if (is_last && !member.comma && index > 0)
            previous_comma = object->members[index - 1].comma;

        std::size_t begin = member.key_span.begin;
        while (begin > 0 && is_blank(text[begin - 1]))
            --begin;
        std::size_t end = member.comma ? *member.comma + 1 : member.value.span.end;
        bool line_wise = begin == 0 || text[begin - 1] == '\n';
        if (line_wise) {
            // A comment behind the member on the same line goes with it; comments on the lines
            // above stay.
            std::size_t line_end = skip_same_line_trivia(text, end);
            if (text.substr(line_end, 2) == "\r\n") {
                end = line_end + 2;
            } else if (line_end < text.size() && text[line_end] == '\n') {
                end = line_end + 1;
            } else if (line_end >= text.size()) {
                end = line_end;
            } else {
                // Something else shares the line, so the line itself has to stay.
                line_wise = false;
            }
        }
        if (!line_wise) {
            // Starts again from the key, so that the indentation is left for a member that
            // follows. With a comma the blanks after it go: removing a from `{"a": 1, "b": 2}`
            // leaves `{"b": 2}`.
            begin = member.key_span.begin;
            if (member.comma) {
                while (end < text.size() && is_blank(text[end]))
                    ++end;
            } else {
                while (begin > 0 && is_blank(text[begin - 1]))
                    --begin;
            }
        }
        std::string body;
        if (previous_comma) {
            // The text between the comma and the member is kept, as it may hold comments. Removing
            // b from `{"a": 1, "b": 2}` drops the comma at offset 7 and the bytes 8 to 14, leaving
            // `{"a": 1}`.
            body = std::string(text.substr(0, *previous_comma))
                + std::string(text.substr(*previous_comma + 1, begin - *previous_comma - 1))
                + std::string(text.substr(end));
        } else {
            body = std::string(text.substr(0, begin)) + std::string(text.substr(end));
        }
        TRY(replace_body(std::move(body)));
        removed = true;
    }
}

} // namespace base::jsonc
