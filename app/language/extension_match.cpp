/*
 * Decides which extensions serve a document and from which folder. An installed extension is first
 * reduced to a LanguageExtension; matching then grades how closely it serves the document, by
 * contributed file names and suffixes or by activation events. The main choice keeps the strongest
 * grade, while the additional search lists those that may run beside it. Both look for the service
 * root after the match, because the marker files depend on the matched language id. Nothing is
 * kept between calls, but the root searches read the file system, so their answers follow what is
 * on disk.
 */
#include "app/language/extension_match.hpp"

#include <algorithm>
#include <array>

#include "app/hosts/vscode_manifest.hpp"
#include "app/language/service_choice.hpp"
#include "app/settings/model.hpp"
#include "app/settings/profile_mutations.hpp"
#include "text/language_ids.hpp"
#include "base/utf8.hpp"

namespace app::language {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// A missing or non-array member gives an empty list, and items that are not strings are dropped
// without failing the rest.
std::vector<std::string> strings_of(const Value& object, const char* name)
{
    std::vector<std::string> out;
    if (auto found = object.find(name); found != object.end() && found->is_array())
        for (const auto& item : *found)
            if (item.is_string())
                out.push_back(item.get<std::string>());
    return out;
}

UntrustedSupport untrusted_support_of(const Value& manifest)
{
    switch (hosts::parse_untrusted_workspace_capability(manifest).workspace_support()) {
    case hosts::WorkspaceSupport::Supported: return UntrustedSupport::Supported;
    case hosts::WorkspaceSupport::Limited: return UntrustedSupport::Limited;
    case hosts::WorkspaceSupport::Unsupported: break;
    }
    return UntrustedSupport::Unsupported;
}

// The file name as text; none when it is not valid UTF-8.
std::optional<std::string> utf8_name(const fs::path& path)
{
    std::string name = path.filename().string();
    if (!base::utf8::is_valid(name))
        return std::nullopt;
    return name;
}

// Gives the extension without its dot and in its own case, which callers lower. "main.RS" gives
// "RS", ".gitignore" gives none because std::filesystem sees no extension there, and "name." gives
// an empty string.
std::optional<std::string> utf8_extension(const fs::path& path)
{
    std::string extension = path.extension().string();
    if (extension.empty() || !base::utf8::is_valid(extension))
        return std::nullopt;
    return extension.substr(1);
}

bool is_typescript_id(std::string_view id) { return typescript_language_id(id).has_value(); }

// Compares whole components from the end, so "x/rebase-merge/done" matches the tail rebase-merge,
// done, but "x/my-rebase-merge/done" does not. A path shorter than the tail is refused before the
// iterator arithmetic.
bool ends_with_components(const fs::path& path, std::initializer_list<std::string_view> tail)
{
    std::vector<std::string> parts;
    for (const auto& part : path)
        parts.push_back(part.string());
    if (parts.size() < tail.size())
        return false;
    return std::equal(tail.begin(), tail.end(), parts.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

// symlink_status does not follow links, so a dangling one counts, as does a plain file: .git is a
// file in Git worktrees and submodules. The error code form keeps a failed lookup from throwing.
bool has_entry(const fs::path& folder, const char* name)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(folder / name, ec));
}

} // namespace

// Reads the manifest step by step and stops at the first part with an unexpected shape, returning
// what was filled so far. A manifest that is not an object leaves untrusted support at its
// default, Unsupported, and the languages empty.
LanguageExtension language_extension_of(const hosts::HostExtension& extension)
{
    LanguageExtension out;
    out.identity = extension.identity;
    out.display_name = extension.display_name;
    out.activation_events = extension.activation_events;
    const Value& manifest = extension.package_json;
    if (!manifest.is_object())
        return out;
    out.untrusted_support = untrusted_support_of(manifest);
    auto contributes = manifest.find("contributes");
    if (contributes == manifest.end() || !contributes->is_object())
        return out;
    auto languages = contributes->find("languages");
    if (languages == contributes->end() || !languages->is_array())
        return out;
    for (const auto& language : *languages) {
        if (!language.is_object())
            continue;
        auto id = language.find("id");
        if (id == language.end() || !id->is_string() || id->get<std::string>().empty())
            continue;
        out.languages.push_back({ id->get<std::string>(), strings_of(language, "filenames"), strings_of(language, "extensions") });
    }
    return out;
}

// Four extensions win over base_id: "App.TSX" is typescriptreact whatever it says. A base_id other
// than "text" is then taken as it is, bash aside, so the Git names and the extension table are
// asked only for "text".
std::string language_id_for_path(const fs::path& path, std::string_view base_id)
{
    if (auto extension = utf8_extension(path)) {
        std::string lower = base::utf8::to_ascii_lower(*extension);
        if (lower == "astro")
            return "astro";
        if (lower == "jsx")
            return "javascriptreact";
        if (lower == "tsx")
            return "typescriptreact";
        if (lower == "jsonc")
            return "jsonc";
    }
    // The program's grammar names where VS Code's ids differ.
    if (base_id == "bash")
        return "shellscript";
    if (base_id != "text")
        return std::string(base_id);
    if (auto special = git_file_language(path))
        return special->first;
    // Languages the program has no grammar of its own for still reach extensions by VS Code's
    // ids: a C++ client selects "cpp", never "plaintext".
    if (auto extension = utf8_extension(path))
        if (auto id = text::vscode_language_for_extension(base::utf8::to_ascii_lower(*extension)))
            return std::string(*id);
    return "plaintext";
}

