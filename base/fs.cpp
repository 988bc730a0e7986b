#include "base/fs.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/io.hpp"
#include "base/random.hpp"

namespace base {

namespace fs = std::filesystem;

std::string os_error(int errnum) { return fmt::format("{} (os error {})", std::strerror(errnum), errnum); }

Result<std::string> read_file(const fs::path& path)
{
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return fail(Error(os_error(errno)).context(fmt::format("Could not read '{}'", path.string())));
    auto out = read_all(fd.get());
    if (!out)
        return fail(Error(out.error()).context(fmt::format("Could not read '{}'", path.string())));
    return std::move(*out);
}

namespace {

constexpr std::string_view temp_marker = ".tmp";
constexpr std::size_t temp_suffix_length = 6;

// A temporary file of this helper for `name` that nobody touched for this long was
// left by a crash; a writer still busy with its own keeps touching it.
constexpr auto stale_after = std::chrono::minutes(10);

bool is_own_temp_name(std::string_view entry, std::string_view name)
{
    std::size_t prefix = 1 + name.size() + temp_marker.size();
    if (entry.size() != prefix + temp_suffix_length || entry[0] != '.' || entry.substr(1, name.size()) != name
        || entry.substr(1 + name.size(), temp_marker.size()) != temp_marker)
        return false;
    for (char c : entry.substr(prefix))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

void remove_stale_temps(const fs::path& dir, std::string_view name)
{
    std::error_code ec;
    auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (!is_own_temp_name(entry, name))
            continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        std::error_code time_ec;
        auto written = fs::last_write_time(it->path(), time_ec);
        if (!time_ec && now - written > stale_after)
            ::unlink(it->path().c_str());
    }
}

struct WritePlan {
    std::optional<mode_t> mode;      // forced mode; else the target's or `new_file_mode`
    mode_t new_file_mode { 0600 };
    bool keep_owner { false };
    const std::function<Result<void>()>* before_rename { nullptr };
};

Result<void> write_atomic(const fs::path& path, std::string_view bytes, const WritePlan& plan)
{
    fs::path dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    auto what = [&] { return fmt::format("Could not write '{}'", path.string()); };

    remove_stale_temps(dir, path.filename().string());

    mode_t mode = plan.mode.value_or(plan.new_file_mode);
    std::optional<std::pair<uid_t, gid_t>> owner;
    if (!plan.mode) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
            if (plan.keep_owner)
                owner = std::pair { st.st_uid, st.st_gid };
        } else if (errno != ENOENT) {
            return fail(Error(os_error(errno)).context(what()));
        }
    }

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / fmt::format(".{}{}{}", path.filename().string(), temp_marker, random_alnum(temp_suffix_length));
        // Created without any permission: the text is not readable by others before the
        // file has its final mode.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600 & mode);
        if (fd < 0 && errno != EEXIST)
            return fail(Error(os_error(errno)).context(what()));
    }
    if (fd < 0)
        return fail(Error(os_error(EEXIST)).context(what()));

    Result<void> result;
    if (auto written = write_all(fd, bytes); !written)
        result = fail(written.error());
    // Another owner is kept where the process may give the file away (root, or a group
    // of its own); elsewhere the file becomes the writer's, as any editor's save does.
    if (result && owner && (owner->first != ::geteuid() || owner->second != ::getegid()))
        [[maybe_unused]] int ignored = ::fchown(fd, owner->first, owner->second);
    // The umask may have narrowed the mode; the chosen mode is what the file must have.
    if (result && ::fchmod(fd, mode) != 0)
        result = fail(os_error(errno));
    if (result && ::fsync(fd) != 0)
        result = fail(os_error(errno));
    if (::close(fd) != 0 && result)
        result = fail(os_error(errno));
    if (result && plan.before_rename && *plan.before_rename)
        result = (*plan.before_rename)();
    if (result && ::rename(temp.c_str(), path.c_str()) != 0)
        result = fail(os_error(errno));
    if (!result) {
        ::unlink(temp.c_str());
        return fail(std::move(result).error().context(what()));
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int synced = dfd < 0 ? -1 : ::fsync(dfd);
    int e = errno;
    if (dfd >= 0)
        ::close(dfd);
    // EINVAL: the file system has no folder sync; its renames are as durable as it gets.
    if (synced != 0 && e != EINVAL)
        return fail(Error(os_error(e)).context(fmt::format(
            "Wrote '{}' but could not sync its folder, so the change may not survive a crash", path.string())));
    return {};
}

} // namespace

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode)
{
    return write_atomic(path, bytes, WritePlan { mode });
}

Result<fs::path> resolve_link_chain(const fs::path& path)
{
    fs::path current = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string target(std::size_t(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0)
            return fail(Error(os_error(errno)).context(fmt::format("Could not read the link '{}'", current.string())));
        target.resize(std::size_t(n));
        fs::path next(target);
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return fail(Error(os_error(ELOOP)).context(fmt::format("Could not follow the link '{}'", path.string())));
}

Result<void> replace_file_atomic(const fs::path& path, std::string_view bytes, const ReplaceOptions& options)
{
    fs::path target = TRY(resolve_link_chain(path));
    WritePlan plan;
    plan.new_file_mode = options.new_file_mode;
    plan.keep_owner = true;
    plan.before_rename = &options.before_rename;
    return write_atomic(target, bytes, plan);
}

bool path_lies_within(const fs::path& path, const fs::path& folder)
{
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty())
            continue; // a trailing separator
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

Result<void> create_dirs(const fs::path& path, mode_t mode)
{
    if (path.empty())
        return {};
    fs::path current;
    bool made_last = false;
    for (const auto& part : path) {
        current /= part;
        if (part == "/" || part.empty())
            continue;
        made_last = ::mkdir(current.c_str(), mode) == 0;
        if (made_last)
            continue;
        int e = errno;
        struct stat st {};
        if (e == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return fail(Error(os_error(e)).context(fmt::format("Could not create folder '{}'", current.string())));
    }
    // A folder asked for as private that was there already may have been made by someone
    // else to catch what we put in it. A link to a folder of ours (a dotfiles setup) is fine.
    if ((mode & 077) == 0 && !made_last) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return fail(Error(os_error(errno)).context(fmt::format("Could not check '{}'", path.string())));
        if (st.st_uid != ::geteuid())
            return fail(fmt::format("'{}' is not a folder of this user", path.string()));
    }
    return {};
}

} // namespace base

