/*
 * Builds a registry of known settings and works out the value a setting has once defaults, user
 * and workspace layers are combined. Contributions fill the registry with titles, schemas,
 * restricted keys and default values, and default overrides are then merged over those. Resolution
 * looks up one full dotted key in the layers from weakest to strongest, then goes through the same
 * layers again for their language blocks. Objects merge member by member at each step, while other
 * values replace what was there. Registration belongs before default overrides, because
 * registering a property assigns its default outright. The functions that change a registry also
 * give it a new revision.
 */
#include "app/settings/configuration.hpp"

#include <atomic>

#include <unicode/uchar.h>

#include "base/fatal.hpp"
#include "base/utf8.hpp"

namespace app::settings {

namespace {

// Revisions are drawn from one counter for the whole process, so two registries that were changed
// separately do not end up with the same number. The first value handed out is 1.
std::uint64_t next_registry_revision()
{
    // Atomic because registries can be built on several threads at once; the increment and the
    // read of the new value are a single step.
    static std::atomic<std::uint64_t> counter { 0 };
    return ++counter;
}

} // namespace

using json::Value;

namespace {

// The program's own sections, in registration order. Numbers are integers.
constexpr std::string_view builtin_sections[][3] = {
    { "files", "Files", R"json({"properties": {
  "files.hotExit": {"title": "Hot Exit", "type": "string", "scope": "application", "default": "onExit",
    "enum": ["off", "onExit", "onExitAndWindowClose"],
    "enumDescriptions": ["Prompt before discarding edits. Do not keep recovery drafts.",
      "Restore drafts after quitting, updating or closing the last window.",
      "Also restore drafts from individually closed windows at the next launch."],
    "description": "Keep unsaved local text and untitled tabs in the profile database. Drafts contain the full text and are not encrypted by Ostrel."},
  "files.encoding": {"type": "string", "scope": "language-overridable", "default": "utf8",
    "description": "Default text encoding for local files. A byte order mark takes precedence."}
}})json" },
    { "extensions", "Extensions", R"json({"properties": {
  "extensions.allowed": {"title": "Allowed Extensions", "type": "object", "scope": "application", "default": {"*": true},
    "description": "Allow extensions by ID, publisher or wildcard. A machine policy takes precedence. Use true, false, stable or an array of exact versions."}
}})json" },
    { "ostrel.environment", "Environment", R"json({"properties": {
  "ostrel.shell": {"title": "Default Shell", "type": "string", "scope": "application", "default": "",
    "description": "Executable for new terminals. Leave empty for the system default."},
  "ostrel.extensionLogLevel": {"title": "Extension Log Level", "type": "string", "scope": "application", "default": "info",
    "enum": ["off", "trace", "debug", "info", "warning", "error"],
    "description": "Minimum severity for extension log channels."}
}})json" },
    { "ostrel.updates", "Application Updates", R"json({"properties": {
  "update.mode": {"title": "Update Mode", "type": "string", "scope": "application", "default": "default",
    "enum": ["default", "start", "manual", "none"],
    "description": "Official releases download stable updates periodically, at startup only, manually, or never. Restart to install."},
  "ostrel.updateIntervalHours": {"title": "Check Interval (hours)", "type": "integer", "scope": "application", "default": 6,
    "minimum": 1, "maximum": 720},
  "ostrel.updateNotifications": {"title": "Show Update Notifications", "type": "boolean", "scope": "application", "default": true}
}})json" },
    { "ostrel.git", "Git", R"json({"properties": {
  "git.autofetch": {"title": "Auto Fetch", "scope": "resource", "default": false, "enum": [false, true, "all"],
    "enumItemLabels": ["Off", "Default remote", "All remotes"],
    "enumDescriptions": ["Off", "Fetch the default remote", "Fetch all remotes"],
    "restricted": true, "disallowConfigurationDefault": true,
    "description": "Automatically refresh incoming and outgoing commit counts by fetching remote changes in trusted repositories while Ostrel is focused. Pauses on metered connections."},
  "git.autofetchPeriod": {"title": "Auto Fetch Period", "type": "number", "scope": "resource", "default": 180, "minimum": 1,
    "description": "Seconds between automatic Git fetches."},
  "ostrel.git.enabled": {"title": "Bundled Git Status", "type": "boolean", "scope": "application", "default": true,
    "description": "Show local Git changes on files and folders, including in Restricted Mode. Show the branch and change count when no extension supplies repository controls."}
}})json" },
    { "editor", "Text Editor", R"json({"properties": {
  "editor.semanticTokenColorCustomizations": {"type": "object", "default": {},
    "description": "Customize semantic highlighting colors and styles."},
  "editor.semanticHighlighting.enabled": {"default": "configuredByTheme", "enum": [true, false, "configuredByTheme"],
    "description": "Enable semantic highlighting or follow the current theme."},
  "editor.typescriptProvider": {"title": "TypeScript Provider", "type": "string", "scope": "language-overridable", "default": "auto",
    "enum": ["auto", "bundled", "external", "disabled"],
    "enumDescriptions": ["Prefer an enabled matching VS Code extension, otherwise use the TypeScript server of ostrel-typescript.",
      "Use the ostrel-typescript server, without Node.js, in trusted folders.",
      "Require an enabled matching VS Code extension.",
      "Turn off language services for local JavaScript and TypeScript editors."],
    "restricted": true, "disallowConfigurationDefault": true,
    "description": "Choose the language server for local JavaScript and TypeScript files, including JSX and TSX. Changes apply to open editors. Workspace overrides require trust."},
  "editor.defaultFormatter": {"type": ["string", "null"], "scope": "language-overridable", "default": null,
    "description": "Extension ID to use for formatting, or ostrel.typescript for bundled TypeScript. Leave unset to use the first available formatter."},
  "workbench.editorAssociations": {"type": "object", "default": {}, "additionalProperties": {"type": "string"},
    "description": "Map file patterns to custom editor view types. Use default for the built-in editor."},
  "editor.tabSize": {"type": "integer", "scope": "language-overridable", "default": 2, "minimum": 1, "maximum": 32,
    "description": "Number of spaces displayed for a tab."},
  "editor.insertSpaces": {"type": "boolean", "scope": "language-overridable", "default": true,
    "description": "Insert spaces when indenting."},
  "editor.lineNumbers": {"type": "string", "scope": "language-overridable", "default": "off", "enum": ["off", "on"],
    "description": "Show line numbers in the editor."},
  "editor.formatOnSave": {"type": "boolean", "scope": "language-overridable", "default": false, "disallowConfigurationDefault": true,
    "description": "Format the document using its active formatter when saving."},
  "editor.inlayHints.enabled": {"default": "on", "enum": ["on", "off"],
    "description": "Show inline hints from the language server."},
  "js/ts.inlayHints.variableTypes.enabled": {"type": "boolean", "default": false, "description": "Show inferred variable types."},
  "js/ts.inlayHints.parameterTypes.enabled": {"type": "boolean", "default": false, "description": "Show inferred parameter types."},
  "js/ts.inlayHints.functionLikeReturnTypes.enabled": {"type": "boolean", "default": false, "description": "Show inferred return types."},
  "js/ts.inlayHints.propertyDeclarationTypes.enabled": {"type": "boolean", "default": false, "description": "Show inferred property types."},
  "js/ts.inlayHints.enumMemberValues.enabled": {"type": "boolean", "default": false, "description": "Show inferred enum member values."},
  "js/ts.inlayHints.variableTypes.suppressWhenTypeMatchesName": {"type": "boolean", "default": true, "description": "Hide redundant variable type hints."},
  "js/ts.inlayHints.parameterNames.suppressWhenArgumentMatchesName": {"type": "boolean", "default": true, "description": "Hide redundant parameter names."},
  "js/ts.inlayHints.parameterNames.enabled": {"default": "literals", "enum": ["none", "literals", "all"],
    "description": "Show parameter name hints for JavaScript and TypeScript."}
}})json" },
};

