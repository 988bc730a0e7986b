// The name a path ends in, read from the end without splitting the rest: listings and copy
// plans ask it once per entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base {

// The last component that is neither empty nor "." (a trailing "/" or "." is ignored); none
// for "..", a bare root or an empty path.
inline std::optional<std::string> final_path_component(std::string_view path)
{
    for (std::size_t end = path.size(); end > 0;) {
        std::size_t slash = path.rfind('/', end - 1);
        std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        std::string_view piece = path.substr(start, end - start);
        if (!piece.empty() && piece != ".") {
            if (piece == "..")
                return std::nullopt;
            return std::string(piece);
        }
        if (slash == std::string_view::npos)
            break;
        end = slash;
    }
    return std::nullopt;
}

} // namespace base
