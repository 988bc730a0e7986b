/*
 * Works out the user's locale and replaces "%key%" placeholders in manifests with text from the
 * extension's bundle files. A locale name is normalised into a lowercase, hyphenated tag, the tag
 * is cut into a fallback chain, and the chain's files are merged into one table beside the
 * defaults. A lookup then tries the localised table, the defaults, and last the unchanged text.
 * Files are read while the bundle is loaded; the lookups work on the loaded tables.
 */
#include "app/packages/localisation.hpp"

#include <cstdlib>
#include <sys/stat.h>

#include "app/packages/package_folder.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"

namespace app::packages {

namespace fs = std::filesystem;

namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The first locale name the environment names, in the order the C library consults it.
std::optional<std::string> system_locale_name()
{
    for (const char* variable : { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string_view text(value);
        // LANGUAGE may hold a list separated by colons, of which the first entry counts: "de:fr"
        // gives "de". An empty first entry, as in ":fr", moves on to LC_ALL.
        if (std::string_view(variable) == "LANGUAGE") {
            text = text.substr(0, text.find(':'));
            if (text.empty())
                continue;
        }
        return std::string(text);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> normalize_locale_tag(std::string_view name)
{
    std::string_view kept = base::utf8::trim_ascii_space(name);
    // Drops the codeset and the modifier: "sr_RS@latin" becomes "sr_RS" and ends as "sr-rs", while
    // "C.UTF-8" becomes "C" and fails the length test below.
    kept = kept.substr(0, kept.find_first_of(".@"));
    std::string tag = base::utf8::to_ascii_lower(kept);
    for (char& c : tag)
        if (c == '_')
            c = '-';
    std::size_t start = 0;
    bool first = true;
    while (true) {
        std::size_t dash = tag.find('-', start);
        std::string_view part = std::string_view(tag).substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (first) {
            // "posix" has to be named because it would otherwise pass as a five-letter language.
            if (part.size() < 2 || part.size() > 8 || part == "posix")
                return std::nullopt;
            for (char c : part)
                if (!is_ascii_letter(c))
                    return std::nullopt;
        } else {
            // An empty part comes from a doubled or trailing separator, so "en-" and "en__US" give
            // no tag. Digits are accepted from the second part on, as in "es-419".
            if (part.empty() || part.size() > 8)
                return std::nullopt;
            for (char c : part)
                if (!is_ascii_letter(c) && !is_ascii_digit(c))
                    return std::nullopt;
        }
        if (dash == std::string::npos)
            break;
        start = dash + 1;
        first = false;
    }
    return tag;
}

std::vector<std::string> locale_fallbacks(std::string_view tag)
{
    std::vector<std::string> out;
    std::string current(tag);
    // An empty tag gives an empty chain, which leaves a bundle with its defaults alone.
    while (!current.empty()) {
        out.push_back(current);
        auto dash = current.rfind('-');
        if (dash == std::string::npos)
            break;
        current.resize(dash);
    }
    return out;
}

std::string display_locale(const std::optional<std::string>& configured)
{
    // A configured name that cannot be normalised is treated as unset, and the environment
    // decides.
    if (configured)
        if (auto tag = normalize_locale_tag(*configured))
            return *tag;
    // Only the first name the environment gives is tried: LANG=C means English, not a
    // search through the other variables.
    if (auto name = system_locale_name())
        if (auto tag = normalize_locale_tag(*name))
            return *tag;
    return "en";
}

std::optional<NlsTable> read_nls_file(const fs::path& canonical_folder, const fs::path& file)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(file, ec);
    // Links are resolved before the comparison, so a bundle file that leads out of the extension
    // folder is refused. The folder must be canonical as well, or files inside it would not match.
    if (ec || !base::path_lies_within(canonical, canonical_folder))
        return std::nullopt;
    struct stat st {};
    if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    auto text = base::read_file(canonical);
    if (!text)
        return std::nullopt;
    std::string_view body(*text);
    if (body.starts_with("\xEF\xBB\xBF"))
        body.remove_prefix(3);
    auto node = base::json::parse_document(body);
    if (!node || !node->is_object())
        return std::nullopt;
    NlsTable table;
    for (const auto& member : node->members) {
        const base::json::Node* value = &member.value;
        if (value->is_object()) {
            value = nullptr;
            // An entry may be an object such as {"message": "Open"}, which contributes its
            // "message"; if that is repeated, the last one counts. An object without it leaves a
            // null pointer and is skipped.
            for (const auto& inner : member.value.members)
                if (inner.key == "message")
                    value = &inner.value;
        }
        // Empty texts are left out, so a blank translation falls back to a less specific file or
        // the default instead of showing nothing.
        if (value && value->kind == base::json::Node::Kind::String && !value->string.empty())
            table[member.key] = value->string;
    }
    return table;
}

NlsBundle load_package_nls(std::string_view locale, const fs::path& folder)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    if (ec)
        canonical = folder;
    NlsBundle bundle;
    if (auto table = read_nls_file(canonical, canonical / "package.nls.json"))
        bundle.defaults = std::move(*table);
    auto chain = locale_fallbacks(locale);
    // The chain is walked backwards, from general to specific. For "zh-hant-tw" the files are read
    // as zh, zh-hant, zh-hant-tw, with later ones overwriting shared keys, so a key found in zh
    // alone survives.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (auto table = read_nls_file(canonical, canonical / ("package.nls." + *it + ".json")))
            for (auto& [key, text] : *table)
                bundle.localised[key] = std::move(text);
    return bundle;
}

std::optional<std::string> nls_placeholder_key(std::string_view text)
{
    // Three characters leave room for a key of one, so "%%" is plain text. "%a% %b%" fails the
    // inner test below, because a placeholder has to span the whole string.
    if (text.size() < 3 || text.front() != '%' || text.back() != '%')
        return std::nullopt;
    std::string_view key = text.substr(1, text.size() - 2);
    if (key.find('%') != std::string_view::npos)
        return std::nullopt;
    return std::string(key);
}

std::string nls_default_lookup(const NlsTable& defaults, const std::string& text)
{
    if (auto key = nls_placeholder_key(text))
        if (auto found = defaults.find(*key); found != defaults.end())
            return found->second;
    return text;
}

std::string localize_manifest_string(const NlsBundle& bundle, const std::string& text)
{
    if (auto key = nls_placeholder_key(text))
        if (auto found = bundle.localised.find(*key); found != bundle.localised.end())
            return found->second;
    return nls_default_lookup(bundle.defaults, text);
}

void localize_manifest_strings(InstalledExtension& extension, std::string_view locale)
{
    auto& name = extension.entry.display_name;
    auto& description = extension.entry.description;
    // A cheap test that spares most of the file reading. It is looser than the placeholder rule:
    // "%50 off" loads the bundle but comes back unchanged.
    bool wanted = (name && name->starts_with('%')) || (description && description->starts_with('%'));
    if (!wanted)
        return;
    NlsBundle bundle = load_package_nls(locale, extension.folder);
    if (name)
        name = localize_manifest_string(bundle, *name);
    if (description)
        description = localize_manifest_string(bundle, *description);
}

} // namespace app::packages

namespace app::packages {

// Builds a new value by recursion and leaves the input untouched. Member names are kept as they
// are, and numbers, booleans and nulls are returned unchanged.
base::json::Value localize_json_value(const base::json::Value& value, const NlsBundle& bundle)
{
    using Value = base::json::Value;
    if (value.is_string())
        return localize_manifest_string(bundle, value.get<std::string>());
    if (value.is_array()) {
        Value out = Value::array();
        for (const auto& item : value)
            out.push_back(localize_json_value(item, bundle));
        return out;
    }
    if (value.is_object()) {
        Value out = Value::object();
        for (const auto& [key, item] : value.items())
            out[key] = localize_json_value(item, bundle);
        return out;
    }
    return value;
}

} // namespace app::packages
