// The bytes the backends' tests send, and the checks they read results through.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include <string>

#include "remote/api/backend.hpp"

namespace remote_testing {

// `size` bytes of a pattern that repeats nowhere near a chunk boundary.
std::string pattern(std::size_t size);

// The folder's entries by name; a failed listing fails the test and gives none.
std::map<std::string, remote_api::RemoteEntry> list_by_name(const remote_api::RemoteBackend& backend, const std::string& path);

// Whether an upload's staging file is anywhere below `folder`.
bool holds_staging_file(const std::string& folder);

// Uploads `bytes` to `path` from a `MemorySource` (with `after_piece`), keeping every progress
// report in `reports` when given; a success whose last report is not the size fails the test.
base::Result<void> upload_bytes(const remote_api::RemoteBackend& backend, const std::string& path, const std::string& bytes,
                                std::optional<remote_api::RemoteVersion> expected, const core::CancelFlag& cancel,
                                std::function<void(std::size_t)> after_piece = {},
                                std::vector<std::uint64_t>* reports = nullptr);

// Everything from the reader's position to its end; a failed read fails the test.
std::string read_to_end(remote_api::RemoteReader& reader);

} // namespace remote_testing
