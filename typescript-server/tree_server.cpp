#include "typescript-server/tree_server.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <utility>

#include "base/file_uri.hpp"
#include "base/utf8.hpp"
#include "typescript-server/host_bridge.hpp"

namespace typescript_server {

namespace {

// Symbol flag of an import or export alias: its declarations are elsewhere.
constexpr std::uint64_t symbol_alias = 0x200000;
constexpr std::size_t max_definitions = 25;
// A name used thousands of times in a large declaration file must not cost thousands of
// questions to the checker.
constexpr std::size_t max_probes_per_file = 64;
// The protocol's error code of a request the client cancelled.
constexpr int request_cancelled = -32800;
// Files found are read ahead in groups of this many while the checker asks about more.
constexpr std::size_t read_ahead_group = 32;

constexpr std::array<std::string_view, 4> typescript_extensions { ".ts", ".tsx", ".mts", ".cts" };
constexpr std::array<std::string_view, 4> script_extensions { ".js", ".jsx", ".mjs", ".cjs" };
// The files the checker looks for in each folder from a source file up to the root.
constexpr std::array<std::string_view, 3> project_file_names { "tsconfig.json", "jsconfig.json", "package.json" };

bool has_extension(std::string_view name, const std::array<std::string_view, 4>& extensions)
{
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](std::string_view extension) { return name.size() > extension.size() && name.ends_with(extension); });
}

// The names the checker takes as source files of a project, whose existence it checks one
// by one after listing a folder.
bool is_source_name(std::string_view name)
{
    return has_extension(name, typescript_extensions) || has_extension(name, script_extensions);
}

// What a fresh snapshot gives the checker of the tree at most; the rest it asks for as it
// needs it.
constexpr std::size_t given_folders = 64;
constexpr std::size_t given_files = 2048;
constexpr std::size_t given_bytes = std::size_t(16) << 20;

// The files given to the checker with a fresh snapshot: those it reads whenever a project
// includes them (its TypeScript sources and declarations) and the configurations it looks
// for. A script of the tree may be left out of every project, and is read when it is needed.
bool is_given_name(std::string_view name)
{
    return has_extension(name, typescript_extensions)
        || std::find(project_file_names.begin(), project_file_names.end(), name) != project_file_names.end();
}

// Folders a fresh snapshot does not list: installed packages and hidden folders are large
// and seldom all read; the checker asks about what it needs of them.
bool is_unlisted_folder(std::string_view name) { return name == "node_modules" || name.starts_with('.'); }

std::string parent_folder(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? std::string_view() : slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

// A link of the checker's file system that sends every question about a path below `target`
// to us, as if there were no file system of its own there.
Json host_link(const std::string& target) { return { { "target", target }, { "host", true } }; }

// The configuration files the checker looks for above a source file.
bool is_configuration_name(std::string_view path)
{
    return path.ends_with("/tsconfig.json") || path.ends_with("/jsconfig.json");
}

Json error_reply(const Json& id, int code, const std::string& message)
{
    return { { "jsonrpc", "2.0" }, { "id", id }, { "error", { { "code", code }, { "message", message } } } };
}

std::optional<std::string> uri_path(const Json& params)
{
    const Json* document = params.contains("textDocument") ? &params["textDocument"] : nullptr;
    if (!document || !document->is_object() || !document->contains("uri") || !(*document)["uri"].is_string())
        return std::nullopt;
    auto path = base::file_uri_to_path((*document)["uri"].get<std::string>());
    if (!path)
        return std::nullopt;
    return path->string();
}

std::u16string utf16(std::string_view text) { return base::utf8::to_utf16(base::utf8::lossy(text)); }

bool is_identifier_char(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'$'
        || c >= 0x80;
}

// The path of a declaration handle: "{…}.{…}.#{node}.{path}".
std::optional<std::string> handle_path(const std::string& handle)
{
    std::size_t hash = handle.find(".#");
    if (hash == std::string::npos)
        return std::nullopt;
    std::size_t dot = handle.find('.', hash + 2);
    if (dot == std::string::npos)
        return std::nullopt;
    return handle.substr(dot + 1);
}

std::uint64_t symbol_id(const Json& symbol)
{
    if (!symbol.is_object() || !symbol.contains("reference") || !symbol["reference"].is_object())
        return 0;
    return symbol["reference"].value("id", std::uint64_t(0));
}

} // namespace

std::size_t utf16_offset(std::u16string_view text, std::uint64_t line, std::uint64_t character)
{
    std::size_t start = 0;
    for (std::uint64_t l = 0; l < line; ++l) {
        std::size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos)
            return text.size();
        start = end + 1;
    }
    return std::size_t(std::min<std::uint64_t>(start + character, text.size()));
}

