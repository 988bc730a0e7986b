// Key contexts and context predicates. An element declares a key context (words, some with
// a value: "Input mode=editor"); the contexts of the elements from the window's root to
// the focused element form the context path, root first. A key binding carries a predicate
// over that path ("Select && !Input", "ListingFilter > Input"). Used by the keymap, the
// per-frame dispatch tree and the views that declare contexts.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace gui {

struct KeyContextEntry {
    std::string key;
    std::optional<std::string> value {};
    bool operator==(const KeyContextEntry&) const = default;
};

class KeyContext {
public:
    KeyContext() = default;

    // Words separated by spaces, each a name or name=value: "TextEditor NavigationBack",
    // "Input mode=editor". Names are letters, digits, "_", "-" and ".".
    static base::Result<KeyContext> parse(std::string_view text);

    void add(std::string_view key);
    void set(std::string_view key, std::string_view value);
    void extend(const KeyContext& other);

    bool contains(std::string_view key) const;
    // The value of `key`; none when the key is absent or has no value.
    std::optional<std::string_view> get(std::string_view key) const;
    bool is_empty() const { return m_entries.empty(); }
    const std::vector<KeyContextEntry>& entries() const { return m_entries; }
    std::string to_string() const;

    bool operator==(const KeyContext&) const = default;

private:
    std::vector<KeyContextEntry> m_entries;
};

// Root first, the focused element's context last.
using KeyContextPath = std::span<const KeyContext>;

// A predicate over a context path. It is evaluated at a depth d (1 = the root's context):
// a name, "name == value" and "name != value" test the context at d; "&&" and "||" combine
// at the same depth; "!p" holds when p holds neither at d nor deeper on the path, so
// "Select && !Input" is false while the focus is in an input inside the select;
// "a > b" holds when b holds at d and a at some shallower depth (a descendant).
// Binding strength, loosest first: ">", "||", "&&", "==" and "!=", then "!" and "( )".
class ContextPredicate {
public:
    static base::Result<ContextPredicate> parse(std::string_view text);

    bool holds_at(KeyContextPath path, std::size_t depth) const;
    // The deepest depth at which the predicate holds; none when it holds nowhere.
    std::optional<std::size_t> depth_of(KeyContextPath path) const;
    bool matches(KeyContextPath path) const { return depth_of(path).has_value(); }

    // Canonical text, fully parenthesised where needed: "Select && !Input".
    std::string to_string() const;

    bool operator==(const ContextPredicate& other) const { return to_string() == other.to_string(); }

private:
    enum class Kind { Name, Equal, NotEqual, Not, And, Or, Descendant };
    struct Node {
        Kind kind { Kind::Name };
        std::string name {};
        std::string value {};
        int lhs { -1 };
        int rhs { -1 };
    };
    friend class PredicateParser;

    bool holds(int node, KeyContextPath path, std::size_t depth) const;
    std::string node_text(int node, int parent_strength) const;

    std::vector<Node> m_nodes;
    int m_root { -1 };
};

} // namespace gui
