// ContentHash: the byte count and SHA-256 of a file's content, as read. A save compares
// it with what is on disk before it overwrites, and hot exit stores it with a draft
// ({"len": n, "digest": [32 bytes]}), so the scheme stays SHA-256 over the raw bytes.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "base/sha256.hpp"

namespace base {

struct ContentHash {
    std::uint64_t len { 0 };
    Sha256Digest digest {};
    bool operator==(const ContentHash&) const = default;
};

ContentHash content_hash(std::string_view bytes);

// Of the bytes from the descriptor's current position to its end.
Result<ContentHash> content_hash_of_fd(int fd);

} // namespace base
