#include "base/fs.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, mode_t mode)
{
    fs::path dir = path.parent_path();
    if (dir.empty())
        dir = ".";
    auto what = [&] { return fmt::format("Could not write '{}'", path.string()); };

    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir / fmt::format(".{}.tmp{}", path.filename().string(), random_alnum(6));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            return fail(Error(os_error(errno)).context(what()));
    }
    if (fd < 0)
        return fail(Error(os_error(EEXIST)).context(what()));

    // The umask may have narrowed the mode; the caller's mode is what the file must have.
    Result<void> result;
    if (auto written = write_all(fd, bytes); !written)
        result = fail(written.error());
    if (result && ::fchmod(fd, mode) != 0)
        result = fail(os_error(errno));
    if (result && ::fsync(fd) != 0)
        result = fail(os_error(errno));
    if (::close(fd) != 0 && result)
        result = fail(os_error(errno));
    if (result && ::rename(temp.c_str(), path.c_str()) != 0)
        result = fail(os_error(errno));
    if (!result) {
        ::unlink(temp.c_str());
        return fail(std::move(result).error().context(what()));
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Result<void> create_dirs(const fs::path& path, mode_t mode)
{
    if (path.empty())
        return {};
    fs::path current;
    for (const auto& part : path) {
        current /= part;
        if (part == "/" || part.empty())
            continue;
        if (::mkdir(current.c_str(), mode) == 0)
            continue;
        int e = errno;
        struct stat st {};
        if (e == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        return fail(Error(os_error(e)).context(fmt::format("Could not create folder '{}'", current.string())));
    }
    return {};
}

} // namespace base
