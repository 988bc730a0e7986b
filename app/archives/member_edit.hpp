// Editing one file inside an archive: its bytes read for the editor, and the editor's new
// bytes written back as one rewrite of the archive (a temporary file beside it, the archive
// checked again, an atomic rename; nested archives through their parents). The write stops
// as a conflict when the member is no longer what the editor read, so that an edit made
// outside is never lost without the user saying so.
#pragma once

#include <optional>
#include <string>

#include "app/archives/opened.hpp"
#include "base/content_hash.hpp"

namespace app::archives {

// The member's bytes, at most 16 MiB.
base::Result<std::string> read_member_for_editing(
    const panels::PanelLocation& member, const FileSystemContext& context);

struct MemberWriteError {
    base::Error error;
    // The member changed since the editor read it (`member_exists`), or it is gone.
    bool conflict { false };
    bool member_exists { true };
};
using MemberWriteResult = tl::expected<void, MemberWriteError>;

// Replaces the member's bytes. `expected` is the digest of what the editor read; the member
// must still hold it, checked under the archive lock right before the rewrite (the rewrite
// itself refuses an archive file that changes while it is written). `force` writes
// whatever the member holds now (the user said so); without it, no `expected` fails with
// "Missing archive entry version". More than 16 MiB, which the member's next open would
// refuse, fail with "Archive text entries are limited to 16 MiB". Both before anything is
// written.
MemberWriteResult write_archive_member(const panels::PanelLocation& member, const std::string& bytes,
    const std::optional<base::ContentHash>& expected, bool force, const FileSystemContext& context,
    const core::CancelFlag& cancel);

} // namespace app::archives
