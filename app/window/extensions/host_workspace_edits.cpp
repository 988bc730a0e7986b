/*
 * Turns the workspace edit of an extension host, given as JSON, into file operations and text
 * edits and applies them as one change. apply_workspace_changes separates the two kinds, runs the
 * file operations first and the text edits after them, and therefore rewrites the text entries'
 * addresses to where their files will be by then. The JSON is checked in full before the disk is
 * touched, and a failed text edit rolls the file operations back.
 */
#include "app/window/extensions/host_workspace_edits.hpp"

#include <fmt/format.h>

#include "app/hosts/command_host.hpp"
#include "app/operations/workspace_file_operations.hpp"
#include "app/window/extensions/extension_terminals.hpp"
#include "app/window/core/ostrel.hpp"
#include "app/window/editor/rename.hpp"
#include "base/base64.hpp"
#include "base/file_uri.hpp"
#include "base/json_members.hpp"

namespace app::window {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

constexpr std::string_view invalid_ranges = "Language server returned invalid or overlapping text ranges";

std::optional<::text::Position> position_of(const Value& point)
{
    // Both numbers must be there; otherwise there is no position and host_file_edits refuses the
    // whole batch. The column counts UTF-16 units, not bytes.
    auto line = base::json::unsigned_member(point, "line");
    auto character = base::json::unsigned_member(point, "character");
    if (!line || !character)
        return std::nullopt;
    return ::text::Position { ::text::RowCount(*line), ::text::Utf16Count(*character) };
}

// The 32 bytes of a SHA-256 as the host lists them, in the hex form the edit path compares.
std::optional<std::string> digest_of(const Value& bytes)
{
    if (!bytes.is_array() || bytes.size() != 32)
        return std::nullopt;
    std::string out;
    for (const auto& byte : bytes) {
        if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 255)
            return std::nullopt;
        // Two digits for each byte, with a leading zero: 10 becomes "0a" and 255 becomes "ff", so
        // 32 bytes always give 64 characters.
        out += fmt::format("{:02x}", byte.get<unsigned>());
    }
    return out;
}

using operations::FileOperation;

base::Result<FileOperation> file_operation_of(const Value& entry)
{
    auto kind = base::json::string_member(entry, "kind");
    FileOperation out;
    if (kind == "create")
        out.kind = FileOperation::Kind::Create;
    else if (kind == "rename")
        out.kind = FileOperation::Kind::Rename;
    else if (kind == "delete")
        out.kind = FileOperation::Kind::Delete;
    else
        return base::fail("Unsupported file operation");
    // A missing address and one that is no local file both end as no path, so the callers need a
    // single check.
    auto path = [](const std::optional<std::string>& uri) { return uri ? base::file_uri_to_path(*uri) : std::nullopt; };
    auto source = path(base::json::string_member(entry, "uri"));
    if (!source)
        return base::fail("File operations require local files");
    out.path = *source;
    if (out.kind == FileOperation::Kind::Rename) {
        out.target = path(base::json::string_member(entry, "newUri"));
        if (!out.target)
            return base::fail("File operations require local files");
    }
    const Value options = entry.contains("options") && entry["options"].is_object() ? entry["options"] : Value::object();
    // Only a JSON `true` switches an option on; a missing one, a string or a number leaves it off.
    auto option = [&](const char* key) { return options.contains(key) && options[key] == Value(true); };
    out.overwrite = option("overwrite");
    out.ignore_if_exists = option("ignoreIfExists");
    out.ignore_if_not_exists = option("ignoreIfNotExists");
    out.recursive = option("recursive");
    // Contents count for a create only. Text that is no valid Base64 fails the operation here,
    // before anything has run.
    if (auto contents = base::json::string_member(entry, "contents"); contents && out.kind == FileOperation::Kind::Create)
        out.contents = TRY(base::decode_base64(*contents));
    return out;
}

// Compares whole path elements, not characters: /w/ab is not below /w/a, while /w/a itself and
// /w/a/x are. The match holds when the folder's elements run out first.
bool at_or_below(const fs::path& path, const fs::path& folder)
{
    auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Where a text entry's file is once the file operations after it have run: moved with a
// rename, none once deleted or created anew.
std::optional<fs::path> after_operations(fs::path file, const std::vector<FileOperation>& later)
{
    // The operations are followed in order, each seeing the path the previous ones left. After a
    // rename of /w/a to /w/b, /w/a/x.txt is /w/b/x.txt, and a later delete of /w/b drops it.
    for (const auto& operation : later) {
        if (operation.kind == FileOperation::Kind::Rename && at_or_below(file, operation.path))
            file = *operation.target / fs::relative(file, operation.path);
        else if (operation.kind == FileOperation::Kind::Delete && at_or_below(file, operation.path))
            return std::nullopt;
        else if (operation.kind == FileOperation::Kind::Create && operation.overwrite && file == operation.path)
            return std::nullopt;
    }
    return file;
}

} // namespace

