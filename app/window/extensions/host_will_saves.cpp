/*
 * Connects a document's save to the command hosts that listen for it, one host at a time. The
 * caller takes a host from next_listening_host, asks it with ask_will_save and then polls
 * will_save_answer until it yields edits or an error. What ties these together is the `will_saves`
 * map, keyed by request number, where the waiting entry is made on asking and removed once an
 * answer or an error is given out.
 */
#include "app/window/extensions/host_will_saves.hpp"

#include <filesystem>
#include <vector>

#include "app/hosts/command_host.hpp"
#include "app/hosts/host_connections.hpp"
#include "app/settings/model.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/core/window_settings.hpp"
#include "app/window/extensions/vscode_extensions.hpp"

namespace app::window {

HostSaveScope host_save_scope(const Ostrel& ostrel)
{
    // Without extension state the scope is empty and untrusted. The registry is tested before
    // trusted() is called, so a workspace whose registry is not there yet also counts as
    // untrusted.
    if (!ostrel.vscode)
        return {};
    return { ostrel.vscode->workspace, ostrel.vscode->registry && ostrel.vscode->registry->trusted() };
}

std::optional<std::uint64_t> next_listening_host(const Ostrel& ostrel, const editor::EditorDocument& document, std::uint64_t resume)
{
    if (!ostrel.vscode || !ostrel.vscode->registry || document.member || !ostrel.vscode->workspace)
        return std::nullopt;
    const auto& vs = *ostrel.vscode;
    if (!settings::path_in_folder_list(std::vector<std::filesystem::path> { std::filesystem::path(*vs.workspace) }, document.path))
        return std::nullopt;
    // Trust has to agree in both directions: a trusted document is kept from untrusted hosts, and
    // an untrusted document from trusted ones.
    bool document_trusted = settings::path_in_folder_list(ostrel.settings.settings.trusted_folders, document.path);
    if (document_trusted != vs.registry->trusted())
        return std::nullopt;
    // The comparison is strict, so passing the last returned id as `resume` moves on. With hosts
    // 2, 5 and 7 and `resume` 2, host 2 is passed over and 5 is returned if it listens.
    for (const auto& [host_id, host] : vs.registry->hosts())
        if (host_id > resume && host.save_listeners)
            return host_id;
    return std::nullopt;
}

std::optional<std::uint64_t> ask_will_save(Ostrel& ostrel, std::uint64_t host_id, const editor::EditorDocument& document,
    const gui::App& app)
{
    // Needs `vscode` and its registry to exist, as they do when next_listening_host has just
    // returned an id.
    auto& vs = *ostrel.vscode;
    // The number is used up even when sending fails, so a later request never shares it.
    std::uint64_t request = ++vs.next_will_save;
    const hosts::CommandHost* host = nullptr;
    if (auto found = vs.registry->hosts().find(host_id); found != vs.registry->hosts().end())
        host = &found->second;
    if (!host || !host->send(hosts::will_save_request(request, vscode_editor_snapshot(document, app), editor::has_unsaved_changes(document, app))))
        return std::nullopt;
    // Recorded only after a successful send, so a failed one leaves no entry behind that nobody
    // would collect.
    vs.will_saves[request] = HostSaveWait { { host_id }, {} };
    return request;
}

std::optional<base::Result<base::json::Value>> will_save_answer(Ostrel& ostrel, std::uint64_t request, std::uint64_t host_id)
{
    if (!ostrel.vscode)
        return base::Result<base::json::Value>(tl::unexpected(base::Error("Command host workspace changed")));
    auto wait = ostrel.vscode->will_saves.find(request);
    bool running = ostrel.vscode->registry && ostrel.vscode->registry->hosts().contains(host_id);
    // A host that has gone is an error only while its answer is missing; edits that arrived before
    // it went are still handed out below.
    if (wait == ostrel.vscode->will_saves.end() || (!running && !wait->second.batches.contains(host_id))) {
        if (wait != ostrel.vscode->will_saves.end())
            ostrel.vscode->will_saves.erase(wait);
        return base::Result<base::json::Value>(tl::unexpected(base::Error("Command host workspace changed")));
    }
    auto batches = wait->second.batches.find(host_id);
    if (batches == wait->second.batches.end())
        return std::nullopt;
    // The groups are moved out before the erase, which destroys the entry they live in. An answer
    // can therefore be collected once.
    base::json::Value groups = std::move(batches->second);
    ostrel.vscode->will_saves.erase(wait);
    return base::Result<base::json::Value>(std::move(groups));
}

} // namespace app::window
