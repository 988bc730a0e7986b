// A TextMate grammar as its JSON gives it, read once into plain records that every tokenizer of
// the grammar shares. Only what the tokenizer reads is kept.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace textmate {

struct RawRule;

// Captures by group number, as the grammar lists them.
using RawCaptures = std::vector<std::pair<int, const RawRule*>>;
using RawRepository = std::map<std::string, const RawRule*, std::less<>>;

struct RawRule {
    std::optional<std::string> include;
    std::optional<std::string> name;
    std::optional<std::string> content_name;
    std::optional<std::string> match;
    std::optional<std::string> begin;
    std::optional<std::string> end;
    std::optional<std::string> while_;
    std::optional<std::vector<const RawRule*>> patterns;
    std::optional<RawRepository> repository;
    std::optional<RawCaptures> captures;
    std::optional<RawCaptures> begin_captures;
    std::optional<RawCaptures> end_captures;
    std::optional<RawCaptures> while_captures;
    bool apply_end_pattern_last { false };
};

struct RawGrammar {
    std::string scope_name;
    // The grammar itself as a rule (its patterns and repository), which injections use.
    const RawRule* as_rule { nullptr };
    // `$self`: the grammar's patterns under its scope name.
    const RawRule* self_rule { nullptr };
    RawRepository repository;
    // Selector → rule, in the grammar's order.
    std::vector<std::pair<std::string, const RawRule*>> injections;
    std::optional<std::string> injection_selector;
    std::vector<std::string> inject_to;

    std::vector<std::unique_ptr<RawRule>> storage;
};

base::Result<std::shared_ptr<const RawGrammar>> parse_raw_grammar(const base::json::Value& json);
base::Result<std::shared_ptr<const RawGrammar>> parse_raw_grammar_text(std::string_view text);

// Every pattern of the grammar that is compiled as written (match, begin, and end or while
// without back references): the first that Oniguruma refuses, with its error.
std::optional<std::string> first_pattern_error(const RawGrammar& grammar);

} // namespace textmate
