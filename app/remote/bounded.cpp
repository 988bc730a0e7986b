/*
 * Reads remote files either whole into memory under a limit or as a seekable stream for the
 * archive reader. The overloads taking a path find its backend through connections(), open the
 * file and pass the RemoteRead to the overload that does the work. On the archive route the cancel
 * flag covers only finding and opening the file; later reads go through RemoteStream, which owns
 * the reader.
 */
#include "app/remote/bounded.hpp"

#include <array>

#include "app/remote/connections.hpp"

namespace app::remote {

namespace {

// The archive reader's view of a remote reader: it tracks the position the remote one does
// not report. An opened archive outlives the job that opened it, so its reads take no
// job's cancel flag.
class RemoteStream final : public archive_api::SeekableStream {
public:
    explicit RemoteStream(std::unique_ptr<remote_api::RemoteReader> reader)
        : m_reader(std::move(reader))
    {
    }
    base::Result<std::uint64_t> position() override { return m_position; }
    base::Result<void> seek(std::uint64_t offset) override
    {
        // A seek to the current position never reaches the remote reader. Otherwise the position
        // is stored only after the seek succeeded, so a failure leaves the old value.
        if (offset == m_position)
            return {};
        TRY(m_reader->seek(offset));
        m_position = offset;
        return {};
    }
    base::Result<std::size_t> read(std::span<std::uint8_t> out) override
    {
        std::size_t n = TRY(m_reader->read(std::span<unsigned char>(out.data(), out.size())));
        // Advances by the bytes delivered, which may be fewer than the buffer holds.
        m_position += n;
        return n;
    }

private:
    std::unique_ptr<remote_api::RemoteReader> m_reader;
    std::uint64_t m_position { 0 };
};

} // namespace

base::Result<std::string> read_remote_bounded(remote_api::RemoteRead read, std::uint64_t limit,
                                              const core::CancelFlag& cancel)
{
    // Tested before the reserve below, so an announced size above the limit allocates nothing.
    if (read.size > limit)
        return base::fail("Remote file exceeds the preview limit");
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(read.size));
    std::array<unsigned char, 64 * 1024> chunk {};
    for (;;) {
        // Asked before each chunk, so a cancel takes effect between reads of at most 64 KiB.
        if (cancel.is_set())
            return base::fail(base::Error::cancelled());
        std::size_t n = TRY(read.reader->read(chunk));
        if (n == 0)
            break;
        // One byte past the announced size is enough to know the file grew.
        if (bytes.size() + n > read.size)
            return base::fail("Remote file changed during the read");
        bytes.append(reinterpret_cast<const char*>(chunk.data()), n);
    }
    // The loop has already refused surplus bytes, so a difference here means the stream ended
    // early.
    if (bytes.size() != read.size)
        return base::fail("Remote file changed during the read");
    return bytes;
}

base::Result<std::string> read_remote_bounded(const locations::ProviderPath& file, std::uint64_t limit,
                                              const core::CancelFlag& cancel)
{
    auto place = TRY(connections().place_of(file, cancel));
    return read_remote_bounded(TRY(place.backend->read(place.path, cancel)), limit, cancel);
}

archive_api::VirtualFile remote_archive_source(remote_api::RemoteRead read)
{
    return archive_api::VirtualFile::from_stream(std::make_unique<RemoteStream>(std::move(read.reader)), read.size);
}

base::Result<archive_api::VirtualFile> remote_archive_source(const locations::ProviderPath& file,
                                                             const core::CancelFlag& cancel)
{
    auto place = TRY(connections().place_of(file, cancel));
    return remote_archive_source(TRY(place.backend->read(place.path, cancel)));
}

} // namespace app::remote
