// Version numbers of extension packages as the host bridge compares them: the part before
// the first "-" split at "." into unsigned 32-bit components. Lenient on purpose: a
// manifest's odd version ("1.x", "") still orders, with the odd part read as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace app::packages {

// Walks the "."-separated parts of a version text.
class VersionParts {
public:
    explicit VersionParts(std::string_view text)
        : m_rest(text)
    { }
    std::optional<std::string_view> next();

private:
    std::string_view m_rest;
    bool m_done { false };
};

// The next part as a number: an empty part, one that is not decimal digits or one above
// 2^32 - 1 gives 0; none at the end.
std::optional<std::uint32_t> next_version_component(VersionParts& parts);

// "1.2.3-beta" gives 1, 2, 3; "1.x" gives 1, 0; "" gives 0.
std::vector<std::uint32_t> version_components(std::string_view version);

} // namespace app::packages
