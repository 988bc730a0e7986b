#include "remote/api/backend.hpp"

#include "remote/api/paths.hpp"

namespace remote_api {

base::Result<void> read_exactly(UploadSource& source, std::span<unsigned char> out)
{
    std::size_t have = 0;
    while (have < out.size()) {
        auto got = source.read(out.subspan(have));
        if (!got)
            return tl::unexpected(got.error());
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
    return backend.upload(*path, std::move(request), cancel);
}

} // namespace remote_api