Json utf16_position(std::u16string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    std::size_t line = 0, start = 0;
    for (std::size_t i = 0; i < offset; ++i)
        if (text[i] == u'\n') {
            ++line;
            start = i + 1;
        }
    return { { "line", line }, { "character", offset - start } };
}

std::optional<std::string> TreeServer::text_of(const std::string& path)
{
    if (auto open = m_documents.find(path); open != m_documents.end())
        return open->second.text;
    return m_files.read_file(path);
}

std::vector<CheckerApi::Reply> TreeServer::answer(const std::vector<CheckerApi::Question>& questions)
{
    // Nothing is kept here: every question goes to the tree, and one that went unanswered
    // makes the next snapshot ask all of them again.
    std::vector<CheckerApi::Reply> values(questions.size());
    bool existence_only = true;
    std::vector<ArchiveQuestion> asked;
    // For each question sent on: its place among the checker's questions and among `asked`.
    std::vector<std::pair<std::size_t, std::size_t>> places;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        const auto& [method, params] = questions[i];
        if (!params.is_string())
            continue;
        std::string path = params.get<std::string>();
        auto open = m_documents.find(path);
        if (method == "fileExists" && open == m_documents.end() && listed_as(op_file_exists, path)) {
            read_soon(path);
            values[i].value = true;
            continue;
        }
        if (method == "directoryExists" && listed_as(op_directory_exists, path)) {
            values[i].value = true;
            continue;
        }
        if (method != "fileExists")
            existence_only = false;
        std::string_view operation;
        if (method == "readFile") {
            if (open != m_documents.end()) {
                values[i].value = open->second.text;
                continue;
            }
            if (m_files.checker_reads(path)) {
                values[i].checker_reads = true;
                continue;
            }
            if (auto ahead = take_ahead(op_read_file, path)) {
                m_read[path] = ahead->is_string() ? std::optional<std::string>(ahead->get<std::string>()) : std::nullopt;
                if (ahead->is_string())
                    list_soon(path);
                values[i].value = std::move(*ahead);
                continue;
            }
            operation = op_read_file;
        } else if (method == "fileExists") {
            if (open != m_documents.end()) {
                values[i].value = true;
                continue;
            }
            operation = op_file_exists;
        } else if (method == "directoryExists") {
            operation = op_directory_exists;
        } else if (method == "getAccessibleEntries") {
            if (auto ahead = take_ahead(op_accessible_entries, path)) {
                note_listing(path, *ahead);
                m_answered.emplace(std::pair { op_accessible_entries, path }, *ahead);
                values[i].value = std::move(*ahead);
                continue;
            }
            operation = op_accessible_entries;
        } else if (method == "realpath") {
            values[i].value = m_files.realpath(path);
            continue;
        } else {
            continue;
        }
        // Asked ahead for this request (where a project's files lie): taken once, then kept
        // as any answer the host gave during the request.
        if (operation == op_file_exists) {
            if (auto ahead = take_ahead(operation, path)) {
                if (ahead->is_boolean() && ahead->get<bool>())
                    read_soon(path);
                m_answered.emplace(std::pair { operation, path }, *ahead);
                values[i].value = std::move(*ahead);
                continue;
            }
        }
        // Asked before during this checker request: the answer it got then.
        if (auto kept = m_answered.find({ operation, path }); kept != m_answered.end()) {
            values[i].value = kept->second;
            continue;
        }
        // The checker often asks the same question several times at once (whether the root
        // is a folder, for each file it resolves from there): one exchange answers them all.
        auto same = std::find_if(asked.begin(), asked.end(),
            [&](const ArchiveQuestion& q) { return q.operation == operation && q.path == path; });
        places.push_back({ i, std::size_t(same - asked.begin()) });
        if (same == asked.end())
            asked.push_back({ operation, std::move(path) });
    }
    auto answers = m_files.answer_all(asked);
    for (std::size_t k = 0; k < asked.size(); ++k) {
        if (!answers[k]) {
            m_rebuild = true;
            answers[k] = answer_value(asked[k].operation, nullptr);
        } else if (asked[k].operation == op_read_file) {
            if (relative_to_root(m_root, asked[k].path))
                m_read[asked[k].path] = answers[k]->is_string() ? std::optional<std::string>(answers[k]->get<std::string>()) : std::nullopt;
            if (answers[k]->is_string())
                list_soon(asked[k].path);
        } else {
            if (asked[k].operation == op_file_exists && answers[k]->is_boolean() && answers[k]->get<bool>())
                read_soon(asked[k].path);
            if (asked[k].operation == op_accessible_entries)
                note_listing(asked[k].path, *answers[k]);
            m_answered.emplace(std::pair { asked[k].operation, asked[k].path }, *answers[k]);
        }
    }
    for (const auto& [place, question] : places)
        values[place].value = *answers[question];
    // The files found go to the host in groups while the checker goes on asking about the
    // others, and the rest once it asks something else.
    if (!m_read_soon.empty() && (m_read_soon.size() >= read_ahead_group || !existence_only))
        send_ahead(std::exchange(m_read_soon, {}));
    return values;
}

