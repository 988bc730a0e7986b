/*
 * Puts a path check in front of any remote backend and supplies the helpers around uploads. The
 * wrapper tests each path before the wrapped backend sees it, then forwards the call and returns
 * its result unchanged. The segment helpers first join the segments into a path and call the
 * backend only if that succeeds. In-memory bytes are handed out piece by piece from a moving
 * position, and `read_exactly` repeats such short reads until a buffer is full.
 */
#include "remote/api/backend.hpp"

#include <algorithm>
#include <cstring>

#include "remote/api/paths.hpp"

namespace remote_api {

namespace {

// The empty path names the root, which is valid to list or stat but cannot be read, written,
// removed or copied.
bool is_file_path(const std::string& path) { return !path.empty() && is_valid_remote_path(path); }

class CheckedPaths final : public RemoteBackend {
public:
    explicit CheckedPaths(std::shared_ptr<RemoteBackend> inner)
        : m_inner(std::move(inner))
    {
    }
    base::Result<std::vector<RemoteEntry>> list(const std::string& path, const core::CancelFlag& cancel) const override
    {
        if (!is_valid_remote_path(path))
            return base::fail("Invalid remote path");
        return m_inner->list(path, cancel);
    }
    base::Result<RemoteRead> read(const std::string& path, const core::CancelFlag& cancel) const override
    {
        if (!is_file_path(path))
            return base::fail("Invalid remote file");
        return m_inner->read(path, cancel);
    }
    // Only the path is checked here; comparing the file with `expected` is left to the wrapped
    // backend.
    base::Result<RemoteRead> read_for_transfer(const std::string& path, const RemoteVersion& expected,
                                               const core::CancelFlag& cancel) const override
    {
        if (!is_file_path(path))
            return base::fail("Invalid remote file");
        return m_inner->read_for_transfer(path, expected, cancel);
    }
    base::Result<VersionedRead> read_versioned(const std::string& path, const core::CancelFlag& cancel) const override
    {
        if (!is_file_path(path))
            return base::fail("Invalid remote file");
        return m_inner->read_versioned(path, cancel);
    }
    base::Result<std::optional<RemoteVersion>> stat(const std::string& path, const core::CancelFlag& cancel) const override
    {
        if (!is_valid_remote_path(path))
            return base::fail("Invalid remote file");
        return m_inner->stat(path, cancel);
    }
    // With a bad path the request is dropped before its source is read or its progress callback
    // called.
    base::Result<void> upload(const std::string& path, UploadRequest request, const core::CancelFlag& cancel) const override
    {
        if (!is_file_path(path))
            return base::fail("Invalid remote file");
        return m_inner->upload(path, std::move(request), cancel);
    }
    base::Result<void> create_folder(const std::string& path, const core::CancelFlag& cancel) const override
    {
        if (!is_file_path(path))
            return base::fail("Invalid remote file");
        return m_inner->create_folder(path, cancel);
    }
    base::Result<void> remove(const std::string& path, const RemoteVersion& expected,
                              const core::CancelFlag& cancel) const override
    {
        if (!is_file_path(path))
            return base::fail("Invalid remote file");
        return m_inner->remove(path, expected, cancel);
    }
    base::Result<bool> copy_or_move(const std::string& source, const std::string& destination,
                                    const CopyMoveRequest& request, const core::CancelFlag& cancel) const override
    {
        // A bad path is an error, not false: false would tell the caller to copy by other means.
        if (!is_file_path(source) || !is_file_path(destination))
            return base::fail("Invalid remote file");
        return m_inner->copy_or_move(source, destination, request, cancel);
    }
    // Forwarded explicitly, as are the other operations with a default in the base class. Without
    // this the wrapper would answer the default of 4 and hide the backend's own number.
    std::size_t side_by_side_uploads() const override { return m_inner->side_by_side_uploads(); }
    base::Result<std::optional<std::vector<VersionedEntry>>> list_versions(const std::string& path,
                                                                         const core::CancelFlag& cancel) const override
    {
        if (!is_valid_remote_path(path))
            return base::fail("Invalid remote path");
        return m_inner->list_versions(path, cancel);
    }
    // The base default is true. If it were not forwarded, a backend that answers false would
    // appear to check versions itself, and the caller would skip its own check.
    bool transfer_reads_check_version() const override { return m_inner->transfer_reads_check_version(); }

private:
    // Must not be null, since calls are forwarded without a test. Sharing ownership keeps the
    // backend alive as long as the wrapper.
    std::shared_ptr<RemoteBackend> m_inner;
};

} // namespace

std::shared_ptr<RemoteBackend> with_checked_paths(std::shared_ptr<RemoteBackend> backend)
{
    return std::make_shared<CheckedPaths>(std::move(backend));
}

base::Result<std::size_t> BytesSource::read(std::span<unsigned char> out)
{
    // The position never passes the size, so the subtraction cannot wrap. Ten bytes read through a
    // buffer of four give 4, 4, 2 and then 0, which marks the end.
    std::size_t n = std::min(out.size(), m_bytes.size() - m_position);
    std::memcpy(out.data(), m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

base::Result<void> read_exactly(UploadSource& source, std::span<unsigned char> out)
{
    std::size_t have = 0;
    // A source may return less than asked, so each round asks for the rest only. An empty `out`
    // succeeds without a read.
    while (have < out.size()) {
        auto got = source.read(out.subspan(have));
        if (!got)
            return tl::unexpected(got.error());
        // Without this test a source that has ended would keep the loop running forever. On
        // failure `out` may already be partly filled.
        if (*got == 0)
            return base::fail("The upload's source ended before its announced size");
        have += *got;
    }
    return {};
}

base::Result<std::optional<RemoteVersion>> stat_remote_segments(const RemoteBackend& backend,
                                                               std::span<const std::string> segments,
                                                               const core::CancelFlag& cancel)
{
    auto path = remote_path_from_segments(segments);
    if (!path)
        return tl::unexpected(path.error());
    return backend.stat(*path, cancel);
}

base::Result<void> upload_remote_segments(const RemoteBackend& backend, std::span<const std::string> segments,
                                          UploadRequest request, const core::CancelFlag& cancel)
{
    auto path = remote_path_from_segments(segments);
    if (!path)
        return tl::unexpected(path.error());
    // The request is moved only once the path is known to be good.
    return backend.upload(*path, std::move(request), cancel);
}

} // namespace remote_api
