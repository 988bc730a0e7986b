// The file questions a TypeScript server asks about an archive it serves ("ostrel/archiveFile"
// {path, operation}), answered from the archive itself. The servers cannot read inside an
// archive; the language client's router hands each such request of an archive-rooted session
// here, on the session's thread, and writes the reply.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/archives/unlock.hpp"
#include "app/panels/model.hpp"
#include "base/json.hpp"

namespace app::archives {

// The editor's current text of an archive member open in an editor, by member path, so that
// the server checks what the user sees rather than the stored copy; none for others.
using OpenMemberText = std::function<std::optional<std::string>(const std::string& member)>;

// The `result` of one request: booleans for "fileExists" and "directoryExists", {files,
// directories} (each sorted) for a folder's "getAccessibleEntries", the text for
// "readFile" (at most 16 MiB, UTF-8), the path itself for "realpath"; null where the
// operation does not apply to the path. Fails with "Missing archive path", "Invalid
// archive path" (a part that is no safe member name), "Unsupported archive filesystem
// operation", or the archive's own error.
base::Result<base::json::Value> answer_archive_file_request(const std::shared_ptr<const panels::ArchiveSource>& archive,
    const base::json::Value& params, const FileSystemContext& context, const OpenMemberText& open_text = {});

// Whether one "/"-separated part of a requested path may name a member: not empty, not "."
// or "..", without "\" or NUL, and no drive letter.
bool is_valid_entry_name(std::string_view part);

} // namespace app::archives
