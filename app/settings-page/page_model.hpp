// What the settings page shows, apart from drawing it: its sections and their ids, the
// parsed search, the category tree with its keys, which registry keys the body lists,
// and the page state with the events that change it. Everything here runs on the UI
// thread; the drawing in `settings_page` reads it.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings/configuration.hpp"

namespace app::settings_page {

// A category of the page; equal when kind and texts are equal byte for byte, ordered
// by kind in declaration order, then by the texts.
struct SettingsSection {
    enum class Kind { Ostrel, Editor, Updates, Git, Extensions, Extension, Section };
    Kind kind { Kind::Ostrel };
    std::string name;     // Extension: the source title; Section: the parent
    std::string category; // Section only

    static SettingsSection extension(std::string name) { return { Kind::Extension, std::move(name), {} }; }
    static SettingsSection section(std::string parent, std::string category)
    {
        return { Kind::Section, std::move(parent), std::move(category) };
    }

    std::string title() const;
    // The variant name, with the texts quoted and escaped: `Section("a", "b")`.
    std::string id_form() const;

    auto operator<=>(const SettingsSection&) const = default;
    bool operator==(const SettingsSection&) const = default;
};

SettingsSection section_of_property(const settings::ConfigurationProperty& property);

// The search text trimmed and lower-cased; the first "@lang:" word names the language
// (none when empty), every "@lang:" word is left out of `text`.
struct ParsedQuery {
    std::string query;
    std::optional<std::string> language;
    std::string text;
};
ParsedQuery parse_settings_query(std::string_view search_text);

struct CategoryEntry {
    SettingsSection section;
    std::uint32_t depth { 0 };
    bool expandable { false };
};

// Each extension's source title with the sections filed under other categories.
using ExtensionGroups = std::map<std::string, std::set<SettingsSection>>;
ExtensionGroups extension_groups(const settings::ConfigurationRegistry& registry);

std::vector<CategoryEntry> category_entries(const ExtensionGroups& groups, bool workspace_scope,
                                            const std::set<SettingsSection>& expanded);
std::vector<CategoryEntry> category_entries(const settings::ConfigurationRegistry& registry, bool workspace_scope,
                                            const std::set<SettingsSection>& expanded);

// A key of the category tree: whether it was consumed, and the entry to select then.
struct TreeKeyOutcome {
    bool consumed { false };
    std::optional<std::size_t> select;
};
TreeKeyOutcome category_tree_key(std::string_view key, const std::vector<CategoryEntry>& entries,
                                 const SettingsSection& selected, std::set<SettingsSection>& expanded);

inline constexpr std::size_t settings_rows_per_step = 60;

// The state of one settings tab. The search text lives in the page's input; the events
// below are what the page does when it changes.
struct SettingsPage {
    std::uint64_t tab_id { 0 };
    std::optional<std::filesystem::path> workspace_folder;
    SettingsSection selected;
    std::set<SettingsSection> expanded;
    std::size_t visible_limit { settings_rows_per_step };
    bool workspace_scope { false };
    bool editor_open { false };

    // Whether the search text must be cleared.
    [[nodiscard]] bool select_section(SettingsSection section, bool search_empty);
    void set_scope(bool workspace);
    void show_more() { visible_limit += settings_rows_per_step; }
    void search_changed();
    bool workspace_mode() const { return workspace_folder && workspace_scope; }
};

// The lower-cased "key category title description" of every property, in key order,
// built once per registry revision, so typing a query never lower-cases them again.
class HaystackCache {
public:
    // The properties in key order, with their haystacks once a text query asked for them.
    const std::vector<const std::pair<const std::string, settings::ConfigurationProperty>*>&
    properties(const settings::ConfigurationRegistry& registry);
    const std::string& haystack(const settings::ConfigurationRegistry& registry, std::size_t index);
    const ExtensionGroups& groups(const settings::ConfigurationRegistry& registry);
    std::uint64_t rebuilds() const { return m_rebuilds; }

private:
    void sync(const settings::ConfigurationRegistry& registry);

    std::uint64_t m_revision { ~std::uint64_t(0) };
    const settings::ConfigurationRegistry* m_registry { nullptr };
    std::uint64_t m_rebuilds { 0 };
    std::vector<const std::pair<const std::string, settings::ConfigurationProperty>*> m_properties;
    std::vector<std::string> m_haystacks; // empty until a text query needs them
    std::optional<ExtensionGroups> m_groups;
};

// The registry rows of the body: the keys to draw (at most the visible limit), whether
// a group header comes before each, and how many passed in all.
struct BodyRows {
    struct Row {
        std::string key;
        std::optional<std::string> header; // the category, in the grouped view
    };
    std::vector<Row> rows;
    std::size_t passing { 0 };
    bool restricted { false };
    // Whether the built-in rows are asked for.
    bool builtin_rows { false };
};

BodyRows body_rows(const settings::ConfigurationRegistry& registry, const ParsedQuery& query, const SettingsPage& page,
                   bool folder_trusted, HaystackCache& cache);

} // namespace app::settings_page
