/*
 * Keeps the window's table of projection rules by owner and has editors detect their language
 * again when a rule that names their file comes or goes. A refresh collects the rules in the
 * installed manifests, has them built into providers, logs the messages from that, and hands each
 * extension's result to the same setter that other owners can use. Lookups only read the table, so
 * they see whatever the last setter call left there.
 */
#include "app/window/editor/editor.hpp"
#include "app/window/language/projection_sources.hpp"

#include "app/window/language/language.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/hosts/command_host.hpp"
#include "app/language/service_choice.hpp"
#include "app/operations/opening.hpp"
#include "app/projection/extension_rules.hpp"
#include "app/projection/native_package.hpp"
#include "app/settings/model.hpp"
#include "app/settings/profile_mutations.hpp"
#include "app/state/log_store.hpp"
#include "app/state/workspace.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/viewers/viewers.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

// The owners of extension rules among the window's projection owners.
constexpr std::string_view owner_prefix = "extension:";

// A member that is missing or is not a string reads as empty, so an incomplete manifest still
// gives a record.
std::string text_member(const Value& object, const char* name)
{
    auto found = object.find(name);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

namespace {

// A name that is only the ending (".astro" itself) is not one of its files.
bool name_ends_with(const std::filesystem::path& path, const std::string& suffix)
{
    const std::string name = path.filename().string();
    return !suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix);
}

// A rule without a provider admits nothing, and the lookup goes on to the next rule.
bool admits(const ProjectionRule& rule, const std::filesystem::path& path)
{
    return rule.provider && name_ends_with(path, rule.suffix);
}

} // namespace

void set_projection_rules(Ostrel& ostrel, const std::string& owner, std::vector<ProjectionRule> rules, gui::App& app)
{
    auto& table = ostrel.language.projection.rules;
    // Holds the new and the earlier rules together, since a file that loses its rule must be
    // detected again just like one that gains one. The copy comes before `rules` is moved into the
    // table.
    std::vector<ProjectionRule> changed = rules;
    if (auto earlier = table.find(owner); earlier != table.end())
        changed.insert(changed.end(), earlier->second.begin(), earlier->second.end());
    if (rules.empty())
        table.erase(owner);
    else
        table.insert_or_assign(owner, std::move(rules));
    // A language set for an editor stays; the others are detected again, not pinned.
    std::vector<std::pair<std::uint64_t, std::optional<std::string>>> again;
    // Editors are gathered first and changed after the loop, so the documents are not being walked
    // while `editor_set_language` works on the window.
    for (const auto& [id, document] : ostrel.editors.documents)
        if (!document.member)
            for (const ProjectionRule& rule : changed)
                if (name_ends_with(document.path, rule.suffix)) {
                    auto set = ostrel.language.language_overrides.find(id);
                    again.emplace_back(id, set == ostrel.language.language_overrides.end()
                                               ? std::nullopt
                                               : std::optional<std::string>(set->second));
                    // Replacing a ".astro" rule puts that ending in `changed` twice; stopping at
                    // the first match queues the editor once.
                    break;
                }
    for (auto& [id, language] : again)
        editor_set_language(ostrel, id, std::move(language), app);
}

// Owners are tried in the string order of their keys, not in the order they were set:
// "extension:a.x" comes before "extension:b.y". The returned pointer shares ownership, so the
// provider outlives a later replacement of its rule.
std::shared_ptr<const projection::ProjectionProvider> projection_provider_for(
    const Ostrel& ostrel, const std::filesystem::path& path)
{
    for (const auto& [owner, rules] : ostrel.language.projection.rules)
        for (const ProjectionRule& rule : rules)
            if (admits(rule, path))
                return rule.provider;
    return nullptr;
}

void refresh_extension_projections(Ostrel& ostrel, const std::vector<InstalledManifest>& manifests, gui::App& app)
{
    std::vector<projection::ProjectionRuleSource> sources;
    std::map<std::string, const InstalledManifest*> by_id;
    for (const auto& manifest : manifests) {
        // Recorded before the contributions are checked, so the native package lookup below also
        // finds extensions without rules. The pointers are into `manifests` and serve only during
        // this call.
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
    // Detection works on paths, so a bare extension gets a made-up file name: "ts" is asked about
    // as "file.ts".
    context.typescript_file = [](const std::string& extension) {
        return language::typescript_language_id(operations::editor_language_for_path("file." + extension)).has_value();
    };
    const projection::NativeTrust trust = ostrel.viewers.native->trust;
    context.native_executable = [&](const fs::path& folder, const std::string& id) {
        projection::InstalledExtensions installed;
        // The folder asked about is ignored: the record pairs the outer `folder` with the manifest
        // of `id`, and an unknown id has none.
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
    // The text before the first colon picks the log, so "a.b: bad rule" goes to "a.b"; a message
    // without a colon is used whole.
    for (const auto& message : result.messages)
        state::log_channel_line(state::open_log_channel(logs, message.substr(0, message.find(':')),
                                    std::string(hosts::commands_channel)), message);

    std::map<std::string, std::vector<ProjectionRule>> wanted;
    // Providers are keyed without the dot, so "astro" becomes the suffix ".astro". Several endings
    // of one extension gather under its one owner key.
    for (const auto& [extension, entry] : result.providers)
        wanted[std::string(owner_prefix) + entry.identifier].push_back({ "." + extension, entry.provider });
    // Collected first because removing an owner erases it from the table this loop walks. Owners
    // without the prefix are left alone.
    std::vector<std::string> gone;
    for (const auto& [owner, rules] : ostrel.language.projection.rules)
        if (owner.starts_with(owner_prefix) && !wanted.contains(owner))
            gone.push_back(owner);
    for (const auto& owner : gone)
        set_projection_rules(ostrel, owner, {}, app);
    // Unchanged rules are set again too, so each refresh has their open editors detected anew.
    for (auto& [owner, rules] : wanted)
        set_projection_rules(ostrel, owner, std::move(rules), app);
}

} // namespace app::window
