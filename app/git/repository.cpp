#include "app/git/repository.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <unordered_set>

#include <dirent.h>
#include <sys/stat.h>

#include "app/git/index_scan.hpp"
#include "app/git/libgit2_handles.hpp"
#include "app/panels/display.hpp"
#include "base/utf8.hpp"

namespace app::git {

namespace fs = std::filesystem;

bool change_equals(const GitChange& a, const GitChange& b)
{
    return a.group == b.group && a.kind == b.kind && a.path == b.path && a.old_path == b.old_path;
}

bool change_lists_equal(const std::vector<GitChange>& a, const std::vector<GitChange>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!change_equals(a[i], b[i]) || a[i].untracked_files != b[i].untracked_files)
            return false;
    }
    return true;
}

std::optional<fs::path> find_git_dir(const fs::path& folder, const std::optional<fs::path>& home)
{
    std::optional<fs::path> ceiling;
    if (home && !home->empty())
        ceiling = home->lexically_normal();
    fs::path current = folder.lexically_normal();
    if (!current.empty() && !current.has_filename())
        current = current.parent_path();
    bool first = true;
    while (!current.empty()) {
        // The home folder's own repository counts only when the home folder is the one asked for.
        if (!first && ceiling && current.compare(*ceiling) == 0)
            return std::nullopt;
        struct stat st {};
        if (::stat((current / ".git").c_str(), &st) == 0)
            return current;
        fs::path parent = current.parent_path();
        if (parent == current)
            break;
        current = std::move(parent);
        first = false;
    }
    return std::nullopt;
}

std::optional<fs::path> find_git_dir(const fs::path& folder)
{
    std::optional<fs::path> home;
    if (const char* value = std::getenv("HOME"); value && *value)
        home = fs::path(value);
    return find_git_dir(folder, home);
}

ChangeKind change_kind_of_flags(unsigned flags)
{
    if (flags > 0x7FFF)
        return ChangeKind::Conflict;
    if (flags & (GIT_STATUS_INDEX_DELETED | GIT_STATUS_WT_DELETED))
        return ChangeKind::Deleted;
    if (flags & (GIT_STATUS_INDEX_RENAMED | GIT_STATUS_WT_RENAMED))
        return ChangeKind::Renamed;
    if (flags & GIT_STATUS_INDEX_NEW)
        return ChangeKind::Added;
    if (flags & GIT_STATUS_WT_NEW)
        return ChangeKind::Untracked;
    return ChangeKind::Modified;
}