std::optional<std::pair<std::string, std::string>> git_file_language(const fs::path& path)
{
    auto name = utf8_name(path);
    if (!name)
        return std::nullopt;
    auto result = [](const char* id, const char* scope) { return std::optional(std::pair<std::string, std::string>(id, scope)); };
    if (*name == "COMMIT_EDITMSG" || *name == "MERGE_MSG" || *name == "SQUASH_MSG")
        return result("git-commit", "text.git-commit");
    if (*name == "git-rebase-todo")
        return result("git-rebase", "text.git-rebase");
    // "done" is too common a name to go by alone, so its folder must match too.
    if (*name == "done" && ends_with_components(path, { "rebase-merge", "done" }))
        return result("git-rebase", "text.git-rebase");
    if (ends_with_components(path, { ".git", "info", "exclude" }))
        return result("ignore", "source.ignore");
    for (std::string_view suffix : { ".gitignore", ".gitignore_global", ".git-blame-ignore-revs" })
        if (name->ends_with(suffix))
            return result("ignore", "source.ignore");
    auto dot = name->rfind('.');
    // A dot at position 0 starts a hidden file's name, not an extension: ".tsx" gives none, while
    // "a.tsx" gives tsx.
    if (dot == std::string::npos || dot == 0)
        return std::nullopt;
    std::string extension = base::utf8::to_ascii_lower(std::string_view(*name).substr(dot + 1));
    if (extension == "jsx")
        return result("javascriptreact", "source.js.jsx");
    if (extension == "tsx")
        return result("typescriptreact", "source.tsx");
    if (extension == "cs" || extension == "csx" || extension == "cake")
        return result("csharp", "source.cs");
    return std::nullopt;
}

// Tests from the strongest grade down and returns the first that holds. With no contributed
// languages, "onLanguage:python" makes a Dedicated match for python; if the extension contributes
// html, the same event gives only Shared. A bare "onLanguage" comes last, as AnyLanguage.
std::optional<LanguageMatch> language_activation_events(const LanguageExtension& extension, std::string_view language_id)
{
    std::string id(language_id);
    for (const auto& language : extension.languages)
        if (language.id == language_id)
            return LanguageMatch { LanguageMatchKind::ContributedLanguage, id };
    const auto& events = extension.activation_events;
    constexpr std::string_view prefix = "onLanguage:";
    bool named = std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.starts_with(prefix) && e.substr(prefix.size()) == language_id; });
    if (named) {
        // An extension for TypeScript that also serves other languages shares those files.
        if (is_typescript_id(language_id))
            for (const auto& event : events)
                if (event == "onLanguage" || (event.starts_with(prefix) && !is_typescript_id(std::string_view(event).substr(prefix.size()))))
                    return LanguageMatch { LanguageMatchKind::SharedLanguage, id };
        return LanguageMatch { extension.languages.empty() ? LanguageMatchKind::DedicatedLanguage : LanguageMatchKind::SharedLanguage, id };
    }
    if (std::find(events.begin(), events.end(), "onLanguage") != events.end())
        return LanguageMatch { LanguageMatchKind::AnyLanguage, id };
    return std::nullopt;
}

// A file match returns the contributed language's own id, which may differ from path_language.
// Names are compared without ASCII case, and a suffix may hold several dots: ".blade.php" fits
// "Home.Blade.php". The first fitting language wins, even if a later one has a longer suffix.
std::optional<LanguageMatch> extension_language_match(const LanguageExtension& extension, const fs::path& path, std::string_view path_language)
{
    if (auto name = utf8_name(path)) {
        std::string lower = base::utf8::to_ascii_lower(*name);
        for (const auto& language : extension.languages) {
            bool named = std::any_of(language.file_names.begin(), language.file_names.end(),
                [&](const std::string& file) { return base::utf8::to_ascii_lower(file) == lower; });
            // Every name ends with an empty suffix, so without the test for it such an entry would
            // claim all files.
            bool extended = std::any_of(language.extensions.begin(), language.extensions.end(),
                [&](const std::string& suffix) { return !suffix.empty() && lower.ends_with(base::utf8::to_ascii_lower(suffix)); });
            if (named || extended)
                return LanguageMatch { LanguageMatchKind::ContributedLanguage, language.id };
        }
    }
    return language_activation_events(extension, path_language);
}

bool workspace_support_ok(const LanguageExtension& extension, bool trusted)
{
    return trusted || extension.untrusted_support != UntrustedSupport::Unsupported;
}

