/*
 * Copies and moves entries into, out of and between archives, and creates empty entries in them.
 * run_archive_transfer first turns a destination that names a new entry into a parent folder plus
 * a name, then picks transfer_into_archive or extract_from_archive by the kind of destination.
 * Work that changes an archive holds archive_write_lock from taking the file's fingerprint until
 * rewrite_archive has returned. Conflicts are settled before anything is written into an archive,
 * and a move removes its originals only with or after the write of the copies. A set cancel flag
 * ends the work early without being reported as a failure.
 */
#include "app/archives/transfer.hpp"

#include <algorithm>
#include <set>
#include <sys/stat.h>

#include "app/archives/extract.hpp"
#include "app/archives/write.hpp"
#include "base/utf8.hpp"
#include "core/removal.hpp"

namespace app::archives {

using panels::PanelLocation;
namespace fs = std::filesystem;

namespace {

// Two handles opened separately on one file count as the same archive, provided the same backend
// reads it.
bool same_archive(const panels::ArchiveSource& a, const panels::ArchiveSource& b)
{
    return &a == &b || (a.backend().id == b.backend().id && a.location() == b.location());
}

// `member` is `folder` or lies below it; the empty folder is the archive's root.
bool member_within(std::string_view member, std::string_view folder)
{
    if (folder.empty() || member == folder)
        return true;
    // The slash test keeps a mere common prefix out: "srcs/a" begins with "src" but is not below
    // it.
    return member.size() > folder.size() && member.substr(0, folder.size()) == folder && member[folder.size()] == '/';
}

// The root is the empty string, so joining to it must not add a slash: "" and "a.txt" give
// "a.txt", while "docs" and "a.txt" give "docs/a.txt".
std::string join_member(const std::string& folder, const std::string& relative)
{
    return folder.empty() ? relative : folder + "/" + relative;
}

// Without a slash, find returns npos and the whole name comes back.
std::string first_component(const std::string& relative) { return relative.substr(0, relative.find('/')); }

// Gives "a/b" for "a/b/c" and the empty string for "a". Loops that climb towards the root rely on
// that empty string to stop.
std::string parent_member(const std::string& member)
{
    auto slash = member.rfind('/');
    return slash == std::string::npos ? std::string() : member.substr(0, slash);
}

std::string display_of(const PanelLocation& location) { return location.to_display_string(); }

core::CopyProgress copy_progress(const std::string& current, std::uint64_t bytes_done, std::uint64_t bytes_total,
                                 std::uint32_t done, std::uint32_t total)
{
    core::CopyProgress p;
    // Member names may hold bytes that are not UTF-8, so the name shown is a lossy conversion and
    // must not be used to find the entry again.
    p.name = base::utf8::lossy(current);
    p.bytes_done = bytes_done;
    p.total_bytes = bytes_total;
    p.files_done = done;
    p.total_files = total;
    return p;
}

// The returned function keeps a reference to `calls`, which therefore has to outlive it. Without a
// progress callback the sink is empty.
WriteProgressSink write_sink(const TransferCalls& calls)
{
    if (!calls.progress)
        return {};
    return [&calls](const WriteProgress& p) {
        calls.progress(copy_progress(p.current, p.bytes_done, p.bytes_total, p.entries_done, p.entries_total));
    };
}

// A valid name of one archive entry: not empty, no "." or "..", no separators or NUL.
bool valid_entry_name(std::string_view name)
{
    // The explicit length of 3 puts the NUL into the searched set; a view made from the bare
    // literal would end before it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The local file of a source that is a plain file (for the self check).
std::optional<std::pair<dev_t, ino_t>> file_identity(const fs::path& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a file has the identity of the file itself.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return std::pair { st.st_dev, st.st_ino };
}

// `target` is the full member path after any renaming. `entry` points into the vector of prepared
// entries, which must not be changed while additions exist.
struct Addition {
    std::string target;
    const PreparedEntry* entry;
};

} // namespace

// True when `a` is `b` or lies anywhere below it, also through nested archives: a member of
// /data/a.zip lies within /data, because the check goes on with the archive's own location.
bool location_lies_within(const PanelLocation& a, const PanelLocation& b)
{
    if (a == b)
        return true;
    if (const auto* outer = b.as_local()) {
        if (const auto* local = a.as_local()) {
            const std::string& p = outer->path.native();
            const std::string& q = local->path.native();
            // The root already ends in a slash, so the general test below would look for a second
            // one and reject "/home".
            if (p == "/")
                return !q.empty() && q.front() == '/';
            // For "/a/b", the path "/a/bc" is rejected because the character after the prefix is
            // "c" and not a slash.
            return q.size() > p.size() && q.compare(0, p.size(), p) == 0 && q[p.size()] == '/';
        }
    }
    if (const auto* folder = b.as_archive())
        if (const auto* member = a.as_archive())
            if (same_archive(*member->source, *folder->source) && member_within(member->member, folder->member))
                return true;
    // A member of an archive that itself lies within `b`.
    if (const auto* member = a.as_archive())
        return location_lies_within(member->source->location(), b);
    return false;
}

// Puts the number before the last extension: "a.tar.gz" becomes "a.tar (1).gz". The caller decides
// through `taken` which names are free.
base::Result<std::string> numbered_entry_name(const std::string& name, const std::function<bool(const std::string&)>& taken)
{
    auto dot = name.rfind('.');
    // A dot at the very start belongs to the name, so ".profile" becomes ".profile (1)" and not "
    // (1).profile".
    std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    if (stem.empty())
        return base::fail("Missing entry name");
    // The limit ends the search with an error if `taken` keeps refusing.
    for (int n = 1; n <= 10'000; ++n) {
        std::string candidate = stem + " (" + std::to_string(n) + ")" + extension;
        if (!taken(candidate))
            return candidate;
    }
    return base::fail("No available archive entry name");
}

// Returns where the first moved top-level entry ended up. The result is empty for a copy, after a
// cancel, or when no top-level entry was left to move.
base::Result<std::optional<PanelLocation>> transfer_into_archive(const ArchiveTransfer& transfer, const TransferCalls& calls)
{
    const auto* destination = transfer.destination.as_archive();
    if (!destination)
        return base::fail("Expected an archive folder");
    const auto& cancel = calls.cancel;
    auto context = transfer.context.clone();
    // Held to the end of the function, so that no other holder of this lock rewrites the archive
    // between the listing and the write that rests on it.
    std::lock_guard lock(archive_write_lock());

    const auto& handle = destination->source;
    if (!archive_is_writable(*handle))
        return base::fail("Destination archive is read-only");
    // Taken before the listing, so a change to the file after this point makes it differ from the
    // fingerprint handed to rewrite_archive.
    auto [archive_file, fingerprint] = TRY(archive_local_source(transfer.destination));
    auto listing = TRY(open_archive_and_list(handle, context));
    const std::string& folder = destination->member;
    if (!folder.empty()) {
        TRY(validate_archive_path(folder));
        // Climbs from the folder to the root and fails only if a level is a file. Levels that are
        // not listed pass: "docs/new" is accepted when neither part has a node.
        for (std::string at = folder; !at.empty(); at = parent_member(at))
            if (auto it = listing->nodes.find(at); it != listing->nodes.end() && !it->second.is_dir)
                return base::fail("Archive destination folder does not exist");
    }

    const auto* first_archive_source = transfer.sources.empty() ? nullptr : transfer.sources.front().as_archive();
    std::optional<std::pair<fs::path, core::FileFingerprint>> source_archive;
    // A move out of an archive has to rewrite that archive too, so it is checked and fingerprinted
    // before any work starts. The first source stands for all of them.
    if (transfer.is_move && first_archive_source) {
        if (!archive_is_writable(*first_archive_source->source))
            return base::fail("Source archive is read-only");
        source_archive = TRY(archive_local_source(transfer.sources.front()));
    }
    bool within_destination = first_archive_source && same_archive(*first_archive_source->source, *handle);

    auto prepared = TRY(archive_selected_entries(transfer.sources, context, cancel, transfer.new_name));

    // Nothing may end up replacing itself or the archive it is read from.
    auto archive_identity = file_identity(archive_file);
    for (const auto& entry : prepared) {
        // Entries below a top-level one follow from it, so checking the top level is enough.
        if (entry.relative.find('/') != std::string::npos)
            continue;
        // Device and inode numbers recognize the archive under another path or through a link. The
        // test of archive_identity is needed because two failed lookups would otherwise compare
        // equal.
        if (const auto* local = entry.source.as_local(); local && !entry.is_dir && archive_identity
            && file_identity(local->path) == archive_identity)
            return base::fail("An entry cannot be transferred into itself");
        // Covers a folder sent into its own subfolder, and also a local folder that contains the
        // archive, such as /data sent into /data/a.zip.
        if (location_lies_within(transfer.destination, entry.source))
            return base::fail("An entry cannot be transferred into itself");
        if (PanelLocation::archive(handle, join_member(folder, entry.relative)) == entry.source)
            return base::fail("An entry cannot be transferred into itself");
    }

    // Collected for all entries before any conflict is settled, so that a new name cannot take the
    // place of an entry that comes later in the loop.
    std::set<std::string> targets;
    for (const auto& entry : prepared)
        targets.insert(join_member(folder, entry.relative));
    // Final targets so far, including new names, which `targets` does not contain.
    std::set<std::string> claimed;
    // Top-level names with something skipped at or below them. A move must leave these in the
    // source.
    std::set<std::string> skipped_top;
    std::map<std::string, std::string> renamed_top; // top-level relative name → its target
    std::vector<Addition> additions;
    // A copy, because an answer that applies to all conflicts changes it for the entries that
    // follow.
    core::ConflictPolicy policy = transfer.options.conflict;

    for (const auto& entry : prepared) {
        std::string target = join_member(folder, entry.relative);
        auto existing = listing->nodes.find(target);
        if (existing != listing->nodes.end()) {
            // A folder cannot replace a file, nor the reverse, and an existing symbolic link is
            // not replaced at all. The whole transfer stops here, before anything is written.
            if (existing->second.is_symlink || existing->second.is_dir != entry.is_dir)
                return base::fail("Conflicting archive entry type: " + target);
            if (entry.is_dir)
                continue; // merged into the existing folder
            enum class Choice { Replace, Skip, Rename } choice = Choice::Replace;
            std::optional<std::string> answered_name;
            auto decide_by_policy = [&](core::ConflictPolicy p) -> base::Result<void> {
                switch (p) {
                case core::ConflictPolicy::Overwrite:
                case core::ConflictPolicy::Append: choice = Choice::Replace; break;
                case core::ConflictPolicy::Skip: choice = Choice::Skip; break;
                case core::ConflictPolicy::Rename: choice = Choice::Rename; break;
                case core::ConflictPolicy::Resume: return base::fail("Resume is available for local copies only");
                case core::ConflictPolicy::OnlyNewer: {
                    // Both times are in milliseconds: 2 seconds and 500000000 nanoseconds give
                    // 2500. A missing time or one before 1970 counts as 0, so an existing entry
                    // dated 0 or later wins. Equal times skip as well.
                    double source_ms = entry.modified && entry.modified->seconds >= 0
                        ? double(entry.modified->seconds) * 1000.0 + entry.modified->nanoseconds / 1e6
                        : 0.0;
                    choice = existing->second.modified < source_ms ? Choice::Replace : Choice::Skip;
                    break;
                }
                case core::ConflictPolicy::Ask: break;
                }
                return {};
            };
            if (policy == core::ConflictPolicy::Ask) {
                // With nobody to ask, the conflict counts as cancelled; nothing is overwritten by
                // default.
                core::ConflictAnswer answer = calls.ask
                    ? calls.ask(fs::path(display_of(entry.source)), fs::path(display_of(PanelLocation::archive(handle, target))))
                    : core::ConflictAnswer::cancel();
                using K = core::ConflictAnswer::Kind;
                switch (answer.kind) {
                case K::Overwrite: choice = Choice::Replace; break;
                case K::OverwriteAll: policy = core::ConflictPolicy::Overwrite; choice = Choice::Replace; break;
                case K::Skip: choice = Choice::Skip; break;
                case K::SkipAll: policy = core::ConflictPolicy::Skip; choice = Choice::Skip; break;
                case K::Rename: choice = Choice::Rename; answered_name = answer.name; break;
                // Raises the caller's flag, so the caller sees a cancel and not a completed
                // transfer. Nothing has been written yet.
                case K::Cancel: cancel.set(); return std::optional<PanelLocation>();
                }
            } else {
                TRY(decide_by_policy(policy));
            }
            if (choice == Choice::Skip) {
                // Skipping "docs/a.txt" marks "docs", so a move keeps that whole folder in the
                // source, although its other files are still copied.
                skipped_top.insert(first_component(entry.relative));
                continue;
            }
            if (choice == Choice::Rename) {
                std::string parent = parent_member(target);
                // A name is free only if it is not in the archive, not planned for another entry
                // and not already given out in this loop.
                auto taken = [&](const std::string& name) {
                    std::string full = join_member(parent, name);
                    return listing->nodes.count(full) > 0 || targets.count(full) > 0 || claimed.count(full) > 0;
                };
                // Cuts the bare name from the target: for "docs/a.txt" the parent has 4 characters
                // and the name starts at index 5.
                std::string name = answered_name ? *answered_name
                                                 : TRY(numbered_entry_name(target.substr(parent.empty() ? 0 : parent.size() + 1), taken));
                // An answered name comes from outside and could contain a slash, which would put
                // the entry into another folder.
                if (!valid_entry_name(name))
                    return base::fail("Invalid archive entry name");
                std::string full = join_member(parent, name);
                // A numbered name has already passed this test; it matters for an answered one.
                if (taken(name))
                    return base::fail("Archive destination already exists: " + full);
                target = full;
                // Only files get this far, since folders are merged above, so a renamed top-level
                // entry has no children whose paths would need to follow.
                if (entry.relative.find('/') == std::string::npos)
                    renamed_top[entry.relative] = target;
            }
        }
        // The target may itself be an archive, nested in the destination, that one of the sources
        // is read from; replacing it would destroy that source.
        for (const auto& source : transfer.sources)
            if (location_lies_within(source, PanelLocation::archive(handle, target)))
                return base::fail("Transfer would overwrite a source archive");
        claimed.insert(target);
        additions.push_back({ target, &entry });
    }

    // Asking about conflicts can take long. Originals that changed since they were prepared stop
    // the move before the write.
    if (transfer.is_move) {
        for (const auto& entry : prepared)
            TRY(ensure_transfer_source_unchanged(entry));
        if (source_archive)
            TRY(core::ensure_source_unchanged(source_archive->second, source_archive->first));
    }
    if (cancel.is_set())
        return std::optional<PanelLocation>();

    // The top-level entries that were neither skipped nor stopped by a skipped child.
    std::vector<const PreparedEntry*> kept;
    // Merged folders are kept too, although they add no entry of their own, so a move also removes
    // them from the source.
    for (const auto& entry : prepared)
        if (entry.relative.find('/') == std::string::npos && !skipped_top.count(entry.relative))
            kept.push_back(&entry);

    archive_api::ArchiveEdit edit;
    // Within one archive, the removals and additions go into a single edit, so no second rewrite
    // is needed.
    if (transfer.is_move && within_destination)
        for (const auto* entry : kept)
            edit.removals.push_back(*entry->source.archive_member());
    std::vector<PreparedEntry> written;
    written.reserve(additions.size());
    for (const auto& addition : additions) {
        // The entries are copied because the originals must keep their `relative` paths for the
        // checks and lookups further down.
        PreparedEntry copy = *addition.entry;
        copy.relative = addition.target;
        written.push_back(std::move(copy));
    }
    // Stays the old fingerprint when there is nothing to write, for instance when each file was
    // skipped; otherwise it describes the rewritten archive.
    core::FileFingerprint after = fingerprint;
    if (!edit.removals.empty() || !written.empty()) {
        auto progress = std::make_shared<WriteProgress>();
        edit.additions = to_input_entries(written, context, cancel, progress, write_sink(calls));
        after = TRY(rewrite_archive(handle, edit, fingerprint, context, cancel));
    }

    std::optional<PanelLocation> first;
    // After a cancel the originals stay where they are, even if the copies have been written.
    if (transfer.is_move && !kept.empty() && !cancel.is_set()) {
        if (!within_destination) {
            // The archive must still be as it was just written before the originals are given up.
            TRY(core::ensure_source_unchanged(after, archive_file));
            if (first_archive_source) {
                archive_api::ArchiveEdit removal;
                for (const auto* entry : kept)
                    removal.removals.push_back(*entry->source.archive_member());
                // If both archives are the same file yet did not count as the same archive, for
                // example through different backends, the write above has outdated the earlier
                // fingerprint, so the new one is used.
                auto against = source_archive && source_archive->first == archive_file ? after : source_archive->second;
                TRY(rewrite_archive(first_archive_source->source, removal, against, context, cancel));
            } else {
                for (const auto* entry : kept) {
                    // A cancel between two entries leaves the remaining originals in place.
                    if (cancel.is_set())
                        break;
                    std::string top = entry->relative;
                    // Checks the entry and all below it: "docs" matches "docs/a.txt" but not
                    // "docs2/a.txt".
                    for (const auto& e : prepared)
                        if (e.relative == top || e.relative.starts_with(top + "/"))
                            TRY(ensure_transfer_source_unchanged(e));
                    // Repeated for each entry, because the archive may change while earlier
                    // originals go to the trash.
                    TRY(core::ensure_source_unchanged(after, archive_file));
                    TRY(core::trash_entry(entry->source.as_local()->path.path()));
                }
            }
        }
        const PreparedEntry* top = kept.front();
        auto renamed = renamed_top.find(top->relative);
        first = PanelLocation::archive(handle, renamed != renamed_top.end() ? renamed->second : join_member(folder, top->relative));
    }
    return first;
}

// The sources must all be members of one archive, since only the handle of the first is used. A
// move deletes the extracted members from the archive afterwards.
base::Result<void> extract_from_archive(const ArchiveTransfer& transfer, const TransferCalls& calls)
{
    const auto* local = transfer.destination.as_local();
    if (!local)
        return base::fail("Choose a local or remote destination");
    std::vector<std::string> members;
    for (const auto& source : transfer.sources) {
        const auto* member = source.as_archive();
        if (!member)
            return base::fail("Expected an archive entry");
        members.push_back(member->member);
    }
    // Must come before the first source is looked at below.
    if (members.empty())
        return {};
    const auto& handle = transfer.sources.front().as_archive()->source;
    std::error_code ec;
    fs::create_directories(local->path.path(), ec);
    if (ec)
        return base::fail(base::Error(ec.message()).context("Creating " + local->path.string()));

    // Left unlocked for a plain extraction, which does not change the archive. A move locks it
    // before the fingerprint is taken and holds it through the rewrite.
    std::unique_lock<std::mutex> lock(archive_write_lock(), std::defer_lock);
    std::optional<core::FileFingerprint> fingerprint;
    if (transfer.is_move) {
        lock.lock();
        if (!archive_is_writable(*handle))
            return base::fail("Source archive is read-only");
        fingerprint = TRY(archive_local_source(transfer.sources.front())).second;
    }
    ExtractRequest request;
    request.archive = handle;
    request.members = members;
    request.destination = local->path.path();
    request.is_move = transfer.is_move;
    request.policy = transfer.options.conflict;
    request.new_name = transfer.new_name;
    request.context = transfer.context.clone();
    request.cancel = calls.cancel;
    // Without a callback a conflict is answered with cancel, as in transfer_into_archive.
    request.ask = [&calls](const std::string& display, const fs::path& shown) {
        return calls.ask ? calls.ask(fs::path(display), shown) : core::ConflictAnswer::cancel();
    };
    if (calls.progress)
        request.progress = [&calls](const ExtractionProgress& p) {
            calls.progress(copy_progress(p.current, p.bytes_done, p.bytes_total, p.entries_done, p.entries_total));
        };
    auto result = TRY(extract_archive_entries(request));
    // `kept` lists the members that the move now removes from the archive. After a cancel nothing
    // is removed, so extracted files then exist in both places.
    if (transfer.is_move && !result.kept.empty() && !calls.cancel.is_set()) {
        archive_api::ArchiveEdit edit;
        edit.removals = result.kept;
        TRY(rewrite_archive(handle, edit, *fingerprint, request.context, calls.cancel));
    }
    return {};
}

namespace {

// A destination that is no existing folder names the single entry to create: the entry
// goes into its parent under that name. None when the move would put an entry onto itself.
base::Result<std::optional<ArchiveTransfer>> resolve_destination(const ArchiveTransfer& transfer)
{
    ArchiveTransfer out = transfer;
    // With a name already given, the destination is taken to be the folder.
    if (transfer.new_name)
        return std::optional<ArchiveTransfer>(std::move(out));
    bool named = false;
    if (const auto* local = transfer.destination.as_local()) {
        std::error_code ec;
        // True for a missing path and also for an existing file. The error_code form reports a
        // failed lookup as false instead of throwing.
        named = !fs::is_directory(local->path.path(), ec);
    } else if (const auto* member = transfer.destination.as_archive(); member && !member->member.empty()) {
        auto listing = TRY(open_archive_and_list(member->source, transfer.context));
        auto it = listing->nodes.find(member->member);
        named = it == listing->nodes.end() || !it->second.is_dir;
    }
    if (!named)
        return std::optional<ArchiveTransfer>(std::move(out));
    // One name cannot serve several entries.
    if (transfer.sources.size() != 1)
        return base::fail("Choose one entry for a named destination");
    if (transfer.is_move && transfer.destination == transfer.sources.front())
        return std::optional<ArchiveTransfer>();
    // For a missing /data/new.txt, the name becomes "new.txt" and the destination /data.
    std::string name = transfer.destination.display_name();
    if (!valid_entry_name(name))
        return base::fail("Enter a valid filename");
    auto parent = transfer.destination.parent();
    if (!parent)
        return base::fail("Choose a destination with a parent folder");
    out.new_name = std::move(name);
    out.destination = std::move(*parent);
    return std::optional<ArchiveTransfer>(std::move(out));
}

} // namespace

// The single place where the kind of transfer is chosen. Mismatched kinds of source and
// destination are refused at once, outside the rule that a cancel hides errors.
base::Result<void> run_archive_transfer(const ArchiveTransfer& requested, const TransferCalls& calls)
{
    auto resolved = TRY(resolve_destination(requested));
    // A move of an entry onto itself counts as done.
    if (!resolved)
        return {};
    const ArchiveTransfer& transfer = *resolved;
    base::Result<void> outcome;
    if (transfer.destination.as_archive()) {
        auto moved = transfer_into_archive(transfer, calls);
        if (!moved)
            outcome = tl::unexpected(moved.error());
    } else if (transfer.destination.as_local() && !transfer.sources.empty() && transfer.sources.front().as_archive()) {
        outcome = extract_from_archive(transfer, calls);
    } else if (transfer.destination.as_local()) {
        return base::fail("Expected an archive source");
    } else {
        return base::fail("Destination filesystem is read-only");
    }
    // Work done before a cancel stays; a cancel is no failure.
    if (!outcome && calls.cancel.is_set())
        return {};
    return outcome;
}

// Creates empty files, or folders if `folders` is set. The names are checked first without the
// lock; the archive is then listed and written once under it, so an error in one name leaves the
// archive unchanged.
base::Result<void> create_archive_entries(const std::vector<PanelLocation>& entries, const PanelLocation& destination,
                                          bool folders, const FileSystemContext& context, const core::CancelFlag& cancel)
{
    const auto* folder = destination.as_archive();
    if (!folder)
        return base::fail("Invalid creation path");
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        const auto* member = entry.as_archive();
        if (!member)
            return base::fail("Invalid creation path");
        // Entries must lie strictly below the destination; the folder itself is refused.
        if (!same_archive(*member->source, *folder->source) || member->member == folder->member
            || !member_within(member->member, folder->member))
            return base::fail("Invalid archive entry name");
        // The extra 1 skips the slash: "docs" and "docs/a.txt" give "a.txt". Only the encoding of
        // this part is checked; the full member path is what gets stored.
        std::string relative = folder->member.empty() ? member->member : member->member.substr(folder->member.size() + 1);
        if (!base::utf8::is_valid(relative))
            return base::fail("Invalid archive entry name");
        names.push_back(member->member);
    }
    if (!folder->member.empty() && !validate_archive_path(folder->member))
        return base::fail("Expected an archive folder");
    auto ctx = context.clone();
    std::lock_guard lock(archive_write_lock());
    auto source = archive_local_source(destination);
    if (!source)
        return base::fail("The archive has no local source");
    auto listing = TRY(open_archive_and_list(folder->source, ctx));
    // Stricter than transfer_into_archive: the folder must have a node of its own in the listing.
    // The root needs none.
    if (!folder->member.empty())
        if (auto it = listing->nodes.find(folder->member); it == listing->nodes.end() || !it->second.is_dir)
            return base::fail("Archive destination folder does not exist");
    archive_api::ArchiveEdit edit;
    std::set<std::string> added;
    for (const auto& name : names) {
        if (cancel.is_set())
            break;
        TRY(validate_archive_path(name));
        // Checks the levels between the entry and the destination: for "docs/a/b/c.txt" in "docs"
        // these are "docs/a/b" and "docs/a". A missing level is accepted, a file is not.
        for (std::string at = parent_member(name); !at.empty() && member_within(at, folder->member) && at != folder->member;
             at = parent_member(at))
            if (auto it = listing->nodes.find(at); it != listing->nodes.end() && !it->second.is_dir)
                return base::fail("Archive destination folder does not exist");
        if (auto it = listing->nodes.find(name); it != listing->nodes.end()) {
            if (!folders && !it->second.is_dir && !it->second.is_symlink)
                continue; // an existing file stays as it is
            return base::fail("An entry already exists with this name");
        }
        // A name given twice is added once.
        if (!added.insert(name).second)
            continue;
        archive_api::ArchiveInputEntry input;
        input.path = name;
        input.modified = archive_api::Timestamp { std::chrono::duration_cast<std::chrono::seconds>(
                                                      std::chrono::system_clock::now().time_since_epoch())
                                                      .count(),
                                                  0 };
        if (folders) {
            input.mode = 0755;
        } else {
            input.mode = 0644;
            // The content is a file of zero bytes, handed over when the archive asks for it.
            input.content = [](const archive_api::ContentConsumer& consumer) {
                auto empty = archive_api::VirtualFile::from_shared_bytes(std::make_shared<const std::string>());
                return consumer(empty);
            };
        }
        edit.additions.push_back(std::move(input));
    }
    // If all files existed already, or after a cancel, the archive is not rewritten at all.
    if (edit.additions.empty() || cancel.is_set())
        return {};
    TRY(rewrite_archive(folder->source, edit, source->second, ctx, cancel));
    return {};
}

} // namespace app::archives
