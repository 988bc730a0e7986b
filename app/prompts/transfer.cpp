/*
 * Turns a copy, move or rename request into prompt data, and later turns the typed text into a
 * job; it runs no file operation itself. begin_transfer refuses unsupported requests and hands the
 * rest to open_transfer_prompt, which gathers candidates and history into a TransferPromptState.
 * accept_transfer receives that state back with the PromptAction, whose flag carries the operation
 * kind and whose payload carries the sources. Since the typed text can name another destination
 * than the one checked at opening, the accept judges the resolved locations anew. An unset
 * RemoteConnections callback counts as a "no" throughout.
 */
#include "app/prompts/transfer.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "app/archives/opened.hpp"
#include "app/operations/drops.hpp"
#include "app/panels/destinations.hpp"
#include "app/state/state_db.hpp"
#include "search/glob.hpp"

namespace app::prompts {

namespace fs = std::filesystem;
using panels::PanelLocation;

namespace {

// A move inside an extension's writable file system, or out of it into a local folder.
bool moves_in_extension(const PanelLocation& source, const std::optional<PanelLocation>& destination,
                        const RemoteConnections& remote)
{
    const auto* provider = source.as_provider();
    if (!provider || !remote.is_writable_extension_path || !remote.is_writable_extension_path(provider->path))
        return false;
    // A missing destination passes, so a move can open its prompt before a folder is chosen;
    // accept_transfer asks again with the resolved location.
    if (!destination || destination->as_local())
        return true;
    const auto* to = destination->as_provider();
    // Only the schemes are compared, not the folders. Whether the target lies below a moved entry
    // is decided by destination_inside.
    return to && to->path.scheme == provider->path.scheme;
}

// The numbers serve only for comparison in begin_transfer: equal means the same kind. Whatever is
// neither local nor in an archive counts as a provider path.
int kind_of(const PanelLocation& location)
{
    if (location.as_local())
        return 0;
    if (location.as_archive())
        return 1;
    return 2;
}

// Component-wise prefix of local paths, the path itself included.
bool local_within(const fs::path& inner, const fs::path& outer)
{
    // Normalizing works on the text alone, so "/a/x/../b" compares as "/a/b" without touching the
    // disk, and symbolic links are not followed.
    auto i = inner.lexically_normal();
    auto o = outer.lexically_normal();
    auto it = i.begin();
    for (auto part = o.begin(); part != o.end(); ++part, ++it) {
        if (part->empty() && std::next(part) == o.end())
            break; // a trailing "/" of the outer path
        // Whole components are compared, so "/data/ab" is not within "/data/a": the second names
        // differ although the strings share a prefix. An inner path that ends first is not within
        // either.
        if (it == i.end() || *it != *part)
            return false;
    }
    return true;
}

bool member_within(std::string_view inner, std::string_view outer)
{
    // An empty member is the archive's root, which contains each member.
    if (outer.empty())
        return true;
    // The slash test keeps siblings apart: for outer "docs", "docs/a" has '/' at index 4 and
    // matches, while "docs2" has '2' there and does not. The size test comes first so that the
    // index is in range.
    return inner == outer || (inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/');
}

bool same_archive(const PanelLocation::Archive& a, const PanelLocation::Archive& b)
{
    // One archive can be opened as two source objects, so when the pointers differ the locations
    // of the archive files decide.
    return a.source == b.source || a.source->location() == b.source->location();
}

bool destination_inside(const PanelLocation& destination, const PanelLocation& source,
                        const RemoteConnections& remote)
{
    if (destination.as_provider() && source.as_provider()) {
        const auto& to = destination.as_provider()->path;
        const auto& from = source.as_provider()->path;
        // The source's components must be a prefix of the destination's. The size test has to
        // precede std::equal, which would otherwise read past the end of a shorter destination:
        // from {a, b} to {a} stops at 1 < 2.
        if (remote.is_extension_path && remote.is_extension_path(from))
            return to.scheme == from.scheme && to.components.size() >= from.components.size()
                && std::equal(from.components.begin(), from.components.end(), to.components.begin());
        // The callback takes the destination first and the source second; swapping them would ask
        // the reverse question.
        return remote.same_endpoint && remote.same_endpoint(destination.as_provider()->path, source.as_provider()->path);
    }
    PanelLocation lifted = destination;
    // Climbs out of nested archives one level at a time, because a folder in an archive also lies
    // inside whatever holds that archive. With source "/d" and a destination inside "/d/a.zip",
    // the first step lifts to "/d/a.zip", which local_within then finds inside "/d".
    while (const auto* archive = lifted.as_archive()) {
        if (const auto* source_archive = source.as_archive(); source_archive && same_archive(*archive, *source_archive))
            return member_within(archive->member, source_archive->member);
        lifted = archive->source->location();
    }
    if (lifted.as_local() && source.as_local())
        return local_within(lifted.as_local()->path, source.as_local()->path);
    // Reached when the lifted destination and the source are not both local; here only the very
    // same location counts as inside.
    return lifted == source;
}

std::optional<PanelLocation> history_location(const state::HistoryEntry& entry)
{
    if (entry.archive_root) {
        // An entry inside an archive is stored as its full display text plus the archive's root.
        // Cutting the root's text off the front leaves the member: root "/d/a.zip" and value
        // "/d/a.zip/docs" leave "/docs", then "docs" once the slashes are gone.
        if (auto root = panels::from_saved_folder(*entry.archive_root)) {
            std::string shown = root->to_display_string();
            if (entry.value.starts_with(shown)) {
                std::string_view rest = std::string_view(entry.value).substr(shown.size());
                while (!rest.empty() && rest.front() == '/')
                    rest.remove_prefix(1);
                if (auto joined = panels::join_location(*root, rest))
                    return *joined;
            }
            // Falls back to the archive's root when the text does not start with it or the rest
            // cannot be joined.
            return root;
        }
        return std::nullopt;
    }
    // The parse gives an optional inside another wrapper, so both layers are tested before the
    // double dereference.
    if (auto provider = locations::ProviderPath::parse(entry.value); provider && *provider)
        return PanelLocation::provider(std::move(**provider));
    if (entry.value.starts_with('/'))
        return PanelLocation::local(entry.value);
    // Text that is neither a provider path nor absolute gives no candidate; the entry itself still
    // stays in the prompt's history.
    return std::nullopt;
}

std::vector<state::HistoryEntry> offered_history(const TransferEnvironment& environment, bool rename_mode)
{
    if (!environment.db)
        return {};
    state::LogChannel log = environment.log.value_or(state::LogChannel {});
    auto entries = state::read_path_history(*environment.db, "transfer", log);
    // The read can return entries recorded under other keys. Rename mode keeps them all, while a
    // plain copy or move offers only those recorded as "transfer".
    if (!rename_mode)
        std::erase_if(entries, [](const state::HistoryEntry& entry) { return entry.key != "transfer"; });
    return entries;
}

} // namespace

bool location_is_writable(const PanelLocation& location)
{
    if (location.as_local())
        return true;
    if (const auto* archive = location.as_archive())
        return archives::archive_is_writable(*archive->source);
    return false;
}

std::optional<TransferRequest> external_drop_request(const std::vector<std::string>& paths,
                                                     const PanelLocation& destination, bool is_move)
{
    // Which paths take part is the drop's own rule; this only makes the request of them.
    std::vector<fs::path> dropped(paths.begin(), paths.end());
    const auto* local = destination.as_local();
    // A destination that is not local has no path to compare the dropped files with, so the drop
    // rule receives an empty one.
    auto drop = operations::external_drop(dropped, local ? local->path.path() : fs::path());
    if (!drop)
        return std::nullopt;
    std::vector<PanelLocation> sources;
    for (auto& path : drop->sources)
        sources.push_back(PanelLocation::local(std::move(path)));
    return TransferRequest { std::move(sources), PanelLocation::local(drop->source_folder), destination, is_move };
}

std::optional<PanelLocation> opposite_destination(const PanelLocation& source_folder, const PanelLocation& opposite,
                                                  bool is_move, const RemoteConnections& remote)
{
    auto in_connection = [&](const PanelLocation& location) {
        const auto* provider = location.as_provider();
        return provider && remote.is_profile_location && remote.is_profile_location(provider->path);
    };
    if (opposite.as_archive())
        return location_is_writable(opposite) && !in_connection(source_folder) ? std::optional(opposite) : std::nullopt;
    if (opposite.as_provider()) {
        // Saved connections are tested before extension file systems because they accept copies as
        // well as moves; the extension branch below accepts moves only.
        if (in_connection(opposite) && !source_folder.as_archive())
            return opposite;
        if (is_move && moves_in_extension(source_folder, opposite, remote))
            return opposite;
        return std::nullopt;
    }
    return opposite;
}

base::Result<std::optional<TransferPrompt>> begin_transfer(const TransferRequest& request,
                                                          const TransferEnvironment& environment)
{
    const PanelLocation& folder = request.source_folder;
    for (const auto& source : request.sources) {
        // Being of one kind is enough for local and provider sources, which may come from
        // different folders. Archive entries must also be direct children of the source folder.
        bool same = kind_of(source) == kind_of(folder);
        if (same && source.as_archive())
            same = source.parent() == folder;
        if (!same)
            return base::fail("Transfer local, remote and archive entries in separate groups.");
    }

    if (request.destination && *request.destination == folder) {
        // When everything already lies in the destination there is nothing to do, and the empty
        // result ends the request before the later refusals can report an error. A single source
        // from elsewhere lets the request go on.
        bool all_here = std::all_of(request.sources.begin(), request.sources.end(),
                                    [&](const PanelLocation& source) { return source.parent() == folder; });
        if (all_here)
            return std::optional<TransferPrompt> {};
    }

    if (folder.as_provider()) {
        for (const auto& source : request.sources) {
            const auto* provider = source.as_provider();
            // Entries of an extension file system may be copied only to a local folder, or to one
            // not chosen yet.
            bool copies_out = provider && !request.is_move && environment.remote.is_extension_path
                && environment.remote.is_extension_path(provider->path) && (!request.destination || request.destination->as_local());
            bool moves = request.is_move && moves_in_extension(source, request.destination, environment.remote);
            // Without one of the two extension cases the entry must lie below a saved connection's
            // root, so the root itself cannot be transferred.
            if (!copies_out && !moves
                && (!provider || !environment.remote.is_profile_path || !environment.remote.is_profile_path(provider->path)))
                return base::fail("This provider does not support transferring these entries");
        }
    }

    // A move also removes the entries from their folder, so that folder must take writing.
    // Provider folders are left out because the loop above has judged their entries.
    if (request.is_move && !folder.as_provider() && !location_is_writable(folder))
        return base::fail("The source folder is read-only");

    if (request.destination) {
        const PanelLocation& destination = *request.destination;
        if (destination.as_archive()) {
            if (!location_is_writable(destination) || folder.as_provider())
                return base::fail("This transfer into an archive is unsupported");
        } else if (const auto* provider = destination.as_provider()) {
            bool saved = environment.remote.is_profile_location && environment.remote.is_profile_location(provider->path);
            // The empty test is needed because std::all_of is true for an empty list, which would
            // let a request without sources pass as a move inside the extension.
            bool inside_extension = request.is_move && !request.sources.empty()
                && std::all_of(request.sources.begin(), request.sources.end(), [&](const PanelLocation& source) {
                       return moves_in_extension(source, destination, environment.remote);
                   });
            if ((!saved && !inside_extension) || folder.as_archive())
                return base::fail("This transfer to a remote folder is unsupported");
        }
        // A source itself counts as inside, so dropping a folder onto itself is refused just like
        // dropping it into one of its subfolders.
        for (const auto& source : request.sources)
            if (destination_inside(destination, source, environment.remote))
                return base::fail("Choose a destination outside the dragged items");
    }

    return std::optional<TransferPrompt> { open_transfer_prompt(request, false, environment) };
}

TransferPrompt open_transfer_prompt(const TransferRequest& request, bool rename_mode,
                                    const TransferEnvironment& environment)
{
    std::string verb = rename_mode ? "Rename or move" : request.is_move ? "Move" : "Copy";
    // Only a count of exactly one reads the front element; an empty list takes the other branch
    // and is shown as "0 items".
    std::string heading = request.sources.size() == 1
        ? fmt::format("{} {}", verb, request.sources.front().display_name())
        : fmt::format("{} {} items", verb, request.sources.size());

    // The history key is fixed here and travels with the state, so accept_transfer records the
    // destination under the mode the prompt was opened in.
    TransferPromptState state { {}, request.source_folder, rename_mode ? "transfer/rename" : "transfer", rename_mode, {} };
    state.history = offered_history(environment, rename_mode);
    if (request.destination)
        state.candidates.push_back(*request.destination);
    if (std::find(state.candidates.begin(), state.candidates.end(), request.source_folder) == state.candidates.end())
        state.candidates.push_back(request.source_folder);
    for (const auto& entry : state.history) {
        auto location = history_location(entry);
        if (location && std::find(state.candidates.begin(), state.candidates.end(), *location) == state.candidates.end())
            state.candidates.push_back(std::move(*location));
    }
    // Longest text first puts a nested location ahead of the one containing it, for example
    // "/d/a.zip" before "/d". The stable sort keeps equally long texts in the order added:
    // destination, source folder, then history.
    std::stable_sort(state.candidates.begin(), state.candidates.end(), [](const PanelLocation& a, const PanelLocation& b) {
        return a.to_display_string().size() > b.to_display_string().size();
    });

    std::string initial;
    // Rename mode starts from the bare name even if a destination is given; accept_transfer
    // compares the text with this same name to recognize an unchanged rename.
    if (rename_mode && !request.sources.empty())
        initial = request.sources.front().display_name();
    else if (request.destination)
        initial = request.destination->to_display_string();

    core::OperationKind kind = request.is_move ? core::OperationKind::Move : core::OperationKind::Copy;
    // The first source stands for all of them. An archive member copied with no destination yet
    // becomes ExtractArchive, but with another archive as the destination it stays Copy.
    if (!request.is_move && !request.sources.empty()) {
        bool local_destination = !request.destination || request.destination->as_local();
        const PanelLocation& first = request.sources.front();
        if (first.as_archive() && local_destination)
            kind = core::OperationKind::ExtractArchive;
        else if (first.as_provider() && local_destination)
            kind = core::OperationKind::Download;
    }

    // The kind is stored as one byte in the action's flag, and accept_transfer casts it back to
    // learn what the prompt was opened for.
    PromptAction action = PromptAction::of(PromptKind::Transfer, LocationList { request.sources },
                                           static_cast<std::uint8_t>(kind));
    std::string title = rename_mode ? "Rename/Move" : core::operation_kind_title(kind);
    return TransferPrompt { std::move(action), std::move(title), std::move(heading), std::move(initial),
                            std::move(state) };
}

bool conflict_policy_available(core::ConflictPolicy policy, core::OperationKind kind,
                               const std::vector<PanelLocation>& sources, const std::optional<PanelLocation>& destination)
{
    using core::OperationKind;
    auto any_provider = std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s.as_provider() != nullptr; });
    auto all_local = std::all_of(sources.begin(), sources.end(), [](const auto& s) { return s.as_local() != nullptr; });
    switch (policy) {
    case core::ConflictPolicy::Append:
        // The destination is tested besides the kind because the kind is the one the prompt opened
        // with: local files copied to a typed remote path still arrive here as Copy.
        return kind != OperationKind::Download && kind != OperationKind::Upload && kind != OperationKind::Move
            && !any_provider && !(destination && destination->as_provider());
    case core::ConflictPolicy::Resume:
        // A missing destination does not rule Resume out; a known one must be local.
        return kind == OperationKind::Copy && all_local && !(destination && !destination->as_local());
    default:
        return true;
    }
}

