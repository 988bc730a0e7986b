// Bounded reads: a whole file as bytes from the disk or from inside an archive, refused
// above a limit before any byte is read and never trusting a declared size; a member
// streamed into a file with size checks and throttled progress; and the 64 MiB output a
// rewritten nested archive is built in.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>

#include "app/archives/opened.hpp"

namespace app::archives {

inline constexpr std::uint64_t preview_limit = 16ull << 20;

base::Result<std::string> read_with_size_checks(const panels::PanelLocation& location, const FileSystemContext& context,
                                                std::uint64_t limit, const core::CancelFlag& cancel);
// A readable window onto any location, without reading it: a local file is opened; a
// member stored plainly is a window of its archive's source; a compressed or encrypted one
// of at most 64 MiB is extracted into memory. Fails at once when `cancel` is set.
base::Result<archive_api::VirtualFile> read_bounded(const panels::PanelLocation& location, const FileSystemContext& context,
                                                    const core::CancelFlag& cancel);
base::Result<std::string> read_file_bounded_16mib(const panels::PanelLocation& location, const FileSystemContext& context);

struct EntryInfo {
    std::uint64_t size { 0 };
    bool encrypted { false };
};
base::Result<EntryInfo> archive_entry_info(OpenedArchive& archive, const std::string& member);
base::Result<std::string> read_archive_entry_bounded(OpenedArchive& archive, const std::string& member, std::uint64_t limit,
                                                     const FileSystemContext& context, const core::CancelFlag& cancel);

// Progress of a streamed member: its name and the bytes done so far.
using EntryProgress = std::function<void(const std::string& entry, std::uint64_t bytes)>;

// Streams a member into `fd`; stops without error when the cancel flag is set (the caller
// sees the flag).
base::Result<void> copy_entry_to_file(archive_api::Reader& entry, std::uint64_t declared, std::span<std::uint8_t> buffer,
                                      int fd, const core::CancelFlag& cancel, const std::string& name,
                                      const EntryProgress& progress);

inline archive_api::MemoryWriter nested_archive_output()
{
    return archive_api::MemoryWriter(in_memory_limit, "The updated nested archive exceeds the 64 MiB memory limit");
}

} // namespace app::archives