Json TreeServer::tree_file_system()
{
    m_given_folders.clear();
    auto library = m_files.library_folder();
    std::string root = m_root;
    while (root.size() > 1 && root.ends_with('/'))
        root.pop_back();
    if (!library || root.empty() || root.front() != '/')
        return nullptr;
    Json directories = Json::object(), links = Json::object(), absent = Json::array();
    std::vector<ArchiveQuestion> reads;
    // Level by level from the root, each level's listings asked side by side. A folder whose
    // listing is not asked (past the budget, or one left to the checker) or got no answer is
    // a link to us: its listing and all below it are asked when the checker needs them.
    std::vector<std::string> level { root };
    std::size_t listed = 0;
    while (!level.empty()) {
        std::vector<ArchiveQuestion> listings;
        for (auto& folder : level) {
            if (listed < given_folders) {
                ++listed;
                listings.push_back({ op_accessible_entries, std::move(folder) });
            } else {
                links[folder] = host_link(folder);
            }
        }
        auto answers = m_files.answer_all(listings);
        level.clear();
        for (std::size_t i = 0; i < listings.size(); ++i) {
            const std::string& folder = listings[i].path;
            if (!answers[i] || !answers[i]->is_object()) {
                if (folder == root)
                    return nullptr;
                links[folder] = host_link(folder);
                continue;
            }
            directories[folder] = *answers[i];
            m_given_folders.insert(folder);
            // The checker's threads each ask whether a folder holds a configuration or a
            // package.json while the first answer is on its way, dozens of times: one the
            // listing does not name is not there (a listing names every file of its folder).
            for (std::string_view name : project_file_names) {
                std::string path = folder + "/" + std::string(name);
                auto named = [&](const char* kind) {
                    const Json& names = (*answers[i])[kind];
                    return std::find(names.begin(), names.end(), Json(name)) != names.end();
                };
                if (!named("files") && !named("directories") && !m_documents.contains(path))
                    absent.push_back(path);
            }
            for (const auto& name : (*answers[i])["files"])
                if (is_given_name(name.get_ref<const std::string&>()) && reads.size() < given_files)
                    reads.push_back({ op_read_file, folder + "/" + name.get<std::string>() });
            for (const auto& name : (*answers[i])["directories"]) {
                std::string child = folder + "/" + name.get<std::string>();
                if (is_unlisted_folder(name.get_ref<const std::string&>()))
                    links[child] = host_link(child);
                else
                    level.push_back(std::move(child));
            }
        }
    }
    auto texts = m_files.answer_all(reads);
    Json files = Json::object();
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // One gone since its folder was listed, or that got no answer, is asked when needed.
        if (!texts[i] || !texts[i]->is_string() || m_documents.contains(reads[i].path))
            continue;
        const std::string& text = texts[i]->get_ref<const std::string&>();
        if (bytes + text.size() > given_bytes)
            continue;
        bytes += text.size();
        m_read[reads[i].path] = text;
        files[reads[i].path] = std::move(*texts[i]);
    }
    for (const auto& [path, document] : m_documents)
        if (in_given_folder(path))
            files[path] = document.text;
    // The folders above the root and the library, which the tree does not hold, list nothing
    // as before, and the declarations are read as before.
    std::string library_folder = *library;
    for (const std::string& below : { root, library_folder }) {
        for (std::string folder = below; folder.size() > 1;) {
            folder = parent_folder(folder);
            if (!relative_to_root(root, folder))
                directories[folder] = { { "files", Json::array() }, { "directories", Json::array() } };
        }
    }
    links[library_folder] = host_link(library_folder);
    // Whatever below the root the listings do not name (and a listed file not given) is
    // asked of us through a link to the root. It lies below a file outside the tree, where
    // no listing names it and no path leads through it: the checker never takes a file of the
    // tree for one of another name there, so a new text of it is one change, not two.
    std::string anchor = library_folder + ".tree";
    files[anchor] = "";
    links[anchor + "/root"] = host_link(root);
    return { { "kind", "full" }, { "files", std::move(files) }, { "directories", std::move(directories) }, { "symlinks", std::move(links) },
        { "removedPaths", std::move(absent) } };
}

bool TreeServer::in_given_folder(const std::string& path) const
{
    return m_given_folders.contains(parent_folder(path));
}

