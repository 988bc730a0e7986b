// The grammar registry, keyed by scope name: the built-in grammars of the store (read from its
// index, each parsed when first asked for) and grammars added as JSON text, which replace
// what was registered under their scope together with the injections it declared. Built once,
// then shared read-only: lookups may come from any thread.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "textmate/grammar.hpp"
#include "textmate/raw_grammar.hpp"

namespace textmate {

struct GrammarEntry {
    std::string name; // built-in grammars: the file name, which is also their language id
    std::string scope;
    std::vector<std::string> file_types;
    std::optional<std::string> first_line_match;
    std::vector<std::string> inject_to;
};

class Registry : public std::enable_shared_from_this<Registry> {
public:
    // The built-in set, from the store's "grammars/index.json".
    static base::Result<std::shared_ptr<Registry>> from_store();
    static std::shared_ptr<Registry> empty();

    // Adds one grammar under `scope`; the error names what the tokenizer refused.
    base::Result<void> add_grammar(std::string_view scope, std::string_view json_text);

    bool has_scope(std::string_view scope) const;
    // The built-in grammar of a language id ("cpp" → "source.cpp").
    std::optional<std::string> builtin_scope(std::string_view name) const;
    const std::vector<GrammarEntry>& builtin_entries() const { return m_builtin; }
    std::size_t size() const;

    // The parsed grammar of a scope; none when there is none or it does not read.
    std::shared_ptr<const RawGrammar> raw(std::string_view scope) const;
    // The scopes of the grammars injected into `scope`, in scope order.
    std::vector<std::string> injections_into(std::string_view scope) const;
    // A tokenizer of the scope's grammar with its injections; none without a usable grammar.
    std::unique_ptr<Grammar> grammar(std::string_view scope) const;

private:
    Registry() = default;

    struct Slot {
        std::optional<std::string> builtin_name; // parsed from the store when first asked for
        std::vector<std::string> inject_to;
        mutable std::shared_ptr<const RawGrammar> parsed;
        mutable bool failed { false };
    };

    std::vector<GrammarEntry> m_builtin;
    std::map<std::string, std::string, std::less<>> m_builtin_by_name;
    std::map<std::string, Slot, std::less<>> m_slots;
    mutable std::mutex m_mutex;
};

} // namespace textmate