// One decoded character together with the bytes it came from, so callers can test the code point
// yet copy the input through unchanged.
struct Char {
    char32_t cp;
    // Borrows from the text given to chars_of, which has to outlive the vector.
    std::string_view bytes;
};

// Splits UTF-8 text into characters without failing on bad input. A byte that does not decode
// becomes an entry of its own with code point U+FFFD, but its bytes field still holds the raw
// byte.
std::vector<Char> chars_of(std::string_view text)
{
    std::vector<Char> out;
    for (std::size_t i = 0; i < text.size();) {
        auto d = base::utf8::decode(text, i);
        // Stepping one byte past an undecodable position guarantees progress, so the loop ends for
        // any input and picks up again at the next valid character.
        std::size_t length = d ? d->length : 1;
        out.push_back({ d ? d->code_point : U'\uFFFD', text.substr(i, length) });
        i += length;
    }
    return out;
}

bool is_upper(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool is_lower(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }
// Covers digits, letter numbers such as Roman numerals and other numbers such as fractions, not
// just 0 to 9.
bool is_numeric(char32_t c)
{
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Uses the one-to-one case mapping, so a single code point goes out for each one in. A character
// whose uppercase form needs two letters, such as U+00DF, stays as it is.
void append_upper(std::string& out, char32_t c)
{
    base::utf8::append(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The length test comes first because front() and back() need a non-empty string. It also lets
// callers cut off both brackets with size() - 2 without wrapping below zero. The key "[]" passes,
// with an empty name inside.
bool is_language_block(std::string_view key) { return key.size() >= 2 && key.front() == '[' && key.back() == ']'; }

// Gives nothing for an unknown key, a missing scope or a scope that is not a string. The view
// points into the schema stored in the registry, so it must not be kept across a change to that
// property.
std::optional<std::string_view> scope_of(const ConfigurationRegistry& registry, std::string_view key)
{
    auto it = registry.properties.find(std::string(key));
    if (it == registry.properties.end())
        return std::nullopt;
    auto scope = it->second.schema.find("scope");
    if (scope == it->second.schema.end() || !scope->is_string())
        return std::nullopt;
    return scope->get_ref<const std::string&>();
}

} // namespace

// Turns one segment of a key into spaced words and capitalises the start of each. "hotExit"
// becomes "Hot Exit", "foo--bar" becomes "Foo Bar", and "HTMLParser" becomes "HTML Parser".
std::string humanize_key_segment(std::string_view segment)
{
    auto chars = chars_of(segment);
    std::string out;
    std::optional<char32_t> previous;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        char32_t c = chars[i].cp;
        if (c == '-' || c == '_' || u_isUWhiteSpace(static_cast<UChar32>(c))) {
            // Forgetting the previous character makes the next one start a word. The separator
            // itself is dropped, and a run of them still yields one space because the space is
            // added with the new word.
            previous.reset();
            continue;
        }
        std::optional<char32_t> next;
        if (i + 1 < chars.size())
            next = chars[i + 1].cp;
        // A word starts after a separator, at a capital that follows a lowercase letter or number,
        // or at the last capital of a run when a lowercase letter comes next. In "HTMLParser" the
        // P qualifies since "a" follows it, while T, M and L are followed by capitals and stay
        // joined.
        bool new_word = !previous || (is_upper(c) && (is_lower(*previous) || is_numeric(*previous)))
            || (is_upper(c) && is_upper(*previous) && next && is_lower(*next));
        if (new_word) {
            if (!out.empty())
                out += ' ';
            append_upper(out, c);
        } else {
            out += chars[i].bytes;
        }
        previous = c;
    }
    return out;
}

// Prefers the schema's own title unless it is blank, and returns it untrimmed. Otherwise the title
// is derived from the key: "editor.inlayHints.enabled" in section "editor" loses its prefix and
// becomes "Inlay Hints: Enabled".
std::string configuration_property_title(std::string_view key, const Value& property, std::string_view section_id)
{
    if (property.is_object()) {
        auto title = property.find("title");
        if (title != property.end() && title->is_string()) {
            const std::string& text = title->get_ref<const std::string&>();
            if (text.find_first_not_of(" \t\r\n\f\v") != std::string::npos)
                return text;
        }
    }
    // The dot is part of the prefix, so section "git" does not strip anything from a key such as
    // "github.user".
    std::string prefix = std::string(section_id) + ".";
    std::string_view rest = starts_with(key, prefix) ? key.substr(prefix.size()) : key;
    std::string out;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = rest.find('.', start);
        // Testing start as well as out keeps the separator when the first segment was empty and
        // has written nothing.
        if (!out.empty() || start > 0)
            out += ": ";
        out += humanize_key_segment(rest.substr(start, dot == std::string_view::npos ? rest.npos : dot - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return out;
}

// Picks the id whose prefix is stripped from derived titles. A section's own id counts only when
// the contribution is an array of at least two entries and the section's title differs from the
// contribution's; in the remaining cases the contributor's id is used.
std::string configuration_section_id(std::string_view id, std::string_view title, bool contribution_is_array,
                                     std::size_t section_count, const Value& section)
{
    if (contribution_is_array && section_count >= 2 && section.is_object()) {
        auto section_title = section.find("title");
        bool same_title = section_title != section.end() && section_title->is_string()
            && section_title->get_ref<const std::string&>() == title;
        auto section_id = section.find("id");
        if (!same_title && section_id != section.end() && section_id->is_string())
            return section_id->get<std::string>();
    }
    return std::string(id);
}

// Accepts one section object or an array of them. Registering a key again replaces its property
// entry, and replaces its default too if the new schema supplies one.
void register_configuration(ConfigurationRegistry& registry, std::string_view id, std::string_view title,
                            const Value& contribution)
{
    // Taken before the contribution is examined, so the revision changes even when nothing in it
    // turns out to be usable.
    registry.revision = next_registry_revision();
    // Holds pointers into the contribution, which therefore has to stay unchanged during the call.
    // Entries that are not objects are still counted in the size passed to
    // configuration_section_id, although the loop skips them.
    std::vector<const Value*> sections;
    if (contribution.is_array())
        for (const Value& s : contribution)
            sections.push_back(&s);
    else
        sections.push_back(&contribution);

    for (const Value* section : sections) {
        if (!section->is_object())
            continue;
        std::string category(title);
        auto section_title = section->find("title");
        if (section_title != section->end() && section_title->is_string()) {
            const std::string& text = section_title->get_ref<const std::string&>();
            if (!text.empty() && text != title)
                category = std::string(title) + " \u203A " + text;
        }
        std::string section_id = configuration_section_id(id, title, contribution.is_array(), sections.size(), *section);
        auto properties = section->find("properties");
        if (properties == section->end() || !properties->is_object())
            continue;
        for (auto it = properties->begin(); it != properties->end(); ++it) {
            const std::string& key = it.key();
            const Value& property = it.value();
            if (property.is_object()) {
                auto restricted = property.find("restricted");
                // Keys are added here and not taken out, so registering a key again without the
                // flag leaves it restricted.
                if (restricted != property.end() && restricted->is_boolean() && restricted->get<bool>())
                    registry.restricted_keys.insert(key);
            }
            // An explicit default wins, even if it is null. Without one, a single type name gives
            // that type's empty value, so "integer" yields 0 and "array" yields []. A list of
            // types, an unknown type or no type gives no default, and any default already stored
            // for the key remains.
            std::optional<Value> default_value;
            if (property.is_object() && property.contains("default")) {
                default_value = property.at("default");
            } else if (property.is_object() && property.contains("type") && property.at("type").is_string()) {
                const std::string& type = property.at("type").get_ref<const std::string&>();
                if (type == "boolean")
                    default_value = false;
                else if (type == "number" || type == "integer")
                    default_value = 0;
                else if (type == "string")
                    default_value = "";
                else if (type == "array")
                    default_value = Value::array();
                else if (type == "object")
                    default_value = Value::object();
                else if (type == "null")
                    default_value = nullptr;
            }
            if (default_value) {
                // Plain assignment, not a merge: whatever apply_configuration_defaults had stored
                // for this key before is lost.
                registry.defaults[key] = std::move(*default_value);
                registry.default_sources[key] = std::string(title);
            }
            registry.properties[key] = ConfigurationProperty {
                category,
                configuration_property_title(key, property, section_id),
                std::string(title),
                property,
            };
        }
    }
}

// Returns an independent copy that the caller may extend with further contributions. Built-in text
// that does not parse stops the program, since there would be no usable schema to continue with.
ConfigurationRegistry builtin_configuration_schema()
{
    // Parsed once per process, by whichever thread asks first: a window's settings, each
    // extension catalogue and the editors each start from a copy, several of them in the
    // first frame.
    static const ConfigurationRegistry parsed = [] {
        ConfigurationRegistry registry;
        for (const auto& [id, title, text] : builtin_sections) {
            auto contribution = json::parse(text);
            if (!contribution)
                base::fatal("built-in configuration is JSON", contribution.error().message());
            register_configuration(registry, id, title, *contribution);
        }
        // Clearing the source title sets these properties apart from ones registered later, which
        // keep their contributor's title. The entries in default_sources are left alone.
        for (auto& [key, property] : registry.properties)
            property.source_title.reset();
        return registry;
    }();
    ConfigurationRegistry fresh = parsed;
    // Each registry is its own to change, and views cache what they derive by revision.
    fresh.revision = next_registry_revision();
    return fresh;
}

// Names the JSON type for a schema made from a bare value. Integers and fractions both give
// "number", so 4 is not reported as "integer", and kinds without a case of their own fall back to
// "null".
std::string_view configuration_json_type_name(const Value& value)
{
    switch (value.type()) {
    case Value::value_t::boolean:
        return "boolean";
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float:
        return "number";
    case Value::value_t::string:
        return "string";
    case Value::value_t::array:
        return "array";
    case Value::value_t::object:
        return "object";
    default:
        return "null";
    }
}

// Merges source over target recursively. {"a": 1, "b": {"c": 2}} with {"b": {"d": 3}} gives {"a":
// 1, "b": {"c": 2, "d": 3}}. Arrays are replaced whole, and a null in the source overwrites the
// value instead of deleting the member.
void merge_json(Value& target, const Value& source)
{
    if (!target.is_object() || !source.is_object()) {
        target = source;
        return;
    }
    for (auto it = source.begin(); it != source.end(); ++it) {
        auto existing = target.find(it.key());
        if (existing == target.end()) {
            // The null placeholder is not an object, so the recursive call takes the replacing
            // branch and copies the source value. The second find is needed because the first
            // iterator was the end position.
            target[it.key()] = nullptr;
            existing = target.find(it.key());
        }
        merge_json(*existing, it.value());
    }
}

// Decides whether a contributed default may change this key. Unknown keys are allowed, since a
// default may arrive for a setting that has no schema here. A true disallowConfigurationDefault
// flag, or machine or application scope, refuses it.
bool allows_configuration_default(const ConfigurationRegistry& registry, std::string_view key)
{
    auto it = registry.properties.find(std::string(key));
    if (it == registry.properties.end())
        return true;
    const Value& schema = it->second.schema;
    if (schema.is_object()) {
        auto disallow = schema.find("disallowConfigurationDefault");
        if (disallow != schema.end() && disallow->is_boolean() && disallow->get<bool>())
            return false;
    }
    auto scope = scope_of(registry, key);
    return !(scope && (*scope == "machine" || *scope == "application"));
}

// Merges contributed defaults into those already registered. Call it after the properties are
// registered: the permission check reads their schemas, and an unregistered key passes it.
void apply_configuration_defaults(ConfigurationRegistry& registry, std::string_view title, const Value& defaults)
{
    registry.revision = next_registry_revision();
    if (!defaults.is_object())
        return;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const std::string& key = it.key();
        Value value;
        // A language block is checked member by member, so one refused setting does not discard
        // the others. For "[python]" holding editor.tabSize and editor.formatOnSave, the built-in
        // schema refuses the second and the first is kept.
        if (is_language_block(key)) {
            if (!it.value().is_object())
                continue;
            value = Value::object();
            for (auto member = it.value().begin(); member != it.value().end(); ++member)
                if (allows_configuration_default(registry, member.key()))
                    value[member.key()] = member.value();
            // A block left empty by the check must not be recorded as an override key or create a
            // property entry.
            if (value.empty())
                continue;
            registry.override_keys.insert(key);
        } else {
            if (!allows_configuration_default(registry, key))
                continue;
            value = it.value();
        }
        // Starting from null makes merge_json copy the value as it is, while a key that already
        // has an object default gains members instead.
        if (!registry.defaults.contains(key))
            registry.defaults[key] = nullptr;
        merge_json(registry.defaults[key], value);
        // Records the latest contributor, even when the stored object combines members from
        // several.
        registry.default_sources[key] = std::string(title);
        // A key with no schema gets a minimal property, with its type read from the merged
        // default. The empty section id leaves the whole key in the title, so "python.linting"
        // becomes "Python: Linting".
        if (!registry.properties.contains(key)) {
            Value schema = Value::object();
            schema["type"] = std::string(configuration_json_type_name(registry.defaults[key]));
            registry.properties[key] = ConfigurationProperty {
                std::string(title),
                configuration_property_title(key, Value(), ""),
                std::string(title),
                std::move(schema),
            };
        }
    }
}

// Removes restricted settings from a value and returns nothing if no part may be used. With
// "git.autofetch" restricted, key "git" holding {"autofetch": true, "autofetchPeriod": 60} gives
// {"autofetchPeriod": 60}. The dot in the prefix tests is what stops "git.autofetchPeriod" from
// matching "git.autofetch".
std::optional<Value> filter_restricted_value(const ConfigurationRegistry& registry, std::string_view key,
                                             const Value& value)
{
    bool has_restricted_below = false;
    for (const std::string& restricted : registry.restricted_keys) {
        if (key == restricted || starts_with(key, restricted + "."))
            return std::nullopt;
        if (starts_with(restricted, std::string(key) + "."))
            has_restricted_below = true;
    }
    if (!has_restricted_below)
        return value;
    // A scalar or array set on a parent of a restricted key would replace the whole subtree when
    // merged, including the restricted part, so it is dropped.
    if (!value.is_object())
        return std::nullopt;
    Value out = Value::object();
    for (auto it = value.begin(); it != value.end(); ++it)
        if (auto kept = filter_restricted_value(registry, std::string(key) + "." + it.key(), it.value()))
            out[it.key()] = std::move(*kept);
    return out;
}

// Adds one layer's value for the resolution's key to the result so far. Layers are flat: the full
// dotted key is looked up as a single member, so a nested {"editor": {"tabSize": 4}} does not set
// "editor.tabSize". Calls must run from weakest to strongest layer.
void apply_configuration_layer(Resolution& resolution, const Value& layer, Layer kind)
{
    if (!layer.is_object())
        return;
    auto member = layer.find(resolution.key);
    if (member == layer.end())
        return;
    std::optional<Value> value = *member;
    // Filtering concerns workspace values in an untrusted workspace; defaults and user settings
    // pass through whole. It runs before the merge because a restricted value could not be
    // separated out afterwards.
    if (kind == Layer::Workspace && !resolution.workspace_trusted && resolution.registry
        && !resolution.registry->restricted_keys.empty())
        value = filter_restricted_value(*resolution.registry, resolution.key, *member);
    if (!value)
        return;
    // The result stays empty until some layer has the key, which keeps "not set anywhere" distinct
    // from an explicit null.
    if (!resolution.result)
        resolution.result = Value(nullptr);
    merge_json(*resolution.result, *value);
}

// Applies a layer's blocks that name the current language. Combined blocks such as
// "[javascript][typescript]" go first, in the order of keys, and the language's exact block goes
// last, so the more specific one wins.
void apply_language_overrides(Resolution& resolution, const Value& layer, const std::vector<std::string>& keys,
                              Layer kind)
{
    if (!resolution.language_key || !layer.is_object())
        return;
    const std::string& language_key = *resolution.language_key;
    std::string_view language = std::string_view(language_key).substr(1, language_key.size() - 2);
    for (const std::string& k : keys) {
        if (k == language_key || !is_language_block(k))
            continue;
        std::string_view inner = std::string_view(k).substr(1, k.size() - 2);
        bool names_language = false;
        // Splits the text between the outer brackets at "][". "[javascript][typescript]" has the
        // inner text "javascript][typescript", which gives two names; comparing whole names keeps
        // "java" from matching "javascript".
        for (std::size_t start = 0;;) {
            std::size_t cut = inner.find("][", start);
            if (inner.substr(start, cut == std::string_view::npos ? inner.npos : cut - start) == language)
                names_language = true;
            if (cut == std::string_view::npos)
                break;
            start = cut + 2;
        }
        auto block = layer.find(k);
        // Going through apply_configuration_layer means settings inside a block get the same
        // restricted-key filtering as those outside it.
        if (names_language && block != layer.end() && block->is_object())
            apply_configuration_layer(resolution, *block, kind);
    }
    // Looked up directly, so the exact block applies whether or not keys lists it.
    auto own = layer.find(language_key);
    if (own != layer.end() && own->is_object())
        apply_configuration_layer(resolution, *own, kind);
}

// Resolves one setting, or returns nothing if no layer has it. For Python with a default
// editor.tabSize of 2, a workspace value of 8 and a user "[python]" block saying 4, the result
// goes 2, 8, 4: a language block outranks a general value even from a stronger layer.
std::optional<Value> effective_configuration(const ConfigurationRegistry& registry, std::string_view key,
                                             const Value& user, const Value* workspace, bool workspace_trusted,
                                             const std::optional<std::string>& language)
{
    Resolution resolution;
    resolution.key = std::string(key);
    if (language)
        resolution.language_key = "[" + *language + "]";
    resolution.registry = &registry;
    resolution.workspace_trusted = workspace_trusted;

    auto scope = scope_of(registry, key);
    // Settings with machine or application scope ignore the workspace entirely, its language
    // blocks included, whether or not it is trusted.
    if (scope && (*scope == "machine" || *scope == "application"))
        workspace = nullptr;

    apply_configuration_layer(resolution, registry.defaults, Layer::Other);
    apply_configuration_layer(resolution, user, Layer::Other);
    if (workspace)
        apply_configuration_layer(resolution, *workspace, Layer::Workspace);
    if (language) {
        auto keys_of = [](const Value& layer) {
            std::vector<std::string> keys;
            if (layer.is_object())
                for (auto it = layer.begin(); it != layer.end(); ++it)
                    keys.push_back(it.key());
            return keys;
        };
        std::vector<std::string> override_keys(registry.override_keys.begin(), registry.override_keys.end());
        // Default blocks are found through the registry's override_keys, while user and workspace
        // blocks are found by listing the layer's own keys.
        apply_language_overrides(resolution, registry.defaults, override_keys, Layer::Other);
        apply_language_overrides(resolution, user, keys_of(user), Layer::Other);
        if (workspace)
            apply_language_overrides(resolution, *workspace, keys_of(*workspace), Layer::Workspace);
    }
    return resolution.result;
}

// Reads display text given either as a plain string or as an object with a string "value" member.
// Empty text counts as missing.
std::optional<std::string> localised_text(const Value& object, std::string_view name)
{
    if (!object.is_object())
        return std::nullopt;
    auto member = object.find(std::string(name));
    if (member == object.end())
        return std::nullopt;
    std::string text;
    if (member->is_string()) {
        text = member->get<std::string>();
    } else if (member->is_object() && member->contains("value") && member->at("value").is_string()) {
        text = member->at("value").get<std::string>();
    } else {
        return std::nullopt;
    }
    // Text that both starts and ends with a percent sign, such as "%config.title%", is treated as
    // an unresolved placeholder and not shown. "100%" is kept, since only its end matches.
    if (text.empty() || (text.front() == '%' && text.back() == '%'))
        return std::nullopt;
    return text;
}

// Lets callers loop over a member that may be one value or a list. A null gives one null element,
// not an empty list.
std::vector<Value> elements_of(const Value& value)
{
    if (value.is_array())
        return std::vector<Value>(value.begin(), value.end());
    return { value };
}

// Simpler than humanize_key_segment: each capital after the first character gets a space before
// it, and separators stay. "tokenType" becomes "Token Type", but "parseHTML" becomes "Parse H T M
// L".
std::string humanize_identifier(std::string_view text)
{
    std::string out;
    auto chars = chars_of(text);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (i == 0) {
            append_upper(out, chars[i].cp);
            continue;
        }
        if (is_upper(chars[i].cp))
            out += ' ';
        out += chars[i].bytes;
    }
    return out;
}

// Lines follow the order of names, and fields that localised_text finds no text for are left out,
// so the result can be shorter than names.
std::vector<std::string> describe_fields(const Value& object, const std::vector<std::string>& names)
{
    std::vector<std::string> out;
    for (const std::string& name : names)
        if (auto text = localised_text(object, name))
            out.push_back(name + ": " + *text);
    return out;
}

// Splits a selector of the form type.modifier:language. "variable.readonly.static:java" gives type
// "variable", modifiers "readonly" and "static", and language "java". Nothing is rejected: an
// empty input gives an empty type, and doubled dots give an empty modifier.
SemanticTokenSelector parse_semantic_token_selector(std::string_view text)
{
    SemanticTokenSelector out;
    std::string_view head = text;
    // The first colon ends the type and modifiers, so further colons belong to the language.
    // Without a colon the language is left unset.
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        out.language = std::string(text.substr(colon + 1));
        head = text.substr(0, colon);
    }
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        std::size_t dot = head.find('.', start);
        std::string segment(head.substr(start, dot == std::string_view::npos ? head.npos : dot - start));
        if (first)
            out.token_type = std::move(segment);
        else
            out.modifiers.push_back(std::move(segment));
        first = false;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return out;
}

} // namespace app::settings
