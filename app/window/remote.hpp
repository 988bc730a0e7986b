// The window's share of remote connections: the saved connections it hands to the process
// whenever its settings change, and the job that copies or moves when a saved connection is
// on either side (the window's one operation slot, with its progress, conflict question and
// Cancel, as for local files).
#pragma once

#include <filesystem>
#include <vector>

#include "app/operations/jobs.hpp"
#include "app/panels/model.hpp"
#include "app/prompts/transfer.hpp"
#include "app/settings/model.hpp"

namespace app::window {

void sync_remote_connections(const settings::Settings& settings, const std::filesystem::path& settings_file);

// Whether the provider location lies in a saved connection (its root included).
bool connection_location(const locations::ProviderPath& path);

// How the prompts judge the locations of the saved connections.
prompts::RemoteConnections window_remote_connections();

// Whether a saved connection's location is on either side.
bool transfer_involves_remote(const std::vector<panels::PanelLocation>& sources,
                              const panels::PanelLocation& destination);

operations::Job remote_transfer_job(std::vector<panels::PanelLocation> sources, panels::PanelLocation destination,
                                    bool is_move, core::CopyOptions options);

// Whether every location lies inside a saved connection (none is its root).
bool all_in_connections(const std::vector<panels::PanelLocation>& locations);

operations::Job remote_delete_job(std::vector<panels::PanelLocation> entries);
operations::Job remote_create_job(std::vector<panels::PanelLocation> targets, bool folders);

} // namespace app::window
