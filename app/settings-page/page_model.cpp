/*
 * Turns the settings registry, the search text and the page state into the category tree and the
 * body rows. The search is parsed first; a non-empty query then picks the rows on its own, and the
 * selected section counts only while the query is empty. Property pointers, haystacks and
 * extension groups come from a HaystackCache, which compares its registry with the one passed in
 * on each such call and drops what is stale. The tree is a flat list made from the groups and the
 * set of expanded sections; tree keys edit that set in place, so the list must be built again
 * afterwards.
 */
#include "app/settings-page/page_model.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/panels/text_case.hpp"
#include "app/settings-page/setting_logic.hpp"
#include "base/utf8.hpp"

namespace app::settings_page {

using settings::ConfigurationProperty;
using settings::ConfigurationRegistry;
using Kind = SettingsSection::Kind;
namespace json = base::json;

namespace {

constexpr std::string_view section_separator = " \u203A ";

void append_quoted(std::string& out, std::string_view text)
{
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\t') {
            out += "\\t", ++i;
        } else if (c == '\r') {
            out += "\\r", ++i;
        } else if (c == '\n') {
            out += "\\n", ++i;
        } else if (c == 0) {
            out += "\\0", ++i;
        } else if (c < 0x80) {
            if (base::utf8::is_control(c))
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
            else
                out += static_cast<char>(c);
            ++i;
        } else if (auto d = base::utf8::decode(text, i)) {
            if (base::utf8::is_control(d->code_point))
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(d->code_point));
            else
                out.append(text.substr(i, d->length));
            i += d->length;
        } else {
            // Only one byte is skipped, so decoding resumes at the very next byte and a valid
            // character right after the bad one is kept.
            out += "\uFFFD"; // a malformed byte
            ++i;
        }
    }
    out += '"';
}

bool is_space(char c) { return base::utf8::is_ascii_space(c); }

std::vector<std::string_view> words_of(std::string_view text) { return base::utf8::ascii_words(text); }

bool ascii_iequal(std::string_view a, std::string_view b)
{
    // The form with both end iterators also compares lengths, so a key that merely starts with the
    // other text is not equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return base::utf8::ascii_lower(x) == base::utf8::ascii_lower(y); });
}

// The result is a view into the schema's own string and lives only as long as that string is
// unchanged. A schema that is no object, a missing member and a member that is no string all give
// an empty view.
std::string_view schema_text(const json::Value& schema, const char* name)
{
    if (schema.is_object() && schema.contains(name) && schema.at(name).is_string())
        return schema.at(name).get_ref<const std::string&>();
    return {};
}

// Used only when there is no query. Extension takes every property of that source title, whatever
// its category, while Section also demands the category. A property without a source title never
// equals a name, because an empty optional differs from any string.
bool passes_section(const ConfigurationProperty& p, const SettingsSection& selected)
{
    switch (selected.kind) {
    case Kind::Ostrel:
        // This section has no registry rows; body_rows asks for the built-in rows through a
        // separate flag.
        return false;
    case Kind::Editor:
    case Kind::Updates:
    case Kind::Git:
        return section_of_property(p) == selected;
    case Kind::Extensions:
        return p.source_title.has_value();
    case Kind::Extension:
        return p.source_title == selected.name;
    case Kind::Section:
        return p.source_title == selected.name && p.category == selected.category;
    }
    return false;
}

} // namespace

std::string SettingsSection::title() const
{
    switch (kind) {
    case Kind::Ostrel:
        return "Ostrel";
    case Kind::Editor:
        return "Text Editor";
    case Kind::Updates:
        return "Application Updates";
    case Kind::Git:
        return "Git";
    case Kind::Extensions:
        return "Extensions";
    case Kind::Extension:
        return name;
    // Drops the parent's name where the category repeats it: with name "Foo", category "Foo › Bar"
    // is titled "Bar", while category "Misc" stays "Misc".
    case Kind::Section: {
        std::string prefix = name + std::string(section_separator);
        if (category.starts_with(prefix))
            return category.substr(prefix.size());
        return category;
    }
    }
    return {};
}

