/*
 * Supplies the contract's default answers and its output streams. A format that overrides neither
 * writing nor creating refuses with an error, and a password request with nobody to ask fails with
 * the unlock marker. Both seekable writers keep their own position: a write advances it, a seek
 * only sets it and touches no bytes.
 */
#include "archive/api/backend.hpp"

#include <cerrno>
#include <unistd.h>

#include "base/fs.hpp"
#include "base/utf8.hpp"

#ifndef OSTREL_VERSION_TEXT
#define OSTREL_VERSION_TEXT "0.1.0"
#endif

namespace archive_api {

std::string_view program_version() { return OSTREL_VERSION_TEXT; }

base::Error unlock_required() { return base::Error(std::string(unlock_required_message)); }
base::Error unlock_cancelled() { return base::Error(std::string(unlock_cancelled_message)); }
bool is_unlock_required(const base::Error& error) { return error.messages().back() == unlock_required_message; }
bool is_unlock_cancelled(const base::Error& error) { return error.messages().back() == unlock_cancelled_message; }

base::Result<SecretText> NoUnlocker::unlock(std::string_view, const Trial&) { return tl::unexpected(unlock_required()); }

base::Result<std::string> check_member_path(std::string_view bytes)
{
    if (!base::utf8::is_valid(bytes))
        return base::fail("Invalid archive member path");
    return std::string(bytes);
}

base::Result<void> ArchiveReader::write(const ArchiveEdit&, ArchiveUnlocker&, SeekableWriter&)
{
    return base::fail("This archive format is read-only");
}

base::Result<void> ArchiveBackend::create(const std::vector<ArchiveInputEntry>&, const OptionValues&,
                                          SeekableWriter&) const
{
    return base::fail("This format cannot create archives");
}

base::Result<void> FdWriter::write(std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // The offset is passed explicitly, so the descriptor's own file offset stays put. A short
        // write goes round again: of 10 bytes at position 100, 4 written leave 6 to write at 104.
        ssize_t n = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(m_position));
        if (n < 0) {
            // Nothing was written and neither counter moved, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return base::fail(base::os_error(errno));
        }
        done += static_cast<std::size_t>(n);
        m_position += static_cast<std::uint64_t>(n);
    }
    return {};
}

base::Result<void> FdWriter::seek_to(std::uint64_t offset)
{
    m_position = offset;
    return {};
}

base::Result<void> MemoryWriter::write(std::span<const std::uint8_t> bytes)
{
    std::uint64_t end = m_position + bytes.size();
    // The first test catches a sum that wrapped past 64 bits and would otherwise look small
    // enough. A refused write changes neither buffer nor position.
    if (end < m_position || end > m_limit)
        return base::fail(m_limit_message);
    // Only ever grows: with 10 bytes held, 4 written at position 2 end at 6 and the size stays 10.
    if (end > m_bytes.size())
        m_bytes.resize(static_cast<std::size_t>(end));
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_position));
    m_position = end;
    return {};
}

base::Result<void> MemoryWriter::seek_to(std::uint64_t offset)
{
    // Like a file: a position past the end is allowed; a write there fills the gap with zeros.
    if (offset > m_limit)
        return base::fail(m_limit_message);
    m_position = offset;
    return {};
}

base::Result<std::uint64_t> drain(Reader& reader)
{
    std::uint8_t buffer[65536];
    std::uint64_t total = 0;
    for (;;) {
        auto n = TRY(reader.read(buffer));
        if (n == 0)
            return total;
        total += n;
    }
}

} // namespace archive_api
