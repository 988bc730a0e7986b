/*
 * Works out the extension an archive gets and the path it is written to. The form's choices select
 * an extension, the typed text is switched to it, and the accepted text is checked against the
 * disk. Extensions are passed without their leading dot, and both the switch and the final check
 * recognise them through `has_extension`. The disk is only queried; nothing is created.
 */
#include "app/archives/create_form.hpp"

#include <system_error>

#include "base/utf8.hpp"

namespace app::archives {

namespace fs = std::filesystem;

namespace {

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix)
{
    // Without this the subtraction below would wrap around for a suffix longer than the text.
    if (suffix.size() > text.size())
        return false;
    auto tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(tail[i]) != lower(suffix[i]))
            return false;
    }
    return true;
}

// "." and `extension` end the name, with something before the dot.
bool has_extension(std::string_view name, std::string_view extension)
{
    // The strict comparison leaves room for the dot and keeps the index in range: for "a.zip" and
    // "zip" it is 5 - 3 - 1 = 1.
    return name.size() > extension.size() && ends_with_ignoring_case(name, extension)
        && name[name.size() - extension.size() - 1] == '.';
}

} // namespace

std::string selected_extension(const archive_api::ArchiveCreateDescriptor& descriptor,
                               const std::vector<std::string>& values)
{
    std::size_t count = std::min(descriptor.options.size(), values.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& option = descriptor.options[i];
        if (option.kind != archive_api::ArchiveCreateOption::Kind::Choice)
            continue;
        // A matching choice without an extension does not end the search; later options may still
        // give one.
        for (const auto& choice : option.choices)
            if (choice.value == values[i] && choice.extension)
                return *choice.extension;
    }
    return descriptor.extension;
}

std::string switch_extension(std::string_view output, std::string_view from, std::string_view to)
{
    if (from == to || !has_extension(output, from))
        return std::string(output);
    // The dot stays in the kept part: "a.tar.gz" from "tar.gz" to "zip" keeps 8 - 6 = 2
    // characters, "a.", and gives "a.zip".
    return std::string(output.substr(0, output.size() - from.size())) + std::string(to);
}

base::Result<fs::path> archive_destination(std::string_view typed, const fs::path& path,
                                           const std::vector<std::string>& read_extensions, std::string_view selected)
{
    constexpr const char* enter_name = "Enter a file name or path for the archive";
    std::error_code ec;
    if (typed.empty() || typed.back() == '/' || path.filename().empty() || fs::is_directory(path, ec))
        return base::fail(enter_name);
    std::string name = base::utf8::lossy(path.filename().native());
    // The base drops the longest extension the backend reads (the first listed of equal length).
    std::string_view base = name;
    std::size_t longest = 0;
    for (const auto& extension : read_extensions)
        if (extension.size() > longest && has_extension(name, extension))
            longest = extension.size();
    // With "gz" and "tar.gz" both readable, "a.tar.gz" loses the longer one and leaves "a". A name
    // with no known extension stays whole, so "notes.v2" becomes "notes.v2.zip".
    if (longest)
        base = std::string_view(name).substr(0, name.size() - longest - 1);
    // The name ".zip" gets here with 4 - 3 - 1 = 0 characters left.
    if (base.empty())
        return base::fail("Enter a name before the ." + std::string(selected) + " suffix");
    fs::path destination = path;
    // A name already ending in the selected extension keeps its spelling, as in "A.ZIP".
    if (!has_extension(name, selected))
        destination.replace_filename(std::string(base) + "." + std::string(selected));
    fs::path parent = destination.parent_path();
    if (parent.empty() || !fs::is_directory(parent, ec))
        return base::fail("Destination folder does not exist");
    // The link itself is examined, so a dangling symbolic link also counts as existing.
    bool exists = fs::symlink_status(destination, ec).type() != fs::file_type::not_found;
    // A missing file may also set `ec`, and that is the wanted outcome. Other errors are returned
    // before `exists` is used, which would be true for them as well.
    if (ec && ec != std::errc::no_such_file_or_directory)
        return base::fail(ec.message());
    if (exists)
        return base::fail("Archive already exists: " + base::utf8::lossy(destination.native()));
    return destination;
}

} // namespace app::archives
