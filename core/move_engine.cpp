#include "core/move_engine.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/copy_engine.hpp"
#include "core/file_data.hpp"
#include "core/file_state.hpp"
#include "core/paths.hpp"
#include "core/removal.hpp"
#include "core/sys.hpp"

namespace core {

namespace fs = std::filesystem;

namespace {

using Kind = CopyPlanNode::Kind;
using AnswerKind = ConflictAnswer::Kind;

struct MoveRun {
    CopyOptions options;
    CancelFlag cancel;
    ProgressSink progress;
    std::uint64_t bytes_done { 0 };
    std::uint64_t total_bytes { 0 };
    std::uint32_t files_done { 0 };
    std::uint32_t total_files { 0 };
    // The access times of the source folders before the totals read them (reading a folder
    // may set its access time): the times a move across devices gives their copies.
    std::map<fs::path, std::int64_t> folder_atimes {};
    std::vector<fs::path> skipped {};

    void send(const CopyEvent& event) const
    {
        if (progress)
            progress(event);
    }
    void report(const std::string& name) const
    {
        send(CopyProgress { name, bytes_done, total_bytes, files_done, total_files });
    }
};

std::uint32_t add_files(std::uint32_t a, std::uint64_t b)
{
    return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(a) + b, std::numeric_limits<std::uint32_t>::max()));
}

// Counts files and bytes below `path` without following links; each canonical folder
// counts once. Unreadable entries are ignored: the totals only drive progress. With
// `atimes`, each folder's access time is kept there before the folder is read.
void count_entry(const fs::path& path, std::set<fs::path>& met, std::uint64_t& bytes, std::uint64_t& files,
                 std::map<fs::path, std::int64_t>* atimes = nullptr)
{
    auto state = file_state(path);
    if (!state)
        return;
    if (state->is_dir()) {
        auto canonical = canonical_or_none(path).value_or(path);
        if (!met.insert(canonical).second)
            return;
        if (atimes)
            atimes->emplace(path, state->atime_ns);
        auto names = read_folder(path, FollowLinks::No);
        if (!names)
            return;
        for (const auto& name : *names)
            count_entry(path / name, met, bytes, files, atimes);
        return;
    }
    ++files;
    if (!state->is_symlink())
        bytes += state->size;
}

// The tree a cross-device move copies, links kept as links. Special files are refused
// before anything is written, as the copy engine refuses them.
FsResult<CopyPlanNode> plan_move_tree(const fs::path& path, const std::string& name, std::set<fs::path>& met,
                                      const std::map<fs::path, std::int64_t>& folder_atimes)
{
    CopyPlanNode node;
    node.name = name;
    node.source_path = path;
    node.state = FS_TRY(file_state(path));
    if (auto before = folder_atimes.find(path); node.state.is_dir() && before != folder_atimes.end())
        node.state.atime_ns = before->second;
    if (node.state.is_symlink()) {
        node.kind = Kind::Link;
        node.link_target = FS_TRY(read_link(path));
        return node;
    }
    if (node.state.is_dir()) {
        node.kind = Kind::Folder;
        auto canonical = canonical_or_none(path);
        if (!canonical)
            return fs_fail_errno(errno);
        if (!met.insert(*canonical).second)
            return fs_fail(FsError::code(FsCode::Einval));
        for (const auto& child : FS_TRY(read_folder(path, FollowLinks::No)))
            node.children.push_back(FS_TRY(plan_move_tree(path / child, child, met, folder_atimes)));
        return node;
    }
    if (!node.state.is_regular())
        return fs_fail_message("Unsupported file type: " + path.string());
    node.kind = Kind::File;
    return node;
}

FsResult<void> sync_path(const fs::path& path)
{
    base::Fd fd(sys().open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0), sys_close);
    if (!fd)
        return fs_fail_errno(errno);
    if (sys().fsync(fd.get()) != 0)
        return fs_fail_errno(errno);
    return {};
}

