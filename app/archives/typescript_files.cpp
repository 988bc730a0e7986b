/*
 * Turns a path and an operation name into a JSON answer drawn from an archive's listing, an open
 * editor's text or a member's bytes. The path is first cut into checked parts and rejoined as a
 * member path, so the lookups see just that form, while "realpath" echoes the request's own. Open
 * text wins over the stored copy, and the archive is opened only when neither of these has settled
 * the answer.
 */
#include "app/archives/typescript_files.hpp"

#include <algorithm>

#include "app/archives/bounded.hpp"
#include "app/archives/opened.hpp"
#include "base/utf8.hpp"

namespace app::archives {

bool is_valid_entry_name(std::string_view part)
{
    if (part.empty() || part == "." || part == "..")
        return false;
    if (part.find('\\') != std::string_view::npos || part.find('\0') != std::string_view::npos)
        return false;
    // A letter followed by a colon counts as a drive: "C:" and "c:x" are refused, while "1:x" and
    // "ab:c" pass.
    bool drive = part.size() >= 2 && part[1] == ':' && ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
    return !drive;
}

namespace {

// The member path of a request: its parts joined with "/", "" for the archive's root.
base::Result<std::string> member_of(std::string_view path)
{
    std::string member;
    std::size_t start = 0;
    // The loop also runs at start == path.size(), where the part is empty and is skipped, so ""
    // gives "" and a trailing slash changes nothing. For "/src//a.ts" the parts are "", "src", ""
    // and "a.ts", which give "src/a.ts".
    while (start <= path.size()) {
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (!is_valid_entry_name(part))
            return base::fail("Invalid archive path");
        if (!member.empty())
            member += '/';
        member += part;
    }
    return member;
}

} // namespace

base::Result<base::json::Value> answer_archive_file_request(const std::shared_ptr<const panels::ArchiveSource>& archive,
    const base::json::Value& params, const FileSystemContext& context, const OpenMemberText& open_text)
{
    using Value = base::json::Value;
    if (!params.is_object() || !params.contains("path") || !params["path"].is_string())
        return base::fail("Missing archive path");
    std::string operation = params.contains("operation") && params["operation"].is_string() ? params["operation"].get<std::string>() : "";
    std::string member = TRY(member_of(params["path"].get_ref<const std::string&>()));
    if (operation != "fileExists" && operation != "directoryExists" && operation != "getAccessibleEntries"
        && operation != "readFile" && operation != "realpath")
        return base::fail("Unsupported archive filesystem operation");
    // Sent back as it came, not in the joined form, but only after the path passed the check.
    if (operation == "realpath")
        return Value(params["path"]);
    // The root has no text, so the callback is not asked about it.
    std::optional<std::string> open = open_text && !member.empty() ? open_text(member) : std::nullopt;
    if (open && operation == "fileExists")
        return Value(true);
    if (open && operation == "readFile")
        return Value(*open);

    auto listing = TRY(open_archive_and_list(archive, context));
    const ArchiveNode* node = nullptr;
    if (!member.empty()) {
        auto found = listing->nodes.find(member);
        if (found != listing->nodes.end())
            node = &found->second;
    }
    // The root counts as a folder without a lookup, so it exists even when the listing is empty.
    bool folder = member.empty() || (node && node->is_dir);
    if (operation == "fileExists")
        return Value(node && !node->is_dir);
    if (operation == "directoryExists")
        return Value(folder);
    if (operation == "getAccessibleEntries") {
        if (!folder)
            return Value(nullptr);
        std::vector<std::string> files, directories;
        for (auto& child : TRY(list_archive_folder(archive, member, context)))
            (child.node.is_dir ? directories : files).push_back(child.node.name);
        std::sort(files.begin(), files.end());
        std::sort(directories.begin(), directories.end());
        Value entries = Value::object();
        entries["files"] = files;
        entries["directories"] = directories;
        return entries;
    }
    // readFile
    if (!node || node->is_dir)
        return Value(nullptr);
    std::string bytes = TRY(read_file_bounded_16mib(panels::PanelLocation::archive(archive, member), context));
    if (!base::utf8::is_valid(bytes))
        return base::fail("stream did not contain valid UTF-8");
    return Value(std::move(bytes));
}

} // namespace app::archives
