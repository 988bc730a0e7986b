/*
 * Carries one action on one file from a change seen earlier to the index or the work tree.
 * apply_hunk_action is the way in: it checks the paths, reads the status afresh, opens the
 * repository and looks at the file on disk before it hands over to a helper. The staging and
 * unstaging helpers edit an index in memory and save it with write_index, while discarding
 * restores or trashes the file itself. Both hunk actions rebuild the patch with file_patch, so a
 * hunk from an earlier listing is matched to the present patch by hash and position.
 */
#include "app/git/change_actions.hpp"

#include <cstring>

#include <sys/stat.h>

#include "app/git/libgit2_handles.hpp"
#include "base/utf8.hpp"
#include "core/removal.hpp"

namespace app::git {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view unavailable = "This action is unavailable for the current Git status";

// libgit2 gives the caller a reference to free, so the wrapper takes it at once and releases it
// whichever way the caller returns.
base::Result<lg::Index> repository_index(git_repository* repo)
{
    git_index* raw = nullptr;
    if (int c = lg::libgit2().git_repository_index(&raw, repo); c < 0)
        return base::fail(lg::last_error(c));
    return lg::Index(raw);
}

// The helpers change an index held in memory; without this write the repository's index file would
// keep its old content.
base::Result<void> write_index(git_index* index)
{
    if (int c = lg::libgit2().git_index_write(index); c < 0)
        return base::fail(lg::last_error(c));
    return {};
}

// Takes the whole file as it stands on disk into the index. The attribute check comes first, so a
// file that needs conversion is refused before the index is touched.
base::Result<void> stage_file(git_repository* repo, const std::string& path, bool deleted)
{
    TRY(check_working_tree_encoding(repo, path));
    lg::Index index = TRY(repository_index(repo));
    // git_index_add_bypath reads the file from the work tree and would fail on a missing one, so a
    // deletion is staged by removing the entry instead.
    int c = deleted ? lg::libgit2().git_index_remove_bypath(index.get(), path.c_str())
                    : lg::libgit2().git_index_add_bypath(index.get(), path.c_str());
    if (c < 0)
        return base::fail(lg::last_error(c));
    return write_index(index.get());
}

// Puts the index entries of the change back to what HEAD has. Only entries are copied, no file
// content is read or written, so edits on disk stay as they are and no attribute check is needed.
base::Result<void> unstage_file(git_repository* repo, const GitChange& change)
{
    // HEAD's tree in an index of its own, to copy the entries back from.
    git_index* raw_head_index = nullptr;
    if (int c = lg::libgit2().git_index_new(&raw_head_index); c < 0)
        return base::fail(lg::last_error(c));
    lg::Index head_index(raw_head_index);
    git_reference* raw_head = nullptr;
    int code = lg::libgit2().git_repository_head(&raw_head, repo);
    lg::Reference head(raw_head);
    // Before the first commit the code is GIT_EUNBORNBRANCH and head_index stays empty, so the
    // loop below takes the path out of the index and the file becomes untracked again.
    if (code == 0) {
        git_object* raw_tree = nullptr;
        if (int c = lg::libgit2().git_reference_peel(&raw_tree, head.get(), GIT_OBJECT_TREE); c < 0)
            return base::fail(lg::last_error(c));
        lg::Object tree(raw_tree);
        if (int c = lg::libgit2().git_index_read_tree(head_index.get(), reinterpret_cast<git_tree*>(tree.get())); c < 0)
            return base::fail(lg::last_error(c));
    } else if (code != GIT_EUNBORNBRANCH) {
        return base::fail(lg::last_error(code));
    }
    lg::Index index = TRY(repository_index(repo));
    // A staged rename touches two entries. For old.txt → new.txt, HEAD lacks new.txt, so that
    // entry is removed, and HEAD has old.txt, so that one is put back; with one path alone half of
    // the rename would stay staged.
    std::vector<std::string> paths { change.path };
    if (change.old_path)
        paths.push_back(*change.old_path);
    for (const std::string& path : paths) {
        // The 0 asks for the ordinary entry, not one side of a conflict. A path found in neither
        // index passes through both branches untouched.
        if (const git_index_entry* entry = lg::libgit2().git_index_get_bypath(head_index.get(), path.c_str(), 0)) {
            if (int c = lg::libgit2().git_index_add(index.get(), entry); c < 0)
                return base::fail(lg::last_error(c));
        } else if (lg::libgit2().git_index_get_bypath(index.get(), path.c_str(), 0)) {
            if (int c = lg::libgit2().git_index_remove(index.get(), path.c_str(), 0); c < 0)
                return base::fail(lg::last_error(c));
        }
    }
    return write_index(index.get());
}

// An untracked file has no version to return to, so it goes to the trash as a whole. A working
// tree change is overwritten from the index, not from HEAD, so what was staged earlier survives.
base::Result<void> discard_file(git_repository* repo, const fs::path& folder, const GitChange& change)
{
    if (change.group == ChangeGroup::Untracked)
        return core::trash_entry(folder / change.path);
    if (change.group != ChangeGroup::WorkingTree)
        return base::fail(std::string(unavailable));
    TRY(check_working_tree_encoding(repo, change.path));
    lg::Index index = TRY(repository_index(repo));
    // Without an entry the checkout would have nothing to write for this path, so the missing
    // version is reported as an error.
    if (!lg::libgit2().git_index_get_bypath(index.get(), change.path.c_str(), 0))
        return base::fail("No staged version to restore");
    git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
    // FORCE lets the checkout overwrite the modified file. The second flag takes the path
    // literally: a file named *.txt restores itself and not every text file beside it.
    options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH;
    char* paths[] = { const_cast<char*>(change.path.c_str()) };
    options.paths = { paths, 1 };
    if (int c = lg::libgit2().git_checkout_index(repo, index.get(), &options); c < 0)
        return base::fail(lg::last_error(c));
    return {};
}

// The patch of one file together with the hash that ties a listed hunk to it. The diff is kept
// because git_apply works on the diff, while listing reads the patch.
struct FilePatch {
    lg::Diff diff;
    lg::Patch patch;
    std::array<unsigned char, 20> patch_id {};
};

// The file's one-delta diff: HEAD against the index, reversed, for a staged change (so that
// applying a hunk of it to the index takes that hunk out), the index against the working
// tree otherwise.
base::Result<FilePatch> file_patch(git_repository* repo, const GitChange& change)
{
    TRY(check_working_tree_encoding(repo, change.path));
    if (change.kind != ChangeKind::Modified)
        return base::fail("Only tracked text modifications support individual hunks");
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    char* paths[] = { const_cast<char*>(change.path.c_str()) };
    options.pathspec = { paths, 1 };
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    git_diff* raw_diff = nullptr;
    if (change.group == ChangeGroup::Index) {
        options.flags |= GIT_DIFF_REVERSE;
        git_reference* raw_head = nullptr;
        // An unborn branch is an error here, unlike in unstage_file: a staged modification needs a
        // HEAD version to differ from.
        if (int c = lg::libgit2().git_repository_head(&raw_head, repo); c < 0)
            return base::fail(lg::last_error(c));
        lg::Reference head(raw_head);
        git_object* raw_tree = nullptr;
        if (int c = lg::libgit2().git_reference_peel(&raw_tree, head.get(), GIT_OBJECT_TREE); c < 0)
            return base::fail(lg::last_error(c));
        lg::Object tree(raw_tree);
        if (int c = lg::libgit2().git_diff_tree_to_index(
                &raw_diff, repo, reinterpret_cast<git_tree*>(tree.get()), nullptr, &options);
            c < 0)
            return base::fail(lg::last_error(c));
    } else {
        if (int c = lg::libgit2().git_diff_index_to_workdir(&raw_diff, repo, nullptr, &options); c < 0)
            return base::fail(lg::last_error(c));
    }
    FilePatch result;
    result.diff = lg::Diff(raw_diff);
    // Zero deltas mean that the difference has gone since the status was read. Exactly one is
    // required because the patch is taken from delta 0 and apply_one_hunk counts hunks from the
    // start of the diff.
    if (lg::libgit2().git_diff_num_deltas(result.diff.get()) != 1)
        return base::fail("The file changed. Refresh and try again.");
    git_patch* raw_patch = nullptr;
    if (int c = lg::libgit2().git_patch_from_diff(&raw_patch, result.diff.get(), 0); c < 0)
        return base::fail(lg::last_error(c));
    result.patch = lg::Patch(raw_patch);
    const git_diff_delta* delta = lg::libgit2().git_patch_get_delta(result.patch.get());
    if (!raw_patch || (delta->flags & GIT_DIFF_FLAG_BINARY) || lg::libgit2().git_patch_num_hunks(result.patch.get()) == 0)
        return base::fail("No text hunks for this file");
    lg::Buf text;
    if (int c = lg::libgit2().git_patch_to_buf(&text, result.patch.get()); c < 0)
        return base::fail(lg::last_error(c));
    git_oid id;
    // git_odb_hash only computes the id and stores no object. The hash covers the full patch text,
    // so any change to the header, the line positions or the content gives another id.
    if (int c = lg::libgit2().git_odb_hash(&id, text.ptr, text.size, GIT_OBJECT_BLOB); c < 0)
        return base::fail(lg::last_error(c));
    std::memcpy(result.patch_id.data(), id.id, result.patch_id.size());
    return result;
}

// Turns each hunk into display text plus the position and patch hash that apply_one_hunk needs to
// find it again.
base::Result<std::vector<GitHunk>> list_hunks(const FilePatch& file)
{
    std::vector<GitHunk> hunks;
    std::size_t count = lg::libgit2().git_patch_num_hunks(file.patch.get());
    for (std::size_t h = 0; h < count; ++h) {
        const git_diff_hunk* hunk = nullptr;
        std::size_t lines = 0;
        if (int c = lg::libgit2().git_patch_get_hunk(&hunk, &lines, file.patch.get(), h); c < 0)
            return base::fail(lg::last_error(c));
        std::string text(hunk->header, hunk->header_len);
        for (std::size_t l = 0; l < lines; ++l) {
            const git_diff_line* line = nullptr;
            if (int c = lg::libgit2().git_patch_get_line_in_hunk(&line, file.patch.get(), h, l); c < 0)
                return base::fail(lg::last_error(c));
            // Other origins, such as the marker for a missing newline at the end of the file,
            // carry their complete text in the content, so no character is put before them.
            if (line->origin == GIT_DIFF_LINE_CONTEXT || line->origin == GIT_DIFF_LINE_ADDITION
                || line->origin == GIT_DIFF_LINE_DELETION)
                text += line->origin;
            text.append(line->content, line->content_len);
        }
        // Invalid UTF-8 may be altered in the text. That does not affect applying, which goes by
        // index and patch_id and takes the bytes from a fresh diff.
        hunks.push_back(GitHunk { base::utf8::lossy(text), h, file.patch_id });
    }
    return hunks;
}

// Applies the chosen hunk to the index and leaves the work tree alone. For a staged change the
// diff is reversed, so the same call unstages.
base::Result<void> apply_one_hunk(git_repository* repo, const FilePatch& file, const GitHunk& hunk)
{
    // The index means something only within the patch it was counted in. With an equal hash the
    // patch text is the same, so hunk 1 is still the hunk that was listed; the range check covers
    // an index past the end.
    if (hunk.patch_id != file.patch_id || hunk.index >= lg::libgit2().git_patch_num_hunks(file.patch.get()))
        return base::fail("The patch changed. Review the hunks again.");
    struct Filter {
        std::size_t wanted;
        std::size_t seen { 0 };
    } filter { hunk.index };
    git_apply_options options = GIT_APPLY_OPTIONS_INIT;
    options.payload = &filter;
    // 0 applies the hunk, a positive value skips it.
    options.hunk_cb = [](const git_diff_hunk*, void* payload) -> int {
        auto* f = static_cast<Filter*>(payload);
        // The callback runs once per hunk in order. With wanted at 1 and three hunks it returns 1,
        // 0, 1, so the middle one alone is applied. The counter must advance on skipped hunks too.
        return f->seen++ == f->wanted ? 0 : 1;
    };
    // git_apply saves the index itself, so write_index is not called here.
    if (int c = lg::libgit2().git_apply(repo, file.diff.get(), GIT_APPLY_LOCATION_INDEX, &options); c < 0)
        return base::fail(lg::last_error(c));
    return {};
}

} // namespace

