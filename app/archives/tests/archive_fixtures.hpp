// What the archive tests share: the backends they write with and a context without prompts.
#pragma once

#include "app/archives/unlock.hpp"
#include "extensions/tar/tar_backend.hpp"
#include "extensions/zip/zip_backend.hpp"

namespace app::archives::testing {

inline const archive_api::ArchiveBackend& zip() { return extensions::zip::zip_backend(); }
inline const archive_api::ArchiveBackend& tar() { return extensions::tar::tar_backend(); }

inline FileSystemContext plain_context()
{
    FileSystemContext c;
    c.unlock = std::make_shared<ArchiveUnlockService>(0, std::nullopt);
    c.may_prompt = false;
    return c;
}

} // namespace app::archives::testing
