// Text search and file search below a folder, for the find dialog. A text search walks
// the tree with the ignore-aware walker and finds a literal text in the files whose
// names match a glob, delivering one sorted outcome; a file search streams the entries
// whose names match the pattern as events to its window. Both stop on their cancel flag.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/panels/cancel.hpp"
#include "app/panels/model.hpp"
#include "base/channel.hpp"
#include "base/result.hpp"
#include "search/walker.hpp"

namespace search {
class Regex;
}

namespace app::panels {

inline constexpr std::size_t text_match_budget = 10'000;
inline constexpr std::size_t found_entry_limit = 10'000;

// Folders neither search enters (the root itself always is searched).
const std::vector<std::string>& search_skip_names();

// The entry filter of the text search's walk (true: keep): every entry passes except a folder
// whose name is exactly, byte for byte, one of `excluded`; nothing below it is searched.
// Called on the search's worker with the request's own copy of the names.
bool search_directory_filter(const std::vector<std::string>& excluded, const search::WalkEntry& entry);

struct TextSearchRequest {
    std::string root;
    std::vector<std::string> skip { search_skip_names() };
    std::string pattern; // empty means "*"
    std::string text;    // never empty
    bool glob_case_sensitive { false };
    bool match_case { false };
    bool skip_hidden { true };
    // Local path -> current editor text of every open local document.
    std::map<std::string, std::string> open_texts;
    CancelFlag cancel { new_cancel_flag() };
};

struct TextMatch {
    std::string preview;
    std::uint32_t line { 0 };   // 0-based
    std::uint32_t column { 0 }; // UTF-16 code units before the match
    std::uint64_t match_start { 0 };
    std::uint64_t match_end { 0 };
    bool operator==(const TextMatch&) const = default;
};

struct FileMatches {
    std::vector<TextMatch> matches;
    PanelLocation location;
};

struct TextSearchOutcome {
    std::vector<FileMatches> files;
    std::string summary;
};

// The literal search of the find dialog.
base::Result<TextSearchOutcome> run_text_search(const TextSearchRequest& request);
// The same walk with a matcher of the caller's (request.text only names the search).
base::Result<TextSearchOutcome> run_text_search_with(const TextSearchRequest& request, const search::Regex& matcher);

// Appends the matches of one line (its terminator included or not) to `out`, spending
// `budget`; returns false when the budget ran out or the search was cancelled. A line on
// which the matcher hits its match limit keeps the matches found before and adds 1 to
// `*limit_lines` when given.
bool collect_line_matches(const search::Regex& matcher, std::uint64_t line_number, std::string_view line,
                          std::vector<TextMatch>& out, std::size_t& budget, const CancelFlag& cancel,
                          std::uint64_t* limit_lines = nullptr);

// "Search failed · {error}", shown in place of a summary.
std::string text_search_failure_text(const base::Error& error);

struct FileSearchEvent {
    struct Found {
        std::string path;
        bool folder { false };
    };
    struct Finished {
        std::uint64_t count { 0 };
    };
    struct Cancelled {
        std::uint64_t count { 0 };
    };
    struct Failed {
        std::uint64_t count { 0 };
        std::string error;
    };
    std::uint64_t search { 0 };
    std::variant<Found, Finished, Cancelled, Failed> event;
};

struct FileSearchRequest {
    base::Sender<FileSearchEvent> sender;
    std::string root;
    std::vector<std::string> skip { search_skip_names() };
    std::string pattern;
    std::string text;
    bool skip_listed_folders { true };
    bool recursive { true };
    bool follow_links { false };
    bool pattern_is_glob { true };
    bool glob_case_sensitive { false };
    bool stop_at_first { false };
    bool skip_hidden { true };
    CancelFlag cancel { new_cancel_flag() };
    std::uint64_t search { 0 };
};

// Runs on a thread of its own; reports only through events, ending with Finished or
// Cancelled.
void run_file_search(const FileSearchRequest& request);

// The find dialog's search with a containing text: the text search's files that hold the
// text, in its order, reported as the file search's events: Found for each, then Finished,
// or Cancelled when stopped; a failure is Failed, then Finished.
void run_text_file_search(const TextSearchRequest& request, const base::Sender<FileSearchEvent>& sender,
                          std::uint64_t search);

// The window's view of one file search.
struct FileSearchState {
    struct Entry {
        std::string path;
        bool folder { false };
    };
    std::vector<Entry> entries;
    std::uint64_t count { 0 };
    bool finished { false };
    std::optional<std::string> error;
    CancelFlag cancel { new_cancel_flag() };
    std::uint64_t search { 0 };
    std::optional<std::size_t> selected;

    // Applies an event of this search (others are ignored). Returns the text of a "File
    // Search Failed" notification for the first failure only; a failure does not end the
    // search, which goes on until Finished or Cancelled.
    std::optional<std::string> apply(const FileSearchEvent& event);
    // "{count} matches", with " · searching…" until finished.
    std::string status_text() const;
};

} // namespace app::panels