std::optional<fs::path> find_workspace_root(const fs::path& start, const fs::path& home)
{
    std::error_code ec;
    if (start.empty() || !fs::is_directory(start, ec))
        return std::nullopt;
    fs::path home_folder = home.lexically_normal();
    // A folder is tested before its parent is judged, so start itself is looked at even if it is
    // home. From /home/u/p/src with home /home/u the walk tests src and p, then stops.
    for (fs::path folder = start.lexically_normal();;) {
        if (has_entry(folder, ".git") || fs::is_regular_file(folder / ".vscode" / "settings.json", ec))
            return folder;
        fs::path parent = folder.parent_path();
        if (parent == folder || parent == parent.root_path() || parent == home_folder)
            return std::nullopt;
        folder = std::move(parent);
    }
}

std::optional<WorkspaceScope> language_service_root(const WorkspaceRootMarkers& markers, const fs::path& path,
    const std::string& language_id, const fs::path& home)
{
    fs::path start = path.lexically_normal().parent_path();
    // A bare file name has an empty parent and the root is its own parent; neither has a folder to
    // serve from.
    if (start.empty() || start == path.lexically_normal())
        return std::nullopt;
    const auto& names = markers.markers_for(language_id);
    // Unlike find_workspace_root, this walk goes up to the file-system root and does not stop at
    // home.
    for (fs::path folder = start;;) {
        bool marked = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
            std::error_code ec;
            return fs::is_regular_file(folder / name, ec);
        });
        // A repository is a workspace of its own: the walk does not leave it.
        if (marked || has_entry(folder, ".git"))
            return WorkspaceScope { folder, std::nullopt };
        fs::path parent = folder.parent_path();
        if (parent == folder)
            break;
        folder = std::move(parent);
    }
    // The walk above already looked for .git in each folder up to the root, so what this search
    // can still find is a .vscode/settings.json.
    if (auto root = find_workspace_root(start, home))
        return WorkspaceScope { *root, std::nullopt };
    // A file outside every workspace is still served, on its own.
    return WorkspaceScope { start, path };
}

std::optional<ChosenExtension> choose_language_extension(const LanguageDocument& document, std::span<const LanguageExtension> extensions,
    const ExtensionChoiceContext& context, RequireUntrustedSupport require)
{
    std::optional<ChosenExtension> best;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        const LanguageExtension& extension = extensions[i];
        if (!settings::any_pattern_matches(context.allowed, extension.identity))
            continue;
        if (require == RequireUntrustedSupport::Yes && extension.untrusted_support == UntrustedSupport::Unsupported)
            continue;
        // An explicit language overrules the path: ids and events are tested then, not contributed
        // file names or suffixes.
        auto match = document.explicit_language ? language_activation_events(extension, *document.explicit_language)
                                                : extension_language_match(extension, document.path, document.path_language);
        if (!match || (match->kind <= LanguageMatchKind::SharedLanguage && document.typescript))
            continue;
        // Strictly greater keeps the earlier extension among equals: Shared, Contributed,
        // Contributed at 0, 1, 2 chooses 1. The root stays empty until the winner is known, as it
        // depends on the winner's language id.
        if (!best || match->kind > best->match.kind)
            best = ChosenExtension { i, std::move(*match), {}, std::nullopt };
    }
    if (!best)
        return std::nullopt;
    auto root = language_service_root(context.markers, document.path, best->match.language_id, context.home);
    if (!root)
        return std::nullopt;
    // This line and the next read root->folder, so they must come before root is moved into best.
    best->untrusted_folder = untrusted_folder_for(document.path, context.trusted_folders, root->folder);
    root->trusted = settings::path_in_folder_list(context.trusted_folders, root->folder.lexically_normal());
    best->root = std::move(*root);
    return best;
}

std::vector<AdditionalExtension> additional_language_extensions(const LanguageDocument& document,
    std::span<const LanguageExtension> extensions, const ExtensionChoiceContext& context, std::span<const std::string> attached,
    bool projected)
{
    std::vector<AdditionalExtension> found;
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        const LanguageExtension& extension = extensions[i];
        if (!settings::any_pattern_matches(context.allowed, extension.identity)
            || std::find(attached.begin(), attached.end(), extension.identity) != attached.end())
            continue;
        auto match = document.explicit_language ? language_activation_events(extension, *document.explicit_language)
                                                : extension_language_match(extension, document.path, document.path_language);
        // Dedicated is the value right above Shared, so both tests let through the same two
        // grades, Any and Shared. For a TypeScript document that is the complement of what
        // choose_language_extension accepts, so one extension does not qualify for both on the
        // same document.
        if (!match || (projected && match->kind > LanguageMatchKind::SharedLanguage)
            || (document.typescript && match->kind >= LanguageMatchKind::DedicatedLanguage))
            continue;
        auto root = language_service_root(context.markers, document.path, match->language_id, context.home);
        if (!root)
            continue;
        // Trust must cover both the root and the document; the check below then holds back an
        // Unsupported extension unless it does.
        root->trusted = settings::path_in_folder_list(context.trusted_folders, root->folder.lexically_normal())
            && settings::find_containing_folder(context.trusted_folders, document.path.lexically_normal()) != nullptr;
        if (!workspace_support_ok(extension, root->trusted))
            continue;
        found.push_back({ i, std::move(*match), std::move(*root) });
    }
    return found;
}

} // namespace app::language
