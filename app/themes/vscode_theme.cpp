/*
 * Turns VS Code colour themes into the colours, highlight styles and tokenizer rules the app uses.
 * A path is first expanded into theme sources, then one source is converted: its file and the
 * chain of files it includes are merged into a single MergedColorTheme, and the app theme, editor
 * highlight theme and tokenizer theme are all derived from that merge. Merging runs from the
 * included file to the including one, so later values replace earlier ones and later token rules
 * win ties. A stack of canonical paths is passed down the recursion to bound the include chain and
 * detect cycles. Failures travel back as base::Result, mostly with the path added as context, and
 * the background entry point hands over success or failure through one callback.
 */
#include "app/themes/vscode_theme.hpp"
#include "app/themes/property_list.hpp"
#include "textmate/theme.hpp"

#include "app/packages/localisation.hpp"
#include "app/packages/verification.hpp"
#include "app/settings/policy_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <system_error>

#include "base/fs.hpp"
#include "base/json_relaxed.hpp"
#include "base/utf8.hpp"
#include "gui/context.hpp"
#include "ui-components/theme/theme_color.hpp"

namespace app::themes {

namespace fs = std::filesystem;
namespace json = base::json;
using ui_components::theme::ColorSlot;

namespace {

// The cast matters: isxdigit is undefined for negative values, which a plain char can hold for
// bytes above 0x7F.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

base::Error os_error(const std::error_code& ec) { return base::Error(ec.message()); }

// Whether `path` lies inside `root`, compared component by component.
bool inside(const fs::path& root, const fs::path& path)
{
    // Comparing components rather than text keeps siblings apart: for root /a/b the path /a/bc/x
    // fails at "b" against "bc", though the strings share a prefix. Nothing is resolved here, so
    // both paths must already be canonical or ".." and links would mislead the result.
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        // A root written with a trailing slash ends in an empty component, which has no
        // counterpart to match in the path.
        if (r->empty())
            continue;
        if (p == path.end() || *r != *p)
            return false;
    }
    // A path equal to the root also counts as inside; resolve_theme_resource rejects that case
    // through its regular-file test.
    return true;
}

const char* type_name(const json::Node& node)
{
    // These words end up in the messages built by type_error. Signed and unsigned numbers share
    // one word because the difference means nothing to a theme author.
    switch (node.kind) {
    case json::Node::Kind::Null: return "null";
    case json::Node::Kind::Bool: return "boolean";
    case json::Node::Kind::Unsigned:
    case json::Node::Kind::Signed: return "integer";
    case json::Node::Kind::Float: return "floating point";
    case json::Node::Kind::String: return "string";
    case json::Node::Kind::Array: return "sequence";
    case json::Node::Kind::Object: return "map";
    }
    return "value";
}

base::Error type_error(const json::Node& node, std::string_view expected)
{
    return base::Error(std::string("invalid type: ") + type_name(node) + ", expected " + std::string(expected));
}

// The members of a record, each listed key at most once.
base::Result<void> check_duplicates(const json::Node& object, std::initializer_list<std::string_view> keys)
{
    // Only the listed keys are checked, so unknown keys may repeat without an error. Running this
    // before member() matters, since member() returns the first match and would silently ignore a
    // second one.
    for (std::string_view key : keys) {
        int seen = 0;
        for (const auto& m : object.members)
            seen += m.key == key;
        if (seen > 1)
            return base::fail("duplicate field `" + std::string(key) + "`");
    }
    return {};
}

const json::Node* member(const json::Node& object, std::string_view key)
{
    // Returns a pointer into `object`, valid only while that tree lives and is not changed. Null
    // means the key is absent, which differs from a key present with a JSON null.
    for (const auto& m : object.members)
        if (m.key == key)
            return &m.value;
    return nullptr;
}

base::Result<std::optional<std::string>> optional_string(const json::Node* node)
{
    // An absent key and an explicit null give the same empty optional; any other non-string value
    // is an error.
    if (!node || node->is_null())
        return std::optional<std::string> {};
    if (node->kind != json::Node::Kind::String)
        return base::fail(type_error(*node, "a string"));
    return std::optional<std::string>(node->string);
}

base::Result<std::vector<std::string>> read_scopes(const json::Node* node)
{
    // Accepts a comma-separated string or an array of strings. An empty result has a meaning of
    // its own: global_token_settings takes a rule without scopes as the theme's defaults.
    std::vector<std::string> out;
    if (!node || node->is_null())
        return out;
    if (node->kind == json::Node::Kind::String) {
        std::string_view text = node->string;
        std::size_t start = 0;
        while (true) {
            std::size_t comma = text.find(',', start);
            std::string_view piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
            while (!piece.empty() && base::utf8::is_ascii_space(piece.front()))
                piece.remove_prefix(1);
            while (!piece.empty() && base::utf8::is_ascii_space(piece.back()))
                piece.remove_suffix(1);
            // Empty pieces are kept, so "a,,b" gives "a", "" and "b", and a string always yields
            // at least one entry. A rule whose scope is a string therefore never counts as a
            // scopeless rule.
            out.emplace_back(piece);
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        return out;
    }
    if (node->kind == json::Node::Kind::Array) {
        for (const auto& item : node->items) {
            if (item.kind != json::Node::Kind::String)
                return base::fail("data did not match any variant of untagged enum Scopes");
            // Array items are stored as written, commas included; rule_score splits them again
            // when it matches.
            out.push_back(item.string);
        }
        return out;
    }
    return base::fail("data did not match any variant of untagged enum Scopes");
}

base::Result<TokenRule> read_rule(const json::Node& node)
{
    // Scope is optional but settings is required, even if it is an empty object. Duplicate keys
    // are refused at both levels before any member is read.
    if (!node.is_object())
        return base::fail(type_error(node, "struct TokenRule"));
    TRY(check_duplicates(node, { "scope", "settings" }));
    TokenRule rule;
    rule.scope = TRY(read_scopes(member(node, "scope")));
    const json::Node* settings = member(node, "settings");
    if (!settings)
        return base::fail("missing field `settings`");
    if (!settings->is_object())
        return base::fail(type_error(*settings, "struct TokenStyle"));
    TRY(check_duplicates(*settings, { "foreground", "background", "fontStyle" }));
    rule.settings.foreground = TRY(optional_string(member(*settings, "foreground")));
    rule.settings.background = TRY(optional_string(member(*settings, "background")));
    rule.settings.font_style = TRY(optional_string(member(*settings, "fontStyle")));
    return rule;
}

// One JSON theme file before merging. The optionals keep "not given" apart from a value, so
// load_theme_file overwrites what an include set only where this file speaks. Of token_rules and
// token_path at most one is set.
struct ColorThemeFile {
    std::optional<bool> semantic_highlighting;
    // Borrowed from the parsed tree, so the tree must outlive this struct. It may point to a node
    // of any kind; load_theme_file uses it only when it is an object.
    const json::Node* semantic_token_colors { nullptr };
    std::optional<std::string> name;
    std::optional<std::string> type;
    std::optional<std::string> include;
    ThemeColors colors;
    std::optional<std::vector<TokenRule>> token_rules;
    std::optional<std::string> token_path;
};

base::Result<ColorThemeFile> decode_theme_file(const json::Node& root)
{
    if (!root.is_object())
        return base::fail(type_error(root, "struct ColorThemeFile"));
    // The keys inside "colors" are not covered by this check. Repeats there are all kept in order,
    // and set_color later lets the last one win.
    TRY(check_duplicates(root, { "semanticHighlighting", "semanticTokenColors", "name", "type", "include", "colors",
                                 "tokenColors" }));
    ColorThemeFile file;
    if (const json::Node* flag = member(root, "semanticHighlighting"); flag && !flag->is_null()) {
        if (flag->kind != json::Node::Kind::Bool)
            return base::fail(type_error(*flag, "a boolean"));
        file.semantic_highlighting = flag->boolean;
    }
    file.semantic_token_colors = member(root, "semanticTokenColors");
    file.name = TRY(optional_string(member(root, "name")));
    file.type = TRY(optional_string(member(root, "type")));
    file.include = TRY(optional_string(member(root, "include")));
    if (const json::Node* colors = member(root, "colors"); colors && !colors->is_null()) {
        if (!colors->is_object())
            return base::fail(type_error(*colors, "a map"));
        for (const auto& m : colors->members) {
            // A null colour stays in the list as an entry without a value, so that it can cancel a
            // colour from an included file. A value of another type, such as a number, fails the
            // whole file.
            auto value = TRY(optional_string(&m.value));
            file.colors.emplace_back(m.key, std::move(value));
        }
    }
    if (const json::Node* tokens = member(root, "tokenColors"); tokens && !tokens->is_null()) {
        // tokenColors is either a list of inline rules or a string naming a TextMate theme file.
        // One bad rule rejects the file, and the rule's own error is replaced by the general
        // message.
        if (tokens->kind == json::Node::Kind::Array) {
            std::vector<TokenRule> rules;
            for (const auto& item : tokens->items) {
                auto rule = read_rule(item);
                if (!rule)
                    return base::fail("data did not match any variant of untagged enum TokenColors");
                rules.push_back(std::move(*rule));
            }
            file.token_rules = std::move(rules);
        } else if (tokens->kind == json::Node::Kind::String) {
            // Only the text is recorded here; load_theme_file resolves it against the folder of
            // this theme file.
            file.token_path = tokens->string;
        } else {
            return base::fail("data did not match any variant of untagged enum TokenColors");
        }
    }
    return file;
}

// The caller supplies `tree` because the returned struct points into it. Declare it before the
// result and keep it until the semantic token colours have been copied out.
base::Result<ColorThemeFile> read_color_theme_json(const fs::path& path, json::Node& tree)
{
    auto text = base::read_file(path);
    if (!text)
        return base::fail(base::Error(text.error().messages().back()).context("Cannot read " + path.string()));
    // Checked before parsing so that a wrongly encoded file is reported as unreadable rather than
    // as bad JSON.
    if (!base::utf8::is_valid(*text))
        return base::fail(base::Error("stream did not contain valid UTF-8").context("Cannot read " + path.string()));
    auto parsed = json::parse_relaxed(*text);
    if (!parsed)
        return base::fail(std::move(parsed.error()).context("Invalid JSON theme data in " + path.string()));
    // The parse result is moved to the caller before decoding, so the pointer taken by
    // decode_theme_file refers to the tree that survives this function.
    tree = std::move(*parsed);
    auto file = decode_theme_file(tree);
    if (!file)
        return base::fail(std::move(file.error()).context("Invalid JSON theme data in " + path.string()));
    return file;
}

const Plist* plist_member(const Plist& dict, std::string_view key)
{
    // The loop runs to the end on purpose: with a repeated key the last value wins, unlike
    // member(), which returns the first.
    const Plist* found = nullptr;
    for (const auto& [name, value] : dict.dict)
        if (name == key)
            found = &value;
    return found;
}

base::Result<std::optional<std::string>> plist_text(const Plist* value, std::string_view key)
{
    if (!value)
        return std::optional<std::string> {};
    if (value->kind != Plist::Kind::Text)
        return base::fail("invalid type for `" + std::string(key) + "`, expected a string");
    return std::optional<std::string>(value->text);
}

// The decoded form of a TextMate theme. It uses the same TokenRule as the JSON path, so both kinds
// of rules can be appended to one list.
struct TmThemeDocument {
    std::optional<std::string> name;
    std::vector<TokenRule> rules;
};

base::Result<TmThemeDocument> decode_textmate(const Plist& root)
{
    if (root.kind != Plist::Kind::Dict)
        return base::fail("expected a dictionary at the top of the theme");
    TmThemeDocument doc;
    doc.name = TRY(plist_text(plist_member(root, "name"), "name"));
    const Plist* settings = plist_member(root, "settings");
    if (!settings)
        return base::fail("missing field `settings`");
    if (settings->kind != Plist::Kind::Array)
        return base::fail("invalid type for `settings`, expected a sequence");
    for (const Plist& item : settings->array) {
        if (item.kind != Plist::Kind::Dict)
            return base::fail("invalid type for a rule, expected a dictionary");
        TokenRule rule;
        // An item without a scope leaves rule.scope empty, which makes its settings candidates for
        // the theme's default foreground and background.
        if (const Plist* scope = plist_member(item, "scope")) {
            if (scope->kind == Plist::Kind::Text) {
                // The text is wrapped in a JSON string node to reuse the comma splitting of
                // read_scopes, so "comment, string" becomes two scopes here as it does in JSON
                // themes.
                json::Node node;
                node.kind = json::Node::Kind::String;
                node.string = scope->text;
                rule.scope = TRY(read_scopes(&node));
            } else if (scope->kind == Plist::Kind::Array) {
                for (const Plist& piece : scope->array) {
                    if (piece.kind != Plist::Kind::Text)
                        return base::fail("data did not match any variant of untagged enum Scopes");
                    rule.scope.push_back(piece.text);
                }
            } else {
                return base::fail("data did not match any variant of untagged enum Scopes");
            }
        }
        // Settings are required for each item, including the scopeless one, as in read_rule. The
        // first malformed item fails the whole document.
        const Plist* style = plist_member(item, "settings");
        if (!style)
            return base::fail("missing field `settings`");
        if (style->kind != Plist::Kind::Dict)
            return base::fail("invalid type for `settings`, expected a dictionary");
        rule.settings.foreground = TRY(plist_text(plist_member(*style, "foreground"), "foreground"));
        rule.settings.background = TRY(plist_text(plist_member(*style, "background"), "background"));
        rule.settings.font_style = TRY(plist_text(plist_member(*style, "fontStyle"), "fontStyle"));
        doc.rules.push_back(std::move(rule));
    }
    return doc;
}

// A TextMate theme in any of the three property-list encodings: binary, XML or the older ASCII.
base::Result<TmThemeDocument> read_textmate_theme(const fs::path& path)
{
    // Gives read, parse and decode errors the same context with the path.
    auto wrap = [&](base::Error error) { return base::fail(std::move(error).context("Invalid TextMate theme " + path.string())); };
    auto text = base::read_file(path);
    if (!text)
        return wrap(base::Error(text.error().messages().back()));
    // The encoding shows in the content: the binary magic, an XML tag, or else the ASCII form.
    std::string_view content = *text;
    std::size_t first = content.find_first_not_of(" \t\r\n");
    bool bom = content.starts_with("\xEF\xBB\xBF");
    // The mark's own bytes are not white space, so the search has to restart behind them. For a
    // mark followed by two spaces and "<", `first` becomes 5.
    if (bom)
        first = content.find_first_not_of(" \t\r\n", 3);
    // The order of the tests matters. The binary form is recognised from the very first byte, and
    // the npos test guards the index for content that is empty or blank, which goes to the ASCII
    // reader. Both text readers get the content without its byte order mark but with its leading
    // white space.
    base::Result<Plist> root = content.starts_with("bplist00") ? read_binary_property_list(content)
        : first != std::string_view::npos && content[first] == '<' ? read_xml_property_list(content.substr(bom ? 3 : 0))
        : read_ascii_property_list(content.substr(bom ? 3 : 0));
    if (!root)
        return wrap(std::move(root.error()));
    auto doc = decode_textmate(*root);
    if (!doc)
        return wrap(std::move(doc.error()));
    return doc;
}

void set_color(ThemeColors& colors, const std::string& key, std::optional<std::string> value)
{
    // Replaces the value in place, so each key stays unique in the merged list. An empty value
    // also replaces: a null in an including theme hides the colour its include had set, and
    // lookup_theme_color then moves on to its next key.
    for (auto& entry : colors)
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    colors.emplace_back(key, std::move(value));
}

} // namespace

std::optional<gui::Hsla> parse_theme_color(std::string_view text)
{
    if (text.empty() || text[0] != '#')
        return std::nullopt;
    // Counts the digits without the "#": 3 or 4 for the short forms, 6 or 8 for the long ones.
    // "#1e1e1e" has 6 and passes, while "#12345" and names such as "red" give no colour.
    std::size_t n = text.size() - 1;
    if (n != 3 && n != 4 && n != 6 && n != 8)
        return std::nullopt;
    if (!std::all_of(text.begin() + 1, text.end(), is_hex))
        return std::nullopt;
    auto color = gui::parse_hex_color(text);
    return color ? std::optional<gui::Hsla>(*color) : std::nullopt;
}

std::optional<gui::Hsla> lookup_theme_color(const ThemeColors& colors, std::initializer_list<std::string_view> keys)
{
    // Keys are tried in the order given, and a key counts only if its value parses. For
    // button.background followed by focusBorder, a button.background of "red" is passed over and
    // focusBorder decides.
    for (std::string_view key : keys)
        for (const auto& [name, value] : colors)
            if (name == key && value)
                if (auto color = parse_theme_color(*value))
                    return color;
    return std::nullopt;
}

std::optional<TokenStyle> global_token_settings(const std::vector<TokenRule>& rules)
{
    // Searching from the back gives the last scopeless rule. Its settings are returned as a whole
    // and not combined with earlier ones, so a part missing there stays missing.
    for (auto it = rules.rbegin(); it != rules.rend(); ++it)
        if (it->scope.empty())
            return it->settings;
    return std::nullopt;
}

base::Result<fs::path> resolve_theme_resource(const fs::path& root, const fs::path& folder, const fs::path& path)
{
    // With an empty folder the path is used as it stands. An absolute `path` replaces `folder`
    // entirely, which is why the test against the root is made on the resolved result and not on
    // the input.
    fs::path joined = folder / path;
    std::error_code ec;
    // Resolves links and ".." and fails if the file does not exist. `root` must itself be
    // canonical, or inside() would compare unlike forms.
    fs::path canonical = fs::canonical(joined, ec);
    if (ec)
        return base::fail(os_error(ec).context("Cannot open " + joined.string()));
    struct stat st {};
    if (!inside(root, canonical) || ::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return base::fail("Theme resource must be a file within " + root.string());
    return canonical;
}

base::Result<void> load_theme_file(const fs::path& root, const fs::path& path, MergedColorTheme& theme,
                                   std::vector<fs::path>& stack)
{
    // Adds one file, and first whatever it includes, to `theme`. On failure `theme` may hold part
    // of the merge, so callers must drop it.
    fs::path canonical = TRY(resolve_theme_resource(root, fs::path(), path));
    // The stack holds the files now being loaded, from the outermost inwards. Since its entries
    // are canonical, a file reached again under another spelling or through a link is still
    // recognised as a cycle; the size limit ends long chains that never repeat.
    if (stack.size() >= max_theme_includes || std::find(stack.begin(), stack.end(), canonical) != stack.end())
        return base::fail("Circular or too many theme includes at " + canonical.string());
    if (!canonical.has_parent_path())
        return base::fail("Theme file has no parent folder");
    fs::path folder = canonical.parent_path();
    // The extension comes from the resolved path, so for a link the target's extension counts.
    // Lowering the case lets ".tmTheme" and ".JSON" through the comparisons.
    std::string extension = base::utf8::to_ascii_lower(canonical.extension().string());
    if (extension != ".tmtheme" && extension != ".json" && extension != ".jsonc")
        return base::fail("Expected a JSON, JSONC, or TextMate theme file");
    stack.push_back(canonical);
    // The work sits in a lambda invoked at once, so an early return or a failing TRY leaves only
    // the lambda and the pop_back below still runs, keeping the stack balanced.
    auto body = [&]() -> base::Result<void> {
        if (extension == ".tmtheme") {
            auto doc = TRY(read_textmate_theme(canonical));
            if (doc.name)
                theme.name = doc.name;
            theme.token_colors.insert(theme.token_colors.end(), doc.rules.begin(), doc.rules.end());
            return {};
        }
        // Declared before `file`, which points into it, and kept until semantic_token_colors has
        // been converted to a value of its own.
        json::Node tree;
        ColorThemeFile file = TRY(read_color_theme_json(canonical, tree));
        // The include goes first so that this file's values land on top: its colours replace equal
        // keys, and its token rules follow the included ones and win ties. Moving this step down
        // would let the base theme override the theme built on it. The include is relative to this
        // file's folder but must stay inside the overall root.
        if (file.include)
            TRY(load_theme_file(root, folder / *file.include, theme, stack));
        if (file.semantic_highlighting)
            theme.semantic_highlighting = file.semantic_highlighting;
        // Every file in the chain adds its own object instead of replacing the earlier one, so the
        // list runs from the innermost include to the outermost file.
        if (file.semantic_token_colors && file.semantic_token_colors->is_object())
            theme.semantic_token_colors.push_back(json::to_value(*file.semantic_token_colors));
        if (file.name)
            theme.name = file.name;
        if (file.type)
            theme.type = file.type;
        for (auto& [key, value] : file.colors)
            set_color(theme.colors, key, std::move(value));
        if (file.token_rules)
            theme.token_colors.insert(theme.token_colors.end(), file.token_rules->begin(), file.token_rules->end());
        if (file.token_path) {
            fs::path tm = TRY(resolve_theme_resource(root, folder, *file.token_path));
            // Only the rules are taken. The name in a referenced TextMate file is ignored, whereas
            // a TextMate file loaded directly or through an include does set the theme's name.
            auto doc = TRY(read_textmate_theme(tm));
            theme.token_colors.insert(theme.token_colors.end(), doc.rules.begin(), doc.rules.end());
        }
        return {};
    }();
    stack.pop_back();
    return body;
}

namespace {

// Ties one highlight style to the TextMate scopes it stands for. The table is read both ways:
// rule_for goes from a style to a theme rule and treats the selectors as ordered by preference,
// while style_for_scope goes from a scope to a style and looks at selector length.
struct ScopeStyle {
    std::string_view style;
    std::initializer_list<std::string_view> selectors;
};

// The order of the rows decides ties.
const std::array<ScopeStyle, 38> scope_styles { {
    { "attribute", { "entity.other.attribute-name", "meta.annotation" } },
    { "boolean", { "constant.language.boolean", "constant.language" } },
    { "comment", { "comment.line.double-slash", "comment.block" } },
    { "comment_doc", { "comment.block.documentation", "comment.line.documentation" } },
    { "constant", { "constant.other", "constant.language" } },
    { "constructor", { "entity.name.function.constructor", "support.class" } },
    { "embedded", { "meta.embedded" } },
    { "emphasis", { "markup.italic" } },
    { "emphasis.strong", { "markup.bold" } },
    { "enum", { "entity.name.type.enum", "support.type" } },
    { "function", { "entity.name.function", "support.function" } },
    { "label", { "entity.name.label" } },
    { "link_text", { "string.other.link.title", "markup.underline.link" } },
    { "link_uri", { "markup.underline.link" } },
    { "number", { "constant.numeric" } },
    { "keyword", { "keyword.control", "storage.type", "storage.modifier" } },
    { "operator", { "keyword.operator" } },
    { "preproc", { "meta.preprocessor", "keyword.control.import" } },
    { "property", { "variable.other.property", "support.type.property-name" } },
    { "punctuation", { "punctuation" } },
    { "punctuation.bracket", { "punctuation.section.brackets", "punctuation.section" } },
    { "punctuation.delimiter", { "punctuation.separator", "punctuation.terminator" } },
    { "punctuation.list_marker", { "punctuation.definition.list" } },
    { "punctuation.special", { "punctuation.definition.template-expression" } },
    { "string", { "string.quoted.double", "string.quoted.single" } },
    { "string.escape", { "constant.character.escape" } },
    { "string.regex", { "string.regexp" } },
    { "string.special", { "string.interpolated", "string.template" } },
    { "string.special.symbol", { "constant.other.symbol" } },
    { "tag", { "entity.name.tag" } },
    { "tag.doctype", { "meta.tag.sgml.doctype" } },
    { "text.code.span", { "markup.inline.raw" } },
    { "text.literal", { "markup.raw" } },
    { "title", { "markup.heading" } },
    { "type", { "entity.name.type", "support.type", "support.class" } },
    { "variable", { "variable.other.readwrite", "variable.parameter" } },
    { "variable.special", { "variable.language" } },
    { "variant", { "variable.other.enummember", "constant.other.enum" } },
} };

// `prefix` equals `scope` or is a whole-segment prefix of it.
bool scope_prefix(std::string_view prefix, std::string_view scope)
{
    // "comment.block" is a prefix of "comment.block.documentation" but not of
    // "comment.blockquote", because the next character must be a dot. The size test comes first so
    // that the index is in range.
    return scope == prefix || (scope.size() > prefix.size() && scope.starts_with(prefix) && scope[prefix.size()] == '.');
}

// How well a rule fits a selector: the byte length of its longest scope piece that is the
// selector or a dot-segment prefix of it; 0 when none is.
std::size_t rule_score(const TokenRule& rule, std::string_view selector)
{
    // For the selector "constant.language.boolean", a rule on "constant" scores 8 and one on
    // "constant.language" scores 17. A piece with a parent scope, such as "source.js string", is
    // compared as one text, so it matches none of the table's selectors and scores 0.
    std::size_t best = 0;
    for (const std::string& scope : rule.scope) {
        std::string_view rest = scope;
        while (true) {
            // Array items reach this point unsplit, so commas are handled here as well. Empty
            // pieces are skipped and cannot match.
            std::size_t comma = rest.find(',');
            std::string_view piece = trim_white_space(rest.substr(0, comma));
            if (!piece.empty() && scope_prefix(piece, selector))
                best = std::max(best, piece.size());
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return best;
}

// The rule a style takes a part from: over the selectors in order, the first that some rule
// with that part matches, and of those rules the best fitting (the later on a tie).
const TokenRule* rule_for(const ScopeStyle& row, const std::vector<TokenRule>& rules,
                          std::optional<std::string> TokenStyle::*part)
{
    // An earlier selector wins even with a weaker fit. For comment_doc, a rule on plain "comment"
    // already matches "comment.block.documentation", so an exact rule on
    // "comment.line.documentation" is not considered.
    for (std::string_view selector : row.selectors) {
        const TokenRule* found = nullptr;
        std::size_t found_score = 0;
        for (const TokenRule& rule : rules) {
            // Rules lacking the requested part are skipped before scoring, so a more specific rule
            // that sets only a font style does not hide the colour of a broader one.
            if (!(rule.settings.*part))
                continue;
            std::size_t score = rule_score(rule, selector);
            if (score > 0 && score >= found_score) {
                found = &rule;
                found_score = score;
            }
        }
        if (found)
            return found;
    }
    return nullptr;
}

} // namespace

std::string_view trim_white_space(std::string_view text)
{
    // The result is a view into the caller's text, so it must not outlive it. The cast keeps
    // isspace defined for bytes above 0x7F.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::optional<std::string_view> style_for_scope(std::string_view scope)
{
    // The longest matching selector wins, and >= gives a tie to the later row.
    // "constant.language.null" matches "constant.language" in both the boolean and the constant
    // row, so the answer is "constant".
    std::optional<std::string_view> style;
    std::size_t longest = 0;
    for (const ScopeStyle& row : scope_styles)
        for (std::string_view selector : row.selectors)
            if (scope_prefix(selector, scope) && selector.size() >= longest) {
                style = row.style;
                longest = selector.size();
            }
    if (style)
        return style;
    // Catches scopes whose family is known but whose detail is not in the table: "string.unquoted"
    // matches no selector and becomes "string". The returned views point to literals, so they stay
    // valid.
    for (std::string_view generic : { "comment", "string", "keyword", "variable", "constant", "punctuation" })
        if (scope_prefix(generic, scope))
            return generic;
    return std::nullopt;
}

std::shared_ptr<const ui_components::theme::HighlightTheme> converted_highlight_theme(
    std::string name, ThemeMode mode, std::optional<gui::Hsla> editor_background,
    std::optional<gui::Hsla> editor_foreground, const ThemeColors& colors, const std::vector<TokenRule>& rules)
{
    namespace uit = ui_components::theme;
    // Starts from a copy of the default highlight theme for the mode, so syntax styles that no
    // rule touches keep their default look. The copy is needed because the defaults are shared.
    auto theme = std::make_shared<uit::HighlightTheme>(*uit::default_theme_colors(mode).highlight);
    theme->name = std::move(name);
    theme->mode = mode;
    uit::HighlightThemeStyle& style = theme->style;
    style.editor_background = editor_background;
    style.editor_foreground = editor_foreground;
    // These editor colours are assigned even when the lookup finds nothing, so a colour the theme
    // omits becomes empty and does not keep the default theme's value.
    style.editor_active_line_background = lookup_theme_color(colors, { "editor.lineHighlightBackground" });
    style.editor_line_number = lookup_theme_color(colors, { "editorLineNumber.foreground" });
    style.editor_active_line_number = lookup_theme_color(colors, { "editorLineNumber.activeForeground" });
    style.editor_invisible = lookup_theme_color(colors, { "editorWhitespace.foreground" });
    style.editor_gutter_background = lookup_theme_color(colors, { "editorGutter.background" });
    for (const ScopeStyle& row : scope_styles) {
        auto index = uit::SyntaxColors::index_of(row.style);
        // A style name the highlight theme has no slot for is passed over.
        if (!index)
            continue;
        std::optional<uit::ThemeStyle>& target = style.syntax.styles[*index];
        // Colour and font style are looked up separately, so they may come from two different
        // rules. A foreground that does not parse leaves the default colour in place.
        if (const TokenRule* rule = rule_for(row, rules, &TokenStyle::foreground))
            if (auto color = parse_theme_color(*rule->settings.foreground)) {
                if (!target)
                    target.emplace();
                target->color = *color;
            }
        if (const TokenRule* rule = rule_for(row, rules, &TokenStyle::font_style)) {
            bool italic = false;
            bool bold = false;
            std::string_view words = *rule->settings.font_style;
            // Each round skips white space, takes one word and drops everything up to its end. For
            // "bold italic" the first round leaves " italic"; trailing blanks give one last empty
            // word that matches nothing.
            while (!words.empty()) {
                std::size_t start = 0;
                while (start < words.size() && std::isspace(static_cast<unsigned char>(words[start])))
                    ++start;
                std::size_t end = start;
                while (end < words.size() && !std::isspace(static_cast<unsigned char>(words[end])))
                    ++end;
                std::string_view word = words.substr(start, end - start);
                italic = italic || word == "italic";
                bold = bold || word == "bold";
                words.remove_prefix(end);
            }
            if (!target)
                target.emplace();
            // Slant and weight are set together once a font style is given, so "italic" also
            // resets the weight to 400, and a value with neither word, such as "underline", resets
            // both.
            target->font_style = italic ? uit::FontStyle::Italic : uit::FontStyle::Normal;
            target->font_weight = bold ? 700 : 400;
        }
    }
    return theme;
}

base::Result<LoadedColorTheme> convert_vscode_theme(const ThemeSource& source)
{
    std::error_code ec;
    // The root is made canonical once here, as resolve_theme_resource and the recursive loading
    // depend on it.
    fs::path root = fs::canonical(source.root, ec);
    if (ec)
        return base::fail(os_error(ec));
    fs::path path = TRY(resolve_theme_resource(root, fs::path(), source.path));
    // An approval list admits only themes of installed packages that pass verification.
    TRY(packages::check_theme_package_approved(path, *settings::current_extension_policy()));
    MergedColorTheme merged;
    std::vector<fs::path> stack;
    TRY(load_theme_file(root, path, merged, stack));

    LoadedColorTheme out;
    out.source = source;
    out.source.path = path;
    out.source.root = root;
    // The manifest's label comes first, then the name merged from the files, then the file name
    // without its extension. The lossy conversion is there because a file name need not be valid
    // UTF-8.
    out.name = source.label ? *source.label : merged.name ? *merged.name : base::utf8::lossy(path.stem().string());
    const ThemeColors& c = merged.colors;
    auto global = global_token_settings(merged.token_colors);
    auto from_global = [&](const std::optional<std::string>& text) {
        return text ? parse_theme_color(*text) : std::nullopt;
    };
    out.editor_background = lookup_theme_color(c, { "editor.background" });
    // Token rules without a scope can carry the editor colours, which is where TextMate themes put
    // them. They are consulted only when the colour map gives no usable value.
    if (!out.editor_background && global)
        out.editor_background = from_global(global->background);
    out.editor_foreground = lookup_theme_color(c, { "editor.foreground" });
    if (!out.editor_foreground && global)
        out.editor_foreground = from_global(global->foreground);

    // The manifest's uiTheme outranks the type in the theme files. Any value given here switches
    // off the guess from the background, and one outside the lists below, such as "vs-dark",
    // counts as dark.
    std::optional<std::string> kind = source.mode ? source.mode : merged.type;
    bool light = false;
    bool high_contrast = false;
    if (kind) {
        light = *kind == "vs" || *kind == "hc-light" || *kind == "light" || *kind == "hcLight";
        high_contrast = *kind == "hc-black" || *kind == "hc-light" || *kind == "hcDark" || *kind == "hcLight";
    } else {
        // Without a declared type the lightness of the editor background decides: white, at 1.0,
        // is light and a middle grey, at about 0.5, is dark. With no background either, the theme
        // is dark.
        light = out.editor_background && out.editor_background->l > 0.6f;
    }
    const AppTheme base = builtin_theme(light ? "light" : "ayu");
    AppTheme t = base;
    t.high_contrast = high_contrast;
    // Several fallbacks below are fields of `t` rather than of `base`, so the assignments depend
    // on their order: panel_background comes before title_background, accent before git_modified,
    // and error before git_deleted. Moving a line above the one it falls back on would pick up the
    // built-in theme's colour.
    auto pick = [&](std::initializer_list<std::string_view> keys, gui::Hsla fallback) {
        return lookup_theme_color(c, keys).value_or(fallback);
    };
    t.panel_background = pick({ "sideBar.background" }, out.editor_background.value_or(base.panel_background));
    t.foreground = pick({ "sideBar.foreground", "foreground", "editor.foreground" },
                        out.editor_foreground.value_or(base.foreground));
    t.title_background = pick({ "titleBar.activeBackground", "editorGroupHeader.tabsBackground" }, t.panel_background);
    t.muted_foreground = pick({ "descriptionForeground", "editorLineNumber.foreground" }, base.muted_foreground);
    t.border = pick({ "panel.border", "sideBar.border", "editorGroup.border", "contrastBorder" }, base.border);
    t.accent = pick({ "button.background", "focusBorder", "textLink.foreground" }, base.accent);
    // A theme that colours its buttons but not their text gets a text that reads on them: the
    // base theme's when it does, else the theme's own foreground, else black or white.
    if (auto given = lookup_theme_color(c, { "button.foreground" })) {
        t.accent_foreground = *given;
    } else {
        const gui::Hsla candidates[] = { base.accent_foreground, t.foreground };
        t.accent_foreground = pick_contrasting(t.accent, candidates);
    }
    t.selection_background = pick({ "list.activeSelectionBackground", "list.hoverBackground", "editor.selectionBackground" },
                                  base.selection_background);
    t.selection_foreground = pick({ "list.activeSelectionForeground" }, t.foreground);
    t.inactive_selection_background = pick({ "list.inactiveSelectionBackground" }, base.inactive_selection_background);
    t.input_background = pick({ "input.background", "quickInput.background", "editor.background" }, base.input_background);
    // Unlike pick, this gathers every border colour the theme defines and leaves the choice to
    // pick_contrasting, which weighs them against the panel background. The foreground variants
    // follow, from fainter to stronger, for themes without such keys.
    std::vector<gui::Hsla> candidates;
    for (std::string_view key : { "checkbox.border", "input.border", "contrastBorder" })
        if (auto color = lookup_theme_color(c, { key }))
            candidates.push_back(*color);
    candidates.push_back(t.muted_foreground);
    candidates.push_back(t.foreground.with_alpha(t.foreground.a * 0.65f));
    candidates.push_back(t.foreground);
    t.strong_border = pick_contrasting(t.panel_background, candidates);
    t.popup_background = pick({ "dropdown.listBackground", "dropdown.background", "editorSuggestWidget.background",
                                "menu.background" },
                              base.popup_background);
    t.popup_foreground = pick({ "dropdown.foreground", "editorSuggestWidget.foreground", "menu.foreground" }, t.foreground);
    HoverColors hover;
    // Falls back to the theme's own input colour, and the text below to its editor foreground, so
    // a theme without hover keys still gets a matching pair.
    hover.background = pick({ "editorHoverWidget.background", "editorWidget.background" }, t.input_background);
    hover.foreground = pick({ "editorHoverWidget.foreground", "editorWidget.foreground" },
                            out.editor_foreground.value_or(t.foreground));
    t.hover = hover;
    t.inset_background = t.input_background;
    t.folder = pick({ "symbolIcon.folderForeground", "icon.foreground" }, t.muted_foreground);
    t.error = pick({ "errorForeground", "editorError.foreground" }, base.error);
    t.git_added = pick({ "gitDecoration.addedResourceForeground" }, base.git_added);
    t.git_untracked = pick({ "gitDecoration.untrackedResourceForeground" }, t.git_added);
    t.git_modified = pick({ "gitDecoration.modifiedResourceForeground" }, t.accent);
    t.git_renamed = pick({ "gitDecoration.renamedResourceForeground" }, t.git_modified);
    t.git_deleted = pick({ "gitDecoration.deletedResourceForeground" }, t.error);
    t.git_conflicting = pick({ "gitDecoration.conflictingResourceForeground" }, t.error);
    out.app_theme = t;
    out.highlight = converted_highlight_theme(out.name, light ? ThemeMode::Light : ThemeMode::Dark,
                                              out.editor_background, out.editor_foreground, c, merged.token_colors);
    // A theme whose rules the tokenizer refuses fails the whole conversion.
    out.tokenizer_theme = TRY(tokenizer_theme(merged.token_colors));
    out.semantic_highlighting = merged.semantic_highlighting;
    out.semantic_token_colors = std::move(merged.semantic_token_colors);
    // Moved out last, because `c` and the pick lambda refer to merged.colors until the highlight
    // theme has been built.
    out.colors = std::move(merged.colors);
    return out;
}

base::Result<std::shared_ptr<const textmate::Theme>> tokenizer_theme(const std::vector<TokenRule>& rules)
{
    // The tokenizer lets an earlier rule win a tie, where VS Code lets the later one: the
    // rules go over last first.
    json::Value list = json::Value::array();
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        // A missing part is written as an explicit null, so each rule in the list has the same
        // shape.
        auto text = [](const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); };
        // The scope is always written as an array, which is empty for rules that hold the theme's
        // defaults.
        json::Value scope = json::Value::array();
        for (const auto& s : it->scope)
            scope.push_back(s);
        list.push_back(json::Value { { "scope", std::move(scope) },
            { "settings", { { "foreground", text(it->settings.foreground) }, { "background", text(it->settings.background) },
                              { "fontStyle", text(it->settings.font_style) } } } });
    }
    // The rules are passed on as JSON text, so this function needs to know only the file format
    // and not how textmate::Theme stores its rules.
    return textmate::Theme::load(json::Value { { "tokenColors", std::move(list) } }.dump());
}

AppearanceColors converted_appearance(const LoadedColorTheme& theme)
{
    // Starts from the colours derived from the app theme and adds the editor's own on top as
    // overrides.
    AppearanceColors colors = appearance_colors(theme.app_theme);
    colors.highlight = theme.highlight;
    // A tokenizer theme without rules is not handed on, so whatever appearance_colors set for it
    // stays in effect.
    if (theme.tokenizer_theme && theme.tokenizer_theme->has_rules())
        colors.tokenizer_theme = theme.tokenizer_theme;
    gui::Hsla foreground = theme.editor_foreground.value_or(colors.foreground);
    auto& o = colors.overrides;
    o.emplace_back(ColorSlot::Foreground, foreground);
    // The caret follows the editor text when the theme names no cursor colour. Selection and focus
    // ring likewise fall back to the accent and primary colours.
    o.emplace_back(ColorSlot::Caret, lookup_theme_color(theme.colors, { "editorCursor.foreground" }).value_or(foreground));
    o.emplace_back(ColorSlot::SelectionBackground,
                   lookup_theme_color(theme.colors, { "editor.selectionBackground" }).value_or(colors.accent));
    o.emplace_back(ColorSlot::Ring, lookup_theme_color(theme.colors, { "focusBorder" }).value_or(colors.primary));
    // The scrollbar has no fallback here: without a usable theme colour no override is added.
    if (auto thumb = lookup_theme_color(theme.colors, { "scrollbarSlider.background" }))
        o.emplace_back(ColorSlot::ScrollbarThumbBackground, *thumb);
    if (auto hover = lookup_theme_color(theme.colors, { "scrollbarSlider.hoverBackground" }))
        o.emplace_back(ColorSlot::ScrollbarThumbHoverBackground, *hover);
    return colors;
}

void convert_in_background(ThemeSource source, std::uint64_t generation, gui::App& app,
                           std::function<void(std::uint64_t, base::Result<ConvertedColors>, gui::App&)> deliver)
{
    // The task owns its source and callback, since it is detached and outlives this call.
    // `generation` is passed through unchanged, so the receiver can tell which request a result
    // belongs to.
    app.spawn([source = std::move(source), generation, deliver = std::move(deliver)](gui::AsyncApp& async)
                  -> gui::Task<void> {
           // File reading and conversion run in the background with their own copy of the source.
           // The result comes back through co_await, and `deliver` is called inside async.update,
           // where the App is available; errors arrive there the same way as finished colours.
           auto work = async.background_spawn([source]() -> base::Result<ConvertedColors> {
               auto theme = TRY(convert_vscode_theme(source));
               return ConvertedColors { theme.source, theme.name, converted_appearance(theme) };
           });
           base::Result<ConvertedColors> result = co_await work;
           (void)async.update([&](gui::App& a) { deliver(generation, std::move(result), a); });
       }).detach();
}

namespace {

bool is_regular(const fs::path& path)
{
    // Follows links, and treats a path that cannot be examined as not being a file.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

std::string localize_manifest_text(const fs::path& folder, const std::optional<std::string>& locale,
                                   const std::string& text)
{
    // Text without a placeholder is returned before any translation table is loaded from the
    // folder.
    if (!packages::nls_placeholder_key(text))
        return text;
    return packages::localize_manifest_string(packages::load_package_nls(packages::display_locale(locale), folder), text);
}

base::Result<std::vector<ThemeSource>> read_theme_contributions(const fs::path& path,
                                                                const std::optional<std::string>& locale)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return base::fail(os_error(ec).context("Cannot open " + path.string()));
    // Any regular file not named package.json is taken as a theme itself. Its own folder becomes
    // the root, so its includes must lie there or below, and label and mode stay empty for
    // convert_vscode_theme to work out.
    if (is_regular(canonical) && canonical.filename() != "package.json") {
        if (!canonical.has_parent_path())
            return base::fail("Theme file has no parent folder");
        return std::vector<ThemeSource> { ThemeSource { canonical, canonical.parent_path(), std::nullopt, std::nullopt } };
    }
    // Tries the path as the manifest, then a package.json directly in the folder, then one in its
    // "extension" subfolder. The last is not tested, so a folder with neither fails at the read
    // below, with that path in the message.
    fs::path manifest = is_regular(canonical)               ? canonical
        : is_regular(canonical / "package.json")            ? canonical / "package.json"
                                                            : canonical / "extension" / "package.json";
    if (!manifest.has_parent_path())
        return base::fail("Extension manifest has no parent folder");
    fs::path folder = manifest.parent_path();
    auto text = base::read_file(manifest);
    if (!text)
        return base::fail(base::Error(text.error().messages().back()).context("Cannot read " + manifest.string()));
    if (!base::utf8::is_valid(*text))
        return base::fail(base::Error("stream did not contain valid UTF-8").context("Cannot read " + manifest.string()));
    auto node = json::parse_relaxed(*text, true);
    if (!node)
        return base::fail(std::move(node.error()).context("Invalid JSON theme data in " + manifest.string()));
    const json::Node* contributes = node->is_object() ? member(*node, "contributes") : nullptr;
    const json::Node* themes = contributes && contributes->is_object() ? member(*contributes, "themes") : nullptr;
    if (!themes || themes->kind != json::Node::Kind::Array || themes->items.empty())
        return base::fail("This extension does not contribute any color themes");
    // Loaded once for all the entries, instead of once per label through localize_manifest_text.
    auto table = packages::load_package_nls(packages::display_locale(locale), folder);
    std::vector<ThemeSource> out;
    // Unlike the theme files, where a malformed rule fails the load, an unusable entry here is
    // skipped so that the others stay available. Only when none is left does the call fail.
    for (const auto& item : themes->items) {
        if (!item.is_object())
            continue;
        const json::Node* file = member(item, "path");
        if (!file || file->kind != json::Node::Kind::String || file->string.empty())
            continue;
        ThemeSource source;
        // Only joined at this stage. Whether the file exists and lies within the root is checked
        // when convert_vscode_theme resolves it, so one bad entry does not affect the list.
        source.path = folder / file->string;
        source.root = folder;
        // A label or uiTheme that is missing or not a string leaves the field empty, and the
        // conversion then uses the theme's own name and type.
        if (const json::Node* label = member(item, "label"); label && label->kind == json::Node::Kind::String)
            source.label = packages::localize_manifest_string(table, label->string);
        if (const json::Node* mode = member(item, "uiTheme"); mode && mode->kind == json::Node::Kind::String)
            source.mode = mode->string;
        out.push_back(std::move(source));
    }
    if (out.empty())
        return base::fail("This extension has no usable color theme paths");
    return out;
}

} // namespace app::themes