namespace {

constexpr unsigned index_flags_mask = 0x1F;
constexpr unsigned working_tree_flags_mask = 0xF80;
constexpr unsigned decoration_flags_mask = 0xDF9F;

void decorate(std::unordered_map<std::string, ChangeKind>& map, std::string_view path, ChangeKind kind)
{
    // The path itself, then each ancestor folder, stopping before the empty path.
    while (!path.empty()) {
        auto [it, inserted] = map.try_emplace(std::string(path), kind);
        if (!inserted && it->second != kind) {
            it->second = (it->second == ChangeKind::Conflict || kind == ChangeKind::Conflict) ? ChangeKind::Conflict
                                                                                                : ChangeKind::Mixed;
        }
        std::size_t slash = path.rfind('/');
        if (slash == std::string_view::npos)
            break;
        path = path.substr(0, slash);
    }
}

// One side of a status entry, copied out of libgit2's list so that submodule entries read
// apart can join them.
struct DeltaPaths {
    std::optional<std::string> old_path;
    std::optional<std::string> new_path;
};

struct StatusEntry {
    unsigned flags { 0 };
    std::optional<DeltaPaths> head_to_index;
    std::optional<DeltaPaths> index_to_workdir;
};

std::optional<DeltaPaths> paths_of(const git_diff_delta* delta)
{
    if (!delta)
        return std::nullopt;
    DeltaPaths paths;
    if (delta->old_file.path)
        paths.old_path = delta->old_file.path;
    if (delta->new_file.path)
        paths.new_path = delta->new_file.path;
    return paths;
}

std::optional<GitChange> change_of(const std::optional<DeltaPaths>& delta, ChangeGroup group, ChangeKind kind)
{
    if (!delta || !delta->new_path)
        return std::nullopt;
    GitChange change;
    change.path = *delta->new_path;
    if (delta->old_path && *delta->old_path != *delta->new_path)
        change.old_path = delta->old_path;
    change.group = group;
    change.kind = kind;
    return change;
}

// Whether a checked-out submodule has changes of its own (untracked files count, as for git).
bool submodule_dirty(git_repository* sub)
{
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
    git_status_list* raw = nullptr;
    if (lg::libgit2().git_status_list_new(&raw, sub, &options) < 0)
        return false;
    lg::StatusList list(raw);
    return lg::libgit2().git_status_list_entrycount(list.get()) > 0;
}

// A submodule's entry in the index: its path and the commit recorded there.
struct Gitlink {
    std::string path;
    git_oid id;
};

std::vector<Gitlink> gitlinks_of(git_index* index)
{
    std::vector<Gitlink> links;
    for (std::size_t i = 0, count = lg::libgit2().git_index_entrycount(index); i < count; ++i) {
        const git_index_entry* entry = lg::libgit2().git_index_get_byindex(index, i);
        if (entry->mode == GIT_FILEMODE_COMMIT && lg::libgit2().git_index_entry_stage(entry) == 0)
            links.push_back(Gitlink { entry->path, entry->id });
    }
    return links;
}

std::vector<Gitlink> gitlinks_of(const IndexFile& index)
{
    std::vector<Gitlink> links;
    for (const IndexFileEntry& entry : index.entries) {
        if (entry.mode == GIT_FILEMODE_COMMIT && entry.stage() == 0) {
            Gitlink link { entry.path, {} };
            lg::libgit2().git_oid_fromraw(&link.id, entry.id.data());
            links.push_back(std::move(link));
        }
    }
    return links;
}

// Submodules are read here rather than by libgit2's status: in 1.5.1 its submodule loading
// walks the configuration with a regex that leaks the match data of every key that does not
// match, on every read. A submodule is staged when the index's commit differs from HEAD's,
// changed when its checked-out commit differs from the index's or it has changes of its own.
std::vector<StatusEntry> submodule_entries(git_repository* repo, const fs::path& folder, const std::vector<Gitlink>& links)
{
    std::vector<StatusEntry> entries;
    if (links.empty())
        return entries;
    lg::Tree head_tree;
    git_object* raw_tree = nullptr;
    if (lg::libgit2().git_revparse_single(&raw_tree, repo, "HEAD^{tree}") == 0)
        head_tree = lg::Tree(reinterpret_cast<git_tree*>(raw_tree));
    for (const Gitlink& link : links) {
        StatusEntry status;
        DeltaPaths paths { link.path, link.path };
        git_tree_entry* raw_tree_entry = nullptr;
        if (!head_tree || lg::libgit2().git_tree_entry_bypath(&raw_tree_entry, head_tree.get(), link.path.c_str()) < 0) {
            status.flags |= GIT_STATUS_INDEX_NEW;
        } else {
            if (!lg::libgit2().git_oid_equal(lg::libgit2().git_tree_entry_id(raw_tree_entry), &link.id))
                status.flags |= GIT_STATUS_INDEX_MODIFIED;
            lg::libgit2().git_tree_entry_free(raw_tree_entry);
        }
        git_repository* raw_sub = nullptr;
        if (lg::libgit2().git_repository_open_ext(&raw_sub, (folder / link.path).c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr)
            == 0) {
            lg::Repository sub(raw_sub);
            git_oid sub_head;
            if (lg::libgit2().git_reference_name_to_id(&sub_head, sub.get(), "HEAD") == 0
                && (!lg::libgit2().git_oid_equal(&sub_head, &link.id) || submodule_dirty(sub.get())))
                status.flags |= GIT_STATUS_WT_MODIFIED;
        }
        if (status.flags & 0x1F)
            status.head_to_index = paths;
        if (status.flags & GIT_STATUS_WT_MODIFIED)
            status.index_to_workdir = paths;
        if (status.flags)
            entries.push_back(std::move(status));
    }
    return entries;
}

constexpr unsigned status_flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS
    | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX | GIT_STATUS_OPT_EXCLUDE_SUBMODULES;

// libgit2's status list of the whole work tree, copied out.
base::Result<std::vector<StatusEntry>> read_status_list(git_repository* repo)
{
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
    options.flags = status_flags;
    git_status_list* raw_list = nullptr;
    if (int c = lg::libgit2().git_status_list_new(&raw_list, repo, &options); c < 0)
        return base::fail(lg::last_error(c));
    lg::StatusList list(raw_list);
    std::size_t count = lg::libgit2().git_status_list_entrycount(list.get());
    std::vector<StatusEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const git_status_entry* entry = lg::libgit2().git_status_byindex(list.get(), i);
        entries.push_back(StatusEntry { entry->status, paths_of(entry->head_to_index), paths_of(entry->index_to_workdir) });
    }
    return entries;
}

// The path a status entry sorts by in libgit2's list: the working-tree side's new path.
const std::string& status_sort_key(const StatusEntry& e)
{
    const auto& side = e.index_to_workdir ? e.index_to_workdir : e.head_to_index;
    return side->new_path ? *side->new_path : *side->old_path;
}

// A name of the work tree that one part of a split comparison covers, with the number of
// index entries at or below it.
struct PartPath {
    std::string path;
    std::size_t weight { 0 };
    bool expandable { false };
};

// The entries directly inside `dir` ("" for the root): every first component below it in
// the index and every name the folder holds on disk, so that the parts cover untracked
// files too. Only a real folder on disk without a ".git" of its own is split further.
std::vector<PartPath> part_children(git_index* index, const fs::path& root, const std::string& dir)
{
    std::map<std::string, PartPath> children;
    std::string prefix = dir.empty() ? std::string() : dir + "/";
    std::size_t at = 0;
    if (prefix.empty() || lg::libgit2().git_index_find_prefix(&at, index, prefix.c_str()) == 0) {
        std::size_t count = lg::libgit2().git_index_entrycount(index);
        // The index is sorted by path, so the entries below one name follow each other.
        std::string_view last;
        PartPath* child = nullptr;
        for (; at < count; ++at) {
            std::string_view path = lg::libgit2().git_index_get_byindex(index, at)->path;
            if (!path.starts_with(prefix))
                break;
            std::string_view rest = path.substr(prefix.size());
            std::size_t slash = rest.find('/');
            std::string_view name = rest.substr(0, slash);
            if (!child || name != last) {
                child = &children[std::string(name)];
                last = name;
            }
            ++child->weight;
            if (slash != std::string_view::npos)
                child->expandable = true;
        }
    }
    fs::path folder = dir.empty() ? root : root / dir;
    if (DIR* handle = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(handle)) {
            std::string_view name = entry->d_name;
            if (name == "." || name == ".." || (dir.empty() && name == ".git"))
                continue;
            PartPath& child = children[std::string(name)];
            child.weight = std::max<std::size_t>(child.weight, 1);
        }
        ::closedir(handle);
    }
    std::vector<PartPath> out;
    out.reserve(children.size());
    for (auto& [name, child] : children) {
        child.path = prefix + name;
        if (child.expandable) {
            struct stat st {};
            struct stat nested {};
            child.expandable = ::lstat((root / child.path).c_str(), &st) == 0 && S_ISDIR(st.st_mode)
                && ::lstat((root / child.path / ".git").c_str(), &nested) != 0;
        }
        out.push_back(std::move(child));
    }
    return out;
}