std::vector<ArchiveQuestion> TreeServer::project_questions() const
{
    // From each open document's folder up to the root, as the checker looks for them.
    std::vector<ArchiveQuestion> questions;
    for (const auto& [path, document] : m_documents) {
        std::string folder = path;
        for (std::size_t slash = folder.rfind('/'); slash != std::string::npos && slash > 0; slash = folder.rfind('/')) {
            folder.resize(slash);
            auto relative = relative_to_root(m_root, folder);
            if (!relative)
                break;
            if (std::any_of(questions.begin(), questions.end(), [&](const ArchiveQuestion& q) { return q.path == folder; }))
                break; // the rest of the way up is asked already
            for (std::string_view name : project_file_names)
                questions.push_back({ op_file_exists, folder + "/" + std::string(name) });
            // A configuration found is read, and its folder listed (as is every folder below
            // it that the project includes).
            questions.push_back({ op_read_file, folder + "/tsconfig.json" });
            questions.push_back({ op_accessible_entries, folder });
            if (relative->empty())
                break;
        }
    }
    return questions;
}

void TreeServer::read_soon(const std::string& path)
{
    // A project's configuration found is read at once: the checker reads nothing else first.
    if (is_configuration_name(path)) {
        if (relative_to_root(m_root, path) && !m_ahead_places.contains({ op_read_file, path }) && !m_read.contains(path))
            send_ahead({ { op_read_file, path } });
        return;
    }
    // A source file found in the tree is read next, as a root of the program or the target
    // of an import; one the checker holds from the previous snapshot is not read again.
    if (!is_source_name(path) || m_documents.contains(path) || m_read.contains(path) || !relative_to_root(m_root, path)
        || m_ahead_places.contains({ op_read_file, path }))
        return;
    if (std::none_of(m_read_soon.begin(), m_read_soon.end(), [&](const ArchiveQuestion& q) { return q.path == path; }))
        m_read_soon.push_back({ op_read_file, path });
}

void TreeServer::list_soon(const std::string& path)
{
    // With its configuration read, the checker lists the configuration's folder for the
    // files it includes.
    std::size_t slash = path.rfind('/');
    if (!is_configuration_name(path) || slash == std::string::npos || slash == 0)
        return;
    std::string folder = path.substr(0, slash);
    if (!relative_to_root(m_root, folder) || m_ahead_places.contains({ op_accessible_entries, folder })
        || m_answered.contains({ op_accessible_entries, folder }))
        return;
    send_ahead({ { op_accessible_entries, std::move(folder) } });
}

void TreeServer::note_listing(const std::string& folder, const Json& entries)
{
    if (!relative_to_root(m_root, folder))
        return;
    std::string key = folder;
    while (key.size() > 1 && key.ends_with('/'))
        key.pop_back();
    Listed& listed = m_listed[key];
    for (const auto& name : entries["files"])
        listed.files.insert(name.get<std::string>());
    for (const auto& name : entries["directories"])
        listed.directories.insert(name.get<std::string>());
}

bool TreeServer::listed_as(std::string_view operation, const std::string& path) const
{
    if (m_listed.empty())
        return false;
    std::string_view rest = path;
    while (rest.size() > 1 && rest.ends_with('/'))
        rest.remove_suffix(1);
    // A folder whose listing named anything is a folder.
    if (operation == op_directory_exists)
        if (auto self = m_listed.find(rest); self != m_listed.end() && !(self->second.files.empty() && self->second.directories.empty()))
            return true;
    std::size_t slash = rest.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return false;
    auto parent = m_listed.find(rest.substr(0, slash));
    if (parent == m_listed.end())
        return false;
    const auto& names = operation == op_file_exists ? parent->second.files : parent->second.directories;
    return names.find(rest.substr(slash + 1)) != names.end();
}

void TreeServer::send_ahead(std::vector<ArchiveQuestion> ahead)
{
    if (ahead.empty())
        return;
    for (std::size_t k = 0; k < ahead.size(); ++k)
        m_ahead_places[{ ahead[k].operation, ahead[k].path }] = { m_ahead.size(), k };
    auto answered = ask_aside(ahead);
    m_ahead.push_back({ std::move(ahead), std::move(answered) });
}

std::shared_future<std::vector<std::optional<Json>>> TreeServer::ask_aside(std::vector<ArchiveQuestion> questions)
{
    auto promise = std::make_shared<std::promise<std::vector<std::optional<Json>>>>();
    auto answers = promise->get_future().share();
    m_aside.post([this, questions = std::move(questions), promise] {
        try {
            promise->set_value(m_files.answer_all(questions));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return answers;
}

AsideWorkers::~AsideWorkers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_ready.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void AsideWorkers::post(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_idle > 0) {
        --m_idle;
        m_ready.notify_one();
    } else {
        m_threads.emplace_back([this] { work(); });
    }
}

void AsideWorkers::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_jobs.empty()) {
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
            lock.lock();
            continue;
        }
        if (m_stopping)
            return;
        // The post that wakes this thread takes it off the idle count.
        ++m_idle;
        m_ready.wait(lock, [&] { return !m_jobs.empty() || m_stopping; });
    }
}

