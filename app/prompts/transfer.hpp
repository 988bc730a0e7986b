// Copy, move and rename requests: the checks every request passes before the transfer
// prompt opens (same kind, same folder, providers, read-only sources, destination kind,
// destination inside a source), the prompt's title, heading and suggestions, and the
// accept that turns the typed destinations into a file-operation job and remembers them
// in the destination history. Used by F5, F6, Shift+F6 and panel drops.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/panels/model.hpp"
#include "app/prompts/path_input.hpp"
#include "app/prompts/prompt_action.hpp"
#include "app/state/log_store.hpp"
#include "app/state/path_history.hpp"
#include "core/copy_options.hpp"
#include "core/operations.hpp"

namespace app::prompts {

// How the window's saved remote connections judge provider paths.
struct RemoteConnections {
    // The path names an entry deeper than a saved connection's root.
    std::function<bool(const locations::ProviderPath&)> is_profile_path;
    // The path lies inside a saved connection (its root included).
    std::function<bool(const locations::ProviderPath&)> is_profile_location;
    // Both paths lie in connections to the same server and share, `source` a prefix of `destination`.
    std::function<bool(const locations::ProviderPath& destination, const locations::ProviderPath& source)>
        same_endpoint;
    // The path lies in a file system an extension provides: its entries copy into local folders.
    std::function<bool(const locations::ProviderPath&)> is_extension_path;
    // The extension's host lets its file system be changed: its entries move inside it or out.
    std::function<bool(const locations::ProviderPath&)> is_writable_extension_path;
};

struct TransferRequest {
    std::vector<panels::PanelLocation> sources;
    panels::PanelLocation source_folder;
    std::optional<panels::PanelLocation> destination;
    bool is_move { false };
};

// What `open_transfer_prompt` fills: the prompt's state while it is open.
struct TransferPromptState {
    std::vector<panels::PanelLocation> candidates; // longest text first
    panels::PanelLocation source_folder;
    std::string history_key; // "transfer" or "transfer/rename"
    bool rename_mode { false };
    std::vector<state::HistoryEntry> history; // offered destinations, stored order
};

struct TransferPrompt {
    PromptAction action; // Transfer, flag = the operation kind
    std::string title;
    std::string heading;
    std::string initial_text;
    TransferPromptState state;
};

struct TransferEnvironment {
    RemoteConnections remote;
    // The active pane shows the Temporary Panel or another listing of references.
    bool active_reference_listing { false };
    state::Database* db { nullptr };
    std::optional<state::LogChannel> log;
};

// A location can be written: local, or inside a writable archive format whose own file
// can be written; never a provider path.
bool location_is_writable(const panels::PanelLocation& location);

// The folder F5 and F6 offer from the other pane: an archive there that takes writing unless
// the sources lie in a saved connection, a saved connection's folder unless the sources lie
// in an archive, a local folder, or a folder of the writable extension file system a move
// starts in; none for anything else, so the prompt opens without a destination instead of
// refusing one the user did not choose.
std::optional<panels::PanelLocation> opposite_destination(const panels::PanelLocation& source_folder,
                                                          const panels::PanelLocation& opposite, bool is_move,
                                                          const RemoteConnections& remote);

// Files dropped from another program onto a folder: each path used once when it is absolute,
// names an entry and does not already lie directly in the destination folder; the source
// folder is the first one's parent. None when no path is left (nothing happens).
std::optional<TransferRequest> external_drop_request(const std::vector<std::string>& paths,
                                                     const panels::PanelLocation& destination, bool is_move);

// The checks in their fixed order; a dropped request gives none without a message.
base::Result<std::optional<TransferPrompt>> begin_transfer(const TransferRequest& request,
                                                          const TransferEnvironment& environment);
// The prompt for `request` (rename mode for Rename/Move, which skips the checks).
TransferPrompt open_transfer_prompt(const TransferRequest& request, bool rename_mode,
                                    const TransferEnvironment& environment);

// Whether a conflict choice is offered for these sources and this destination.
bool conflict_policy_available(core::ConflictPolicy policy, core::OperationKind kind,
                               const std::vector<panels::PanelLocation>& sources,
                               const std::optional<panels::PanelLocation>& destination);

// The window's transfer switches and options as the accept reads them.
struct TransferSettings {
    bool multiple_destinations { false };
    bool file_filter_enabled { false };
    std::string file_filter;
    core::CopyOptions copy_options;
    core::CopyOptions move_options;
};

// The job the accept starts.
struct TransferJob {
    core::OperationKind kind { core::OperationKind::Copy };
    std::vector<panels::PanelLocation> sources;
    std::vector<panels::PanelLocation> destinations; // several only for a multi-destination copy
    core::CopyOptions options;
    bool is_move { false };
    bool multiple { false };
};

// The accept of the transfer prompt. None when a rename kept the name (nothing to do).
// The history is written under a short busy timeout; a failure is only logged.
base::Result<std::optional<TransferJob>> accept_transfer(const PromptAction& action, std::string_view text,
                                                        const std::optional<TransferPromptState>& prompt,
                                                        const TransferSettings& settings, bool operation_running,
                                                        const TransferEnvironment& environment,
                                                        const std::optional<std::filesystem::path>& home);

// How long the history write waits for another connection's lock.
inline constexpr int history_busy_timeout_ms = 150;

} // namespace app::prompts
