/*
 * Answers file questions about a workspace through a bridge, and questions about the declaration
 * library from a folder on disk. LibraryFileSystem stands in front of another file system: it
 * handles the library folder and the names right inside it, and passes other paths to m_inner.
 * ArchiveFileSystem sends its questions to m_bridge, and answer_value then forces each reply into
 * the shape its operation promises. A question left without a reply reads as a missing file in the
 * single calls, so m_unanswered counts it, and answer_all gives nullopt in its place.
 * BuiltinLibrary keeps the texts and names it has read in memory, guarded by m_mutex.
 */
#include "typescript-server/archive_file_system.hpp"

#include <algorithm>
#include <system_error>

#include "base/fs.hpp"
#include "base/utf8.hpp"
#include "typescript-server/framing.hpp"

namespace typescript_server {

namespace {

// One item that is not a string discards the whole list: ["a", 1] gives an empty list, not "a"
// alone. A value that is not an array gives an empty list too.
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
    // "/a/b//" is cut to "/a/b" and gives "b"; "/" is cut to nothing and has no name.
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

// Replies of the wrong type become "not there": null for a text, false for the two existence
// checks, empty lists for the entries. Callers can therefore convert the result without checking
// its type. An operation not known here gives null.
Json answer_value(std::string_view operation, const Json& answer)
{
    if (operation == op_read_file)
        return answer.is_string() ? answer : Json(nullptr);
    if (operation == op_file_exists || operation == op_directory_exists)
        return answer.is_boolean() && answer.get<bool>();
    if (operation == op_accessible_entries) {
        Json value = { { "files", Json::array() }, { "directories", Json::array() } };
        if (answer.is_object()) {
            if (auto files = answer.find("files"); files != answer.end())
                value["files"] = string_list(*files);
            if (auto directories = answer.find("directories"); directories != answer.end())
                value["directories"] = string_list(*directories);
        }
        return value;
    }
    return nullptr;
}

// Asks the questions one at a time through the virtual methods. Null and nullopt differ in the
// result: null is a settled answer, such as no such file, while nullopt means the unanswered count
// rose during the question and its value must not be relied on.
std::vector<std::optional<Json>> FileSystem::answer_all(const std::vector<ArchiveQuestion>& questions)
{
    std::vector<std::optional<Json>> answers;
    for (const auto& question : questions) {
        std::uint64_t before = unanswered();
        Json value = nullptr;
        if (question.operation == op_read_file) {
            auto text = read_file(question.path);
            value = text ? Json(*text) : Json(nullptr);
        } else if (question.operation == op_file_exists) {
            value = file_exists(question.path);
        } else if (question.operation == op_directory_exists) {
            value = directory_exists(question.path);
        } else if (question.operation == op_accessible_entries) {
            Entries entries = get_accessible_entries(question.path);
            value = { { "files", entries.files }, { "directories", entries.directories } };
        }
        answers.push_back(unanswered() == before ? std::optional<Json>(std::move(value)) : std::nullopt);
    }
    return answers;
}

// A missing reply turns into null, which answer_value then reads as absent; the counter is the one
// trace left of it.
Json ArchiveFileSystem::ask(std::string_view operation, const std::string& path)
{
    auto answer = m_bridge.archive_file_answer(operation, path);
    if (!answer)
        ++m_unanswered;
    return answer ? std::move(*answer) : Json(nullptr);
}

bool ArchiveFileSystem::file_exists(const std::string& path)
{
    return answer_value(op_file_exists, ask(op_file_exists, path)).get<bool>();
}

bool ArchiveFileSystem::directory_exists(const std::string& path)
{
    return answer_value(op_directory_exists, ask(op_directory_exists, path)).get<bool>();
}

Entries ArchiveFileSystem::get_accessible_entries(const std::string& path)
{
    // Both keys are present and hold only strings whatever was replied, so the conversions below
    // cannot throw over a type.
    Json value = answer_value(op_accessible_entries, ask(op_accessible_entries, path));
    return { value["files"].get<std::vector<std::string>>(), value["directories"].get<std::vector<std::string>>() };
}

std::optional<std::string> ArchiveFileSystem::read_file(const std::string& path)
{
    Json value = answer_value(op_read_file, ask(op_read_file, path));
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// Sends the questions to the bridge together. Replies are matched to questions by index, so they
// must come back in the order asked.
std::vector<std::optional<Json>> ArchiveFileSystem::answer_all(const std::vector<ArchiveQuestion>& questions)
{
    auto answers = m_bridge.archive_file_answers(questions);
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i])
            answers[i] = answer_value(questions[i].operation, *answers[i]);
        else
            ++m_unanswered;
    }
    return answers;
}

