// The language server of a ROOT session: it speaks the language-server protocol with the
// host and answers hover, definition, completion and pulled diagnostics from the checker's
// API mode, whose file questions go to the host's read-only tree.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "typescript-server/archive_file_system.hpp"
#include "typescript-server/checker.hpp"

namespace typescript_server {

// Starts a checker, initialized, for the session's workspace.
using CheckerStart = std::function<base::Result<CheckerApi>()>;

// The threads that ask the host questions aside while the checker works, kept for the
// session: a batch then costs a wake-up instead of a thread's start, which came between two
// of the checker's turns. A batch never waits behind another: one that finds no idle thread
// gets a new one.
class AsideWorkers {
public:
    AsideWorkers() = default;
    AsideWorkers(const AsideWorkers&) = delete;
    AsideWorkers& operator=(const AsideWorkers&) = delete;
    // Waits for the jobs posted to end.
    ~AsideWorkers();
    void post(std::function<void()> job);

private:
    void work();

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    // Threads waiting for a job and not yet promised one.
    std::size_t m_idle { 0 };
    bool m_stopping { false };
};

class TreeServer {
public:
    // `first` is the first checker of the session, still starting: the host's "initialize"
    // and its documents are taken meanwhile, and the first request waits for it (the session
    // ends with its failure when it could not start). One that ended is replaced through
    // `start` at the next request. `cancelled` holds the requests the host cancelled as the
    // bridge saw them arrive.
    TreeServer(std::string root, FileSystem& files, SharedMessageWriter& out, std::future<base::Result<CheckerApi>> first,
        CheckerStart start, std::shared_ptr<CancelledRequests> cancelled = nullptr)
        : m_root(std::move(root))
        , m_files(files)
        , m_out(out)
        , m_first_checker(std::move(first))
        , m_start_checker(std::move(start))
        , m_cancelled(std::move(cancelled))
    {
    }

    // Serves until the input ends or the host says "exit".
    base::Result<void> run(FrameReader& input);

private:
    struct Document {
        std::string text;
    };

    base::Result<Json> handle_request(const std::string& method, const Json& params);
    void handle_notification(const std::string& method, const Json& params);

    // The checker's answers to its file questions: open documents first, then the tree,
    // asked all at once.
    std::vector<CheckerApi::Reply> answer(const std::vector<CheckerApi::Question>& questions);
    // After a listing, the checker asks whether each file in it exists, one question at a
    // time: the listing the host gave during the same checker request answers them.
    void note_listing(const std::string& folder, const Json& entries);
    // Whether a listing of this checker request names `path` as a file (fileExists) or a
    // folder (directoryExists). Only what a listing names: a remote listing leaves out
    // folders without open documents, and an open document may not be listed yet.
    bool listed_as(std::string_view operation, const std::string& path) const;
    // Sends questions to the host on another thread; their answers wait for the checker to
    // ask them during the current request.
    void send_ahead(std::vector<ArchiveQuestion> ahead);
    // The host's answers to `questions`, asked on one of the aside threads.
    std::shared_future<std::vector<std::optional<Json>>> ask_aside(std::vector<ArchiveQuestion> questions);
    // Whether the folders of the open documents and those above them, up to the root, hold a
    // project's configuration or a package.json, the configuration's text and the folders'
    // listings: what the checker asks first when it builds the programs afresh.
    std::vector<ArchiveQuestion> project_questions() const;
    // A file the host says exists: the checker reads it next, so it is read ahead with others
    // (a project's configuration at once).
    void read_soon(const std::string& path);
    // A configuration read: its folder is listed ahead.
    void list_soon(const std::string& path);
    // The answer asked ahead for this question, taken so it answers only once; none when
    // it was not asked ahead or got no answer.
    std::optional<Json> take_ahead(std::string_view operation, const std::string& path);
    base::Result<void> refresh();
    // The project's folders and files for a fresh snapshot, given to the checker as its own
    // file system (null when there is none to give): the folders below the root (listed side
    // by side, level by level) with their listings, and the texts of the source files and
    // configurations they hold, read side by side. What it holds the checker then takes with
    // no question, every other path of the tree it asks of us as before.
    Json tree_file_system();
    // Whether the checker's own file system holds the listing of `path`'s folder: then a new
    // text of `path` goes to it with the update, since a text it holds is never read again.
    bool in_given_folder(const std::string& path) const;
    // The questions that read again every file of the tree the checker has read.
    std::vector<ArchiveQuestion> tree_questions() const;
    // Those of the files whose answer is not the text the checker got.
    std::set<std::string> changed_in_tree(const std::vector<ArchiveQuestion>& questions, const std::vector<std::optional<Json>>& answers);
    // The next snapshot from the current one with these changes.
    // `texts` holds the tree's new texts of changed files when they are known already (none
    // for a file that is gone or got no answer); any other is asked now.
    base::Result<Json> update(const std::set<std::string>& opened, const std::set<std::string>& closed, const std::set<std::string>& changed,
        const std::map<std::string, std::optional<std::string>>* texts = nullptr);
    // Makes `snapshot` the current one and releases the one before.
    void take_snapshot(Json snapshot);
    base::Result<Json> project_for(const std::string& path);
    std::optional<std::string> text_of(const std::string& path);

