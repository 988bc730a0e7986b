#include "app/window/editor/host_workspace_edits.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "app/hosts/command_host.hpp"
#include "app/operations/workspace_file_operations.hpp"
#include "app/window/core/room_hooks.hpp"
#include "app/window/core/window_records.hpp"
#include "app/window/editor/editor.hpp"
#include "app/window/editor/hooks.hpp"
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
    auto option = [&](const char* key) { return options.contains(key) && options[key] == Value(true); };
    out.overwrite = option("overwrite");
    out.ignore_if_exists = option("ignoreIfExists");
    out.ignore_if_not_exists = option("ignoreIfNotExists");
    out.recursive = option("recursive");
    if (auto contents = base::json::string_member(entry, "contents"); contents && out.kind == FileOperation::Kind::Create)
        out.contents = TRY(base::decode_base64(*contents));
    return out;
}

bool at_or_below(const fs::path& path, const fs::path& folder)
{
    auto [end, rest] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

// Where a text entry's file is once the file operations after it have run: moved with a
// rename, none once deleted or created anew.
std::optional<fs::path> after_operations(fs::path file, const std::vector<FileOperation>& later)
{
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
        auto digest = digest_of(file.value("digest", Value()));
        if (!digest)
            return base::fail("Contents changed during workspace edit");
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
    std::vector<fs::path> folders;
    if (auto root = room_hooks<EditorHooks>().host_trusted_root(ostrel, host))
        folders.push_back(*root);
    TRY(apply_workspace_changes(ostrel, std::move(folders), files, window, cx));
    return {};
}

namespace {

constexpr std::string_view tabs_in_the_way = "Close open tabs under {} before replacing or deleting them";

// The local file a tab shows (an editor, a hex view, a viewer); none for other tabs.
std::optional<fs::path> tab_file(const state::PaneTab& tab)
{
    const auto* file = std::get_if<state::FileTab>(&tab.saved);
    const auto* local = file ? std::get_if<locations::SavedLocation::Local>(&file->path.value) : nullptr;
    return local ? std::optional<fs::path>(local->path) : std::nullopt;
}

// Whether the tab's file, as named or behind its links, is `path` or lies under it.
bool under(const fs::path& file, const fs::path& path)
{
    std::error_code ec;
    fs::path real = fs::weakly_canonical(path, ec);
    if (ec)
        real = path;
    fs::path canonical = fs::weakly_canonical(file, ec);
    return at_or_below(file.lexically_normal(), path.lexically_normal()) || (!ec && at_or_below(canonical, real));
}

// Whether the tabs of one window let an operation on `path` go: an editor under the source of
// a rename moves with it, unless its save participants run; any other tab showing a file there
// is in the way.
base::Result<void> tabs_allow(const Ostrel& ostrel, const fs::path& path, bool moves_along)
{
    for (const auto& pane : ostrel.panes.panes)
        for (const auto& tab : pane.tabs) {
            auto file = tab_file(tab);
            if (!file || !under(*file, path))
                continue;
            auto editor = tab.editor_id();
            if (moves_along && editor && ostrel.editors.documents.find(*editor) && !ostrel.editors.participants_running.contains(*editor))
                continue;
            return base::fail(fmt::format(tabs_in_the_way, path.string()));
        }
    return {};
}

// The same over every window, this one first.
base::Result<void> open_tabs_allow(Ostrel& ostrel, const fs::path& path, bool moves_along, gui::Context<Ostrel>& cx)
{
    TRY(tabs_allow(ostrel, path, moves_along));
    auto self = cx.weak_entity().id();
    for (OstrelWindow& other : ostrel_windows(cx.app()))
        if (other.ostrel.id() != self)
            TRY(tabs_allow(other.ostrel.read(cx.app()), path, moves_along));
    return {};
}

// The moves the applied operations made, or their reverse.
std::vector<std::pair<fs::path, fs::path>> moves_of(const operations::AppliedFileOperations& applied, bool back)
{
    std::vector<std::pair<fs::path, fs::path>> out;
    for (const auto& step : applied.steps)
        if (step.kind == FileOperation::Kind::Rename && step.moved)
            out.push_back(back ? std::pair(*step.moved, step.path) : std::pair(step.path, *step.moved));
    if (back)
        std::reverse(out.begin(), out.end());
    return out;
}

} // namespace

// A server's `WorkspaceEdit` names a renamed file's old place `oldUri`, as the protocol has
// it; the hosts' own records say `uri`.
base::Result<FileOperation> workspace_file_operation(const Value& entry)
{
    if (base::json::string_member(entry, "kind") != "rename")
        return file_operation_of(entry);
    Value renamed = entry;
    renamed.erase("uri");
    if (auto old = entry.find("oldUri"); old != entry.end())
        renamed["uri"] = *old;
    return file_operation_of(renamed);
}

base::Result<std::vector<fs::path>> apply_workspace_changes(Ostrel& ostrel, std::vector<fs::path> folders, const Value& files,
    gui::Window& window, gui::Context<Ostrel>& cx, bool texts_anywhere)
{
    if (!files.is_array())
        return base::fail(std::string(invalid_ranges));
    // The entries in their order: file operations, and text entries with the number of
    // operations before each of them.
    WorkspaceChanges changes;
    changes.texts_anywhere = texts_anywhere;
    for (const auto& file : files) {
        if (file.is_object() && file.contains("kind")) {
            changes.file_operations.push_back(TRY(file_operation_of(file)));
            continue;
        }
        auto entries = TRY(host_file_edits(Value::array({ file })));
        for (auto& entry : entries)
            changes.texts.emplace_back(std::move(entry), changes.file_operations.size());
    }
    return apply_file_changes(ostrel, std::move(folders), std::move(changes), window, cx);
}

base::Result<std::vector<fs::path>> apply_file_changes(Ostrel& ostrel, std::vector<fs::path> folders, WorkspaceChanges changes,
    gui::Window& window, gui::Context<Ostrel>& cx)
{
    const auto& ops = changes.file_operations;
    // Each text entry goes to where its file stands once the operations after it have run.
    std::vector<operations::FileTextEdits> batch;
    for (auto& [entry, before] : changes.texts) {
        if (!ops.empty())
            if (auto path = base::file_uri_to_path(entry.uri)) {
                auto moved = after_operations(*path, std::vector<FileOperation>(ops.begin() + long(before), ops.end()));
                if (!moved)
                    continue;
                entry.uri = *base::path_to_file_uri(*moved);
            }
        batch.push_back(std::move(entry));
    }
    // Files outside the editors only inside `folders`.
    operations::AppliedFileOperations applied;
    if (!ops.empty()) {
        if (folders.empty())
            return base::fail("File operations need the trusted workspace folder of the extension");
        // No tab loses its file under it: editors under a rename's source move along.
        for (const auto& operation : ops) {
            bool rename = operation.kind == FileOperation::Kind::Rename;
            TRY(open_tabs_allow(ostrel, operation.path, rename, cx));
            if (rename && operation.target)
                TRY(open_tabs_allow(ostrel, *operation.target, false, cx));
        }
        applied = TRY(operations::apply_file_operations(ops, folders));
        // The editors follow now, so that text entries for moved files reach them.
        follow_moved_editors(ostrel, moves_of(applied, false), cx);
    }
    std::vector<fs::path> changed;
    if (!batch.empty()) {
        // A failed text edit puts back what the file operations changed, the editors too.
        auto context = window_edit_context(ostrel, std::move(folders), cx);
        context.anywhere = changes.texts_anywhere;
        auto edited = operations::apply_workspace_text_edits(batch, context);
        if (!edited) {
            follow_moved_editors(ostrel, moves_of(applied, true), cx);
            applied.roll_back();
            return base::fail(edited.error());
        }
        apply_editor_changes(ostrel, edited->editor_changes, window, cx);
        // A file open in several windows changed once.
        for (const auto& change : edited->editor_changes)
            if (std::find(changed.begin(), changed.end(), change.path) == changed.end())
                changed.push_back(change.path);
    }
    applied.commit();
    return changed;
}

} // namespace app::window