// A moved entry keeps its modification and access times, as a rename would. The times are
// those the plan read, before the copy read the source. A file system that keeps no times
// (or refuses them for links) does not stop the move: the data is what must arrive.
void keep_times(const CopyPlanNode& node, const fs::path& target)
{
    auto spec = [](std::int64_t ns) {
        struct timespec t {};
        t.tv_sec = ns / 1'000'000'000;
        t.tv_nsec = ns % 1'000'000'000;
        if (t.tv_nsec < 0) {
            t.tv_nsec += 1'000'000'000;
            --t.tv_sec;
        }
        return t;
    };
    const struct timespec times[2] = { spec(node.state.atime_ns), spec(node.state.mtime_ns) };
    (void)sys().utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Writes `node` to `target` (which must not exist), flushing every file and folder. A
// folder's times are set after its contents, whose writes would change them.
FsResult<void> copy_tree(MoveRun& run, const CopyPlanNode& node, const fs::path& target, const std::string& name)
{
    FS_TRY(check_cancelled(run.cancel));
    switch (node.kind) {
    case Kind::Link:
        if (sys().symlink(node.link_target.c_str(), target.c_str()) != 0)
            return fs_fail_errno(errno);
        keep_times(node, target);
        return {};
    case Kind::File: {
        auto expected = FileFingerprint::of(node.state);
        FS_TRY(write_file_contents(
            node.source_path, target, run.options, run.cancel,
            [&](std::uint64_t amount) {
                run.bytes_done += amount;
                run.report(name);
            },
            &expected, Durability::Synced));
        keep_times(node, target);
        return {};
    }
    case Kind::Folder:
        FS_TRY(create_copied_folder(target, node.state.mode));
        for (const auto& child : node.children) {
            if (child.kind == Kind::File)
                run.report(child.name);
            FS_TRY(copy_tree(run, child, target / child.name, child.name));
            if (child.kind != Kind::Folder)
                ++run.files_done;
        }
        if (run.options.copy_xattrs)
            copy_extended_attributes(node.source_path, target);
        if (run.options.copy_permissions)
            FS_TRY(apply_source_permissions(node.source_path, target));
        else
            FS_TRY(settle_copied_folder(target, node.state.mode));
        keep_times(node, target);
        return sync_path(target);
    }
    return {};
}

// Removes exactly the planned entries below the open folder `dirfd`; each is compared
// with its planned state first. Folders that gained entries meanwhile stay.
FsResult<void> remove_planned(int dirfd, const CopyPlanNode& node, const fs::path& path)
{
    auto removing = [&](int errnum) { return fs_fail_errno_at(errnum, "removing '" + path.string() + "'"); };
    struct ::statx s {};
    if (sys().statx(dirfd, node.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &s) != 0)
        return removing(errno);
    if (node.kind == Kind::Folder) {
        base::Fd fd(sys().openat(dirfd, node.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW, 0), sys_close);
        if (!fd)
            return removing(errno);
        auto state = FS_TRY(file_state_of_fd(fd.get()));
        if (!state.same_file(node.state))
            return fs_fail_message(source_changed_message(path));
        for (const auto& child : node.children)
            FS_TRY(remove_planned(fd.get(), child, path / child.name));
        if (sys().unlinkat(dirfd, node.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOTEMPTY && errno != EEXIST)
            return removing(errno);
        return {};
    }
    // Compare through a descriptor of the entry itself (a link is compared by identity).
    int flags = node.kind == Kind::Link ? O_PATH | O_NOFOLLOW : O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
    base::Fd fd(sys().openat(dirfd, node.name.c_str(), flags, 0), sys_close);
    if (!fd)
        return removing(errno);
    auto state = FS_TRY(file_state_of_fd(fd.get()));
    bool unchanged = node.kind == Kind::Link ? state.same_file(node.state)
                                             : FileFingerprint::of(state) == FileFingerprint::of(node.state);
    if (!unchanged)
        return fs_fail_message(source_changed_message(path));
    if (sys().unlinkat(dirfd, node.name.c_str(), 0) != 0)
        return removing(errno);
    return {};
}

FsResult<void> remove_planned_source(const CopyPlanNode& node, const fs::path& source)
{
    auto parent = parent_of(source);
    if (!parent)
        return fs_fail(FsError::code(FsCode::Einval));
    fs::path folder = parent->empty() ? fs::path(".") : *parent;
    base::Fd dirfd(sys().open(folder.c_str(), O_RDONLY | O_DIRECTORY, 0), sys_close);
    if (!dirfd)
        return fs_fail_errno_at(errno, "removing '" + source.string() + "'");
    return remove_planned(dirfd.get(), node, source);
}

FsResult<void> rename_checked(const fs::path& from, const fs::path& to)
{
    if (sys().rename(from.c_str(), to.c_str()) != 0)
        return fs_fail_errno(errno);
    return {};
}

// Puts `from` in place of `to`. An absent `to` is never replaced; a file replaces a file
// in one atomic rename; a folder being replaced (or any entry a folder replaces) is
// moved aside first and deleted only after the rename succeeded, or put back.
FsResult<void> replace_entry(const fs::path& from, const fs::path& to, const FileState& from_state,
                             const std::optional<FileState>& existing)
{
    if (!existing) {
        if (sys().renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
            return {};
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return fs_fail_errno(errno);
        if (from_state.is_dir())
            return publish_without_replace(from, to);
        return rename_checked(from, to);
    }
    if (!from_state.is_dir() && !existing->is_dir())
        return rename_checked(from, to);

    auto parent = parent_of(to);
    if (!parent)
        return fs_fail(FsError::code(FsCode::Einval));
    // The folder's marker names the entry set aside and the one replacing it, so that a
    // sweep after a kill puts the old entry back rather than taking it for a leftover.
    auto replacing = FS_TRY(file_state(from));
    auto aside = FS_TRY(create_aside_folder(*parent, { to.filename().string(), replacing.device, replacing.inode, replacing.btime_ns }));
    fs::path old = aside / "data";
    if (auto moved = rename_checked(to, old); !moved) {
        remove_temp_folder(aside);
        return moved;
    }
    if (auto renamed = rename_no_replace(from, to); !renamed) {
        if (auto back = rename_no_replace(old, to); !back) {
            // Something took the name meanwhile: the replaced entry stays set aside, and
            // the user learns where, rather than losing it with the temporary folder.
            keep_temp_folder(aside);
            return fs_fail_message(fmt::format("Could not move '{}' to '{}' ({}); the entry it was to replace "
                                               "could not be put back ({}) and was kept at '{}'",
                                               from.string(), to.string(), renamed.error().text(),
                                               back.error().text(), old.string()));
        }
        remove_temp_folder(aside);
        return renamed;
    }
    // Only now that the source is in place is the replaced entry deleted.
    return remove_temp_folder_checked(aside);
}

FsResult<std::optional<fs::path>> move_entries_here(const std::vector<fs::path>& sources, const fs::path& destination,
                                                    const std::optional<std::string>& target_name,
                                                    const CopyOptions& options, const CancelFlag& cancel,
                                                    const ProgressSink& progress, const ConflictResolver& resolver,
                                                    const fs::path*& current);

} // namespace

FsResult<std::optional<fs::path>> move_entries(const std::vector<fs::path>& sources, const fs::path& destination,
                                               const std::optional<std::string>& target_name,
                                               const CopyOptions& options, const CancelFlag& cancel,
                                               const ProgressSink& progress, const ConflictResolver& resolver)
{
    const fs::path* current = nullptr;
    auto moved = move_entries_here(sources, destination, target_name, options, cancel, progress, resolver, current);
    // A bare system error ("EACCES") says which entry it met.
    if (!moved && current)
        moved.error().set_where(fmt::format("moving '{}' to '{}'", current->string(), destination.string()));
    return moved;
}

namespace {

FsResult<std::optional<fs::path>> move_entries_here(const std::vector<fs::path>& sources, const fs::path& destination,
                                                    const std::optional<std::string>& target_name,
                                                    const CopyOptions& options, const CancelFlag& cancel,
                                                    const ProgressSink& progress, const ConflictResolver& resolver,
                                                    const fs::path*& current)
{
    if (target_name && (sources.size() != 1 || file_name_of(*target_name) != *target_name))
        return fs_fail(FsError::code(FsCode::Einval));
    auto folder = FS_TRY(make_absolute(destination));

    for (const auto& source : sources) {
        fs::path resolved = canonical_or_none(source).value_or(source);
        auto state = file_state(resolved, FollowLinks::Yes);
        if (state && state->is_dir() && is_within(folder, resolved))
            return fs_fail_message("Cannot move '" + source.string() + "' into itself ('" + folder.string() + "')");
    }
    if (cancel.is_set())
        return fs_fail_errno(EINTR);
    FS_TRY(create_folders(folder));

    MoveRun run { options, cancel, progress };
    {
        std::set<fs::path> met;
        std::uint64_t bytes = 0, files = 0;
        for (const auto& source : sources)
            count_entry(source, met, bytes, files, &run.folder_atimes);
        run.total_bytes = bytes;
        run.total_files = add_files(0, files);
    }

    const ConflictPolicy policy = options.conflict;
    const bool ask_read_only_active = options.ask_read_only
        && (policy == ConflictPolicy::Ask || policy == ConflictPolicy::Overwrite
            || policy == ConflictPolicy::OnlyNewer);
    std::optional<AnswerKind> remembered;
    std::optional<AnswerKind> remembered_read_only;
    std::optional<fs::path> first_destination;

    for (const auto& source : sources) {
        if (cancel.is_set())
            break;
        current = &source;
        auto own_name = file_name_of(source);
        std::string name = own_name ? display_text(*own_name) : std::string();
        auto source_state = FS_TRY(file_state(source));
        if (!own_name && !target_name)
            return fs_fail(FsError::code(FsCode::Einval));
        fs::path d = folder / (target_name ? *target_name : *own_name);
        auto d_state = FS_TRY(snapshot(d));
        if (source == d || (d_state && d_state->same_file(source_state)))
            return fs_fail(FsError::code(FsCode::Einval));

        bool read_only = false;
        if (ask_read_only_active && d_state && !d_state->is_symlink() && (d_state->mode & 0222) == 0) {
            read_only = true;
            if (policy == ConflictPolicy::OnlyNewer)
                read_only = source_state.mtime_ms() > d_state->mtime_ms();
        }

        fs::path chosen = d;
        bool skip = false;
        bool renamed_by_answer = false;
        auto d_followed = snapshot(d, FollowLinks::Yes);
        bool exists = d_followed && *d_followed;
        auto& relevant = read_only ? remembered_read_only : remembered;
        if (exists) {
            auto apply = [&](const ConflictAnswer& answer) -> FsResult<void> {
                switch (answer.kind) {
                case AnswerKind::Overwrite:
                    break;
                case AnswerKind::Skip:
                    skip = true;
                    break;
                case AnswerKind::Rename: {
                    auto plain = plain_component(answer.name);
                    if (!plain)
                        return fs_fail(FsError::code(FsCode::Einval));
                    chosen = folder / *plain;
                    renamed_by_answer = true;
                    break;
                }
                case AnswerKind::OverwriteAll:
                    relevant = AnswerKind::Overwrite;
                    break;
                case AnswerKind::SkipAll:
                    relevant = AnswerKind::Skip;
                    skip = true;
                    break;
                case AnswerKind::Cancel:
                    cancel.set();
                    skip = true;
                    break;
                }
                return {};
            };
            ConflictPolicy effective = read_only ? ConflictPolicy::Ask : policy;
            if (relevant) {
                FS_TRY(apply(ConflictAnswer { *relevant, {} }));
            } else {
                switch (effective) {
                case ConflictPolicy::Ask:
                    if (cancel.is_set())
                        skip = true;
                    else
                        FS_TRY(apply(resolver ? resolver(source, d) : ConflictAnswer::cancel()));
                    break;
                case ConflictPolicy::Overwrite:
                    break;
                case ConflictPolicy::Skip:
                    skip = true;
                    break;
                case ConflictPolicy::Rename:
                    chosen = auto_rename_destination(d);
                    break;
                case ConflictPolicy::Resume:
                    return fs_fail_message("Resume is available for local copies only");
                case ConflictPolicy::Append:
                    return fs_fail_message("Append is available for local copies only");
                case ConflictPolicy::OnlyNewer: {
                    auto s = FS_TRY(file_state(source, FollowLinks::Yes));
                    auto t = FS_TRY(file_state(d, FollowLinks::Yes));
                    if (!(t.mtime_ms() < s.mtime_ms()))
                        skip = true;
                    break;
                }
                }
            }
        }
        if (skip) {
            run.skipped.push_back(source);
            continue;
        }

        auto first = FS_TRY(snapshot(chosen));
        // A name typed in the conflict question must not silently replace another entry.
        if (renamed_by_answer && first)
            return fs_fail_message("Rename destination already exists: " + chosen.string());
        run.send(WillRelocate { source, chosen });
        if (cancel.is_set())
            break;
        run.report(name);
        auto second = FS_TRY(snapshot(chosen));
        if (!same_file_state(first, second))
            return fs_fail_message("Destination changed while preparing move: " + chosen.string());
        if (second) {
            if (!source_state.is_dir() && second->is_dir())
                return fs_fail_message("Cannot replace directory '" + chosen.string() + "' with a file");
            if (second->is_dir()) {
                auto parent = parent_of(source);
                auto source_parent = parent ? canonical_or_none(parent->empty() ? fs::path(".") : *parent)
                                            : std::nullopt;
                auto target = canonical_or_none(chosen);
                if (!source_parent || !target || is_within(*source_parent, *target))
                    return fs_fail(FsError::code(FsCode::Einval));
            }
        }

        // Across devices no rename can work: nothing is set aside for one that would fail
        // (while set aside, another program could take the name it is to go back to).
        auto destination_state = file_state(folder, FollowLinks::Yes);
        bool other_device = destination_state && destination_state->device != source_state.device;
        auto moved = other_device ? FsResult<void>(fs_fail_errno(EXDEV))
                                  : replace_entry(source, chosen, source_state, second);
        if (moved) {
            if (source_state.is_symlink()) {
                run.files_done = add_files(run.files_done, 1);
            } else if (source_state.is_dir()) {
                std::set<fs::path> met;
                std::uint64_t bytes = 0, files = 0;
                count_entry(chosen, met, bytes, files);
                run.bytes_done += bytes;
                run.files_done = add_files(run.files_done, files);
            } else {
                run.files_done = add_files(run.files_done, 1);
                run.bytes_done += source_state.size;
            }
        } else if (moved.error().os_errno() != EXDEV) {
            return fs_fail(moved.error());
        } else {
            // Across devices: copy into a private folder next to the destination, flush,
            // publish, and remove only what was copied. A folder being replaced may have
            // been set aside and back by a failed rename (one device under two mounts),
            // which changed its status time alone; the state the copy must find again is
            // the one it has now. So was a file a folder replaces.
            if (second && (second->is_dir() || source_state.is_dir())) {
                auto now = FS_TRY(snapshot(chosen));
                if (!now || !now->same_file(*second) || now->mode != second->mode || now->size != second->size
                    || now->mtime_ns != second->mtime_ns)
                    return fs_fail_message("Destination changed while preparing move: " + chosen.string());
                second = now;
            }
            std::set<fs::path> met;
            auto plan = FS_TRY(plan_move_tree(source, own_name.value_or(name), met, run.folder_atimes));
            auto parent = parent_of(chosen);
            if (!parent)
                return fs_fail(FsError::code(FsCode::Einval));
            auto temp = FS_TRY(create_temp_folder(*parent));
            fs::path data = temp / "data";
            auto copied = copy_tree(run, plan, data, name);
            if (!copied) {
                remove_temp_folder(temp);
                if (copied.error().is_cancelled())
                    break;
                return fs_fail(copied.error());
            }
            if (cancel.is_set()) {
                remove_temp_folder(temp);
                break;
            }
            auto third = snapshot(chosen);
            if (!third || !same_file_state(second, *third)) {
                remove_temp_folder(temp);
                return fs_fail_message("Destination changed during copy: " + chosen.string());
            }
            auto published = replace_entry(data, chosen, plan.state, second);
            remove_temp_folder(temp);
            FS_TRY(std::move(published));
            FS_TRY(sync_path(*parent));
            FS_TRY(remove_planned_source(plan, source));
            if (!source_state.is_dir())
                run.files_done = add_files(run.files_done, 1);
        }
        run.send(Relocated { source, chosen });
        if (!first_destination)
            first_destination = chosen;
    }
    run.send(CopyDone { run.bytes_done, run.files_done, run.skipped });
    return first_destination;
}

} // namespace

} // namespace core