std::string SettingsSection::id_form() const
{
    // Indexed by the numeric value of the kind, so the order here must follow the enum's
    // declaration. A kind added or moved there needs the same change here.
    static constexpr const char* names[] = { "Ostrel", "Editor", "Updates", "Git", "Extensions", "Extension", "Section" };
    std::string out = names[static_cast<int>(kind)];
    if (kind == Kind::Extension) {
        out += '(';
        append_quoted(out, name);
        out += ')';
    } else if (kind == Kind::Section) {
        out += '(';
        append_quoted(out, name);
        out += ", ";
        append_quoted(out, category);
        out += ')';
    }
    return out;
}

// Without a source title the property is built in, and any category other than the two named ones
// lands in Editor. With one, a category equal to the title means the extension itself, and any
// other category becomes a section below it.
SettingsSection section_of_property(const ConfigurationProperty& property)
{
    if (!property.source_title) {
        if (property.category == "Application Updates")
            return { Kind::Updates, {}, {} };
        if (property.category == "Git")
            return { Kind::Git, {}, {} };
        return { Kind::Editor, {}, {} };
    }
    if (property.category == *property.source_title)
        return SettingsSection::extension(*property.source_title);
    return SettingsSection::section(*property.source_title, property.category);
}

// Example: "  @lang:Rust Tab  Size " gives query "@lang:rust tab  size", language "rust" and text
// "tab size". Runs of spaces survive in query but collapse in text.
ParsedQuery parse_settings_query(std::string_view search_text)
{
    while (!search_text.empty() && is_space(search_text.front()))
        search_text.remove_prefix(1);
    while (!search_text.empty() && is_space(search_text.back()))
        search_text.remove_suffix(1);
    ParsedQuery parsed;
    parsed.query = panels::to_lower_full(search_text);
    bool language_seen = false;
    for (std::string_view word : words_of(parsed.query)) {
        if (word.starts_with("@lang:")) {
            // The prefix is six bytes long, so a bare "@lang:" names nothing. It still counts as
            // the first one: in "@lang: @lang:c" the language stays unset.
            if (!language_seen && word.size() > 6)
                parsed.language = std::string(word.substr(6));
            language_seen = true;
            continue;
        }
        if (!parsed.text.empty())
            parsed.text += ' ';
        parsed.text += word;
    }
    return parsed;
}

ExtensionGroups extension_groups(const ConfigurationRegistry& registry)
{
    ExtensionGroups groups;
    for (const auto& [key, property] : registry.properties) {
        if (!property.source_title)
            continue;
        // Creates the group even when no section follows, so an extension whose properties all sit
        // under its own title is still listed, just without children.
        auto& sections = groups[*property.source_title];
        SettingsSection s = section_of_property(property);
        if (s.kind == Kind::Section)
            sections.insert(std::move(s));
    }
    return groups;
}

std::vector<CategoryEntry> category_entries(const ConfigurationRegistry& registry, bool workspace_scope,
                                            const std::set<SettingsSection>& expanded)
{
    return category_entries(extension_groups(registry), workspace_scope, expanded);
}

// Emits the rows in display order, each parent directly before its children, at depth 0, 1 or 2.
// category_tree_key relies on that order to find a parent.
std::vector<CategoryEntry> category_entries(const ExtensionGroups& groups, bool workspace_scope,
                                            const std::set<SettingsSection>& expanded)
{
    std::vector<CategoryEntry> entries;
    auto top = [&](Kind kind) { entries.push_back({ { kind, {}, {} }, 0, false }); };
    if (!workspace_scope)
        top(Kind::Ostrel);
    top(Kind::Editor);
    if (!workspace_scope)
        top(Kind::Updates);
    top(Kind::Git);
    if (groups.empty())
        return entries;
    SettingsSection extensions { Kind::Extensions, {}, {} };
    entries.push_back({ extensions, 0, true });
    // The children of a collapsed entry are left out, but their own expanded state stays in the
    // set, so reopening Extensions shows its groups as they were.
    if (!expanded.contains(extensions))
        return entries;
    for (const auto& [name, sections] : groups) {
        SettingsSection group = SettingsSection::extension(name);
        entries.push_back({ group, 1, !sections.empty() });
        if (expanded.contains(group))
            for (const SettingsSection& s : sections)
                entries.push_back({ s, 2, false });
    }
    return entries;
}