namespace base {

namespace {

// Whether a folder above a private one leaves it alone: another user could otherwise rename
// our folder away and put theirs in its place.
Result<void> check_folder_above(const fs::path& folder)
{
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0)
        return fail(Error(os_error(errno)).context(fmt::format("Could not check '{}'", folder.string())));
    bool owner_ok = info.st_uid == ::geteuid() || info.st_uid == 0;
    bool shared = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
    if (!S_ISDIR(info.st_mode) || !owner_ok || shared)
        return fail(fmt::format("'{}' can be changed by another user", folder.string()));
    return {};
}

// Every folder from `real` (canonical) up to the root keeps what is below it in place.
Result<void> check_folders_from(const fs::path& real)
{
    for (fs::path above = real; !above.empty(); above = above.parent_path()) {
        TRY(check_folder_above(above));
        if (above == above.root_path())
            break;
    }
    return {};
}

} // namespace

Result<void> prepare_private_folder(const fs::path& path)
{
    TRY(create_dirs(path, 0700));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return fail(Error(os_error(errno)).context(fmt::format("Could not check '{}'", path.string())));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return fail(fmt::format("'{}' is not a folder of this user", path.string()));
    if ((info.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0)
        return fail(Error(os_error(errno)).context(fmt::format("Could not make '{}' private", path.string())));
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    if (ec)
        return fail(Error(ec.message()).context(fmt::format("Could not check '{}'", path.string())));
    return check_folders_from(real.parent_path());
}

Result<fs::path> make_private_temporary_folder(const fs::path& parent, std::string_view prefix)
{
    std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return fail(Error(os_error(errno)).context(fmt::format("Could not create a folder in '{}'", parent.string())));
    TRY(prepare_private_folder(pattern));
    return fs::path(pattern);
}

Result<void> take_private_folder(const fs::path& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(Error(os_error(errno)).context(fmt::format("Could not create folder '{}'", path.string())));
    // Opened first and checked through the descriptor: what is checked is what the name held
    // then, never a link, whatever is put in its place afterwards.
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        int e = errno;
        if (e == ELOOP || e == ENOTDIR)
            return fail(fmt::format("'{}' is not a folder", path.string()));
        return fail(Error(os_error(e)).context(fmt::format("Could not open '{}'", path.string())));
    }
    struct stat held {};
    if (::fstat(fd.get(), &held) != 0)
        return fail(Error(os_error(errno)).context(fmt::format("Could not check '{}'", path.string())));
    if (!S_ISDIR(held.st_mode) || held.st_uid != ::geteuid() || (held.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fail(fmt::format("'{}' belongs to another user or others can change it", path.string()));
    if ((held.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
        return fail(Error(os_error(errno)).context(fmt::format("Could not make '{}' private", path.string())));
    // Nobody else may rename it away and put another folder under its name: then the name
    // still leads to the folder checked for as long as the program uses it.
    std::error_code ec;
    fs::path parent = fs::canonical(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
    if (ec)
        return fail(Error(ec.message()).context(fmt::format("Could not check '{}'", path.string())));
    TRY(check_folders_from(parent));
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino)
        return fail(fmt::format("'{}' was replaced while it was checked", path.string()));
    return {};
}

Result<fs::path> claim_private_folder(const fs::path& path)
{
    auto taken = take_private_folder(path);
    if (taken)
        return path;
    auto made = make_private_temporary_folder(path.parent_path(), path.filename().string() + "-");
    if (!made)
        return fail(Error(fmt::format("{}; {}", taken.error().chain(), made.error().chain())));
    return made;
}

void remove_at_exit(const fs::path& folder)
{
    struct Removals {
        std::mutex mutex;
        std::vector<std::pair<pid_t, fs::path>> folders;
        ~Removals()
        {
            std::lock_guard lock(mutex);
            // A forked child that ends through exit() leaves the folders of its parent alone.
            for (const auto& [owner, folder] : folders) {
                std::error_code ignored;
                if (owner == ::getpid())
                    fs::remove_all(folder, ignored);
            }
        }
    };
    static Removals removals;
    std::lock_guard lock(removals.mutex);
    removals.folders.emplace_back(::getpid(), folder);
}

Result<fs::path> program_cache_folder()
{
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && fs::path(cache).is_absolute())
        return fs::path(cache) / "io.ostrel.native";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".cache" / "io.ostrel.native";
    // One private folder for the whole process, made the first time it is asked for.
    static const Result<fs::path> temporary = [] {
        const char* tmp = std::getenv("TMPDIR");
        fs::path parent = tmp && fs::path(tmp).is_absolute() ? fs::path(tmp) : fs::path("/tmp");
        auto made = make_private_temporary_folder(parent, "io.ostrel.native-");
        if (made)
            remove_at_exit(*made);
        return made;
    }();
    return temporary;
}

bool use_own_descriptor_table()
{
    // Unsharing and closing in one call copies none of the descriptors above the standard
    // three, so none of them is held open here a moment longer than elsewhere.
    return ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_UNSHARE) == 0;
}

} // namespace base
