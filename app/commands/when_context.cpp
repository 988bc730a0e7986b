/*
 * Builds the flat JSON object of context keys and answers the folder, configuration and selector
 * questions that surround it. build_when_context writes its keys in layers, a later write
 * replacing an earlier one of the same name: global keys, host keys, the fixed and editor keys,
 * resource keys, trust, then the "config." keys. apply_resource_menu_keys has to run on the
 * finished object, because it replaces focus keys that the builder set. The folder tests and
 * relative selector patterns rest on path_in_folder, which compares text only; path_in_folder_list
 * resolves the path on disk first.
 */
#include "app/commands/when_context.hpp"

#include "search/glob.hpp"

namespace app::commands {

namespace fs = std::filesystem;

namespace {

std::string join_spaces(const std::vector<std::string>& words)
{
    std::string out;
    for (const std::string& word : words) {
        // The separator depends on the text so far, not on the index, so empty words at the start
        // add no space: "" and "a" give "a".
        if (!out.empty())
            out += ' ';
        out += word;
    }
    return out;
}

bool editor_focus(const WhenInputs& in)
{
    // A set palette value decides alone, even when it is false; the live state below counts only
    // without one.
    if (in.palette_editor_focus)
        return *in.palette_editor_focus;
    return in.panels_shown && in.editor && !in.overlay_showing && in.editor->input_focused;
}

std::string extname(const fs::path& path)
{
    std::string name = path.filename().string();
    std::size_t dot = name.rfind('.');
    // A dot at position 0 marks a hidden file, not an extension: ".bashrc" gives "", while
    // "a.tar.gz" gives ".gz".
    if (dot == std::string::npos || dot == 0)
        return {};
    return name.substr(dot);
}

} // namespace

WhenContext build_when_context(const WhenInputs& in)
{
    WhenContext context = WhenContext::object();
    // items() also walks values that are not objects, under made-up keys such as array indexes, so
    // those are skipped whole.
    if (in.global_keys.is_object())
        for (const auto& [key, value] : in.global_keys.items())
            context[key] = value;
    if (in.editor) {
        // Hosts are applied in order, so a later host replaces the same key of an earlier one and
        // of the global keys.
        for (const WhenContext& keys : in.editor->host_keys)
            if (keys.is_object())
                for (const auto& [key, value] : keys.items())
                    context[key] = value;
        context["supportedCodeAction"] = join_spaces(in.editor->code_action_kinds);
    }
    // Worked out once and written under three names after the host keys, so a host key of the same
    // name cannot change it.
    const bool focus = editor_focus(in);
    context["isMac"] = false;
    context["isLinux"] = true;
    context["isWindows"] = false;
    context["isWeb"] = false;
    context["editorTextFocus"] = focus;
    context["editorFocus"] = focus;
    context["textInputFocus"] = focus;
    // Without an editor this and the next key are written as false rather than left out.
    context["editorHasSelection"] = in.editor && in.editor->has_selection;
    context["editorReadonly"] = in.editor && in.editor->read_only;

    // An explicit resource goes before the editor's document. If neither gives a path, the block
    // of resource keys below is skipped.
    std::optional<fs::path> resource = in.resource;
    if (!resource && in.editor)
        resource = in.editor->document_path;
    // The editor's language id wins; the resource's own id fills in when there is no editor or its
    // language is unknown.
    std::optional<std::string> language
        = in.editor && in.editor->language_id ? in.editor->language_id : in.resource_language_id;
    if (in.editor)
        context["editorLangId"] = language.value_or("");
    if (resource) {
        context["resourceScheme"] = "file";
        context["resourcePath"] = resource->string();
        context["resourceFilename"] = resource->filename().string();
        // The root "/" has no relative part and a bare "a.txt" has no parent, so both get null;
        // "/a.txt" gets "/".
        if (resource->has_relative_path() && resource->has_parent_path())
            context["resourceDirname"] = resource->parent_path().string();
        else
            context["resourceDirname"] = nullptr;
        context["resourceExtname"] = extname(*resource);
        context["resourceLangId"] = language.value_or("");
    }
    // Three cases in order: a document from a file system provider is untrusted whatever its path;
    // otherwise a known resource is judged by the trusted folders alone; the flag of the active
    // location counts only when there is no resource.
    bool trusted = in.active_location_trusted;
    if (in.editor && in.editor->from_file_system_provider)
        trusted = false;
    else if (resource)
        trusted = path_in_folder_list(in.trusted_folders, *resource);
    context["isWorkspaceTrusted"] = trusted;
    // Written last, so these replace equal keys from the global or host objects; of two entries
    // with the same name the later one stays.
    for (const auto& [name, value] : in.configuration)
        context["config." + name] = value;
    return context;
}

void apply_resource_menu_keys(WhenContext& context, MenuTargetKind kind, bool is_folder, std::size_t selected)
{
    // Explorer and editor targets exclude each other, so the list focus keys and the editor focus
    // keys get opposite values. The multi-selection key depends on the count alone: 1 gives false,
    // 2 gives true.
    const bool explorer = kind == MenuTargetKind::Explorer;
    context["explorerResourceIsFolder"] = explorer && is_folder;
    context["listMultiSelection"] = selected > 1;
    context["filesExplorerFocus"] = explorer;
    context["explorerViewletFocus"] = explorer;
    context["listFocus"] = explorer;
    context["editorTextFocus"] = !explorer;
    context["editorFocus"] = !explorer;
    context["textInputFocus"] = !explorer;
}

// Whole components are compared, so "/home/ab" is not in "/home/a", and a folder contains itself.
// Links and ".." are not resolved; a caller that needs this passes a canonical path, as
// path_in_folder_list does.
bool path_in_folder(std::string_view folder, std::string_view path)
{
    if (folder.empty() || folder.front() != '/')
        return false;
    fs::path f(folder), p(path);
    auto fi = f.begin(), pi = p.begin();
    for (; fi != f.end(); ++fi) {
        // An empty component uses up nothing of the path, so "/a/" accepts the same paths as "/a".
        if (fi->empty())
            continue; // a trailing "/"
        // The end test comes first: a path shorter than the folder runs out here, and its end
        // iterator must not be read.
        if (pi == p.end() || *fi != *pi)
            return false;
        ++pi;
    }
    return true;
}

std::optional<std::size_t> find_containing_folder(std::span<const std::string> folders, std::string_view path)
{
    std::optional<std::size_t> best;
    std::size_t best_depth = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (!path_in_folder(folders[i], path))
            continue;
        // Depth counts the non-empty components, the root included, so a trailing "/" does not
        // make a folder deeper. For "/a/b/c" in "/a", "/a/b" and "/a/b/" the depths are 2, 3 and
        // 3, and index 2 is returned.
        std::size_t depth = 0;
        for (const auto& part : fs::path(folders[i]))
            if (!part.empty())
                ++depth;
        if (!best || depth >= best_depth) {
            best = i;
            best_depth = depth;
        }
    }
    return best;
}

