// What the Processes panel and the collection commands say: the process details text and
// the stop question, and the outcome of "Open Saved Collection" from the state database.
// The listing panels and the option pick carry them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/state/sqlite.hpp"

namespace app::commands {

// One row of the Processes list.
struct ProcessRow {
    std::string name;
    std::uint32_t pid { 0 };
    std::optional<std::uint64_t> start_time {};
    std::optional<std::uint32_t> parent {};
    std::optional<std::string> user {};
    std::string status;
    std::optional<double> cpu {}; // percent
    std::uint64_t memory { 0 };
    std::uint64_t uptime_seconds { 0 };
    std::uint64_t virtual_memory { 0 };
    std::uint64_t bytes_read { 0 };
    std::uint64_t bytes_written { 0 };
    std::optional<std::string> executable {};
};

// The read-only "process.txt" shown by `view` on a process: title, identity and text.
struct ProcessDetails {
    std::string title;    // "{name} ({pid})"
    std::string identity; // "processes://{pid}/{start time}"
    std::string text;
};
ProcessDetails process_details(const ProcessRow& process);

// The confirmation of `trash` (terminate) or `delete-permanently` (force) on a process.
struct StopQuestion {
    std::string title;
    std::string message;
};
StopQuestion stop_question(const ProcessRow& process, bool force);

inline constexpr std::string_view no_collections_status = "No saved collections. Use Save As in a temporary panel.";

// `temp-open`: an error text, the status message when there is nothing to open, or the
// option pick "Open Saved Collection" with (id, name) options in name order.
struct CollectionPick {
    std::string title { "Open Saved Collection" };
    std::vector<std::pair<std::int64_t, std::string>> options;
};
struct TempOpenOutcome {
    std::variant<std::string /* error */, CollectionPick> value;
    std::optional<std::string> status;
};
TempOpenOutcome temp_open(state::Database& db);

} // namespace app::commands
