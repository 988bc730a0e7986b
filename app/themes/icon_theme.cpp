#include "app/themes/icon_theme.hpp"

#include "app/packages/verification.hpp"
#include "app/settings/policy_store.hpp"
#include "app/themes/icon_font.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <system_error>

#include "app/panels/text_case.hpp"
#include "app/themes/vscode_theme.hpp"
#include "base/fs.hpp"
#include "base/json.hpp"
#include "base/json_relaxed.hpp"
#include "base/utf8.hpp"
#include "text/language_ids.hpp"

namespace app::themes {

namespace fs = std::filesystem;
namespace json = base::json;
using Node = json::Node;

namespace {

std::string found(const Node& node)
{
    switch (node.kind) {
    case Node::Kind::Null: return "unit value";
    case Node::Kind::Bool: return fmt::format("boolean `{}`", node.boolean);
    case Node::Kind::Unsigned: return fmt::format("integer `{}`", node.unsigned_value);
    case Node::Kind::Signed: return fmt::format("integer `{}`", node.signed_value);
    case Node::Kind::Float: return fmt::format("floating point `{}`", node.float_value);
    case Node::Kind::String: return "string " + json::to_value(node).dump();
    case Node::Kind::Array: return "sequence";
    case Node::Kind::Object: return "map";
    }
    return "value";
}

base::Error at(const Node& node, std::string message)
{
    return base::Error(fmt::format("{} on line {} column {}", message, node.at.line, node.at.column));
}

base::Error wrong_type(const Node& node, std::string_view expected)
{
    return at(node, "invalid type: " + found(node) + ", expected " + std::string(expected));
}

// Reads the members of a record object: a listed key twice fails, unknown keys are dropped.
template <typename Fn>
base::Result<void> record(const Node& node, std::string_view expected, std::initializer_list<std::string_view> keys,
                          Fn&& read)
{
    if (!node.is_object())
        return base::fail(wrong_type(node, expected));
    std::vector<std::string_view> seen;
    for (const auto& m : node.members) {
        bool listed = std::find(keys.begin(), keys.end(), m.key) != keys.end();
        if (!listed)
            continue;
        if (std::find(seen.begin(), seen.end(), m.key) != seen.end())
            return base::fail(at(node, "duplicate field `" + m.key + "`"));
        seen.push_back(m.key);
        TRY(read(m.key, m.value));
    }
    return {};
}

base::Result<std::optional<std::string>> text(const Node& node)
{
    if (node.is_null())
        return std::optional<std::string> {};
    if (node.kind != Node::Kind::String)
        return base::fail(wrong_type(node, "a string"));
    return std::optional<std::string>(node.string);
}

base::Result<std::string> required_text(const Node& node, std::string_view expected = "a string")
{
    if (node.kind != Node::Kind::String)
        return base::fail(wrong_type(node, expected));
    return node.string;
}

base::Result<std::map<std::string, std::string>> string_map(const Node& node)
{
    if (!node.is_object())
        return base::fail(wrong_type(node, "a map"));
    std::map<std::string, std::string> out;
    for (const auto& m : node.members)
        out[m.key] = TRY(required_text(m.value));
    return out;
}

const std::initializer_list<std::string_view> association_keys = {
    "file", "folder", "folderExpanded", "fileNames", "fileExtensions", "folderNames", "folderNamesExpanded", "languageIds"
};

base::Result<void> association(Associations& out, std::string_view key, const Node& value)
{
    if (key == "file")
        out.file = TRY(text(value));
    else if (key == "folder")
        out.folder = TRY(text(value));
    else if (key == "folderExpanded")
        out.folder_expanded = TRY(text(value));
    else if (key == "fileNames")
        out.file_names = TRY(string_map(value));
    else if (key == "fileExtensions")
        out.file_extensions = TRY(string_map(value));
    else if (key == "folderNames")
        out.folder_names = TRY(string_map(value));
    else if (key == "folderNamesExpanded")
        out.folder_names_expanded = TRY(string_map(value));
    else if (key == "languageIds")
        out.language_ids = TRY(string_map(value));
    return {};
}

base::Result<IconDefinition> definition(const Node& node)
{
    IconDefinition d;
    TRY(record(node, "struct Definition", { "iconPath", "fontCharacter", "fontColor", "fontSize", "fontId" },
               [&](std::string_view key, const Node& value) -> base::Result<void> {
                   if (key == "iconPath") {
                       if (value.is_null())
                           return {};
                       d.icon_path = TRY(required_text(value, "path string"));
                   } else if (key == "fontCharacter") {
                       d.font_character = TRY(text(value));
                   } else if (key == "fontColor") {
                       d.font_color = TRY(text(value));
                   } else if (key == "fontSize") {
                       d.font_size = TRY(text(value));
                   } else {
                       d.font_id = TRY(text(value));
                   }
                   return {};
               }));
    return d;
}

base::Result<IconFont> font(const Node& node)
{
    IconFont f;
    bool id = false, src = false;
    TRY(record(node, "struct Font", { "id", "src", "size" }, [&](std::string_view key, const Node& value) -> base::Result<void> {
        if (key == "id") {
            f.id = TRY(required_text(value));
            id = true;
        } else if (key == "src") {
            if (value.kind != Node::Kind::Array)
                return base::fail(wrong_type(value, "a sequence"));
            for (const auto& item : value.items) {
                IconFontSource source;
                bool path = false;
                TRY(record(item, "struct Source", { "path" }, [&](std::string_view, const Node& p) -> base::Result<void> {
                    source.path = TRY(required_text(p, "path string"));
                    path = true;
                    return {};
                }));
                if (!path)
                    return base::fail(at(item, "missing field `path`"));
                f.src.push_back(std::move(source));
            }
            src = true;
        } else {
            f.size = TRY(text(value));
        }
        return {};
    }));
    if (!id)
        return base::fail(at(node, "missing field `id`"));
    if (!src)
        return base::fail(at(node, "missing field `src`"));
    return f;
}

std::map<std::string, std::string> lowered(const std::map<std::string, std::string>& map)
{
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : map)
        out[panels::to_lower_full(key)] = value;
    return out;
}

Associations normalised(Associations a)
{
    a.file_names = lowered(a.file_names);
    a.file_extensions = lowered(a.file_extensions);
    a.folder_names = lowered(a.folder_names);
    a.folder_names_expanded = lowered(a.folder_names_expanded);
    return a;
}

Associations overlay(Associations base, const Associations& light)
{
    if (light.file)
        base.file = light.file;
    if (light.folder)
        base.folder = light.folder;
    if (light.folder_expanded)
        base.folder_expanded = light.folder_expanded;
    for (const auto& pair : { std::pair { &base.file_names, &light.file_names },
                        std::pair { &base.file_extensions, &light.file_extensions },
                        std::pair { &base.folder_names, &light.folder_names },
                        std::pair { &base.folder_names_expanded, &light.folder_names_expanded },
                        std::pair { &base.language_ids, &light.language_ids } })
        for (const auto& [key, value] : *pair.second)
            (*pair.first)[key] = value;
    return base;
}

bool inside(const fs::path& root, const fs::path& path)
{
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty())
            continue;
        if (p == path.end() || *r != *p)
            return false;
    }
    return true;
}

