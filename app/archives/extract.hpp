// Extraction: copying archive members into a local folder. The plan maps each member to
// its destination (links, collisions and self-overwrites refused); every file goes through
// a hidden temporary file committed by rename; the destination is walked by directory
// descriptors so a folder swapped for a link mid-run cannot redirect a write; free space
// is checked first; moves sync and re-check what they wrote.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/archives/opened.hpp"
#include "core/copy_options.hpp"

namespace app::archives {

struct ExtractionProgress {
    std::uint64_t bytes_done { 0 }, bytes_total { 0 };
    std::uint32_t entries_done { 0 }, entries_total { 0 };
    std::string current {};
};

struct ExtractRequest {
    // Aggregate with defaults: callers name what they set.
    std::shared_ptr<const panels::ArchiveSource> archive {};
    std::vector<std::string> members {};
    std::filesystem::path destination {};
    bool is_move { false };
    core::ConflictPolicy policy { core::ConflictPolicy::Ask };
    std::optional<std::string> new_name {}; // a named destination
    FileSystemContext context;
    core::CancelFlag cancel {};
    std::function<core::ConflictAnswer(const std::string& display, const std::filesystem::path& destination)> ask;
    std::function<void(const ExtractionProgress&)> progress;
};

struct ExtractResult {
    std::vector<std::string> kept {}; // selected members extracted whole
    std::optional<std::filesystem::path> first_moved {};
    std::optional<std::string> notice {}; // unsafe names left out
};

base::Result<ExtractResult> extract_archive_entries(ExtractRequest& request);

// Makes every prefix of base/relative a real folder (not a link).
base::Result<void> ensure_extraction_folder(const std::filesystem::path& base, const std::filesystem::path& relative);

} // namespace app::archives