base::Result<std::optional<TransferJob>> accept_transfer(const PromptAction& action, std::string_view text,
                                                        const std::optional<TransferPromptState>& prompt,
                                                        const TransferSettings& settings, bool operation_running,
                                                        const TransferEnvironment& environment,
                                                        const std::optional<fs::path>& home)
{
    if (operation_running)
        return base::fail(std::string(wait_for_operation));
    std::string_view trimmed = trim_space(text);
    if (trimmed.empty())
        return base::fail("Enter a destination path");
    auto opener_kind = static_cast<core::OperationKind>(action.flag);
    const auto* list = std::get_if<LocationList>(&action.payload);
    // Must live as long as the function, since the reference below binds to it when the payload
    // holds no location list.
    const std::vector<PanelLocation> no_sources;
    const auto& sources = list ? list->locations : no_sources;
    bool all_local = std::all_of(sources.begin(), sources.end(), [](const auto& s) { return s.as_local() != nullptr; });
    if (!prompt)
        return base::fail("Missing destination input");
    // The untrimmed text is compared, so "a.txt" ends with nothing to do while "a.txt " with a
    // trailing space counts as a new name.
    if (prompt->rename_mode && !sources.empty() && text == sources.front().display_name())
        return std::optional<TransferJob> {};

    std::vector<std::string> typed;
    if (settings.multiple_destinations)
        typed = TRY(panels::parse_destination_list(text));
    else
        typed.emplace_back(prompt->rename_mode ? text : trimmed);
    ResolutionContext resolution { prompt->candidates, prompt->source_folder, home };
    std::vector<PanelLocation> destinations;
    // All entries are tested for emptiness before the first is resolved, so a blank one gets this
    // message whatever its position in the list.
    for (const auto& entry : typed) {
        auto expanded = expand_path_input(entry);
        if (expanded.text().empty())
            return base::fail("Enter a destination path");
    }
    for (const auto& entry : typed)
        destinations.push_back(TRY(resolve_destination_text(resolution, expand_path_input(entry).text())));

    if (settings.multiple_destinations
        && !std::all_of(destinations.begin(), destinations.end(), [](const auto& d) { return d.as_local() != nullptr; }))
        return base::fail("Multiple destinations require local folders");

    // The checks below look at this one alone: it is either the single destination or one of
    // several that have all passed the local test.
    const PanelLocation& first = destinations.front();
    bool extension_move = opener_kind == core::OperationKind::Move && !sources.empty()
        && std::all_of(sources.begin(), sources.end(), [&](const PanelLocation& source) {
               return moves_in_extension(source, first, environment.remote);
           });
    // The typed path may be remote although the prompt opened with another destination, so sources
    // and target are both judged here. Sources must lie below a connection's root, while the
    // target may be the root itself.
    if (first.as_provider() && !extension_move) {
        for (const auto& source : sources) {
            bool ok = source.as_local()
                || (source.as_provider() && environment.remote.is_profile_path
                    && environment.remote.is_profile_path(source.as_provider()->path));
            if (!ok)
                return base::fail("Choose local files or entries inside a remote connection");
        }
        if (!environment.remote.is_profile_location || !environment.remote.is_profile_location(first.as_provider()->path))
            return base::fail("Choose a remote connection or folder");
    }

    core::CopyOptions options = opener_kind == core::OperationKind::Move ? settings.move_options : settings.copy_options;
    // A stored choice may not fit the typed destination. Resume for local files, for instance,
    // becomes Ask once an archive folder is typed.
    if (!conflict_policy_available(options.conflict, opener_kind, sources, first))
        options.conflict = core::ConflictPolicy::Ask;
    // A filter left in the stored options is dropped first, so the job carries one only when this
    // local copy asks for it.
    options.filter.reset();
    if (settings.file_filter_enabled && opener_kind == core::OperationKind::Copy && all_local && first.as_local()) {
        std::string_view pattern = trim_space(settings.file_filter);
        if (pattern.empty())
            return base::fail("Enter a file filter pattern");
        // Compiled only to reject a bad pattern before the job starts; the options carry the
        // trimmed text, not the compiled glob.
        auto glob = search::Glob::compile(pattern, search::GlobCase::Sensitive, search::GlobSyntax::Path,
                                          search::GlobDialect::Copy);
        if (!glob)
            return base::fail(glob.error().message());
        options.filter = std::string(pattern);
    }

    TransferJob job;
    job.sources = sources;
    job.options = options;
    job.is_move = opener_kind == core::OperationKind::Move;
    if (settings.multiple_destinations) {
        if (opener_kind != core::OperationKind::Copy || !all_local)
            return base::fail("Multiple destinations require a local copy");
        job.kind = core::OperationKind::Copy;
        job.multiple = true;
        job.destinations = destinations;
    } else {
        job.destinations = { first };
        job.kind = opener_kind;
        // A move keeps its kind whatever the destination. For the others the resolved destination
        // can change it: local files opened as Copy become Upload when a remote folder was typed.
        if (opener_kind != core::OperationKind::Move) {
            bool from_remote = std::any_of(sources.begin(), sources.end(), [&](const PanelLocation& s) {
                return s.as_provider() && environment.remote.is_profile_path
                    && environment.remote.is_profile_path(s.as_provider()->path);
            });
            bool from_archive = std::any_of(sources.begin(), sources.end(), [](const auto& s) { return s.as_archive() != nullptr; });
            // Remote sources are tested first so that copying them to another remote folder is not
            // turned into an Upload.
            if (from_remote) {
                if (first.as_local())
                    job.kind = core::OperationKind::Download;
            } else if (first.as_provider()) {
                job.kind = core::OperationKind::Upload;
            } else if (from_archive && !first.as_archive()) {
                job.kind = core::OperationKind::ExtractArchive;
            }
        }
    }

    // Comes after the last refusal, so a rejected text is never remembered.
    if (environment.db) {
        std::vector<state::HistoryEntry> remembered;
        for (const auto& destination : destinations) {
            state::HistoryEntry entry;
            entry.value = destination.to_display_string();
            // Stores the archive with an empty member as the root, which lets history_location
            // split the display text into archive and member again.
            if (const auto* archive = destination.as_archive())
                entry.archive_root = panels::to_saved(PanelLocation::archive(archive->source, ""));
            std::error_code ec;
            // The error_code overload keeps a missing or unreadable path from throwing; it then
            // counts as no folder. Other locations are not looked up and count as folders except
            // in rename mode.
            entry.folder = destination.as_local() ? fs::is_directory(destination.as_local()->path, ec) : !prompt->rename_mode;
            remembered.push_back(std::move(entry));
        }
        // Another window holding the database must not stall this one: wait briefly, then log.
        (void)environment.db->set_busy_timeout(history_busy_timeout_ms);
        state::record_path_history(*environment.db, prompt->history_key, remembered,
                                   environment.log.value_or(state::LogChannel {}));
        (void)environment.db->set_busy_timeout(state::state_busy_timeout_ms);
    }
    return std::optional<TransferJob> { std::move(job) };
}

} // namespace app::prompts