base::Result<fs::path> resolve_theme_asset(const fs::path& root, const fs::path& base, const std::string& relative)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(base / relative, ec);
    if (ec)
        return base::fail(base::Error(ec.message()).context("Missing theme asset: " + relative));
    struct stat st {};
    if (!inside(root, canonical) || ::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return base::fail("Theme asset must be a file inside the extension: " + relative);
    return canonical;
}

struct Contribution {
    std::string id;
    std::optional<std::string> label;
    std::string path;
};
struct Package {
    std::optional<std::string> display_name;
    std::optional<std::string> version;
    std::vector<Contribution> icon_themes;
};

base::Result<Package> read_icon_theme_package(const fs::path& folder)
{
    auto bytes = base::read_file(folder / "package.json");
    if (!bytes)
        return base::fail(base::Error(bytes.error().messages().back()));
    auto parsed = [&]() -> base::Result<Package> {
        Node root = TRY(json::parse_document(*bytes));
        Package package;
        bool contributes = false;
        TRY(record(root, "struct Package", { "displayName", "version", "contributes" },
                   [&](std::string_view key, const Node& value) -> base::Result<void> {
                       if (key == "displayName") {
                           package.display_name = TRY(text(value));
                       } else if (key == "version") {
                           package.version = TRY(text(value));
                       } else {
                           contributes = true;
                           bool themes = false;
                           TRY(record(value, "struct Contributions", { "iconThemes" },
                                      [&](std::string_view, const Node& list) -> base::Result<void> {
                                          themes = true;
                                          if (list.kind != Node::Kind::Array)
                                              return base::fail(wrong_type(list, "a sequence"));
                                          for (const auto& item : list.items) {
                                              Contribution c;
                                              bool id = false, path = false;
                                              TRY(record(item, "struct Contribution", { "id", "label", "path" },
                                                         [&](std::string_view k, const Node& v) -> base::Result<void> {
                                                             if (k == "id") {
                                                                 c.id = TRY(required_text(v));
                                                                 id = true;
                                                             } else if (k == "label") {
                                                                 c.label = TRY(text(v));
                                                             } else {
                                                                 c.path = TRY(required_text(v));
                                                                 path = true;
                                                             }
                                                             return {};
                                                         }));
                                              if (!id)
                                                  return base::fail(at(item, "missing field `id`"));
                                              if (!path)
                                                  return base::fail(at(item, "missing field `path`"));
                                              package.icon_themes.push_back(std::move(c));
                                          }
                                          return {};
                                      }));
                           if (!themes)
                               return base::fail(at(value, "missing field `iconThemes`"));
                       }
                       return {};
                   }));
        if (!contributes)
            return base::fail(at(root, "missing field `contributes`"));
        return package;
    }();
    if (!parsed)
        return base::fail(std::move(parsed.error()).context("The folder must contain a VS Code icon-theme package.json"));
    return parsed;
}

} // namespace

