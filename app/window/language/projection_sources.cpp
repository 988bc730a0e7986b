#include "app/window/editor/editor.hpp"
#include "app/window/language/projection_sources.hpp"

#include "app/window/language/language.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"

namespace app::window {

namespace {

// A name that is only the ending (".astro" itself) is not one of its files.
bool name_ends_with(const std::filesystem::path& path, const std::string& suffix)
{
    const std::string name = path.filename().string();
    return !suffix.empty() && name.size() > suffix.size() && name.ends_with(suffix);
}

bool admits(const ProjectionRule& rule, const std::filesystem::path& path)
{
    return rule.provider && name_ends_with(path, rule.suffix);
}

} // namespace

void set_projection_rules(Ostrel& ostrel, const std::string& owner, std::vector<ProjectionRule> rules, gui::App& app)
{
    auto& table = ostrel.language.projection.rules;
    std::vector<ProjectionRule> changed = rules;
    if (auto earlier = table.find(owner); earlier != table.end())
        changed.insert(changed.end(), earlier->second.begin(), earlier->second.end());
    if (rules.empty())
        table.erase(owner);
    else
        table.insert_or_assign(owner, std::move(rules));
    // A language set for an editor stays; the others are detected again, not pinned.
    std::vector<std::pair<std::uint64_t, std::optional<std::string>>> again;
    for (const auto& [id, document] : ostrel.editors.documents)
        if (!document.member)
            for (const ProjectionRule& rule : changed)
                if (name_ends_with(document.path, rule.suffix)) {
                    auto set = ostrel.language.language_overrides.find(id);
                    again.emplace_back(id, set == ostrel.language.language_overrides.end()
                                               ? std::nullopt
                                               : std::optional<std::string>(set->second));
                    break;
                }
    for (auto& [id, language] : again)
        editor_set_language(ostrel, id, std::move(language), app);
}

std::shared_ptr<const projection::ProjectionProvider> projection_provider_for(
    const Ostrel& ostrel, const std::filesystem::path& path)
{
    for (const auto& [owner, rules] : ostrel.language.projection.rules)
        for (const ProjectionRule& rule : rules)
            if (admits(rule, path))
                return rule.provider;
    return nullptr;
}

} // namespace app::window
