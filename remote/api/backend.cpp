#include "remote/api/backend.hpp"

#include "remote/api/paths.hpp"

namespace remote_api {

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
    return backend.upload(*path, std::move(request), cancel);
}

} // namespace remote_api
