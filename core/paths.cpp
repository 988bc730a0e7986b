/*
 * Path helpers of two sorts: `parent_of` and `is_within` work on the text alone through
 * `components`, while `make_absolute` and `canonical_or_none` ask the system.
 */
#include "core/paths.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "base/path_names.hpp"
#include "base/utf8.hpp"

namespace core {

namespace fs = std::filesystem;

namespace {

// Drops empty pieces and ".", but keeps "..": "/a//./b/" gives "a" and "b". The leading slash is
// lost, so callers check for it themselves.
std::vector<std::string> components(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= text.size()) {
        std::size_t slash = text.find('/', i);
        if (slash == std::string::npos)
            slash = text.size();
        std::string piece = text.substr(i, slash - i);
        if (!piece.empty() && piece != ".")
            out.push_back(std::move(piece));
        i = slash + 1;
    }
    return out;
}

} // namespace

std::optional<std::string> file_name_of(const fs::path& path)
{
    return base::final_path_component(path.native());
}

// "/a/b/" gives "/a", "/a" gives "/", and the relative "a" gives an empty path. Nothing is
// returned when no component is left, as for "/".
std::optional<fs::path> parent_of(const fs::path& path)
{
    const std::string& text = path.native();
    auto parts = components(text);
    bool absolute = !text.empty() && text.front() == '/';
    if (parts.empty())
        return std::nullopt;
    parts.pop_back();
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    return fs::path(out);
}

// Compares whole components, so "/a/bc" is not within "/a/b", while a path is within itself. Links
// and ".." are not resolved.
bool is_within(const fs::path& inner, const fs::path& outer)
{
    bool inner_abs = !inner.native().empty() && inner.native().front() == '/';
    bool outer_abs = !outer.native().empty() && outer.native().front() == '/';
    if (inner_abs != outer_abs)
        return false;
    auto a = components(inner.native());
    auto b = components(outer.native());
    if (b.size() > a.size())
        return false;
    for (std::size_t i = 0; i < b.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

FsResult<fs::path> make_absolute(const fs::path& path)
{
    if (path.empty())
        return fs_fail_message("cannot make an empty path absolute");
    if (path.is_absolute())
        return path;
    // Given a null buffer, `getcwd` allocates the text with malloc, hence the `free` deleter. The
    // joined path is not normalized: "./x" under "/w" becomes "/w/./x".
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    if (!cwd)
        return fs_fail_errno(errno);
    return fs::path(cwd.get()) / path;
}

std::optional<fs::path> canonical_or_none(const fs::path& path)
{
    // `realpath` needs the whole path to exist, so a file yet to be created gives no result, just
    // like any other failure.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return std::nullopt;
    return fs::path(resolved.get());
}

std::string display_text(const fs::path& path) { return base::utf8::lossy(path.native()); }

} // namespace core