std::optional<Json> TreeServer::take_ahead(std::string_view operation, const std::string& path)
{
    auto found = m_ahead_places.find({ operation, path });
    if (found == m_ahead_places.end())
        return std::nullopt;
    auto [batch, place] = found->second;
    m_ahead_places.erase(found);
    const auto& answers = m_ahead[batch].answers.get();
    // One that got no answer is asked again now, as any other question.
    return place < answers.size() ? answers[place] : std::nullopt;
}

std::vector<ArchiveQuestion> TreeServer::tree_questions() const
{
    std::vector<ArchiveQuestion> questions;
    for (const auto& [path, text] : m_read)
        if (!m_documents.contains(path))
            questions.push_back({ op_read_file, path });
    return questions;
}

std::set<std::string> TreeServer::changed_in_tree(const std::vector<ArchiveQuestion>& questions, const std::vector<std::optional<Json>>& answers)
{
    // A file whose text is not what the checker has, or that got no answer, is named changed
    // so the checker reads it anew.
    std::set<std::string> changed;
    for (std::size_t i = 0; i < questions.size(); ++i) {
        auto had = m_read.find(questions[i].path);
        const Json* now = i < answers.size() && answers[i] ? &*answers[i] : nullptr;
        bool same = had != m_read.end() && now
            && (had->second ? now->is_string() && now->get_ref<const std::string&>() == *had->second : now->is_null());
        if (!same)
            changed.insert(questions[i].path);
    }
    return changed;
}

base::Result<Json> TreeServer::update(const std::set<std::string>& opened, const std::set<std::string>& closed, const std::set<std::string>& changed,
    const std::map<std::string, std::optional<std::string>>* texts)
{
    // A file the checker's own file system holds gets its new text (or is gone) there; any
    // other it reads again through a question.
    std::vector<std::string> notified;
    Json files = Json::object(), removed = Json::array();
    for (const auto& path : changed) {
        if (!in_given_folder(path)) {
            notified.push_back(path);
            continue;
        }
        std::optional<std::string> text;
        if (texts && texts->contains(path)) {
            text = texts->at(path);
        } else {
            std::uint64_t before = m_files.unanswered();
            text = text_of(path);
            if (m_files.unanswered() != before)
                m_rebuild = true;
        }
        if (!m_documents.contains(path))
            m_read[path] = text;
        if (text)
            files[path] = std::move(*text);
        else
            removed.push_back(path);
    }
    // The checker builds the programs now, so the new texts are what the next question sees.
    Json changes = { { "openFiles", Json(opened) }, { "closeFiles", Json(closed) }, { "fileNotifications", { { "changed", Json(notified) } } },
        { "ensurePrograms", true } };
    if (!files.empty() || !removed.empty())
        changes["fileSystem"] = { { "kind", "layer" }, { "files", std::move(files) }, { "removedPaths", std::move(removed) } };
    Json result = TRY(ask("updateSnapshot", { { "snapshot", m_snapshot }, { "changes", std::move(changes) } }));
    take_snapshot(result.value("snapshot", Json(nullptr)));
    m_opened.clear();
    m_closed.clear();
    m_changed.clear();
    return result;
}

void TreeServer::take_snapshot(Json snapshot)
{
    Json previous = std::exchange(m_snapshot, std::move(snapshot));
    if (!previous.is_null() && m_checker)
        (void)m_checker->send("release", { { "snapshot", previous } });
}

