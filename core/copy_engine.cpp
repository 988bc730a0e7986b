#include "core/copy_engine.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/file_data.hpp"
#include "core/paths.hpp"
#include "core/sys.hpp"

namespace core {

namespace fs = std::filesystem;

namespace {

using Kind = CopyPlanNode::Kind;

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

// Same device and inode, following links; false when either cannot be read.
bool same_file_following(const fs::path& a, const fs::path& b)
{
    auto sa = file_state(a, FollowLinks::Yes);
    auto sb = file_state(b, FollowLinks::Yes);
    return sa && sb && sa->same_file(*sb);
}

// Publishes `temp` as `chosen`: without replacing when it was absent at the second
// snapshot, otherwise over it only while it is still in that state.
FsResult<void> publish(const fs::path& temp, const fs::path& chosen, const std::optional<FileState>& second)
{
    if (!second)
        return publish_without_replace(temp, chosen);
    auto third = FS_TRY(snapshot(chosen));
    if (!third || !same_file_state(second, third))
        return fs_fail_message("Destination changed during copy: " + chosen.string());
    if (sys().rename(temp.c_str(), chosen.c_str()) != 0)
        return fs_fail_errno(errno);
    return {};
}

// Writes "data" in the destination folder's private temporary folder through `write`, then
// publishes it as `chosen`; a failure leaves nothing behind.
FsResult<void> write_and_publish(CopyContext& context, const fs::path& chosen, const std::optional<FileState>& second,
                                 const std::function<FsResult<void>(const fs::path&)>& write)
{
    auto parent = parent_of(chosen);
    if (!parent)
        return fs_fail(FsError::code(FsCode::Einval));
    auto temp = FS_TRY(context.temp_folder_for(*parent));
    fs::path data = temp / "data";
    auto written = [&]() -> FsResult<void> {
        FS_TRY(write(data));
        FS_TRY(check_cancelled(context.cancel));
        return publish(data, chosen, second);
    }();
    if (!written)
        sys().unlink(data.c_str());
    return written;
}

DataProgress data_progress(CopyContext& context, const std::string& name)
{
    return [&context, &name](std::uint64_t amount) {
        context.bytes_done += amount;
        context.report(name);
    };
}

// Writes a file for a name that was free as a file without a name in its folder and names
// it, which fails with EEXIST if the name was taken meanwhile. False, with nothing left
// and nothing counted, where the folder cannot hold such a file: the caller writes it under
// a temporary name, and so do later files of that folder.
FsResult<bool> write_unnamed_and_name(CopyContext& context, const CopyPlanNode& node, const fs::path& chosen,
                                      const FileFingerprint& expected)
{
    auto parent = parent_of(chosen);
    if (!parent)
        return fs_fail(FsError::code(FsCode::Einval));
    if (context.staged_folders.contains(*parent))
        return false;
    sweep_leftovers_once(*parent);
    std::uint64_t bytes_before = context.bytes_done;
    auto made = FS_TRY(write_unnamed_file(node.source_path, *parent, context.options, context.cancel,
                                          data_progress(context, node.name), &expected));
    if (made) {
        FS_TRY(check_cancelled(context.cancel));
        if (FS_TRY(link_unnamed_file(std::move(*made), chosen)))
            return true;
    }
    context.staged_folders.insert(*parent);
    context.bytes_done = bytes_before;
    return false;
}

// Files up to this size go to the pool; a bigger one is copied on the engine's thread,
// where its progress is reported as its data moves.
constexpr std::uint64_t pooled_file_limit = 1 << 20;
// One writer beside the engine's thread, which names the files: a second one shortened a copy
// of small files by a tenth but cost the kernel a tenth more processor time, in the locks
// the threads share (one folder, one journal) and in handing descriptors between them; and
// a slow disk holds few half-written files. A job is a batch of up to this many files and
// bytes.
constexpr std::size_t pool_workers = 1;
constexpr std::size_t pool_depth = 8;
constexpr std::size_t batch_files = 16;
constexpr std::uint64_t batch_bytes = 1 << 20;

bool poolable(const CopyContext& context, const CopyPlanNode& node)
{
    return context.pool && !context.publishing && node.kind == Kind::File && node.state.size <= pooled_file_limit;
}

FsResult<void> publish_oldest(CopyContext& context);

// Whether `destination` is a plain name in `folder`: the open batch's folder followed by one
// more component, which is what its parent would be, without working the parent out.
bool directly_in(const fs::path& folder, const fs::path& destination)
{
    std::string_view text = destination.native();
    const std::string& in = folder.native();
    if (in.empty() || in.back() == '/' || text.size() <= in.size() + 1 || !text.starts_with(in)
        || text[in.size()] != '/')
        return false;
    std::string_view name = text.substr(in.size() + 1);
    return name.find('/') == std::string_view::npos && name != "." && name != "..";
}

// Adds a small file to the open batch of its folder; a full batch, or one of another
// folder, goes to the pool first. Takes `destination` over once the file is queued, the
// last step. False, with nothing queued, where the name is taken: that file goes the
// engine's own way, which asks about the conflict.
FsResult<bool> queue_small_file(CopyContext& context, const CopyPlanNode& node, fs::path& destination)
{
    bool same_folder = context.open_files > 0 && directly_in(context.open_folder, destination);
    std::optional<fs::path> parent;
    if (!same_folder) {
        parent = parent_of(destination);
        if (!parent)
            return fs_fail(FsError::code(FsCode::Einval));
    }
    // In a folder this run made, a name is taken only by another program or by a name the
    // file system folds together: the no-replace publication finds those, so the data is
    // written without looking at the name first. Elsewhere the name is looked at here, by
    // the thread that names the files: looked at by the writer, each missing name waited
    // for the folder's lock, held by the naming of the files before it on this thread.
    bool look_first = same_folder ? context.open_look_first : !context.made_folders.contains(*parent);
    if (look_first && FS_TRY(snapshot(destination)))
        return false;
    if (context.open_files > 0
        && (!same_folder || context.open_files == batch_files || context.open_bytes + node.state.size > batch_bytes))
        FS_TRY(context.submit_open_batch());
    if (context.open_files == 0) {
        if (parent) {
            sweep_leftovers_once(*parent);
            context.open_folder = std::move(*parent);
        }
        context.open_look_first = look_first;
        context.open_staged = context.staged_folders.contains(context.open_folder);
    }
    // A new name is written as a file without a name, given its name at publication; where
    // the folder cannot hold one, under a temporary name in the folder's private folder.
    fs::path data;
    if (context.open_staged)
        data = FS_TRY(context.temp_folder_for(context.open_folder)) / fmt::format("data-{}", ++context.pending_names);
    context.pending.push_back({ &node, std::move(destination), std::move(data) });
    ++context.open_files;
    context.open_bytes += node.state.size;
    return true;
}

// Takes the oldest batch once its data is written and publishes it: its published files
// count as done, in order; where it stopped at a name that was taken, that file and the
// rest of the batch go through the engine's own path, one at a time in the batch's turn.
// The engine's thread makes every name: the folder's blocks, searched and changed for each
// new name, stay with one processor instead of passing between the writers for each batch.
FsResult<void> publish_oldest(CopyContext& context)
{
    CopyContext::PendingBatch batch = std::move(context.batches.front());
    context.batches.pop_front();
    auto taken = context.pool->take_oldest();
    if (taken && batch.outcome->publish)
        taken = std::exchange(batch.outcome->publish, nullptr)(false, *batch.outcome);
    std::size_t published = taken && *taken ? batch.files : std::min(batch.outcome->published, batch.files);
    for (std::size_t i = 0; i < published; ++i) {
        const CopyPlanNode* node = context.pending.front().node;
        context.pending.pop_front();
        context.bytes_done += node->state.size;
        ++context.files_done;
        context.report(node->name);
    }
    if (taken && *taken)
        return {};
    if (taken) {
        if (batch.outcome->unsupported)
            context.staged_folders.insert(batch.folder);
        // The name was taken before the file's turn (by an entry of the same name earlier
        // in this run, by a name the destination's file system folds together, by another
        // program): a conflict like any other, in this file's turn. The same path writes
        // under a temporary name where the folder cannot hold a file without one.
        context.publishing = true;
        FsResult<void> again;
        for (std::size_t rest = batch.files - published; rest > 0; --rest) {
            again = copy_one_entry(context, *context.pending.front().node, context.pending.front().chosen);
            if (!again)
                break;
            context.pending.pop_front();
        }
        context.publishing = false;
        if (again)
            return {};
        taken = fs_fail(again.error());
    }
    const auto& item = context.pending.front();
    auto failed = std::move(taken.error());
    failed.set_where(fmt::format("copying '{}' to '{}'", item.node->source_path.string(), item.chosen.string()));
    context.discard_pending();
    return fs_fail(std::move(failed));
}

} // namespace

namespace {

// The last component of a path the engine built as folder/name; none when it has no
// plain last component to name it by in a folder held open.
const char* last_component(const fs::path& path)
{
    const std::string& text = path.native();
    auto slash = text.rfind('/');
    if (slash == std::string::npos || slash + 1 == text.size())
        return nullptr;
    const char* name = text.c_str() + slash + 1;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return nullptr;
    return name;
}

// The source folders of a batch's files, held open one at a time: siblings, read one after
// the other, share one.
class SourceFolders {
public:
    // Where to open `source` from; none (by path) where its folder cannot be held open.
    std::optional<OpenFolder> at(const fs::path& source)
    {
        const char* name = last_component(source);
        if (!name)
            return std::nullopt;
        std::string_view text = source.native();
        std::size_t cut = std::size_t(name - text.data()) - 1;
        std::string_view folder = cut == 0 ? std::string_view("/") : text.substr(0, cut);
        if (!m_fd || folder != m_folder) {
            m_folder.assign(folder);
            m_fd = base::Fd(sys().open(m_folder.c_str(), O_PATH | O_DIRECTORY, 0), sys_close);
        }
        if (!m_fd)
            return std::nullopt;
        return OpenFolder { m_fd.get(), name };
    }

private:
    std::string m_folder;
    base::Fd m_fd;
};

} // namespace

// What the writer learnt in the batches of one destination folder, for the next ones: the
// folder of their sources stays open, and a clone refused or a mode found is not asked
// again for each batch. One job at a time uses it.
struct WriterMemo {
    std::mutex in_use;
    SourceFolders sources;
    CloneMemo clones;
};

FsResult<void> CopyContext::submit_open_batch()
{
    if (open_files == 0)
        return {};
    // A full pool publishes its oldest batch to make room for this one, so that names keep
    // appearing while the writer goes on and the writer always has batches ahead of it. Where
    // the oldest is not written yet, this thread waits for the oldest half at once: it sleeps
    // and wakes once for several batches instead of once for each.
    if (!batches.empty() && pool->full() && !pool->oldest_done())
        pool->wait_done(pool_depth / 2);
    while (!batches.empty() && pool->full())
        FS_TRY(publish_oldest(*this));
    // The batch's files as they wait in `pending`: its elements stay where they are until
    // the batch's result is taken, after the job is done with them.
    auto files = std::make_shared<std::vector<const PendingFile*>>();
    files->reserve(open_files);
    for (auto it = pending.end() - std::ptrdiff_t(open_files); it != pending.end(); ++it)
        files->push_back(&*it);
    auto outcome = std::make_shared<PendingBatch::Outcome>();
    // The files written without a name, open until they are named (or dropped).
    auto unnamed = std::make_shared<std::vector<UnnamedFile>>();
    // The job writes the files' data in order until one fails or finds its name taken
    // (before or at publication), and leaves the publication of the written ones, without
    // replacing, to the engine's thread in the batch's turn. Where the folder cannot hold a
    // file without a name, the job stops there too, and the engine writes the rest under
    // temporary names.
    if (!held_folder || held_folder->path.native() != open_folder.native()) {
        auto folder = std::make_shared<HeldFolder>();
        folder->path = open_folder;
        folder->fd = base::Fd(sys().open(open_folder.c_str(), O_PATH | O_DIRECTORY, 0), sys_close);
        if (!folder->fd)
            folder->error = errno;
        else
            folder->modes_settled = modes_settled_at(folder->fd.get());
        if (folder->fd)
            folder->naming_fd = base::Fd(sys().open(open_folder.c_str(), O_PATH | O_DIRECTORY, 0), sys_close);
        folder->writer = std::make_shared<WriterMemo>();
        folder->writer->clones.modes_settled = folder->modes_settled;
        held_folder = std::move(folder);
    }
    // The options and the flag are the run's, which outlives its pool.
    pool->submit([files, outcome, unnamed, held = held_folder, &options = options,
                  &cancel = cancel](OrderedPool::Turn&) -> FsResult<bool> {
        std::size_t written = 0;
        std::optional<FsError> failure;
        bool name_taken = false;
        bool unsupported = false;
        unnamed->reserve(files->size());
        if (!held->fd)
            failure = FsError::from_errno(held->error);
        std::lock_guard memo(held->writer->in_use);
        SourceFolders& sources = held->writer->sources;
        CloneMemo& clones = held->writer->clones;
        for (const PendingFile* file : *files) {
            if (failure)
                break;
            const fs::path& source = file->node->source_path;
            auto expected = FileFingerprint::of(file->node->state);
            if (file->data.empty()) {
                auto source_at = sources.at(source);
                auto made = write_unnamed_file_at(source, source_at ? &*source_at : nullptr,
                                                  OpenFolder { held->fd.get(), "." }, options, cancel, {}, &expected,
                                                  &file->node->state, &clones);
                if (!made) {
                    failure = std::move(made.error());
                    break;
                }
                if (!*made) {
                    unsupported = true;
                    break;
                }
                unnamed->push_back(std::move(**made));
                ++written;
                continue;
            }
            auto copied = write_file_contents(source, file->data, options, cancel, {}, &expected);
            if (!copied) {
                sys().unlink(file->data.c_str());
                if (copied.error().code() == FsCode::Eexist)
                    name_taken = true;
                else
                    failure = std::move(copied.error());
                break;
            }
            ++written;
        }
        outcome->publish = [files, unnamed, held, written, failure = std::move(failure), name_taken, unsupported,
                            &cancel](bool abandoned, PendingBatch::Outcome& outcome) -> FsResult<bool> {
            // What is not published is dropped: a file without a name goes with its descriptor.
            auto drop_from = [&](std::size_t first) {
                for (std::size_t j = first; j < written; ++j)
                    if (!(*files)[j]->data.empty())
                        sys().unlink((*files)[j]->data.c_str());
                unnamed->clear();
            };
            std::size_t next_unnamed = 0;
            for (std::size_t i = 0; i < written; ++i) {
                const PendingFile& file = *(*files)[i];
                FsResult<void> done = abandoned ? FsResult<void>(fs_fail(FsError::cancelled())) : check_cancelled(cancel);
                bool named = true;
                if (done && file.data.empty()) {
                    const char* name = last_component(file.chosen);
                    OpenFolder to = name && held->naming_fd ? OpenFolder { held->naming_fd.get(), name } : OpenFolder { AT_FDCWD, file.chosen.c_str() };
                    auto linked = link_unnamed_file_at(std::move((*unnamed)[next_unnamed++]), to, file.chosen);
                    if (!linked)
                        done = fs_fail(linked.error());
                    else
                        named = *linked;
                } else if (done) {
                    done = publish_without_replace(file.data, file.chosen);
                }
                if (!done || !named) {
                    drop_from(file.data.empty() ? i + 1 : i);
                    outcome.published = i;
                    outcome.unsupported = !named;
                    if (!named || abandoned || done.error().code() == FsCode::Eexist)
                        return false;
                    return fs_fail(done.error());
                }
            }
            unnamed->clear();
            outcome.published = written;
            outcome.unsupported = unsupported;
            if (failure)
                return fs_fail(*failure);
            return !name_taken && !unsupported;
        };
        return true;
    });
    batches.push_back({ open_files, open_folder, std::move(outcome) });
    open_files = 0;
    open_bytes = 0;
    return {};
}

FsResult<void> CopyContext::publish_pending()
{
    if (publishing)
        return {};
    FS_TRY(submit_open_batch());
    while (!batches.empty())
        FS_TRY(publish_oldest(*this));
    return {};
}

void CopyContext::discard_pending()
{
    if (!batches.empty())
        pool->abandon();
    while (!batches.empty()) {
        (void)pool->take_oldest();
        // Nothing is published: the files without a name go with their descriptors, the
        // others' data is removed.
        if (auto& outcome = *batches.front().outcome; outcome.publish)
            (void)std::exchange(outcome.publish, nullptr)(true, outcome);
        batches.pop_front();
    }
    for (const PendingFile& file : pending)
        if (!file.data.empty())
            sys().unlink(file.data.c_str());
    pending.clear();
    open_files = 0;
    open_bytes = 0;
}

FsResult<fs::path> CopyContext::temp_folder_for(const fs::path& folder)
{
    if (auto it = temp_folders.find(folder); it != temp_folders.end())
        return it->second;
    auto temp = FS_TRY(create_temp_folder(folder));
    temp_folders.emplace(folder, temp);
    return temp;
}

void CopyContext::release_temp_folder(const fs::path& folder)
{
    if (auto it = temp_folders.find(folder); it != temp_folders.end()) {
        remove_temp_folder(it->second);
        temp_folders.erase(it);
    }
}

void CopyContext::release_temp_folders()
{
    for (const auto& [folder, temp] : temp_folders)
        remove_temp_folder(temp);
    temp_folders.clear();
}

void CopyContext::report(const std::string& name) const
{
    if (progress)
        progress(CopyProgress { name, bytes_done, total_bytes, files_done, total_files });
}

std::optional<std::string> plain_component(const std::string& name)
{
    std::string trimmed = name;
    if (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed.empty() || trimmed == "." || trimmed == ".." || trimmed.find('/') != std::string::npos
        || trimmed.find('\0') != std::string::npos)
        return std::nullopt;
    return trimmed;
}

FsResult<void> create_folders(const fs::path& path)
{
    if (sys().mkdir(path.c_str(), 0777) == 0)
        return {};
    int e = errno;
    if (e == EEXIST) {
        auto state = FS_TRY(file_state(path, FollowLinks::Yes));
        if (state.is_dir())
            return {};
        return fs_fail_errno(EEXIST);
    }
    if (e != ENOENT)
        return fs_fail_errno(e);
    auto parent = parent_of(path);
    if (!parent || parent->empty())
        return fs_fail_errno(e);
    FS_TRY(create_folders(*parent));
    if (sys().mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        return fs_fail_errno(errno);
    return {};
}

namespace {

FsResult<std::optional<CopyPlanNode>> plan_entry_here(CopyContext& context, fs::path& source,
                                                      const std::string& relative, std::vector<fs::path>& stack,
                                                      const FileState* known);

} // namespace

FsResult<std::optional<CopyPlanNode>> plan_copy_entry(CopyContext& context, fs::path source,
                                                      const std::string& relative, std::vector<fs::path>& stack,
                                                      const FileState* known)
{
    // The entry's plan takes `source` over where it succeeds; a failure leaves it here.
    auto planned = plan_entry_here(context, source, relative, stack, known);
    if (!planned)
        planned.error().set_where(fmt::format("reading '{}'", source.string()));
    return planned;
}

namespace {

FsResult<std::optional<CopyPlanNode>> plan_entry_here(CopyContext& context, fs::path& source,
                                                      const std::string& relative, std::vector<fs::path>& stack,
                                                      const FileState* known)
{
    FS_TRY(check_cancelled(context.cancel));
    auto name = file_name_of(source);
    if (!name)
        return fs_fail(FsError::code(FsCode::Einval));

    CopyPlanNode node;
    node.name = std::move(*name);
    node.state = known ? *known : FS_TRY(file_state(source));
    bool followed = false;

    if (node.state.is_symlink()) {
        node.link_target = FS_TRY(read_link(source));
        std::optional<fs::path> follow;
        switch (context.options.symlinks) {
        case SymlinkPolicy::Smart: {
            auto resolved = canonical_or_none(source);
            bool inside = resolved
                && std::any_of(context.selection_roots.begin(), context.selection_roots.end(),
                               [&](const fs::path& root) { return is_within(*resolved, root); });
            if (resolved && !inside)
                follow = resolved;
            break;
        }
        case SymlinkPolicy::AlwaysCopyLink:
            break;
        case SymlinkPolicy::AlwaysCopyTarget: {
            auto resolved = canonical_or_none(source);
            if (!resolved)
                return fs_fail_errno(errno);
            follow = resolved;
            break;
        }
        }
        if (follow) {
            node.source_path = std::move(*follow);
            followed = true;
            node.state = FS_TRY(file_state(node.source_path));
            node.link_target.clear();
        } else {
            node.kind = Kind::Link;
        }
    }

    if (node.kind != Kind::Link && node.state.is_dir()) {
        node.kind = Kind::Folder;
        if (!followed)
            node.source_path = source;
        auto canonical = canonical_or_none(node.source_path);
        if (!canonical)
            return fs_fail_errno(errno);
        for (const auto* list : { &context.destinations, &context.real_destinations })
            for (const auto& destination : *list)
                if (is_within(destination, *canonical))
                    return fs_fail_message("Cannot copy '" + source.string() + "' into itself");
        if (std::find(stack.begin(), stack.end(), *canonical) != stack.end())
            return fs_fail_message("Circular symlink at '" + source.string() + "'");
        stack.push_back(*canonical);
        auto entries = read_folder_states(node.source_path);
        if (!entries) {
            stack.pop_back();
            return fs_fail(entries.error());
        }
        // Without a filter every entry is planned; with one, a few may be, and no room is held for the rest.
        if (!context.filter)
            node.children.reserve(entries->size());
        for (const auto& child : *entries) {
            // The path below the selection only matters to a filter.
            auto planned = plan_copy_entry(context, node.source_path / child.name,
                                           context.filter ? relative + "/" + child.name : std::string(), stack,
                                           child.state ? &*child.state : nullptr);
            if (!planned) {
                stack.pop_back();
                return fs_fail(planned.error());
            }
            if (*planned)
                node.children.push_back(std::move(**planned));
        }
        stack.pop_back();
        if (context.filter && node.children.empty())
            return std::optional<CopyPlanNode>();
        return std::optional<CopyPlanNode>(std::move(node));
    }

    if (context.filter && !context.filter->matches(relative) && !context.filter->matches(node.name))
        return std::optional<CopyPlanNode>();
    if (node.kind != Kind::Link && !node.state.is_regular())
        return fs_fail_message("Unsupported file type: " + source.string());
    ++context.planned_files;
    if (node.kind == Kind::File)
        context.planned_bytes += node.state.size;
    if (!followed)
        node.source_path = std::move(source);
    return std::optional<CopyPlanNode>(std::move(node));
}

FsResult<void> copy_entry_here(CopyContext& context, const CopyPlanNode& node, fs::path& destination);

} // namespace

FsResult<void> copy_one_entry(CopyContext& context, const CopyPlanNode& node, fs::path destination)
{
    // A small file waiting for the pool takes `destination` over; a failure leaves it here.
    auto copied = copy_entry_here(context, node, destination);
    // A bare system error ("EACCES") says which entry it met; any error says where the copy
    // stopped.
    if (!copied) {
        copied.error().set_where(fmt::format("copying '{}' to '{}'", node.source_path.string(), destination.string()));
        copied.error().set_stopped_at(node.source_path.string());
    }
    return copied;
}

namespace {

FsResult<void> copy_entry_here(CopyContext& context, const CopyPlanNode& node, fs::path& destination)
{
    FS_TRY(check_cancelled(context.cancel));
    if (poolable(context, node)) {
        auto queued = queue_small_file(context, node, destination);
        if (queued && *queued)
            return {};
        if (!queued) {
            // What came before this entry is published before its own failure counts.
            FS_TRY(context.publish_pending());
            return fs_fail(std::move(queued.error()));
        }
        // Its name is taken: it goes the engine's own way, after what came before it.
    }
    FS_TRY(context.publish_pending());
    const fs::path& source = node.source_path;
    const fs::path& d = destination;
    auto first = FS_TRY(snapshot(d));
    std::optional<JoinMode> join;
    fs::path chosen = d;
    bool merge = false;
    bool skip = false;
    bool renamed_by_answer = false;

    auto ask = [&](std::optional<ConflictAnswer::Kind>& remembered) -> FsResult<void> {
        ConflictAnswer answer;
        if (remembered)
            answer.kind = *remembered;
        else
            answer = context.resolver ? context.resolver(source, d) : ConflictAnswer::cancel();
        switch (answer.kind) {
        case ConflictAnswer::Kind::Overwrite:
            break;
        case ConflictAnswer::Kind::Skip:
            skip = true;
            break;
        case ConflictAnswer::Kind::Rename: {
            auto name = plain_component(answer.name);
            if (!name)
                return fs_fail(FsError::code(FsCode::Einval));
            chosen = parent_of(d).value_or(fs::path()) / *name;
            renamed_by_answer = true;
            join.reset();
            break;
        }
        case ConflictAnswer::Kind::OverwriteAll:
            remembered = ConflictAnswer::Kind::Overwrite;
            break;
        case ConflictAnswer::Kind::SkipAll:
            remembered = ConflictAnswer::Kind::Skip;
            skip = true;
            break;
        case ConflictAnswer::Kind::Cancel:
            context.cancel.set();
            return fs_fail(FsError::cancelled());
        }
        return {};
    };

    auto skipped = [&]() -> FsResult<void> {
        context.skipped.push_back(source);
        return {};
    };
    if (first) {
        if (node.kind == Kind::Folder && first->is_dir() && !same_file_following(source, d)) {
            merge = true;
        } else {
            if (context.remembered == ConflictAnswer::Kind::Skip)
                return skipped();
            bool resolved = false;
            switch (context.options.conflict) {
            case ConflictPolicy::Skip:
                return skipped();
            case ConflictPolicy::Rename:
                chosen = auto_rename_destination(d);
                resolved = true;
                break;
            case ConflictPolicy::Append:
                join = JoinMode::Append;
                break;
            case ConflictPolicy::Resume:
                join = JoinMode::Resume;
                break;
            case ConflictPolicy::OnlyNewer: {
                auto source_state = FS_TRY(file_state(source));
                if (source_state.mtime_ms() <= first->mtime_ms())
                    return skipped();
                break;
            }
            case ConflictPolicy::Ask:
            case ConflictPolicy::Overwrite:
                break;
            }
            if (!resolved) {
                if (context.options.ask_read_only && !first->is_symlink() && (first->mode & 0222) == 0)
                    FS_TRY(ask(context.remembered_read_only));
                else if (context.options.conflict == ConflictPolicy::Ask)
                    FS_TRY(ask(context.remembered));
                if (skip)
                    return skipped();
            }
        }
    }

    auto second = FS_TRY(snapshot(chosen));
    // A name typed in the conflict question must not silently replace another entry,
    // not even the one the question was about.
    if (chosen != d || renamed_by_answer) {
        if (second)
            return fs_fail_message("Rename destination already exists: " + chosen.string());
    } else if (!same_file_state(first, second)) {
        return fs_fail_message("Destination changed while resolving the conflict: " + d.string());
    }
    if (source == chosen || (second && !second->is_symlink() && same_file_following(source, chosen)))
        return fs_fail_message("Cannot copy '" + source.string() + "' onto itself");
    if (node.kind != Kind::Folder && second && second->is_dir())
        return fs_fail_message("Cannot replace directory '" + chosen.string() + "' with a file");

    switch (node.kind) {
    case Kind::Folder: {
        if (second) {
            if (!merge || !second->is_dir())
                return fs_fail_message("Cannot replace '" + chosen.string() + "' with a directory");
        } else {
            FS_TRY(create_copied_folder(chosen, node.state.mode));
            context.made_folders.insert(chosen);
        }
        for (const auto& child : node.children)
            FS_TRY(copy_one_entry(context, child, chosen / child.name));
        FS_TRY(context.publish_pending());
        // A later entry merging into it meets what this one put there.
        context.made_folders.erase(chosen);
        context.release_temp_folder(chosen);
        if (context.options.copy_xattrs)
            copy_extended_attributes(source, chosen);
        if (context.options.copy_permissions)
            FS_TRY(apply_source_permissions(source, chosen));
        else if (!second)
            FS_TRY(settle_copied_folder(chosen, node.state.mode));
        return {};
    }
    case Kind::File: {
        context.report(node.name);
        if (join) {
            if (!second || !second->is_regular())
                return fs_fail_message("Append and Resume require regular files");
            FS_TRY(append_or_resume_file(context, chosen, *second, node, *join));
            ++context.files_done;
            return {};
        }
        auto expected = FileFingerprint::of(node.state);
        if (!second && FS_TRY(write_unnamed_and_name(context, node, chosen, expected))) {
            ++context.files_done;
            return {};
        }
        FS_TRY(write_and_publish(context, chosen, second, [&](const fs::path& data) -> FsResult<void> {
            FS_TRY(write_file_contents(source, data, context.options, context.cancel,
                                       data_progress(context, node.name), &expected));
            if (second && !context.options.copy_permissions && second->is_regular()
                && sys().chmod(data.c_str(), second->mode & 07777) != 0)
                return fs_fail_errno(errno);
            return {};
        }));
        ++context.files_done;
        return {};
    }
    case Kind::Link: {
        if (join)
            return fs_fail_message("Append and Resume require regular files");
        FS_TRY(write_and_publish(context, chosen, second, [&](const fs::path& data) -> FsResult<void> {
            if (sys().symlink(node.link_target.c_str(), data.c_str()) != 0)
                return fs_fail_errno(errno);
            if (context.options.copy_xattrs)
                copy_extended_attributes(source, data);
            return {};
        }));
        ++context.files_done;
        context.report(node.name);
        return {};
    }
    }
    return {};
}

} // namespace

FsResult<void> append_or_resume_file(CopyContext& context, const fs::path& destination,
                                     const FileState& destination_state, const CopyPlanNode& node, JoinMode mode)
{
    auto parent = parent_of(destination);
    if (!parent)
        return fs_fail(FsError::code(FsCode::Einval));
    auto temp = FS_TRY(create_temp_folder(*parent));
    fs::path data = temp / "data";
    const fs::path& source = node.source_path;
    const std::string quoted = fmt::format("'{}'", destination.string());

    auto joined = [&]() -> FsResult<void> {
        base::Fd in(sys().open(source.c_str(), O_RDONLY, 0), sys_close);
        if (!in)
            return fs_fail_errno(errno);
        base::Fd existing(sys().open(destination.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0), sys_close);
        if (!existing) {
            if (errno == ELOOP)
                return fs_fail_message("Append and Resume require regular files");
            return fs_fail_errno(errno);
        }
        auto existing_state = FS_TRY(file_state_of_fd(existing.get()));
        if (!existing_state.is_regular())
            return fs_fail_message("Append and Resume require regular files");
        auto source_state = FS_TRY(file_state_of_fd(in.get()));
        auto expected = FileFingerprint::of(node.state);
        if (FileFingerprint::of(source_state) != expected)
            return fs_fail_message(source_changed_message(source));
        base::Fd out(sys().open(data.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666), sys_close);
        if (!out)
            return fs_fail_errno(errno);
        auto progress = data_progress(context, node.name);

        if (mode == JoinMode::Resume) {
            std::uint64_t n = existing_state.size;
            if (source_state.size < n)
                return fs_fail_message("Cannot resume " + quoted + ": destination is larger than the source");
            auto a = std::make_unique_for_overwrite<char[]>(copy_block_size);
            auto b = std::make_unique_for_overwrite<char[]>(copy_block_size);
            for (std::uint64_t at = 0; at < n;) {
                FS_TRY(check_cancelled(context.cancel));
                std::size_t want = std::size_t(std::min<std::uint64_t>(n - at, copy_block_size));
                auto got_a = FS_TRY(fs_result(base::read_full(in.get(), a.get(), want, sys_read)));
                auto got_b = FS_TRY(fs_result(base::read_full(existing.get(), b.get(), want, sys_read)));
                if (got_a != want || got_b != want || std::memcmp(a.get(), b.get(), want) != 0)
                    return fs_fail_message("Cannot resume " + quoted + ": existing contents do not match the source");
                at += want;
            }
            if (sys().lseek(existing.get(), 0, SEEK_SET) < 0)
                return fs_fail_errno(errno);
            FS_TRY(copy_data_stream(existing.get(), out.get(), context.options.sparse, context.cancel, progress));
            FS_TRY(copy_data_stream(in.get(), out.get(), context.options.sparse, context.cancel, progress));
        } else {
            FS_TRY(copy_data_stream(existing.get(), out.get(), context.options.sparse, context.cancel, {}));
            FS_TRY(copy_data_stream(in.get(), out.get(), context.options.sparse, context.cancel, progress));
        }
        FS_TRY(verify_source_fd(expected, in.get(), source));
        if (context.options.copy_xattrs)
            copy_extended_attributes(source, data);
        if (context.options.copy_permissions)
            FS_TRY(apply_source_permissions(source, data));
        else if (sys().chmod(data.c_str(), existing_state.mode & 07777) != 0)
            return fs_fail_errno(errno);
        FS_TRY(check_cancelled(context.cancel));
        auto now = FS_TRY(snapshot(destination));
        if (!now || !same_file_state(destination_state, now))
            return fs_fail_message("Destination changed during copy: " + destination.string());
        if (sys().rename(data.c_str(), destination.c_str()) != 0)
            return fs_fail_errno(errno);
        return {};
    }();
    remove_temp_folder(temp);
    return joined;
}

FsResult<CopyTotals> copy_entries(const std::vector<fs::path>& sources, const std::vector<fs::path>& destinations,
                                  const std::optional<std::string>& target_name, const CopyOptions& options,
                                  const CancelFlag& cancel, const ProgressSink& progress,
                                  const ConflictResolver& resolver)
{
    if (target_name && (sources.size() != 1 || file_name_of(*target_name) != *target_name))
        return fs_fail(FsError::code(FsCode::Einval));

    CopyContext context;
    context.options = options;
    context.cancel = cancel;
    context.progress = progress;
    context.resolver = resolver;
    for (const auto& destination : destinations) {
        auto absolute = FS_TRY(make_absolute(destination));
        if (std::find(context.destinations.begin(), context.destinations.end(), absolute)
            == context.destinations.end())
            context.destinations.push_back(std::move(absolute));
    }
    // A destination reached through a link is compared by where it really is.
    for (const auto& destination : context.destinations) {
        std::error_code ec;
        fs::path real = fs::weakly_canonical(destination, ec);
        if (!ec && std::find(context.real_destinations.begin(), context.real_destinations.end(), real)
                == context.real_destinations.end())
            context.real_destinations.push_back(std::move(real));
    }
    for (const auto& source : sources) {
        auto state = snapshot(source);
        if (state && *state && !(*state)->is_symlink())
            if (auto root = canonical_or_none(source))
                context.selection_roots.push_back(std::move(*root));
    }
    if (options.filter) {
        auto glob = search::Glob::compile(*options.filter, search::GlobCase::Sensitive, search::GlobSyntax::Path,
                                          search::GlobDialect::Copy);
        if (!glob)
            return fs_fail_message("Invalid copy filter: " + glob.error().message());
        context.filter = std::move(*glob);
    }

    std::vector<CopyPlanNode> plan;
    for (const auto& source : sources) {
        auto name = file_name_of(source);
        if (!name)
            return fs_fail_message("Filesystem roots cannot be copied");
        std::vector<fs::path> stack;
        auto node = FS_TRY(plan_copy_entry(context, source, *name, stack));
        if (node)
            plan.push_back(std::move(*node));
    }
    if (options.filter && plan.empty())
        return fs_fail_message("No files match the copy filter");

    std::uint64_t count = context.destinations.size();
    context.total_bytes = saturating_mul(context.planned_bytes, count);
    std::uint64_t files = saturating_mul(context.planned_files, count);
    context.total_files = std::uint32_t(std::min<std::uint64_t>(files, std::numeric_limits<std::uint32_t>::max()));

    // One file has nothing to overlap with.
    if (context.total_files > 1)
        context.pool = std::make_unique<OrderedPool>(pool_workers, pool_depth);
    auto copied = [&]() -> FsResult<void> {
        for (const auto& folder : context.destinations) {
            FS_TRY(check_cancelled(cancel));
            FS_TRY(context.publish_pending());
            FS_TRY(create_folders(folder));
            for (const auto& node : plan)
                FS_TRY(copy_one_entry(context, node, folder / (target_name ? *target_name : node.name)));
        }
        return context.publish_pending();
    }();
    if (context.pool)
        context.discard_pending();
    context.release_temp_folders();
    FS_TRY(std::move(copied));
    if (progress)
        progress(CopyDone { context.bytes_done, context.files_done, context.skipped });
    return CopyTotals { context.bytes_done, context.files_done };
}

} // namespace core
