/*
 * Implements windowed reads over three kinds of byte source. A VirtualFile turns its own position
 * into an absolute offset (start plus position) and asks the shared source to read there; slices
 * and clones share the source but keep separate positions, so seeking one does not move another. A
 * source may return fewer bytes than asked, which is why read_full and read_exact_at loop. Local
 * files and streams hold changing state behind a lock, while the memory source reads a constant
 * string without one.
 */
#include "archive/api/virtual_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/fs.hpp"

namespace archive_api {

base::Result<std::size_t> read_full(Reader& reader, std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        auto n = TRY(reader.read(out.subspan(done)));
        // An early end is not an error here; the caller sees it as a count below out.size(). A
        // read error, in contrast, drops the count of what was already stored.
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

namespace {

constexpr std::size_t local_buffer_size = 8192;

// An open read-only file read through one 8 KiB buffer; the lock keeps each caller's
// refill-and-copy together.
class LocalFileSource final : public ByteSource {
public:
    // Takes ownership of the descriptor, which is closed when the last window sharing this source
    // goes away.
    explicit LocalFileSource(int fd)
        : m_fd(fd)
    {
    }
    ~LocalFileSource() override { ::close(m_fd); }

    base::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::lock_guard lock(m_mutex);
        // A hit returns only what the buffer still holds. With bytes 0 to 8191 buffered, a request
        // for 1000 bytes at 8000 yields 192, and the caller asks again for the rest.
        if (offset >= m_buffer_offset && offset < m_buffer_offset + m_buffer_length) {
            std::size_t at = static_cast<std::size_t>(offset - m_buffer_offset);
            std::size_t n = std::min(out.size(), m_buffer_length - at);
            std::memcpy(out.data(), m_buffer + at, n);
            return n;
        }
        // Large reads go straight to the caller's memory. The buffer and its recorded range stay
        // untouched, so they still match each other.
        if (out.size() >= local_buffer_size)
            return pread_some(offset, out.data(), out.size());
        auto n = TRY(pread_some(offset, m_buffer, local_buffer_size));
        // The range is recorded only after a successful read, and with the count really read, so a
        // short read near the end of the file does not expose stale bytes behind it.
        m_buffer_offset = offset;
        m_buffer_length = n;
        std::size_t take = std::min(n, out.size());
        std::memcpy(out.data(), m_buffer, take);
        return take;
    }

private:
    base::Result<std::size_t> pread_some(std::uint64_t offset, std::uint8_t* data, std::size_t size)
    {
        // An offset that off_t cannot hold lies past any possible file, so it counts as the end
        // instead of turning negative in the cast.
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
            return 0;
        for (;;) {
            ssize_t n = ::pread(m_fd, data, size, static_cast<off_t>(offset));
            if (n >= 0)
                return static_cast<std::size_t>(n);
            // A signal may interrupt the call before any data arrives; that is retried, and other
            // errors go to the caller.
            if (errno != EINTR)
                return base::fail(base::os_error(errno));
        }
    }

    int m_fd;
    std::mutex m_mutex;
    std::uint8_t m_buffer[local_buffer_size];
    std::uint64_t m_buffer_offset { 0 };
    std::size_t m_buffer_length { 0 };
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::shared_ptr<const std::string> bytes)
        : m_bytes(std::move(bytes))
    {
    }
    base::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset >= m_bytes->size())
            return 0;
        std::size_t n = std::min<std::uint64_t>(out.size(), m_bytes->size() - offset);
        std::memcpy(out.data(), m_bytes->data() + offset, n);
        return n;
    }
    bool in_memory() const override { return true; }

private:
    std::shared_ptr<const std::string> m_bytes;
};

class StreamSource final : public ByteSource {
public:
    explicit StreamSource(std::unique_ptr<SeekableStream> stream)
        : m_stream(std::move(stream))
    {
    }
    base::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::lock_guard lock(m_mutex);
        if (m_broken)
            return base::fail("File reader is unavailable");
        // Windows sharing the stream may have moved it since the last read, so its position is
        // asked for each time. Sequential reads skip the seek; an unknown position forces one.
        auto position = m_stream->position();
        if (!position || *position != offset) {
            auto sought = m_stream->seek(offset);
            if (!sought)
                return tl::unexpected(sought.error());
        }
        return m_stream->read(out);
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<SeekableStream> m_stream;
    bool m_broken { false };
};

} // namespace

base::Result<VirtualFile> VirtualFile::open_local(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return base::fail(base::os_error(errno));
    return open_local_fd(fd);
}

