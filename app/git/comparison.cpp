/*
 * Compares two states of a repository through libgit2 and flattens the result into rows for
 * display, with the titles, row texts and navigation that go with them. run_git_comparison calls
 * compare, which picks the two sides from the target, finds renames where both sides are stored in
 * Git, and lets RowBuilder turn the diff into rows and change starts. The result is then weighed
 * against the previous one, so an equal comparison or an equal error is reported as unchanged.
 * RevisionInputs keeps the chosen revisions and the pairs to go back to.
 */
#include "app/git/comparison.hpp"

#include <cstring>

#include "app/git/libgit2_handles.hpp"
#include "app/git/repository.hpp"
#include "base/utf8.hpp"

namespace app::git {

namespace fs = std::filesystem;

namespace {

// Untracked files share the label Added, since their whole content is new. The return after the
// switch gives a value outside the enumerators a label as well.
std::string_view status_label(git_delta_t status)
{
    switch (status) {
    case GIT_DELTA_ADDED:
    case GIT_DELTA_UNTRACKED:
        return "Added";
    case GIT_DELTA_UNMODIFIED:
        return "Unmodified";
    case GIT_DELTA_DELETED:
        return "Deleted";
    case GIT_DELTA_MODIFIED:
        return "Modified";
    case GIT_DELTA_RENAMED:
        return "Renamed";
    case GIT_DELTA_COPIED:
        return "Copied";
    case GIT_DELTA_IGNORED:
        return "Ignored";
    case GIT_DELTA_TYPECHANGE:
        return "Typechange";
    case GIT_DELTA_UNREADABLE:
        return "Unreadable";
    case GIT_DELTA_CONFLICTED:
        return "Conflicted";
    }
    return "Modified";
}

std::string_view mode_name(std::uint16_t mode)
{
    switch (mode) {
    case GIT_FILEMODE_TREE:
        return "Tree";
    case GIT_FILEMODE_BLOB:
        return "Blob";
    case GIT_FILEMODE_BLOB_EXECUTABLE:
        return "BlobExecutable";
    case GIT_FILEMODE_LINK:
        return "Link";
    case GIT_FILEMODE_COMMIT:
        return "Commit";
    // This octal mode has no GIT_FILEMODE constant, so it is written as a number.
    case 0100664:
        return "BlobGroupWritable";
    default:
        return "Unreadable";
    }
}

// Cuts from the end only, so indentation stays. With " \t\r\n", a hunk header loses its line break
// and any blanks before it.
std::string trim_end(std::string text, std::string_view chars)
{
    while (!text.empty() && chars.find(text.back()) != std::string_view::npos)
        text.pop_back();
    return text;
}

// Builds rows from the diff's deltas under the row and text limits.
class RowBuilder {
public:
    // Keeps a reference to the comparison and fills it in place, so the comparison must outlive
    // the builder. The text count and the done flag run across all files of a diff.
    explicit RowBuilder(Comparison& out)
        : m_out(out)
    { }

