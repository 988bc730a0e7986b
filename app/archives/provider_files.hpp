// How the archive layer reaches files and folders of providers (saved connections, extension
// file systems, the program's own providers), which it cannot name itself: the window fills
// these in and hands them over in the file-system context.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/panels/model.hpp"
#include "archive/api/virtual_file.hpp"
#include "base/result.hpp"
#include "core/cancel_flag.hpp"

#include <optional>

namespace app::archives {

// A provider file opened for the editor: its bytes and whether a save would write over the
// version that was read.
struct ProviderEditSource {
    archive_api::VirtualFile source;
    bool versioned { false };
};

struct ProviderFiles {
    // A provider file as an archive source.
    std::function<base::Result<archive_api::VirtualFile>(const panels::ProviderPath& file, const core::CancelFlag& cancel)>
        source;
    // A provider file's bytes, at most `limit`.
    std::function<base::Result<std::string>(const panels::ProviderPath& file, std::uint64_t limit,
                                            const core::CancelFlag& cancel)>
        read;
    // A provider folder's entries.
    std::function<base::Result<std::vector<panels::ProviderEntry>>(const panels::ProviderPath& folder,
                                                                   const core::CancelFlag& cancel)>
        list;
    // A file that can be edited where it is (a saved connection's, a writable extension file
    // system's) opened for the editor; none for any other.
    std::function<base::Result<std::optional<ProviderEditSource>>(const panels::ProviderPath& file,
                                                                  const core::CancelFlag& cancel)>
        edit_source {};
};

} // namespace app::archives
