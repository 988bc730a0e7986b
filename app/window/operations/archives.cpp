/*
 * Ties the window to the archive code: it supplies access to files behind provider schemes and
 * builds the archive jobs. The provider functions share one order of choice, first a scheme served
 * by an extension, then the program's own registry, then saved connections.
 * `window_provider_files` bundles them, `prompting_archive_context` puts the bundle into the
 * shared context, and `window_archive_context` hands that context out. Jobs work on clones of it,
 * and listings on a copy that may not ask for a password.
 */
#include "app/window/operations/archives.hpp"

#include "app/archives/opened.hpp"
#include "app/archives/transfer.hpp"
#include "app/archives/write.hpp"
#include "app/panels/text_file.hpp"
#include "app/remote/bounded.hpp"
#include "app/remote/documents.hpp"
#include "app/remote/connections.hpp"
#include "app/hosts/vscode_filesystem.hpp"
#include "app/window/operations/archive_passwords.hpp"
#include "app/window/operations/extension_filesystems.hpp"
#include "app/window/operations/providers.hpp"

namespace app::window {

using panels::PanelLocation;

const archives::FileSystemContext& window_archive_context() { return prompting_archive_context(); }

namespace {

// A scheme an extension serves goes to it, the program's own providers answer theirs, and
// the rest are saved connections.
base::Result<std::vector<panels::ProviderEntry>> list_provider_folder(const locations::ProviderPath& folder,
                                                                      const core::CancelFlag& cancel)
{
    if (extension_scheme_served(folder))
        return list_extension_folder(folder, cancel);
    // The local keeps hold of the registry while `found` points into it.
    auto registry = provider_registry();
    if (auto found = registry->find(folder.scheme); found != registry->end())
        return found->second->list_directory(folder);
    return remote::list_connection_folder(folder, cancel);
}

// `limit` is passed on whichever way the file is read. The choice of reader has to stay the same
// as for listings, or a folder and the files in it could come from different providers.
base::Result<std::string> read_provider_bytes(const locations::ProviderPath& file, std::uint64_t limit,
                                             const core::CancelFlag& cancel)
{
    if (extension_scheme_served(file))
        return hosts::read_provider_file(extension_schemes(), file, static_cast<std::size_t>(limit), cancel);
    auto registry = provider_registry();
    if (auto found = registry->find(file.scheme); found != registry->end())
        return found->second->read_file(file, limit);
    return remote::read_remote_bounded(file, limit, cancel);
}

// A saved connection's file is read where the archive reader asks; other providers hand
// over whole files, held in memory up to the nested-archive limit.
base::Result<archive_api::VirtualFile> provider_archive_source(const locations::ProviderPath& file,
                                                               const core::CancelFlag& cancel)
{
    // The test is the other two cases turned round: what neither an extension nor the registry
    // serves is left to the saved connections.
    if (!extension_scheme_served(file) && !provider_registry()->contains(file.scheme))
        return remote::remote_archive_source(file, cancel);
    return archive_api::VirtualFile::from_bytes(TRY(read_provider_bytes(file, archives::in_memory_limit, cancel)));
}

// A saved connection's file opens with the version a save writes over; a writable extension
// file system's is read whole (its digest guards the save); no other is edited where it is.
base::Result<std::optional<archives::ProviderEditSource>> provider_edit_source(const locations::ProviderPath& file,
                                                                               const core::CancelFlag& cancel)
{
    // There are three outcomes: a source to edit, a failure when reading goes wrong, and an empty
    // success when the file cannot be edited in place. Callers must tell the last two apart.
    if (extension_scheme_served(file)) {
        if (!extension_scheme_writable(file))
            return std::nullopt;
        // The bound here is the one for text files, not the nested-archive limit used for reading
        // archives.
        auto bytes = TRY(hosts::read_provider_file(extension_schemes(), file, panels::text_limit_bytes, cancel));
        return archives::ProviderEditSource { archive_api::VirtualFile::from_bytes(std::move(bytes)), true };
    }
    // A scheme in the registry stops here even if a saved connection would match, in keeping with
    // the order used for reading.
    if (provider_registry()->contains(file.scheme) || !remote::connections().find(file))
        return std::nullopt;
    auto opened = TRY(remote::open_connection_file_for_editing(file, cancel));
    return archives::ProviderEditSource { std::move(opened.source), opened.versioned };
}

} // namespace

// The functions are given by position and must follow the order of the fields in `ProviderFiles`.
// This runs while the shared context is being built, so it must not call `window_archive_context`,
// which would enter that unfinished initialization again.
std::shared_ptr<const archives::ProviderFiles> window_provider_files()
{
    static const auto files = std::make_shared<const archives::ProviderFiles>(archives::ProviderFiles {
        provider_archive_source, read_provider_bytes, list_provider_folder, provider_edit_source });
    return files;
}

panels::ListingContext window_listing_context()
{
    // A listing has no cancel path for a question: it uses remembered passwords only.
    archives::FileSystemContext quiet = window_archive_context();
    // Changed on a copy, so jobs that use the shared context can still ask. The copy points to the
    // same unlock service. The flag must be set before the context is moved away on the next line.
    quiet.may_prompt = false;
    panels::ListingContext context = archives::listing_context(std::move(quiet));
    context.list_provider = list_provider_folder;
    return context;
}

std::optional<PanelLocation> archive_root_for(const std::filesystem::path& path)
{
    return archive_root_of(PanelLocation::local(path));
}

// Goes by the display name alone and opens nothing, so a file with an archive's name gets a root
// even if its content is something else. The empty inner path stands for the archive's top.
std::optional<PanelLocation> archive_root_of(const PanelLocation& file)
{
    const auto* backend = archives::backend_for_file_name(file.display_name());
    if (!backend)
        return std::nullopt;
    return PanelLocation::archive(archives::make_handle(file, *backend), "");
}

// One archive entry among the sources is enough. With no sources and a plain destination the
// answer is false.
bool transfer_involves_archive(const std::vector<PanelLocation>& sources, const PanelLocation& destination)
{
    if (destination.as_archive())
        return true;
    return std::any_of(sources.begin(), sources.end(), [](const PanelLocation& s) { return s.as_archive() != nullptr; });
}

// The job runs after this call has returned, so it owns all it needs by value.
operations::Job archive_transfer_job(std::vector<PanelLocation> sources, PanelLocation destination, bool is_move,
                                     core::CopyOptions options, std::optional<std::string> new_name)
{
    archives::ArchiveTransfer transfer;
    transfer.sources = std::move(sources);
    transfer.destination = std::move(destination);
    transfer.is_move = is_move;
    transfer.options = std::move(options);
    transfer.new_name = std::move(new_name);
    // The clone gives this transfer a password memory of its own. It is taken when the job is
    // built, whereas the delete and create jobs clone when their work runs.
    transfer.context = window_archive_context().clone();
    auto work = [transfer = std::move(transfer)](const core::CancelFlag& cancel, const core::ProgressSink& progress,
                                                 const core::ConflictResolver& ask) {
        return archives::run_archive_transfer(transfer, archives::TransferCalls { cancel, progress, ask });
    };
    return operations::BoundJob { is_move ? core::OperationKind::Move : core::OperationKind::Copy, std::move(work) };
}

operations::Job archive_delete_job(std::vector<PanelLocation> entries)
{
    auto work = [entries = std::move(entries)](const core::CancelFlag& cancel, const core::ProgressSink&,
                                               const core::ConflictResolver&) -> base::Result<void> {
        auto deleted = archives::delete_archive_entries(entries, window_archive_context().clone(), cancel);
        // An error that comes after a cancel is taken as the result of it and returned as success,
        // so the user who cancelled sees no failure. Without a cancel the error goes through.
        if (!deleted && cancel.is_set())
            return {};
        return deleted;
    };
    return operations::BoundJob { core::OperationKind::DeleteArchiveEntries, std::move(work) };
}

// `folders` decides both what is created and which operation kind the job carries, so the two
// cannot disagree. Unlike the delete job, this one passes on an error even after a cancel.
operations::Job archive_create_job(std::vector<PanelLocation> entries, PanelLocation destination, bool folders)
{
    auto work = [entries = std::move(entries), destination = std::move(destination), folders](
                    const core::CancelFlag& cancel, const core::ProgressSink&,
                    const core::ConflictResolver&) -> base::Result<void> {
        return archives::create_archive_entries(entries, destination, folders, window_archive_context().clone(), cancel);
    };
    return operations::BoundJob { folders ? core::OperationKind::CreateFolder : core::OperationKind::CreateFile,
                                  std::move(work) };
}

} // namespace app::window
