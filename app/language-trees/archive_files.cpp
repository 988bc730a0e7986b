/*
 * Answers a tree server's file requests and keeps it informed of edits. A request with an id has
 * its path checked, then is answered at once from the archive or queued for the provider's worker,
 * which replies later through the writer. Edits travel the other way: the text is stored under the
 * lock, and the server is then told which of its paths changed. Both directions meet in the
 * unsaved texts, which archive reads consult first.
 */
#include "app/language-trees/archive_files.hpp"

#include "app/archives/typescript_files.hpp"

namespace app::language_trees {

namespace {

namespace fs = std::filesystem;

// The archive's own answer, with the editor's unsaved text of a member first.
base::Result<Json> archive_answer(const ArchiveTree& tree, Json params)
{
    const auto* root = tree.root.as_archive();
    if (!root)
        return base::fail("Invalid archive path");
    if (params.is_object() && params.contains("path") && params["path"].is_string()) {
        // Every part checked, empty ones too: "a//b" and "/a" are no paths of the tree.
        std::string path = params["path"].get<std::string>();
        // Called for its check alone; the components are not used. A path that is missing or no
        // string skips this block and is left to the archive's answer.
        TRY(tree_path_components(path));
        // A tree rooted at a folder of the archive asks below that folder.
        if (!root->member.empty())
            params["path"] = path.empty() ? root->member : root->member + "/" + path;
    }
    archives::OpenMemberText open_text;
    if (tree.unsaved) {
        // Holds `tree` by reference, so it must not outlive this call. The text is copied out
        // while the lock is held, since the window may replace it at any moment.
        open_text = [&tree, source = root->source](const std::string& member) -> std::optional<std::string> {
            std::lock_guard lock(tree.unsaved->mutex);
            auto it = tree.unsaved->texts.find(panels::PanelLocation::archive(source, member));
            if (it == tree.unsaved->texts.end())
                return std::nullopt;
            return it->second.to_string();
        };
    }
    return archives::answer_archive_file_request(root->source, params, tree.context, open_text);
}

} // namespace

base::Result<std::vector<std::string>> tree_path_components(std::string_view path)
{
    std::vector<std::string> out;
    if (path.empty())
        return out;
    // Each round takes the part up to the next slash: "src/a.ts" gives "src", then "a.ts" from
    // position 4. A trailing slash leaves an empty last part, which is refused like any other
    // empty one.
    for (std::size_t start = 0;;) {
        std::size_t slash = path.find('/', start);
        std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (!archives::is_valid_entry_name(part))
            return base::fail("Invalid archive path");
        out.emplace_back(part);
        if (slash == std::string_view::npos)
            return out;
        start = slash + 1;
    }
}

std::optional<Answer> answer_archive_file(const VirtualWorkspace* workspace, const Json& message, const base::Sender<Json>& writer)
{
    // Comes before the workspace check, so a message without an id gets no answer even when there
    // is no workspace.
    if (!message.is_object() || !message.contains("id") || message["id"].is_null())
        return std::nullopt;
    if (!workspace)
        return Answer { std::nullopt, "No virtual workspace", std::nullopt };
    const Json params = message.contains("params") ? message["params"] : Json(nullptr);
    if (const auto* provider = std::get_if<ProviderTree>(workspace)) {
        // The worker resolves the path itself; what it must never see is a path that climbs out.
        const Json* path = params.is_object() && params.contains("path") ? &params["path"] : nullptr;
        if (!path || !path->is_string())
            return Answer { std::nullopt, "Missing archive path", std::nullopt };
        if (auto checked = tree_path_components(path->get<std::string>()); !checked)
            return Answer { std::nullopt, checked.error().message(), std::nullopt };
        // A failed send means nobody is left to reply, so the error goes in the field that ends
        // the session, not in the reply to this one request.
        if (!provider->queue.send(ProviderTreeRequest { message, writer }))
            return Answer { std::nullopt, std::nullopt, base::Error("Remote TypeScript request queue unavailable") };
        // All fields empty: the answer is still to come through `writer`.
        return Answer {};
    }
    auto answered = archive_answer(std::get<ArchiveTree>(*workspace), params);
    if (!answered)
        return Answer { std::nullopt, answered.error().chain(), std::nullopt };
    return Answer { std::move(*answered), std::nullopt, std::nullopt };
}

language::TreeFileHandler tree_file_handler(std::shared_ptr<const VirtualWorkspace> workspace)
{
    // The captured pointer keeps the workspace alive as long as the handler.
    return [workspace](const Json& message, const base::Sender<Json>& writer) {
        return answer_archive_file(workspace.get(), message, writer);
    };
}

std::optional<panels::PanelLocation> virtual_workspace_root(const panels::PanelLocation& location)
{
    if (const auto* archive = location.as_archive())
        return panels::PanelLocation::archive(archive->source, "");
    if (const auto* provider = location.as_provider()) {
        if (provider->path.components.empty())
            return std::nullopt;
        return panels::PanelLocation::provider(locations::ProviderPath { provider->path.scheme, { provider->path.components[0] } });
    }
    return std::nullopt;
}

std::optional<fs::path> server_path_of_location(const VirtualWorkspace& workspace, const panels::PanelLocation& location)
{
    if (const auto* tree = std::get_if<ArchiveTree>(&workspace)) {
        const auto* root = tree->root.as_archive();
        const auto* inside = location.as_archive();
        if (!root || !inside || !(panels::PanelLocation::archive(root->source, "") == panels::PanelLocation::archive(inside->source, "")))
            return std::nullopt;
        std::string member = inside->member;
        if (!root->member.empty()) {
            if (member != root->member && !member.starts_with(root->member + "/"))
                return std::nullopt;
            // Cuts the root and its slash: with root "pkg", "pkg/src/a.ts" loses 4 characters. For
            // "pkg" itself, min gives 3 and an empty rest; substr(4) would throw there.
            member = member.substr(std::min(member.size(), root->member.size() + 1));
        }
        return member.empty() ? tree->server_folder : tree->server_folder / member;
    }
    const auto& tree = std::get<ProviderTree>(workspace);
    const auto* root = tree.root.as_provider();
    const auto* inside = location.as_provider();
    // The size test must come before std::equal, which would otherwise read past the end of a
    // shorter location.
    if (!root || !inside || root->path.scheme != inside->path.scheme || inside->path.components.size() < root->path.components.size()
        || !std::equal(root->path.components.begin(), root->path.components.end(), inside->path.components.begin()))
        return std::nullopt;
    fs::path out = tree.server_folder;
    for (std::size_t i = root->path.components.size(); i < inside->path.components.size(); ++i)
        out /= inside->path.components[i];
    return out;
}

void publish_unsaved_text(UnsavedTexts& unsaved, const panels::PanelLocation& location, std::optional<text::Rope> text,
    const VirtualWorkspace* served, const std::function<void(const fs::path&)>& notify)
{
    if (!virtual_workspace_root(location))
        return;
    {
        std::lock_guard lock(unsaved.mutex);
        if (text) {
            unsaved.texts.insert_or_assign(location, std::move(*text));
        } else if (unsaved.texts.erase(location) == 0) {
            // Nothing was stored, so nothing changed for the server or the worker.
            return;
        }
    }
    if (!served)
        return;
    auto server_path = server_path_of_location(*served, location);
    if (!server_path)
        return;
    // The worker's notice is queued before `notify`, so it is ahead of requests the server makes
    // on hearing of the change. While a text is still stored, the worker is not told.
    if (const auto* provider = std::get_if<ProviderTree>(served); provider && location.as_provider()) {
        bool gone = false;
        {
            std::lock_guard lock(unsaved.mutex);
            gone = !unsaved.texts.contains(location);
        }
        if (gone && provider->queue.send(ProviderFileChanged { location }))
            provider->pending->store(true);
    }
    notify(*server_path);
}

} // namespace app::language_trees
