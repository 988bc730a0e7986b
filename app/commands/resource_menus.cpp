/*
 * Turns the place a context menu was opened on into local paths, then into the JSON arguments an
 * extension command receives. Both resolvers compare the target with the current state and give
 * nothing when it no longer fits, so a menu left open over a reload or a tab change yields no
 * resource. Their result feeds `menu_arguments`, which sends each path through `file_uri`; one
 * path that cannot be converted empties the whole answer.
 */
#include "app/commands/resource_menus.hpp"

#include "app/commands/cursor.hpp"

namespace app::commands {

namespace {

std::optional<std::filesystem::path> local_path(const panels::FolderEntry& entry)
{
    if (const auto* local = entry.location.as_local())
        return local->path;
    return std::nullopt;
}

} // namespace

std::optional<ResolvedResource> resolve_explorer_target(const panels::LocationList& list, const Target::Explorer& target)
{
    for (const panels::FolderView& view : list.columns) {
        if (view.view_id != target.folder_view_id || view.generation != target.load_generation)
            continue;
        const auto& rows = *view.entries;
        // The bounds test must stay first, because the second operand indexes `rows` with the same
        // number.
        if (target.row >= rows.size() || rows[target.row].parent)
            return std::nullopt;
        const panels::FolderEntry& row = rows[target.row];
        auto path = local_path(row);
        if (!path)
            return std::nullopt;
        ResolvedResource out { MenuTargetKind::Explorer, std::nullopt, *path, {}, row.directory };
        // The marks count only when the clicked row is one of them: with A and B marked, a menu on
        // C selects C alone. The selection keeps row order, and a marked entry without a local
        // path fails the call rather than being dropped.
        if (is_marked(view, row)) {
            for (const panels::FolderEntry& entry : rows) {
                if (!is_marked(view, entry))
                    continue;
                auto marked = local_path(entry);
                if (!marked)
                    return std::nullopt;
                out.selection.push_back(*marked);
            }
        } else {
            out.selection.push_back(*path);
        }
        return out;
    }
    return std::nullopt;
}

std::optional<ResolvedResource> resolve_editor_target(std::optional<std::uint64_t> active_editor,
                                                      const std::optional<std::filesystem::path>& document,
                                                      const Target::Editor& target)
{
    if (!active_editor || *active_editor != target.editor_id || !document)
        return std::nullopt;
    return ResolvedResource { MenuTargetKind::Editor, target.editor_id, *document, {}, false };
}

std::optional<std::string> file_uri(const std::filesystem::path& path)
{
    if (!path.is_absolute())
        return std::nullopt;
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    // `unsigned char` keeps bytes from 0x80 up positive, so `c >> 4` stays within 0 to 15 as an
    // index into `hex`. A space (0x20) becomes "%20".
    for (unsigned char c : path.native()) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-'
            || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<nlohmann::json> menu_arguments(const ResolvedResource& resource)
{
    auto uri = file_uri(resource.path);
    if (!uri)
        return std::nullopt;
    // `selection` stays null for an editor; an explorer target replaces it with an array, even for
    // a single path.
    nlohmann::json out { { "$ostrelMenuUri", *uri }, { "selection", nullptr } };
    if (resource.kind == MenuTargetKind::Explorer) {
        nlohmann::json selection = nlohmann::json::array();
        for (const auto& path : resource.selection) {
            auto item = file_uri(path);
            if (!item)
                return std::nullopt;
            selection.push_back(*item);
        }
        out["selection"] = std::move(selection);
    }
    return out;
}

} // namespace app::commands