    base::Result<void> add_diff(git_diff* diff)
    {
        std::size_t deltas = lg::libgit2().git_diff_num_deltas(diff);
        for (std::size_t d = 0; d < deltas && !m_done; ++d) {
            // The line loop in add_delta checks the limits only when a file has lines. This check
            // bounds a diff of many files that give just a header and a message, such as binary
            // ones. Truncation counts as success.
            if (m_out.rows.size() > comparison_row_limit) {
                m_out.rows.emplace_back(MessageRow { "Comparison truncated" });
                return {};
            }
            TRY(add_delta(diff, d));
        }
        return {};
    }

private:
    // Adds a header row, then either one message row or the hunks with their lines. Conflicts and
    // submodules return before a patch is made.
    base::Result<void> add_delta(git_diff* diff, std::size_t index)
    {
        const git_diff_delta* delta = lg::libgit2().git_diff_get_delta(diff, index);
        // Recorded before the header is added, so the start is the header's own row.
        m_out.change_starts.push_back(m_out.rows.size());
        FileHeaderRow header;
        header.label = std::string(status_label(delta->status));
        // Mode 0 marks a side that does not exist. Without this test an added or deleted file
        // would show a mode change from or to nothing.
        bool both_sides = delta->old_file.mode != 0 && delta->new_file.mode != 0;
        if (both_sides && delta->old_file.mode != delta->new_file.mode)
            header.label += " · " + std::string(mode_name(delta->old_file.mode)) + " → "
                + std::string(mode_name(delta->new_file.mode));
        // libgit2 fills in both paths even for an added or deleted file, so the status decides
        // which side is shown.
        bool added = delta->status == GIT_DELTA_ADDED || delta->status == GIT_DELTA_UNTRACKED;
        if (!added && delta->old_file.path)
            header.old_path = base::utf8::lossy(delta->old_file.path);
        if (delta->status != GIT_DELTA_DELETED && delta->new_file.path)
            header.new_path = base::utf8::lossy(delta->new_file.path);
        m_out.rows.emplace_back(std::move(header));

        if (delta->status == GIT_DELTA_CONFLICTED) {
            m_out.rows.emplace_back(MessageRow { "Resolve this conflict in the working file." });
            return {};
        }
        if (delta->old_file.mode == GIT_FILEMODE_COMMIT || delta->new_file.mode == GIT_FILEMODE_COMMIT) {
            m_out.rows.emplace_back(MessageRow { "Submodule reference changed." });
            return {};
        }
        git_patch* raw_patch = nullptr;
        if (int c = lg::libgit2().git_patch_from_diff(&raw_patch, diff, index); c < 0)
            return base::fail(lg::last_error(c));
        lg::Patch patch(raw_patch);
        const git_diff_delta* patched = patch ? lg::libgit2().git_patch_get_delta(patch.get()) : delta;
        // The flags are read after the patch is made, because libgit2 may settle whether a file is
        // binary only on loading its content. Files above max_size get the same flag, hence the
        // joint message.
        if ((delta->flags & GIT_DIFF_FLAG_BINARY) || (patched->flags & GIT_DIFF_FLAG_BINARY)) {
            m_out.rows.emplace_back(MessageRow { "Binary or oversized file. No text preview." });
            return {};
        }
        std::size_t hunks = patch ? lg::libgit2().git_patch_num_hunks(patch.get()) : 0;
        // Reached for a pure rename or a change of mode alone, where the header already says all
        // there is; a null patch ends here too.
        if (hunks == 0) {
            m_out.rows.emplace_back(MessageRow { "No text changes." });
            return {};
        }
        for (std::size_t h = 0; h < hunks; ++h) {
            const git_diff_hunk* hunk = nullptr;
            std::size_t lines = 0;
            if (int c = lg::libgit2().git_patch_get_hunk(&hunk, &lines, patch.get(), h); c < 0)
                return base::fail(lg::last_error(c));
            // The first hunk is reached through the file header just above it. A file with its
            // header at row 0, a hunk header at 1, lines at 2 to 4 and a second hunk at 5 gives
            // the starts 0 and 5.
            if (h > 0)
                m_out.change_starts.push_back(m_out.rows.size());
            m_out.rows.emplace_back(
                HunkHeaderRow { trim_end(base::utf8::lossy(std::string_view(hunk->header, hunk->header_len)), " \t\r\n") });
            for (std::size_t l = 0; l < lines; ++l) {
                const git_diff_line* line = nullptr;
                if (int c = lg::libgit2().git_patch_get_line_in_hunk(&line, patch.get(), h, l); c < 0)
                    return base::fail(lg::last_error(c));
                // Counted before the test, so the line that crosses the limit is not shown. Were
                // the limit 100 with 90 bytes counted, a line of 20 would make 110 and end the
                // comparison.
                m_text += line->content_len;
                if (m_text > comparison_text_limit || m_out.rows.size() > comparison_row_limit) {
                    m_out.rows.emplace_back(MessageRow { "Comparison truncated at the display limit." });
                    // Stops the loop in add_diff as well; returning alone would let the next file
                    // add rows after the truncation message.
                    m_done = true;
                    return {};
                }
                std::string content = base::utf8::lossy(std::string_view(line->content, line->content_len));
                if (line->origin == GIT_DIFF_LINE_ADDITION || line->origin == GIT_DIFF_LINE_DELETION
                    || line->origin == GIT_DIFF_LINE_CONTEXT) {
                    LineRow row;
                    row.text = trim_end(std::move(content), "\r\n");
                    // libgit2 gives -1 for a side that lacks the line, so an added line has no old
                    // number and a deleted one no new number.
                    if (line->old_lineno >= 0)
                        row.old_line = static_cast<std::uint32_t>(line->old_lineno);
                    if (line->new_lineno >= 0)
                        row.new_line = static_cast<std::uint32_t>(line->new_lineno);
                    row.origin = line->origin;
                    m_out.rows.emplace_back(std::move(row));
                } else {
                    // What remains are notes from libgit2, such as a missing newline at the end of
                    // the file. They have no place in the numbered lines and become messages.
                    m_out.rows.emplace_back(MessageRow { std::string(base::utf8::trim_ascii_space(content)) });
                }
            }
        }
        return {};
    }

