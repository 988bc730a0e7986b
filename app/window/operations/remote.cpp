/*
 * Connects the window's file operations to the saved remote connections. Small tests on panel
 * locations tell whether an operation concerns a connection, and the job builders package a copy,
 * move, delete or create as work to be run later. A job owns its locations and turns them into
 * remote places when it runs, so lookup errors and cancelling belong to the job and not to the
 * code that builds it. The lookups go through the shared remote::connections(), which
 * sync_remote_connections updates from the settings.
 */
#include "app/window/operations/remote.hpp"
#include "app/window/operations/extension_filesystems.hpp"

#include "app/remote/connections.hpp"
#include "app/window/core/ostrel.hpp"
#include "gui/context.hpp"
#include "app/notices/notices.hpp"
#include "app/window/core/window_settings.hpp"

namespace app::window {

namespace {

// False for local locations and for provider paths that belong to no saved connection, such as
// those of an extension's scheme.
bool is_connection(const panels::PanelLocation& location)
{
    const auto* provider = location.as_provider();
    return provider && remote::connections().find(provider->path) != nullptr;
}

// A transfer may mix both kinds, so local paths and connection paths come back as one variant
// type. A location that is neither is refused.
base::Result<remote::TreePlace> place_of(const panels::PanelLocation& location, const core::CancelFlag& cancel)
{
    if (const auto* local = location.as_local())
        return remote::TreePlace(std::filesystem::path(local->path));
    if (const auto* provider = location.as_provider()) {
        auto place = remote::connections().place_of(provider->path, cancel);
        if (!place)
            return tl::unexpected(place.error());
        return remote::TreePlace(std::move(*place));
    }
    return base::fail("Choose local or remote entries for this transfer");
}

// The panel location of a place inside the destination's tree: a local path, or a path of the
// destination's connection.
panels::PanelLocation location_of(const remote::TreePlace& place, const panels::PanelLocation& destination)
{
    if (const auto* local = std::get_if<std::filesystem::path>(&place))
        return panels::PanelLocation::local(*local);
    // A remote place needs a provider location as the destination, since the pointer is
    // dereferenced unchecked. The first component names the connection and is kept; the rest is
    // rebuilt from the place's own path.
    locations::ProviderPath path = destination.as_provider()->path;
    path.components.resize(1);
    const std::string& inside = std::get<remote::RemotePlace>(place).path;
    // For "a/bc" the first slash is at 1, giving "a" and start 2; then no slash is found, the size
    // 4 stands in for it, "bc" is added and start 5 ends the loop. An empty path adds nothing and
    // leaves the connection's root.
    for (std::size_t start = 0; start < inside.size();) {
        std::size_t slash = std::min(inside.find('/', start), inside.size());
        path.components.push_back(inside.substr(start, slash - start));
        start = slash + 1;
    }
    return panels::PanelLocation::provider(std::move(path));
}

remote::ConflictAnswer answer_of(const core::ConflictAnswer& answer)
{
    using Choice = remote::ConflictAnswer::Choice;
    // Without a default label the compiler can point out a kind that is added later. Cancel leaves
    // the switch, so a value that matches no case is answered as Cancel too.
    switch (answer.kind) {
    case core::ConflictAnswer::Kind::Overwrite:
        return { Choice::Overwrite, {} };
    case core::ConflictAnswer::Kind::Skip:
        return { Choice::Skip, {} };
    case core::ConflictAnswer::Kind::Rename:
        return { Choice::Rename, answer.name };
    case core::ConflictAnswer::Kind::OverwriteAll:
        return { Choice::OverwriteAll, {} };
    case core::ConflictAnswer::Kind::SkipAll:
        return { Choice::SkipAll, {} };
    case core::ConflictAnswer::Kind::Cancel:
        break;
    }
    return { Choice::Cancel, {} };
}

} // namespace

void sync_remote_connections(const settings::Settings& settings, const std::filesystem::path& settings_file)
{
    remote::connections().update(settings.remote_connections, settings_file.parent_path());
}

bool show_remote_notices(Ostrel& ostrel)
{
    auto notices = remote::connections().take_notices();
    for (auto& [title, text] : notices) {
        // The log line has to be built first, because the next statement moves both strings away.
        // Moving them leaves the vector's length alone, so the final emptiness test still tells
        // whether there were notices.
        std::string log = title + ": " + text;
        ostrel.push_notice(notices::Notice { std::move(title), std::move(text) }, log);
    }
    return !notices.empty();
}

bool connection_location(const locations::ProviderPath& path) { return remote::connections().find(path) != nullptr; }

prompts::RemoteConnections window_remote_connections()
{
    // The callbacks capture nothing and look the connections up when called, so they follow later
    // updates of the settings.
    prompts::RemoteConnections out;
    out.is_profile_location = [](const locations::ProviderPath& path) { return remote::connections().find(path) != nullptr; };
    // Stricter than the test above: the connection's root, with one component, is a location but
    // not a path inside it.
    out.is_profile_path = [](const locations::ProviderPath& path) {
        return path.components.size() > 1 && remote::connections().find(path) != nullptr;
    };
    // An extension path has no leading connection name, so a single component already names an
    // entry.
    out.is_extension_path = [](const locations::ProviderPath& path) { return !path.components.empty() && extension_scheme_served(path); };
    out.is_writable_extension_path = [](const locations::ProviderPath& path) {
        return !path.components.empty() && extension_scheme_writable(path);
    };
    out.same_endpoint = [](const locations::ProviderPath& destination, const locations::ProviderPath& source) {
        return remote::same_remote_endpoint(destination, source);
    };
    return out;
}

// One remote end is enough. Without sources the destination alone decides.
bool transfer_involves_remote(const std::vector<panels::PanelLocation>& sources, const panels::PanelLocation& destination)
{
    return is_connection(destination) || std::any_of(sources.begin(), sources.end(), is_connection);
}

operations::Job remote_transfer_job(std::vector<panels::PanelLocation> sources, panels::PanelLocation destination,
                                    bool is_move, core::CopyOptions options)
{
    auto work = [sources = std::move(sources), destination = std::move(destination), is_move,
                 options](const core::CancelFlag& cancel, const core::ProgressSink& progress,
                          const core::ConflictResolver& ask) -> base::Result<std::any> {
        remote::RemoteTransfer transfer;
        // Every source and the destination are resolved before the transfer starts, so a failed
        // lookup ends the job with nothing copied or moved.
        for (const auto& source : sources) {
            auto place = place_of(source, cancel);
            if (!place)
                return tl::unexpected(place.error());
            transfer.sources.push_back(std::move(*place));
        }
        auto target = place_of(destination, cancel);
        if (!target)
            return tl::unexpected(target.error());
        transfer.destination = std::move(*target);
        transfer.is_move = is_move;
        transfer.policy = remote::ConflictPolicy(options.conflict);
        // Comes after the sources, destination and policy are set, because it works on the
        // assembled transfer, and before the run, which takes the transfer away.
        if (auto named = remote::name_single_copy(transfer, cancel); !named)
            return tl::unexpected(named.error());
        remote::TransferCallbacks callbacks;
        // Both callbacks refer to this call's own arguments, so they must not be kept beyond
        // run_remote_transfer. Either argument may be empty, which is tested at each use.
        callbacks.progress = [&progress](const remote::TransferProgress& state) {
            if (progress)
                progress(core::CopyProgress { state.current, state.bytes_done, state.bytes_total, state.entries_done,
                                              state.entries_total });
        };
        callbacks.ask_conflict = [&ask](const std::string& from, const std::string& to) {
            return ask ? answer_of(ask(from, to)) : remote::ConflictAnswer {};
        };
        auto outcome = remote::run_remote_transfer(std::move(transfer), callbacks, cancel);
        if (!outcome)
            return tl::unexpected(outcome.error());
        // An empty std::any means that no created entry was reported; otherwise it holds a
        // panels::PanelLocation, the type a reader has to cast to.
        if (!outcome->created)
            return std::any();
        return std::any(location_of(*outcome->created, destination));
    };
    return operations::BoundJob { is_move ? core::OperationKind::Move : core::OperationKind::Copy, {}, std::move(work) };
}

bool all_in_connections(const std::vector<panels::PanelLocation>& locations)
{
    // all_of is true for an empty list, hence the separate test. Connection roots do not count, so
    // a selection with a root in it gives false.
    return !locations.empty() && std::all_of(locations.begin(), locations.end(), [](const panels::PanelLocation& location) {
        const auto* provider = location.as_provider();
        return provider && provider->path.components.size() > 1 && is_connection(location);
    });
}

namespace {

// Expects provider locations, since as_provider() is dereferenced unchecked; all_in_connections is
// the matching test. The first failed lookup discards the places found so far.
base::Result<std::vector<remote::RemotePlace>> places_of(const std::vector<panels::PanelLocation>& locations,
                                                        const core::CancelFlag& cancel)
{
    std::vector<remote::RemotePlace> places;
    for (const auto& location : locations) {
        auto place = remote::connections().place_of(location.as_provider()->path, cancel);
        if (!place)
            return tl::unexpected(place.error());
        places.push_back(std::move(*place));
    }
    return places;
}

} // namespace

operations::Job remote_delete_job(std::vector<panels::PanelLocation> entries)
{
    auto work = [entries = std::move(entries)](const core::CancelFlag& cancel, const core::ProgressSink&,
                                               const core::ConflictResolver&) -> base::Result<void> {
        // The whole list is resolved before the first removal, so an entry that cannot be looked
        // up leaves the others in place.
        auto places = places_of(entries, cancel);
        if (!places)
            return tl::unexpected(places.error());
        auto removed = remote::remove_remote_entries(*places, cancel);
        // A removal that stops because of the cancel flag ends as a success, so cancelling shows
        // no error. A failed lookup above is still returned as an error.
        if (!removed && cancel.is_set())
            return {};
        return removed;
    };
    return operations::BoundJob { core::OperationKind::DeletePermanently, std::move(work) };
}

// One flag covers the whole list: the targets are created either all as folders or all as files,
// and it also picks the operation kind.
operations::Job remote_create_job(std::vector<panels::PanelLocation> targets, bool folders)
{
    auto work = [targets = std::move(targets), folders](const core::CancelFlag& cancel, const core::ProgressSink&,
                                                        const core::ConflictResolver&) -> base::Result<void> {
        auto places = places_of(targets, cancel);
        if (!places)
            return tl::unexpected(places.error());
        return remote::create_remote_entries(*places, folders, cancel);
    };
    return operations::BoundJob { folders ? core::OperationKind::CreateFolder : core::OperationKind::CreateFile,
                                  std::move(work) };
}

} // namespace app::window
