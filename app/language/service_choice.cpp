/*
 * Decides from settings, paths and trust how a document is to be served, without starting
 * anything. The TypeScript part narrows a setting to an enum and combines it with trust into a
 * go-ahead or a status text. The JSON part picks a root folder, recognises the profile's settings
 * file and assembles the start options. Only the trust prompts keep state between calls.
 */
#include "app/language/service_choice.hpp"

#include <algorithm>
#include <array>

#include "app/settings/model.hpp"
#include "app/settings/project_settings.hpp"

namespace app::language {

namespace fs = std::filesystem;

TypeScriptProviderChoice typescript_provider_choice(const Json* value)
{
    // The type test has to come first, since get_ref throws on a value that is not a string.
    if (!value || !value->is_string())
        return TypeScriptProviderChoice::Unset;
    const auto& text = value->get_ref<const std::string&>();
    if (text == "bundled")
        return TypeScriptProviderChoice::Bundled;
    if (text == "external")
        return TypeScriptProviderChoice::External;
    if (text == "disabled")
        return TypeScriptProviderChoice::Disabled;
    return TypeScriptProviderChoice::Unset;
}

std::optional<std::string> typescript_language_id(std::string_view id)
{
    static constexpr std::array<std::string_view, 4> ids { "typescript", "typescriptreact", "javascript", "javascriptreact" };
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        return std::nullopt;
    return std::string(id);
}

LocalTypeScriptDecision choose_local_typescript(TypeScriptProviderChoice choice, bool trusted)
{
    switch (choice) {
    // These two answer before trust is looked at, so neither ever asks for it.
    case TypeScriptProviderChoice::External:
        return { false, std::string(external_typescript_missing), false };
    case TypeScriptProviderChoice::Disabled:
        return { false, std::string(typescript_disabled), false };
    case TypeScriptProviderChoice::Unset:
    case TypeScriptProviderChoice::Bundled:
        break;
    }
    // The server runs the project's configuration and plugins: only for trusted folders.
    if (!trusted)
        return { false, std::string(bundled_typescript_needs_trust), true };
    return { true, std::nullopt, false };
}

std::optional<fs::path> untrusted_folder_for(const fs::path& document, std::span<const fs::path> trusted_folders, const fs::path& root)
{
    // "a/../b" is b: a name that climbs out of a trusted folder is not inside it.
    fs::path folder = root.lexically_normal(), file = document.lexically_normal();
    // The root is tested first: for /w/a/x.ts under an untrusted /w the answer is /w, not /w/a.
    if (!settings::path_in_folder_list(trusted_folders, folder))
        return folder;
    if (settings::path_in_folder_list(trusted_folders, file))
        return std::nullopt;
    // Reached when the root is trusted but the document is not inside a trusted folder: with only
    // /w trusted, /w/../v/x.ts normalises to /v/x.ts and gives /v.
    return file.parent_path();
}

bool TrustPrompts::put_forward(const fs::path& folder)
{
    // "/w/" and "/w" are one folder.
    fs::path key = folder.lexically_normal();
    // Normalising keeps a trailing slash, which shows as an empty file name; the parent of "/w/"
    // is "/w". The root itself must stay as it is.
    if (!key.has_filename() && key.has_parent_path() && key != key.root_path())
        key = key.parent_path();
    // Settling clears only the pending folder, so one that was dismissed stays in the offered list
    // and is refused from then on. A folder turned away because another was pending is not
    // recorded and can be put forward again later.
    if (m_pending || std::find(m_offered.begin(), m_offered.end(), key) != m_offered.end())
        return false;
    m_offered.push_back(key);
    m_pending = key;
    return true;
}

namespace {

bool ends_in_folder_settings(const fs::path& path)
{
    return path.filename() == "settings.json" && path.parent_path().filename() == ".vscode";
}

} // namespace

std::optional<fs::path> json_service_root(const fs::path& document, const std::optional<fs::path>& workspace_folder, const fs::path& home)
{
    fs::path parent = document.parent_path();
    // A bare file name has an empty parent, and the root is its own parent.
    if (parent.empty() || parent == document)
        return std::nullopt;
    if (workspace_folder)
        return workspace_folder;
    // For /w/.vscode/settings.json this gives /w; a workspace folder, when there is one, has
    // already won.
    if (ends_in_folder_settings(document))
        return parent.parent_path();
    if (auto root = settings::find_workspace_root(parent, home))
        return root;
    return parent;
}

bool is_profile_settings_file(const fs::path& document, const fs::path& configuration_folder)
{
    fs::path profile = configuration_folder / "settings.json";
    if (document == profile)
        return true;
    // Comparing names first spares other documents the disk lookup below.
    if (document.filename() != profile.filename())
        return false;
    std::error_code ec;
    // Resolves links, so a profile file linked from elsewhere matches a document opened by its
    // real path. A missing file sets the error code instead of throwing, and the answer is then
    // false. Only the profile's side is resolved; the document is compared as given.
    fs::path real = fs::canonical(profile, ec);
    return !ec && real == document;
}

Json json_service_options(Json schemas, const std::vector<std::string>& extension_roots, bool trusted)
{
    Json options = Json::object();
    options["schemas"] = std::move(schemas);
    Json roots = Json::array();
    for (const auto& root : extension_roots)
        roots.push_back(root);
    options["extensionRoots"] = std::move(roots);
    options["trusted"] = trusted;
    return options;
}

Json profile_settings_associations(Json settings_schema)
{
    return Json::array({ Json { { "uri", "ostrel://schemas/settings" }, { "fileMatch", Json::array({ "*" }) },
        { "schema", std::move(settings_schema) } } });
}

Json folder_settings_associations(Json extension_associations, Json folder_schema)
{
    // Anything but an array, null included, counts as no associations; appending to an object or a
    // string would throw.
    Json out = extension_associations.is_array() ? std::move(extension_associations) : Json::array();
    out.push_back(Json { { "uri", "vscode://schemas/settings/folder" }, { "fileMatch", Json::array({ ".vscode/settings.json" }) },
        { "schema", std::move(folder_schema) } });
    return out;
}

} // namespace app::language
