// The Create Archive form's rules that need no window: the extension its choices select,
// switching the typed output between extensions as the choices change, and the checks of
// an accepted form that turn the typed output into the archive's path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "archive/api/backend.hpp"
#include "base/result.hpp"

namespace app::archives {

// The first choice option whose chosen value carries an extension gives it; otherwise the
// descriptor's default extension. `values` holds one chosen value per option, in order.
std::string selected_extension(const archive_api::ArchiveCreateDescriptor& descriptor,
                               const std::vector<std::string>& values);

// The output text after the selected extension changed from `from` to `to`: a text that
// ends with "." and `from` (ASCII case ignored) gets `to` instead; any other text stays.
std::string switch_extension(std::string_view output, std::string_view from, std::string_view to);

// The archive's path for an accepted form. `typed` is the output text trimmed, `path` the
// same text expanded to a local path; `read_extensions` are those the backend reads and
// `selected` the form's selected extension. Messages: "Enter a file name or path for the
// archive", "Enter a name before the .{} suffix", "Destination folder does not exist",
// "Archive already exists: {}".
base::Result<std::filesystem::path> archive_destination(std::string_view typed, const std::filesystem::path& path,
                                                        const std::vector<std::string>& read_extensions,
                                                        std::string_view selected);

} // namespace app::archives
