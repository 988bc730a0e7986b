// The window's share of remote connections: the saved connections it hands to the process
// whenever its settings change, and the job that copies or moves when a saved connection is
// on either side (the window's one operation slot, with its progress, conflict question and
// Cancel, as for local files).
#pragma once

#include <filesystem>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/dialogs/surface_view.hpp"
#include "app/operations/jobs.hpp"
#include "app/panels/model.hpp"
#include "app/prompts/transfer.hpp"
#include "app/settings/model.hpp"

namespace gui {
class App;
class Window;
template <typename T> class Context;
struct Keystroke;
} // namespace gui

namespace app::window {

class Ostrel;

void sync_remote_connections(const settings::Settings& settings, const std::filesystem::path& settings_file);

// Shows what the connections have to tell (a password sent in the clear); true when any.
bool show_remote_notices(Ostrel& ostrel);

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

// The Remote Connections dialog: opened on its list by the command "remote-connections".
void open_remote_connections(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
void fill_remote_dialog_view(Ostrel& ostrel, dialogs::SurfaceViewData& data, gui::Window& window, gui::App& app);
// Once the form is gone (closed, Escape, another dialog): its fields go, the secret's emptied
// first; true when there were any.
bool drop_remote_dialog_fields(Ostrel& ostrel, gui::Window& window, gui::App& app);
// Its buttons, box and field labels; false for another action.
bool remote_dialog_action(Ostrel& ostrel, const dialogs::SurfaceAction& action, gui::Window& window,
                          gui::Context<Ostrel>& cx);
// Arrows and Enter on the list, Tab and Enter in the form; false for another key.
bool remote_dialog_key(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window, gui::Context<Ostrel>& cx);
void fill_remote_entry_points(commands::EntryPoints& entries);
// F3 on a file of a saved connection: a copy comes down into a private folder of its own in
// the cache and opens read-only from there (a picture in the picture viewer). False for a
// location on no saved connection.
bool view_connection_file(Ostrel& ostrel, std::size_t pane, const panels::PanelLocation& location, gui::Window& window,
                          gui::Context<Ostrel>& cx);

} // namespace app::window
