// Which documents an extension host's document rule admits: the test the window's push of
// host state and the lookup of a document's extension host share. The bridge that builds the
// rules decides what the two modes and the caller's flag stand for.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace app::hosts {

struct HostDocumentRule {
    std::optional<std::filesystem::path> root_folder;
    std::set<std::string> admitted_ids;
    bool explicit_only { false };
    bool follow_flag { false };

    // `uri`: the document's URI text; `folder`: the local folder of the active panel, if any.
    bool admits(std::string_view uri, const std::optional<std::filesystem::path>& folder, bool flag) const;
};

// One entry of the walk that scans a workspace for extension activation.
struct WalkEntry {
    std::size_t depth { 0 }; // 0 for the walk's root
    std::string file_name;
    std::filesystem::file_type type { std::filesystem::file_type::none };
    std::filesystem::path path;
};

// Whether the scan takes the entry (and descends into a folder): never ".git", and never a
// nested repository (a folder holding ".git"), though the root itself always.
bool activation_walk_filter(const WalkEntry& entry);

} // namespace app::hosts
