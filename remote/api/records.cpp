/*
 * Turns an object store's metadata into the version that change checks compare, and makes that
 * comparison. An unusable tag becomes empty and a missing or negative time 0, so neither makes the
 * conversion fail.
 */
#include "remote/api/records.hpp"

#include <cstdint>

namespace remote_api {

std::optional<std::string> strong_etag(std::string_view stored)
{
    // Asks for both quotes and something between them: a pair of quotes alone is too short, and
    // W/"a" fails on its first character.
    if (stored.size() < 3 || stored.front() != '"' || stored.back() != '"')
        return std::nullopt;
    for (char c : stored.substr(1, stored.size() - 2)) {
        auto byte = static_cast<unsigned char>(c);
        if (byte != 0x21 && (byte < 0x23 || byte > 0x7E))
            return std::nullopt;
    }
    return std::string(stored);
}

std::int64_t modified_millis(const ObjectMetadata& metadata)
{
    if (!metadata.modified_seconds)
        return 0;
    // Times far outside any server's clock saturate instead of overflowing.
    constexpr std::int64_t limit = INT64_MAX / 1000 - 1;
    std::int64_t seconds = *metadata.modified_seconds;
    if (seconds < 0)
        return 0; // before 1970: no nanoseconds bring it back over

    if (seconds > limit)
        seconds = limit;
    // 1 s and 500'000'000 ns give 1500. The limit leaves room for a fraction below one second.
    std::int64_t millis = seconds * 1000 + metadata.modified_nanoseconds / 1'000'000;
    return millis > 0 ? millis : 0;
}

RemoteVersion version_from_metadata(const ObjectMetadata& metadata)
{
    RemoteVersion version;
    if (metadata.etag)
        version.etag = strong_etag(*metadata.etag).value_or("");
    version.modified = modified_millis(metadata);
    version.size = metadata.content_length;
    version.is_dir = metadata.is_dir;
    return version;
}

bool still_as_planned(const std::optional<RemoteVersion>& current, const RemoteVersion& planned)
{
    // An absent entry never matches, and a planned folder that is now a file fails both tests.
    return current && (*current == planned || (planned.is_dir && current->is_dir));
}

} // namespace remote_api
