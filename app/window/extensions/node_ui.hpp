// The "Node.js Runtimes" dialog: every Node.js executable found, which one is preferred, the
// program's own downloads and their removal in two steps, the distribution source, and
// installing a release (downloaded and verified, an offline archive) or choosing an executable.
// It is drawn on the modal surface from `NodeRuntimesWindow` each frame; jobs run in the
// background, one at a time, and their outcome lands in the status line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/commands/dispatcher.hpp"
#include "app/runtimes/node_download.hpp"
#include "app/runtimes/node_runtime.hpp"
#include "gui/context.hpp"
#include "gui/element.hpp"

namespace gui {
struct Keystroke;
}

namespace app::window {

class Ostrel;

// The extension view the dialog was opened over, shown again when the dialog closes: the
// Extensions page with the search text it had, or the Extensions dialog.
struct NodeReturnModal {
    bool page { false };
    std::string query;
};

struct NodeRuntimesWindow {
    // The executables of the last discovery, newest first.
    std::vector<runtimes::NodeExecutable> runtimes;
    bool checking { false };
    // Set once a discovery has answered: before that, an empty list says nothing.
    bool discovered { false };
    // An extension just enabled whose Node.js requirement the frame checks next.
    std::optional<std::string> pending_check;
    std::uint64_t check_generation { 0 };
    // The open release list; empty while it is closed.
    std::vector<runtimes::NodeRelease> releases;
    // The extension the dialog was opened for (empty for the general dialog) and its ranges.
    std::string dialog_name;
    std::vector<std::string> dialog_requirements;
    std::string status;
    std::optional<base::semver::Version> selected_version;
    std::optional<std::filesystem::path> pending_removal;
    bool busy { false };
    // "Offline archive…" and "Select executable…" ask for a path in the dialog's own field:
    // set while one asks (true for the archive); the distribution URL waits meanwhile.
    std::optional<bool> choosing_archive;
    std::string url_while_choosing;
    std::optional<NodeReturnModal> return_modal;
    // Applied settings ask for a new discovery, which the next frame starts.
    bool refresh_due { false };
    // Where downloads come from and what they trust; tests point these elsewhere.
    runtimes::NodeDownloadClient client;
};

// Opens the dialog (for an extension when `name` is not empty) and starts a discovery.
void open_node_runtimes_dialog(Ostrel& ostrel, std::string name, std::vector<std::string> requirements,
                               gui::Window& window, gui::Context<Ostrel>& cx);
bool node_runtimes_dialog_open(const Ostrel& ostrel);
// Frame duty: once the dialog closed (its Close or Skip, Escape), the extension view it was
// opened over opens again; nothing when another dialog took its place. True when it did.
bool return_from_node_runtimes(Ostrel& ostrel, gui::Window& window, gui::Context<Ostrel>& cx);
// Finds the executables again in the background; the newest discovery wins.
void refresh_node_runtimes(Ostrel& ostrel, gui::Context<Ostrel>& cx);
bool node_runtimes_folder_exists(const Ostrel& ostrel);
// The discovery applied settings asked for; true when one started.
bool refresh_node_runtimes_if_due(Ostrel& ostrel, gui::Context<Ostrel>& cx);

// The dialog's body (given the surface's field, the distribution URL or the chosen path) and
// its footer; empty functions while the dialog is not open.
std::function<std::vector<gui::AnyElement>(gui::AnyElement field)> node_runtimes_body(Ostrel& ostrel, gui::Window& window,
                                                                                      gui::Context<Ostrel>& cx);
std::function<std::vector<gui::AnyElement>()> node_runtimes_footer(Ostrel& ostrel, gui::Window& window,
                                                                   gui::Context<Ostrel>& cx);
// Enter takes a chosen path; Escape gives the field back to the URL. True when taken.
bool node_runtimes_key_down(Ostrel& ostrel, const gui::Keystroke& keystroke, gui::Window& window,
                            gui::Context<Ostrel>& cx);

void fill_node_runtime_entry_points(commands::EntryPoints& entries);

} // namespace app::window