base::Result<void> TreeServer::refresh()
{
    if (!m_dirty && !m_snapshot.is_null())
        return {};
    if (m_snapshot.is_null() || m_rebuild) {
        // Built afresh, the checker asks every file question again; a question that goes
        // unanswered now marks the next snapshot for a rebuild once more.
        m_rebuild = false;
        m_read.clear();
        Json open = Json::array();
        for (const auto& [path, document] : m_documents)
            open.push_back(path);
        // The tree's folders and files the checker would ask about one by one go to it with
        // the snapshot; where there are none to give, the questions it asks first for each
        // document's project go to the host ahead, side by side, while it starts on the
        // documents.
        Json params = { { "openFiles", std::move(open) } };
        Json given = tree_file_system();
        if (given.is_null())
            send_ahead(project_questions());
        else
            params["fileSystem"] = std::move(given);
        auto created = ask("createSnapshot", std::move(params));
        if (!created) {
            m_rebuild = true;
            return base::fail(created.error().message());
        }
        take_snapshot(created->value("snapshot", Json(nullptr)));
        m_opened.clear();
        m_closed.clear();
        m_changed.clear();
    } else {
        // From the previous snapshot: the checker reads again only what is named changed.
        // The host may have changed any file of the tree without a word, so each one the
        // checker read is asked again, side by side on another thread while the checker takes
        // the documents opened, closed and edited; those whose text is no longer what it read
        // go to it in a second update.
        std::vector<ArchiveQuestion> questions = tree_questions();
        auto answers = ask_aside(questions);
        std::set<std::string> touched = m_changed;
        touched.insert(m_opened.begin(), m_opened.end());
        touched.insert(m_closed.begin(), m_closed.end());
        if (!touched.empty())
            TRY(update(m_opened, m_closed, touched));
        std::set<std::string> changed = changed_in_tree(questions, answers.get());
        if (!changed.empty()) {
            std::map<std::string, std::optional<std::string>> texts;
            for (std::size_t i = 0; i < questions.size(); ++i) {
                if (!changed.contains(questions[i].path))
                    continue;
                const auto& answer = answers.get()[i];
                if (!answer)
                    m_rebuild = true;
                texts[questions[i].path] = answer && answer->is_string() ? std::optional<std::string>(answer->get<std::string>()) : std::nullopt;
            }
            TRY(update({}, {}, changed, &texts));
        }
    }
    m_dirty = false;
    return {};
}

base::Result<Json> TreeServer::project_for(const std::string& path)
{
    TRY(refresh());
    Json project = TRY(ask("getDefaultProjectForFile", { { "snapshot", m_snapshot }, { "file", path } }));
    if (!project.is_object() || !project.contains("handle"))
        return Json(nullptr);
    return project["handle"];
}

Json TreeServer::api_params(const Json& project, const std::string& path)
{
    return { { "snapshot", m_snapshot }, { "project", project }, { "file", path } };
}

base::Result<TreeServer::Found> TreeServer::symbol_at(const std::string& path, std::size_t offset)
{
    Found found;
    found.project = TRY(project_for(path));
    if (found.project.is_null())
        return found;
    Json params = api_params(found.project, path);
    params["position"] = offset;
    found.symbol = TRY(ask("getSymbolAtPosition", params));
    if (!found.symbol.is_object() || !found.symbol.contains("reference")) {
        found.symbol = nullptr;
        return found;
    }
    found.target = found.symbol;
    if (found.symbol.value("flags", std::uint64_t(0)) & symbol_alias) {
        Json target = TRY(ask("getAliasedSymbol",
            { { "snapshot", m_snapshot }, { "project", found.project }, { "symbol", found.symbol["reference"] } }));
        if (target.is_object() && target.contains("reference"))
            found.target = std::move(target);
    }
    return found;
}

base::Result<Json> TreeServer::ask(std::string_view method, Json params)
{
    if (!m_checker && m_first_checker.valid()) {
        auto first = m_first_checker.get();
        if (!first) {
            m_start_failure = first.error().message();
            return base::fail(*m_start_failure);
        }
        m_checker.emplace(std::move(*first));
    }
    if (m_start_failure)
        return base::fail(*m_start_failure);
    if (!m_checker) {
        if (m_stops_since_change >= 2)
            return base::fail(std::string(checker_stopped) + " again on these files; it starts again after the next change");
        m_checker.emplace(TRY(m_start_checker()));
    }
    auto result = m_checker->call(method, std::move(params), [this](const std::vector<CheckerApi::Question>& questions) { return answer(questions); });
    m_ahead_places.clear();
    // The questions asked ahead are answered before the next request starts, so none of them
    // is still out when the session ends.
    for (const auto& ahead : m_ahead)
        ahead.answers.wait();
    m_ahead.clear();
    m_answered.clear();
    m_listed.clear();
    m_read_soon.clear();
    if (!result && m_checker->stopped()) {
        // Its snapshots went with it: the next request starts another checker and builds the
        // programs afresh, asking the host every question again.
        m_checker.reset();
        m_snapshot = nullptr;
        m_rebuild = true;
        m_dirty = true;
        ++m_stops_since_change;
    }
    return result;
}

void TreeServer::files_changed() { m_stops_since_change = 0; }

base::Result<Json> TreeServer::hover(const std::string& path, std::size_t offset)
{
    Found found = TRY(symbol_at(path, offset));
    if (found.symbol.is_null())
        return Json(nullptr);
    std::string text = found.symbol.value("name", std::string());
    Json type = TRY(ask("getTypeOfSymbol", { { "snapshot", m_snapshot }, { "project", found.project }, { "symbol", found.symbol["reference"] } }));
    if (type.is_object() && type.contains("id")) {
        Json shown = TRY(ask("typeToString", { { "snapshot", m_snapshot }, { "project", found.project }, { "type", type["id"] } }));
        if (shown.is_string() && !shown.get<std::string>().empty())
            text += ": " + shown.get<std::string>();
    }
    // An imported name has no comment of its own: its documentation is the declaration's.
    Json docs = TRY(ask("getDocumentationComment",
        { { "snapshot", m_snapshot }, { "project", found.project }, { "symbol", found.target["reference"] } }));
    if (docs.is_string() && !docs.get<std::string>().empty())
        text += "\n\n" + docs.get<std::string>();
    return Json({ { "contents", { { "kind", "plaintext" }, { "value", text } } } });
}