base::Result<IconThemeFile> parse_icon_theme(std::string_view text_in)
{
    Node root = TRY(json::parse_relaxed(text_in));
    if (!root.is_object())
        return base::fail(wrong_type(root, "struct ThemeFile"));
    IconThemeFile out;
    bool definitions = false;
    std::vector<std::string_view> seen;
    std::vector<std::string_view> seen_mapping;
    for (const auto& m : root.members) {
        bool top = m.key == "fonts" || m.key == "iconDefinitions" || m.key == "light";
        bool mapping = std::find(association_keys.begin(), association_keys.end(), m.key) != association_keys.end();
        if (!top && !mapping)
            continue;
        auto& list = top ? seen : seen_mapping;
        if (std::find(list.begin(), list.end(), m.key) != list.end())
            return base::fail(at(root, "duplicate field `" + m.key + "`"));
        list.push_back(m.key);
        if (mapping)
            continue; // read after the object, as a whole
        if (m.key == "fonts") {
            if (m.value.kind != Node::Kind::Array)
                return base::fail(wrong_type(m.value, "a sequence"));
            for (const auto& item : m.value.items)
                out.fonts.push_back(TRY(font(item)));
        } else if (m.key == "iconDefinitions") {
            if (!m.value.is_object())
                return base::fail(wrong_type(m.value, "a map"));
            for (const auto& d : m.value.members)
                out.icon_definitions[d.key] = TRY(definition(d.value));
            definitions = true;
        } else {
            TRY(record(m.value, "struct Associations", association_keys,
                       [&](std::string_view key, const Node& value) { return association(out.light, key, value); }));
        }
    }
    if (!definitions)
        return base::fail(at(root, "missing field `iconDefinitions`"));
    for (const auto& m : root.members)
        if (std::find(association_keys.begin(), association_keys.end(), m.key) != association_keys.end())
            TRY(association(out.mappings, m.key, m.value));
    return out;
}

base::Result<std::vector<IconThemeEntry>> list_icon_theme_contributions(const fs::path& folder,
                                                                      const std::optional<std::string>& locale)
{
    Package package = TRY(read_icon_theme_package(folder));
    std::vector<IconThemeEntry> out;
    for (const auto& c : package.icon_themes) {
        std::string label = c.label ? *c.label : package.display_name ? *package.display_name : c.id;
        out.push_back({ c.id, localize_manifest_text(folder, locale, label) });
    }
    return out;
}

