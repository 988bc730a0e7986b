// The TextMate tokenizer: a grammar prepared for tokenizing (rules compiled from the raw
// grammar, its injections, the grammars it includes) and the tokenizing of one line from the
// state the line before left. Scope stacks are interned per grammar: a token carries the
// identifier of its stack, and `scope_names` lists the names behind it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "textmate/matcher.hpp"
#include "textmate/raw_grammar.hpp"
#include "textmate/regex.hpp"

namespace textmate {

using ScopeStackId = std::uint32_t;
inline constexpr ScopeStackId no_scope_stack = 0;

// Where a grammar finds the grammars it includes and those injected into a scope.
struct GrammarSource {
    std::function<std::shared_ptr<const RawGrammar>(std::string_view scope)> lookup;
    std::function<std::vector<std::string>(std::string_view scope)> injections;
};

struct StateFrame;
// The tokenizer's state between lines: a stack of the rules entered and not yet left.
using StateStack = std::shared_ptr<const StateFrame>;

struct Token {
    std::uint32_t start { 0 }; // byte offsets within the line
    std::uint32_t end { 0 };
    ScopeStackId scopes { no_scope_stack };
};

struct LineResult {
    std::vector<Token> tokens;
    StateStack state;
};

class Grammar {
public:
    // None when the source has no grammar for the scope.
    static std::unique_ptr<Grammar> create(std::string_view scope, GrammarSource source);
    ~Grammar();

    // The state before the first line.
    StateStack initial_state();
    // Tokenizes `line`, which ends with its line feed (one is added when it does not), from the
    // state after the line before (none or `initial_state()` for the first line).
    LineResult tokenize_line(std::string_view line, const StateStack& state, bool first_line);
    // Whether two states lead the next line to the same tokens (every frame alike).
    static bool same_state(const StateStack& a, const StateStack& b);
    // The scope names of a stack, outermost first.
    std::vector<std::string_view> scope_names(ScopeStackId id) const;
    // The innermost name of a stack and the stack around it.
    std::string_view innermost_scope(ScopeStackId id) const;
    ScopeStackId parent_scope(ScopeStackId id) const;

    struct Impl;

private:
    explicit Grammar(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace textmate
