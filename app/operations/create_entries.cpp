#include "app/operations/create_entries.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.hpp"
#include "base/io.hpp"
#include "core/paths.hpp"

namespace app::operations {

namespace fs = std::filesystem;

namespace {

base::Error system_error(int errnum, const fs::path& path)
{
    return base::Error(base::os_error(errnum)).context(fmt::format("Creating {}", core::display_text(path)));
}

bool is_folder(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The parent folder and every missing ancestor, 0777 before the umask. Below the shown
// folder only the folders between it and the entry are made, one at a time, so that a
// shown folder deleted meanwhile fails the creation instead of coming back.
base::Result<void> create_parents(const fs::path& path, const std::optional<fs::path>& shown)
{
    fs::path parent = path.parent_path().lexically_normal();
    fs::path folder = shown ? shown->lexically_normal() : fs::path();
    if (shown && core::is_within(parent, folder)) {
        fs::path below = folder;
        for (const auto& part : parent.lexically_relative(folder)) {
            if (part.empty() || part == ".")
                continue;
            below /= part;
            if (::mkdir(below.c_str(), 0777) != 0 && !(errno == EEXIST && is_folder(below)))
                return base::fail(system_error(errno, path));
        }
        return {};
    }
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        return base::fail(system_error(ec.value(), path));
    return {};
}

base::Result<void> create_file(const fs::path& path)
{
    base::Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd)
        return {};
    int e = errno;
    struct stat st {};
    // An existing file is what the user wanted already.
    if (e == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return {};
    return base::fail(system_error(e, path));
}

base::Result<void> create_folder(const fs::path& path, bool accept_existing)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return {};
    int e = errno;
    struct stat st {};
    if (e == EEXIST && accept_existing && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return {};
    return base::fail(system_error(e, path));
}

} // namespace

void run_creation(CreationRequest request)
{
    auto finish = [&](core::Finished finished) {
        request.events.send(std::move(finished));
        if (request.wake)
            request.wake();
    };
    const bool several = request.entries.size() > 1;
    if (request.shown && !request.entries.empty() && !is_folder(*request.shown))
        return finish({ core::FinishStatus::Failed, std::nullopt, base::Error(std::string(shown_folder_missing)) });
    for (const fs::path& path : request.entries) {
        if (request.cancel.is_set())
            return finish({});
        if (!core::parent_of(path) || !core::file_name_of(path))
            return finish({ core::FinishStatus::Failed, std::nullopt,
                            base::Error("Enter a path with a file or folder name") });
        struct stat st {};
        bool existed = ::lstat(path.c_str(), &st) == 0;
        if (!existed && errno != ENOENT)
            return finish({ core::FinishStatus::Failed, std::nullopt, system_error(errno, path) });
        std::vector<core::ReplyItem> items;
        if (!existed && request.ask_before_changes)
            items = core::ask_window_before_removal(request.events, request.cancel, false, path, request.reply_limit,
                                                    request.wake);
        if (request.cancel.is_set())
            return finish({});
        auto made = create_parents(path, request.shown);
        if (made)
            made = request.what == CreateWhat::Files ? create_file(path) : create_folder(path, several && existed);
        if (!made)
            return finish({ core::FinishStatus::Failed, std::nullopt, made.error() });
        if (!existed)
            request.events.send(core::Removed { path, std::move(items), false });
    }
    if (request.entries.empty())
        return finish({});
    finish({ core::FinishStatus::SucceededWithPath, request.entries.front(), std::nullopt });
}

} // namespace app::operations
