// What the backends' tests feed uploads with and read results through.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "remote/api/backend.hpp"

namespace remote_api::testing {

// `size` bytes of a pattern that repeats nowhere near a chunk boundary.
std::string pattern(std::size_t size);

// An upload source over bytes in memory; `on_read` is told the position before each read.
class StringSource final : public UploadSource {
public:
    explicit StringSource(std::string bytes, std::function<void(std::size_t)> on_read = {});
    base::Result<std::size_t> read(std::span<unsigned char> out) override;
    base::Result<void> rewind() override;

private:
    std::string m_bytes;
    std::function<void(std::size_t)> m_on_read;
    std::size_t m_at { 0 };
};

// The folder's entries by name; a failed listing fails the test and gives none.
std::map<std::string, RemoteEntry> list_by_name(const RemoteBackend& backend, const std::string& path);

// Whether an upload's staging file is anywhere below `folder`.
bool holds_staging_file(const std::string& folder);

// Everything from the reader's position to its end; a failed read fails the test.
std::string read_to_end(RemoteReader& reader);

} // namespace remote_api::testing