// The work tree cut into at most `parts` disjoint lists of paths that together cover it:
// the root's names, with the heaviest folders split into their own names while one of them
// holds more than half a part's share, then the names dealt out heaviest first, each to the
// lightest part.
std::vector<std::vector<std::string>> plan_status_parts(git_index* index, const fs::path& root, std::size_t parts)
{
    std::vector<PartPath> paths = part_children(index, root, "");
    std::size_t total = 0;
    for (const PartPath& p : paths)
        total += p.weight;
    std::size_t share = std::max<std::size_t>(1, total / (2 * parts));
    for (int round = 0; round < 64; ++round) {
        auto heaviest = std::max_element(paths.begin(), paths.end(), [](const PartPath& a, const PartPath& b) {
            return (a.expandable ? a.weight : 0) < (b.expandable ? b.weight : 0);
        });
        if (heaviest == paths.end() || !heaviest->expandable || heaviest->weight <= share)
            break;
        std::string dir = heaviest->path;
        paths.erase(heaviest);
        std::vector<PartPath> children = part_children(index, root, dir);
        if (children.empty()) {
            paths.push_back(PartPath { dir, 1, false });
            continue;
        }
        std::move(children.begin(), children.end(), std::back_inserter(paths));
    }
    std::sort(paths.begin(), paths.end(), [](const PartPath& a, const PartPath& b) { return a.weight > b.weight; });
    std::vector<std::vector<std::string>> out(std::min(parts, paths.size()));
    std::vector<std::size_t> load(out.size(), 0);
    for (PartPath& p : paths) {
        std::size_t lightest = std::min_element(load.begin(), load.end()) - load.begin();
        load[lightest] += p.weight;
        out[lightest].push_back(std::move(p.path));
    }
    return out;
}

// More parts than threads, so that the parts even out between threads that run at different speeds.
constexpr std::size_t parts_per_thread = 3;

std::size_t status_threads(const StatusReadOptions& options)
{
    if (options.threads)
        return options.threads;
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
}

// The status flag of one delta of the index-to-files comparison, as libgit2's status reads it.
unsigned working_tree_flag(git_delta_t delta)
{
    switch (delta) {
    case GIT_DELTA_ADDED:
    case GIT_DELTA_COPIED:
    case GIT_DELTA_UNTRACKED:
        return GIT_STATUS_WT_NEW;
    case GIT_DELTA_UNREADABLE:
        return GIT_STATUS_WT_UNREADABLE;
    case GIT_DELTA_DELETED:
        return GIT_STATUS_WT_DELETED;
    case GIT_DELTA_MODIFIED:
        return GIT_STATUS_WT_MODIFIED;
    case GIT_DELTA_IGNORED:
        return GIT_STATUS_IGNORED;
    case GIT_DELTA_RENAMED:
        return GIT_STATUS_WT_RENAMED;
    case GIT_DELTA_TYPECHANGE:
        return GIT_STATUS_WT_TYPECHANGE;
    case GIT_DELTA_CONFLICTED:
        return GIT_STATUS_CONFLICTED;
    default:
        return 0;
    }
}

// The status flags of one delta of HEAD against the index, as libgit2's status reads it.
unsigned index_flags(const git_diff_delta& delta)
{
    switch (delta.status) {
    case GIT_DELTA_ADDED:
    case GIT_DELTA_COPIED:
        return GIT_STATUS_INDEX_NEW;
    case GIT_DELTA_DELETED:
        return GIT_STATUS_INDEX_DELETED;
    case GIT_DELTA_MODIFIED:
        return GIT_STATUS_INDEX_MODIFIED;
    case GIT_DELTA_RENAMED:
        return GIT_STATUS_INDEX_RENAMED
            | (lg::libgit2().git_oid_equal(&delta.old_file.id, &delta.new_file.id) ? 0u : unsigned(GIT_STATUS_INDEX_MODIFIED));
    case GIT_DELTA_TYPECHANGE:
        return GIT_STATUS_INDEX_TYPECHANGE;
    case GIT_DELTA_CONFLICTED:
        return GIT_STATUS_CONFLICTED;
    default:
        return 0;
    }
}

enum class Side : std::uint8_t { HeadToIndex, IndexToWorkingTree };

// The deltas of one side's comparison as status entries of that side.
std::vector<StatusEntry> diff_status_entries(git_diff* diff, Side side)
{
    std::size_t count = lg::libgit2().git_diff_num_deltas(diff);
    std::vector<StatusEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const git_diff_delta* delta = lg::libgit2().git_diff_get_delta(diff, i);
        if (side == Side::HeadToIndex) {
            if (unsigned flags = index_flags(*delta))
                entries.push_back(StatusEntry { flags, paths_of(delta), std::nullopt });
        } else if (unsigned flag = working_tree_flag(delta->status)) {
            entries.push_back(StatusEntry { flag, std::nullopt, paths_of(delta) });
        }
    }
    return entries;
}

