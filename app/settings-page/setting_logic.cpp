/*
 * Decides from a setting's schema, its values and the registry how it is edited, labelled and
 * described. One rule for scalar schemas serves single settings, the properties of an object and
 * the items of a list, and so determines which editor form is offered. Choice options keep the
 * order of the schema's enum, and matching, button text and menu keys all work with positions in
 * that list. Setting references in Markdown become links whose address can be turned back into a
 * key, with one character rule for both directions. Nothing is kept between calls.
 */
#include "app/settings-page/setting_logic.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "text/markdown/parser.hpp"

namespace app::settings_page {

namespace {

// Checked before each schema member is read with at(), which needs the key to exist.
bool has(const json::Value& v, const char* name) { return v.is_object() && v.contains(name); }

bool is_scalar_value(const json::Value& v) { return v.is_null() || v.is_boolean() || v.is_number() || v.is_string(); }

// Label and description lists may be shorter than the enum or hold other types. With two labels
// for three values, index 2 gives nothing and the caller falls back.
std::optional<std::string> string_at(const json::Value& schema, const char* list, std::size_t i)
{
    if (!has(schema, list) || !schema.at(list).is_array() || i >= schema.at(list).size() || !schema.at(list)[i].is_string())
        return std::nullopt;
    return schema.at(list)[i].get<std::string>();
}

} // namespace

// Every word must occur somewhere in the keywords, also inside a longer word, in any order. Blank
// search text has no words and matches. Case is compared exactly, so both texts must come in the
// same case.
bool section_matches_query(std::string_view search_text, std::string_view keywords)
{
    std::size_t i = 0;
    while (i < search_text.size()) {
        while (i < search_text.size() && base::utf8::is_ascii_space(search_text[i]))
            ++i;
        std::size_t start = i;
        while (i < search_text.size() && !base::utf8::is_ascii_space(search_text[i]))
            ++i;
        // The word is empty only when the text ended in whitespace; that must not count as a miss.
        if (i > start && keywords.find(search_text.substr(start, i - start)) == std::string_view::npos)
            return false;
    }
    return true;
}

std::vector<std::size_t> matching_builtin_sections(std::string_view search_text)
{
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < builtin_section_keywords.size(); ++i)
        if (section_matches_query(search_text, builtin_section_keywords[i]))
            out.push_back(i);
    return out;
}

// Checks the places from the most specific to the least: the value stored for this target, the
// profile's entry for the folder, the profile's general configuration, then the registered
// default. The first hit names the source, so the order of the checks is the precedence.
std::string setting_source_text(const settings::ConfigurationRegistry& registry, const settings::Settings& profile,
                                const settings::SettingAddress& target, bool workspace_scope, bool restricted,
                                bool stored_present)
{
    const std::string& key = target.key;
    if (stored_present) {
        if (restricted) {
            for (const std::string& r : registry.restricted_keys)
                if (key == r || (key.starts_with(r) && key.size() > r.size() && key[r.size()] == '.'))
                    return "Ignored in Restricted Mode";
        }
        return workspace_scope ? "Workspace override" : "User override";
    }
    if (target.folder) {
        auto it = profile.vscode.workspaces.find(target.folder->native());
        if (it != profile.vscode.workspaces.end() && it->second.is_object() && it->second.contains(key))
            return "Inherited from profile workspace settings";
    }
    if (profile.vscode.configuration.is_object() && profile.vscode.configuration.contains(key))
        return "User override";
    if (auto it = registry.default_sources.find(key); it != registry.default_sources.end())
        return "Default from " + it->second;
    return "No default";
}

// A non-empty enum made up of scalars is enough, whatever the type says. Failing that, a single
// scalar type counts only if there is no enum array: type "string" with an enum holding an object
// is not scalar. A type given as a list is not accepted either.
bool is_scalar_setting(const json::Value& schema)
{
    if (has(schema, "enum") && schema.at("enum").is_array() && !schema.at("enum").empty()) {
        const json::Value& e = schema.at("enum");
        if (std::all_of(e.begin(), e.end(), is_scalar_value))
            return true;
    }
    if (has(schema, "type") && schema.at("type").is_string()) {
        const std::string& t = schema.at("type").get_ref<const std::string&>();
        if (t == "string" || t == "integer" || t == "number" || t == "boolean")
            return !(has(schema, "enum") && schema.at("enum").is_array());
    }
    return false;
}

// A boolean with an enum array is excluded even when that array is empty.
bool is_plain_boolean(const json::Value& schema)
{
    return has(schema, "type") && schema.at("type") == "boolean" && !(has(schema, "enum") && schema.at("enum").is_array());
}

