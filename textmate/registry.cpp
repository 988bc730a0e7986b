/*
 * Maps scope names to grammars and hands out tokenizers for them. from_store fills the slots from
 * the index alone; raw() reads and parses a built-in grammar on first request and keeps the
 * outcome in its slot. add_grammar parses and checks its text at once, then replaces the slot. One
 * mutex guards the slots, whereas the built-in lists are written only while from_store builds the
 * registry and are read without it. grammar() ties these together by giving a Grammar callbacks
 * into raw() and injections_into().
 */
#include "textmate/registry.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "textmate/store.hpp"

namespace textmate {

base::Result<std::shared_ptr<Registry>> Registry::from_store()
{
    auto text = read_store_file("grammars", "index.json");
    if (!text)
        return tl::unexpected(text.error());
    auto index = base::json::Value::parse(*text, nullptr, false);
    if (index.is_discarded() || !index.is_object())
        return tl::unexpected(base::Error("The grammar index is not a JSON object"));
    auto version = index.find("version");
    if (version == index.end() || !version->is_number_integer() || version->get<long long>() != 1)
        return tl::unexpected(base::Error("The grammar index has an unknown version"));
    auto grammars = index.find("grammars");
    if (grammars == index.end() || !grammars->is_object())
        return tl::unexpected(base::Error("The grammar index has no grammars"));
    // The constructor is private, so make_shared cannot reach it. Shared ownership from the start
    // is what shared_from_this() in grammar() depends on.
    auto registry = std::shared_ptr<Registry>(new Registry());
    for (auto it = grammars->begin(); it != grammars->end(); ++it) {
        const auto& value = it.value();
        auto scope = value.find("scopeName");
        // One bad entry fails the whole load, so a registry is returned complete or not at all.
        if (!value.is_object() || scope == value.end() || !scope->is_string())
            return tl::unexpected(base::Error(fmt::format("The grammar index entry {} has no scope", it.key())));
        GrammarEntry entry;
        entry.name = it.key();
        entry.scope = scope->get<std::string>();
        auto strings = [&](const char* key) {
            std::vector<std::string> out;
            if (auto f = value.find(key); f != value.end() && f->is_array())
                for (const auto& s : *f)
                    if (s.is_string())
                        out.push_back(s.get<std::string>());
            return out;
        };
        entry.file_types = strings("fileTypes");
        entry.inject_to = strings("injectTo");
        if (auto f = value.find("firstLineMatch"); f != value.end() && f->is_string())
            entry.first_line_match = f->get<std::string>();
        Slot slot;
        slot.builtin_name = entry.name;
        slot.inject_to = entry.inject_to;
        // If two entries share a scope, the later one takes the slot, although both stay in the
        // built-in lists.
        registry->m_slots[entry.scope] = std::move(slot);
        registry->m_builtin_by_name.emplace(entry.name, entry.scope);
        // Moved last, since the lines above still read the entry's fields.
        registry->m_builtin.push_back(std::move(entry));
    }
    return registry;
}

std::shared_ptr<Registry> Registry::empty() { return std::shared_ptr<Registry>(new Registry()); }

base::Result<void> Registry::add_grammar(std::string_view scope, std::string_view json_text)
{
    // Parsing and checking happen before the lock is taken, so lookups are not held up and a
    // refused grammar leaves the existing slot untouched.
    auto parsed = parse_raw_grammar_text(json_text);
    if (!parsed)
        return tl::unexpected(parsed.error());
    if (auto error = first_pattern_error(**parsed))
        return tl::unexpected(base::Error(fmt::format("Invalid pattern {}", *error)));
    std::lock_guard lock(m_mutex);
    Slot slot;
    slot.inject_to = (*parsed)->inject_to;
    slot.parsed = *parsed;
    // The key is the `scope` argument, not the scopeName inside the JSON. The new slot has no
    // builtin_name, so raw() will not go back to the store for it. Anyone holding the replaced
    // grammar keeps it alive through their shared_ptr.
    m_slots[std::string(scope)] = std::move(slot);
    return {};
}

bool Registry::has_scope(std::string_view scope) const
{
    std::lock_guard lock(m_mutex);
    // True also for a built-in whose file has not been read yet or could not be read.
    return m_slots.find(scope) != m_slots.end();
}

std::optional<std::string> Registry::builtin_scope(std::string_view name) const
{
    auto it = m_builtin_by_name.find(name);
    if (it == m_builtin_by_name.end())
        return std::nullopt;
    return it->second;
}

std::size_t Registry::size() const
{
    std::lock_guard lock(m_mutex);
    return m_slots.size();
}

std::shared_ptr<const RawGrammar> Registry::raw(std::string_view scope) const
{
    // Held across the file read and parse, so two threads asking for the same grammar do not both
    // load it; other slot lookups wait meanwhile.
    std::lock_guard lock(m_mutex);
    auto it = m_slots.find(scope);
    if (it == m_slots.end())
        return nullptr;
    const Slot& slot = it->second;
    // Nothing is left to load: `parsed` is returned as it is, which is null after an earlier
    // failure.
    if (slot.parsed || slot.failed || !slot.builtin_name)
        return slot.parsed;
    auto text = read_store_file("grammars", *slot.builtin_name + ".json");
    auto parsed = text ? parse_raw_grammar_text(*text) : tl::unexpected(text.error());
    if (!parsed) {
        // Remembered so that a broken or absent file is not read again on each request.
        slot.failed = true;
        return nullptr;
    }
    slot.parsed = *parsed;
    return slot.parsed;
}

std::vector<std::string> Registry::injections_into(std::string_view scope) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    // Targets are compared whole, without the prefix rule for scopes. For built-ins they come from
    // the index, so no grammar has to be parsed here. The break lists a grammar once even if it
    // repeats the target.
    for (const auto& [name, slot] : m_slots)
        for (const auto& target : slot.inject_to)
            if (target == scope) {
                out.push_back(name);
                break;
            }
    return out;
}

std::unique_ptr<Grammar> Registry::grammar(std::string_view scope) const
{
    auto self = shared_from_this();
    GrammarSource source;
    // The callbacks own a reference to the registry, so it lives as long as they do. The mutex is
    // not held here, which lets Grammar::create call them without a deadlock.
    source.lookup = [self](std::string_view s) { return self->raw(s); };
    source.injections = [self](std::string_view s) { return self->injections_into(s); };
    return Grammar::create(scope, std::move(source));
}

} // namespace textmate
