/*
 * Carries out create, rename and delete operations on disk while keeping what is needed to undo
 * them. Paths are first resolved and checked against the allowed folders; whatever an operation
 * would replace or delete is renamed aside, and a step is recorded once the change has worked. The
 * caller receives the record of steps and must commit it, since destroying it uncommitted undoes
 * everything, just as a failure halfway through the list does.
 */
#include "app/operations/workspace_file_operations.hpp"

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/random.hpp"

namespace app::operations {

namespace fs = std::filesystem;

namespace {

// Looks at the entry itself, not at what a link points to, so a dangling link counts as present.
bool present(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

base::Result<fs::path> canonical_folder(const fs::path& folder)
{
    std::error_code ec;
    fs::path out = fs::canonical(folder, ec);
    if (ec)
        return base::fail(fmt::format("{}: {}", folder.string(), ec.message()));
    return out;
}

// The path with its folder resolved (the last component is left as it is: a link there is
// renamed or removed itself, never followed).
base::Result<fs::path> resolved(const fs::path& path, const std::vector<fs::path>& folders)
{
    if (!path.is_absolute() || !path.has_filename())
        return base::fail("Cannot change a filesystem root");
    std::error_code ec;
    // The parent may not exist yet; require_parent refuses that later, where a file is to be put.
    // With /w as the only folder and a link /w/out to /etc, /w/out/a becomes /etc/a and is
    // refused.
    fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec)
        return base::fail(fmt::format("{}: {}", path.string(), ec.message()));
    fs::path full = parent / path.filename();
    for (const auto& folder : folders)
        if (auto root = canonical_folder(folder); root && base::path_lies_within(full, *root) && full != *root)
            return full;
    return base::fail(fmt::format("Workspace edit target is outside the workspace folder: {}", path.string()));
}

base::Result<void> move_entry(const fs::path& from, const fs::path& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec)
        return base::fail(fmt::format("{}: {}", from.string(), ec.message()));
    return {};
}

// Renames `path` to a fresh name beside it.
base::Result<fs::path> set_aside(const fs::path& path)
{
    // Staying in the same folder means that a large folder is renamed, not copied.
    fs::path aside = path.parent_path() / (".ostrel-edit-" + base::random_token_hex().substr(0, 16));
    TRY(move_entry(path, aside));
    return aside;
}

base::Result<void> require_parent(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_directory(path.parent_path(), ec))
        return base::fail("Missing parent folder");
    return {};
}

base::Result<void> apply_one(const FileOperation& operation, const std::vector<fs::path>& folders, AppliedFileOperations& applied)
{
    using Kind = FileOperation::Kind;
    fs::path path = TRY(resolved(operation.path, folders));
    AppliedFileOperations::Step step { operation.kind, path, std::nullopt, std::nullopt };
    if (operation.kind == Kind::Create) {
        if (present(path)) {
            // Overwrite is asked first, so it wins over `ignore_if_exists`. An ignored operation
            // records no step, as there is nothing to undo.
            if (!operation.overwrite) {
                if (operation.ignore_if_exists)
                    return {};
                return base::fail(fmt::format("{} already exists", path.string()));
            }
        }
        TRY(require_parent(path));
        if (present(path))
            step.aside = TRY(set_aside(path));
        if (auto written = base::write_file_atomic(path, operation.contents.value_or(std::string())); !written) {
            // The step is not recorded yet, so roll_back would not know of the file set aside; it
            // has to go back here.
            if (step.aside)
                (void)move_entry(*step.aside, path);
            return written;
        }
    } else if (operation.kind == Kind::Rename) {
        if (!operation.target)
            return base::fail("A rename needs a new name");
        fs::path target = TRY(resolved(*operation.target, folders));
        if (!present(path)) {
            if (operation.ignore_if_not_exists)
                return {};
            return base::fail(fmt::format("{} does not exist", path.string()));
        }
        // Without this, an overwriting rename onto itself would set its own source aside and then
        // find nothing to move.
        if (target == path)
            return {};
        if (present(target) && !operation.overwrite) {
            if (operation.ignore_if_exists)
                return {};
            return base::fail(fmt::format("{} already exists", target.string()));
        }
        TRY(require_parent(target));
        if (present(target))
            step.aside = TRY(set_aside(target));
        if (auto moved = move_entry(path, target); !moved) {
            if (step.aside)
                (void)move_entry(*step.aside, target);
            return moved;
        }
        step.moved = target;
    } else {
        if (!present(path)) {
            if (operation.ignore_if_not_exists)
                return {};
            return base::fail(fmt::format("{} does not exist", path.string()));
        }
        std::error_code ec;
        // A link to a folder is not a folder here: the link alone goes, without needing
        // `recursive`.
        if (fs::is_directory(fs::symlink_status(path, ec)) && !operation.recursive && !fs::is_empty(path, ec))
            return base::fail(fmt::format("{} is a folder that is not empty", path.string()));
        step.aside = TRY(set_aside(path));
    }
    // Recorded only after the disk has changed. roll_back relies on `moved` being set for a rename
    // and `aside` for a delete.
    applied.steps.push_back(std::move(step));
    return {};
}

} // namespace

AppliedFileOperations::AppliedFileOperations(AppliedFileOperations&& other) noexcept
    : steps(std::move(other.steps))
    , m_done(other.m_done)
{
    // The record moved from must count as done, or its destructor would undo operations the new
    // one now owns.
    other.m_done = true;
}

AppliedFileOperations& AppliedFileOperations::operator=(AppliedFileOperations&& other) noexcept
{
    if (this != &other) {
        roll_back();
        steps = std::move(other.steps);
        m_done = other.m_done;
        other.m_done = true;
    }
    return *this;
}

AppliedFileOperations::~AppliedFileOperations() { roll_back(); }

void AppliedFileOperations::commit()
{
    if (m_done)
        return;
    // Set first, so that a later roll_back or the destructor leaves the edit alone.
    m_done = true;
    for (const auto& step : steps)
        if (step.aside) {
            std::error_code ec;
            fs::remove_all(*step.aside, ec);
        }
}

void AppliedFileOperations::roll_back()
{
    if (m_done)
        return;
    m_done = true;
    std::error_code ec;
    // Take create a, then rename a to b: backwards, b returns to a and a is removed. Forwards, the
    // removal would find nothing and a would be left behind. Errors are not reported, and the
    // remaining steps are still tried.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        switch (it->kind) {
        case FileOperation::Kind::Create:
            fs::remove(it->path, ec);
            if (it->aside)
                fs::rename(*it->aside, it->path, ec);
            break;
        case FileOperation::Kind::Rename:
            fs::rename(*it->moved, it->path, ec);
            if (it->aside)
                fs::rename(*it->aside, *it->moved, ec);
            break;
        case FileOperation::Kind::Delete:
            fs::rename(*it->aside, it->path, ec);
            break;
        }
    }
}

base::Result<AppliedFileOperations> apply_file_operations(const std::vector<FileOperation>& operations,
                                                          const std::vector<fs::path>& folders)
{
    AppliedFileOperations applied;
    for (const auto& operation : operations)
        TRY(apply_one(operation, folders, applied)); // `applied` rolls back as it goes
    return applied;
}

} // namespace app::operations