base::Result<FileIconTheme> load_file_icon_theme(const fs::path& folder, const std::optional<std::string>& theme_id)
{
    std::error_code ec;
    fs::path root = fs::canonical(folder, ec);
    if (ec)
        return base::fail(base::Error(ec.message()).context("Cannot open icon extension folder"));
    Package package = TRY(read_icon_theme_package(root));
    const Contribution* chosen = nullptr;
    for (const auto& c : package.icon_themes)
        if (!theme_id || c.id == *theme_id) {
            chosen = &c;
            break;
        }
    if (!chosen)
        return base::fail("File icon theme not found in the extension manifest");
    FileIconTheme theme;
    theme.root = root;
    theme.id = chosen->id;
    theme.label = chosen->label ? *chosen->label : package.display_name ? *package.display_name : chosen->id;
    theme.version = package.version.value_or("");
    theme.document_path = TRY(resolve_theme_asset(root, root, chosen->path));
    TRY(packages::check_theme_package_approved(theme.document_path, *settings::current_extension_policy()));
    struct stat st {};
    if (::stat(theme.document_path.c_str(), &st) != 0)
        return base::fail(std::error_code(errno, std::generic_category()).message());
    theme.modified_seconds = st.st_mtim.tv_sec;
    theme.modified_nanoseconds = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    auto document = base::read_file(theme.document_path);
    if (!document)
        return base::fail(base::Error(document.error().messages().back()));
    if (!base::utf8::is_valid(*document))
        return base::fail("stream did not contain valid UTF-8");
    auto file = parse_icon_theme(*document);
    if (!file)
        return base::fail(std::move(file.error()).context("Cannot read icon-theme mappings"));
    fs::path theme_dir = theme.document_path.parent_path();
    IconFonts fonts;
    TRY(fonts.load(file->fonts, [&](const std::string& path) { return resolve_theme_asset(root, theme_dir, path); }));
    for (const auto& [id, d] : file->icon_definitions) {
        if (d.icon_path) {
            theme.icons[id] = TRY(resolve_theme_asset(root, theme_dir, *d.icon_path));
            continue;
        }
        auto markup = fonts.glyph(d);
        if (!markup)
            continue;
        fs::path key = "glyph:" + id;
        theme.icons[id] = key;
        theme.glyphs[key] = { markup, d.font_color ? parse_hex_color(*d.font_color) : std::nullopt };
    }
    if (theme.icons.empty()) {
        if (fonts.latest_error())
            return base::fail(*fonts.latest_error());
        return base::fail("This theme has no usable file icons");
    }
    theme.mappings = normalised(std::move(file->mappings));
    theme.light_mappings = overlay(theme.mappings, normalised(std::move(file->light)));
    return theme;
}

std::optional<FileIconTheme> reload_if_changed(const FileIconTheme& theme)
{
    struct stat st {};
    if (::stat(theme.document_path.c_str(), &st) != 0 || st.st_mtim.tv_nsec < 0 || st.st_mtim.tv_nsec >= 1000000000)
        return std::nullopt;
    if (st.st_mtim.tv_sec == theme.modified_seconds
        && static_cast<std::uint32_t>(st.st_mtim.tv_nsec) == theme.modified_nanoseconds)
        return std::nullopt;
    auto loaded = load_file_icon_theme(theme.root, theme.id);
    if (!loaded)
        return std::nullopt;
    return std::move(*loaded);
}

std::optional<std::string_view> language_for_extension(std::string_view extension)
{
    return text::vscode_language_for_extension(extension);
}

std::optional<std::uint32_t> parse_hex_color(std::string_view text)
{
    if (text.empty() || text[0] != '#')
        return std::nullopt;
    std::string digits(text.substr(1));
    if (digits.size() == 3 || digits.size() == 4) {
        std::string doubled;
        for (char c : digits)
            doubled += std::string(2, c);
        digits = doubled;
    }
    if (digits.size() == 6)
        digits += "ff";
    if (digits.size() != 8 || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

std::optional<fs::path> resolve_file_icon(const FileIconTheme& theme, bool dark, std::string_view name, EntryKind kind)
{
    const Associations& a = dark ? theme.mappings : theme.light_mappings;
    std::string lc = panels::to_lower_full(name);
    auto find = [&](const std::optional<std::string>& id) -> std::optional<fs::path> {
        if (!id)
            return std::nullopt;
        auto it = theme.icons.find(*id);
        return it == theme.icons.end() ? std::nullopt : std::optional<fs::path>(it->second);
    };
    auto in = [&](const std::map<std::string, std::string>& map, const std::string& key) -> std::optional<std::string> {
        auto it = map.find(key);
        return it == map.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    if (kind != EntryKind::File) {
        bool open = kind == EntryKind::OpenFolder;
        for (auto id : { open ? in(a.folder_names_expanded, lc) : std::nullopt, in(a.folder_names, lc),
                         open ? a.folder_expanded : std::nullopt, a.folder })
            if (auto icon = find(id))
                return icon;
        return std::nullopt;
    }
    std::optional<std::string> id = in(a.file_names, lc);
    if (!id)
        for (std::size_t dot = lc.find('.'); dot != std::string::npos && !id; dot = lc.find('.', dot + 1))
            id = in(a.file_extensions, lc.substr(dot + 1));
    if (!id)
        if (auto dot = lc.rfind('.'); dot != std::string::npos)
            if (auto language = language_for_extension(std::string_view(lc).substr(dot + 1)))
                id = in(a.language_ids, std::string(*language));
    if (auto icon = find(id))
        return icon;
    return find(a.file);
}

} // namespace app::themes
