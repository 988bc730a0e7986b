// VS Code when-clauses of extension contributions ("editorLangId == typescript && !inDebug"):
// parsed once into a tree when a manifest is read, evaluated against the context keys each
// time a key is pressed or a menu is built. A clause that does not parse is never true.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "search/regex.hpp"

namespace app::hosts {

class WhenClause {
public:
    struct Node;
    struct True { };
    struct False { };
    struct Key {
        std::string name;
    };
    struct Not {
        std::shared_ptr<const Node> node;
    };
    struct And {
        std::vector<std::shared_ptr<const Node>> nodes;
    };
    struct Or {
        std::vector<std::shared_ptr<const Node>> nodes;
    };
    // The operator as stored: "===", "!==", "!=", "==", ">=", "<=", ">", "<", "not in", "in".
    struct Compare {
        std::string key;
        std::string op;
        std::string value;
    };
    struct Match {
        std::string key;
        std::shared_ptr<const search::Regex> pattern;
    };
    struct Node {
        std::variant<True, False, Key, Not, And, Or, Compare, Match> content;
    };

    // Empty or white space: true; text that does not parse: false.
    static WhenClause parse(std::string_view text);
    // The clause that never holds, for a condition that must keep something out.
    static WhenClause never();
    // Against a JSON object of context keys; a missing key reads as null.
    bool evaluate(const base::json::Value& context) const;
    // The setting keys the clause reads through context keys "config.…" (the prefix taken off).
    void setting_keys(std::set<std::string>& keys) const;
    // Every context key the clause reads.
    void context_keys(std::set<std::string>& keys) const;

    const Node& root() const { return *m_root; }

private:
    explicit WhenClause(std::shared_ptr<const Node> root) : m_root(std::move(root)) { }
    std::shared_ptr<const Node> m_root;
};

} // namespace app::hosts
