// Strict JSON for the program's own record files (settings, state records, themes,
// protocol messages): a reader whose tree keeps positions and repeated keys, the
// decoding helpers that turn such a tree into records with precise error texts, and
// the pretty and compact writers with one fixed output form.
//
// Generic values are nlohmann's ordered_json (members keep their insertion order,
// integers stay apart from floats); records decode from `Node` so that every error
// can name its line and column.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/result.hpp"

namespace base::json {

using Value = nlohmann::ordered_json;

// 1-based; the column counts bytes. Line 0 is no place at all: a value that did not come
// from text of ours (a protocol message), whose errors name no line.
struct Location {
    std::uint32_t line { 1 };
    std::uint32_t column { 1 };
    bool operator==(const Location&) const = default;
};

// An error text with its place: "expected value at line 3 column 7".
Error error_at(Location at, std::string_view message);

struct Member;

// One parsed value and where it starts. Objects keep every member in text order,
// repeated keys included: records reject those, maps keep the last.
struct Node {
    enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

    Kind kind { Kind::Null };
    Location at;
    bool boolean { false };
    std::uint64_t unsigned_value { 0 }; // Kind::Unsigned: every integer >= 0
    std::int64_t signed_value { 0 };    // Kind::Signed: negative integers
    double float_value { 0 };           // Kind::Float; also integers too large for 64 bits
    std::string string;
    std::vector<Node> items;
    std::vector<Member> members;

    bool is_object() const { return kind == Kind::Object; }
    bool is_null() const { return kind == Kind::Null; }
};

struct Member {
    std::string key;
    Location at; // of the key
    Node value;
};

inline constexpr int max_depth = 128;

// Strict JSON text: whitespace is space, tab, CR and LF only (so a leading byte-order
// mark is an error), no comments or trailing commas, at most 128 levels of nesting,
// strings valid UTF-8, nothing but whitespace after the value.
Result<Node> parse_document(std::string_view text);

// The same reader into a generic value; a repeated key replaces the earlier value
// and keeps its position.
Result<Value> parse(std::string_view text);
Value to_value(const Node& node);
// A generic value as a node without places, so that records in messages parsed elsewhere
// are read by the same decoders, with the same texts.
Node to_node(const Value& value);

enum class Style { Pretty, Compact };

// Pretty: two-space indentation, "key": value, `{}` and `[]` for empties, no final
// newline. Compact: no whitespace at all. Floats in the shortest form that reads
// back, always with a fraction or exponent; non-finite floats as null. Fails when a
// key or string is not valid UTF-8, or when the value is nested deeper than the reader
// takes (`max_depth`).
Result<std::string> write(const Value& value, Style style = Style::Pretty);

// Shortest round-trip text of a float ("13.0", "0.5", "1e-7").
std::string format_float(double value);
std::string format_f32(float value);

// A 32-bit float as a generic value that writes as the float's own shortest text
// (0.1f writes as 0.1, not as the double nearest to it).
Value from_f32(float value);

// Equality as stored data sees it: object members compared whatever their order,
// integers never equal to floats.
bool equal(const Value& a, const Value& b);

// ---- Decoding records -------------------------------------------------------------

// "string \"x\"", "integer `5`", "floating point `1.5`", "boolean `true`", "null",
// "map", "sequence": how the decoding errors name what they found.
std::string describe(const Node& node);
Error invalid_type(const Node& node, std::string_view expected);

Result<void> decode(const Node& node, bool& out);
Result<void> decode(const Node& node, std::string& out);
Result<void> decode(const Node& node, std::filesystem::path& out);
Result<void> decode(const Node& node, std::uint64_t& out);
Result<void> decode(const Node& node, std::uint32_t& out);
Result<void> decode(const Node& node, std::int64_t& out);
Result<void> decode(const Node& node, std::int32_t& out);
Result<void> decode(const Node& node, double& out);
Result<void> decode(const Node& node, float& out); // integers accepted
Result<void> decode(const Node& node, Value& out);

// null gives none.
template <typename T>
Result<void> decode(const Node& node, std::optional<T>& out);
template <typename T>
Result<void> decode(const Node& node, std::vector<T>& out);
// A later repeated key replaces the earlier value.
template <typename K, typename T, typename C>
Result<void> decode(const Node& node, std::map<K, T, C>& out);

// An enumeration written as one of `names` (indexed by the enumerator's value):
// "unknown variant `x`, expected one of `a`, `b`".
Result<std::size_t> decode_variant(const Node& node, std::span<const std::string_view> names);
template <typename E>
Result<void> decode_enum(const Node& node, E& out, std::span<const std::string_view> names)
{
    auto index = TRY(decode_variant(node, names));
    out = static_cast<E>(index);
    return {};
}

// The members of one record object. Unknown members are skipped; a known member
// that occurs twice is "duplicate field `key`".
class ObjectReader {
public:
    // "invalid type: …, expected struct Name" unless `node` is an object.
    static Result<ObjectReader> open(const Node& node, std::string_view type_name);

