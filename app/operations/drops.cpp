/*
 * Filters the paths of a drop down to those worth transferring, and keeps at most one pending tab
 * target for a resting drag. hover() sets, keeps or cancels that target, and fire() takes it only
 * if the timer's target still matches. The two parts share no state.
 */
#include "app/operations/drops.hpp"

#include <algorithm>

#include "core/paths.hpp"

namespace app::operations {

namespace fs = std::filesystem;

std::optional<ExternalDrop> external_drop(const std::vector<fs::path>& paths, const fs::path& destination)
{
    ExternalDrop drop;
    for (const auto& path : paths) {
        if (path.empty() || !path.is_absolute() || !core::file_name_of(path))
            continue;
        auto parent = core::parent_of(path);
        // Mutual containment means both name the same folder, so a file from a subfolder of the
        // destination is still taken.
        if (!parent || (core::is_within(*parent, destination) && core::is_within(destination, *parent)))
            continue;
        if (std::find(drop.sources.begin(), drop.sources.end(), path) != drop.sources.end())
            continue;
        drop.sources.push_back(path);
    }
    if (drop.sources.empty())
        return std::nullopt;
    drop.source_folder = *core::parent_of(drop.sources.front());
    return drop;
}

TabHoverActivation::Change TabHoverActivation::hover(std::size_t pane, std::optional<std::uint64_t> hovered,
                                                     bool already_active)
{
    if (hovered && !already_active) {
        Target target { pane, *hovered };
        if (m_pending == target)
            return Change::Keep;
        m_pending = target;
        return Change::Start;
    }
    // A move over another pane's strip leaves the pending target alone.
    if (m_pending && m_pending->pane == pane) {
        m_pending.reset();
        return Change::Cancel;
    }
    return Change::None;
}

bool TabHoverActivation::fire(Target target)
{
    if (m_pending != target)
        return false;
    m_pending.reset();
    return true;
}

} // namespace app::operations