EditorForm choose_editor(const json::Value& schema, const std::optional<json::Value>& effective)
{
    if (is_scalar_setting(schema))
        return EditorForm::Scalar;
    if (has(schema, "type") && schema.at("type") == "object" && has(schema, "properties")
        && schema.at("properties").is_object() && !schema.at("properties").empty()) {
        const json::Value& props = schema.at("properties");
        bool all_scalar = std::all_of(props.begin(), props.end(), [](const json::Value& p) { return is_scalar_setting(p); });
        // Each key of the current value needs a declared property, since an undeclared one would
        // have no field in the form. One such key sends the whole setting to the JSON file. No
        // value at all is fine.
        bool declared = !effective
            || (effective->is_object()
                && std::all_of(effective->items().begin(), effective->items().end(),
                               [&](const auto& m) { return props.contains(m.key()); }));
        if (all_scalar && declared)
            return EditorForm::Object;
    }
    // Unlike the object form, the list form needs a current value that is an array; a list setting
    // without one is edited as JSON.
    if (has(schema, "type") && schema.at("type") == "array" && has(schema, "items") && is_scalar_setting(schema.at("items"))
        && effective && effective->is_array())
        return EditorForm::List;
    return EditorForm::EditInSettingsJson;
}

// Strings appear without quotes, everything else as compact JSON. A value that cannot be written
// gives an empty text.
std::string value_display_text(const json::Value& value)
{
    if (value.is_string())
        return value.get<std::string>();
    auto text = json::write(value, json::Style::Compact);
    return text ? *text : std::string();
}

std::vector<ChoiceOption> choice_options(const json::Value& schema)
{
    std::vector<ChoiceOption> out;
    if (!has(schema, "enum") || !schema.at("enum").is_array())
        return out;
    const json::Value& values = schema.at("enum");
    for (std::size_t i = 0; i < values.size(); ++i) {
        ChoiceOption o;
        o.value = values[i];
        if (auto label = string_at(schema, "enumItemLabels", i))
            o.label = *label;
        else if (values[i].is_string() && values[i].get_ref<const std::string&>().empty())
            o.label = "\"\"";
        else
            o.label = value_display_text(values[i]);
        // The Markdown description wins when both lists have one for this value. The choice is
        // made per value, so one enum may mix the two.
        if (auto md = string_at(schema, "markdownEnumDescriptions", i)) {
            o.description = *md;
            o.is_markdown = true;
        } else if (auto plain = string_at(schema, "enumDescriptions", i)) {
            o.description = *plain;
        }
        out.push_back(std::move(o));
    }
    return out;
}

std::optional<std::size_t> matching_option(const std::vector<ChoiceOption>& options,
                                           const std::optional<json::Value>& current)
{
    if (!current)
        return std::nullopt;
    for (std::size_t i = 0; i < options.size(); ++i)
        if (json::equal(options[i].value, *current))
            return i;
    return std::nullopt;
}

// A current value outside the options is still shown: with options 1 and 2 and the value 3, the
// button reads "3". The prompts appear only when there is no value.
std::string choice_button_text(const std::vector<ChoiceOption>& options, const std::optional<json::Value>& current,
                               bool list_item)
{
    if (auto i = matching_option(options, current))
        return options[*i].label;
    if (current)
        return value_display_text(*current);
    return list_item ? "Add item\u2026" : "Select\u2026";
}

// No result means the key was not handled. The highlight stops at both ends instead of wrapping
// around.
std::optional<ChoiceKeyOutcome> choice_menu_key(std::string_view key, std::size_t highlighted, std::size_t count)
{
    // Must come before the subtraction, which would wrap to a huge number for an empty list.
    if (count == 0)
        return std::nullopt;
    std::size_t last = count - 1;
    // The highlight may be left over from a longer list: 9 with four options becomes 3, and "up"
    // then gives 2.
    highlighted = std::min(highlighted, last);
    if (key == "up")
        return ChoiceKeyOutcome { highlighted == 0 ? 0 : highlighted - 1 };
    if (key == "down")
        return ChoiceKeyOutcome { std::min(highlighted + 1, last) };
    if (key == "home")
        return ChoiceKeyOutcome { 0 };
    if (key == "end")
        return ChoiceKeyOutcome { last };
    if (key == "enter" || key == "space")
        return ChoiceKeyOutcome { highlighted, true, false };
    if (key == "escape")
        return ChoiceKeyOutcome { highlighted, false, true };
    return std::nullopt;
}

// The part is added after a slash, so each row of one setting gets its own id: key "a.b" with list
// index 2 gives "setting-a.b/2", and the setting as a whole gives "setting-a.b".
std::string setting_element_id(const settings::SettingTarget& target)
{
    std::string id = "setting-" + target.address.key;
    if (const auto* p = std::get_if<settings::SettingTarget::Property>(&target.part))
        id += "/" + p->name;
    else if (const auto* item = std::get_if<settings::SettingTarget::ListItem>(&target.part))
        id += "/" + std::to_string(item->index);
    return id;
}