TreeKeyOutcome category_tree_key(std::string_view key, const std::vector<CategoryEntry>& entries,
                                 const SettingsSection& selected, std::set<SettingsSection>& expanded)
{
    if (entries.empty())
        return {};
    const std::size_t n = entries.size();
    // A selection that is not among the visible entries, such as a section inside a collapsed
    // group, is treated as the first entry.
    std::size_t i = 0;
    for (std::size_t k = 0; k < n; ++k)
        if (entries[k].section == selected) {
            i = k;
            break;
        }
    auto select = [](std::size_t k) { return TreeKeyOutcome { true, k }; };
    const CategoryEntry& entry = entries[i];
    if (key == "up")
        return select(i == 0 ? 0 : i - 1);
    if (key == "down")
        return select(std::min(i + 1, n - 1));
    if (key == "home")
        return select(0);
    if (key == "end")
        return select(n - 1);
    if (key == "right") {
        if (!entry.expandable)
            return {};
        // The insert fails when the entry was already expanded. The first press thus expands and
        // stays on the entry, and the second moves down to its first child. The returned index
        // remains valid for the rebuilt list, since expanding adds rows only after it.
        bool was = !expanded.insert(entry.section).second;
        return select(was ? std::min(i + 1, n - 1) : i);
    }
    if (key == "left") {
        // Erasing succeeds only for an expanded entry, which then collapses and keeps the
        // selection. Otherwise the selection moves to the parent.
        if (expanded.erase(entry.section))
            return select(i);
        // Scans upwards from the entry before i for the first smaller depth. With depths 0, 1, 2,
        // 2 and i = 3, index 2 is passed over and index 1 is selected. A top-level entry finds
        // none and stays selected.
        for (std::size_t k = i; k-- > 0;)
            if (entries[k].depth < entry.depth)
                return select(k);
        return select(i);
    }
    if (key == "enter" || key == "space") {
        // Erase reports zero when the entry was collapsed, and only then is it inserted, so the
        // two calls form a toggle.
        if (entry.expandable && !expanded.erase(entry.section))
            expanded.insert(entry.section);
        return select(i);
    }
    return {};
}

// Returns true when the caller has to clear the search: body_rows ignores the selected section as
// long as a query is present.
bool SettingsPage::select_section(SettingsSection section, bool search_empty)
{
    selected = std::move(section);
    editor_open = false;
    visible_limit = settings_rows_per_step;
    return !search_empty;
}

void SettingsPage::set_scope(bool workspace)
{
    workspace_scope = workspace;
    editor_open = false;
    // The tree has no Ostrel entry in workspace scope, so the selection moves to one that is
    // listed in both scopes.
    if (workspace && selected.kind == Kind::Ostrel)
        selected = { Kind::Editor, {}, {} };
}

void SettingsPage::search_changed()
{
    visible_limit = settings_rows_per_step;
    editor_open = false;
}

void HaystackCache::sync(const ConfigurationRegistry& registry)
{
    // Both are compared because two registries may carry the same revision number.
    if (m_revision == registry.revision && m_registry == &registry)
        return;
    m_revision = registry.revision;
    m_registry = &registry;
    m_properties.clear();
    m_properties.reserve(registry.properties.size());
    // These point into the registry instead of copying it. An edit to its properties must
    // therefore come with a new revision, or later calls would hand out stale pointers.
    for (const auto& entry : registry.properties)
        m_properties.push_back(&entry);
    m_haystacks.clear();
    m_groups.reset();
}

const ExtensionGroups& HaystackCache::groups(const ConfigurationRegistry& registry)
{
    sync(registry);
    if (!m_groups)
        m_groups = extension_groups(registry);
    return *m_groups;
}

const std::vector<const std::pair<const std::string, ConfigurationProperty>*>&
HaystackCache::properties(const ConfigurationRegistry& registry)
{
    sync(registry);
    return m_properties;
}

