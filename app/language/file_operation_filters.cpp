/*
 * Decides whether a server is to hear of a file operation on a given entry. A registration is read
 * once from JSON into compiled filters, and registration_admits then tests a URI and an entry kind
 * against them. The kind can come from entry_kind_of, which looks at the disk at the moment it is
 * called, so for an entry about to be deleted it has to be asked beforehand.
 */
#include "app/language/file_operation_filters.hpp"

#include <filesystem>
#include <system_error>

#include "base/file_uri.hpp"

namespace app::language {

namespace {

// Returns none for a filter that cannot be used, which makes the caller drop the whole
// registration. The glob is mandatory; a missing scheme leaves the filter open to every scheme.
std::optional<FileOperationFilter> read_filter(const Json& filter)
{
    if (!filter.is_object())
        return std::nullopt;
    auto scheme = filter.find("scheme");
    auto pattern = filter.find("pattern");
    if (pattern == filter.end() || !pattern->is_object())
        return std::nullopt;
    auto glob = pattern->find("glob");
    if (glob == pattern->end() || !glob->is_string())
        return std::nullopt;
    std::optional<FileOperationEntryKind> matches;
    // A missing or null "matches" means both kinds, but a value other than "file" or "folder"
    // rejects the filter instead of widening it.
    if (auto kind = pattern->find("matches"); kind != pattern->end() && !kind->is_null()) {
        if (*kind == "file")
            matches = FileOperationEntryKind::File;
        else if (*kind == "folder")
            matches = FileOperationEntryKind::Folder;
        else
            return std::nullopt;
    }
    bool ignore_case = false;
    if (auto options = pattern->find("options"); options != pattern->end() && options->is_object())
        if (auto flag = options->find("ignoreCase"); flag != options->end() && flag->is_boolean())
            ignore_case = flag->get<bool>();
    auto compiled = search::Glob::compile(glob->get<std::string>(),
                                          ignore_case ? search::GlobCase::Insensitive : search::GlobCase::Sensitive,
                                          search::GlobSyntax::Path, search::GlobDialect::Find);
    if (!compiled)
        return std::nullopt;
    std::optional<std::string> wanted_scheme;
    if (scheme != filter.end() && scheme->is_string())
        wanted_scheme = scheme->get<std::string>();
    return FileOperationFilter { std::move(wanted_scheme), std::move(*compiled), matches };
}

std::string_view scheme_of(std::string_view uri)
{
    auto colon = uri.find(':');
    return colon == std::string_view::npos ? std::string_view() : uri.substr(0, colon);
}

} // namespace

FileOperationRegistration read_file_operation_registration(const Json* value)
{
    FileOperationRegistration out;
    // A null pointer, false, or a value that is neither an object nor a boolean counts as not
    // offered.
    if (!value || !(value->is_object() || (value->is_boolean() && value->get<bool>())))
        return out;
    auto filters = value->is_object() ? value->find("filters") : value->end();
    if (!value->is_object() || filters == value->end()) {
        out.offered = true;
        return out;
    }
    if (!filters->is_array())
        return out;
    // Filters gather in a local list and offered is set only after the loop, so the early return
    // for a bad filter hands back a registration that admits nothing. An empty array is offered
    // with an empty list and also admits nothing, unlike no list at all.
    std::vector<FileOperationFilter> read;
    for (const Json& filter : *filters) {
        auto one = read_filter(filter);
        if (!one)
            return out;
        read.push_back(std::move(*one));
    }
    out.offered = true;
    out.filters = std::move(read);
    return out;
}

bool registration_admits(const FileOperationRegistration& registration, std::string_view uri, FileOperationEntryKind kind)
{
    if (!registration.offered)
        return false;
    if (!registration.filters)
        return true;
    auto path = base::file_uri_to_path(std::string(uri));
    // The patterns are over paths; a URI that names none is matched as it stands.
    const std::string text = path ? path->generic_string() : std::string(uri);
    for (const FileOperationFilter& filter : *registration.filters) {
        if (filter.scheme && *filter.scheme != scheme_of(uri))
            continue;
        // A path match with the wrong kind moves on to the next filter. The retry with a closing
        // slash happens only when the plain path failed: folder "/w/src" is then tried as
        // "/w/src/".
        if (filter.glob.matches(text)) {
            if (!filter.matches || kind == FileOperationEntryKind::Unknown || kind == *filter.matches)
                return true;
        } else if (filter.matches == FileOperationEntryKind::Folder && kind == FileOperationEntryKind::Folder
                   && filter.glob.matches(text + "/")) {
            return true;
        }
    }
    return false;
}

FileOperationEntryKind entry_kind_of(std::string_view uri)
{
    auto path = base::file_uri_to_path(std::string(uri));
    if (!path)
        return FileOperationEntryKind::Unknown;
    std::error_code error;
    // Links are followed, so a link to a directory is a folder. A missing entry ends as Unknown
    // whether it shows up as an error or as a status that does not exist; whatever else exists and
    // is no directory counts as a file.
    auto status = std::filesystem::status(*path, error);
    if (error)
        return FileOperationEntryKind::Unknown;
    if (std::filesystem::is_directory(status))
        return FileOperationEntryKind::Folder;
    return std::filesystem::exists(status) ? FileOperationEntryKind::File : FileOperationEntryKind::Unknown;
}

} // namespace app::language
