// Completion for the path inputs of the window's dialogs (copy and move destinations,
// path prompts): matching path-history entries and the entries of the folder the typed
// text names. Folders are listed on a background job whose result the window applies on
// its UI thread with `poll`; a newer request drops the older job's result.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/panels/listing.hpp"
#include "app/panels/model.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"

namespace app::panels {

inline constexpr std::size_t completion_candidate_limit = 200;

struct CompletionCandidate {
    std::string name;      // entry name, "/" appended for folders
    std::string path_text; // display text of the entry's location
    bool folder { false };
    bool operator==(const CompletionCandidate&) const = default;
};

struct CompletionSplit {
    std::string prefix;
    std::string path;
};

// In list mode the path being completed starts after the last "," or ";" outside double
// quotes; surrounding quotes are removed and doubled quotes made single.
CompletionSplit split_completion_text(std::string_view text, bool list_mode);

// The folder a typed folder text names: a known root's display text and the rest, a
// local path, a provider URI, a path under the home folder ("~", "~/…"), or a path
// relative to the base folder.
base::Result<PanelLocation> resolve_completion_folder(const std::vector<PanelLocation>& known_roots,
                                                      const PanelLocation& base_folder, std::string_view folder_text,
                                                      const std::optional<std::filesystem::path>& home);

// The entries of a folder as candidates, in listing order: no parent entry, no names that
// are not UTF-8, only folders in folders-only mode.
base::Result<std::vector<CompletionCandidate>> list_completion_candidates(const PanelLocation& folder,
                                                                          ShowHidden show_hidden, bool folders_only,
                                                                          const ListingContext& context);

// The first 200 candidates whose lower-cased name starts with the lower-cased fragment.
std::vector<CompletionCandidate> filter_completion_candidates(const std::vector<CompletionCandidate>& candidates,
                                                              std::string_view fragment);

struct PathCompletionConfig {
    bool list_mode { false };
    bool folders_only { false };
    std::string history_key;
    std::vector<PanelLocation> known_roots;
    PanelLocation base_folder { PanelLocation::local("/") };
};

// What the owning dialog and window provide.
struct PathCompletionHost {
    std::function<std::vector<std::string>(const std::string& key)> read_history;
    std::function<base::Result<void>(const std::string& key, const std::vector<std::string>& entries)> save_history;
    std::function<void(const std::string& line)> log;
    std::function<std::string()> input_text;
    // Replaces the input's whole text through the text input.
    std::function<void(const std::string& text)> set_input_text;
    std::function<void()> focus_input;
    std::function<bool()> show_hidden;
    std::optional<std::filesystem::path> home;
    ListingContext listing;
    // Called on the job's thread when a listing is ready, so the window can poll.
    std::function<void()> wake;
};

enum class ShowAll { No, Yes };
enum class AcceptFirst { No, Yes };
enum class PathKey { Escape, Up, Down, Enter, Tab, Delete };

class PathCompletion {
public:
    PathCompletion(PathCompletionConfig config, PathCompletionHost host);
    ~PathCompletion();
    PathCompletion(const PathCompletion&) = delete;
    PathCompletion& operator=(const PathCompletion&) = delete;

    // Recomputes for the input's current text; each text change calls it with No, No.
    void update(ShowAll show_all, AcceptFirst accept);
    void open();
    // Writes the selected item into the input.
    void accept();
    // A clicked item: select, accept, reset and give the focus back to the input.
    void choose(std::size_t index);
    // Escape: true (handled) when the list was showing and is now closed.
    bool dismiss();
    void reset();
    bool handle_key(PathKey key);

    // Applies a finished listing job, waiting up to `wait` for one. True when applied.
    bool poll(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    bool job_running() const { return m_job.has_value(); }

    bool is_open() const { return m_open; }
    bool is_showing() const { return m_open && item_count() > 0; }
    std::optional<std::size_t> selected() const { return m_selected; }
    std::size_t item_count() const { return m_history_matches.size() + m_shown.size(); }
    std::string item_text(std::size_t index) const;
    bool is_history_item(std::size_t index) const { return index < m_history_matches.size(); }
    const std::vector<std::string>& history_matches() const { return m_history_matches; }
    const std::vector<CompletionCandidate>& shown_candidates() const { return m_shown; }

private:
    struct JobResult {
        std::uint64_t job;
        PanelLocation folder;
        ShowHidden show_hidden;
        base::Result<std::vector<CompletionCandidate>> candidates;
    };

    void select_and_accept_first();
    void remove_selected_history_item();

    PathCompletionConfig m_config;
    PathCompletionHost m_host;
    std::optional<std::size_t> m_selected;
    bool m_open { false };
    bool m_accept_pending { false };
    std::string m_prefix;
    std::string m_fragment;
    std::vector<std::string> m_history_matches;
    std::vector<CompletionCandidate> m_candidates;
    std::optional<std::pair<PanelLocation, ShowHidden>> m_listed;
    std::vector<CompletionCandidate> m_shown;
    std::optional<std::uint64_t> m_job;
    std::uint64_t m_next_job { 1 };
    std::unique_ptr<base::Sender<JobResult>> m_sender;
    std::unique_ptr<base::Receiver<JobResult>> m_receiver;
};

} // namespace app::panels
