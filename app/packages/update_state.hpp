// The profile's extension updates: one record shared by every window (the status line, the
// queue of jobs, the prepared updates waiting to be moved into place or for the Node.js
// prompt, the persistent cache), the driver each window's frame polls, and the answers of the
// Node.js prompt. The Extensions page reads the record through the functions at the end.
// Everything here runs on the user-interface thread; checks and preparations run on workers
// that only hold a sender of the record's channel.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/packages/extension_updates.hpp"
#include "app/packages/package_folder.hpp"
#include "app/settings/model.hpp"
#include "app/state/update_records.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"
#include "base/time.hpp"

namespace app::packages {

inline constexpr std::string_view updates_disabled_status = "Extension updates disabled by organization policy";
inline constexpr std::string_view checking_status = "Checking registries…";
inline constexpr std::string_view waiting_for_documents_status
    = "Update ready. Waiting for language documents and extension commands to close.";
inline constexpr std::string_view loading_versions_status = "Loading versions…";
inline constexpr std::string_view node_prompt_title = "A Node.js download is needed";
inline constexpr std::string_view remember_choice_label = "Remember my choice for this extension";

// Every installed extension when an update was prepared: qualified id → (extension folder,
// version). An update prepared against another set is prepared again.
using InstalledSet = std::map<std::string, std::pair<std::filesystem::path, std::string>>;
InstalledSet installed_set_snapshot(const std::filesystem::path& extensions_folder);

// A release unpacked into its own staging folder, ready to replace the installed copy. The
// staging folder goes with the record unless the application kept it for its backups.
struct StagedUpdate {
    UpdateJob job;
    std::filesystem::path installed_folder;
    std::string installed_version;
    std::filesystem::path staged_package; // holds the release's "extension" folder
    std::vector<std::string> enabled;     // the enabled-extension list at preparation time
    // The `engines.node` ranges the update needs when no usable Node.js was found.
    std::optional<std::vector<std::string>> node_requirement;
    std::optional<std::filesystem::path> node_setting;
    std::unique_ptr<StagingFolder> staging;
    InstalledSet installed_set;