// HEAD against the index, with renames found as libgit2's status finds them; only below
// `paths` when they are given (the rest being known to be the same).
base::Result<std::vector<StatusEntry>> read_index_side(
    git_repository* repo, git_index* index, const std::optional<std::vector<std::string>>& paths = std::nullopt)
{
    if (paths && paths->empty())
        return std::vector<StatusEntry> {};
    lg::Tree head;
    git_object* raw_tree = nullptr;
    // An unborn branch has no tree: every index entry is new.
    if (int c = lg::libgit2().git_revparse_single(&raw_tree, repo, "HEAD^{tree}"); c == 0)
        head = lg::Tree(reinterpret_cast<git_tree*>(raw_tree));
    else if (c != GIT_ENOTFOUND && c != GIT_EUNBORNBRANCH)
        return base::fail(lg::last_error(c));
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.flags = GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_IGNORE_SUBMODULES;
    std::vector<char*> strings;
    if (paths) {
        for (const std::string& path : *paths)
            strings.push_back(const_cast<char*>(path.c_str()));
        options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
        options.pathspec.strings = strings.data();
        options.pathspec.count = strings.size();
    }
    git_diff* raw_diff = nullptr;
    if (int c = lg::libgit2().git_diff_tree_to_index(&raw_diff, repo, head.get(), index, &options); c < 0)
        return base::fail(lg::last_error(c));
    lg::Diff diff(raw_diff);
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    find.flags = GIT_DIFF_FIND_FOR_UNTRACKED | GIT_DIFF_FIND_RENAMES | GIT_DIFF_BREAK_REWRITES_FOR_RENAMES_ONLY
        | GIT_DIFF_FIND_DONT_IGNORE_WHITESPACE;
    if (int c = lg::libgit2().git_diff_find_similar(diff.get(), &find); c < 0)
        return base::fail(lg::last_error(c));
    return diff_status_entries(diff.get(), Side::HeadToIndex);
}

// The index against the files below `paths`, on a repository handle of its own (libgit2
// handles are not shared between threads) and the index already read, which the threads
// only read: nothing refreshes or writes it while they run.
base::Result<std::vector<StatusEntry>> read_working_tree_part(
    git_repository* repo, git_index* index, const std::vector<std::string>& paths)
{
    std::vector<char*> strings;
    for (const std::string& path : paths)
        strings.push_back(const_cast<char*>(path.c_str()));
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    // What libgit2's status asks of this comparison for our status flags.
    options.flags = GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS
        | GIT_DIFF_DISABLE_PATHSPEC_MATCH | GIT_DIFF_IGNORE_SUBMODULES;
    options.pathspec.strings = strings.data();
    options.pathspec.count = strings.size();
    git_diff* raw_diff = nullptr;
    if (int c = lg::libgit2().git_diff_index_to_workdir(&raw_diff, repo, index, &options); c < 0)
        return base::fail(lg::last_error(c));
    lg::Diff diff(raw_diff);
    return diff_status_entries(diff.get(), Side::IndexToWorkingTree);
}

// HEAD against the index on this thread while `threads` threads take the parts of the
// index-to-files comparison one after another (a thread that is given less time by a busy
// machine takes fewer); the sides are joined by the index path as libgit2 pairs them.
// `known` holds working-tree entries found without libgit2, joined like the parts' entries.
template <typename IndexSide>
base::Result<std::vector<StatusEntry>> split_status_entries(git_index* index, const fs::path& folder,
    const std::vector<std::vector<std::string>>& parts, std::size_t threads, IndexSide&& read_index_side,
    std::vector<StatusEntry> known = {})
{
    std::vector<base::Result<std::vector<StatusEntry>>> results(parts.size(), std::vector<StatusEntry> {});
    base::Result<std::vector<StatusEntry>> index_side = std::vector<StatusEntry> {};
    std::atomic<std::size_t> next { 0 };
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads);
        for (std::size_t t = 0; t < std::min(threads, parts.size()); ++t) {
            workers.emplace_back([&] {
                auto part_repo = lg::open_work_tree(folder, "Git work tree differs from requested folder");
                for (std::size_t i = next++; i < parts.size(); i = next++)
                    results[i] = part_repo ? read_working_tree_part(part_repo->get(), index, parts[i])
                                           : tl::unexpected(part_repo.error());
            });
        }
        index_side = read_index_side();
    }
    if (!index_side)
        return tl::unexpected(index_side.error());
    results.emplace_back(std::move(known));
    std::size_t total = index_side->size();
    for (const auto& result : results) {
        if (!result)
            return tl::unexpected(result.error());
        total += result->size();
    }
    std::vector<StatusEntry> entries = std::move(*index_side);
    std::size_t index_count = entries.size();
    // Reserved up front: the map's keys point into these entries.
    entries.reserve(total);
    std::unordered_map<std::string_view, std::size_t> by_index_path;
    by_index_path.reserve(index_count);
    for (std::size_t i = 0; i < index_count; ++i)
        if (const auto& side = entries[i].head_to_index; side && side->new_path)
            by_index_path.emplace(*side->new_path, i);
    for (auto& result : results) {
        for (StatusEntry& wd : *result) {
            const auto& side = wd.index_to_workdir;
            auto it = side && side->old_path ? by_index_path.find(*side->old_path) : by_index_path.end();
            if (it != by_index_path.end()) {
                StatusEntry& joined = entries[it->second];
                joined.flags |= wd.flags;
                joined.index_to_workdir = std::move(wd.index_to_workdir);
            } else {
                entries.push_back(std::move(wd));
            }
        }
    }
    return entries;
}