// The index is a position in properties(), and must be below its size. The first call builds the
// text of all properties at once, in that same order; later calls only look it up until sync
// clears it.
const std::string& HaystackCache::haystack(const ConfigurationRegistry& registry, std::size_t index)
{
    sync(registry);
    if (m_haystacks.empty()) {
        ++m_rebuilds;
        m_haystacks.reserve(m_properties.size());
        SettingTitle title_of = [&registry](std::string_view key) -> std::optional<std::string> {
            auto it = registry.properties.find(std::string(key));
            if (it == registry.properties.end())
                return std::nullopt;
            return it->second.title;
        };
        for (const auto* entry : m_properties) {
            const ConfigurationProperty& p = entry->second;
            // A Markdown description is searched as the page shows it: its words, setting
            // references as the titles they show, no markup or addresses.
            std::string description(schema_text(p.schema, "markdownDescription"));
            if (!description.empty())
                description = markdown_plain_text(link_setting_references(description, title_of));
            else
                description = schema_text(p.schema, "description");
            // Lower-cased by the same function as the query, so a plain substring search is
            // enough. Query words hold no ASCII whitespace, so none can match across the spaces
            // that join the parts.
            m_haystacks.push_back(
                panels::to_lower_full(entry->first + " " + p.category + " " + p.title + " " + description));
        }
    }
    return m_haystacks[index];
}

BodyRows body_rows(const ConfigurationRegistry& registry, const ParsedQuery& query, const SettingsPage& page,
                   bool folder_trusted, HaystackCache& cache)
{
    BodyRows out;
    out.restricted = page.workspace_mode() && !folder_trusted;
    out.builtin_rows = !query.language && !page.workspace_scope
        && (page.selected.kind == Kind::Ostrel || !query.text.empty());

    const auto& properties = cache.properties(registry);
    // Positions are sorted and filtered instead of the properties, so each one still fits the
    // cache's haystack after the sort.
    std::vector<std::size_t> candidates(properties.size());
    for (std::size_t i = 0; i < candidates.size(); ++i)
        candidates[i] = i;
    const bool grouped = query.query.empty()
        && (page.selected.kind == Kind::Extensions || page.selected.kind == Kind::Extension);
    // The stable sort keeps key order within a category. Equal categories must be adjacent, since
    // a header is placed wherever the category changes.
    if (grouped)
        std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
            const auto& pa = properties[a]->second;
            const auto& pb = properties[b]->second;
            if (pa.source_title != pb.source_title)
                return pa.source_title < pb.source_title; // none first
            return pa.category < pb.category;
        });

    const bool by_id = query.text.starts_with("@id:");
    // Everything after the four bytes of "@id:" is the key. The query was lower-cased, hence the
    // comparison below that ignores ASCII case.
    const std::string_view id = by_id ? std::string_view(query.text).substr(4) : std::string_view();
    const std::vector<std::string_view> words = by_id ? std::vector<std::string_view>() : words_of(query.text);
    const std::string selected_title = page.selected.title();
    const std::string* previous_category = nullptr;

    for (std::size_t candidate : candidates) {
        const std::string& key = properties[candidate]->first;
        const ConfigurationProperty& p = properties[candidate]->second;
        bool pass;
        if (!query.query.empty()) {
            if (by_id) {
                pass = ascii_iequal(key, id);
            } else if (words.empty()) {
                // A query with no words left consisted of "@lang:" words alone, so it lets every
                // property through to the scope check.
                pass = true;
            } else {
                const std::string& hay = cache.haystack(registry, candidate);
                pass = std::all_of(words.begin(), words.end(),
                                   [&](std::string_view w) { return hay.find(w) != std::string::npos; });
            }
        } else {
            pass = passes_section(p, page.selected);
        }
        if (pass && page.workspace_scope) {
            std::string_view scope = schema_text(p.schema, "scope");
            if (scope == "machine" || scope == "application")
                pass = false;
        }
        if (!pass)
            continue;
        // Counting goes on past the limit so that the total is known: with 75 matches and a limit
        // of 60, passing is 75 and rows holds 60.
        if (++out.passing > page.visible_limit)
            continue;
        BodyRows::Row row { key, std::nullopt };
        // Rows whose category equals the selected title get no header, as it would only repeat the
        // page's title. The category is still remembered below, so the next different one starts a
        // header.
        if (grouped && (!previous_category || *previous_category != p.category) && p.category != selected_title)
            row.header = p.category;
        previous_category = &p.category;
        out.rows.push_back(std::move(row));
    }
    return out;
}

} // namespace app::settings_page