    // The member named `key` or `alias` (an alias counts as the same field), or null.
    Result<const Node*> find(std::string_view key, std::string_view alias = {}) const;

    // Decodes the member when present; `out` keeps its default otherwise.
    template <typename T>
    Result<void> field(std::string_view key, T& out, std::string_view alias = {}) const
    {
        const Node* member = TRY(find(key, alias));
        if (member)
            TRY(decode(*member, out));
        return {};
    }

    // "missing field `key`" when absent.
    template <typename T>
    Result<void> required(std::string_view key, T& out) const
    {
        const Node* member = TRY(find(key));
        if (!member)
            return fail(error_at(m_node->at, fmt::format("missing field `{}`", key)));
        return decode(*member, out);
    }

    const Node& node() const { return *m_node; }

private:
    explicit ObjectReader(const Node& node) : m_node(&node) { }
    const Node* m_node;
};

// Reads a whole record from text: parse, then `decode(node, out)`.
template <typename T>
Result<T> read(std::string_view text)
{
    auto node = TRY(parse_document(text));
    T out {};
    TRY(decode(node, out));
    return out;
}

// ---- Encoding helpers -------------------------------------------------------------

inline Value encode_path(const std::filesystem::path& path) { return path.native(); }

template <typename T>
Value encode_optional(const std::optional<T>& value)
{
    if (!value)
        return nullptr;
    if constexpr (std::is_same_v<T, float>)
        return from_f32(*value);
    else if constexpr (std::is_same_v<T, std::filesystem::path>)
        return encode_path(*value);
    else
        return Value(*value);
}

// ---- Template definitions ---------------------------------------------------------

template <typename T>
Result<void> decode(const Node& node, std::optional<T>& out)
{
    if (node.kind == Node::Kind::Null) {
        out.reset();
        return {};
    }
    T value {};
    TRY(decode(node, value));
    out = std::move(value);
    return {};
}

template <typename T>
Result<void> decode(const Node& node, std::vector<T>& out)
{
    if (node.kind != Node::Kind::Array)
        return fail(invalid_type(node, "a sequence"));
    std::vector<T> items;
    items.reserve(node.items.size());
    for (const Node& item : node.items) {
        T value {};
        TRY(decode(item, value));
        items.push_back(std::move(value));
    }
    out = std::move(items);
    return {};
}

template <typename K, typename T, typename C>
Result<void> decode(const Node& node, std::map<K, T, C>& out)
{
    if (node.kind != Node::Kind::Object)
        return fail(invalid_type(node, "a map"));
    std::map<K, T, C> entries;
    for (const Member& member : node.members) {
        T value {};
        TRY(decode(member.value, value));
        entries.insert_or_assign(K(member.key), std::move(value));
    }
    out = std::move(entries);
    return {};
}

} // namespace base::json
