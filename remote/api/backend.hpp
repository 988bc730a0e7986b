// The one interface every remote protocol (FTP and FTPS, WebDAV, SMB, S3) is used through:
// the panels, viewers, editors and transfers call its nine operations with a path below the
// connection's root and a cancel flag, and get the result or an error. One object per
// connected profile, shared and called from several worker threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "core/cancel_flag.hpp"
#include "remote/api/records.hpp"

namespace remote_api {

// A blocking, seekable byte stream over one remote file; each read that needs the server is
// one bounded, cancellable step. The caller owns it; it keeps what it needs of the connection.
class RemoteReader {
public:
    virtual ~RemoteReader() = default;
    // Up to `out.size()` bytes at the current position; 0 at the end.
    virtual base::Result<std::size_t> read(std::span<unsigned char> out) = 0;
    virtual base::Result<void> seek(std::uint64_t position) = 0;
    // As `read`, but the bytes stay in the reader's own memory, valid until its next call: a
    // reader that holds what came from the server spares its caller a copy. None from one that
    // holds nothing to lend; the caller then reads.
    virtual std::optional<base::Result<std::span<const unsigned char>>> lend(std::size_t most)
    {
        (void)most;
        return std::nullopt;
    }
};

struct RemoteRead {
    std::unique_ptr<RemoteReader> reader;
    std::uint64_t size { 0 };
};

// The exact object version a read saw, for a later write over exactly it (object storage only).
class ObjectVersion {
public:
    virtual ~ObjectVersion() = default;
};

struct VersionedRead {
    RemoteRead read;
    std::shared_ptr<const ObjectVersion> version;
};

// A seekable source read from its start; the object-storage upload rewinds it for its retry.
class UploadSource {
public:
    virtual ~UploadSource() = default;
    virtual base::Result<std::size_t> read(std::span<unsigned char> out) = 0;
    virtual base::Result<void> rewind() = 0;
};

// An upload source over bytes held in memory (a host's new file contents).
class BytesSource final : public UploadSource {
public:
    explicit BytesSource(std::string_view bytes)
        : m_bytes(bytes)
    {
    }
    base::Result<std::size_t> read(std::span<unsigned char> out) override;
    base::Result<void> rewind() override
    {
        m_position = 0;
        return {};
    }

private:
    std::string_view m_bytes;
    std::size_t m_position { 0 };
};

// Fills `out` from `source`; "The upload's source ended before its announced size" when it
// ends first.
base::Result<void> read_exactly(UploadSource& source, std::span<unsigned char> out);

struct UploadRequest {
    UploadSource* reader { nullptr };
    // Told the total number of bytes sent so far; the caller throttles its own reports.
    std::function<void(std::uint64_t)> progress;
    std::uint64_t size { 0 };
    // What the destination is expected to be; none when it must not exist.
    std::optional<RemoteVersion> expected;
};

// A folder's entry with the version `stat` answers for it.
struct VersionedEntry {
    std::string name;
    RemoteVersion version;
};

struct CopyMoveRequest {
    RemoteVersion source;
    std::optional<RemoteVersion> destination;
    bool move { false };
};

// The operations in their fixed order. A missing entry is an error everywhere but `stat`,
// which answers none.
class RemoteBackend {
public:
    virtual ~RemoteBackend() = default;
    virtual base::Result<std::vector<RemoteEntry>> list(const std::string& path, const core::CancelFlag& cancel) const = 0;
    virtual base::Result<RemoteRead> read(const std::string& path, const core::CancelFlag& cancel) const = 0;
    // Implementations that can refuse when the file no longer matches `expected`.
    virtual base::Result<RemoteRead> read_for_transfer(const std::string& path, const RemoteVersion& expected,
                                                       const core::CancelFlag& cancel) const = 0;
    virtual base::Result<VersionedRead> read_versioned(const std::string& path, const core::CancelFlag& cancel) const = 0;
    virtual base::Result<std::optional<RemoteVersion>> stat(const std::string& path,
                                                            const core::CancelFlag& cancel) const = 0;
    virtual base::Result<void> upload(const std::string& path, UploadRequest request,
                                      const core::CancelFlag& cancel) const = 0;
    virtual base::Result<void> create_folder(const std::string& path, const core::CancelFlag& cancel) const = 0;
    virtual base::Result<void> remove(const std::string& path, const RemoteVersion& expected,
                                      const core::CancelFlag& cancel) const = 0;
    // True when the server did it; false when this backend does not for this request and the
    // caller copies by other means.
    virtual base::Result<bool> copy_or_move(const std::string& source, const std::string& destination,
                                            const CopyMoveRequest& request, const core::CancelFlag& cancel) const = 0;
    // How many small files a transfer sends to or fetches from this server at once, each on a
    // connection of its own: a few, as servers often bound the connections of one client.
    virtual std::size_t side_by_side_uploads() const { return 4; }
    // A folder's entries with the versions `stat` answers for them, from one listing where the
    // protocol lists exactly what a lookup tells; none where it does not (FTP's listing rounds
    // times to the minute), and the caller looks each entry up.
    virtual base::Result<std::optional<std::vector<VersionedEntry>>> list_versions(const std::string&,
                                                                                 const core::CancelFlag&) const
    {
        return std::nullopt;
    }
    // Whether `read_for_transfer` itself refuses a file that is no longer `expected` (with
    // "Remote source changed: " and the path); where it does not, the caller checks first.
    virtual bool transfer_reads_check_version() const { return true; }
};

// `backend` behind a check of every path it is given: "Invalid remote path" for a folder to
// list, "Invalid remote file" for anything else ("" names the root, which only `list` and
// `stat` take), so that no ".." or stray "/" reaches a server.
std::shared_ptr<RemoteBackend> with_checked_paths(std::shared_ptr<RemoteBackend> backend);

// `remote_path_from_segments` first (its error unchanged), then the operation.
base::Result<std::optional<RemoteVersion>> stat_remote_segments(const RemoteBackend& backend,
                                                               std::span<const std::string> segments,
                                                               const core::CancelFlag& cancel);
base::Result<void> upload_remote_segments(const RemoteBackend& backend, std::span<const std::string> segments,
                                          UploadRequest request, const core::CancelFlag& cancel);

} // namespace remote_api
