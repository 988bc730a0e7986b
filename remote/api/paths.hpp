// Names and paths below a remote connection's root: which names are valid, how a path is
// built from its segments and split again, and where an upload stages its bytes before it
// is published under the destination's name.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace remote_api {

// One path component: not empty, not "." or "..", no "/" or "\", no C0 or C1 control
// character and no DEL. Any other Unicode text is allowed.
bool is_valid_remote_name(std::string_view name);

// The segments joined with "/"; "Invalid remote file" when there are none or one is invalid.
base::Result<std::string> remote_path_from_segments(std::span<const std::string> segments);

// Whether `path` is the root ("") or valid names joined by single "/".
bool is_valid_remote_path(std::string_view path);

// The parent and the last name of a path; none when the path holds no "/".
std::optional<std::pair<std::string, std::string>> split_parent(std::string_view path);

// ".ostrel-upload-" and a fresh random version-4 UUID, beside the destination.
std::string upload_staging_path(std::string_view destination);

// A fresh random version-4 UUID in its 36-character lower-case hyphenated form.
std::string random_uuid_v4();

} // namespace remote_api