base::Result<Json> TreeServer::definition(const std::string& path, std::size_t offset)
{
    Found found = TRY(symbol_at(path, offset));
    if (found.symbol.is_null())
        return Json(nullptr);
    const Json& project = found.project;
    const Json& symbol = found.target;
    std::uint64_t wanted = symbol_id(symbol);
    std::u16string name = utf16(symbol.value("name", std::string()));
    // The API names declarations by handles without positions: the name's place in each
    // declaring file is the first occurrence of the name that the checker resolves to
    // this very symbol.
    std::vector<std::string> files;
    for (const auto& handle : symbol.value("declarations", Json::array()))
        if (handle.is_string())
            if (auto file = handle_path(handle.get<std::string>()); file && std::find(files.begin(), files.end(), *file) == files.end())
                files.push_back(*file);
    Json locations = Json::array();
    for (const auto& file : files) {
        if (locations.size() >= max_definitions || name.empty())
            break;
        auto text = text_of(file);
        if (!text)
            continue;
        std::u16string content = utf16(*text);
        std::size_t probes = 0;
        for (std::size_t at = content.find(name); at != std::u16string::npos && probes < max_probes_per_file;
             at = content.find(name, at + 1)) {
            bool whole = (at == 0 || !is_identifier_char(content[at - 1]))
                && (at + name.size() >= content.size() || !is_identifier_char(content[at + name.size()]));
            if (!whole)
                continue;
            ++probes;
            Json probe = api_params(project, file);
            probe["position"] = at;
            if (symbol_id(TRY(ask("getSymbolAtPosition", probe))) == wanted) {
                auto uri = base::path_to_file_uri(file);
                if (!uri)
                    break;
                locations.push_back({ { "uri", *uri },
                    { "range", { { "start", utf16_position(content, at) }, { "end", utf16_position(content, at + name.size()) } } } });
                break;
            }
        }
    }
    return locations;
}

base::Result<Json> TreeServer::completion(const std::string& path, std::size_t offset)
{
    Json project = TRY(project_for(path));
    if (project.is_null())
        return Json::array();
    Json params = api_params(project, path);
    params["position"] = offset;
    Json result = TRY(ask("getCompletionsAtPosition", params));
    if (!result.is_object())
        return Json::array();
    Json items = Json::array();
    for (const auto& entry : result.value("entries", Json::array())) {
        if (!entry.is_object() || !entry.contains("name"))
            continue;
        Json item = { { "label", entry["name"] } };
        if (entry.contains("kind"))
            item["kind"] = entry["kind"];
        if (entry.contains("sortText"))
            item["sortText"] = entry["sortText"];
        item["insertText"] = entry.value("insertText", entry["name"]);
        item["filterText"] = entry["name"];
        items.push_back(std::move(item));
    }
    return Json({ { "isIncomplete", result.value("isIncomplete", false) }, { "items", items } });
}

base::Result<Json> TreeServer::diagnostics(const std::string& path)
{
    Json items = Json::array();
    Json project = TRY(project_for(path));
    if (project.is_null())
        return Json({ { "kind", "full" }, { "items", items } });
    auto content = utf16(text_of(path).value_or(""));
    for (const char* method : { "getSyntacticDiagnostics", "getSemanticDiagnostics" }) {
        Json list = TRY(ask(method, api_params(project, path)));
        if (!list.is_array())
            continue;
        for (const auto& d : list) {
            if (!d.is_object())
                continue;
            // Checker categories: warning 0, error 1, suggestion 2, message 3.
            int category = d.value("category", 1);
            int severity = category == 0 ? 2 : category == 2 ? 4 : category == 3 ? 3 : 1;
            Json start = d.contains("startPosition") ? d["startPosition"] : utf16_position(content, d.value("pos", 0));
            Json end = d.contains("endPosition") ? d["endPosition"] : utf16_position(content, d.value("end", 0));
            items.push_back({ { "range", { { "start", start }, { "end", end } } }, { "severity", severity },
                { "code", d.value("code", 0) }, { "source", "TypeScript" }, { "message", d.value("text", std::string()) } });
        }
    }
    return Json({ { "kind", "full" }, { "items", items } });
}

