// JSON with comments as an editable document: a reader that keeps every byte's place
// (comments, blank lines, member order, a leading byte-order mark) and edits that set,
// replace or remove one member while the rest of the text stays exactly as it was.
// Used for workspace `.vscode/settings.json` files and for revealing a setting in an
// editor's text.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace base::jsonc {

// Byte offsets into the document's body (the text after its byte-order marks).
struct Span {
    std::size_t begin { 0 };
    std::size_t end { 0 };
};

struct Member;

struct Node {
    enum class Kind : std::uint8_t { Scalar, Array, Object };
    Kind kind { Kind::Scalar };
    Span span; // the value's own text: a token, or from the bracket to the closing one
    std::vector<Member> members;
    std::vector<Node> items;
    bool is_object() const { return kind == Kind::Object; }
};

struct Member {
    std::string key;
    Span key_span;
    Node value;
    std::optional<std::size_t> comma; // offset of the comma after the value
};

// Comments (line and block) and trailing commas are allowed; everything else is
// strict JSON. Repeated keys: the last one counts.
class Document {
public:
    // Every leading U+FEFF is dropped from the body; `text` puts one back.
    static Result<Document> parse(std::string_view text);

    const std::string& body() const { return m_body; }
    bool has_bom() const { return m_bom; }
    std::string text() const;

    const Node& root() const { return m_root; }
    json::Value value() const;

    // The object reached from the root through `path` (member names, last occurrence
    // of each); none when a member is missing, "Expected a settings object" when one on
    // the way is not an object.
    Result<const Node*> find_object(std::span<const std::string> path) const;

    // Replaces the value of `key` in the object at `path`, keeping its place and the
    // comments around it, or appends the member as the object's last member. Nothing
    // changes when the stored value is already equal.
    Result<void> set(std::span<const std::string> path, std::string_view key, const json::Value& value);

    // Removes every member named `key` with its comma; false when there was none.
    Result<bool> remove(std::span<const std::string> path, std::string_view key);

private:
    Result<void> replace_body(std::string body);

    std::string m_body;
    bool m_bom { false };
    Node m_root;
    json::Value m_value;
};

// The last member named `key` of an object node, or null.
const Member* find_member(const Node& object, std::string_view key);

// Indentation of the line holding `offset` (its leading spaces and tabs).
std::string_view line_indent(std::string_view text, std::size_t offset);

// `value` in pretty form with every line after the first indented by `indent`.
Result<std::string> indented_value(const json::Value& value, std::string_view indent, std::string_view newline = "\n");

} // namespace base::jsonc
