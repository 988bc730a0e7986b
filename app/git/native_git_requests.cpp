/*
 * Turns a host's JSON requests into Git changes and repository snapshots. A message passes from
 * `forward` through the queue to the worker thread, which reads the scope afresh and hands the
 * params to `answer_native_git_request`. That function finds the repository roots first and uses
 * the same list twice: as the roots an action may name, and as the repositories to report
 * afterwards. An action that fails ends the request with its error and no snapshot.
 */
#include "app/git/native_git_requests.hpp"

#include <algorithm>
#include <thread>
#include <vector>

#include "app/git/change_actions.hpp"
#include "app/git/repository.hpp"
#include "app/git/repository_state.hpp"
#include "app/git/system_git.hpp"
#include "base/fs.hpp"

namespace app::git {

namespace fs = std::filesystem;
using base::json::Value;

namespace {

base::Result<fs::path> canonical_folder(const fs::path& folder)
{
    std::error_code ec;
    fs::path canonical = fs::canonical(folder, ec);
    if (ec)
        return base::fail(base::Error(ec.message()).context(folder.string()));
    return canonical;
}

// The workspace's own repository first, then those of the named folders that lie inside it.
std::vector<fs::path> repository_roots(const fs::path& workspace, const Value& params)
{
    std::vector<fs::path> roots;
    // `find_git_dir` climbs to parent folders, so several folders can lead to one repository:
    // /w/a/src and /w/a/lib under /w/a/.git add /w/a once. It can also find a root above the
    // workspace, which is reported but refuses changes in `run_action`.
    auto add = [&](const fs::path& folder) {
        auto root = find_git_dir(folder);
        if (root && std::find(roots.begin(), roots.end(), *root) == roots.end())
            roots.push_back(std::move(*root));
    };
    add(workspace);
    auto folders = params.find("folders");
    if (folders == params.end() || !folders->is_array())
        return roots;
    for (const Value& entry : *folders) {
        if (!entry.is_string())
            continue;
        std::error_code ec;
        // Links are resolved before the containment test, so a link inside the workspace that
        // leads out of it is skipped. A folder that does not resolve is skipped too, without
        // failing the request.
        fs::path folder = fs::canonical(fs::path(entry.get<std::string>()), ec);
        if (!ec && base::path_lies_within(folder, workspace))
            add(folder);
    }
    return roots;
}

// A missing member and one that is not a string both give null. The pointer refers into `params`
// and is valid only while that value lives unchanged.
const std::string* string_member(const Value& params, const char* name)
{
    auto found = params.find(name);
    return found != params.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

// Whole files to stage or unstage: every named path must match one change of the right side.
base::Result<void> change_files(const fs::path& root, const Value& params, bool stage)
{
    RepositoryStatus status = TRY(open_repository_status(root));
    auto paths = params.find("paths");
    if (paths == params.end() || !paths->is_array())
        return base::fail("Expected paths");
    if (paths->empty())
        return base::fail("Specify files to change");
    // A file with both staged and unstaged edits has two entries with the same path, and the group
    // picks the right one. Staging accepts merge, working tree and untracked changes alike.
    auto suits = [stage](const GitChange& change) {
        return stage ? change.group != ChangeGroup::Index : change.group == ChangeGroup::Index;
    };
    std::vector<const GitChange*> taken;
    for (const Value& entry : *paths) {
        if (!entry.is_string())
            return base::fail("Invalid file");
        // Folding ".." first keeps a name such as /w/repo/../x from passing as a path below
        // /w/repo.
        fs::path file = fs::path(entry.get<std::string>()).lexically_normal();
        if (!file.is_absolute() || !base::path_lies_within(file, root) || file == root)
            return base::fail("Invalid file");
        std::string relative = file.lexically_relative(root).generic_string();
        auto found = std::find_if(status.changes.begin(), status.changes.end(),
                                  [&](const GitChange& change) { return suits(change) && change.path == relative; });
        if (found == status.changes.end())
            return base::fail("No matching Git change");
        // A file named twice is applied once. The pointers refer into `status.changes`, which must
        // not change until the loop below is done.
        if (std::find(taken.begin(), taken.end(), &*found) == taken.end())
            taken.push_back(&*found);
    }
    // Nothing is applied until every name has matched, so one bad name leaves the index as it was.
    // An error from here on stops the loop but does not undo the files already done.
    for (const GitChange* change : taken) {
        ChangeAction action = stage ? ChangeAction(StageFile {}) : ChangeAction(UnstageFile {});
        TRY(apply_hunk_action(root, *change, action));
    }
    return {};
}

base::Result<void> run_action(const std::string& action, const fs::path& workspace, const std::vector<fs::path>& roots,
                              const Value& params, bool trusted)
{
    if (!trusted)
        return base::fail("Git changes require a trusted workspace");
    const std::string* root_text = string_member(params, "root");
    if (!root_text)
        return base::fail("Missing repository");
    // Only the text is normalised: /w/./repo matches the root /w/repo, but a link to it or a
    // trailing slash does not.
    fs::path root = fs::path(*root_text).lexically_normal();
    auto listed = std::find_if(roots.begin(), roots.end(), [&](const fs::path& r) { return r.compare(root) == 0; });
    if (listed == roots.end() || !base::path_lies_within(*listed, workspace))
        return base::fail("Repository outside the trusted workspace");
    if (action == "stage" || action == "unstage")
        return change_files(*listed, params, action == "stage");
    if (action == "checkout") {
        const std::string* branch = string_member(params, "branch");
        if (!branch)
            return base::fail("Missing local branch");
        const std::string* current = string_member(params, "current");
        // A `current` that is missing or not a string is passed on as no value.
        TRY(git_action_args(*listed, SwitchBranch { *branch }, current ? std::optional<std::string>(*current) : std::nullopt));
        return {};
    }
    if (action == "commit") {
        const std::string* message = string_member(params, "message");
        if (!message)
            return base::fail("Missing commit message");
        return git_commit(*listed, *message);
    }
    return base::fail("Unsupported Git operation");
}

} // namespace

base::Result<Value> answer_native_git_request(const Value& params, const NativeGitScope& scope)
{
    // Without a string "action" the request is a plain snapshot, which gives an empty array when
    // there is no workspace, where an action gives an error.
    const std::string* action = params.is_object() ? string_member(params, "action") : nullptr;
    if (!scope.workspace) {
        if (action)
            return base::fail("No active Git workspace");
        return Value::array();
    }
    fs::path workspace = TRY(canonical_folder(*scope.workspace));
    static const Value no_params = Value::object();
    const Value& members = params.is_object() ? params : no_params;
    std::vector<fs::path> roots = repository_roots(workspace, members);
    if (action)
        TRY(run_action(*action, workspace, roots, members, scope.trusted));
    return Value(TRY(repository_state_json(roots)));
}

NativeGitWorker::NativeGitWorker(std::function<void(Value)> send, std::function<std::optional<NativeGitScope>()> scope)
    : m_send(std::move(send))
    , m_scope(std::move(scope))
{
}

bool NativeGitWorker::forward(const Value& message)
{
    // Held over both the start and the send, so that simultaneous first calls start one thread and
    // find the queue in place.
    std::lock_guard lock(m_mutex);
    if (!m_started) {
        // Never reset: once the worker has ended, later calls do not start another.
        m_started = true;
        auto [sender, receiver] = base::channel<Value>();
        m_queue = std::move(sender);
        // The thread keeps its own copies: it may outlive this object until its queue closes.
        std::thread([receiver = std::move(receiver), send = m_send, scope = m_scope]() mutable {
            while (auto request = receiver.recv()) {
                // Read after the request leaves the queue, so trust withdrawn while it waited
                // already counts.
                auto reach = scope();
                if (!reach)
                    return;
                Value id = request->contains("id") ? (*request)["id"] : Value(nullptr);
                static const Value no_params = Value::object();
                auto params = request->find("params");
                auto answer = answer_native_git_request(params != request->end() ? *params : no_params, *reach);
                if (answer)
                    send(Value { { "op", "result" }, { "id", std::move(id) }, { "value", std::move(*answer) } });
                else
                    send(Value { { "op", "result" }, { "id", std::move(id) }, { "error", answer.error().chain() } });
            }
        }).detach();
    }
    // True means queued, not done: the outcome arrives through `send`, on the worker thread, under
    // the request's id.
    return m_queue && m_queue->send(message);
}

} // namespace app::git
