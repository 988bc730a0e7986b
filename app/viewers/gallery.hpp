// The media viewer's gallery: the pictures and videos of the shown file's folder in the order
// its panel sorts them, the shown file's place among them, its neighbours for previous and
// next (no wrap-around), and the position badge.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/panels/listing.hpp"
#include "base/result.hpp"

namespace app::viewers {

struct MediaGallery {
    std::vector<std::filesystem::path> entries;
    std::optional<std::size_t> index; // none: the shown file is not among the entries

    // `delta` -1 or +1. A file outside the gallery steps to the first entry forwards and to
    // the last backwards.
    std::optional<std::filesystem::path> neighbour(int delta) const;
    // Where `shown` stands among the entries.
    void locate(const std::filesystem::path& shown);
    // "2 / 5", or "— / 5" for a file outside the gallery.
    std::string badge() const;
};

// The media files of `folder` (folders and links to folders left out) in the panel's order
// for `sort`; dot-files only when `show_hidden`.
base::Result<std::vector<std::filesystem::path>> list_media_gallery(const std::filesystem::path& folder, bool show_hidden,
                                                                     panels::SortKey sort);

} // namespace app::viewers
