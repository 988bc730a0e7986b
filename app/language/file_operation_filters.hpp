// The entries a language server asked to hear of in one file-operation registration
// ("willRename", "didCreate", …): filters of a URI scheme and a glob pattern over the entry's
// path, for files, folders or both, with or without case. An entry passes when any filter
// passes it; a registration given as plain `true` or without a filter list passes every entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/framing.hpp"
#include "search/glob.hpp"

namespace app::language {

enum class FileOperationEntryKind { Unknown, File, Folder };

struct FileOperationFilter {
    std::optional<std::string> scheme;
    search::Glob glob;
    // None: files and folders alike.
    std::optional<FileOperationEntryKind> matches;
};

struct FileOperationRegistration {
    bool offered { false };
    // None: every entry.
    std::optional<std::vector<FileOperationFilter>> filters;
};

// Reads one registration of "workspace.fileOperations". One with a pattern that does not
// compile or a filter that is not one is left out whole (as the editors the servers are
// written for do), so an entry is never sent on half its filters.
FileOperationRegistration read_file_operation_registration(const Json* value);

// Whether the entry named by `uri` passes. `kind` is what the entry is on disk; one that
// cannot be told (a deleted entry) passes a filter of either kind. A folder also passes a
// folder filter when its path with a closing "/" matches.
bool registration_admits(const FileOperationRegistration& registration, std::string_view uri, FileOperationEntryKind kind);

// What `uri` names on disk now: a file, a folder, or unknown (gone, not local).
FileOperationEntryKind entry_kind_of(std::string_view uri);

} // namespace app::language