// The index entries at or below `path`: those that start with "path/", or all for the root.
std::pair<std::size_t, std::size_t> entries_below(const IndexFile& index, const std::string& path)
{
    if (path.empty())
        return { 0, index.entries.size() };
    auto by_path = [](const IndexFileEntry& e, const std::string& p) { return e.path < p; };
    auto begin = std::lower_bound(index.entries.begin(), index.entries.end(), path + "/", by_path);
    // '0' follows '/' in byte order.
    auto end = std::lower_bound(begin, index.entries.end(), path + "0", by_path);
    return { std::size_t(begin - index.entries.begin()), std::size_t(end - index.entries.begin()) };
}

// Adds the names below `dir` where HEAD's `tree` and the index may differ: a folder whose id in
// the index's cache of tree ids is HEAD's is the same throughout; one whose id is unknown or
// another is compared name by name. False when a tree of HEAD does not read.
bool differing_paths(git_repository* repo, const CacheTreeNode& node, const std::string& dir, git_tree* tree,
    const IndexFile& index, std::vector<std::string>& out)
{
    if (node.entry_count >= 0 && node.id && std::memcmp(node.id->data(), lg::libgit2().git_tree_id(tree)->id, node.id->size()) == 0)
        return true;
    auto [begin, end] = entries_below(index, dir);
    std::size_t prefix = dir.empty() ? 0 : dir.size() + 1;
    std::vector<std::string> names;
    for (std::size_t i = begin; i < end; ++i) {
        std::string_view path = index.entries[i].path;
        std::string_view name = path.substr(prefix, path.find('/', prefix) - prefix);
        if (names.empty() || names.back() != name)
            names.emplace_back(name);
    }
    for (std::size_t k = 0, count = lg::libgit2().git_tree_entrycount(tree); k < count; ++k)
        names.emplace_back(lg::libgit2().git_tree_entry_name(lg::libgit2().git_tree_entry_byindex(tree, k)));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& name : names) {
        std::string path = dir.empty() ? name : dir + "/" + name;
        auto child = std::find_if(
            node.children.begin(), node.children.end(), [&](const CacheTreeNode& c) { return c.name == name; });
        const git_tree_entry* entry = lg::libgit2().git_tree_entry_byname(tree, name.c_str());
        if (child == node.children.end() || !entry || lg::libgit2().git_tree_entry_type(entry) != GIT_OBJECT_TREE) {
            out.push_back(std::move(path));
            continue;
        }
        git_tree* raw_subtree = nullptr;
        if (lg::libgit2().git_tree_lookup(&raw_subtree, repo, lg::libgit2().git_tree_entry_id(entry)) < 0)
            return false;
        lg::Tree subtree(raw_subtree);
        if (!differing_paths(repo, *child, path, subtree.get(), index, out))
            return false;
    }
    return true;
}

// The paths below which HEAD and the index may differ, or nothing when the index cannot
// tell (no cache of tree ids, an entry added with `git add -N`, no HEAD yet).
std::optional<std::vector<std::string>> index_side_paths(git_repository* repo, const IndexFile& index)
{
    if (!index.cache_tree || index.intent_to_add)
        return std::nullopt;
    git_object* raw_tree = nullptr;
    if (lg::libgit2().git_revparse_single(&raw_tree, repo, "HEAD^{tree}") < 0) {
        lg::libgit2().git_error_clear();
        return std::nullopt;
    }
    lg::Tree head(reinterpret_cast<git_tree*>(raw_tree));
    std::vector<std::string> paths;
    if (!differing_paths(repo, *index.cache_tree, "", head.get(), index, paths)) {
        lg::libgit2().git_error_clear();
        return std::nullopt;
    }
    return paths;
}

// Whether the repository compares paths without regard to case, as libgit2's index does.
bool ignores_case(git_repository* repo)
{
    git_config* raw = nullptr;
    if (lg::libgit2().git_repository_config_snapshot(&raw, repo) < 0) {
        lg::libgit2().git_error_clear();
        return true; // unknown: the caller takes libgit2's own way
    }
    int value = 0;
    int code = lg::libgit2().git_config_get_bool(&value, raw, "core.ignorecase");
    lg::libgit2().git_config_free(raw);
    lg::libgit2().git_error_clear();
    return code == 0 && value;
}

