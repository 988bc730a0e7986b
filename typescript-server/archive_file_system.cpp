#include "typescript-server/archive_file_system.hpp"

#include <algorithm>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"

namespace typescript_server {

namespace {

std::vector<std::string> string_list(const Json& value)
{
    std::vector<std::string> out;
    if (!value.is_array())
        return out;
    for (const auto& item : value) {
        if (!item.is_string())
            return {};
        out.push_back(item.get<std::string>());
    }
    return out;
}

// The last name segment of a path as given; none for "/" or a path ending in "..".
std::optional<std::string> last_segment(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || !base::utf8::is_valid(name))
        return std::nullopt;
    return std::string(name);
}

base::Result<void> read_only() { return base::fail("Read-only workspace"); }

} // namespace

Json ArchiveFileSystem::ask(std::string_view operation, const std::string& path)
{
    auto answer = m_bridge.archive_file_answer(operation, path);
    if (!answer)
        ++m_unanswered;
    return answer ? std::move(*answer) : Json(nullptr);
}

bool ArchiveFileSystem::file_exists(const std::string& path)
{
    Json answer = ask(op_file_exists, path);
    return answer.is_boolean() && answer.get<bool>();
}

bool ArchiveFileSystem::directory_exists(const std::string& path)
{
    Json answer = ask(op_directory_exists, path);
    return answer.is_boolean() && answer.get<bool>();
}

Entries ArchiveFileSystem::get_accessible_entries(const std::string& path)
{
    Json answer = ask(op_accessible_entries, path);
    if (!answer.is_object())
        return {};
    Entries entries;
    if (auto files = answer.find("files"); files != answer.end())
        entries.files = string_list(*files);
    if (auto directories = answer.find("directories"); directories != answer.end())
        entries.directories = string_list(*directories);
    return entries;
}

std::optional<std::string> ArchiveFileSystem::read_file(const std::string& path)
{
    Json answer = ask(op_read_file, path);
    if (!answer.is_string())
        return std::nullopt;
    return answer.get<std::string>();
}

std::optional<FileInfo> ArchiveFileSystem::stat(const std::string& path)
{
    std::uint32_t mode = 0;
    if (directory_exists(path))
        mode = directory_mode;
    else if (!file_exists(path))
        return std::nullopt;
    auto name = last_segment(path);
    if (!name)
        return std::nullopt;
    return FileInfo { *name, 0, mode };
}

base::Result<void> ArchiveFileSystem::write_file(const std::string&, const std::string&) { return read_only(); }
base::Result<void> ArchiveFileSystem::append_file(const std::string&, const std::string&) { return read_only(); }
base::Result<void> ArchiveFileSystem::remove(const std::string&) { return read_only(); }
base::Result<void> ArchiveFileSystem::change_times(const std::string&) { return read_only(); }

base::Result<std::vector<std::string>> BuiltinLibrary::list() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with("lib.") && name.ends_with(".d.ts") && entry.is_regular_file())
            names.push_back(std::move(name));
    }
    if (error)
        return base::fail(error.message());
    std::sort(names.begin(), names.end());
    return names;
}

base::Result<std::optional<std::string>> BuiltinLibrary::read(std::string_view name) const
{
    if (!name.starts_with("lib.") || !name.ends_with(".d.ts") || name.find('/') != std::string_view::npos)
        return std::optional<std::string>();
    std::filesystem::path path = m_folder / std::string(name);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(base::read_file(path)));
}

std::optional<std::string> BuiltinLibrary::declaration_of(std::string_view path) const
{
    std::string folder = location();
    if (!path.starts_with(folder) || path.size() <= folder.size() + 1 || path[folder.size()] != '/')
        return std::nullopt;
    std::string_view name = path.substr(folder.size() + 1);
    if (name.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

bool LibraryFileSystem::in_library(std::string_view path) const
{
    std::string folder = m_library.location();
    return path == folder || m_library.declaration_of(path).has_value();
}

bool LibraryFileSystem::file_exists(const std::string& path)
{
    if (auto name = m_library.declaration_of(path)) {
        auto text = m_library.read(*name);
        return text && text->has_value();
    }
    if (in_library(path))
        return false;
    return m_inner.file_exists(path);
}

bool LibraryFileSystem::directory_exists(const std::string& path)
{
    if (path == m_library.location())
        return true;
    if (in_library(path))
        return false;
    return m_inner.directory_exists(path);
}

Entries LibraryFileSystem::get_accessible_entries(const std::string& path)
{
    if (path == m_library.location()) {
        auto names = m_library.list();
        return names ? Entries { *names, {} } : Entries {};
    }
    if (in_library(path))
        return {};
    return m_inner.get_accessible_entries(path);
}

std::optional<std::string> LibraryFileSystem::read_file(const std::string& path)
{
    if (auto name = m_library.declaration_of(path)) {
        auto text = m_library.read(*name);
        return text ? *text : std::nullopt;
    }
    if (in_library(path))
        return std::nullopt;
    return m_inner.read_file(path);
}

std::optional<FileInfo> LibraryFileSystem::stat(const std::string& path)
{
    if (path == m_library.location())
        return FileInfo { std::filesystem::path(path).filename().string(), 0, directory_mode };
    if (auto name = m_library.declaration_of(path)) {
        auto text = m_library.read(*name);
        if (!text || !*text)
            return std::nullopt;
        return FileInfo { *name, (*text)->size(), 0 };
    }
    return m_inner.stat(path);
}

std::string LibraryFileSystem::realpath(const std::string& path)
{
    return in_library(path) ? path : m_inner.realpath(path);
}

base::Result<void> LibraryFileSystem::write_file(const std::string& path, const std::string& text)
{
    return in_library(path) ? read_only() : m_inner.write_file(path, text);
}
base::Result<void> LibraryFileSystem::append_file(const std::string& path, const std::string& text)
{
    return in_library(path) ? read_only() : m_inner.append_file(path, text);
}
base::Result<void> LibraryFileSystem::remove(const std::string& path)
{
    return in_library(path) ? read_only() : m_inner.remove(path);
}
base::Result<void> LibraryFileSystem::change_times(const std::string& path)
{
    return in_library(path) ? read_only() : m_inner.change_times(path);
}

} // namespace typescript_server