base::Result<VirtualFile> VirtualFile::open_local_fd(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        ::close(fd);
        return base::fail(base::os_error(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return base::fail("Expected a regular file");
    }
    // The length is fixed at the size seen now; bytes appended to the file later stay outside the
    // window.
    return VirtualFile(std::make_shared<LocalFileSource>(fd), 0, static_cast<std::uint64_t>(st.st_size));
}

VirtualFile VirtualFile::from_bytes(std::string bytes)
{
    return from_shared_bytes(std::make_shared<const std::string>(std::move(bytes)));
}

VirtualFile VirtualFile::from_shared_bytes(std::shared_ptr<const std::string> bytes)
{
    // Read before the pointer is moved into the source; the pointer must not be null.
    auto size = bytes->size();
    return VirtualFile(std::make_shared<MemorySource>(std::move(bytes)), 0, size);
}

VirtualFile VirtualFile::from_stream(std::unique_ptr<SeekableStream> stream, std::uint64_t length)
{
    return VirtualFile(std::make_shared<StreamSource>(std::move(stream)), 0, length);
}

base::Result<std::size_t> VirtualFile::read(std::span<std::uint8_t> out)
{
    // A seek may leave the position past the end, where the plain subtraction would wrap to a huge
    // count; such a read returns 0 instead.
    std::uint64_t remaining = m_position < m_length ? m_length - m_position : 0;
    std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, out.size()));
    if (count == 0)
        return 0;
    auto n = TRY(m_source->read_at(m_start + m_position, out.first(count)));
    m_position += n;
    return n;
}

base::Result<void> VirtualFile::read_exact_at(std::uint64_t offset, std::span<std::uint8_t> out) const
{
    // Written as a subtraction because offset plus size could wrap around. In a 10-byte window,
    // offset 8 with 3 bytes is refused since 3 > 10 - 8.
    if (offset > m_length || out.size() > m_length - offset)
        return base::fail("Unexpected end of archive data");
    std::size_t done = 0;
    while (done < out.size()) {
        auto n = TRY(m_source->read_at(m_start + offset + done, out.subspan(done)));
        // The source can end before the window does, for example when the file was shortened after
        // opening; without this test the loop would not finish.
        if (n == 0)
            return base::fail("Unexpected end of archive data");
        done += n;
    }
    return {};
}

base::Result<std::uint64_t> VirtualFile::seek(SeekFrom from, std::int64_t offset)
{
    std::uint64_t base_position = from == SeekFrom::Start ? 0 : from == SeekFrom::End ? m_length : m_position;
    std::uint64_t next = 0;
    if (from == SeekFrom::Start) {
        if (offset < 0)
            return base::fail("Invalid file offset");
        next = static_cast<std::uint64_t>(offset);
    } else if (offset < 0) {
        // Negating INT64_MIN directly would overflow, so one is added before the negation and
        // again after it: -1 gives 0 + 1 = 1, and INT64_MIN gives 2^63.
        std::uint64_t back = static_cast<std::uint64_t>(-(offset + 1)) + 1;
        if (back > base_position)
            return base::fail("Invalid file offset");
        next = base_position - back;
    } else {
        if (static_cast<std::uint64_t>(offset) > std::numeric_limits<std::uint64_t>::max() - base_position)
            return base::fail("Invalid file offset");
        next = base_position + static_cast<std::uint64_t>(offset);
    }
    // Reached only by valid offsets, so a refused seek keeps the old position. Offsets past the
    // window's end are valid.
    m_position = next;
    return m_position;
}

base::Result<VirtualFile> VirtualFile::slice(std::uint64_t offset, std::uint64_t length) const
{
    if (offset > m_length || length > m_length - offset)
        return base::fail("File slice extends beyond its source");
    // Offsets stay absolute in the source, so a slice of a slice adds one start to the other and
    // costs no extra layer when reading. The new window begins at position 0.
    VirtualFile out(m_source, m_start + offset, length);
    // The flag must follow the data, or a nested archive cut from a sensitive file would lose the
    // mark.
    out.m_sensitive = m_sensitive;
    return out;
}

std::string VirtualFile::debug() const { return fmt::format("VirtualFile {{ start: {}, length: {} }}", m_start, m_length); }

base::Result<std::size_t> GuardedReader::read(std::span<std::uint8_t> out)
{
    // A failed check returns before the file is touched, so the position stays where it was. Calls
    // made through file() do not pass this check.
    TRY(m_check());
    return m_file.read(out);
}

base::Result<std::uint64_t> GuardedReader::seek(SeekFrom from, std::int64_t offset)
{
    TRY(m_check());
    return m_file.seek(from, offset);
}

} // namespace archive_api