base::Result<Json> TreeServer::handle_request(const std::string& method, const Json& params)
{
    if (method == "initialize") {
        return Json({ { "capabilities",
            { { "textDocumentSync", 2 }, { "completionProvider", { { "triggerCharacters", { "." } } } },
                { "hoverProvider", true }, { "definitionProvider", true },
                { "diagnosticProvider", { { "interFileDependencies", true }, { "workspaceDiagnostics", false } } } } } });
    }
    if (method == "shutdown")
        return Json(nullptr);
    auto path = uri_path(params);
    bool positioned = params.contains("position") && params["position"].is_object();
    if (path && method == "textDocument/diagnostic")
        return diagnostics(*path);
    if (!path || !positioned)
        return base::fail("Unsupported archive language request " + method);
    std::size_t offset = utf16_offset(utf16(text_of(*path).value_or("")), params["position"].value("line", std::uint64_t(0)),
        params["position"].value("character", std::uint64_t(0)));
    if (method == "textDocument/hover")
        return hover(*path, offset);
    if (method == "textDocument/definition")
        return definition(*path, offset);
    if (method == "textDocument/completion")
        return completion(*path, offset);
    return base::fail("Unsupported archive language request " + method);
}

void TreeServer::handle_notification(const std::string& method, const Json& params)
{
    if (method == "ostrel/archiveChanged") {
        // Files may have come or gone as well: the next snapshot asks everything again.
        m_rebuild = true;
        m_dirty = true;
        files_changed();
        return;
    }
    if (method == "$/cancelRequest") {
        // Reached in order: the request it names has been answered already.
        if (m_cancelled && params.is_object() && params.contains("id"))
            m_cancelled->forget(params["id"]);
        return;
    }
    auto path = uri_path(params);
    if (!path)
        return;
    if (method == "textDocument/didOpen" || method == "textDocument/didClose" || method == "textDocument/didChange")
        files_changed();
    if (method == "textDocument/didOpen") {
        m_documents[*path].text = params["textDocument"].value("text", std::string());
        m_opened.insert(*path);
        m_closed.erase(*path);
        m_dirty = true;
    } else if (method == "textDocument/didClose") {
        if (m_documents.erase(*path) == 0)
            return;
        if (m_opened.erase(*path) == 0)
            m_closed.insert(*path);
        m_changed.erase(*path);
        m_dirty = true;
    } else if (method == "textDocument/didChange") {
        auto open = m_documents.find(*path);
        if (open == m_documents.end())
            return;
        std::u16string text = utf16(open->second.text);
        for (const auto& change : params.value("contentChanges", Json::array())) {
            if (!change.is_object() || !change.contains("text") || !change["text"].is_string())
                continue;
            std::u16string inserted = utf16(change["text"].get<std::string>());
            if (change.contains("range") && change["range"].is_object()) {
                const Json& range = change["range"];
                std::size_t from = utf16_offset(text, range["start"].value("line", std::uint64_t(0)), range["start"].value("character", std::uint64_t(0)));
                std::size_t to = utf16_offset(text, range["end"].value("line", std::uint64_t(0)), range["end"].value("character", std::uint64_t(0)));
                if (to < from)
                    std::swap(from, to);
                text.replace(from, to - from, inserted);
            } else {
                text = inserted;
            }
        }
        open->second.text = base::utf8::from_utf16(text);
        m_changed.insert(*path);
        m_dirty = true;
    }
}

base::Result<void> TreeServer::run(FrameReader& input)
{
    for (;;) {
        auto next = input.next();
        if (!next || !*next)
            return {};
        const Json& message = **next;
        if (!message.is_object() || !message.contains("method") || !message["method"].is_string())
            continue;
        std::string method = message["method"].get<std::string>();
        Json params = message.value("params", Json::object());
        if (method == "exit")
            return {};
        if (!message.contains("id")) {
            try {
                handle_notification(method, params);
            } catch (const std::exception&) {
                // A malformed notification changes nothing.
            }
            continue;
        }
        Json reply;
        if (m_cancelled && m_cancelled->take(message["id"])) {
            // Cancelled while it waited behind earlier requests: answered so, never run.
            TRY(m_out.write_jsonrpc_message(error_reply(message["id"], request_cancelled, "Request cancelled")));
            continue;
        }
        try {
            auto result = handle_request(method, params);
            reply = result ? Json({ { "jsonrpc", "2.0" }, { "id", message["id"] }, { "result", *result } })
                           : error_reply(message["id"], -32000, result.error().message());
        } catch (const std::exception& error) {
            reply = error_reply(message["id"], -32000, error.what());
        }
        TRY(m_out.write_jsonrpc_message(reply));
        if (m_start_failure)
            return base::fail(*m_start_failure);
    }
}

} // namespace typescript_server