bool path_in_folder_list(std::span<const std::string> folders, const fs::path& path)
{
    std::error_code ec;
    // canonical needs an existing path, so a file that is not on disk yet lies in no folder. The
    // folders are not resolved themselves: an entry that goes through a link does not match the
    // files behind it.
    fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return false;
    return find_containing_folder(folders, canonical.string()).has_value();
}

bool contains_ignoring_ascii_case(std::span<const std::string> list, std::string_view text)
{
    // Works on single bytes without a locale, so the bytes of multi-byte UTF-8 characters pass
    // unchanged.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const std::string& item : list) {
        // ASCII case does not alter the length, so unequal sizes cannot match; the check also
        // keeps text[i] in range below.
        if (item.size() != text.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < item.size() && same; ++i)
            same = lower(item[i]) == lower(text[i]);
        if (same)
            return true;
    }
    return false;
}

std::optional<WhenContext> merge_configuration_layers(const std::optional<WhenContext>& base,
                                                      const std::optional<WhenContext>& override_value)
{
    // The merge is one level deep: {"a":{"x":1},"b":2} with {"a":{"y":3}} gives
    // {"a":{"y":3},"b":2}, so "x" is gone. An empty override object leaves the base as it is.
    if (base && override_value && base->is_object() && !base->empty() && override_value->is_object()) {
        WhenContext merged = *base;
        for (const auto& [key, value] : override_value->items())
            merged[key] = value;
        return merged;
    }
    // A present override that is not an object, JSON null included, replaces the whole base; only
    // an absent one lets the base through.
    if (override_value)
        return override_value;
    return base;
}

namespace {

// A pattern that does not compile matches nothing, so a malformed selector is no error.
bool glob_matches(std::string_view pattern, std::string_view text)
{
    auto glob = search::Glob::compile(pattern, search::GlobCase::Sensitive, search::GlobSyntax::Path);
    return glob && glob->matches(text);
}

} // namespace

// A string selector tests the language only, an array matches when one of its items does (an empty
// one does not), and an object needs all the fields it names to match.
bool document_selector_matches(const nlohmann::json& selector, const DocumentFacts& doc)
{
    if (selector.is_string()) {
        auto s = selector.get<std::string>();
        return s == "*" || s == doc.language_id;
    }
    if (selector.is_array()) {
        for (const auto& item : selector)
            if (document_selector_matches(item, doc))
                return true;
        return false;
    }
    if (!selector.is_object())
        return false;
    // Absent fields pass the checks below, so without this test an object such as {} would match
    // every document.
    if (!selector.contains("language") && !selector.contains("scheme") && !selector.contains("pattern"))
        return false;
    // An absent field and "*" both pass; a field that is there but is not a string fails the
    // selector.
    auto field_ok = [&](const char* name, std::string_view actual) {
        auto found = selector.find(name);
        if (found == selector.end())
            return true;
        if (!found->is_string())
            return false;
        auto value = found->get<std::string>();
        return value == "*" || value == actual;
    };
    if (!field_ok("language", doc.language_id) || !field_ok("scheme", doc.scheme))
        return false;
    auto pattern = selector.find("pattern");
    if (pattern == selector.end())
        return true;
    if (pattern->is_string())
        return glob_matches(pattern->get<std::string>(), doc.path);
    if (pattern->is_object() && pattern->contains("base") && pattern->contains("pattern")
        && (*pattern)["base"].is_string() && (*pattern)["pattern"].is_string()) {
        std::string base = (*pattern)["base"].get<std::string>();
        // Checked before the path is made relative, since lexically_relative would otherwise give
        // a path that climbs out with "..".
        if (!path_in_folder(base, doc.path))
            return false;
        std::string relative = fs::path(doc.path).lexically_relative(base).string();
        return glob_matches((*pattern)["pattern"].get<std::string>(), relative);
    }
    return false;
}

} // namespace app::commands