// The status of a large case-sensitive work tree from our own read of the index: its files
// compared on several threads, HEAD compared through the index's cache of tree ids, and
// libgit2 given only what those left open. libgit2's own read of the index (about half the
// time of the whole) is needed only when tracked paths or staged changes are left open; an
// empty index stands in for it when only untracked names are. Nothing when the index is not
// one our read takes, so that the caller takes libgit2's way.
std::optional<base::Result<std::vector<StatusEntry>>> scanned_status_entries(
    git_repository* repo, const fs::path& folder, const StatusReadOptions& options, std::size_t threads)
{
    fs::path index_path = fs::path(lg::libgit2().git_repository_path(repo)) / "index";
    std::optional<IndexFile> file = read_index_file(index_path);
    if (!file || file->entries.size() < options.parallel_from || ignores_case(repo))
        return std::nullopt;
    std::optional<std::vector<std::string>> head_paths = index_side_paths(repo, *file);
    bool index_needed = !head_paths || !head_paths->empty();
    git_index* raw_index = nullptr;
    int read_code = 0;
    std::optional<base::Error> read_error;
    auto read_index = [&] {
        read_code = lg::libgit2().git_repository_index(&raw_index, repo);
        if (read_code < 0)
            read_error = lg::last_error(read_code);
    };
    WorkTreeScan scan;
    {
        // The staged side needs libgit2's index: read it while the files are compared.
        std::optional<std::jthread> reader;
        if (index_needed)
            reader.emplace(read_index);
        scan = scan_work_tree(folder, *file, threads);
    }
    if (!scan.complete)
        return std::nullopt;
    if (!index_needed && !scan.candidates.empty()) {
        index_needed = true;
        read_index();
    }
    if (read_error)
        return base::Result<std::vector<StatusEntry>>(tl::unexpected(*read_error));
    lg::Index index(raw_index);
    if (index_needed) {
        // Both reads must have seen the same index file.
        const git_oid* checksum = lg::libgit2().git_index_checksum(index.get());
        if (!checksum || std::memcmp(checksum->id, file->checksum.data(), file->checksum.size()) != 0)
            return std::nullopt;
    } else {
        git_index* raw_empty = nullptr;
        if (int c = lg::libgit2().git_index_new(&raw_empty); c < 0)
            return base::Result<std::vector<StatusEntry>>(base::fail(lg::last_error(c)));
        index = lg::Index(raw_empty);
    }
    // The open paths in runs of neighbours, so that a part lists few folders.
    std::vector<std::string> open = std::move(scan.candidates);
    std::vector<std::string> untracked = std::move(scan.untracked);
    std::vector<std::string> merged;
    merged.reserve(open.size() + untracked.size());
    std::merge(std::make_move_iterator(open.begin()), std::make_move_iterator(open.end()),
        std::make_move_iterator(untracked.begin()), std::make_move_iterator(untracked.end()),
        std::back_inserter(merged));
    constexpr std::size_t paths_per_part = 512;
    std::size_t count = merged.size();
    std::size_t part_count = std::min(threads * parts_per_thread, (count + paths_per_part - 1) / paths_per_part);
    std::vector<std::vector<std::string>> parts(part_count);
    for (std::size_t p = 0; p < part_count; ++p) {
        auto from = merged.begin() + std::ptrdiff_t(count * p / part_count);
        auto to = merged.begin() + std::ptrdiff_t(count * (p + 1) / part_count);
        parts[p].assign(std::make_move_iterator(from), std::make_move_iterator(to));
    }
    std::vector<StatusEntry> modified;
    modified.reserve(scan.modified.size());
    for (std::string& path : scan.modified)
        modified.push_back(StatusEntry { GIT_STATUS_WT_MODIFIED, std::nullopt, DeltaPaths { path, std::move(path) } });
    auto entries = split_status_entries(
        index.get(), folder, parts, threads, [&] { return read_index_side(repo, index.get(), head_paths); },
        std::move(modified));
    if (!entries)
        return base::Result<std::vector<StatusEntry>>(tl::unexpected(entries.error()));
    std::stable_sort(entries->begin(), entries->end(),
        [](const StatusEntry& a, const StatusEntry& b) { return status_sort_key(a) < status_sort_key(b); });
    std::vector<StatusEntry> submodules = submodule_entries(repo, folder, gitlinks_of(*file));
    std::vector<StatusEntry> out;
    out.reserve(entries->size() + submodules.size());
    // Into libgit2's order, which is by path.
    std::merge(std::make_move_iterator(entries->begin()), std::make_move_iterator(entries->end()),
        std::make_move_iterator(submodules.begin()), std::make_move_iterator(submodules.end()),
        std::back_inserter(out),
        [](const StatusEntry& a, const StatusEntry& b) { return status_sort_key(a) < status_sort_key(b); });
    return base::Result<std::vector<StatusEntry>>(std::move(out));
}

base::Result<std::vector<StatusEntry>> status_entries(
    git_repository* repo, const fs::path& folder, const StatusReadOptions& options)
{
    std::size_t threads = status_threads(options);
    if (threads > 1) {
        if (auto scanned = scanned_status_entries(repo, folder, options, threads))
            return std::move(*scanned);
    }
    std::vector<StatusEntry> entries;
    git_index* raw_index = nullptr;
    if (int c = lg::libgit2().git_repository_index(&raw_index, repo); c < 0)
        return base::fail(lg::last_error(c));
    lg::Index index(raw_index);
    // A case-insensitive index is not sorted by bytes, which the split's prefix walk needs.
    bool split = threads > 1 && lg::libgit2().git_index_entrycount(index.get()) >= options.parallel_from
        && !(lg::libgit2().git_index_caps(index.get()) & GIT_INDEX_CAPABILITY_IGNORE_CASE);
    std::vector<std::vector<std::string>> parts;
    if (split)
        parts = plan_status_parts(index.get(), folder, threads * parts_per_thread);
    if (parts.size() > 1)
        entries = TRY(split_status_entries(
            index.get(), folder, parts, threads, [&] { return read_index_side(repo, index.get()); }));
    else
        entries = TRY(read_status_list(repo));
    std::stable_sort(entries.begin(), entries.end(),
        [](const StatusEntry& a, const StatusEntry& b) { return status_sort_key(a) < status_sort_key(b); });
    std::vector<StatusEntry> submodules = submodule_entries(repo, folder, gitlinks_of(index.get()));
    if (submodules.empty())
        return entries;
    // Into libgit2's order, which is by path.
    auto key = status_sort_key;
    std::vector<StatusEntry> merged;
    merged.reserve(entries.size() + submodules.size());
    std::merge(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()),
        std::make_move_iterator(submodules.begin()), std::make_move_iterator(submodules.end()),
        std::back_inserter(merged), [&](const StatusEntry& a, const StatusEntry& b) { return key(a) < key(b); });
    return merged;
}