base::Result<void> check_repository_path(const fs::path& folder, const std::string& path)
{
    if (path.empty())
        return base::fail("Invalid repository path");
    fs::path relative(path);
    if (relative.has_root_path())
        return base::fail("Invalid repository path");
    for (const fs::path& component : relative) {
        // Refuses a/../b and ./a; a trailing slash as in a/ yields an empty last component and is
        // refused too.
        if (component == ".." || component == "." || component.empty())
            return base::fail("Invalid repository path");
    }
    fs::path walked = folder;
    // Walks the parents from the top and leaves out the last component, which may itself be a
    // link. lstat does not follow links, so a parent that was replaced by a link to a folder fails
    // the directory test.
    for (const fs::path& component : relative.parent_path()) {
        walked /= component;
        struct stat st {};
        if (::lstat(walked.c_str(), &st) != 0) {
            // A missing parent is accepted, as it is normal for a deleted file whose folder went
            // with it; nothing below it can be a link.
            if (errno == ENOENT || errno == ENOTDIR)
                return {};
            return base::fail(base::Error(std::strerror(errno)).context("Could not check " + walked.string()));
        }
        if (!S_ISDIR(st.st_mode))
            return base::fail("Parent folder changed. Refresh and try again.");
    }
    return {};
}

base::Result<void> check_working_tree_encoding(git_repository* repo, const std::string& path)
{
    // c_str() ends at the first NUL for libgit2, so the attributes would be looked up for a
    // shorter path than the one given.
    if (path.find('\0') != std::string::npos)
        return base::fail("Invalid repository path");
    for (const char* attribute : { "filter", "working-tree-encoding" }) {
        const char* value = nullptr;
        if (int c = lg::libgit2().git_attr_get(&value, repo, GIT_ATTR_CHECK_FILE_THEN_INDEX, path.c_str(), attribute); c < 0)
            return base::fail(lg::last_error(c));
        git_attr_value_t kind = lg::libgit2().git_attr_value(value);
        // A set attribute or one with a value, such as filter=x, refuses the file. An unspecified
        // attribute or an explicit -filter passes.
        if (kind == GIT_ATTR_VALUE_TRUE || kind == GIT_ATTR_VALUE_STRING)
            return base::fail(std::string("This file uses a Git ") + attribute
                + " attribute. Use system Git to preserve its conversion rules.");
    }
    return {};
}

