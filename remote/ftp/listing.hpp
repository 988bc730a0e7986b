// Reading the lines of an FTP LIST reply in the Unix "ls -l" form that servers send
// ("drwxr-xr-x 2 owner group 4096 Dec 28 15:04 name").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "remote/api/records.hpp"

namespace remote_ftp {

// One entry of a LIST line; none for lines that are no entry ("total 8", ".", "..", a line
// in another form). A time without a year lies in the twelve months up to a day after
// `now_seconds` (seconds since 1970 UTC); the server's times are taken as UTC. A link is
// listed under its own name, as a file.
std::optional<remote_api::RemoteEntry> parse_list_line(std::string_view line, std::int64_t now_seconds);

// Every entry of a LIST reply.
std::vector<remote_api::RemoteEntry> parse_list(std::string_view body, std::int64_t now_seconds);

} // namespace remote_ftp
