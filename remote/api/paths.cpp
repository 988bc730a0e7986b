/*
 * Checks, joins and splits slash-separated paths as plain strings, without asking a server. The
 * name check is the base of the rest: the path check applies it to each piece between slashes and
 * the join to each segment, so a joined path passes the path check and splits back into the same
 * names. Splitting and staging take their path as given.
 */
#include "remote/api/paths.hpp"


#include "base/random.hpp"
#include "base/utf8.hpp"

namespace remote_api {

bool is_valid_remote_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Names are text: a byte sequence that is not UTF-8 names nothing a server could show.
    for (std::size_t at = 0; at < name.size();) {
        auto decoded = base::utf8::decode(name, at);
        if (!decoded || base::utf8::is_control(decoded->code_point) || decoded->code_point == U'/'
            || decoded->code_point == U'\\')
            return false;
        at += decoded->length;
    }
    return true;
}

bool is_valid_remote_path(std::string_view path)
{
    if (path.empty())
        return true;
    std::size_t start = 0;
    while (true) {
        auto slash = path.find('/', start);
        // An empty piece fails as a name, which rules out "/a", "a//b" and "a/"; in the last, the
        // search restarts at the string's end and finds "".
        if (!is_valid_remote_name(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        start = slash + 1;
    }
}

base::Result<std::string> remote_path_from_segments(std::span<const std::string> segments)
{
    if (segments.empty())
        return base::fail("Invalid remote file");
    std::string path;
    for (const std::string& segment : segments) {
        if (!is_valid_remote_name(segment))
            return base::fail("Invalid remote file");
        // Segments are never empty here, so an empty path means this is the first one.
        if (!path.empty())
            path += '/';
        path += segment;
    }
    return path;
}

std::optional<std::pair<std::string, std::string>> split_parent(std::string_view path)
{
    auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    return std::pair { std::string(path.substr(0, slash)), std::string(path.substr(slash + 1)) };
}

std::string random_uuid_v4() { return base::random_uuid_v4(); }

std::string upload_staging_path(std::string_view destination)
{
    std::string name = ".ostrel-upload-" + random_uuid_v4();
    // "docs/a.txt" stages inside "docs"; a bare "a.txt" has no parent and gets the name alone.
    if (auto parts = split_parent(destination))
        return parts->first + "/" + name;
    return name;
}

} // namespace remote_api
