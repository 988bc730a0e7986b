// Whether a text is a URI by the syntax of RFC 3986: characters a URI may hold, with every
// percent sign followed by two hexadecimal digits. Records that carry URIs refuse anything
// else before it reaches a path or a peer.
#pragma once

#include <string_view>

#include "base/result.hpp"

namespace base {

// An absolute URI: a scheme, a colon, then the rest.
bool is_uri(std::string_view text);

// A URI reference: an absolute URI or a relative reference (no scheme, and no colon in its
// first path segment). The error names the first offending character: "invalid URI `x`:
// unexpected character at index 3", "… invalid percent-encoded octet at index 3".
Result<void> check_uri_reference(std::string_view text);

} // namespace base