    // The symbol at a place, and what it stands for when it is an import's alias.
    struct Found {
        Json project = nullptr;
        Json symbol = nullptr;
        Json target = nullptr;
    };
    base::Result<Found> symbol_at(const std::string& path, std::size_t offset);
    // One checker request, its file questions answered by `answer`; a checker that ended
    // before it is started again first.
    base::Result<Json> ask(std::string_view method, Json params);
    // Something the checker reads changed: a checker that ended on the earlier files may
    // be started again.
    void files_changed();

    base::Result<Json> hover(const std::string& path, std::size_t offset);
    base::Result<Json> definition(const std::string& path, std::size_t offset);
    base::Result<Json> completion(const std::string& path, std::size_t offset);
    base::Result<Json> diagnostics(const std::string& path);
    Json api_params(const Json& project, const std::string& path);

    std::string m_root;
    FileSystem& m_files;
    SharedMessageWriter& m_out;
    std::optional<CheckerApi> m_checker;
    std::future<base::Result<CheckerApi>> m_first_checker;
    // Why the first checker could not start: the session cannot serve, and ends with it.
    std::optional<std::string> m_start_failure;
    CheckerStart m_start_checker;
    // Checkers that ended since the documents or the tree last changed: after the second, no
    // other starts until something changes, so files that end every checker do not make a
    // loop of starts.
    int m_stops_since_change { 0 };
    std::shared_ptr<CancelledRequests> m_cancelled;
    std::map<std::string, Document> m_documents;
    Json m_snapshot = nullptr;
    bool m_dirty { true };
    // The next snapshot is built afresh rather than from the previous one: at the start,
    // after the tree changed, and after a question went unanswered.
    bool m_rebuild { true };
    // What changed since the snapshot: documents opened, closed and edited.
    std::set<std::string> m_opened, m_closed, m_changed;
    // The tree's files the checker has read, with the text it got (none for no file): it
    // keeps them from one snapshot to the next unless they are named changed, so each
    // snapshot reads them from the tree again and names those whose text is not this one.
    // Never an answer to the checker.
    std::map<std::string, std::optional<std::string>> m_read;
    // The folders whose listings the checker holds in its own file system, given at the last
    // fresh snapshot: empty when it was given none.
    std::set<std::string, std::less<>> m_given_folders;
    // The questions asked ahead during the current checker request, dropped when it ends:
    // an answer never outlives the request it was asked for.
    struct Ahead {
        std::vector<ArchiveQuestion> questions;
        std::shared_future<std::vector<std::optional<Json>>> answers;
    };
    std::vector<Ahead> m_ahead;
    // The answers the host gave to existence questions and listings during the current
    // checker request, which asks the same ones turn after turn (whether the root is a
    // folder, whether it holds a package.json): dropped when the request ends, like those
    // asked ahead. Texts are not kept: a file is read once per request anyway.
    std::map<std::pair<std::string_view, std::string>, Json> m_answered;
    // The folders the host listed during the current checker request (a listing that got no
    // answer is not among them), with the names of their files and folders: dropped with the
    // other answers when the request ends, since the tree may change between requests.
    struct Listed {
        std::set<std::string, std::less<>> files, directories;
    };
    std::map<std::string, Listed, std::less<>> m_listed;
    // Files found during the current request, to be read ahead with the next group.
    std::vector<ArchiveQuestion> m_read_soon;
    // Operation and path to the batch and place of a question asked ahead and not yet taken.
    std::map<std::pair<std::string_view, std::string>, std::pair<std::size_t, std::size_t>> m_ahead_places;
    // Last, so its threads end before anything else goes.
    AsideWorkers m_aside;
};

// A UTF-16 offset from a protocol position: lines end at "\n", a line past the end gives
// the text's length, and the character is added and capped at the length.
std::size_t utf16_offset(std::u16string_view text, std::uint64_t line, std::uint64_t character);
// The protocol position of a UTF-16 offset.
Json utf16_position(std::u16string_view text, std::size_t offset);

} // namespace typescript_server
