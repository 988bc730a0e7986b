/*
 * Opens repositories and reads remotes, settings and upstreams through the libgit2 function table,
 * turning its C conventions into results and owned values. A raw pointer from a successful call
 * goes straight into a handle, so that later early returns free it. Text that libgit2 owns is
 * copied before its owner is released. Both opening functions load the library first and report a
 * failure to do so; the functions that take a repository rely on that having happened.
 */
#include "app/git/libgit2_handles.hpp"

#include <algorithm>

namespace app::git::lg {

// Call it right after the failure and on the same thread, since libgit2 keeps its last error per
// thread and later calls may replace it. Without a message the text falls back to the number, such
// as "libgit2 error -3".
base::Error last_error(int code)
{
    const git_error* error = lg::libgit2().git_error_last();
    if (error && error->message && *error->message)
        return base::Error(error->message);
    return base::Error("libgit2 error " + std::to_string(code));
}

base::Error last_error(int code, std::string outer) { return last_error(code).context(std::move(outer)); }

base::Result<Repository> open_exact(const std::filesystem::path& folder)
{
    // Turns a library that can't be loaded into an error for the caller; going straight to
    // `libgit2()` would end the program instead.
    TRY(load_libgit2());
    git_repository* raw = nullptr;
    // NO_SEARCH: the caller found the root itself; libgit2 must not walk upwards from it.
    int code = lg::libgit2().git_repository_open_ext(&raw, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    if (code < 0)
        return base::fail(last_error(code));
    return Repository(raw);
}

base::Result<Repository> open_work_tree(const std::filesystem::path& folder, std::string_view message)
{
    TRY(load_libgit2());
    git_repository* raw = nullptr;
    int code = lg::libgit2().git_repository_open_ext(&raw, folder.c_str(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    // Finding no repository is the case `message` is written for. Other failures, such as a
    // repository that can't be read, keep libgit2's text alone.
    if (code == GIT_ENOTFOUND)
        return base::fail(last_error(code, std::string(message)));
    if (code < 0)
        return base::fail(last_error(code));
    // Owned before the check below, so the repository is freed when the check fails.
    Repository repo(raw);
    TRY(require_work_tree(repo.get(), folder, message));
    return repo;
}

base::Result<void> require_work_tree(git_repository* repo, const std::filesystem::path& folder, std::string_view message)
{
    // Null for a bare repository, which has no work tree.
    const char* workdir = lg::libgit2().git_repository_workdir(repo);
    if (!workdir)
        return base::fail(std::string(message));
    std::error_code ec;
    // Links are resolved on this side alone; `folder` is just tidied as text. The caller must
    // therefore pass an absolute path with its links resolved, or equal places compare as
    // different.
    std::filesystem::path canonical = std::filesystem::canonical(workdir, ec);
    if (ec)
        return base::fail(std::string(message));
    // Compare by components: libgit2's work directory ends with a separator, the folder does not.
    std::filesystem::path wanted = folder.lexically_normal();
    // "/a/b/" ends in an empty component, which would make it differ from "/a/b"; taking the
    // parent drops it. The root "/" is its own parent and stays as it is.
    if (!wanted.empty() && !wanted.has_filename())
        wanted = wanted.parent_path();
    if (canonical.compare(wanted) != 0)
        return base::fail(std::string(message));
    return {};
}

base::Result<std::vector<std::string>> remote_names(git_repository* repo)
{
    git_config* raw_config = nullptr;
    if (int c = lg::libgit2().git_repository_config_snapshot(&raw_config, repo); c < 0)
        return base::fail(last_error(c));
    // Declared before the iterator, so it is destroyed after it: the iterator walks this snapshot.
    Handle<git_config, &Libgit2::git_config_free> config(raw_config);
    git_config_iterator* raw_iter = nullptr;
    if (int c = lg::libgit2().git_config_iterator_new(&raw_iter, config.get()); c < 0)
        return base::fail(last_error(c));
    Handle<git_config_iterator, &Libgit2::git_config_iterator_free> iter(raw_iter);
    std::vector<std::string> names;
    // Belongs to the iterator and holds until the next step, so it isn't freed here and the name
    // is copied out.
    git_config_entry* entry = nullptr;
    for (;;) {
        int c = lg::libgit2().git_config_next(&entry, iter.get());
        if (c == GIT_ITEROVER)
            break;
        if (c < 0)
            return base::fail(last_error(c));
        // "remote.<name>.url" or "remote.<name>.pushurl"; the name may hold dots itself.
        std::string_view key = entry->name;
        if (!key.starts_with("remote."))
            continue;
        std::size_t last_dot = key.rfind('.');
        // "remote." is 7 characters long. In "remote.pushdefault" the last dot is at 6, so there
        // is no name; a dot at 7 means an empty name. For "remote.my.fork.url" it is at 14, and
        // the 7 characters from 7 on are "my.fork".
        if (last_dot <= 7)
            continue;
        std::string_view variable = key.substr(last_dot + 1);
        if (variable != "url" && variable != "pushurl")
            continue;
        names.emplace_back(key.substr(7, last_dot - 7));
    }
    // A remote with both a url and a pushurl, or several of either, was added more than once.
    // Sorting puts equal names side by side, as `unique` needs.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

base::Result<std::optional<std::string>> config_string(git_repository* repo, const std::string& key)
{
    git_config* raw_config = nullptr;
    if (int c = lg::libgit2().git_repository_config_snapshot(&raw_config, repo); c < 0)
        return base::fail(last_error(c));
    Handle<git_config, &Libgit2::git_config_free> config(raw_config);
    // Points into the snapshot, so the text is copied on return, before `config` is freed. libgit2
    // hands out such pointers from a snapshot and not from a live configuration.
    const char* value = nullptr;
    int c = lg::libgit2().git_config_get_string(&value, config.get(), key.c_str());
    if (c == GIT_ENOTFOUND)
        return std::nullopt;
    if (c < 0)
        return base::fail(last_error(c));
    return std::string(value);
}

base::Result<std::optional<Reference>> branch_upstream(git_repository* repo, git_reference* branch)
{
    std::string_view name = lg::libgit2().git_reference_name(branch);
    // Remote-tracking branches, tags and a detached HEAD have no "branch" settings of their own.
    if (!name.starts_with("refs/heads/"))
        return std::nullopt;
    // Drops the 11 characters of "refs/heads/" and keeps any slashes after it:
    // "refs/heads/topic/x" reads "branch.topic/x.remote".
    std::string short_name(name.substr(11));
    auto remote = TRY(config_string(repo, "branch." + short_name + ".remote"));
    auto merge = TRY(config_string(repo, "branch." + short_name + ".merge"));
    if (!remote || !merge)
        return std::nullopt;
    std::optional<std::string> target;
    // A remote of "." means this repository itself, so the merge setting already names the local
    // reference and no refspec applies.
    if (*remote == ".") {
        target = *merge;
    } else {
        git_config* raw_config = nullptr;
        if (int c = lg::libgit2().git_repository_config_snapshot(&raw_config, repo); c < 0)
            return base::fail(last_error(c));
        Handle<git_config, &Libgit2::git_config_free> config(raw_config);
        // Carries the input and the answer through the C callback, which must be a lambda without
        // captures to convert to a function pointer.
        struct Search {
            const std::string& merge;
            std::optional<std::string> target;
        } search { *merge, std::nullopt };
        auto visit = [](const git_config_entry* entry, void* payload) -> int {
            auto* s = static_cast<Search*>(payload);
            git_refspec* spec = nullptr;
            if (lg::libgit2().git_refspec_parse(&spec, entry->value, 1) < 0)
                return 0;
            if (lg::libgit2().git_refspec_src_matches(spec, s->merge.c_str())) {
                Buf out;
                if (lg::libgit2().git_refspec_transform(&out, spec, s->merge.c_str()) == 0)
                    s->target = std::string(out.view());
            }
            lg::libgit2().git_refspec_free(spec);
            return s->target ? 1 : 0;
        };
        std::string key = "remote." + *remote + ".fetch";
        int c = lg::libgit2().git_config_get_multivar_foreach(config.get(), key.c_str(), nullptr, visit, &search);
        // 1 is the callback's own value for stopping early, handed back by the walk, so it means
        // success. A remote without fetch refspecs gives GIT_ENOTFOUND and simply leaves no
        // target.
        if (c < 0 && c != GIT_ENOTFOUND && c != 1)
            return base::fail(last_error(c));
        target = search.target;
    }
    if (!target)
        return std::nullopt;
    git_reference* raw = nullptr;
    // Settings may name a branch that was never fetched or was pruned since; any failed lookup
    // counts as having no upstream.
    if (lg::libgit2().git_reference_lookup(&raw, repo, target->c_str()) < 0)
        return std::nullopt;
    return Reference(raw);
}

std::string oid_hex(const git_oid& oid)
{
    // One byte more than the digits, for the closing NUL that the conversion to a string relies
    // on.
    char text[GIT_OID_HEXSZ + 1];
    lg::libgit2().git_oid_tostr(text, sizeof text, &oid);
    return text;
}

} // namespace app::git::lg
