/*
 * Turns the manifest values of a list of sources into a map from file extension to projection
 * provider. Sources are sorted by identifier and handled one by one: each JSON value is decoded
 * into Rule records, the records are checked in order, and a provider is built for each one that
 * is accepted and enabled. The map built so far goes into the checks of the next source, which is
 * how a second claim on an extension is noticed. The first failure in a source becomes its
 * message, and the other sources go on.
 */
#include "app/projection/extension_rules.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "app/projection/external_projection.hpp"
#include "app/projection/native_package.hpp"
#include "app/projection/script_provider.hpp"

namespace app::projection {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

struct Rule {
    std::uint32_t version { 0 };
    std::string extension;
    std::optional<std::string> script;
    std::optional<std::string> builtin;
    bool native { false };
};

// This is also the order of the array form: element i is read as rule_fields[i], so [1, "foo",
// "p.js"] sets version, extension and script.
constexpr const char* rule_fields[] = { "version", "extension", "script", "builtin", "native" };

base::Error invalid_type(const Value& value, const char* expected)
{
    return base::Error(fmt::format("invalid type: {}, expected {}", value.type_name(), expected));
}

base::Result<void> read_field(const char* name, const Value& value, Rule& rule)
{
    std::string_view field(name);
    if (field == "version") {
        // The range is tested on 64 bits before the narrowing read, so 4294967296 is an error and
        // not 0.
        if (!value.is_number_unsigned() || value.get<std::uint64_t>() > 0xffffffffu)
            return tl::unexpected(invalid_type(value, "u32"));
        rule.version = value.get<std::uint32_t>();
    } else if (field == "extension") {
        if (!value.is_string())
            return tl::unexpected(invalid_type(value, "a string"));
        rule.extension = value.get<std::string>();
    } else if (field == "script" || field == "builtin") {
        // Null leaves the optional empty, just as an absent key does.
        if (value.is_null())
            return {};
        if (!value.is_string())
            return tl::unexpected(invalid_type(value, "a string or null"));
        (field == "script" ? rule.script : rule.builtin) = value.get<std::string>();
    } else if (!value.is_null()) {
        // Only "native" gets here, because read_rule passes names out of rule_fields. Null keeps
        // the default false.
        if (!value.is_boolean())
            return tl::unexpected(invalid_type(value, "a boolean or null"));
        rule.native = value.get<bool>();
    }
    return {};
}

base::Result<Rule> read_rule(const Value& value)
{
    Rule rule;
    if (value.is_array()) {
        // Version and extension are required, the last three may be left off the end. The upper
        // bound also keeps the index into rule_fields in range.
        if (value.size() < 2 || value.size() > 5)
            return base::fail(fmt::format("invalid length {}, expected 2 to 5 elements", value.size()));
        for (std::size_t i = 0; i < value.size(); ++i)
            TRY(read_field(rule_fields[i], value[i], rule));
        return rule;
    }
    if (!value.is_object())
        return tl::unexpected(invalid_type(value, "struct Rule"));
    for (const auto& [key, item] : value.items()) {
        auto known = std::find_if(std::begin(rule_fields), std::end(rule_fields), [&](const char* f) { return key == f; });
        if (known == std::end(rule_fields))
            return base::fail(fmt::format(
                "unknown field `{}`, expected one of `version`, `extension`, `script`, `builtin`, `native`", key));
        TRY(read_field(*known, item, rule));
    }
    // Only presence is tested, since read_field has checked the types. The array form needs no
    // such step: its minimum length covers both fields.
    for (const char* required : { "version", "extension" })
        if (!value.contains(required))
            return base::fail(fmt::format("missing field `{}`", required));
    return rule;
}

// Accepts 1 to 32 characters. The dot and upper case are left out, so ".foo", "a.b" and "Foo" are
// all refused.
bool valid_extension(const std::string& extension)
{
    if (extension.empty() || extension.size() > 32)
        return false;
    return std::all_of(extension.begin(), extension.end(),
        [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

base::Result<std::shared_ptr<const ProjectionProvider>> script_provider(const fs::path& folder, const std::string& script)
{
    auto projection = TRY(quickjs_host::ScriptProjection::from_file(folder, script, std::make_shared<std::atomic<std::uint64_t>>(0)));
    return std::shared_ptr<const ProjectionProvider>(std::make_shared<ScriptProjectionProvider>(std::move(projection)));
}

// The rules of one extension, all or none.
base::Result<std::vector<std::pair<std::string, std::shared_ptr<const ProjectionProvider>>>> extension_rules(
    const ProjectionRuleSource& source, const ProjectionRuleContext& context, const ExtensionProjections& taken)
{
    if (!source.rules.is_array())
        return tl::unexpected(invalid_type(source.rules, "a sequence"));
    std::vector<Rule> rules;
    // All elements are decoded before any is checked, so a malformed last rule is reported ahead
    // of a bad version in the first.
    for (const auto& value : source.rules)
        rules.push_back(TRY(read_rule(value)));
    if (rules.empty() || rules.size() > max_projection_rules)
        return base::fail("Expected 1\u201332 projection rules");
    std::vector<std::pair<std::string, std::shared_ptr<const ProjectionProvider>>> out;
    std::set<std::string> seen;
    for (const Rule& rule : rules) {
        if (rule.version != 1 || !valid_extension(rule.extension))
            return base::fail("Invalid projection version or extension");
        // This set covers one source only; a clash with an earlier source is found below through
        // `taken`.
        if (!seen.insert(rule.extension).second)
            return base::fail("Duplicate projection for " + rule.extension);
        if (rule.builtin)
            return base::fail(
                "Legacy built-in converter removed. Install the current signed extension and enable it in Extensions.");
        // Equal means neither or both: no script and native false compare as false == false, a
        // script and native true as true == true.
        if (rule.script.has_value() == rule.native)
            return base::fail("Choose exactly one projection provider");
        // The checks above also run for a disabled source, so its mistakes are still reported.
        // Without an `enabled` callback no source counts as enabled.
        if (!context.enabled || !context.enabled(source.identifier))
            continue;
        if (taken.providers.contains(rule.extension) || (context.typescript_file && context.typescript_file(rule.extension)))
            return base::fail("Projection conflict for " + rule.extension);
        if (rule.script) {
            out.emplace_back(rule.extension, TRY(script_provider(source.folder, *rule.script)));
            continue;
        }
        if (!context.native_executable)
            return base::fail("No native provider package is installed");
        fs::path executable = TRY(context.native_executable(source.folder, source.identifier));
        // The digest is stored in the provider and compared before each run, so a replaced
        // executable is refused until the projections are built again.
        std::string digest = TRY(sha256_file_hex(executable));
        out.emplace_back(rule.extension,
            std::make_shared<NativeProjectionProvider>(executable, digest, std::make_shared<std::atomic<std::uint64_t>>(0)));
    }
    return out;
}

} // namespace

ExtensionProjections build_extension_projections(std::vector<ProjectionRuleSource> sources, const ProjectionRuleContext& context)
{
    // Stable, so sources with equal identifiers keep the order they were passed in.
    std::stable_sort(sources.begin(), sources.end(),
        [](const ProjectionRuleSource& a, const ProjectionRuleSource& b) { return a.identifier < b.identifier; });
    ExtensionProjections out;
    for (const auto& source : sources) {
        auto rules = extension_rules(source, context, out);
        if (!rules) {
            out.messages.push_back(source.identifier + ": " + rules.error().message());
            continue;
        }
        // Reached only when the whole source succeeded. The extensions are new to the map, as
        // extension_rules has refused taken and repeated ones.
        for (auto& [extension, provider] : *rules)
            out.providers.emplace(extension, ExtensionProjections::Entry { source.identifier, std::move(provider) });
    }
    return out;
}

} // namespace app::projection
