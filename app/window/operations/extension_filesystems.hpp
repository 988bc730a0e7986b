// File systems of VS Code extensions in the window: the process-wide scheme registry the
// hosts register their schemes in, the hosts' file-system messages (registrations, watches,
// change events that list the panels again, requests a host makes of another host's scheme),
// listings of those schemes for the panels, F5 out of them into a local folder, and editing
// their files: the text read with the digest of its bytes, and every save sent back to the
// host that served it, whose refusal or silence keeps the edits open.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/editor/documents.hpp"
#include "app/hosts/vscode_filesystem.hpp"
#include "app/operations/jobs.hpp"
#include "app/panels/model.hpp"
#include "gui/context.hpp"

namespace app::hosts {
class CommandHost;
}

namespace app::window {

class Ostrel;

hosts::SchemeRegistry& extension_schemes();

// Whether a live extension host provides the path's scheme (and whether it may be written).
bool extension_scheme_served(const locations::ProviderPath& path);
bool extension_scheme_writable(const locations::ProviderPath& path);

// A command host's file-system message that its reader thread left for the window.
void apply_filesystem_message(Ostrel& ostrel, hosts::CommandHost& host, const base::json::Value& message, gui::Context<Ostrel>& cx);
// The same for any host's bridge (a language host's too); `serve` answers its requests.
void apply_bridge_filesystem_message(Ostrel& ostrel, const std::shared_ptr<hosts::FilesystemProviderBridge>& from,
                                     const base::json::Value& message,
                                     std::function<void(std::shared_ptr<hosts::FilesystemProviderBridge>, base::json::Value)> serve,
                                     gui::Context<Ostrel>& cx);

base::Result<std::vector<panels::ProviderEntry>> list_extension_folder(const locations::ProviderPath& path, const core::CancelFlag& cancel);

// Copies of files and folders of an extension's scheme into a local folder.
bool transfer_from_extension_scheme(const std::vector<panels::PanelLocation>& sources, const panels::PanelLocation& destination);
operations::Job extension_download_job(std::vector<panels::PanelLocation> sources, panels::PanelLocation destination);

// F6, F7 and F8 inside an extension's file system, each change made by its host: whether
// every location lies inside a live host's scheme (all one scheme), then the jobs.
bool all_in_extension_scheme(const std::vector<panels::PanelLocation>& locations);
// Moves inside the scheme (renames when the destination is no folder) or out into a local folder.
bool move_from_extension_scheme(const std::vector<panels::PanelLocation>& sources, const panels::PanelLocation& destination);
operations::Job extension_move_job(std::vector<panels::PanelLocation> sources, panels::PanelLocation destination, bool overwrite);
// The folders or empty files of `targets`, made with their missing parents below `folder`.
operations::Job extension_create_job(std::vector<panels::PanelLocation> targets, std::optional<panels::PanelLocation> folder,
                                     bool folders);
operations::Job extension_delete_job(std::vector<panels::PanelLocation> entries);

// An editor's text from an extension's file (16 MiB at most) and its save back there.
base::Result<editor::LoadedFile> load_extension_document(const locations::ProviderPath& path, const panels::TextEncoding& fallback);
editor::WriteResult save_extension_document(const locations::ProviderPath& path, std::string_view text,
                                            const panels::TextEncoding& encoding);

} // namespace app::window