namespace {

constexpr std::string_view setting_link_prefix = "#";

// The cast matters where char is signed: bytes of non-ASCII characters would be negative there and
// be refused along with the spaces and control characters.
bool key_char(char c) { return c != '#' && c != '`' && c != '[' && c != ']' && c != '(' && c != ')' && static_cast<unsigned char>(c) > ' '; }

std::string escape_link_text(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '[' || c == ']' || c == '*' || c == '_' || c == '`' || c == '<' || c == '&')
            out += '\\';
        out += c;
    }
    return out;
}

void collect_plain(const ::text::markdown::Node& node, std::string& out)
{
    using ::text::markdown::NodeType;
    // Adds a separator only where one is missing, and never at the start, so nested blocks that
    // end together leave a single space.
    auto space = [&] {
        if (!out.empty() && out.back() != ' ')
            out += ' ';
    };
    switch (node.type) {
    case NodeType::Text:
    case NodeType::InlineCode:
    case NodeType::Code:
    case NodeType::InlineMath:
    case NodeType::Math:
        out += node.value;
        return;
    case NodeType::Break:
        space();
        return;
    case NodeType::Image:
    case NodeType::ImageReference:
        out += node.alt.value_or("");
        return;
    case NodeType::Html:
    case NodeType::Definition:
    case NodeType::Yaml:
    case NodeType::Toml:
    case NodeType::MdxFlowExpression:
    case NodeType::MdxTextExpression:
    case NodeType::MdxjsEsm:
        return;
    default:
        break;
    }
    for (const auto& child : node.children) {
        collect_plain(child, out);
        // Only blocks are followed by a space, which keeps two paragraphs from running together.
        // Inline nodes add none, so a word that is partly bold stays one word.
        NodeType t = child.type;
        if (t == NodeType::Paragraph || t == NodeType::Heading || t == NodeType::Blockquote || t == NodeType::List
            || t == NodeType::ListItem || t == NodeType::Table || t == NodeType::TableRow || t == NodeType::TableCell
            || t == NodeType::Code || t == NodeType::Math || t == NodeType::FootnoteDefinition)
            space();
    }
}

} // namespace

// Replaces #key# by a link when title_of knows the key, leaving fenced code untouched. If
// "editor.tabSize" is titled "Tab Size", then "See `#editor.tabSize#`." becomes "See [Tab
// Size](<#editor.tabSize>).", with both backticks gone.
std::string link_setting_references(std::string_view markdown, const SettingTitle& title_of)
{
    std::string out;
    out.reserve(markdown.size());
    bool fenced = false;
    for (std::size_t start = 0; start < markdown.size();) {
        std::size_t stop = markdown.find('\n', start);
        // The line keeps its newline, so the output has the same line breaks as the input. The
        // last line may have none.
        stop = stop == std::string_view::npos ? markdown.size() : stop + 1;
        std::string_view line = markdown.substr(start, stop - start);
        start = stop;
        std::size_t indent = line.find_first_not_of(' ');
        bool fence = indent != std::string_view::npos && indent < 4
            && (line.substr(indent).starts_with("```") || line.substr(indent).starts_with("~~~"));
        if (fence)
            fenced = !fenced;
        if (fence || fenced) {
            out += line;
            continue;
        }
        for (std::size_t i = 0; i < line.size();) {
            std::size_t end = i + 1;
            while (line[i] == '#' && end < line.size() && key_char(line[end]))
                ++end;
            std::optional<std::string> title;
            if (line[i] == '#' && end > i + 1 && end < line.size() && line[end] == '#')
                title = title_of(line.substr(i + 1, end - i - 1));
            // Only one character is copied, so the closing # of a failed reference can still open
            // the next: in "#a#editor.x#" with "a" unknown, "editor.x" is found.
            if (!title) {
                out += line[i++];
                continue;
            }
            std::string_view key = line.substr(i + 1, end - i - 1);
            // A reference written as code loses its backticks: the link shows the title.
            bool quoted = i > 0 && line[i - 1] == '`' && end + 1 < line.size() && line[end + 1] == '`';
            if (quoted)
                out.pop_back();
            out += "[" + escape_link_text(*title) + "](<" + std::string(setting_link_prefix) + std::string(key) + ">)";
            i = end + 1 + (quoted ? 1 : 0);
        }
    }
    return out;
}

// Gives nothing for a bare "#", for ordinary web addresses and for text with a character no key
// may hold. An anchor such as "#usage" passes, so the caller must still look the key up.
std::optional<std::string> setting_link_key(std::string_view url)
{
    if (!url.starts_with(setting_link_prefix) || url.size() == setting_link_prefix.size())
        return std::nullopt;
    std::string_view key = url.substr(setting_link_prefix.size());
    if (!std::all_of(key.begin(), key.end(), key_char))
        return std::nullopt;
    return std::string(key);
}

std::string markdown_plain_text(std::string_view markdown)
{
    auto tree = ::text::markdown::parse(markdown);
    // When parsing fails the source text is returned, markup included, so the description can
    // still be searched.
    if (!tree)
        return std::string(markdown);
    std::string out;
    collect_plain(*tree, out);
    // The last block leaves its separator behind.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

} // namespace app::settings_page