// Untracked folders with more files than the listing limit become one counted change each,
// in the place of their first file. A folder is untracked when no index entry lies below it.
base::Result<void> fold_large_untracked_folders(git_repository* repo, std::vector<GitChange>& changes)
{
    std::size_t untracked = std::count_if(
        changes.begin(), changes.end(), [](const GitChange& c) { return c.group == ChangeGroup::Untracked; });
    if (untracked <= untracked_listing_limit)
        return {};
    git_index* raw_index = nullptr;
    if (int code = lg::libgit2().git_repository_index(&raw_index, repo); code < 0)
        return base::fail(lg::last_error(code));
    lg::Index index(raw_index);
    std::unordered_set<std::string_view> tracked_folders;
    std::size_t count = lg::libgit2().git_index_entrycount(index.get());
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view path = lg::libgit2().git_index_get_byindex(index.get(), i)->path;
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
            tracked_folders.insert(path.substr(0, slash));
    }
    // The top-most untracked folder of each untracked file (none for files in tracked folders).
    auto top_untracked_folder = [&](std::string_view path) -> std::optional<std::string_view> {
        for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
            if (!tracked_folders.contains(path.substr(0, slash)))
                return path.substr(0, slash);
        }
        return std::nullopt;
    };
    std::map<std::string, std::uint64_t> files_below;
    for (const GitChange& change : changes) {
        if (change.group == ChangeGroup::Untracked) {
            if (auto folder = top_untracked_folder(change.path))
                ++files_below[std::string(*folder)];
        }
    }
    std::vector<GitChange> folded;
    folded.reserve(changes.size());
    std::unordered_set<std::string_view> emitted;
    for (GitChange& change : changes) {
        if (change.group == ChangeGroup::Untracked) {
            if (auto folder = top_untracked_folder(change.path)) {
                auto it = files_below.find(std::string(*folder));
                if (it->second > untracked_listing_limit) {
                    // The folder's first file stands for all of them.
                    if (emitted.insert(it->first).second)
                        folded.push_back(GitChange { it->first + "/", std::nullopt, ChangeGroup::Untracked,
                            ChangeKind::Untracked, it->second });
                    continue;
                }
            }
        }
        folded.push_back(std::move(change));
    }
    changes = std::move(folded);
    return {};
}

} // namespace

base::Result<RepositoryStatus> open_repository_status(const fs::path& folder)
{
    return open_repository_status(folder, StatusReadOptions {});
}

base::Result<RepositoryStatus> open_repository_status(const fs::path& folder, const StatusReadOptions& options)
{
    lg::Repository repo = TRY(lg::open_work_tree(folder, "Git work tree differs from requested folder"));

    RepositoryStatus status;
    status.root = folder;

    git_reference* raw_head = nullptr;
    int code = lg::libgit2().git_repository_head(&raw_head, repo.get());
    lg::Reference head(raw_head);
    if (code == GIT_EUNBORNBRANCH) {
        git_reference* raw = nullptr;
        if (int c = lg::libgit2().git_reference_lookup(&raw, repo.get(), "HEAD"); c < 0)
            return base::fail(lg::last_error(c));
        lg::Reference symbolic(raw);
        const char* target = lg::libgit2().git_reference_symbolic_target(symbolic.get());
        if (!target) {
            status.head_label = "HEAD";
        } else {
            std::string_view name = target;
            if (name.starts_with("refs/heads/"))
                name.remove_prefix(std::strlen("refs/heads/"));
            status.head_label = base::utf8::lossy(name);
        }
    } else if (code < 0) {
        return base::fail(lg::last_error(code));
    } else if (lg::libgit2().git_reference_is_branch(head.get())) {
        status.head_label = base::utf8::lossy(lg::libgit2().git_reference_shorthand(head.get()));
        if (const git_oid* local = lg::libgit2().git_reference_target(head.get())) {
            auto upstream = lg::branch_upstream(repo.get(), head.get());
            if (upstream && *upstream) {
                if (const git_oid* remote = lg::libgit2().git_reference_target((*upstream)->get())) {
                    std::size_t ahead = 0;
                    std::size_t behind = 0;
                    if (lg::libgit2().git_graph_ahead_behind(&ahead, &behind, repo.get(), local, remote) == 0)
                        status.ahead_behind = std::pair<std::uint64_t, std::uint64_t>(ahead, behind);
                }
            }
        }
    } else {
        git_object* raw_commit = nullptr;
        if (int c = lg::libgit2().git_reference_peel(&raw_commit, head.get(), GIT_OBJECT_COMMIT); c < 0)
            return base::fail(lg::last_error(c));
        lg::Object commit(raw_commit);
        status.head_label = lg::oid_hex(*lg::libgit2().git_object_id(commit.get())).substr(0, 8) + " (detached)";
    }

    std::vector<StatusEntry> entries = TRY(status_entries(repo.get(), folder, options));
    std::size_t count = entries.size();
    status.changes.reserve(count);
    status.decorations.reserve(count * 2);
    for (const StatusEntry& entry : entries) {
        unsigned flags = entry.flags;
        if (flags & GIT_STATUS_CONFLICTED) {
            const auto& side = entry.index_to_workdir ? entry.index_to_workdir : entry.head_to_index;
            if (auto change = change_of(side, ChangeGroup::Merge, ChangeKind::Conflict))
                status.changes.push_back(std::move(*change));
        } else {
            if (auto change = change_of(
                    entry.head_to_index, ChangeGroup::Index, change_kind_of_flags(flags & index_flags_mask)))
                status.changes.push_back(std::move(*change));
            ChangeGroup group = (flags & GIT_STATUS_WT_NEW) ? ChangeGroup::Untracked : ChangeGroup::WorkingTree;
            if (auto change
                = change_of(entry.index_to_workdir, group, change_kind_of_flags(flags & working_tree_flags_mask)))
                status.changes.push_back(std::move(*change));
        }
        const std::string* path = nullptr;
        if (entry.index_to_workdir && entry.index_to_workdir->new_path)
            path = &*entry.index_to_workdir->new_path;
        else if (entry.head_to_index && entry.head_to_index->new_path)
            path = &*entry.head_to_index->new_path;
        if (path)
            decorate(status.decorations, *path, change_kind_of_flags(flags & decoration_flags_mask));
    }
    status.entry_count = count;
    TRY(fold_large_untracked_folders(repo.get(), status.changes));

    status.has_remotes = !TRY(lg::remote_names(repo.get())).empty();
    return status;
}