    std::string id() const { return extension_qualified_id(job.candidate.namespace_, job.candidate.name); }
};

struct CheckFinished {
    CheckOutcomes outcomes;
};
struct PrepareFinished {
    base::Result<StagedUpdate> result;
};
struct VersionsLoaded {
    std::string id;
    base::Result<std::vector<app::state::Entry>> result;
};
using UpdateMessage = std::variant<CheckFinished, PrepareFinished, VersionsLoaded>;

struct ExtensionUpdateState {
    base::Sender<UpdateMessage> sender;
    base::Receiver<UpdateMessage> receiver;
    std::string status {};
    std::deque<UpdateJob> pending {};
    std::deque<StagedUpdate> ready {};
    std::deque<StagedUpdate> node_approval {};
    std::optional<std::string> current_job {};
    std::optional<std::pair<std::string, std::vector<app::state::Entry>>> versions {};
    base::Instant next_poll {};
    app::state::Cache cache {};
    std::map<std::string, StagedUpdate> staged_for_reuse {};
    std::uint64_t revision { 0 };
    bool checking { false };
    bool replay_pending { true };
    bool apply_now { false };
    bool update_all { false };
    bool remember_choice { false };
};

std::unique_ptr<ExtensionUpdateState> new_extension_update_state(app::state::Cache cache,
                                                                 base::Instant now);

// Queues one job: dropped while that extension is being prepared or the same release is
// already staged; otherwise it replaces every other job and staged update of the extension.
void enqueue_update_job(ExtensionUpdateState& state, UpdateJob job);

// The policy gate every update path passes first.
base::Result<void> extension_updates_allowed();

// What the driver needs of the window that polls. Tests fill it with plain values; the
// window fills it from its settings, its peers and the state database.
struct UpdateDriverContext {
    std::filesystem::path extensions_folder;
    settings::VSCodeSettings settings;
    base::Instant now;
    std::uint64_t unix_now { 0 };
    // The revision this window showed last; the driver updates it.
    std::uint64_t* shown_revision { nullptr };
    // An install or uninstall runs, or a command host runs, in any window.
    std::function<bool()> extensions_busy;
    // Any window has a language document open.
    std::function<bool()> language_documents_open;
    // Stores the cache in the state database.
    std::function<base::Result<void>(const app::state::Cache&)> save_cache;
    // The extension log of the window.
    std::function<void(const std::string&)> log;
    // Starts a worker; the window runs it on a detached thread, a test may run it inline.
    std::function<void(std::function<void()>)> spawn;
    // After a staged update moved into place: reloads the themes the user picked from the
    // extension and writes the settings (turning automatic updates off after a downgrade).
    // An error undoes the update.
    std::function<base::Result<void>(const std::filesystem::path& installed_folder,
                                     const std::filesystem::path& new_extension_folder, bool downgrade)>
        finish_install;
    // After an update was installed: the window bumps its settings revision and refreshes.
    std::function<void()> installed;
};

// What one poll did, for the window's redraw and page refresh.
enum class PollResult { Nothing, Redraw, Publish };

// One poll of the frame: the policy gate, the window's catch-up with the revision, then at
// most twice a second the replay of the cached check, the automatic check, one message,
// the next preparation, or one application of a staged update.
PollResult run_extension_updates(ExtensionUpdateState& state, UpdateDriverContext& context);

// The commands and the page's Check Now / Update All: none, or the policy's refusal to show.
std::optional<std::string> check_extension_updates(ExtensionUpdateState& state, UpdateDriverContext& context,
                                                   bool update_all);
// One release the user picked (update, another version, install of an installed extension).
std::optional<std::string> update_extension(ExtensionUpdateState& state, const app::state::Entry& entry);

// "Install Another Version…": the listing of this extension is dropped when the state holds
// it; otherwise the status reads "Loading versions…" and `spawn` runs a worker that lists the
// extension's releases and sends them (or the error) as `VersionsLoaded`.
void toggle_extension_versions(ExtensionUpdateState& state, const app::state::Entry& entry,
                               const std::function<void(std::function<void()>)>& spawn);

// The worker of a preparation: sends exactly one `PrepareFinished` (see update_prepare.cpp).
void prepare_extension_update(UpdateJob job, base::Sender<UpdateMessage> sender, std::optional<StagedUpdate> kept,
                              std::filesystem::path extensions_folder, settings::VSCodeSettings settings);

// Moves the first staged update into place when nothing uses the extensions (or the user
// asked to apply now); rolls every move back on failure.
PollResult apply_staged_update(ExtensionUpdateState& state, UpdateDriverContext& context);

// ---- The Node.js prompt

// The update the prompt asks about: the first of `node_approval` that has a requirement.
const StagedUpdate* node_prompt_subject(const ExtensionUpdateState& state);
// "Updating {} from {} to {} requires Node.js 22.15 or newer{}. Download …?"
std::string node_prompt_message(const StagedUpdate& subject);

enum class NodeDecision { None, Allow, Keep };
struct NodePromptAnswer {
    std::string id;
    std::string version;
    bool disable { false };
    NodeDecision decision { NodeDecision::None };
};

// What the window does after an answer: the settings to write (the remembered decision) and
// whether to take the extension out of the enabled list.
struct NodeAnswerEffects {
    std::optional<settings::updates::Decision> remember;
    bool disable { false };
    bool changed { false };
};
NodeAnswerEffects answer_node_prompt(ExtensionUpdateState& state, UpdateDriverContext& context,
                                     const NodePromptAnswer& answer);
// After the remembered decision was written: the queues keep only what still installs.
void settle_after_remembered_choice(ExtensionUpdateState& state, const settings::updates::Preferences& preferences);
// The checkbox: only while the prompt still shows this release.
bool set_remember_node_choice(ExtensionUpdateState& state, const std::string& id, const std::string& version,
                              bool checked);

// ---- What the Extensions page reads

struct UpdateOverview {
    std::string status;
    std::uint64_t revision { 0 };
    std::vector<std::string> available; // qualified ids with an update, in id order
    std::map<std::string, std::string> needs_node;
    bool ready_to_apply { false }; // a staged update waits
    bool checking { false };
    std::optional<std::string> preparing;
};
UpdateOverview update_overview(const ExtensionUpdateState& state);
// An uninstalled extension leaves the cache and every queue (its staged folders deleted); the
// caller stores the cache.
void forget_extension(ExtensionUpdateState& state, const std::string& id);
// The release found for one extension, if any.
std::optional<app::state::Entry> available_update(const ExtensionUpdateState& state, const std::string& id);

} // namespace app::packages
