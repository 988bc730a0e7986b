/*
 * Turns the edits of several answers into one batch with one item per file. Each URI goes from its
 * old path to its new path and then to its canonical form, which serves as the merge key, so the
 * files must already be in their new places when this runs. A failure while merging returns before
 * anything is applied, as apply_workspace_text_edits() is called only with the full batch.
 */
#include "app/operations/import_updates.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "base/file_uri.hpp"

namespace app::operations {

namespace {

namespace fs = std::filesystem;

// Whole components: "/a/bc" is not inside "/a/b".
bool inside(const fs::path& path, const fs::path& folder)
{
    // Only the text of the paths is compared and links are not followed: "/a/b/../c" counts as
    // "/a/c".
    auto p = path.lexically_normal();
    auto f = folder.lexically_normal();
    auto [folder_end, path_at] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
    // A trailing separator of the folder shows as an empty last component.
    return folder_end == f.end() || (std::next(folder_end) == f.end() && folder_end->empty());
}

bool same_edit(const ProtocolTextEdit& a, const ProtocolTextEdit& b)
{
    return a.start == b.start && a.end == b.end && a.text == b.text;
}

} // namespace

base::Result<std::vector<FileTextEdits>> merge_import_updates(const std::vector<ImportUpdateSet>& sets, const fs::path& from,
                                                              const fs::path& to)
{
    std::map<std::string, FileTextEdits> merged;
    for (const auto& set : sets) {
        std::error_code ec;
        fs::path root = fs::weakly_canonical(set.root, ec);
        if (ec)
            root = set.root;
        for (const auto& item : set.edits) {
            auto path = base::file_uri_to_path(item.uri);
            if (!path)
                return base::fail("Import updates require local files");
            // Either spelling of the root will do, since an answer may name files through a link
            // or by the resolved folder.
            if (!inside(*path, set.root) && !inside(*path, root))
                return base::fail(fmt::format("Import update outside the workspace: {}", path->string()));
            fs::path moved = *path;
            if (inside(*path, from)) {
                moved = to;
                // Moving "/w/a" to "/w/b" carries "/w/a/x/y" to "/w/b/x/y". When the file itself
                // was moved, the rest is "." and `to` is already its full path.
                fs::path rest = path->lexically_normal().lexically_relative(from.lexically_normal());
                if (!rest.empty() && rest != ".")
                    moved /= rest;
            }
            fs::path canonical = fs::canonical(moved, ec);
            if (ec)
                return base::fail(fmt::format("{}: {}", moved.string(), ec.message()));
            // Checked again once the move is applied and links are resolved, because either can
            // lead out of the folder.
            if (!inside(canonical, root))
                return base::fail(fmt::format("Import update outside the workspace: {}", canonical.string()));
            auto uri = base::path_to_file_uri(canonical);
            if (!uri)
                return base::fail("Invalid import update path");
            auto [present, added] = merged.try_emplace(*uri, FileTextEdits { *uri, item.digest, item.edits });
            if (added)
                continue;
            // Edits are made against the original contents, so lists made for different contents
            // can't be joined.
            if (present->second.digest != item.digest)
                return base::fail("Import updates disagree about the original contents");
            for (const auto& edit : item.edits)
                if (std::ranges::none_of(present->second.edits, [&](const ProtocolTextEdit& e) { return same_edit(e, edit); }))
                    present->second.edits.push_back(edit);
        }
    }
    std::vector<FileTextEdits> out;
    for (auto& [uri, item] : merged)
        out.push_back(std::move(item));
    return out;
}

base::Result<WorkspaceEditOutcome> update_imports_on_move(const std::vector<ImportUpdateSet>& sets, const fs::path& from,
                                                          const fs::path& to, const WorkspaceEditContext& context)
{
    auto batch = TRY(merge_import_updates(sets, from, to));
    if (batch.empty())
        return WorkspaceEditOutcome {};
    return apply_workspace_text_edits(batch, context);
}

} // namespace app::operations
