/*
 * Deletes a tree depth first through open folder descriptors, or hands one entry to the desktop
 * trash. remove_at and remove_entry both end in remove_named, which opens a folder, lets
 * empty_folder clear it and then unlinks the emptied folder; empty_folder calls remove_named again
 * for subfolders. The shown path travels along for error texts and takes no part in a deletion
 * call.
 */
#include "core/removal.hpp"

#include <cerrno>
#include <fcntl.h>
#include <vector>

#include <gio/gio.h>

#include "core/paths.hpp"
#include "core/sys.hpp"

namespace core {

namespace fs = std::filesystem;

namespace {

FsResult<void> remove_named(int dirfd, const std::string& name, const fs::path& shown);

// A failed step names the entry it failed on, however deep in the tree.
tl::unexpected<FsError> failed_on(int errnum, const fs::path& shown)
{
    return fs_fail_errno_at(errnum, "removing '" + shown.string() + "'");
}

FsResult<void> empty_folder(int fd, const fs::path& shown)
{
    std::vector<std::string> names;
    if (sys().list_dir(fd, names) != 0)
        return failed_on(errno, shown);
    for (const auto& child : names) {
        // Trying the unlink first saves a stat per file; Linux answers EISDIR for folders.
        if (sys().unlinkat(fd, child.c_str(), 0) == 0)
            continue;
        // An entry that vanished after the listing is already gone, which is the wanted result.
        if (errno == ENOENT)
            continue;
        // EPERM is the POSIX answer for a folder, but a protected file can give it too. Such a
        // file goes to remove_named, where O_DIRECTORY fails with ENOTDIR and a second unlink
        // reports the real error.
        if (errno != EISDIR && errno != EPERM)
            return failed_on(errno, shown / child);
        FS_TRY(remove_named(fd, child, shown / child));
    }
    return {};
}

FsResult<void> remove_named(int dirfd, const std::string& name, const fs::path& shown)
{
    int fd = sys().openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) {
            if (sys().unlinkat(dirfd, name.c_str(), 0) != 0)
                return failed_on(errno, shown);
            return {};
        }
        return failed_on(errno, shown);
    }
    auto emptied = empty_folder(fd, shown);
    // Closed before the result is looked at, so a failed subtree leaks no descriptor; its error
    // was built earlier, so close cannot disturb the errno behind it.
    sys().close(fd);
    if (!emptied)
        return emptied;
    if (sys().unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0)
        return failed_on(errno, shown);
    return {};
}

} // namespace

FsResult<void> remove_at(int dirfd, const std::string& name) { return remove_named(dirfd, name, name); }

FsResult<void> remove_entry(const fs::path& path)
{
    auto name = file_name_of(path);
    auto parent = parent_of(path);
    if (!name || !parent)
        return fs_fail(FsError::code(FsCode::Einval));
    // A bare name such as "notes.txt" has an empty parent, and open fails on an empty path.
    fs::path folder = parent->empty() ? fs::path(".") : *parent;
    int dirfd = sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0);
    if (dirfd < 0)
        return failed_on(errno, folder);
    auto removed = remove_named(dirfd, *name, path);
    sys().close(dirfd);
    return removed;
}

base::Result<void> trash_entry(const fs::path& path)
{
    GFile* file = g_file_new_for_path(path.c_str());
    GError* error = nullptr;
    gboolean ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!ok) {
        std::string text = error ? error->message : "Could not move the entry to the trash";
        if (error)
            g_error_free(error);
        return base::fail(text);
    }
    return {};
}

} // namespace core
