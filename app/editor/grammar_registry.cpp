/*
 * Gathers what a sorted list of extensions contributes into one shared LanguageContributions. For
 * each extension, the semantic token data and language file claims are read straight from its
 * manifest, then each declared grammar is loaded from disk, normalised to JSON text and handed to
 * the registry. Manifest parts of the wrong shape are skipped silently, while a grammar that
 * cannot be read or added is reported through the log and the rest carry on. The maps are filled
 * by assignment, so the processing order decides which extension wins, and the registry is moved
 * into the result only once every grammar has been offered.
 */
#include "app/editor/grammar_registry.hpp"

#include <algorithm>
#include <system_error>

#include "app/themes/property_list.hpp"
#include "base/json_members.hpp"
#include "base/fs.hpp"
#include "base/json_relaxed.hpp"
#include "base/utf8.hpp"
#include "text/case_mapping.hpp"

namespace app::editor {

namespace fs = std::filesystem;
using base::json::Value;
using base::json::string_member;

namespace {

// Looks a name up without throwing: a non-object and an absent name both give null, so callers can
// chain lookups through manifests of any shape. The pointer refers into `object` and is valid only
// as long as that value is alive and unchanged.
const Value* member(const Value& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Keeps only the last message of the error's chain, dropping the others, so a failed read is
// reported with a single reason.
base::Error system_error(const base::Error& error) { return base::Error(error.messages().back()); }

// Super types go into a map, where a later extension overwrites an earlier one, but scope rules
// are appended. For those the order still matters, because matching prefers the later of two rules
// with equal scores.
void read_semantic_contributions(const Value& contributes, LanguageContributions& out)
{
    if (const Value* types = member(contributes, "semanticTokenTypes"); types && types->is_array())
        for (const Value& type : *types) {
            auto id = string_member(type, "id");
            auto super = string_member(type, "superType");
            // An entry missing either half is ignored, since the map needs both a key and a parent
            // type.
            if (id && super)
                out.semantic_super_types[*id] = *super;
        }
    if (const Value* scopes = member(contributes, "semanticTokenScopes"); scopes && scopes->is_array())
        for (const Value& element : *scopes) {
            const Value* rules = member(element, "scopes");
            if (!rules || !rules->is_object())
                continue;
            auto language = string_member(element, "language");
            for (auto it = rules->begin(); it != rules->end(); ++it) {
                SemanticScopeRule rule;
                rule.selector = settings::parse_semantic_token_selector(it.key());
                // The language belongs to the whole element, so it is copied into the selector of
                // each of its rules, replacing one the selector text may have named.
                if (language)
                    rule.selector.language = *language;
                // Non-string scopes are dropped one by one; the rule itself is kept even when its
                // list ends up empty.
                if (it.value().is_array())
                    for (const Value& scope : it.value())
                        if (scope.is_string())
                            rule.scopes.push_back(scope.get<std::string>());
                out.semantic_scope_rules.push_back(std::move(rule));
            }
        }
}

void read_languages(const Value& contributes, LanguageContributions& out)
{
    const Value* languages = member(contributes, "languages");
    if (!languages || !languages->is_array())
        return;
    for (const Value& language : *languages) {
        auto id = string_member(language, "id");
        if (!id)
            continue;
        // The same loop serves both lists by pairing each manifest member with the table it fills.
        for (auto [list, table] : { std::pair { "filenames", &out.file_names }, std::pair { "extensions", &out.file_extensions } }) {
            const Value* names = member(language, list);
            if (names && names->is_array())
                for (const Value& name : *names)
                    if (name.is_string())
                        (*table)[text::unicode_lower(name.get_ref<const std::string&>())] = *id;
        }
    }
}

} // namespace

// Steps run from cheap to costly: resolve and check the path, read the bytes, pick a parser from
// the leading bytes, then check the scope. Any failure returns at once, with no partial grammar.
base::Result<std::string> read_contributed_grammar(
    const fs::path& folder, const std::string& path, const std::string& scope, const Value* inject_to)
{
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec)
        return base::fail(ec.message());
    // canonical resolves links and `..` and fails for a file that does not exist. The containment
    // test below compares resolved paths, so both sides must go through it first; an absolute
    // `path` replaces `folder` in the join and is caught by the same test.
    fs::path file = fs::canonical(folder / path, ec);
    if (ec)
        return base::fail(ec.message());
    if (!base::path_lies_within(file, root))
        return base::fail("Grammar is outside extension");
    auto bytes = base::read_file(file);
    if (!bytes)
        return tl::unexpected(system_error(bytes.error()));
    std::string_view content = *bytes;
    // Leading blanks are skipped only to recognise XML, which starts with `<`; the binary form has
    // to begin with its marker at the very first byte. Everything else is treated as JSON.
    auto first = content.find_first_not_of(" \t\r\n");
    Value grammar;
    if (first != std::string_view::npos && content[first] == '<') {
        auto plist = themes::read_xml_property_list(content);
        if (!plist)
            return tl::unexpected(plist.error());
        grammar = themes::property_list_json(*plist);
    } else if (content.starts_with("bplist")) {
        auto plist = themes::read_binary_property_list(content);
        if (!plist)
            return tl::unexpected(plist.error());
        grammar = themes::property_list_json(*plist);
    } else {
        if (!base::utf8::is_valid(content))
            return base::fail("stream did not contain valid UTF-8");
        // The check above has already accepted the bytes, and the byte order mark is valid UTF-8,
        // so it has to be removed separately. The loop also handles a repeated mark.
        while (content.starts_with("\xEF\xBB\xBF"))
            content.remove_prefix(3);
        auto parsed = base::json::parse_relaxed(content);
        if (!parsed)
            return tl::unexpected(parsed.error());
        grammar = base::json::to_value(*parsed);
    }
    if (!grammar.is_object())
        return base::fail("Expected grammar object");
    auto own = string_member(grammar, "scopeName");
    // The registry is given the manifest's scope as the key, so a file naming another scope, or
    // none, is refused instead of being stored under the wrong name.
    if (!own || *own != scope)
        return base::fail("Grammar scope differs from manifest");
    if (inject_to)
        grammar["injectTo"] = *inject_to;
    return grammar.dump();
}

std::shared_ptr<LanguageContributions> build_language_contributions(
    std::vector<ContributingExtension> extensions, const ContributionLog& log)
{
    // The list was taken by value, so sorting leaves the caller's order alone. The stable sort
    // keeps entries with the same identifier in the order given.
    std::stable_sort(extensions.begin(), extensions.end(),
        [](const ContributingExtension& a, const ContributingExtension& b) { return a.identifier < b.identifier; });
    auto out = std::make_shared<LanguageContributions>();
    auto registry = builtin_grammar_registry();
    for (const auto& extension : extensions) {
        const Value* contributes = extension.package_json ? member(*extension.package_json, "contributes") : nullptr;
        // A null package or a missing `contributes` object means the extension adds nothing. A
        // missing `grammars` array further down skips only the grammars, as the other
        // contributions have been read by then.
        if (!contributes || !contributes->is_object())
            continue;
        read_semantic_contributions(*contributes, *out);
        read_languages(*contributes, *out);
        const Value* grammars = member(*contributes, "grammars");
        if (!grammars || !grammars->is_array())
            continue;
        for (const Value& element : *grammars) {
            auto scope = string_member(element, "scopeName");
            auto path = string_member(element, "path");
            if (!scope || !path)
                continue;
            auto text = read_contributed_grammar(extension.folder, *path, *scope, member(element, "injectTo"));
            // Reading and adding failures are folded into one result, so both take the same
            // logging path.
            base::Result<void> added = text ? registry->add_grammar(*scope, *text) : tl::unexpected(text.error());
            if (!added) {
                // An empty std::function throws when called, so the log is tested first and
                // callers may pass none.
                if (log)
                    log(extension.identifier, (extension.folder / *path).string() + ": " + added.error().chain());
                continue;
            }
            // Reached only after the grammar was accepted, so a refused grammar does not point its
            // language at a scope on its account.
            if (auto language = string_member(element, "language"))
                out->language_scopes[*language] = *scope;
        }
    }
    out->registry = std::move(registry);
    return out;
}

} // namespace app::editor
