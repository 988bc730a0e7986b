// File URIs of local paths, as language servers, extension hosts and the desktop speak
// them: written the way the URL Standard serialises a file URL, with "%" (and "\", which
// URL parsers read as a separator) escaped as well, so that path → URI → path gives the
// path back for every name a Linux folder can hold.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// None for a relative path.
std::optional<std::string> path_to_file_uri(const std::filesystem::path& path);

// The local path of a "file:" URI (scheme in any case, host empty or "localhost"; a query
// or fragment is not part of the path); none for any other URI, a percent-escape that is
// cut short, or one that decodes to a NUL byte.
std::optional<std::filesystem::path> file_uri_to_path(std::string_view uri);

// A file URI that a peer escaped its own way (a plain letter written as %61, lower-case
// hexadecimal) rewritten in our form, so that two spellings of one file compare equal.
// Anything else (no escape at all, a query or fragment, not a local file) is returned as
// it was.
std::string normalize_file_uri(std::string_view uri);

} // namespace base