// The order matters: paths are checked before they are joined to the folder, and the change must
// still be in the fresh status before any helper writes.
base::Result<std::vector<GitHunk>> apply_hunk_action(
    const fs::path& folder, const GitChange& change, const ChangeAction& action)
{
    TRY(check_repository_path(folder, change.path));
    if (change.old_path)
        TRY(check_repository_path(folder, *change.old_path));
    RepositoryStatus status = TRY(open_repository_status(folder));
    // The whole change is compared through change_equals, not the path alone, so a stale view of a
    // file that is still listed can be refused.
    bool current = std::any_of(
        status.changes.begin(), status.changes.end(), [&](const GitChange& c) { return change_equals(c, change); });
    if (!current)
        return base::fail("Git status changed. Review the file again.");
    lg::Repository repo = TRY(lg::open_exact(folder));

    struct stat st {};
    bool deleted = false;
    // lstat looks at the entry itself, so a link whose target is missing still counts as present.
    // ENOENT alone means deleted; other errors stop the action.
    if (::lstat((folder / change.path).c_str(), &st) != 0) {
        if (errno != ENOENT)
            return base::fail(base::Error(std::strerror(errno)).context("Could not read " + change.path));
        deleted = true;
    } else if (S_ISDIR(st.st_mode)) {
        return base::fail("Use Git directly for directories and submodules");
    }

    if (std::holds_alternative<StageFile>(action)) {
        // A change in the index group is already staged. Changes of the other groups go on to
        // stage_file.
        if (change.group == ChangeGroup::Index)
            return base::fail(std::string(unavailable));
        TRY(stage_file(repo.get(), change.path, deleted));
        return std::vector<GitHunk> {};
    }
    if (std::holds_alternative<UnstageFile>(action)) {
        if (change.group != ChangeGroup::Index)
            return base::fail(std::string(unavailable));
        TRY(unstage_file(repo.get(), change));
        return std::vector<GitHunk> {};
    }
    if (std::holds_alternative<DiscardFile>(action)) {
        TRY(discard_file(repo.get(), folder, change));
        return std::vector<GitHunk> {};
    }
    // Listing and applying both build the patch anew, and that is what lets apply_one_hunk notice
    // an edit made between the two.
    FilePatch file = TRY(file_patch(repo.get(), change));
    if (std::holds_alternative<ListHunks>(action))
        return list_hunks(file);
    TRY(apply_one_hunk(repo.get(), file, std::get<ApplyHunk>(action).hunk));
    return std::vector<GitHunk> {};
}

} // namespace app::git
