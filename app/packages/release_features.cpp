/*
 * Turns an extension's package.json into rows for display, sorted into named groups, with a
 * support level for each row. `scan_release_features` gets the manifest text from the installed
 * folder or the registry, parses it, translates it when there is a folder, and hands it to
 * `manifest_features`. That passes the entries of `contributes` and five top-level keys to
 * `append_contribution_features`, which picks a row shape by key and takes the level from
 * `feature_support_level`. Rows collect in one `ReleaseFeatures` in manifest order and are sorted
 * by subgroup at the end.
 */
#include "app/packages/release_features.hpp"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>

#include <fmt/format.h>

#include "app/packages/localisation.hpp"
#include "app/packages/registry_client.hpp"
#include "app/settings/configuration.hpp"
#include "base/fs.hpp"
#include "base/io.hpp"
#include "base/semver.hpp"

namespace app::packages {

namespace {

using Value = base::json::Value;

// A string member read as its text, or as the text of its `value` member; empty texts and
// unresolved "%placeholders%" count as absent.
std::optional<std::string> text_member(const Value& item, std::string_view key)
{
    // Callers may pass a bare string or number as the item; it has no members, so the answer is
    // "absent" and not an error.
    if (!item.is_object())
        return std::nullopt;
    auto it = item.find(std::string(key));
    if (it == item.end())
        return std::nullopt;
    const Value* v = &*it;
    if (v->is_object()) {
        auto inner = v->find("value");
        if (inner == v->end())
            return std::nullopt;
        v = &*inner;
    }
    if (!v->is_string())
        return std::nullopt;
    std::string text = v->get<std::string>();
    // "%title%" and "%%" are dropped here, while "50%" and a lone "%" stay, since the test needs a
    // percent sign at both ends and at least two characters.
    if (text.empty() || (text.size() >= 2 && text.front() == '%' && text.back() == '%'))
        return std::nullopt;
    return text;
}

// activationEvents → Activation Events.
std::string key_in_words(std::string_view key)
{
    std::string out;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        // Only ASCII letters are changed. Each later capital gets its own space, so a run of
        // capitals is split: "URLHandler" becomes "U R L Handler".
        if (i == 0 && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (i > 0 && c >= 'A' && c <= 'Z')
            out += ' ';
        out += c;
    }
    return out;
}

// Where the rows of a manifest key go: `group` is a key of `ReleaseFeatures::groups`, `subgroup`
// the default for items that don't bring their own.
struct Placement {
    std::string group;
    std::string subgroup;
};

// The three theme keys share one group and are told apart by subgroup, and `main` and `browser`
// join the engine row in "Extension Host". Other keys become a group named after themselves, so an
// unfamiliar key still shows up: "customEditors" gives "Custom Editors".
Placement placement_of(std::string_view key)
{
    if (key == "themes")
        return { "Themes", "Color Themes" };
    if (key == "iconThemes")
        return { "Themes", "File Icon Themes" };
    if (key == "productIconThemes")
        return { "Themes", "Product Icon Themes" };
    if (key == "configuration")
        return { "Settings", "" };
    if (key == "main" || key == "browser")
        return { "Extension Host", key_in_words(key) };
    return { key_in_words(key), "" };
}

std::string compact(const Value& value) { return value.dump(); }

// The elements of an array, or the value itself as the one item.
std::vector<const Value*> items_of(const Value& value)
{
    // The pointers refer into `value`, which has to outlive the list. An empty array gives no
    // items and so no rows, while a null or a plain string counts as one item.
    std::vector<const Value*> items;
    if (value.is_array())
        for (const auto& item : value)
            items.push_back(&item);
    else
        items.push_back(&value);
    return items;
}

// The group comes into being with its first row, so a key that yields no rows leaves no empty
// group behind.
void push_row(ReleaseFeatures& features, const std::string& group, FeatureRow row)
{
    features.groups[group].push_back(std::move(row));
}

// A string is returned unchanged; from an array the string elements are joined and the others
// skipped, so ["a", 3, "b"] with ", " gives "a, b". Any other kind of value gives an empty text.
std::string joined_texts(const Value& value, std::string_view separator)
{
    if (value.is_string())
        return value.get<std::string>();
    std::string out;
    if (value.is_array())
        for (const auto& part : value)
            if (part.is_string()) {
                if (!out.empty())
                    out += separator;
                out += part.get<std::string>();
            }
    return out;
}

// `configuration` may be one section or an array of them; both become one row per property, with
// the section title as subgroup. The manifest has to be an object, which `manifest_features`
// checks before it gets here.
void append_configuration(const Value& manifest, ReleaseFeatures& features, const Value& value)
{
    const std::vector<const Value*> items = items_of(value);
    const std::string name = manifest.value("name", std::string());
    std::string display_name;
    if (auto it = manifest.find("displayName"); it != manifest.end() && it->is_string())
        display_name = it->get<std::string>();
    for (const Value* item : items) {
        if (!item->is_object())
            continue;
        const std::string subgroup = text_member(*item, "title").value_or("");
        // The prefix is worked out per section and then used for the title of each property in it.
        // `items.size()` also counts entries that the loop skips for not being objects.
        const std::string prefix
            = settings::configuration_section_id(name, display_name, value.is_array(), items.size(), *item);
        auto properties = item->find("properties");
        if (properties == item->end() || !properties->is_object())
            continue;
        for (const auto& [key, schema] : properties->items()) {
            FeatureRow row;
            row.subgroup = subgroup;
            row.label = settings::configuration_property_title(key, schema, prefix);
            // The Markdown text wins over the plain one, and the flag is set only together with
            // it, so a plain description is not marked as Markdown. An unresolved placeholder in
            // `markdownDescription` counts as absent and lets `description` take over.
            if (auto markdown = text_member(schema, "markdownDescription")) {
                row.detail = *markdown;
                row.markdown = true;
            } else {
                row.detail = text_member(schema, "description").value_or("");
            }
            // The label is a title made for reading, so the exact setting key is kept here.
            row.note = key;
            row.support = feature_support_level("configuration", row.label);
            push_row(features, "Settings", std::move(row));
        }
    }
}

// Tells whether the extension itself declares this menu id under `contributes.submenus`. Missing
// or wrongly typed members mean no.
bool is_own_submenu(const Value& manifest, std::string_view menu)
{
    auto contributes = manifest.find("contributes");
    if (contributes == manifest.end() || !contributes->is_object())
        return false;
    auto submenus = contributes->find("submenus");
    if (submenus == contributes->end() || !submenus->is_array())
        return false;
    // Comparing optionals means that a submenu without a usable `id` gives an empty one, which
    // can't equal the wrapped menu name.
    return std::any_of(submenus->begin(), submenus->end(),
                       [&](const Value& s) { return text_member(s, "id") == std::optional<std::string>(menu); });
}

} // namespace

// Grades one row from its manifest key. `item` matters for just two keys, `menus` (the menu id)
// and `activationEvents` (the event); for the rest the key decides. A key in neither list, such as
// `browser` or `extensionPack`, ends up Unsupported.
FeatureSupport feature_support_level(std::string_view key, std::string_view item)
{
    static constexpr std::array<std::string_view, 12> supported {
        "ostrelViewer", "ostrelVirtualDocuments", "configurationDefaults", "semanticTokenTypes", "semanticTokenModifiers",
        "semanticTokenScopes", "themes", "iconThemes", "jsonValidation", "grammars", "commands", "extensionDependencies"
    };
    static constexpr std::array<std::string_view, 10> partial { "customEditors", "taskDefinitions", "views",
                                                                "viewsContainers", "walkthroughs", "submenus",
                                                                "configuration", "languages", "keybindings", "main" };
    if (std::find(supported.begin(), supported.end(), key) != supported.end())
        return FeatureSupport::Supported;
    if (key == "menus")
        return item == "commandPalette" || item == "editor/context" || item == "explorer/context" ? FeatureSupport::Partial
                                                                                                   : FeatureSupport::Unsupported;
    if (std::find(partial.begin(), partial.end(), key) != partial.end())
        return FeatureSupport::Partial;
    if (key == "activationEvents") {
        // The part before the first colon is the kind: "onLanguage:python" gives "onLanguage".
        // Without a colon `find` returns `npos` and the whole text is kept, as for "*".
        std::string_view kind = item.substr(0, item.find(':'));
        for (std::string_view known : { "*", "onCommand", "onFileSystem", "onLanguage", "onStartupFinished", "workspaceContains" })
            if (kind == known)
                return FeatureSupport::Supported;
        return FeatureSupport::Unsupported;
    }
    return FeatureSupport::Unsupported;
}

// Picks the label from the first usable member in a fixed order of preference, then a detail that
// differs from it. For {"command": "x.run", "title": "Run"} the label is "Run" and the detail
// "x.run".
std::pair<std::string, std::string> feature_row_text(const Value& item)
{
    if (item.is_string())
        return { item.get<std::string>(), {} };
    std::string label;
    bool found = false;
    for (std::string_view key : { "label", "title", "name", "id", "command", "scopeName", "language", "type", "path", "view", "key" })
        if (auto text = text_member(item, key)) {
            label = *text;
            found = true;
            break;
        }
    if (!found) {
        // Reached when none of the keys gave a text. The first alias is tried next, then the
        // item's JSON text, so that the row has something to show even for a number or an empty
        // object.
        auto aliases = item.is_object() ? item.find("aliases") : item.end();
        if (item.is_object() && aliases != item.end() && aliases->is_array() && !aliases->empty() && aliases->front().is_string())
            label = aliases->front().get<std::string>();
        else
            label = compact(item);
    }
    std::string detail;
    // A member that repeats the label is passed over: {"id": "a", "path": "./a.json"} gives label
    // "a" and detail "./a.json", and {"id": "a"} alone has an empty detail.
    for (std::string_view key : { "command", "id", "scopeName", "path", "description" })
        if (auto text = text_member(item, key); text && *text != label) {
            detail = *text;
            break;
        }
    return { label, detail };
}

// Adds the rows of one manifest key. Keys whose value is a map rather than a list are handled
// first and return; what remains goes through the general loop at the end, which makes one row per
// item.
void append_contribution_features(const Value& manifest, ReleaseFeatures& features, std::string_view key, const Value& value)
{
    const Placement place = placement_of(key);
    if (key == "configuration") {
        append_configuration(manifest, features, value);
        return;
    }
    const std::vector<const Value*> items = items_of(value);
    if (key == "semanticTokenScopes") {
        for (const Value* item : items) {
            // A non-object has no members to search, so `end()` stands in for the result, and the
            // next test checks the type again before `scopes` is dereferenced.
            auto scopes = item->is_object() ? item->find("scopes") : item->end();
            if (!item->is_object() || scopes == item->end() || !scopes->is_object())
                continue;
            // One row per token selector: language "ts" with {"type": ["a", "b"]} gives subgroup
            // "ts", label "type" and detail "a, b".
            for (const auto& [scope, values] : scopes->items())
                push_row(features, place.group,
                         { text_member(*item, "language").value_or(""), scope, joined_texts(values, ", "), std::nullopt, false,
                           feature_support_level(key, scope) });
        }
        return;
    }
    if (key == "configurationDefaults") {
        if (value.is_object())
            for (const auto& [setting, v] : value.items())
                push_row(features, place.group,
                         { "", setting, compact(v), std::nullopt, false, feature_support_level(key, setting) });
        return;
    }
    // These keys may map an id to a list, and the id then becomes the subgroup. When the value is
    // an array instead, as `taskDefinitions` can be, the condition fails and the general loop
    // handles it.
    if ((key == "menus" || key == "taskDefinitions" || key == "views" || key == "viewsContainers") && value.is_object()) {
        for (const auto& [id, list] : value.items()) {
            if (!list.is_array())
                continue;
            for (const auto& element : list) {
                auto [label, detail] = feature_row_text(element);
                // A menu entry is graded by the menu it sits in, not by its own label. The
                // extension's own submenus come first, because `feature_support_level` knows just
                // three menu ids and would call them Unsupported.
                FeatureSupport support = key != "menus"        ? feature_support_level(key, label)
                    : is_own_submenu(manifest, id)            ? FeatureSupport::Partial
                                                               : feature_support_level(key, id);
                push_row(features, place.group, { id, label, detail, std::nullopt, false, support });
            }
        }
        return;
    }
    for (const Value* item : items) {
        auto [label, detail] = feature_row_text(*item);
        // An entry here is recognised by the files it matches, so both texts from
        // `feature_row_text` are replaced. Without `fileMatch` the label is left empty.
        if (key == "jsonValidation" && item->is_object()) {
            auto match = item->find("fileMatch");
            label = match == item->end() ? std::string() : joined_texts(*match, ", ");
            detail = text_member(*item, "url").value_or("");
        } else if (key == "commands") {
            // Category "Git" and title "Pull" give "Git: Pull"; the detail still holds the command
            // id.
            if (auto category = text_member(*item, "category"))
                label = *category + ": " + label;
        } else if (key == "keybindings") {
            // The label stays the command. The detail lists the key for each platform and the
            // condition, so "ctrl+k" and "cmd+k" give "ctrl+k · cmd+k".
            std::string keys;
            for (std::string_view k : { "key", "mac", "win", "linux", "when" })
                if (auto text = text_member(*item, k)) {
                    if (!keys.empty())
                        keys += " · ";
                    keys += *text;
                }
            detail = keys;
        }
        // Graded before the row is built, since the next statement moves the label away.
        FeatureSupport support = feature_support_level(key, label);
        push_row(features, place.group, { place.subgroup, std::move(label), std::move(detail), std::nullopt, false, support });
    }
}

// Builds the whole result from a parsed manifest. A manifest that isn't an object gives an empty
// result, not an error.
ReleaseFeatures manifest_features(const Value& manifest)
{
    ReleaseFeatures features;
    if (!manifest.is_object())
        return features;
    if (auto main = text_member(manifest, "main")) {
        // Creates an empty list first, so a manifest with `main` but no `engines.node` can be told
        // from one without `main`.
        features.node_requirements.emplace();
        auto engines = manifest.find("engines");
        if (engines != manifest.end() && engines->is_object())
            if (auto node = engines->find("node"); node != engines->end() && node->is_string())
                features.node_requirements->push_back(node->get<std::string>());
    }
    if (auto contributes = manifest.find("contributes"); contributes != manifest.end() && contributes->is_object())
        for (const auto& [key, value] : contributes->items())
            append_contribution_features(manifest, features, key, value);
    // These keys stand beside `contributes`, not in it, but take the same path. A `main` of
    // "./out/a.js" becomes one row in "Extension Host" with subgroup "Main" and the path as label.
    for (std::string_view key : { "activationEvents", "extensionPack", "extensionDependencies", "main", "browser" })
        if (auto it = manifest.find(std::string(key)); it != manifest.end())
            append_contribution_features(manifest, features, key, *it);
    auto engines = manifest.find("engines");
    if (engines != manifest.end() && engines->is_object())
        if (auto vscode = engines->find("vscode"); vscode != engines->end() && vscode->is_string()) {
            // The row starts as Partial and is raised to Supported only if the requested range
            // contains the advertised version. A requirement that can't be parsed and one that
            // doesn't match both stay Partial and differ in the detail text.
            const std::string requirement = vscode->get<std::string>();
            FeatureRow row { "Compatibility", fmt::format("engines.vscode {}", requirement), {}, std::nullopt, false,
                             FeatureSupport::Partial };
            auto range = base::semver::parse_range(requirement);
            auto advertised = base::semver::parse(advertised_vscode_version);
            if (!range || !advertised)
                row.detail = fmt::format("Could not interpret this requirement. Ostrel advertises {}.", advertised_vscode_version);
            else if (range->contains(*advertised)) {
                row.detail = fmt::format("Ostrel advertises {}, within the requested range. Individual APIs may vary.",
                                         advertised_vscode_version);
                row.support = FeatureSupport::Supported;
            } else
                row.detail = fmt::format("Version mismatch. Ostrel advertises {}. This extension may use unavailable APIs.",
                                         advertised_vscode_version);
            push_row(features, "Extension Host", std::move(row));
        }
    // The stable sort brings rows of one subgroup together and keeps their manifest order within
    // it; a plain sort could shuffle them. Rows with an empty subgroup come first.
    for (auto& [name, rows] : features.groups)
        std::stable_sort(rows.begin(), rows.end(), [](const FeatureRow& a, const FeatureRow& b) { return a.subgroup < b.subgroup; });
    return features;
}

// Gets the manifest text, parses it and builds the features. Read, download and parse failures
// come back as an error, and `TRY` passes on those of the two readers.
base::Result<ReleaseFeatures> scan_release_features(const app::state::Entry& entry,
                                                    const std::optional<std::filesystem::path>& folder, std::string_view locale)
{
    std::string body;
    if (folder) {
        // The installed copy of the release's manifest, read under the same cap as the
        // registry's own.
        const std::filesystem::path manifest = *folder / "package.json";
        base::Fd file(::open(manifest.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file)
            return base::fail(base::Error(base::os_error(errno)).context(fmt::format("Could not read '{}'", manifest.string())));
        body = TRY(read_registry_body_capped(std::move(file), feature_manifest_limit));
    } else {
        if (!entry.files.manifest)
            return base::fail("The registry did not provide a feature manifest for this release");
        body = TRY(block_on_registry_request(*entry.files.manifest, feature_manifest_limit));
    }
    // With exceptions turned off, malformed text gives a discarded value, which the next line
    // turns into an error.
    Value manifest = Value::parse(body, nullptr, false);
    if (manifest.is_discarded())
        return base::fail("The extension manifest is not valid JSON");
    // Has to happen before the rows are built, because `text_member` treats leftover placeholders
    // as absent. A registry manifest keeps them, so a command titled "%t%" is then labelled with
    // its command id.
    if (folder)
        manifest = localize_json_value(manifest, load_package_nls(locale, *folder));
    return manifest_features(manifest);
}

} // namespace app::packages
