// The records every remote backend takes and returns: one listing entry, the change-check
// version of an entry, and how a version is built from an object store's metadata.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace remote_api {

// One entry of a listing. `modified` is milliseconds since 1970 UTC, 0 when unknown or
// before 1970.
struct RemoteEntry {
    std::string name;
    std::uint64_t size { 0 };
    std::int64_t modified { 0 };
    bool is_dir { false };
    bool operator==(const RemoteEntry&) const = default;
};

// What a transfer checks before it changes anything: the server's entity tag exactly as
// sent (quotes included; empty where the protocol has none), the time, the size and the kind.
// Equal only when all four are; an absent version (`std::optional`) equals only another.
struct RemoteVersion {
    std::string etag;
    std::int64_t modified { 0 };
    std::uint64_t size { 0 };
    bool is_dir { false };
    bool operator==(const RemoteVersion&) const = default;
};

// Whether an entry found now is still the one a change was planned on: present and equal, or
// both folders (a folder's time, size and tag change with its contents).
bool still_as_planned(const std::optional<RemoteVersion>& current, const RemoteVersion& planned);

// An entity tag usable for change checks: double-quoted, not empty, only "!" and "#" to "~"
// between the quotes. Weak tags, unquoted values and anything else give none.
std::optional<std::string> strong_etag(std::string_view stored);

// What an object store reports of one entry.
struct ObjectMetadata {
    std::optional<std::string> etag;
    // The last-modified time as seconds and nanoseconds since 1970 UTC.
    std::optional<std::int64_t> modified_seconds;
    std::uint32_t modified_nanoseconds { 0 };
    std::uint64_t content_length { 0 };
    bool is_dir { false };
};

// Milliseconds since 1970 of a last-modified time, 0 when there is none or it is not after 1970.
std::int64_t modified_millis(const ObjectMetadata& metadata);

RemoteVersion version_from_metadata(const ObjectMetadata& metadata);

} // namespace remote_api