// Asks up to two questions, the directory first. The size is given as 0 even for a file, since
// finding it would mean reading the text. A path without a last name, such as "/", has no result
// even when it is a directory.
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
        // "lib.d.ts" passes as well: its first dot counts for both the prefix and the suffix.
        if (name.starts_with("lib.") && name.ends_with(".d.ts") && entry.is_regular_file())
            names.push_back(std::move(name));
    }
    // A folder that cannot be opened yields an empty loop and leaves its reason in the error code,
    // so this check keeps it from passing for an empty library.
    if (error)
        return base::fail(error.message());
    // Directory iteration has no set order; sorting makes the list the same on each call.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the address of the kept text, which holds nullopt when there is no such file. That absence
// is kept too, so a file created later is not noticed. A name of another form, or with a slash
// that could lead out of the folder, gets the shared empty value and adds no entry.
base::Result<const std::optional<std::string>*> BuiltinLibrary::kept(std::string_view name) const
{
    static const std::optional<std::string> none;
    if (!name.starts_with("lib.") || !name.ends_with(".d.ts") || name.find('/') != std::string_view::npos)
        return &none;
    {
        std::lock_guard lock(m_mutex);
        if (auto found = m_texts.find(name); found != m_texts.end())
            return &found->second;
    }
    std::filesystem::path path = m_folder / std::string(name);
    std::error_code error;
    std::optional<std::string> read;
    if (std::filesystem::is_regular_file(path, error))
        read = TRY(base::read_file(path)); // a failed read is not kept: it may pass next time
    // The lock was released while reading, so another thread may have stored this name meanwhile.
    // try_emplace then keeps the first text and drops this one, and both callers get the same
    // address.
    std::lock_guard lock(m_mutex);
    // Entries are never erased, so the address stays valid for the life of the library.
    return &m_texts.try_emplace(std::string(name), std::move(read)).first->second;
}

base::Result<std::optional<std::string>> BuiltinLibrary::read(std::string_view name) const
{
    // Copies the text out of the shared entry. Failure means the read went wrong; success with
    // nullopt means no such file.
    return *TRY(kept(name));
}

// Lists the folder on the first call and answers from memory afterwards. A failed listing gives
// false but is not remembered, so the next call tries again.
bool BuiltinLibrary::has(std::string_view name) const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_names)
            return m_names->contains(name);
    }
    auto names = list();
    if (!names)
        return false;
    std::lock_guard lock(m_mutex);
    m_names.emplace(names->begin(), names->end());
    return m_names->contains(name);
}

// Compares text only and does not look at the disk or at the form of the name. With the folder
// "/x", "/x/a" gives "a"; "/x/" is too short, "/xy/a" has no slash after the folder, and "/x/a/b"
// lies deeper, so these give none.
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

std::vector<std::optional<Json>> LibraryFileSystem::answer_all(const std::vector<ArchiveQuestion>& questions)
{
    // The library's own answers here, the rest to the tree in one go.
    std::vector<std::optional<Json>> answers(questions.size());
    std::vector<ArchiveQuestion> passed;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        if (in_library(questions[i].path)) {
            // The qualified name runs the base loop, which calls this object's own single methods.
            // An unqualified call would come back here with the same question without end.
            answers[i] = std::move(FileSystem::answer_all({ questions[i] }).front());
        } else {
            passed.push_back(questions[i]);
            places.push_back(i);
        }
    }
    auto inner = m_inner.answer_all(passed);
    // Puts each answer back at its question's index: with questions 0 and 2 passed on, places is
    // {0, 2} and inner[1] goes to answers[2].
    for (std::size_t i = 0; i < places.size(); ++i)
        answers[places[i]] = std::move(inner[i]);
    return answers;
}

bool LibraryFileSystem::in_library(std::string_view path) const
{
    std::string folder = m_library.location();
    return path == folder || m_library.declaration_of(path).has_value();
}

bool LibraryFileSystem::file_exists(const std::string& path)
{
    if (auto name = m_library.declaration_of(path))
        return m_library.has(*name);
    // Past the check above, this holds for the library folder itself, which is not a file.
    if (in_library(path))
        return false;
    return m_inner.file_exists(path);
}

bool LibraryFileSystem::directory_exists(const std::string& path)
{
    if (path == m_library.location())
        return true;
    // A name right inside the library folder is never a directory, even if m_inner would say
    // otherwise.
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
        // A failed read and a missing file look the same to the caller.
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
        // The size comes from the text itself, so the first call for a file reads it whole and
        // keeps it.
        auto text = m_library.read(*name);
        if (!text || !*text)
            return std::nullopt;
        return FileInfo { *name, (*text)->size(), 0 };
    }
    return m_inner.stat(path);
}

bool LibraryFileSystem::checker_reads(const std::string& path)
{
    auto name = m_library.declaration_of(path);
    return name && m_library.has(*name);
}

std::string LibraryFileSystem::realpath(const std::string& path)
{
    // Library paths are returned as given, without asking m_inner.
    return in_library(path) ? path : m_inner.realpath(path);
}

// This and the three changes below refuse library paths before m_inner sees them; for other paths
// m_inner decides.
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