// Reads text entries into edits, all or nothing: the first malformed entry fails the batch.
// Entries with a "kind" are refused, so a caller that supports file operations has to take them
// out beforehand, as apply_workspace_changes does.
base::Result<std::vector<operations::FileTextEdits>> host_file_edits(const Value& files)
{
    std::vector<operations::FileTextEdits> out;
    if (!files.is_array())
        return base::fail(std::string(invalid_ranges));
    for (const auto& file : files) {
        if (!file.is_object())
            return base::fail(std::string(invalid_ranges));
        if (file.contains("kind"))
            return base::fail("Renaming, creating and deleting files is not supported here");
        auto uri = base::json::string_member(file, "uri");
        if (!uri)
            return base::fail("Workspace edits require local files");
        // A missing digest becomes a null value, which digest_of rejects, so an entry that does
        // not say which contents it was made for is never applied.
        auto digest = digest_of(file.value("digest", Value()));
        if (!digest)
            return base::fail("Contents changed during workspace edit");
        // The conditional yields a temporary in either case, and binding it to a const reference
        // keeps it alive to the end of the loop's turn.
        const Value& edits = file.contains("edits") ? file["edits"] : Value::array();
        if (!edits.is_array())
            return base::fail(std::string(invalid_ranges));
        operations::FileTextEdits entry { *uri, *digest, {} };
        for (const auto& edit : edits) {
            const Value* range = edit.is_object() && edit.contains("range") ? &edit["range"] : nullptr;
            auto text = base::json::string_member(edit, "newText");
            auto start = range && range->contains("start") ? position_of((*range)["start"]) : std::nullopt;
            auto end = range && range->contains("end") ? position_of((*range)["end"]) : std::nullopt;
            if (!text || !start || !end)
                return base::fail(std::string(invalid_ranges));
            entry.edits.push_back({ *start, *end, *text });
        }
        // A file without edits has nothing to do: it is not a bad range.
        if (!entry.edits.empty())
            out.push_back(std::move(entry));
    }
    return out;
}

base::Result<void> apply_host_workspace_edit(Ostrel& ostrel, const std::shared_ptr<hosts::HostSink>& host, const Value& files,
                                             gui::Window& window, gui::Context<Ostrel>& cx)
{
    // Without a root the list stays empty. Text edits still go on with it, but
    // apply_workspace_changes then refuses any file operation.
    std::vector<fs::path> folders;
    if (auto root = host_terminal_root(ostrel, host))
        folders.push_back(*root);
    TRY(apply_workspace_changes(ostrel, std::move(folders), files, window, cx));
    return {};
}

base::Result<std::vector<fs::path>> apply_workspace_changes(Ostrel& ostrel, std::vector<fs::path> folders, const Value& files,
    gui::Window& window, gui::Context<Ostrel>& cx)
{
    if (!files.is_array())
        return base::fail(std::string(invalid_ranges));
    // The entries in their order: file operations, and text entries with the operations that
    // come after each of them.
    std::vector<FileOperation> operations;
    // Each text entry with the number of operations listed before it. For text A, a rename, text
    // B, A gets 0 and B gets 1, so only A is carried along by the rename.
    std::vector<std::pair<Value, std::size_t>> texts;
    for (const auto& file : files) {
        if (file.is_object() && file.contains("kind"))
            operations.push_back(TRY(file_operation_of(file)));
        else
            texts.emplace_back(file, operations.size());
    }
    Value text_entries = Value::array();
    for (auto& [entry, before] : texts) {
        if (!operations.empty() && entry.is_object()) {
            auto uri = base::json::string_member(entry, "uri");
            auto path = uri ? base::file_uri_to_path(*uri) : std::nullopt;
            // An entry without a usable address is passed on as it is, and host_file_edits then
            // decides about it.
            if (path) {
                auto moved = after_operations(*path, std::vector<FileOperation>(operations.begin() + long(before), operations.end()));
                // The file is deleted or created anew by a later operation, so its text edits
                // would have nothing to apply to.
                if (!moved)
                    continue;
                entry["uri"] = *base::path_to_file_uri(*moved);
            }
        }
        text_entries.push_back(std::move(entry));
    }
    // Done before the file operations run, so a malformed text entry fails the change while
    // nothing has been moved or deleted.
    auto batch = TRY(host_file_edits(text_entries));
    // Files outside the editors only inside `folders`.
    operations::AppliedFileOperations applied;
    if (!operations.empty()) {
        if (folders.empty())
            return base::fail("File operations need the trusted workspace folder of the extension");
        // An open editor's file is not moved or removed under it.
        for (const auto& operation : operations)
            for (const auto& [id, document] : ostrel.editors.documents)
                if (!document.member && (at_or_below(document.path, operation.path)
                                            || (operation.target && at_or_below(document.path, *operation.target))))
                    return base::fail(fmt::format("{} is open in an editor", document.path.string()));
        applied = TRY(operations::apply_file_operations(operations, folders));
    }
    std::vector<fs::path> changed;
    // `folders` is given away here, which is possible only because the file operations, its other
    // reader, have already run.
    if (!batch.empty()) {
        // A failed text edit puts back what the file operations changed.
        auto context = window_edit_context(ostrel, std::move(folders), cx.app());
        auto edited = operations::apply_workspace_text_edits(batch, context);
        if (!edited) {
            applied.roll_back();
            return base::fail(edited.error());
        }
        apply_editor_changes(ostrel, edited->editor_changes, window, cx);
        for (const auto& change : edited->editor_changes)
            changed.push_back(change.path);
    }
    // Comes last, after the text edits have succeeded, because until then roll_back may still be
    // needed. The returned paths are those of the editor changes; files that were only moved,
    // created or deleted are not among them.
    applied.commit();
    return changed;
}

} // namespace app::window