base::Result<RepositoryOverview> branch_upstream_state(const fs::path& folder)
{
    lg::Repository repo = TRY(lg::open_work_tree(folder, "Git work tree changed"));
    RepositoryOverview overview;

    git_reference* raw_head = nullptr;
    if (int c = lg::libgit2().git_reference_lookup(&raw_head, repo.get(), "HEAD"); c < 0)
        return base::fail(lg::last_error(c));
    lg::Reference head(raw_head);
    std::string current_reference;
    if (const char* target = lg::libgit2().git_reference_symbolic_target(head.get())) {
        if (!base::utf8::is_valid(target))
            return base::fail("HEAD names a reference that is not valid UTF-8");
        current_reference = target;
        if (current_reference.starts_with("refs/heads/"))
            overview.current_branch = current_reference.substr(std::strlen("refs/heads/"));
    }

    std::optional<std::string> upstream_remote;
    std::optional<std::string> upstream_merge;
    if (!current_reference.empty()) {
        lg::Buf remote_buf;
        if (lg::libgit2().git_branch_upstream_remote(&remote_buf, repo.get(), current_reference.c_str()) == 0)
            upstream_remote = std::string(remote_buf.view());
        lg::Buf merge_buf;
        if (lg::libgit2().git_branch_upstream_merge(&merge_buf, repo.get(), current_reference.c_str()) == 0)
            upstream_merge = std::string(merge_buf.view());
    }

    git_branch_iterator* raw_iter = nullptr;
    if (int c = lg::libgit2().git_branch_iterator_new(&raw_iter, repo.get(), GIT_BRANCH_ALL); c < 0)
        return base::fail(lg::last_error(c));
    lg::BranchIterator iter(raw_iter);
    for (;;) {
        git_reference* raw_ref = nullptr;
        git_branch_t type {};
        int c = lg::libgit2().git_branch_next(&raw_ref, &type, iter.get());
        if (c == GIT_ITEROVER)
            break;
        if (c < 0)
            return base::fail(lg::last_error(c));
        lg::Reference ref(raw_ref);
        if (lg::libgit2().git_reference_type(ref.get()) == GIT_REFERENCE_SYMBOLIC)
            continue;
        const char* name = nullptr;
        if (int n = lg::libgit2().git_branch_name(&name, ref.get()); n < 0)
            return base::fail(lg::last_error(n));
        if (!base::utf8::is_valid(name))
            continue;
        (type == GIT_BRANCH_LOCAL ? overview.local_branches : overview.remote_branches).emplace_back(name);
    }
    std::sort(overview.local_branches.begin(), overview.local_branches.end());
    std::sort(overview.remote_branches.begin(), overview.remote_branches.end());

    for (const std::string& name : TRY(lg::remote_names(repo.get()))) {
        if (!base::utf8::is_valid(name))
            return base::fail("A remote name is not valid UTF-8");
        RepositoryRemote remote;
        remote.name = name;
        if (upstream_remote && *upstream_remote == name) {
            if (upstream_merge && upstream_merge->starts_with("refs/heads/"))
                remote.branch = upstream_merge->substr(std::strlen("refs/heads/"));
        } else {
            remote.branch = overview.current_branch;
        }
        remote.publish = !upstream_remote.has_value();
        overview.remotes.push_back(std::move(remote));
    }

    auto collect = [](std::size_t index, const char* message, const git_oid* id, void* payload) -> int {
        auto* stashes = static_cast<std::vector<StashEntry>*>(payload);
        StashEntry entry;
        entry.message = base::utf8::lossy(message ? message : "");
        entry.index = index;
        std::memcpy(entry.oid.data(), id->id, entry.oid.size());
        stashes->push_back(std::move(entry));
        return 0;
    };
    if (int c = lg::libgit2().git_stash_foreach(repo.get(), collect, &overview.stashes); c < 0)
        return base::fail(lg::last_error(c));
    return overview;
}

std::optional<ChangeKind> decoration_of(const RepositoryStatus& status, const fs::path& folder, std::string_view name)
{
    if (status.decorations.empty())
        return std::nullopt;
    fs::path relative = folder.lexically_relative(status.root);
    if (relative.empty() || *relative.begin() == "..")
        return std::nullopt;
    std::string key = relative == "." ? std::string(name) : relative.generic_string() + "/" + std::string(name);
    auto it = status.decorations.find(key);
    return it == status.decorations.end() ? std::nullopt : std::optional<ChangeKind>(it->second);
}

std::string display_path_text(std::string_view path) { return panels::display_safe_name(path); }

} // namespace app::git
