/*
 * Decides which documents a host rule admits and which entries a workspace scan enters, from the
 * arguments, the rule's fields and, for nested repositories, a look at the disk.
 */
#include "app/hosts/document_rule.hpp"

#include <sys/stat.h>

#include "base/fs.hpp"

namespace app::hosts {

namespace fs = std::filesystem;

bool HostDocumentRule::admits(std::string_view uri, const std::optional<fs::path>& folder, bool flag) const
{
    // The explicit list overrides follow_flag when both are set.
    if (explicit_only)
        return admitted_ids.find(std::string(uri)) != admitted_ids.end();
    if (follow_flag)
        return flag;
    return folder && !flag && root_folder && base::path_lies_within(*folder, *root_folder);
}

bool activation_walk_filter(const WalkEntry& entry)
{
    if (entry.depth == 0)
        return true;
    if (entry.file_name == ".git")
        return false;
    // Links are not of directory type, so they pass here.
    if (entry.type != fs::file_type::directory)
        return true;
    struct stat st {};
    // Following links, as Git itself does for a ".git" that is a link.
    return ::stat((entry.path / ".git").c_str(), &st) != 0;
}

} // namespace app::hosts
