#include "app/archives/member_edit.hpp"

#include <chrono>

#include "app/archives/bounded.hpp"
#include "app/archives/write.hpp"
#include "app/panels/text_file.hpp"

namespace app::archives {

namespace {

MemberWriteError failed(base::Error error) { return MemberWriteError { std::move(error), false, true }; }

} // namespace

base::Result<std::string> read_member_for_editing(const panels::PanelLocation& member, const FileSystemContext& context)
{
    const auto* archive = member.as_archive();
    if (!archive || archive->member.empty())
        return base::fail("Expected an archive entry");
    auto cancel = core::new_cancel_flag();
    auto opened = TRY(open_archive_source(archive->source, context.clone(), cancel));
    // Refused before any byte is read; the viewer shows what the editor cannot hold.
    if (TRY(archive_entry_info(*opened, archive->member)).size > preview_limit)
        return base::fail("File exceeds the 16 MiB text editor limit. Use F3 to preview it.");
    return read_archive_entry_bounded(*opened, archive->member, preview_limit, context, cancel);
}

MemberWriteResult write_archive_member(const panels::PanelLocation& member, const std::string& bytes,
    const std::optional<base::ContentHash>& expected, bool force, const FileSystemContext& context,
    const core::CancelFlag& cancel)
{
    const auto* archive = member.as_archive();
    if (!archive || archive->member.empty())
        return tl::unexpected(failed(base::Error("Expected an archive entry")));
    if (auto valid = validate_archive_path(archive->member); !valid)
        return tl::unexpected(failed(valid.error()));
    if (!archive_is_writable(*archive->source))
        return tl::unexpected(failed(base::Error("This archive is read-only")));
    // Without the digest of what the editor read there is nothing to compare the member
    // with; only the user's "save anyway" writes over whatever it holds.
    if (!force && !expected)
        return tl::unexpected(failed(base::Error("Missing archive entry version")));
    auto ctx = context.clone();
    std::lock_guard lock(archive_write_lock());
    // The fingerprint first: the rewrite refuses an archive that differs from it, so a
    // change after the member is compared below stops the write too.
    auto source = archive_local_source(member);
    if (!source)
        return tl::unexpected(failed(source.error()));
    // A member larger than its next open reads could not be opened again.
    if (bytes.size() > preview_limit)
        return tl::unexpected(failed(base::Error("Archive text entries are limited to 16 MiB")));
    auto listing = open_archive_and_list(archive->source, ctx);
    if (!listing)
        return tl::unexpected(failed(listing.error()));
    auto node = (*listing)->nodes.find(archive->member);
    bool exists = node != (*listing)->nodes.end();
    if (exists && (node->second.is_dir || node->second.is_symlink))
        return tl::unexpected(failed(base::Error("Archive entry is not a regular file")));
    if (!force) {
        if (!exists) {
            return tl::unexpected(
                MemberWriteError { base::Error(std::string(panels::ExternalChange::message)), true, false });
        } else {
            auto now = read_with_size_checks(member, ctx, preview_limit, cancel);
            if (!now)
                return tl::unexpected(failed(now.error()));
            if (base::content_hash(*now) != *expected)
                return tl::unexpected(
                    MemberWriteError { base::Error(std::string(panels::ExternalChange::message)), true, true });
        }
    }
    auto shared = std::make_shared<const std::string>(bytes);
    archive_api::ArchiveInputEntry input;
    input.path = archive->member;
    input.size = shared->size();
    if (!exists)
        input.mode = 0644;
    input.modified = archive_api::Timestamp {
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count(), 0
    };
    input.content = [shared](const archive_api::ContentConsumer& consumer) {
        auto file = archive_api::VirtualFile::from_shared_bytes(shared);
        return consumer(file);
    };
    archive_api::ArchiveEdit edit;
    edit.additions.push_back(std::move(input));
    if (auto written = rewrite_archive(archive->source, edit, source->second, ctx, cancel); !written)
        return tl::unexpected(failed(written.error()));
    return {};
}

} // namespace app::archives
