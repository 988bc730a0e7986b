// Git comparisons without UI: what a comparison tab compares (a file's saved changes
// against the index, its staged changes against HEAD, or one commit against another), the
// background job that diffs it through libgit2 and flattens the result into display rows,
// the tab titles, and the tab's own bookkeeping (change navigation, the revision inputs'
// back stack). The diff view draws the rows as they come.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "base/time.hpp"

namespace app::git {

struct SavedChanges {
    std::string path;
    bool operator==(const SavedChanges&) const = default;
};
struct StagedChanges {
    std::string path;
    std::optional<std::string> old_path;
    bool operator==(const StagedChanges&) const = default;
};
struct RevisionTarget {
    std::string base; // empty: the revision's first parent
    std::string revision;
    bool operator==(const RevisionTarget&) const = default;
};
using ComparisonTarget = std::variant<SavedChanges, StagedChanges, RevisionTarget>;

struct FileHeaderRow {
    std::string label;
    std::optional<std::string> old_path;
    std::optional<std::string> new_path;
    bool operator==(const FileHeaderRow&) const = default;
};
struct MessageRow {
    std::string text;
    bool operator==(const MessageRow&) const = default;
};
struct HunkHeaderRow {
    std::string text;
    bool operator==(const HunkHeaderRow&) const = default;
};
struct LineRow {
    std::string text;
    std::optional<std::uint32_t> old_line;
    std::optional<std::uint32_t> new_line;
    char origin { ' ' };
    bool operator==(const LineRow&) const = default;
};
using ComparisonRow = std::variant<FileHeaderRow, MessageRow, HunkHeaderRow, LineRow>;

struct Comparison {
    std::string title;
    std::vector<ComparisonRow> rows;
    // Every file header and every hunk header after a file's first: where "next change" goes.
    std::vector<std::size_t> change_starts;
    // For revisions: the revision's first parent (full id).
    std::optional<std::string> parent;
    bool operator==(const Comparison&) const = default;
};

// The tab's last result: a comparison (shared with the next job for the unchanged test) or an error.
using ComparisonResult = std::variant<std::monostate, std::shared_ptr<const Comparison>, std::string>;

struct ComparisonUnchanged { };
struct ComparisonReady {
    std::shared_ptr<const Comparison> comparison;
};
struct ComparisonFailed {
    std::string error;
};
struct ComparisonOutcome {
    std::variant<ComparisonUnchanged, ComparisonReady, ComparisonFailed> result;
    base::Duration elapsed {};
};

// Limits that keep a huge change from flooding the view.
inline constexpr std::uint64_t comparison_binary_limit = 8 * 1024 * 1024;
inline constexpr std::size_t comparison_row_limit = 99'999;
inline constexpr std::uint64_t comparison_text_limit = 16 * 1024 * 1024;

// Runs the comparison in `repository` (exactly its work-tree root).
ComparisonOutcome run_git_comparison(
    const ComparisonTarget& target, const std::filesystem::path& repository, const ComparisonResult& previous);

// The job of a comparison tab: runs and sends the outcome; a closed channel is ignored.
void git_comparison_worker(ComparisonTarget target, std::filesystem::path repository, ComparisonResult previous,
    base::Sender<ComparisonOutcome> reply);

std::string git_comparison_title(const ComparisonTarget& target);
std::string source_control_title(const std::filesystem::path& repository);

// One row's text as the diff view draws it: headers with their paths, lines with the
// old and new numbers in a gutter, tabs as four spaces.
std::string comparison_row_text(const ComparisonRow& row);

// Change navigation over `change_starts`, wrapping at both ends.
std::size_t next_change(std::size_t current, std::size_t count);
std::size_t previous_change(std::size_t current, std::size_t count);

// The revision inputs of a comparison tab with their back stack.
struct RevisionInputs {
    ComparisonTarget target;
    std::vector<std::pair<std::string, std::string>> back_stack;

    // "Compare": the trimmed inputs become the target; a changed pair pushes the old one.
    void apply(std::string base, std::string revision);
    // "Back": the last pair, none when the stack is empty.
    std::optional<std::pair<std::string, std::string>> back();
};

} // namespace app::git
