/*
 * Lists a folder's media files through the panel's own listing and answers questions about a place
 * in that list. `list_media_gallery` supplies the paths, `locate` turns the shown path into an
 * index, and `neighbour` and `badge` read that index. The index is a plain position, so `locate`
 * has to run again after the entries or the shown file change.
 */
#include "app/viewers/gallery.hpp"

#include <fmt/format.h>

#include "app/operations/opening.hpp"

namespace app::viewers {

std::optional<std::filesystem::path> MediaGallery::neighbour(int delta) const
{
    if (entries.empty())
        return std::nullopt;
    if (!index)
        return delta > 0 ? entries.front() : entries.back();
    if (delta < 0)
        return *index == 0 ? std::nullopt : std::optional(entries[*index - 1]);
    return *index + 1 >= entries.size() ? std::nullopt : std::optional(entries[*index + 1]);
}

void MediaGallery::locate(const std::filesystem::path& shown)
{
    // Cleared first, so a file that is not found leaves no index from an earlier one behind.
    index.reset();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i] == shown) {
            index = i;
            return;
        }
}

std::string MediaGallery::badge() const
{
    if (index)
        return fmt::format("{} / {}", *index + 1, entries.size());
    return fmt::format("\u2014 / {}", entries.size());
}

base::Result<std::vector<std::filesystem::path>> list_media_gallery(const std::filesystem::path& folder, bool show_hidden,
                                                                     panels::SortKey sort)
{
    auto listed = panels::list_folder_entries(panels::PanelLocation::local(folder), {},
                                              show_hidden ? panels::ShowHidden::Yes : panels::ShowHidden::No, sort);
    if (!listed)
        return base::fail(listed.error());
    std::vector<std::filesystem::path> out;
    for (const panels::FolderEntry& entry : *listed) {
        const auto* local = entry.location.as_local();
        if (entry.parent || entry.directory || !local)
            continue;
        std::filesystem::path path = local->path.path();
        // The file name alone decides; no file is opened here.
        if (operations::builtin_media_name(path.filename().string()))
            out.push_back(std::move(path));
    }
    return out;
}

} // namespace app::viewers
