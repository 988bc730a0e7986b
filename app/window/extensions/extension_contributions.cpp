#include "app/window/extensions/extension_contributions.hpp"

#include <system_error>

#include "app/hosts/command_host.hpp"
#include "app/language/service_choice.hpp"
#include "app/operations/opening.hpp"
#include "app/packages/catalogue.hpp"
#include "app/projection/extension_rules.hpp"
#include "app/projection/native_package.hpp"
#include "app/settings/policy_store.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/window/language/language.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/window/language/projection_sources.hpp"
#include "app/window/viewers/viewers.hpp"
#include "base/fs.hpp"
#include "base/json_relaxed.hpp"
#include "base/utf8.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// The owners of extension rules among the window's projection owners.
constexpr std::string_view owner_prefix = "extension:";

std::string text_member(const Value& object, const char* name)
{
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

std::vector<InstalledManifest> installed_manifests(const Ostrel& ostrel)
{
    const auto policy = settings::current_extension_policy();
    std::vector<InstalledManifest> out;
    fs::path folder = ostrel.workspace.borrow()->settings_path().parent_path() / "extensions";
    for (const auto& [id, copy] : packages::scan_installed_extensions(folder)) {
        if (!packages::installed_copy_allowed(copy, *policy))
            continue;
        std::error_code ec;
        fs::path root = fs::canonical(copy.folder, ec);
        if (ec)
            continue;
        auto text = base::read_file(root / "package.json");
        auto manifest = text ? base::json::parse_relaxed(*text) : base::Result<base::json::Node>(base::fail(""));
        if (manifest)
            out.push_back({ base::utf8::to_ascii_lower(id), root, base::json::to_value(*manifest) });
    }
    return out;
}

void refresh_extension_projections(Ostrel& ostrel, const std::vector<InstalledManifest>& manifests, gui::App& app)
{
    std::vector<projection::ProjectionRuleSource> sources;
    std::map<std::string, const InstalledManifest*> by_id;
    for (const auto& manifest : manifests) {
        by_id[manifest.identifier] = &manifest;
        // The rules are one of the extension's contributions, where the signed-package check
        // and the installer read them too.
        auto contributes = manifest.package_json.find("contributes");
        if (contributes == manifest.package_json.end() || !contributes->is_object())
            continue;
        if (auto rules = contributes->find("ostrelVirtualDocuments"); rules != contributes->end())
            sources.push_back({ manifest.identifier, manifest.folder, *rules });
    }
    projection::ProjectionRuleContext context;
    const auto& enabled = ostrel.settings.settings.vscode.enabled;
    context.enabled = [&](const std::string& id) { return settings::any_pattern_matches(enabled, id); };
    context.typescript_file = [](const std::string& extension) {
        return language::typescript_language_id(operations::editor_language_for_path("file." + extension)).has_value();
    };
    const projection::NativeTrust trust = ostrel.viewers.native->trust;
    context.native_executable = [&](const fs::path& folder, const std::string& id) {
        projection::InstalledExtensions installed;
        installed.record = [&](const fs::path&) -> std::optional<projection::InstalledExtensionRecord> {
            auto found = by_id.find(id);
            if (found == by_id.end())
                return std::nullopt;
            const Value& json = found->second->package_json;
            return projection::InstalledExtensionRecord { folder, text_member(json, "publisher"), text_member(json, "name"),
                text_member(json, "version") };
        };
        return projection::installed_native_package(folder, id, installed, trust);
    };
    auto result = projection::build_extension_projections(std::move(sources), context);
    auto logs = ostrel.workspace.borrow()->logs();
    for (const auto& message : result.messages)
        state::log_channel_line(state::open_log_channel(logs, message.substr(0, message.find(':')),
                                    std::string(hosts::commands_channel)), message);

    std::map<std::string, std::vector<ProjectionRule>> wanted;
    for (const auto& [extension, entry] : result.providers)
        wanted[std::string(owner_prefix) + entry.identifier].push_back({ "." + extension, entry.provider });
    std::vector<std::string> gone;
    for (const auto& [owner, rules] : ostrel.language.projection.rules)
        if (owner.starts_with(owner_prefix) && !wanted.contains(owner))
            gone.push_back(owner);
    for (const auto& owner : gone)
        set_projection_rules(ostrel, owner, {}, app);
    for (auto& [owner, rules] : wanted)
        set_projection_rules(ostrel, owner, std::move(rules), app);
}

} // namespace app::window