    Comparison& m_out;
    std::uint64_t m_text { 0 };
    bool m_done { false };
};

// Accepts whatever revision syntax git_revparse_single knows, such as HEAD~2 or a tag name.
// Peeling follows an annotated tag to its commit and fails for a tree or a blob.
base::Result<lg::Commit> resolve_commit(git_repository* repo, const std::string& text)
{
    git_object* raw = nullptr;
    int c = lg::libgit2().git_revparse_single(&raw, repo, text.c_str());
    if (c < 0)
        return base::fail(lg::last_error(c, "Cannot resolve " + text));
    lg::Object object(raw);
    git_object* peeled = nullptr;
    if (int p = lg::libgit2().git_object_peel(&peeled, object.get(), GIT_OBJECT_COMMIT); p < 0)
        return base::fail(lg::last_error(p, "Cannot resolve " + text));
    // The cast holds because the peel asked for a commit. The peeled object has its own reference,
    // so releasing the first object leaves it valid.
    return lg::Commit(reinterpret_cast<::git_commit*>(peeled));
}

base::Result<lg::Tree> tree_of(const ::git_commit* commit)
{
    git_tree* raw = nullptr;
    if (int c = lg::libgit2().git_commit_tree(&raw, commit); c < 0)
        return base::fail(lg::last_error(c));
    return lg::Tree(raw);
}

// Rewrites the diff in place: a deletion and an addition with similar content become one renamed
// delta. It has to run before rows are built, as it changes the number of deltas.
base::Result<void> find_renames(git_diff* diff)
{
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    find.flags = GIT_DIFF_FIND_RENAMES;
    if (int c = lg::libgit2().git_diff_find_similar(diff, &find); c < 0)
        return base::fail(lg::last_error(c));
    return {};
}

// Each branch sets the title and leaves an owned diff in raw_diff for the shared tail. The
// pathspec points into the strings of target, which must stay unchanged until the diff is made.
base::Result<Comparison> compare(const ComparisonTarget& target, const fs::path& repository)
{
    lg::Repository repo = TRY(lg::open_work_tree(repository, "Git work tree changed"));
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.max_size = static_cast<git_off_t>(comparison_binary_limit);
    std::vector<char*> pathspec;
    Comparison comparison;
    git_diff* raw_diff = nullptr;

    if (auto* saved = std::get_if<SavedChanges>(&target)) {
        comparison.title = "Index → Working tree (saved)";
        pathspec.push_back(const_cast<char*>(saved->path.c_str()));
        options.pathspec = { pathspec.data(), pathspec.size() };
        // Without these flags an untracked file would give no delta or no lines; with them its
        // content shows as additions.
        options.flags |= GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS | GIT_DIFF_SHOW_UNTRACKED_CONTENT;
        if (int c = lg::libgit2().git_diff_index_to_workdir(&raw_diff, repo.get(), nullptr, &options); c < 0)
            return base::fail(lg::last_error(c));
    } else if (auto* staged = std::get_if<StagedChanges>(&target)) {
        comparison.title = "HEAD → Index";
        pathspec.push_back(const_cast<char*>(staged->path.c_str()));
        // Both names are needed to pair a rename. With the new path alone the diff would hold just
        // an addition, and find_renames would have no deletion to match it with.
        if (staged->old_path)
            pathspec.push_back(const_cast<char*>(staged->old_path->c_str()));
        // Set after the last push_back, since a growing vector moves its storage and would leave
        // an earlier pointer dangling.
        options.pathspec = { pathspec.data(), pathspec.size() };
        lg::Tree head_tree;
        git_reference* raw_head = nullptr;
        int code = lg::libgit2().git_repository_head(&raw_head, repo.get());
        lg::Reference head(raw_head);
        // On an unborn branch head_tree stays null, which libgit2 takes as an empty tree, so each
        // staged file shows as added.
        if (code == 0) {
            git_object* raw_tree = nullptr;
            if (int c = lg::libgit2().git_reference_peel(&raw_tree, head.get(), GIT_OBJECT_TREE); c < 0)
                return base::fail(lg::last_error(c));
            head_tree = lg::Tree(reinterpret_cast<git_tree*>(raw_tree));
        } else if (code != GIT_EUNBORNBRANCH) {
            return base::fail(lg::last_error(code));
        }
        if (int c = lg::libgit2().git_diff_tree_to_index(&raw_diff, repo.get(), head_tree.get(), nullptr, &options); c < 0)
            return base::fail(lg::last_error(c));
        lg::Diff owned(raw_diff);
        TRY(find_renames(owned.get()));
        // owned frees the diff if the rename search fails; after success the ownership passes on
        // to the wrapper at the end.
        raw_diff = owned.release();
    } else {
        const auto& revision = std::get<RevisionTarget>(target);
        lg::Commit commit = TRY(resolve_commit(repo.get(), revision.revision));
        lg::Commit base_commit;
        if (lg::libgit2().git_commit_parentcount(commit.get()) > 0)
            comparison.parent = lg::oid_hex(*lg::libgit2().git_commit_parent_id(commit.get(), 0));
        // A given base wins, then the first parent, and a root commit is compared with the empty
        // tree. A merge without a given base thus shows its changes against the first parent only.
        // The parent id above is recorded in any case.
        if (!revision.base.empty()) {
            base_commit = TRY(resolve_commit(repo.get(), revision.base));
        } else if (comparison.parent) {
            ::git_commit* raw_parent = nullptr;
            if (int c = lg::libgit2().git_commit_parent(&raw_parent, commit.get(), 0); c < 0)
                return base::fail(lg::last_error(c));
            base_commit = lg::Commit(raw_parent);
        }
        std::string base_label = base_commit ? lg::oid_hex(*lg::libgit2().git_commit_id(base_commit.get())).substr(0, 8) : "Empty tree";
        std::string revision_label = lg::oid_hex(*lg::libgit2().git_commit_id(commit.get())).substr(0, 8);
        const char* summary = lg::libgit2().git_commit_summary(commit.get());
        // The summary can be null, and one that is not valid UTF-8 is left out whole instead of
        // being repaired.
        std::string summary_text = summary && base::utf8::is_valid(summary) ? summary : "";
        comparison.title = base_label + " → " + revision_label + "   " + summary_text;
        lg::Tree base_tree;
        if (base_commit)
            base_tree = TRY(tree_of(base_commit.get()));
        lg::Tree revision_tree = TRY(tree_of(commit.get()));
        if (int c = lg::libgit2().git_diff_tree_to_tree(&raw_diff, repo.get(), base_tree.get(), revision_tree.get(), &options); c < 0)
            return base::fail(lg::last_error(c));
        lg::Diff owned(raw_diff);
        TRY(find_renames(owned.get()));
        raw_diff = owned.release();
    }
    lg::Diff diff(raw_diff);
    RowBuilder builder(comparison);
    TRY(builder.add_diff(diff.get()));
    return comparison;
}

// Shortens only a full id of 40 hex digits to its first 8. Names such as main~3 and ids already
// cut short stay as typed.
std::string shortened_revision(const std::string& revision)
{
    bool full_id = revision.size() == 40
        && std::all_of(revision.begin(), revision.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    return full_id ? revision.substr(0, 8) : revision;
}

std::string trimmed(std::string_view text) { return std::string(base::utf8::trim_ascii_space(text)); }

} // namespace

// Runs the comparison on the calling thread and turns success or failure into an outcome. A change
// from an error to a comparison, or the other way round, is reported as new, since previous then
// holds the other type.
ComparisonOutcome run_git_comparison(
    const ComparisonTarget& target, const fs::path& repository, const ComparisonResult& previous)
{
    auto start = std::chrono::steady_clock::now();
    auto result = compare(target, repository);
    ComparisonOutcome outcome;
    if (result) {
        auto* old = std::get_if<std::shared_ptr<const Comparison>>(&previous);
        // Compares the contents, not the pointers, because each run builds a new object. A null
        // previous pointer counts as no earlier comparison.
        if (old && *old && **old == *result)
            outcome.result = ComparisonUnchanged {};
        else
            outcome.result = ComparisonReady { std::make_shared<const Comparison>(std::move(*result)) };
    } else {
        std::string text = result.error().chain();
        auto* old = std::get_if<std::string>(&previous);
        if (old && *old == text)
            outcome.result = ComparisonUnchanged {};
        else
            outcome.result = ComparisonFailed { std::move(text) };
    }
    outcome.elapsed = std::chrono::duration_cast<base::Duration>(std::chrono::steady_clock::now() - start);
    return outcome;
}

// Takes its arguments by value, so it can run on another thread without referring to the caller's
// objects. One outcome is sent whether the comparison succeeds or fails.
void git_comparison_worker(
    ComparisonTarget target, fs::path repository, ComparisonResult previous, base::Sender<ComparisonOutcome> reply)
{
    reply.send(run_git_comparison(target, repository, previous));
}

std::string git_comparison_title(const ComparisonTarget& target)
{
    if (auto* saved = std::get_if<SavedChanges>(&target))
        return display_path_text(saved->path) + " · Changes";
    if (auto* staged = std::get_if<StagedChanges>(&target))
        return display_path_text(staged->path) + " · Staged";
    return "History · " + shortened_revision(std::get<RevisionTarget>(target).revision);
}

std::string source_control_title(const fs::path& repository)
{
    // A path with a trailing slash has an empty filename: /work/demo/ gives nothing at first, and
    // its parent path then gives demo.
    fs::path name = repository.filename();
    if (name.empty())
        name = repository.parent_path().filename();
    return "Source Control · " + display_path_text(name.string());
}

std::string comparison_row_text(const ComparisonRow& row)
{
    if (auto* header = std::get_if<FileHeaderRow>(&row)) {
        std::string paths;
        // Two paths are shown only when they differ. A modified file has the same path twice and
        // shows it once; a deleted file has just the old one.
        if (header->old_path && header->new_path && *header->old_path != *header->new_path)
            paths = display_path_text(*header->old_path) + " → " + display_path_text(*header->new_path);
        else if (header->new_path)
            paths = display_path_text(*header->new_path);
        else if (header->old_path)
            paths = display_path_text(*header->old_path);
        return header->label + "   " + paths;
    }
    if (auto* message = std::get_if<MessageRow>(&row))
        return message->text;
    if (auto* hunk = std::get_if<HunkHeaderRow>(&row))
        return hunk->text;
    const auto& line = std::get<LineRow>(row);
    // Right-aligns to six columns: 42 gets four spaces before it, a missing number becomes six
    // spaces, and a number above 999999 widens the row. Up to there the origin stands at offset 15
    // and the text starts at 17.
    auto number = [](std::optional<std::uint32_t> n) {
        std::string text = n ? std::to_string(*n) : "";
        return std::string(text.size() < 6 ? 6 - text.size() : 0, ' ') + text;
    };
    std::string text = number(line.old_line) + " " + number(line.new_line) + "  " + line.origin + " ";
    // A tab becomes four spaces wherever it stands; it is not aligned to a tab stop.
    for (char c : line.text) {
        if (c == '\t')
            text += "    ";
        else
            text += c;
    }
    return text;
}

// Wraps at the end: from 2 of 3 it goes to 0. The test for zero avoids a division by zero when
// there are no changes.
std::size_t next_change(std::size_t current, std::size_t count) { return count == 0 ? 0 : (current + 1) % count; }

std::size_t previous_change(std::size_t current, std::size_t count)
{
    // Adding count first keeps the unsigned value from going below zero: from 0 of 3, (0 + 3 - 1)
    // % 3 gives 2.
    return count == 0 ? 0 : (current + count - 1) % count;
}

// Makes the trimmed pair the target and remembers the pair it replaces. Applying the same pair
// again, even with spaces around it, adds no step to go back to; a target of another kind is
// replaced without being remembered.
void RevisionInputs::apply(std::string base, std::string revision)
{
    base = trimmed(base);
    revision = trimmed(revision);
    if (auto* current = std::get_if<RevisionTarget>(&target)) {
        if (current->base != base || current->revision != revision)
            back_stack.emplace_back(current->base, current->revision);
    }
    target = RevisionTarget { std::move(base), std::move(revision) };
}

// Sets the target directly and not through apply, which would push the pair being left and make
// repeated steps back swing between two pairs. The pair is returned as well; with an empty stack
// the target stays as it is.
std::optional<std::pair<std::string, std::string>> RevisionInputs::back()
{
    if (back_stack.empty())
        return std::nullopt;
    auto pair = std::move(back_stack.back());
    back_stack.pop_back();
    target = RevisionTarget { pair.first, pair.second };
    return pair;
}

} // namespace app::git
